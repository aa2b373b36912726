// The page compressed by zlib (gzip framing, its best level) and the Brotli encoder (a middle
// quality): this happens once a server run.

#include "serve/EncodedPage.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "platform/AsciiCase.h"

namespace {

// `text` in gzip's framing at the best compression; empty when zlib fails.
std::string Gzip(const std::string& text) {
  z_stream stream{};
  // 15 window bits, and 16 more for the gzip header and trailer.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return "";
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : "";
}

// Brotli's quality for the page: 5 takes about 5 ms for it where the best (11) takes 200 ms for
// a tenth fewer bytes, which on the loopback addresses are never worth a slower start.
constexpr int kBrotliQuality = 5;

// `text` compressed by Brotli for text; empty when the encoder fails.
std::string Brotli(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  if (size == 0) return "";
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const uint8_t*>(text.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return "";
  }
  out.resize(size);
  return out;
}

// A compressed form, or nothing when it is no smaller.
std::string Smaller(std::string packed, const std::string& plain) {
  return packed.size() < plain.size() ? std::move(packed) : std::string();
}

}  // namespace

EncodedPage::EncodedPage(std::string html) : plain_(std::move(html)) {
  gzip_ = Smaller(Gzip(plain_), plain_);
  brotli_ = Smaller(Brotli(plain_), plain_);
}

bool EncodedPage::Accepts(const std::string& acceptEncoding, const std::string& coding) {
  const std::string header = platform::AsciiLowered(acceptEncoding);
  size_t at = 0;
  while (at <= header.size()) {
    size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    std::string item = header.substr(at, end - at);
    at = end + 1;
    const size_t semicolon = item.find(';');
    std::string name = item.substr(0, semicolon);
    std::string params = semicolon == std::string::npos ? "" : item.substr(semicolon + 1);
    auto trim = [](std::string* text) {
      while (!text->empty() && std::isspace(static_cast<unsigned char>(text->back()))) {
        text->pop_back();
      }
      size_t first = 0;
      while (first < text->size() && std::isspace(static_cast<unsigned char>((*text)[first]))) {
        first++;
      }
      text->erase(0, first);
    };
    trim(&name);
    params.erase(std::remove_if(params.begin(), params.end(),
                                [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                 params.end());
    if (name != coding && name != "*") continue;
    // "q=0", "q=0.0", "q=0.00", "q=0.000": refused.
    const bool refused =
        params.rfind("q=0", 0) == 0 && params.find_first_not_of("0.", 2) == std::string::npos;
    return !refused;
  }
  return false;
}

void EncodedPage::Send(const std::string& acceptEncoding, httplib::Response& response) const {
  const std::string* body = &plain_;
  if (!brotli_.empty() && Accepts(acceptEncoding, "br")) {
    body = &brotli_;
    response.set_header("Content-Encoding", "br");
  } else if (!gzip_.empty() && Accepts(acceptEncoding, "gzip")) {
    body = &gzip_;
    response.set_header("Content-Encoding", "gzip");
  }
  response.set_header("Vary", "Accept-Encoding");
  // Through a content provider of a known length: the HTTP library compresses only a body set
  // as content, and the page is compressed already.
  response.set_content_provider(
      body->size(), "text/html; charset=utf-8",
      [body](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      },
      nullptr);
}
