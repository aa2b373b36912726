// Helpers shared by the audio readers: tag texts, genres, lengths within a file's size.
// Pure functions over TagLib values, apart from the reads of AfterId3v2.

#include "platform/media/AudioReading.h"

#include <taglib/audioproperties.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/tbytevectorlist.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::audio_reading {

// Turns TagLib's property maps, and ID3v2 frames read straight from a stream, into the fields of
// AudioTags and AudioInfo. ReadNamedTags hands a whole file's properties to TakeProperties.
// ReadId3v2At instead walks the frames of a tag at a given offset, rebuilds a TagLib tag from them
// and passes it through TakeId3v2, which shares TakeProperties but takes genres from the frames.
// Fields are filled only while they are empty or zero, so the source read first wins;
// TakeStoredGenres is the exception and replaces. The length functions only ever shorten a claimed
// length, and ParseMpegFrame works on four header bytes alone.
constexpr size_t kMcdiLimit = 803;

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// Values beyond 32 bits stop at the nearest limit instead of wrapping, so a track number of
// "99999999999" becomes 2147483647 and not an arbitrary or negative number.
int32_t Clamp32(long long value) {
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

namespace {

constexpr int kListedGenres = 126;  // the numbers 0 to 125 a song's "Genre" stores

// A genre name as names compare: its ASCII letters and digits, lower case ("Jazz+Funk" and
// "jazz-funk" are "jazzfunk").
std::string GenreKey(const std::string& name) {
  std::string key;
  for (unsigned char c : name) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 letters. They are kept so that a name in a
    // non-Latin script still has a key.
    if (std::isalnum(c) || c >= 0x80) key += static_cast<char>(std::tolower(c));
  }
  return key;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// At most three digits count as a genre number, so "1999" stays a text and the atoi in
// GenreNameOfNumber cannot overflow. An empty text is not a number.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 3 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The name of genre number `text` (all digits) in TagLib's list, or the text itself.
std::string GenreNameOfNumber(const std::string& text) {
  // TagLib returns an empty name for a number outside its list, so "17" becomes "Rock" while "999"
  // stays "999".
  const TagLib::String name = TagLib::ID3v1::genre(std::atoi(text.c_str()));
  return name.isEmpty() ? text : Utf8(name);
}

// One genre value, decoded: "(17)" and "17" the list's name, "(17)Rock" "Rock", "(RX)" Remix,
// "(CR)" Cover; several leading numbers "(17)(18)" each.
void DecodeGenre(const std::string& value, std::vector<std::string>* genres) {
  std::string rest = Trim(value);
  std::vector<std::string> numbered;
  // Each pass takes one reference off the front: "(17)(18)" yields Rock, then Techno, and leaves
  // nothing. The test of the second character stops at the "((" escape, which the code after the
  // loop undoes.
  while (rest.size() >= 3 && rest[0] == '(' && rest[1] != '(') {
    const size_t close = rest.find(')');
    if (close == std::string::npos) break;
    const std::string inside = rest.substr(1, close - 1);
    if (AllDigits(inside)) {
      numbered.push_back(GenreNameOfNumber(inside));
    } else if (inside == "RX" || inside == "CR") {
      numbered.push_back(inside == "RX" ? "Remix" : "Cover");
    } else {
      // Parentheses around other text are part of the name, so "(Live) Rock" stays whole as one
      // genre.
      break;
    }
    rest = Trim(rest.substr(close + 1));
  }
  // A text after references refines them ("(4)Eurodisco"): both are the value's genres.
  genres->insert(genres->end(), numbered.begin(), numbered.end());
  if (!rest.empty()) {
    // "((text" escapes a text that begins with a parenthesis.
    if (rest.compare(0, 2, "((") == 0) rest.erase(0, 1);
    // TagLib hands "(RX)" and "(CR)" of an ID3v2.3 tag on without their parentheses.
    genres->push_back(AllDigits(rest) ? GenreNameOfNumber(rest)
                      : rest == "RX"  ? "Remix"
                      : rest == "CR"  ? "Cover"
                                      : rest);
  }
}

// A missing key and an empty value list both give "", which lets callers try the next key without
// a check of their own.
std::string First(const TagLib::PropertyMap& properties, const char* key) {
  const auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return "";
  return Utf8(found->second.front());
}

std::string Joined(const TagLib::PropertyMap& properties, const char* key) {
  const auto found = properties.find(key);
  if (found == properties.end()) return "";
  std::string joined;
  for (const TagLib::String& value : found->second) {
    const std::string text = Trim(Utf8(value));
    // A value equal to the text joined so far is dropped, so an artist stored twice in a row
    // appears once.
    if (text.empty() || joined == text) continue;
    if (!joined.empty()) joined += kTagValueSeparator;
    joined += text;
  }
  return joined;
}

// A comment that a player keeps for itself: a description such as iTunNORM, iTunSMPB or
// iTunPGAP, or a value of nothing but hexadecimal words ("00000A2C 00000A2C ...").
bool IsPlayersOwnComment(const std::string& description, const std::string& value) {
  // These must be lower case, because the description is lowered before the comparison.
  static const char* const kOwnPrefixes[] = {"itun", "musicmatch", "songs-db", "mediajukebox"};
  std::string lower = description;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* prefix : kOwnPrefixes) {
    if (lower.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  const std::string text = Trim(value);
  // A blank value counts as a player's own, so PickComment passes over it and goes on to the next
  // candidate.
  if (text.empty()) return true;
  for (unsigned char c : text) {
    if (c != ' ' && !std::isxdigit(c)) return false;
  }
  // Words of hex digits separated by spaces; a lone number ("1999") is a person's comment.
  return text.find(' ') != std::string::npos;
}

// The comment of a tag's named fields: the one without a description ("COMMENT"), else the
// first described one that is no player's own, else a DESCRIPTION.
std::string PickComment(const TagLib::PropertyMap& properties) {
  // The first usable described comment is only remembered here, since a plain "COMMENT" may still
  // come up in the walk and returns at once.
  std::string described;
  for (const auto& [key, values] : properties) {
    const std::string name = Utf8(key);
    const bool plain = name == "COMMENT";
    if (!plain && name.compare(0, 8, "COMMENT:") != 0) continue;
    const std::string description = plain ? "" : name.substr(8);
    for (const TagLib::String& value : values) {
      const std::string text = Utf8(value);
      if (IsPlayersOwnComment(description, text)) continue;
      if (plain) return text;
      if (described.empty()) described = text;
    }
  }
  if (!described.empty()) return described;
  return First(properties, "DESCRIPTION");
}

// "1/2" gives 1 and, with a count, 2.
void NumberAndCount(const std::string& text, int32_t* number, int32_t* count) {
  // strtol stops at the slash and gives 0 for text without a leading number, which leaves the
  // field open for a later source. Number and count are tested apart: after "3" from one tag,
  // "3/12" from the next still supplies the count 12.
  if (*number == 0) *number = Clamp32(std::strtol(text.c_str(), nullptr, 10));
  if (*count == 0) *count = TrackCountFromText(text);
}

bool IsSet(const std::string& text) {
  const std::string value = Trim(text);
  // GenreKey serves here to ignore case and punctuation, so "False" and "NO" are unset too. Other
  // non-blank text, such as "1", counts as set.
  return !value.empty() && value != "0" && GenreKey(value) != "false" && GenreKey(value) != "no";
}

}  // namespace

int32_t GenreFromText(const std::string& text) {
  std::string value = Trim(text);
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return kUnknownGenre;
  if (std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // More than three digits is unknown without being converted. Numbers up to 255 pass through
    // even beyond the listed names: "200" gives 200, "300" gives kUnknownGenre.
    const long number = value.size() <= 3 ? std::strtol(value.c_str(), nullptr, 10) : kUnknownGenre;
    return number <= 255 ? static_cast<int32_t>(number) : kUnknownGenre;
  }
  const std::string key = GenreKey(value);
  if (key.empty()) return kUnknownGenre;
  // The keys of the listed names, made once (thread-safe).
  static const std::vector<std::string> kListedKeys = [] {
    std::vector<std::string> keys;
    // The keys go in by genre number, so a key's position in the vector is the number that the
    // search below returns: "hip hop" has the key "hiphop", found at 7.
    for (int index = 0; index < kListedGenres; ++index) {
      keys.push_back(GenreKey(Utf8(TagLib::ID3v1::genre(index))));
    }
    return keys;
  }();
  const auto found = std::find(kListedKeys.begin(), kListedKeys.end(), key);
  return found == kListedKeys.end() ? kUnknownGenre
                                    : static_cast<int32_t>(found - kListedKeys.begin());
}

void AddValue(const std::string& text, std::string* joined) {
  const std::string value = Trim(text);
  if (value.empty()) return;
  size_t at = 0;
  const size_t separator = std::strlen(kTagValueSeparator);
  // Whole parts between separators are compared, so "Ann" is still added to a list that holds
  // "Anna". After the last part `at` moves past the end, which ends the loop before compare could
  // be given a position out of range.
  while (at <= joined->size()) {
    size_t end = joined->find(kTagValueSeparator, at);
    if (end == std::string::npos) end = joined->size();
    if (joined->compare(at, end - at, value) == 0) return;
    at = end + separator;
  }
  if (!joined->empty()) *joined += kTagValueSeparator;
  *joined += value;
}

void AddGenres(const TagLib::String& text, AudioTags* out) {
  const std::string value = Utf8(text);
  size_t at = 0;
  // A trailing semicolon leaves `at` equal to the size; the last part is then empty and decodes to
  // no genre.
  while (at <= value.size()) {
    const size_t semicolon = value.find(';', at);
    const std::string part =
        value.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
    std::vector<std::string> decoded;
    DecodeGenre(part, &decoded);
    for (const std::string& genre : decoded) {
      if (std::find(out->genres.begin(), out->genres.end(), genre) == out->genres.end()) {
        out->genres.push_back(genre);
      }
    }
    if (semicolon == std::string::npos) break;
    at = semicolon + 1;
  }
  // The number comes from the first genre in the list, and one that is already known is kept when
  // more genres are added later.
  if (out->genre == kUnknownGenre && !out->genres.empty()) {
    out->genre = GenreFromText(out->genres.front());
  }
}

// Zero means that no count is given: "3/12" gives 12, while "3" and "3/" give 0.
int32_t TrackCountFromText(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return 0;
  return Clamp32(std::strtol(text.c_str() + slash + 1, nullptr, 10));
}

// Finds the first run of exactly four digits, wherever it stands: "2001-02-03" gives 2001 and
// "12.05.1998" gives 1998. A longer run such as "19980512" has no such group and gives 0.
int32_t YearFromDate(const std::string& text) {
  for (size_t at = 0; at + 4 <= text.size(); ++at) {
    const bool before = at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]));
    const bool after =
        at + 4 == text.size() || !std::isdigit(static_cast<unsigned char>(text[at + 4]));
    const bool digits = std::all_of(text.begin() + at, text.begin() + at + 4,
                                    [](unsigned char c) { return std::isdigit(c); });
    if (before && after && digits) return std::atoi(text.substr(at, 4).c_str());
  }
  return 0;
}

