// Tests of the nine library table classes: the definitions their Create() builds, and that
// ExchangeFields binds every member to its own field in both directions.

#include "schema/LibraryTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds each of the nine table classes and checks its definition, then moves records between the
// buffer and the class members. Make turns a position from 0 to 8 into a new object, and Create
// builds the definition through the concrete class. The transfer tests need a fixed order: first
// the definition, then AllocateRecordBuffer, and only then ExchangeFields, which copies the record
// into the members when given false and the members into the record when given true. Members and
// FillPattern supply the two sides that are compared, a list of member addresses and a record with
// recognisable bytes.
struct Definition {
  const char* name;
  int32_t margin;
  int32_t fieldCount;
  // The sum of the field widths, for example 4 + 4 + 256 = 264 for Sources.
  int32_t recordSize;
  // Names of the indexed fields in the order of the table's indexes; empty for a table that must
  // have none.
  std::vector<std::string> indexed;
};

// The positions follow the order of the expected tables in the tests, so both must change
// together. Anything outside 0 to 7 gives CTGenres, and callers therefore have to stop at 8.
std::unique_ptr<WDB_CTable> Make(int position) {
  switch (position) {
    case 0:
      return std::make_unique<CTSongs>();
    case 1:
      return std::make_unique<CTSources>();
    case 2:
      return std::make_unique<CTBurns>();
    case 3:
      return std::make_unique<CTBurnFails>();
    case 4:
      return std::make_unique<CTPlaylists>();
    case 5:
      return std::make_unique<CTPlaylistCats>();
    case 6:
      return std::make_unique<CTArtists>();
    case 7:
      return std::make_unique<CTAlbums>();
    default:
      return std::make_unique<CTGenres>();
  }
}

// The tests hold their tables by the base class, so the concrete type is looked up to reach that
// class's own Create. A table that is none of the nine makes the last cast throw std::bad_cast,
// which fails the test instead of passing unnoticed.
bool Create(WDB_CTable& table) {
  if (auto* t = dynamic_cast<CTSongs*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTSources*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTBurns*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTBurnFails*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTPlaylists*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTPlaylistCats*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTArtists*>(&table)) return t->Create();
  if (auto* t = dynamic_cast<CTAlbums*>(&table)) return t->Create();
  return dynamic_cast<CTGenres&>(table).Create();
}

TEST(LibraryTables, CreateBuildsEachDefinition) {
  const Definition expected[] = {
      {"Songs", 100, 35, 4488, {"SongID", "Title", "FilePath"}},
      {"Sources", 50, 3, 264, {}},
      {"Burns", 50, 6, 20, {}},
      {"BurnFails", 50, 8, 24, {}},
      {"Playlists", 50, 3, 40, {}},
      {"PlaylistCats", 50, 2, 36, {}},
      {"Artists", 100, 3, 264, {"ArtistID"}},
      {"Albums", 100, 6, 524, {"AlbumID"}},
      {"Genres", 100, 4, 266, {"GenreID"}},
  };
  for (int position = 0; position < 9; position++) {
    const Definition& want = expected[position];
    SCOPED_TRACE(want.name);
    std::unique_ptr<WDB_CTable> table = Make(position);
    // An ASSERT, because the checks that follow read the fields and indexes which Create fills in.
    ASSERT_TRUE(Create(*table));
    EXPECT_STREQ(table->name, want.name);
    EXPECT_EQ(table->margin, want.margin);
    EXPECT_EQ(table->fields.count, want.fieldCount);
    EXPECT_EQ(table->recordSize, want.recordSize);
    EXPECT_EQ(table->recordCount, 0);
    // Create builds only the definition. Code that wants to touch a record has to call
    // AllocateRecordBuffer first.
    EXPECT_EQ(table->recordBuffer, nullptr);
    std::vector<std::string> indexed;
    for (int32_t i = 0; i < table->indexes.count; i++) {
      // An index stores the position of its field, not a name, so the name is looked up through
      // the field list.
      indexed.push_back(table->fields.items[table->indexes.items[i]->fieldIndex]->name);
    }
    // Comparing whole vectors checks the number and order of the indexes too, so an extra index on
    // Sources would fail here.
    EXPECT_EQ(indexed, want.indexed);
  }
}

