// Sort orders and their byte-string keys. A number becomes eight bytes, big-endian with the sign
// bit flipped; a text its bytes (letters folded) and a NUL, which no stored text holds, so a
// shorter text sorts first and one field's key never runs into the next. A descending field
// has every byte of its part inverted.

#include "app/SongSort.h"

#include "platform/AsciiCase.h"

#include "app/Suggest.h"

namespace {

void AppendNumber(int64_t value, std::string* key) {
  const uint64_t bits = static_cast<uint64_t>(value) ^ (uint64_t{1} << 63);
  for (int shift = 56; shift >= 0; shift -= 8) {
    key->push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
}

void AppendText(const std::string& text, std::string* key) {
  for (char c : text) key->push_back(platform::AsciiLower(c));
  key->push_back('\0');
}

}  // namespace

bool SongOrder::Parse(const std::string& text, std::string* error) {
  std::vector<Part> keys;
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string name = text.substr(at, comma - at);
    const bool descending = !name.empty() && name[0] == '-';
    if (descending) name.erase(0, 1);
    const SongField* field = FindSongField(name);
    if (field == nullptr) {
      *error = name.empty() ? "--sort takes FIELD[,FIELD...], '-' before a field for descending"
                            : "cannot sort by '" + name + "'" + DidYouMean(name, SongFieldNames());
      return false;
    }
    keys.push_back({field, descending});
    at = comma + 1;
  }
  keys_ = std::move(keys);
  return true;
}

std::string SongOrder::Key(const TMVR_Song& song) const {
  std::string key;
  for (const Part& part : keys_) {
    const size_t start = key.size();
    if (part.field->number != nullptr) {
      AppendNumber(part.field->number(song), &key);
    } else {
      AppendText(part.field->text(song), &key);
    }
    if (part.descending) {
      for (size_t i = start; i < key.size(); i++) key[i] = static_cast<char>(~key[i]);
    }
  }
  return key;
}

std::string RankKey(uint32_t rank) {
  std::string key;
  AppendNumber(rank, &key);
  return key;
}
