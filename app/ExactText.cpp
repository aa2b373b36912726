// Texts of any bytes in JSON.

#include "app/ExactText.h"

#include "app/SongOutput.h"

namespace {

// The value of one hex digit; -1 for anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

nlohmann::json ExactTextJson(const std::string& text) {
  if (IsUtf8(text)) return text;
  return nlohmann::json{{"hex", HexBytes(text)}};
}

bool ExactTextOf(const nlohmann::json& json, std::string* text) {
  text->clear();
  if (json.is_string()) {
    *text = json.get<std::string>();
    return true;
  }
  const auto hex = json.is_object() ? json.find("hex") : json.end();
  if (hex == json.end() || !hex->is_string()) return false;
  const std::string& digits = hex->get_ref<const std::string&>();
  if (digits.size() % 2 != 0) return false;
  for (size_t at = 0; at < digits.size(); at += 2) {
    const int high = HexDigit(digits[at]), low = HexDigit(digits[at + 1]);
    if (high < 0 || low < 0) {
      text->clear();
      return false;
    }
    *text += static_cast<char>(high * 16 + low);
  }
  return true;
}