// Offsets are sums of the widths before them: MCDI is at 4 + 256 + 512 + 256 + 256 = 1284. Length
// at 4402 shows that a four-byte number is not moved to an aligned position after the three short
// fields before it.
TEST(LibraryTables, SongFieldsSitAtTheirRecordOffsets) {
  CTSongs songs;
  ASSERT_TRUE(songs.Create());
  const std::pair<const char*, int32_t> offsets[] = {
      {"Title", 4},       {"TrackName", 260}, {"MCDI", 1284},   {"Comment", 2088},
      {"FilePath", 4136}, {"Genre", 4396},    {"Length", 4402}, {"SourceID", 4408},
      {"Flags", 4436},    {"MaxAmp", 4462},   {"Tag", 4470},    {"GenreID", 4484},
  };
  for (const auto& [name, offset] : offsets) {
    SCOPED_TRACE(name);
    const int32_t index = songs.FindField(name);
    // Stops before a negative index, the sign of a name that was not found, is used on the field
    // list.
    ASSERT_GE(index, 0);
    EXPECT_EQ(songs.fields.items[index]->offset, offset);
  }
  CTBurnFails fails;
  ASSERT_TRUE(fails.Create());
  // Three four-byte and two short fields come first: 3 * 4 + 2 * 2 = 16. FailCode and Track then
  // take two bytes each, so Flags starts at 20.
  EXPECT_EQ(fails.fields.items[fails.FindField("FailCode")]->offset, 16);
  EXPECT_EQ(fails.fields.items[fails.FindField("Flags")]->offset, 20);
}

// Every field of every new definition, in record order, with the type code and width the file
// format fixes. The fields come from one list; a field moved, retyped or resized there would
// change every new library file while each table still bound and transferred its members.
TEST(LibraryTables, EveryDefinitionHoldsItsFieldsInRecordOrder) {
  // The offset is not listed because the test derives it from the widths.
  struct Field {
    const char* name;
    int32_t type;
    int32_t width;
  };
  constexpr int32_t kId = WDB_TYPE_ID, kForeign = WDB_TYPE_FOREIGNID, kShort = WDB_TYPE_SHORT,
                    kLong = WDB_TYPE_LONG, kQword = WDB_TYPE_QWORD, kText = WDB_TYPE_STRING;
  const std::vector<Field> expected[] = {
      {{"SongID", kId, 4},         {"Title", kText, 256},     {"TrackName", kText, 512},
       {"Artist", kText, 256},     {"Album", kText, 256},     {"MCDI", kText, 804},
       {"Comment", kText, 2048},   {"FilePath", kText, 260},  {"Genre", kShort, 2},
       {"Year", kShort, 2},        {"BPM", kShort, 2},        {"Length", kLong, 4},
       {"Format", kShort, 2},      {"SourceID", kForeign, 4}, {"Plays", kLong, 4},
       {"BurnID", kForeign, 4},    {"TrackNum", kShort, 2},   {"TrackCount", kShort, 2},
       {"FileSize", kLong, 4},     {"FileDate", kLong, 4},    {"ImportDate", kLong, 4},
       {"Flags", kLong, 4},        {"BitRate", kShort, 2},    {"SampleRate", kShort, 2},
       {"Channels", kShort, 2},    {"StartMil", kLong, 4},    {"EndMil", kLong, 4},
       {"AutoStartMil", kLong, 4}, {"AutoEndMil", kLong, 4},  {"MaxAmp", kQword, 8},
       {"Tag", kShort, 2},         {"PlayDate", kLong, 4},    {"ArtistID", kForeign, 4},
       {"AlbumID", kForeign, 4},   {"GenreID", kForeign, 4}},
      {{"SourceID", kId, 4}, {"Type", kLong, 4}, {"Name", kText, 256}},
      {{"BurnID", kId, 4},
       {"Date", kLong, 4},
       {"Time", kLong, 4},
       {"MediaSize", kShort, 2},
       {"Mode", kShort, 2},
       {"Flags", kLong, 4}},
      {{"BurnID", kId, 4},
       {"Date", kLong, 4},
       {"Time", kLong, 4},
       {"MediaSize", kShort, 2},
       {"Mode", kShort, 2},
       {"FailCode", kShort, 2},
       {"Track", kShort, 2},
       {"Flags", kLong, 4}},
      {{"ListID", kId, 4}, {"Name", kText, 32}, {"CatID", kForeign, 4}},
      {{"ListCatID", kId, 4}, {"Name", kText, 32}},
      {{"ArtistID", kId, 4}, {"Name", kText, 256}, {"Flags", kLong, 4}},
      {{"AlbumID", kId, 4},
       {"Name", kText, 256},
       {"Artist", kText, 256},
       {"Year", kShort, 2},
       {"Genre", kShort, 2},
       {"Flags", kLong, 4}},
      {{"GenreID", kId, 4}, {"Name", kText, 256}, {"Flags", kLong, 4}, {"Genre", kShort, 2}},
  };
  for (int position = 0; position < 9; position++) {
    std::unique_ptr<WDB_CTable> table = Make(position);
    ASSERT_TRUE(Create(*table));
    SCOPED_TRACE(table->name);
    const std::vector<Field>& want = expected[position];
    // The loop below runs over the table's fields and indexes the expected list with the same
    // number, so the counts must agree first.
    ASSERT_EQ(table->fields.count, static_cast<int32_t>(want.size()));
    int32_t offset = 0;  // records have no padding
    for (int32_t i = 0; i < table->fields.count; i++) {
      const WDB_Field& field = *table->fields.items[i];
      SCOPED_TRACE(want[i].name);
      EXPECT_STREQ(field.name, want[i].name);
      EXPECT_EQ(field.type, want[i].type);
      EXPECT_EQ(field.width, want[i].width);
      EXPECT_EQ(field.offset, offset);
      // Advances by the expected width, not the one found, so a wrong width cannot shift the
      // expectation along with it. Albums gives 0, 4, 260, 516, 518 and 520, and ends at its
      // record size of 524.
      offset += want[i].width;
    }
  }
}

