// What the routes share: JSON answers and the numbers of a request.

#include "serve/ServeRoutes.h"

#include <charconv>
#include <climits>
#include <string>
#include <utility>

#include "app/JsonText.h"
#include "serve/ServeConnections.h"

namespace {

// A whole decimal number from `low` to `high`; false for anything else.
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  long parsed = 0;
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, parsed);
  if (text.empty() || read.ec != std::errc() || read.ptr != end) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace

void RefuseUnread(Response& response, int status, const std::string& message) {
  SendError(response, status, message);
  BoundedServer::CloseAfterAnswer();
}

httplib::Server::HandlerWithContentReader WithBody(httplib::Server::Handler handler) {
  return [handler](const Request& request, Response& response,
                   const httplib::ContentReader& reader) {
    // A post that sends no body at all (no length, not chunked) has an empty one.
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
      handler(request, response);
      return;
    }
    std::string body;
    bool tooLarge = false;
    const bool read = reader([&](const char* data, size_t length) {
      tooLarge = body.size() + length > kMaxBody;
      if (!tooLarge) body.append(data, length);
      return !tooLarge;
    });
    if (tooLarge) {
      return RefuseUnread(response, 413,
                          "a request's body takes at most " + std::to_string(kMaxBody) + " bytes");
    }
    if (!read) return RefuseUnread(response, 400, "the request's body could not be read");
    // The request object is the library's own and not const; only its body is set, once read.
    const_cast<Request&>(request).body = std::move(body);
    handler(request, response);
  };
}

void SendJson(Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(JsonText(body), kJsonType);
}

void SendError(Response& response, int status, const std::string& message) {
  SendJson(response, status, Json{{"error", message}});
}

bool NumberParam(const Request& request, Response& response, const char* name, long low, long high,
                 long fallback, long* value) {
  *value = fallback;
  if (!request.has_param(name)) return true;
  if (ParseNumber(request.get_param_value(name), low, high, value)) return true;
  SendError(response, 400,
            std::string("'") + name + "' takes a number from " + std::to_string(low) + " to " +
                std::to_string(high));
  return false;
}

bool SongIdOf(const Request& request, Response& response, int32_t* id) {
  long value = 0;
  if (!ParseNumber(request.matches[1], 0, INT32_MAX, &value)) {
    SendError(response, 404, "no song with id " + std::string(request.matches[1]));
    return false;
  }
  *id = static_cast<int32_t>(value);
  return true;
}
