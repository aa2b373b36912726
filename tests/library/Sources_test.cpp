// Tests of the facade's sources and playlist categories: lookups ignoring letter case, the add
// and replace rules of AddSource, and the lines of the failed lookups.

#include <gtest/gtest.h>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

using SourcesTest = LibraryTest;

// strncpy pads a name shorter than the field with NULs, so these short names end properly whatever
// the record held before.
TMVR_Source MakeSource(int32_t id, int32_t type, const char* name) {
  TMVR_Source source;
  source.SourceID = id;
  source.Type = type;
  std::strncpy(source.Name, name, sizeof(source.Name) - 1);
  return source;
}

// Walks one table through the rules of AddSource: a new identifier is given out, a stored one is
// refused or replaced depending on the flag, and an unknown one is refused even with the flag set.
// The steps build on each other, so their order matters.
TEST_F(SourcesTest, AddSourceAddsEditsOrRefusesByIdentifier) {
  TMVR_Source first = MakeSource(0, 1, "Radio");
  ASSERT_TRUE(engine.AddSource(first, false));  // new table: the first source gets 0
  // Starts at a value no lookup here gives, so the 0 below must come from the call.
  int32_t id = -5;
  ASSERT_TRUE(engine.FindSourceByName("rADIO", id));
  EXPECT_EQ(id, 0);

  TMVR_Source again = MakeSource(0, 2, "Vinyl");
  EXPECT_FALSE(engine.AddSource(again, false));  // identifier 0 is stored: not replaced
  char name[256] = "untouched";
  ASSERT_TRUE(engine.FindSourceByID(0, name));
  EXPECT_STREQ(name, "Radio");
  ASSERT_TRUE(engine.AddSource(again, true));
  ASSERT_TRUE(engine.FindSourceByID(0, name));
  EXPECT_STREQ(name, "Vinyl");

  // An identifier of -1 asks for a new one; with 0 taken, the record is stored under 1.
  TMVR_Source next = MakeSource(-1, 3, "Tape");
  ASSERT_TRUE(engine.AddSource(next, false));
  EXPECT_EQ(next.SourceID, -1);  // the caller's record is never changed
  ASSERT_TRUE(engine.FindSourceByName("Tape", id));
  EXPECT_EQ(id, 1);

  TMVR_Source unknown = MakeSource(42, 0, "Ghost");
  size_t mark = Mark();
  EXPECT_FALSE(engine.AddSource(unknown, true));
  EXPECT_TRUE(Since(mark).empty());
  // This miss writes a log line of its own, so it has to come after the check that the refused
  // AddSource logged nothing.
  EXPECT_FALSE(engine.FindSourceByName("Ghost", id));

  VXList<TMVR_Source> listed;
  // Identifier 7 is in no stored row, so a count of 3 means this entry plus the two sources.
  listed.Add(MakeSource(7, 7, "kept"));
  ASSERT_TRUE(engine.FindSources(listed));  // appended after what the list holds, table order
  ASSERT_EQ(listed.count, 3);
  EXPECT_STREQ(listed.items[1].Name, "Vinyl");
  EXPECT_EQ(listed.items[1].Type, 2);
  EXPECT_EQ(listed.items[2].SourceID, 1);
  EXPECT_STREQ(listed.items[2].Name, "Tape");

  CTSources* table = dynamic_cast<CTSources*>(database.FindTable("Sources"));
  ASSERT_NE(table, nullptr);
  // Two rows, not three: the replacement changed row 0 in place and "Ghost" left nothing behind.
  EXPECT_EQ(table->recordCount, 2);
  ASSERT_TRUE(table->SeekString("Name", "Vinyl"));
  EXPECT_EQ(table->Type, 2);
}

TEST_F(SourcesTest, EqualNamesFindTheEarlierSourceAndMissesAreLogged) {
  TMVR_Source a = MakeSource(-1, 0, "Same");
  TMVR_Source b = MakeSource(-1, 0, "same");
  ASSERT_TRUE(engine.AddSource(a, false));
  // Names need not be unique: "same" is stored as identifier 1, and "SAME" then matches both rows.
  ASSERT_TRUE(engine.AddSource(b, false));
  int32_t id = -1;
  ASSERT_TRUE(engine.FindSourceByName("SAME", id));
  EXPECT_EQ(id, 0);

  size_t mark = Mark();
  char name[256] = "kept";
  EXPECT_FALSE(engine.FindSourceByName("Nope", id));
  EXPECT_FALSE(engine.FindSourceByID(9, name));
  EXPECT_STREQ(name, "kept");
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::FindSourceByName - Source not found, name = Nope",
                                      "CMervale::FindSourceByID - Source not found, id = 9"}));
}

TEST_F(SourcesTest, AVeryLongNameIsLoggedShortened) {
  std::string name(5000, 'n');
  int32_t id = 0;
  size_t mark = Mark();
  EXPECT_FALSE(engine.FindSourceByName(name.c_str(), id));
  std::vector<std::string> lines = Since(mark);
  ASSERT_EQ(lines.size(), 1u);
  // The text before the name takes 54 characters, so 969 of the 5000 letters remain in the line.
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[0].rfind("CMervale::FindSourceByName - Source not found, name = nnn", 0), 0u);
}

TEST_F(SourcesTest, PlaylistCategoriesAreFoundByNameAndIdentifierOnly) {
  CTPlaylistCats* table = dynamic_cast<CTPlaylistCats*>(database.FindTable("PlaylistCats"));
  ASSERT_NE(table, nullptr);
  int32_t catID = -1;
  size_t mark = Mark();
  EXPECT_FALSE(engine.FindPlaylistCatByName("Party", catID));  // empty table, nothing logged
  EXPECT_TRUE(Since(mark).empty());
  // The rows are written through the table itself and get identifiers 0 and 1 in this order.
  for (const char* categoryName : {"Party", "Quiet"}) {
    ASSERT_TRUE(table->AddNew());
    std::strncpy(table->Name, categoryName, sizeof(table->Name) - 1);
    ASSERT_TRUE(table->Update());
  }
  ASSERT_TRUE(engine.FindPlaylistCatByName("qUIET", catID));
  EXPECT_EQ(catID, 1);
  char name[32] = "unchanged";
  ASSERT_TRUE(engine.FindPlaylistCatByID(0, name));
  EXPECT_STREQ(name, "Party");
  // The hit above left "Party" in the buffer, so it is refilled before checking that a miss leaves
  // it alone.
  std::strcpy(name, "unchanged");
  mark = Mark();
  EXPECT_FALSE(engine.FindPlaylistCatByID(7, name));
  EXPECT_FALSE(engine.FindPlaylistCatByName("Loud", catID));
  EXPECT_STREQ(name, "unchanged");
  EXPECT_TRUE(Since(mark).empty());
}

}  // namespace
}  // namespace mervale_test
