// The one JSON writer.

#include "app/JsonText.h"

namespace {

template <class Json>
std::string Written(const Json& json) {
  // The default handler, strict, would throw type_error on text that is not UTF-8; with replace
  // the dump still completes.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string JsonText(const nlohmann::json& json) { return Written(json); }

std::string JsonText(const nlohmann::ordered_json& json) { return Written(json); }
