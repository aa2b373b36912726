// Tests of the facade's burns, burn failures and playlists: which table a burn record goes to,
// the add and replace rules, the lists read back by query, and the removal of a playlist.

#include <gtest/gtest.h>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

using BurnsTest = LibraryTest;

// The given id, fail code and date are the only varying values. Time is always Date + 1, so a
// record dated 400 must read back Time 401, and a mix-up of the two fields shows. Track 7 is not
// zero, which makes visible whether a table keeps the track.
TMVR_Burn MakeBurn(int32_t id, int16_t failCode, int32_t date) {
  TMVR_Burn burn{};
  burn.BurnID = id;
  burn.FailCode = failCode;
  burn.Track = 7;
  burn.Date = date;
  burn.Time = date + 1;
  burn.MediaSize = 74;
  burn.Mode = 2;
  burn.Flags = 0x80000001u;
  return burn;
}

// The defaulted comparison lets EXPECT_EQ check whole vectors at once. The brace lists in the
// expectations follow the field order here: id, date, fail code, track.
struct Found {
  int32_t id;
  int32_t date;
  int16_t failCode;
  int16_t track;
  bool operator==(const Found&) const = default;
};

// Copies out the compared fields and then releases the list, so a caller must not use the list
// afterwards. A null list gives an empty vector, so a failed search and an empty result look alike
// through this helper; a test that cares compares the pointer itself.
std::vector<Found> TakeBurns(MVRENG_CMervale& engine, VXList<TMVR_Burn>* list) {
  std::vector<Found> found;
  if (list == nullptr) return found;
  for (int32_t i = 0; i < list->count; i++) {
    const TMVR_Burn& b = list->items[i];
    found.push_back({b.BurnID, b.Date, b.FailCode, b.Track});
    EXPECT_EQ(b.Numbers.count, 0);
    EXPECT_EQ(b.Spare1, 0);
    EXPECT_EQ(b.Spare2, 0);
  }
  engine.DeallocBurnList(list, true);
  return found;
}

// A positive FailCode sends the record to "BurnFails", zero or a negative one to "Burns".
// Identifiers count from 0 in each table separately, so the same id can exist in both.
TEST_F(BurnsTest, FailCodeChoosesTheTableAndEachNumbersItsOwn) {
  TMVR_Burn burn = MakeBurn(0, 0, 100);
  ASSERT_TRUE(engine.AddBurn(burn, false));  // "Burns" id 0
  TMVR_Burn same = MakeBurn(0, 0, 200);
  // Without the replace flag an id already present is refused; with it the record is overwritten,
  // which is why date 200 and not 100 is read back below.
  EXPECT_FALSE(engine.AddBurn(same, false));
  ASSERT_TRUE(engine.AddBurn(same, true));  // overwrites burn 0
  // An id of -1 asks for the next free one. Burn 0 exists, so this record becomes 1.
  TMVR_Burn negative = MakeBurn(-1, -2, 300);
  ASSERT_TRUE(engine.AddBurn(negative, false));  // FailCode -2: "Burns" id 1
  TMVR_Burn fail = MakeBurn(-1, 4, 400);
  ASSERT_TRUE(engine.AddBurn(fail, false));  // "BurnFails" id 0
  TMVR_Burn elsewhere = MakeBurn(1, 1, 500);
  EXPECT_FALSE(engine.AddBurn(elsewhere, true));  // "BurnFails" has no 1, though "Burns" has

  VXList<WDB_Query*> all;
  // An empty query matches every record, and the flag true appends the failures after the burns.
  // The "Burns" rows come back with fail code 0 and track 0 although -2 and 7 were passed in; the
  // "BurnFails" row keeps its 4 and 7.
  EXPECT_EQ(TakeBurns(engine, engine.FindBurnsBySQL(all, true)),
            (std::vector<Found>{{0, 200, 0, 0}, {1, 300, 0, 0}, {0, 400, 4, 7}}));
  EXPECT_EQ(TakeBurns(engine, engine.FindBurnsBySQL(all, false)),
            (std::vector<Found>{{0, 200, 0, 0}, {1, 300, 0, 0}}));

  // The condition is applied to both tables: Date >= 300 drops burn 0 with its 200 and keeps 300
  // from "Burns" and 400 from "BurnFails".
  WDB_Query* late = WDB_Query::Number("Date", opGE, 300);
  VXList<WDB_Query*> query;
  query.Add(late);
  EXPECT_EQ(TakeBurns(engine, engine.FindBurnsBySQL(query, true)),
            (std::vector<Found>{{1, 300, 0, 0}, {0, 400, 4, 7}}));
  delete late;

  VXList<TMVR_Burn>* read = engine.FindBurnsBySQL(all, true);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->count, 3);
  // Index 2 is the failure record, since the failures follow the two burns.
  EXPECT_EQ(read->items[2].Time, 401);
  EXPECT_EQ(read->items[2].MediaSize, 74);
  EXPECT_EQ(read->items[2].Mode, 2);
  EXPECT_EQ(read->items[2].Flags, 0x80000001u);
  engine.DeallocBurnList(read, true);
}

