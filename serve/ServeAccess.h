// Who may use the web server: every route, the page and the audio included, needs the run's
// secret, as a program sends it (the token of the run, in the X-Mervale-Token header, read from
// the file only the user can read) or as a browser keeps it (a cookie, HttpOnly and
// SameSite=Strict, named after the port). A browser gets the cookie the way notebook servers hand
// it out: the server prints an address carrying a one-time key; opening it exchanges the key for
// the cookie and moves on to the address without it. Without the secret, the page's address
// answers a small page saying how to open the library, and nothing else answers but a refusal.
// A request that carries the cookie must come from the server's own origin (Origin and
// Sec-Fetch-Site, where the browser sends them), so no other page, not even one on another port of
// this machine, can post to it or embed its audio; every answer says Cross-Origin-Resource-Policy:
// same-origin. Thread-safe: any request thread may check a request or take a key.
#pragma once

#include <httplib.h>

#include <mutex>
#include <set>
#include <string>

class ServeAccess {
 public:
  // The run's `token`, as the forwarded commands send it.
  explicit ServeAccess(std::string token);
  ServeAccess(const ServeAccess&) = delete;
  ServeAccess& operator=(const ServeAccess&) = delete;

  // The port the servers listen on, for the Host check and the cookie's name; set before they
  // take requests.
  void SetPort(int port);

  // A new address of the page with a one-time key ("http://127.0.0.1:PORT/?token=KEY"); the key
  // opens the page once.
  std::string NewLoginAddress();

  // What the pre-routing handler does: true when `request` may go on to its route; false when
  // the answer is in `response` (a refusal, the small page, or the exchange of a key for the
  // cookie).
  bool Admit(const httplib::Request& request, httplib::Response& response);

  // The run's token.
  const std::string& token() const { return token_; }
  // Whether `request` carries the run's token in its header (a program, not a browser).
  bool FromProgram(const httplib::Request& request) const;

  // The header that carries the token.
  static constexpr const char* kTokenHeader = "X-Mervale-Token";

  // Random bits as hex: 128 of them.
  static std::string NewSecret();

 private:
  bool HostAllowed(const httplib::Request& request) const;
  bool FromBrowser(const httplib::Request& request) const;
  bool SameOrigin(const httplib::Request& request) const;
  // Exchanges the key of `?token=` for the cookie: true when it was a key not yet used.
  bool TakeKey(const std::string& key);
  std::string CookieName() const;

  const std::string token_;
  const std::string session_;  // the cookie's value
  int port_ = 0;
  std::mutex mutex_;
  std::set<std::string> keys_;  // one-time keys not yet used
};
