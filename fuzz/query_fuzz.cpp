// Fuzz target: arbitrary query terms and an arbitrary file path against a small library. The
// terms go through the song table's query (RunQuery), the facade's searches and counts, and the
// matching of one song (MatchesQuery, MatchesSingleQuery); the path goes through the file-name
// parser and is the matched song's file path. Besides the sanitizers, it checks that the table
// query and the facade's search agree on the number of songs.
//
// Input: term* 0xFF path. A term is four bytes, list, field, op, kind, then its value:
//   list   bit 0: the term goes into the or-list (else the and-list); bit 1: the list is given
//          even when empty
//   field  below 0x80: a name from kFieldNames (modulo its size); else the raw field position
//          (field & 0x7F) - 3, nameless
//   op     the operator code as given (valid codes are 1 to 7)
//   kind   0: a 4-byte little-endian number follows; otherwise a text up to a NUL (or the end)
// The path is the rest of the input, at most 259 bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/WDB_CTable.h"
#include "engine/WDB_Query.h"
#include "library/MVRENG_CMervale.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"

#include "fuzz/FuzzSupport.h"

namespace {

constexpr const char* kFieldNames[] = {
    "SongID",   "Title",    "TrackName", "Artist", "Album",  "MCDI",           "Comment",
    "FilePath", "Genre",    "Year",      "Length", "Format", "Plays",          "Flags",
    "MaxAmp",   "TrackNum", "",          "songs",  "Nope",   "FileSizeFileSiz"};

CDBWexbridge* database = nullptr;
MVRENG_CMervale* engine = nullptr;

// Reads the input as the header describes, one piece at a time.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtPathMark() {
    if (at_ < size_ && data_[at_] == 0xFF) {
      at_++;
      return true;
    }
    return at_ >= size_;
  }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Number() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) bits |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(bits);
  }
  std::string Text() {
    std::string text;
    while (at_ < size_ && data_[at_] != 0) text.push_back(static_cast<char>(data_[at_++]));
    if (at_ < size_) at_++;
    return text;
  }
  std::string Rest(size_t limit) {
    const size_t length = std::min(size_ - at_, limit);
    std::string rest(reinterpret_cast<const char*>(data_ + at_), length);
    at_ = size_;
    return rest.substr(0, rest.find('\0'));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The terms of one input; owns them.
struct Terms {
  VXList<WDB_Query*> orList;
  VXList<WDB_Query*> andList;
  bool orGiven = false;
  bool andGiven = false;
  std::vector<WDB_Query*> owned;

  ~Terms() {
    for (WDB_Query* term : owned) delete term;
  }
};

WDB_Query* ReadTerm(Input& input, uint8_t field) {
  const int32_t op = input.Byte();
  const bool isText = input.Byte() != 0;
  const char* name = field < 0x80 ? kFieldNames[field % std::size(kFieldNames)] : "";
  WDB_Query* term =
      isText ? WDB_Query::Text(name, op, input.Text().c_str()) : WDB_Query::Number(name, op, 0);
  if (term == nullptr) return nullptr;
  if (!isText) term->value.number = input.Number();
  if (field >= 0x80) term->fieldIndex = (field & 0x7F) - 3;
  return term;
}

// Stores a few songs with texts and numbers the terms can meet.
void FillLibrary() {
  const char* texts[] = {"Love Song", "Rock", "jay-z", "", "Ünïcode \xff\xfe", "07 Title"};
  for (int n = 0; n < 12; n++) {
    TMVR_Song song;
    const std::string path = "C:\\Music\\" + std::string(texts[n % 6]) + std::to_string(n) + ".mp3";
    CopyCString(song.FilePath, path.c_str());
    CopyCString(song.Title, texts[n % 6]);
    CopyCString(song.Artist, texts[(n + 1) % 6]);
    CopyCString(song.Album, texts[(n + 2) % 6]);
    CopyCString(song.Comment, texts[(n + 3) % 6]);
    song.Genre = static_cast<int16_t>(n * 17 % 130);
    song.Year = static_cast<int16_t>(1990 + n);
    song.Plays = n * 3;
    song.Flags = n % 4 == 0 ? 0x80000000u : 0u;
    song.SongID = -1;
    if (engine->AddSong(song, false) <= 0 && n > 0) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mervale_fuzz::SetUp();
  database = new CDBWexbridge;
  engine = mervale_fuzz::InitializeLibrary(database);
  FillLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  Terms terms;
  while (!input.AtPathMark()) {
    const uint8_t list = input.Byte();
    WDB_Query* term = ReadTerm(input, input.Byte());
    if (term == nullptr) continue;
    terms.owned.push_back(term);
    const bool toOr = (list & 1) != 0;
    (void)(toOr ? terms.orList : terms.andList).Add(term);
    (toOr ? terms.orGiven : terms.andGiven) |= (list & 2) != 0;
  }
  std::string path = input.Rest(259);
  VXList<WDB_Query*>* orList = terms.orGiven || terms.orList.count > 0 ? &terms.orList : nullptr;
  VXList<WDB_Query*>* andList =
      terms.andGiven || terms.andList.count > 0 ? &terms.andList : nullptr;

  WDB_CTable* songs = database->FindTable("Songs");
  VXList<int32_t> numbers;
  (void)songs->RunQuery(orList, andList, &numbers);
  VXList<int32_t> andOnly;
  const bool queried = songs->RunQuery(nullptr, &terms.andList, &andOnly);
  const int32_t counted = engine->GetSongCount(terms.andList);
  VXList<TMVR_Song>* found = engine->FindSongsBySQL(terms.andList);
  const bool freeText = terms.andList.count == 1 && terms.andList.items[0]->fieldName[0] == '\0' &&
                        terms.andList.items[0]->fieldIndex == -1;
  if (!freeText && queried && found != nullptr &&
      (found->count != andOnly.count || counted != andOnly.count)) {
    __builtin_trap();  // the facade's search and count disagree with the table's query
  }
  engine->DeallocSongList(found, true);

  TMVR_Song song;
  CopyCString(song.FilePath, path.c_str());
  engine->_GetInfoFromFilename(song.FilePath, song.Artist, song.Album, song.Title);
  (void)engine->MatchesQuery(song, orList, andList);
  for (WDB_Query* term : terms.owned) (void)engine->MatchesSingleQuery(song, *term);
  TMVR_Song stored;
  if (engine->GetSong(1, stored, false)) (void)engine->MatchesQuery(stored, orList, andList);
  return 0;
}