void TakeProperties(const TagLib::PropertyMap& properties, AudioTags* out, bool withGenres) {
  auto fill = [](std::string& field, const std::string& text) {
    // A text of blanks alone leaves the field empty for the next source. Other text is stored as
    // it came, with its outer spaces.
    if (field.empty()) field = Trim(text).empty() ? "" : text;
  };
  fill(out->title, First(properties, "TITLE"));
  fill(out->artist, Joined(properties, "ARTIST"));
  fill(out->album, First(properties, "ALBUM"));
  fill(out->albumArtist, Joined(properties, "ALBUMARTIST"));
  fill(out->comment, PickComment(properties));
  if (out->year == 0) out->year = YearFromDate(First(properties, "DATE"));
  if (out->year == 0) out->year = YearFromDate(First(properties, "ORIGINALDATE"));
  NumberAndCount(First(properties, "TRACKNUMBER"), &out->trackNumber, &out->trackCount);
  // Separate totals are read only when the track number itself carried no count after a slash.
  for (const char* key : {"TRACKTOTAL", "TOTALTRACKS"}) {
    if (out->trackCount == 0) out->trackCount = Clamp32(std::atol(First(properties, key).c_str()));
  }
  NumberAndCount(First(properties, "DISCNUMBER"), &out->discNumber, &out->discCount);
  for (const char* key : {"DISCTOTAL", "TOTALDISCS"}) {
    if (out->discCount == 0) out->discCount = Clamp32(std::atol(First(properties, key).c_str()));
  }
  if (out->bpm == 0) {
    // Tempos may be stored with a fraction and are rounded to the nearest whole number: "127.6"
    // gives 128.
    out->bpm = Clamp32(std::lround(std::strtod(First(properties, "BPM").c_str(), nullptr)));
  }
  // Once set, the flag stays set: a later source can turn it on but not off.
  if (!out->compilation) out->compilation = IsSet(First(properties, "COMPILATION"));
  if (withGenres && out->genres.empty() && properties.contains("GENRE")) {
    for (const TagLib::String& genre : properties["GENRE"]) AddGenres(genre, out);
  }
}