TEST_F(BurnsTest, PlaylistsKeepTheirCategoryAndName) {
  const char* names[] = {"Road", "Quiet", "Loud"};
  int32_t cats[] = {3, 5, 3};
  // The lists get the identifiers 0, 1 and 2 in this order, so category 3 holds lists 0 and 2.
  for (int i = 0; i < 3; i++) {
    TMVR_Playlist list;
    list.ListID = -1;
    list.CatID = cats[i];
    std::strcpy(list.Name, names[i]);
    ASSERT_TRUE(engine.AddPlaylist(list, false));
  }
  TMVR_Playlist missing;
  missing.ListID = 9;
  // Replacing needs an existing record, and there is no list 9.
  EXPECT_FALSE(engine.AddPlaylist(missing, true));

  WDB_Query* category = WDB_Query::Number("CatID", opIs, 3);
  VXList<WDB_Query*> query;
  query.Add(category);
  VXList<TMVR_Playlist>* found = engine.FindPlaylistsBySQL(query);
  // The query can go before the results are read: the found records do not depend on it.
  delete category;
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->count, 2);
  EXPECT_EQ(found->items[0].ListID, 0);
  EXPECT_STREQ(found->items[0].Name, "Road");
  EXPECT_EQ(found->items[1].ListID, 2);
  EXPECT_STREQ(found->items[1].Name, "Loud");
  for (int32_t i = 0; i < found->count; i++) EXPECT_EQ(found->items[i].CatID, 3);
  engine.DeallocPlaylistList(found, true);

  // A reader that knows only the file sees the name in the table's field.
  CTPlaylists* table = dynamic_cast<CTPlaylists*>(database.FindTable("Playlists"));
  // The cast gives null both for a missing table and for one of another type.
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->MoveFirst(nullptr, false));
  // MoveFirst loads the first record into the table object's own fields, so Name is that of list
  // 0.
  EXPECT_STREQ(table->Name, "Road");
}

TEST_F(BurnsTest, ARemovedPlaylistIsGoneAndTheOthersStay) {
  for (const char* name : {"One", "Two"}) {
    TMVR_Playlist list;
    list.ListID = -1;
    std::strcpy(list.Name, name);
    ASSERT_TRUE(engine.AddPlaylist(list, false));
  }
  EXPECT_TRUE(engine.RemovePlaylist(0));
  EXPECT_FALSE(engine.RemovePlaylist(0));
  EXPECT_FALSE(engine.RemovePlaylist(7));
  VXList<WDB_Query*> all;
  VXList<TMVR_Playlist>* left = engine.FindPlaylistsBySQL(all);
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->count, 1);
  // The remaining list keeps its id 1; a removal does not renumber the others.
  EXPECT_EQ(left->items[0].ListID, 1);
  EXPECT_STREQ(left->items[0].Name, "Two");
  engine.DeallocPlaylistList(left, true);
}

TEST_F(BurnsTest, AMissingFailureTableStopsTheBurnSearch) {
  HideTable("BurnFails");
  VXList<WDB_Query*> all;
  size_t mark = Mark();
  // The search needs the failure table even when the flag false leaves the failures out of the
  // result.
  EXPECT_EQ(engine.FindBurnsBySQL(all, false), nullptr);
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::FindBurnsBySQL - Burnfail table not found!"}));
  // Adding touches only the table that the fail code chooses: code 1 needs the hidden one and
  // fails, code 0 goes to "Burns" and succeeds.
  TMVR_Burn fail = MakeBurn(-1, 1, 1);
  EXPECT_FALSE(engine.AddBurn(fail, false));
  TMVR_Burn burn = MakeBurn(-1, 0, 1);
  EXPECT_TRUE(engine.AddBurn(burn, false));
}

}  // namespace
}  // namespace mervale_test
