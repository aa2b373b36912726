// WDB_Query: query terms and the genre name table. Terms are plain data; the table is constant
// and safe to read from any thread.

#include "engine/WDB_Query.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A new term on `field` with the operator, or null when the name does not fit its 15
// characters or no memory is left.
WDB_Query* NewTerm(const char* field, int32_t op) {
  // The array has 16 bytes, so a name of 15 characters passes and leaves one for the NUL; a name
  // of 16 is refused rather than cut short.
  if (field == nullptr || std::strlen(field) >= sizeof(WDB_Query::fieldName)) return nullptr;
  WDB_Query* term = new (std::nothrow) WDB_Query;
  if (term == nullptr) return nullptr;
  std::memcpy(term->fieldName, field, std::strlen(field) + 1);
  term->op = op;
  return term;
}

}  // namespace

WDB_Query::~WDB_Query() {
  // isString tells which member of the union is in use; freeing without the test would treat a
  // number as a pointer.
  if (isString) std::free(value.text);
}

// isString stays false, so the destructor leaves the value alone. The operator is stored as given,
// without a check.
WDB_Query* WDB_Query::Number(const char* field, int32_t op, int32_t number) {
  WDB_Query* term = NewTerm(field, op);
  if (term != nullptr) term->value.number = number;
  return term;
}

WDB_Query* WDB_Query::Text(const char* field, int32_t op, const char* text) {
  if (text == nullptr) return nullptr;
  WDB_Query* term = NewTerm(field, op);
  if (term == nullptr) return nullptr;
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    // isString is still false at this point, so the destructor frees nothing and only the term
    // itself goes.
    delete term;
    return nullptr;
  }
  std::memcpy(copy, text, size);
  term->value.text = copy;
  // Set only once value.text holds the copy, since from here on the destructor will free it.
  term->isString = true;
  return term;
}

// Links are appended, so the order of calls is the order in which they are kept, and an earlier
// link comes before a later one. The names are shared through the pointer, not copied.
bool WDB_Query::AddLink(const char* field, std::shared_ptr<const WDB_LinkedNames> names) {
  if (field == nullptr || names == nullptr || std::strlen(field) >= sizeof(WDB_TextLink::fieldName))
    return false;
  WDB_TextLink link;
  std::memcpy(link.fieldName, field, std::strlen(field) + 1);
  link.names = std::move(names);
  links.push_back(std::move(link));
  return true;
}

// A name's position is its number: "Blues" is 0, "Hip-Hop" is 7 and "Dance Hall" is 125.
// Inserting, removing or reordering a row would change the meaning of every number after it. A row
// missing at the end would compile and read as an empty name. The header's extern declaration
// gives this const array external linkage.
const char GenreNames[kGenreCount][32] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "Acapella",
    "Euro-House",
    "Dance Hall",
};

// The range is tested before the table is read, so -1 and 126 both give "". The result points to
// static storage: it stays valid for the life of the program and must not be freed.
const char* GenreName(int32_t genre) {
  return genre >= 0 && genre < kGenreCount ? GenreNames[genre] : "";
}