// A member's bytes, for comparing with its field's bytes in the record.
struct Member {
  const char* field;
  // Points into the table object itself, so it is valid only while that table lives and shows
  // later changes to the member.
  const void* bytes;
  size_t size;
};

// Taking the member by reference keeps an array type whole: for Title, sizeof(T) is 256, not the
// size of a pointer.
template <typename T>
Member M(const char* field, const T& member) {
  return {field, &member, sizeof(T)};
}

// Written out by hand so that the check does not depend on the binding it tests. The order is
// free, as each entry is looked up by field name; CTBurnFails lists Flags before FailCode although
// the record has it last. A member added to a class needs an entry here, or the count check in the
// transfer test fails.
std::vector<Member> Members(WDB_CTable& table) {
  if (auto* t = dynamic_cast<CTSongs*>(&table)) {
    return {M("SongID", t->SongID),
            M("Title", t->Title),
            M("TrackName", t->TrackName),
            M("Artist", t->Artist),
            M("Album", t->Album),
            M("MCDI", t->MCDI),
            M("Comment", t->Comment),
            M("FilePath", t->FilePath),
            M("Genre", t->Genre),
            M("Year", t->Year),
            M("BPM", t->BPM),
            M("Length", t->Length),
            M("Format", t->Format),
            M("SourceID", t->SourceID),
            M("Plays", t->Plays),
            M("BurnID", t->BurnID),
            M("TrackNum", t->TrackNum),
            M("TrackCount", t->TrackCount),
            M("FileSize", t->FileSize),
            M("FileDate", t->FileDate),
            M("ImportDate", t->ImportDate),
            M("Flags", t->Flags),
            M("BitRate", t->BitRate),
            M("SampleRate", t->SampleRate),
            M("Channels", t->Channels),
            M("StartMil", t->StartMil),
            M("EndMil", t->EndMil),
            M("AutoStartMil", t->AutoStartMil),
            M("AutoEndMil", t->AutoEndMil),
            M("MaxAmp", t->MaxAmp),
            M("Tag", t->Tag),
            M("PlayDate", t->PlayDate),
            M("ArtistID", t->ArtistID),
            M("AlbumID", t->AlbumID),
            M("GenreID", t->GenreID)};
  }
  if (auto* t = dynamic_cast<CTSources*>(&table)) {
    return {M("SourceID", t->SourceID), M("Type", t->Type), M("Name", t->Name)};
  }
  if (auto* t = dynamic_cast<CTBurns*>(&table)) {
    return {M("BurnID", t->BurnID),       M("Date", t->Date), M("Time", t->Time),
            M("MediaSize", t->MediaSize), M("Mode", t->Mode), M("Flags", t->Flags)};
  }
  if (auto* t = dynamic_cast<CTBurnFails*>(&table)) {
    return {M("BurnID", t->BurnID),       M("Date", t->Date),  M("Time", t->Time),
            M("MediaSize", t->MediaSize), M("Mode", t->Mode),  M("Flags", t->Flags),
            M("FailCode", t->FailCode),   M("Track", t->Track)};
  }
  if (auto* t = dynamic_cast<CTPlaylists*>(&table)) {
    return {M("ListID", t->ListID), M("Name", t->Name), M("CatID", t->CatID)};
  }
  if (auto* t = dynamic_cast<CTPlaylistCats*>(&table)) {
    return {M("ListCatID", t->ListCatID), M("Name", t->Name)};
  }
  if (auto* t = dynamic_cast<CTArtists*>(&table)) {
    return {M("ArtistID", t->ArtistID), M("Name", t->Name), M("Flags", t->Flags)};
  }
  if (auto* t = dynamic_cast<CTAlbums*>(&table)) {
    return {M("AlbumID", t->AlbumID), M("Name", t->Name),   M("Artist", t->Artist),
            M("Year", t->Year),       M("Genre", t->Genre), M("Flags", t->Flags)};
  }
  // The cast is not checked, so the table must be one of the nine classes; the only caller passes
  // what Make returns.
  auto* t = dynamic_cast<CTGenres*>(&table);
  return {M("GenreID", t->GenreID), M("Name", t->Name), M("Flags", t->Flags), M("Genre", t->Genre)};
}

