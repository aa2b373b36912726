// The page as the server sends it: compressed once, when the server starts, with gzip and with
// Brotli, so that no request pays for compressing it; each request gets the smallest form its
// Accept-Encoding takes. (The JSON answers go out as they are: on the loopback addresses the
// server listens on, compressing them costs more time than the bytes it saves.) Immutable once
// made: any request thread may send it.
#pragma once

#include <httplib.h>

#include <string>

class EncodedPage {
 public:
  // The page `html` as it is and compressed; a compression that fails, or saves nothing, is left
  // out and the page goes without it.
  explicit EncodedPage(std::string html);

  // Sets `response` to the page in the best encoding `acceptEncoding` (the request's header)
  // allows: Brotli, else gzip, else none; with "Vary: Accept-Encoding".
  void Send(const std::string& acceptEncoding, httplib::Response& response) const;

  // Whether `acceptEncoding` takes `coding` ("br", "gzip"): named (or "*") without "q=0".
  static bool Accepts(const std::string& acceptEncoding, const std::string& coding);

 private:
  std::string plain_, gzip_, brotli_;
};
