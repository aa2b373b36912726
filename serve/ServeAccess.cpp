// The web server's access rules: the run's token, the browser's cookie and its one-time keys.

#include "serve/ServeAccess.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>

#include "platform/AsciiCase.h"

#include "app/JsonText.h"

namespace {

using httplib::Request;
using httplib::Response;

// Whether `a` and `b` are the same text, in a time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
  // An empty secret never matches, so a missing header or cookie, which reads as an empty string,
  // cannot pass even against an empty token.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char differ = 0;
  // Every byte is folded in before the result is known; stopping at the first difference would let
  // the time taken show how much of a guess was right.
  for (size_t i = 0; i < a.size(); i++) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

// The value of cookie `name` in the request's Cookie headers; empty when it has none.
std::string CookieValue(const Request& request, const std::string& name) {
  const size_t headers = request.get_header_value_count("Cookie");
  for (size_t h = 0; h < headers; h++) {
    const std::string line = request.get_header_value("Cookie", h);
    for (size_t at = 0; at < line.size();) {
      size_t end = line.find(';', at);
      if (end == std::string::npos) end = line.size();
      size_t first = at;
      while (first < end && line[first] == ' ') first++;
      // For "a=1; mervale-8080=xyz" the second piece starts at the space, which is skipped, and
      // yields "xyz". A piece without "=" finds the sign of a later piece or none at all, so
      // `equals` is not below `end` and the piece is passed over.
      const size_t equals = line.find('=', first);
      if (equals < end && line.compare(first, equals - first, name) == 0) {
        return line.substr(equals + 1, end - equals - 1);
      }
      at = end + 1;
    }
  }
  return "";
}

void Refuse(Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

// The page for a browser without the secret: how to open the library. Nothing in it is secret.
constexpr const char kClosedPage[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Mervale</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>body{font:16px/1.5 system-ui,sans-serif;max-width:36em;margin:3em auto;padding:0 1em}
code{background:#eee;padding:0 .2em}</style></head>
<body><h1>Mervale</h1>
<p>%s</p>
<p>This library opens only from the address that <code>mervale serve</code> printed when it
started: that address carries a key that opens the library once, in one browser. To open it
again, or in another browser, run <code>mervale serve</code> (or <code>mervale serve --open</code>)
once more while the server runs: it prints a new address (and opens it).</p>
</body></html>
)";

void SendClosedPage(Response& response, const char* why) {
  // The buffer leaves about 200 characters for `why`; snprintf cuts a longer text. `why` enters
  // the HTML unescaped, so pass fixed text, not anything taken from a request.
  char page[sizeof(kClosedPage) + 200];
  std::snprintf(page, sizeof(page), kClosedPage, why);
  response.status = 403;
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  response.set_content(page, "text/html; charset=utf-8");
}

// The answer to a key taken: the cookie, then on to the page's address without the key. The move
// is the page's own (not a redirect), so that the browser sends the SameSite=Strict cookie even
// when the key's address was opened from elsewhere (a file, another program).
constexpr const char kOpeningPage[] = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Mervale</title>
<meta http-equiv="refresh" content="0; url=/"></head>
<body><p>Opening the library&hellip; <a href="/">go on</a>.</p></body></html>
)";

}  // namespace

// session_ is drawn anew for each object, so a cookie the browser kept from an earlier run no
// longer matches.
ServeAccess::ServeAccess(std::string token) : token_(std::move(token)), session_(NewSecret()) {}

std::string ServeAccess::NewSecret() {
  std::random_device random;
  std::string secret;
  char piece[9];
  for (int i = 0; i < 4; i++) {
    // The zero padding keeps each piece at eight digits (42 gives "0000002a"), so the secret has
    // 32 characters, and hex needs no escaping in an address or a cookie.
    std::snprintf(piece, sizeof(piece), "%08x", static_cast<unsigned>(random()));
    secret += piece;
  }
  return secret;
}

// port_ is read without the mutex by the Host check, the cookie's name and the login address, so
// it must be set before any of them is used from another thread.
void ServeAccess::SetPort(int port) { port_ = port; }

// Browsers share cookies between the ports of one host; the port in the name keeps two servers on
// this machine from overwriting each other's cookie.
std::string ServeAccess::CookieName() const { return "mervale-" + std::to_string(port_); }

// The key is stored before the address is handed out, so it works at once. Several keys may be
// open together, and taking one leaves the others valid.
std::string ServeAccess::NewLoginAddress() {
  const std::string key = NewSecret();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    keys_.insert(key);
  }
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + key;
}