// Every byte of the record differs from its neighbours' and from every other field's, so a
// member bound to the wrong field or with the wrong width shows.
void FillPattern(WDB_CTable& table) {
  // Needs an allocated record buffer. As 7 is odd, the values run through all 256 before they
  // repeat: 1, 8, 15 and so on, with byte 37 giving 260 - 256 = 4.
  for (int32_t i = 0; i < table.recordSize; i++) {
    table.recordBuffer[i] = static_cast<uint8_t>(i * 7 + 1);
  }
}

TEST(LibraryTables, ExchangeFieldsBindsEveryMemberToItsOwnFieldBothWays) {
  for (int position = 0; position < 9; position++) {
    std::unique_ptr<WDB_CTable> table = Make(position);
    ASSERT_TRUE(Create(*table));
    SCOPED_TRACE(table->name);
    ASSERT_TRUE(table->AllocateRecordBuffer());
    FillPattern(*table);
    // A copy, because the buffer is cleared and refilled later and the original bytes are needed
    // for both comparisons.
    const std::vector<uint8_t> pattern(table->recordBuffer,
                                       table->recordBuffer + table->recordSize);
    table->ExchangeFields(false);
    const std::vector<Member> members = Members(*table);
    // Together with the lookup by name, this makes sure that no field is left out of the
    // comparison.
    ASSERT_EQ(static_cast<int32_t>(members.size()), table->fields.count);
    for (const Member& member : members) {
      SCOPED_TRACE(member.field);
      const int32_t index = table->FindField(member.field);
      ASSERT_GE(index, 0);
      const WDB_Field& field = *table->fields.items[index];
      // Must stop on a difference, since the next comparison reads member.size bytes from both
      // sides.
      ASSERT_EQ(static_cast<size_t>(field.width), member.size);
      EXPECT_EQ(std::memcmp(member.bytes, pattern.data() + field.offset, member.size), 0);
    }
    // Without clearing, the pattern would still be in the buffer and the way back would pass even
    // if nothing were copied.
    std::memset(table->recordBuffer, 0, static_cast<size_t>(table->recordSize));
    table->ExchangeFields(true);
    // Texts have to travel at full width, not just up to a NUL: byte 73 of the pattern is 73 * 7 +
    // 1 = 512, stored as 0, and it falls inside the title of a song with more bytes after it.
    // Since the fields leave no gaps, the whole record can be compared at once.
    EXPECT_EQ(std::memcmp(table->recordBuffer, pattern.data(), pattern.size()), 0);
  }
}

TEST(LibraryTables, TheDeletedMarkSurvivesTheRoundTrip) {
  CTArtists artists;
  ASSERT_TRUE(artists.Create());
  ASSERT_TRUE(artists.AllocateRecordBuffer());
  artists.Flags = kDeletedMark;
  artists.ExchangeFields(true);
  // Cleared so that the mark can only come back from the record. It is the top bit of the 32-bit
  // flags, which a signed or narrower transfer could spoil.
  artists.Flags = 0;
  artists.ExchangeFields(false);
  EXPECT_EQ(artists.Flags, 0x80000000u);
}

TEST(LibraryTables, AFieldWhoseStoredWidthDiffersFromItsMemberIsNotBound) {
  // A definition read from a file could declare "Name" wider than the member.
  CTSources sources;
  // The definition is built by hand in place of Create, which would give Name its normal width. A
  // width of 0 lets the number types take their own, so Name starts at 4 + 4 = 8 and the record
  // has 1032 bytes.
  ASSERT_TRUE(sources.DefineTable("Sources", 50));
  ASSERT_TRUE(sources.AddField("SourceID", WDB_TYPE_ID, 0));
  ASSERT_TRUE(sources.AddField("Type", WDB_TYPE_LONG, 0));
  ASSERT_TRUE(sources.AddField("Name", WDB_TYPE_STRING, 1024));
  ASSERT_TRUE(sources.AllocateRecordBuffer());
  std::memset(sources.recordBuffer, 'n', static_cast<size_t>(sources.recordSize));
  std::strcpy(sources.Name, "kept");
  sources.ExchangeFields(false);  // must not copy 1024 bytes into 256
  EXPECT_STREQ(sources.Name, "kept");
  // Four bytes of 'n', 0x6e each: the mismatch of Name leaves the other fields bound.
  EXPECT_EQ(sources.Type, 0x6e6e6e6e);
  sources.ExchangeFields(true);  // nor 1024 bytes out of it
  // Byte 300 of the stored Name lies past the 256 bytes of the member, so a copy of 1024 bytes
  // would have replaced it with whatever follows in memory.
  EXPECT_EQ(sources.recordBuffer[8 + 300], 'n');
}

}  // namespace