void ReadNamedTags(const TagLib::File& file, uint16_t kinds, AudioInfo* info) {
  const TagLib::PropertyMap properties = file.properties();
  // Without properties the tags and their kinds stay as they were; only hasTags is changed.
  info->hasTags = !properties.isEmpty();
  if (!info->hasTags) return;
  info->tags.kinds = kinds;
  TakeProperties(properties, &info->tags);
}

// Caps a claimed length by what the payload can hold: 1,000,000 bytes at 128,000 bits a second
// last 62,500 ms, so a claim of 90,000 is cut to that and one of 50,000 stands. An unknown bitrate
// leaves the claim alone.
int32_t LengthWithinSize(int32_t claimedMs, int64_t payloadBytes, int64_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return claimedMs;
  // The upper bound keeps the multiplication by 8000 within 64 bits; a negative payload counts as
  // none and gives length 0.
  const int64_t bytes = std::clamp<int64_t>(payloadBytes, 0, INT64_MAX / 8000);
  const int64_t sizeMs = bytes * 8000 / bitsPerSecond;
  return static_cast<int32_t>(std::min<int64_t>(claimedMs, sizeMs));
}

// Scales the length by the share of the claimed bytes that is present: 200,000 ms with 3 of 4
// million bytes held gives 150,000. A file holding as much as claimed, or more, keeps its length.
int32_t LengthWithinShare(int32_t claimedMs, int64_t heldBytes, int64_t claimedBytes) {
  if (claimedBytes <= 0 || heldBytes >= claimedBytes) return claimedMs;
  if (heldBytes <= 0) return 0;
  const long double share = static_cast<long double>(heldBytes) / claimedBytes;
  return static_cast<int32_t>(claimedMs * share);
}