// Finding and erasing happen under one lock, so of two requests racing with the same key only one
// gets true.
bool ServeAccess::TakeKey(const std::string& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = keys_.begin(); it != keys_.end(); ++it) {
    if (SameSecret(*it, key)) {
      keys_.erase(it);
      return true;
    }
  }
  return false;
}

// A foreign host name made to resolve to the loopback address still arrives in the Host header,
// and is turned away here. With port 8080, "LOCALHOST:8080" passes and "localhost:9090" does not.
bool ServeAccess::HostAllowed(const Request& request) const {
  const std::string host = platform::AsciiLowered(request.get_header_value("Host"));
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
}

bool ServeAccess::FromProgram(const Request& request) const {
  return SameSecret(request.get_header_value(kTokenHeader), token_);
}

bool ServeAccess::FromBrowser(const Request& request) const {
  return SameSecret(CookieValue(request, CookieName()), session_);
}

// Both headers are checked only when present, since browsers leave Origin out of many plain GETs
// and programs may send neither. An Origin of "null" fails the comparison.
bool ServeAccess::SameOrigin(const Request& request) const {
  if (request.has_header("Origin")) {
    const std::string origin = platform::AsciiLowered(request.get_header_value("Origin"));
    if (origin != "http://" + platform::AsciiLowered(request.get_header_value("Host"))) {
      return false;
    }
  }
  if (request.has_header("Sec-Fetch-Site")) {
    const std::string site = request.get_header_value("Sec-Fetch-Site");
    // "none" is a navigation the user started, such as a typed address. "same-site" is refused
    // because it covers pages on other ports of the same host.
    if (site != "same-origin" && site != "none") return false;
  }
  return true;
}

bool ServeAccess::Admit(const Request& request, Response& response) {
  // No page elsewhere may read what this server answers, as a script, an image or audio.
  response.set_header("Cross-Origin-Resource-Policy", "same-origin");
  // These headers are set before the first check so that refusals carry them too.
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  if (!HostAllowed(request)) {
    Refuse(response, 403, "this server answers only to its loopback address and port");
    return false;
  }
  const bool page = request.path == "/" && (request.method == "GET" || request.method == "HEAD");
  // The key is tried before the cookie, so a new address works in a browser that holds no cookie
  // or an outdated one. A used key is refused even when the browser's cookie is still good.
  if (page && request.has_param("token")) {
    if (!TakeKey(request.get_param_value("token"))) {
      SendClosedPage(response, "This address has been used already, or is not this server's.");
      return false;
    }
    // No lifetime is given, so this is a session cookie; HttpOnly keeps the page's scripts from
    // reading it.
    response.set_header("Set-Cookie",
                        CookieName() + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict");
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Security-Policy", "default-src 'none'");
    response.set_content(kOpeningPage, "text/html; charset=utf-8");
    // False although the key was good: the answer is already complete, and the route for "/" must
    // not replace it.
    return false;
  }
  const bool program = FromProgram(request);
  const bool browser = !program && FromBrowser(request);
  // The origin is checked only once a secret has matched; a request without one is refused below
  // in any case, with a message that fits it better.
  if ((program || browser) && !SameOrigin(request)) {
    if (page) {
      SendClosedPage(response, "This page was asked for by another site.");
    } else {
      Refuse(response, 403, "this server answers only its own page, not another site's");
    }
    return false;
  }
  if (program || browser) return true;
  if (page) {
    SendClosedPage(response, "This browser has not opened the library yet.");
  } else {
    Refuse(response, 403,
           "this needs the run's secret: open the address `mervale serve` printed, or send the "
           "run's token in " +
               std::string(kTokenHeader));
  }
  return false;
}
