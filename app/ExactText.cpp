// Texts of any bytes in JSON.

#include "app/ExactText.h"

#include "app/SongOutput.h"

namespace {

// The value of one hex digit; -1 for anything else.
int HexDigit(char c) {
  // Upper-case digits are refused, as the writing side uses lower case only.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes the hex digits `json` holds into `bytes`; false, `bytes` empty, when it holds
// anything else.
bool BytesOf(const nlohmann::json& json, std::string* bytes) {
  bytes->clear();
  if (!json.is_string()) return false;
  const std::string& digits = json.get_ref<const std::string&>();
  // Two digits make a byte, so an odd count is refused before the loop reads digits[at + 1]. An
  // empty string passes and gives an empty text.
  if (digits.size() % 2 != 0) return false;
  for (size_t at = 0; at < digits.size(); at += 2) {
    // For example "4a" gives 4 and 10, so 4 * 16 + 10 = 74, the byte of "J".
    const int high = HexDigit(digits[at]), low = HexDigit(digits[at + 1]);
    if (high < 0 || low < 0) {
      bytes->clear();
      return false;
    }
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::string BytesName(const std::string& name) { return name + "_bytes"; }

// A template so that the plain and the ordered JSON types share one rule. It never removes a
// `_bytes` member, and readers prefer that member, so `object` should not hold an older one under
// this name.
template <class Json>
void PutText(Json& object, const std::string& name, const std::string& text) {
  object[name] = ShownUtf8(text);
  if (!IsUtf8(text)) object[BytesName(name)] = HexBytes(text);
}

}  // namespace

void PutExactText(nlohmann::json& object, const std::string& name, const std::string& text) {
  PutText(object, name, text);
}

void PutExactText(nlohmann::ordered_json& object, const std::string& name,
                  const std::string& text) {
  PutText(object, name, text);
}

void PutExactTexts(nlohmann::json& object, const std::string& name,
                   const std::vector<std::string>& texts) {
  nlohmann::json shown = nlohmann::json::array(), bytes = nlohmann::json::array();
  bool exact = true;
  for (const std::string& text : texts) {
    shown.push_back(ShownUtf8(text));
    // Bytes are gathered for every text, valid or not, because one text that is not UTF-8 makes
    // the reader take the whole list from the `_bytes` member.
    bytes.push_back(HexBytes(text));
    exact = exact && IsUtf8(text);
  }
  object[name] = std::move(shown);
  if (!exact) object[BytesName(name)] = std::move(bytes);
}

bool ExactTextOf(const nlohmann::json& object, const std::string& name, std::string* text) {
  text->clear();
  if (!object.is_object()) return false;
  const auto bytes = object.find(BytesName(name));
  // A malformed `_bytes` member fails the read instead of falling back to the shown string, which
  // may hold U+FFFD in place of the real bytes.
  if (bytes != object.end()) return BytesOf(*bytes, text);
  const auto shown = object.find(name);
  if (shown == object.end() || !shown->is_string()) return false;
  *text = shown->get<std::string>();
  return true;
}

bool ExactTextsOf(const nlohmann::json& object, const std::string& name,
                  std::vector<std::string>* texts) {
  texts->clear();
  if (!object.is_object()) return false;
  const auto bytes = object.find(BytesName(name));
  // The choice is made once for the whole list: either every item is hex digits or every item is
  // plain text.
  const auto list = bytes != object.end() ? bytes : object.find(name);
  if (list == object.end() || !list->is_array()) return false;
  for (const nlohmann::json& item : *list) {
    std::string text;
    const bool read = bytes != object.end() ? BytesOf(item, &text) : item.is_string();
    if (!read) {
      // One bad item empties the result, so a caller never sees a shortened list.
      texts->clear();
      return false;
    }
    texts->push_back(bytes != object.end() ? text : item.get<std::string>());
  }
  return true;
}