// The null test must come first, as TagLib may have no properties to give for a file.
bool HasAudio(const TagLib::AudioProperties* properties) {
  return properties != nullptr && properties->sampleRate() > 0 && properties->channels() > 0;
}

// The length is not set here, so the caller has to fill it in.
void ReadProperties(const TagLib::AudioProperties& properties, AudioInfo* info) {
  info->sampleRate = properties.sampleRate();
  info->channels = properties.channels();
  info->bitrateKbps = properties.bitrate();
}

// Gives the offset of the first byte after a leading tag, or 0 without one, computed from the ten
// header bytes alone. It moves the stream's position.
int64_t AfterId3v2(TagLib::IOStream* stream) {
  stream->seek(0);
  const TagLib::ByteVector header = stream->readBlock(10);
  if (header.size() < 10 || !header.startsWith("ID3")) return 0;
  int64_t size = 0;
  // The size is stored with seven bits a byte: 00 00 02 01 means 2 * 128 + 1 = 257. It leaves out
  // the header and the optional footer, ten bytes each, so the result is 267, or 277 with a
  // footer.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(header[i]) & 0x7F);
  const bool footer = (static_cast<unsigned char>(header[5]) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

void TakeId3v2(const TagLib::ID3v2::Tag& tag, AudioTags* out) {
  // Genres are held back from the named properties, so that AddGenres gets the fields of the TCON
  // frames below instead.
  TakeProperties(tag.properties(), out, false);
  const TagLib::ID3v2::FrameListMap& frames = tag.frameListMap();
  if (out->genres.empty() && frames.contains("TCON")) {
    for (const TagLib::ID3v2::Frame* frame : frames["TCON"]) {
      const auto* genre = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
      if (genre == nullptr) continue;
      for (const TagLib::String& field : genre->fieldList()) AddGenres(field, out);
    }
  }
  if (out->mcdi.empty() && frames.contains("MCDI") && !frames["MCDI"].isEmpty()) {
    // TagLib has no frame class of its own for MCDI and holds it as an unknown frame, whose data
    // is the raw body.
    const auto* mcdi = dynamic_cast<TagLib::ID3v2::UnknownFrame*>(frames["MCDI"].front());
    if (mcdi != nullptr) {
      const TagLib::ByteVector data = mcdi->data();
      // The data is binary and may contain NULs, so it is copied by length, cut to kMcdiLimit
      // bytes.
      out->mcdi.assign(data.data(), std::min<size_t>(data.size(), kMcdiLimit));
    }
  }
}

namespace {

// Four bytes of identifier, four of size and two of flags.
constexpr unsigned kId3v2FrameHeader = 10;

// Appends to `values` the text values of an ID3v2.3 text frame's `body` as stored (its encoding
// byte, then the text; values apart by NULs), in UTF-8; nothing for a frame whose `flags` say it
// is compressed, encrypted or grouped.
void StoredTextValues(const TagLib::ByteVector& flags, const TagLib::ByteVector& body,
                      std::vector<std::string>* values) {
  const unsigned char encoding = static_cast<unsigned char>(body.isEmpty() ? 0 : body[0]);
  // An empty body was given encoding 0 above and is turned away here by its size. Encodings 0 to 3
  // have the same numbers as TagLib's String types, which the cast below relies on.
  if ((static_cast<unsigned char>(flags[1]) & 0xE0) != 0 || body.size() < 2 || encoding > 3) {
    return;
  }
  const unsigned width = encoding == 1 || encoding == 2 ? 2 : 1;  // UTF-16 or a byte a letter
  // The split is aligned to the letter width. In little-endian UTF-16 "A" and its terminator are
  // 41 00 00 00, and an unaligned search would find the NUL pair one byte too early.
  for (const TagLib::ByteVector& value :
       TagLib::ByteVectorList::split(body.mid(1), TagLib::ByteVector(width, '\0'), width)) {
    const std::string text =
        Utf8(TagLib::String(value, static_cast<TagLib::String::Type>(encoding)));
    if (!text.empty()) values->push_back(text);
  }
}

// A frame identifier of ID3v2.3 and 2.4: four capital letters or digits.
bool IsFrameId(const TagLib::ByteVector& data, unsigned at) {
  // The caller must make sure that four bytes are there from `at`; both calls in
  // ReadFramesOneByOne test this first.
  for (unsigned i = at; i < at + 4; ++i) {
    const char c = data[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

// Works in two passes: it notes where each plausible frame lies, then has TagLib build those
// frames into `rebuilt`. The result counts the places found, even when no frame was built. Genres
// stored in an ID3v2.3 tag are collected during the first pass, whatever `onlyBeyond` says.
size_t ReadFramesOneByOne(TagLib::IOStream* stream, int64_t offset,
                          const TagLib::ID3v2::Header& header, TagLib::ID3v2::Tag* rebuilt,
                          std::vector<std::string>* storedGenres, size_t onlyBeyond) {
  const unsigned version = header.majorVersion();
  stream->seek(offset + 10);
  TagLib::ByteVector data = stream->readBlock(header.tagSize());
  // Up to version 2.3 unsynchronisation covers the tag as a whole, and frame sizes count the
  // decoded bytes, so it is undone before the walk. In 2.4 it applies to single frames and is left
  // to TagLib.
  if (header.unsynchronisation() && version <= 3) data = TagLib::ID3v2::SynchData::decode(data);
  unsigned at = 0;
  if (header.extendedHeader() && data.size() >= 4) {
    // The 2.4 size has seven bits a byte and includes its own four bytes; the 2.3 size is a plain
    // number without them, hence the 4 added.
    const unsigned size =
        version >= 4 ? TagLib::ID3v2::SynchData::toUInt(data.mid(0, 4)) : data.toUInt(0, true) + 4;
    at = size;
  }
  // The padding: zeros from `padding` to the end.
  unsigned padding = data.size();
  while (padding > 0 && data[padding - 1] == 0) --padding;
  // The places of the frames first (cheap), then TagLib's frames of them when there are enough.
  std::vector<std::pair<unsigned, unsigned>> places;
  // Past a damaged frame the walk looks for the next header.
  while (at + kId3v2FrameHeader <= data.size() && at < padding) {
    const unsigned size = version >= 4 ? TagLib::ID3v2::SynchData::toUInt(data.mid(at + 4, 4))
                                       : data.toUInt(at + 4, true);
    // The loop condition guarantees a full frame header here, so the subtraction cannot go below
    // zero. A bad identifier, a zero size or a size beyond the data moves the search on by one
    // byte.
    if (!IsFrameId(data, at) || size == 0 || size > data.size() - at - kId3v2FrameHeader) {
      ++at;
      continue;
    }
    const unsigned next = at + kId3v2FrameHeader + size;
    // A sound frame is followed by another identifier, by padding or by the end. When a last
    // frame's body itself ends in zeros, `padding` lies inside it; `next` is then not below it and
    // the frame is accepted.
    if (next + 4 <= data.size() && next < padding && !IsFrameId(data, next)) {
      // Its size ends inside another frame: the frame is damaged, the next header follows
      // somewhere within its claimed bytes.
      at += kId3v2FrameHeader;
      continue;
    }
    // A frame at 0 with a body of 5 bytes is noted as (0, 15), and the walk goes on at 15.
    places.emplace_back(at, kId3v2FrameHeader + size);
    if (storedGenres != nullptr && version == 3 && data.mid(at, 4) == "TCON") {
      StoredTextValues(data.mid(at + 8, 2), data.mid(at + kId3v2FrameHeader, size), storedGenres);
    }
    at = next;
  }
  // `rebuilt` stays untouched unless more than `onlyBeyond` places were found: with 5, it takes at
  // least 6.
  if (places.size() <= onlyBeyond) return places.size();
  const TagLib::ID3v2::FrameFactory* factory = TagLib::ID3v2::FrameFactory::instance();
  for (const auto& [start, bytes] : places) {
    TagLib::ID3v2::Frame* frame = factory->createFrame(data.mid(start, bytes), &header);
    // The tag takes ownership of the frame. TagLib returns null for one it cannot build, which is
    // skipped though its place is still counted.
    if (frame != nullptr) rebuilt->addFrame(frame);
  }
  return places.size();
}

// Has to run after TakeId3v2, whose genres it replaces with those decoded from the stored text.
// With nothing stored, the earlier genres stay.
void TakeStoredGenres(const std::vector<std::string>& stored, AudioTags* out) {
  if (stored.empty()) return;
  out->genres.clear();
  // AddGenres sets the number only while it is unknown, so the old one must go along with the old
  // names.
  out->genre = kUnknownGenre;
  for (const std::string& value : stored)
    AddGenres(TagLib::String(value, TagLib::String::UTF8), out);
}

bool ReadId3v2At(TagLib::IOStream* stream, int64_t offset, AudioTags* out) {
  stream->seek(offset);
  const TagLib::ByteVector bytes = stream->readBlock(10);
  if (bytes.size() < 10 || !bytes.startsWith("ID3")) return false;
  const TagLib::ID3v2::Header header(bytes);
  // The frame walk expects the four-letter identifiers and ten-byte frame headers of 2.3 and 2.4;
  // version 2.2 has shorter ones.
  if (header.majorVersion() < 3 || header.majorVersion() > 4) return false;
  TagLib::ID3v2::Tag tag;
  std::vector<std::string> storedGenres;
  (void)ReadFramesOneByOne(stream, offset, header, &tag, &storedGenres);
  // No frame could be rebuilt, so `out` is left as it was.
  if (tag.isEmpty()) return false;
  TakeId3v2(tag, out);
  TakeStoredGenres(storedGenres, out);
  return true;
}

// Needs four readable bytes at `b` and writes to `frame` only when it returns true. FF FB 90 00 is
// MPEG-1 layer III with bitrate index 9 and rate index 0: 128 kbps, 44,100 Hz, two channels, 1152
// samples and 144 * 128000 / 44100 = 417 bytes.
bool ParseMpegFrame(const unsigned char* b, MpegFrame* frame) {
  static constexpr int kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // MPEG-2 II, III
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const int version = (b[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  const int layer = 4 - ((b[1] >> 1) & 3);
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  // These checks also keep the table lookups in range, as the tables have no bitrate column 15 and
  // no rate 3. Bitrate index 0 states no bitrate, so a frame length could not be computed from it.
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 || bitrateIndex == 0 ||
      bitrateIndex == 15 || rateIndex == 3) {
    return false;
  }
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  frame->bitrateKbps = kBitrates[table][bitrateIndex];
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
  frame->sampleRate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  frame->channels = (b[3] >> 6) == 3 ? 1 : 2;
  frame->layer = layer;
  const int padding = (b[2] >> 1) & 1;
  const int bits = frame->bitrateKbps * 1000;
  if (layer == 1) {
    frame->samples = 384;
    frame->length = (12 * bits / frame->sampleRate + padding) * 4;
  } else {
    // Layer III of MPEG-2 and 2.5 has half the samples, which halves the length too: 72 * 64000 /
    // 22050 gives 208 bytes.
    frame->samples = (layer == 3 && !mpeg1) ? 576 : 1152;
    frame->length = frame->samples / 8 * bits / frame->sampleRate + padding;
  }
  return true;
}

}  // namespace platform::audio_reading
