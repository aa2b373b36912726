// Tests of the facade's artists, albums and genres: insertion and overwrite by identifier, the
// two-stage delete and undelete, listing, the found lines, a missing table, and an insertion
// that fills the table's margin and so rewrites the file.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

using CataloguesTest = LibraryTest;

// Starts from a zeroed record, so any field not set here is zero, and snprintf cuts a long name to
// fit the array and always terminates it. Tests keep the result in a variable because UpdateArtist
// writes the assigned identifier back into the record it is given.
TMVR_Artist MakeArtist(int32_t id, const char* name, uint32_t flags = 0) {
  TMVR_Artist artist{};
  artist.ArtistID = id;
  std::snprintf(artist.Name, sizeof(artist.Name), "%s", name);
  artist.Flags = flags;
  return artist;
}

// Reports a failed FindArtists with EXPECT because a function that returns a value cannot use
// ASSERT. The identifiers come back in list order, which the callers compare exactly.
std::vector<int32_t> ListedArtists(MVRENG_CMervale& engine) {
  VXList<TMVR_Artist> list;
  EXPECT_TRUE(engine.FindArtists(list));
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < list.count; i++) ids.push_back(list.items[i].ArtistID);
  return ids;
}

TEST_F(CataloguesTest, UpdateArtistInsertsUnknownIdentifiersAndOverwritesKnownOnes) {
  // -1 matches no stored artist, so the call inserts. The first identifier given out is 0 and the
  // next insertion gets 1.
  TMVR_Artist first = MakeArtist(-1, "First");
  size_t mark = Mark();
  ASSERT_TRUE(engine.UpdateArtist(first));
  EXPECT_EQ(Since(mark)[0], "=====> CMervale::UpdateArtist - artist First");
  EXPECT_EQ(first.ArtistID, 0);
  TMVR_Artist second = MakeArtist(-1, "Second");
  ASSERT_TRUE(engine.UpdateArtist(second));
  EXPECT_EQ(second.ArtistID, 1);
  // 57 is not in the table either. The requested number is not kept: the record is inserted under
  // the next free identifier and comes back with 2.
  TMVR_Artist unknown = MakeArtist(57, "Third");
  ASSERT_TRUE(engine.UpdateArtist(unknown));
  EXPECT_EQ(unknown.ArtistID, 2);

  // Identifier 0 exists, so this overwrites name and flags in place. The count below therefore
  // stays at 3 instead of growing to 4.
  TMVR_Artist renamed = MakeArtist(0, "Renamed", 0x5);
  ASSERT_TRUE(engine.UpdateArtist(renamed));
  EXPECT_EQ(renamed.ArtistID, 0);
  TMVR_Artist read{};
  mark = Mark();
  ASSERT_TRUE(engine.GetArtist(0, read, false));
  EXPECT_STREQ(read.Name, "Renamed");
  EXPECT_EQ(read.Flags, 0x5u);
  EXPECT_EQ(
      Since(mark),
      (std::vector<std::string>{"CMervale::GetArtist - Found id = 0, name = Renamed, flags = 5"}));
  EXPECT_EQ(engine.GetArtistCount(), 3);
}

TEST_F(CataloguesTest, DeleteMarksFirstThenRemovesAndUndeleteClearsOnlyTheMark) {
  for (const char* name : {"A", "B", "C"}) {
    // The flags 0x21 are there to show that marking and unmarking touch no other bit.
    TMVR_Artist artist = MakeArtist(-1, name, 0x21);
    ASSERT_TRUE(engine.UpdateArtist(artist));
  }
  TMVR_Artist read{};
  // The first deletion only sets the top bit: 0x21 becomes 0x80000021 and the artist can still be
  // read.
  ASSERT_TRUE(engine.DeleteArtist(1));
  ASSERT_TRUE(engine.GetArtist(1, read, false));
  EXPECT_EQ(read.Flags, 0x80000021u);
  ASSERT_TRUE(engine.UndeleteArtist(1));
  ASSERT_TRUE(engine.GetArtist(1, read, false));
  EXPECT_EQ(read.Flags, 0x21u);
  ASSERT_TRUE(engine.UndeleteArtist(1));  // no mark: true, nothing changes
  ASSERT_TRUE(engine.GetArtist(1, read, false));
  EXPECT_EQ(read.Flags, 0x21u);

  // The undelete cleared the mark, so the two stages start over: this call marks again, and the
  // next DeleteArtist finds the mark and removes the record.
  ASSERT_TRUE(engine.DeleteArtist(1));
  EXPECT_EQ(ListedArtists(engine), (std::vector<int32_t>{0, 1, 2}));  // marked: still listed
  ASSERT_TRUE(engine.DeleteArtist(1));
  size_t mark = Mark();
  EXPECT_FALSE(engine.GetArtist(1, read, false));
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::GetArtist - Artist not found, id = 1"}));
  // Once the artist is removed, both calls answer false without logging, unlike GetArtist, which
  // logs that it was not found.
  mark = Mark();
  EXPECT_FALSE(engine.UndeleteArtist(1));
  EXPECT_FALSE(engine.DeleteArtist(1));
  EXPECT_TRUE(Since(mark).empty());
  EXPECT_EQ(ListedArtists(engine), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(engine.GetArtistCount(), 3);  // removed, but counted until the file is rewritten
  // Rewriting the file drops the removed record, which brings the count from 3 down to 2.
  ASSERT_TRUE(engine.WriteDB());
  EXPECT_EQ(engine.GetArtistCount(), 2);
  TMVR_Artist next = MakeArtist(-1, "D");
  ASSERT_TRUE(engine.UpdateArtist(next));
  EXPECT_EQ(next.ArtistID, 3);  // identifiers are never given out again
}

// The addition that fills the margin of 100 rewrites the file; the new identifier still comes
// from the new record, read back after the cursor is placed on it again.
TEST_F(CataloguesTest, InsertionsThatFillTheMarginReportTheirOwnIdentifiers) {
  // 150 rounds take each of the three tables past its margin of 100. The ASSERTs inside the loop
  // stop at the first wrong identifier, so a failure points at the insertion that caused it.
  for (int32_t i = 0; i < 150; i++) {
    TMVR_Genre genre{};
    genre.GenreID = -1;
    std::snprintf(genre.Name, sizeof(genre.Name), "g%d", static_cast<int>(i));
    genre.Genre = static_cast<int16_t>(i);
    ASSERT_TRUE(engine.UpdateGenre(genre));
    ASSERT_EQ(genre.GenreID, i);
    TMVR_Artist artist = MakeArtist(-1, genre.Name);
    ASSERT_TRUE(engine.UpdateArtist(artist));
    ASSERT_EQ(artist.ArtistID, i);
    TMVR_Album album{};
    album.AlbumID = -1;
    ASSERT_TRUE(engine.UpdateAlbum(album));
    ASSERT_EQ(album.AlbumID, i);
  }
  // Genre 99 is the hundredth one inserted, next to the margin, so its contents show whether the
  // rewrite kept the record intact.
  TMVR_Genre read{};
  ASSERT_TRUE(engine.GetGenre(99, read, false));
  EXPECT_STREQ(read.Name, "g99");
  EXPECT_EQ(read.Genre, 99);
  EXPECT_EQ(engine.GetGenreCount(), 150);
  EXPECT_EQ(engine.GetAlbumCount(), 150);
}

TEST_F(CataloguesTest, AlbumsAreCopiedWithinTheirTextsAndAppendedToTheList) {
  TMVR_Album album{};
  album.AlbumID = -1;
  std::memset(album.Name, 'n', sizeof(album.Name));  // no terminating NUL from the caller
  std::memset(album.Artist, 'a', sizeof(album.Artist));
  album.Year = -1;
  album.Genre = 17;
  // The caller sets the deletion mark itself. The album is stored and listed all the same, but the
  // first DeleteAlbum at the end already removes it.
  album.Flags = 0x80000000u;
  ASSERT_TRUE(engine.UpdateAlbum(album));
  ASSERT_EQ(album.AlbumID, 0);

  TMVR_Album read{};
  // Filling the target with 0x55 makes any byte that GetAlbum leaves unwritten visible, such as a
  // missing terminator.
  std::memset(&read, 0x55, sizeof(read));
  size_t mark = Mark();
  ASSERT_TRUE(engine.GetAlbum(0, read, false));
  // The text arrays hold 256 bytes, so 255 characters of the unterminated input survive and the
  // last byte becomes NUL.
  EXPECT_EQ(std::string(read.Name), std::string(255, 'n'));
  EXPECT_EQ(std::string(read.Artist), std::string(255, 'a'));
  // The log prints the flags as a signed decimal, so 0x80000000 appears as -2147483648.
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::GetAlbum - Found id = 0, artist = " +
                                      std::string(255, 'a') + ", name = " + std::string(255, 'n') +
                                      ", year = -1, genre = 17, flags = -2147483648"}));

  // Two entries are put in first to show that FindAlbums appends and does not clear: the count
  // goes from 2 to 3 and the stored album lands at index 2.
  VXList<TMVR_Album> list;
  list.Add(TMVR_Album{});
  list.Add(TMVR_Album{});
  ASSERT_TRUE(engine.FindAlbums(list));
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.items[2].AlbumID, 0);
  EXPECT_EQ(list.items[2].Year, -1);
  EXPECT_EQ(list.items[2].Name[255], '\0');

  ASSERT_TRUE(engine.DeleteAlbum(0));  // marked already: removed
  EXPECT_FALSE(engine.GetAlbum(0, read, false));
  EXPECT_FALSE(engine.UndeleteAlbum(0));
}

TEST_F(CataloguesTest, GenresLogTheirFoundLineAndAnEmptyListStaysAsItWas) {
  VXList<TMVR_Genre> list;
  // Finding nothing in an existing table counts as success. The list gets no storage, so its items
  // pointer stays null.
  ASSERT_TRUE(engine.FindGenres(list));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.items, nullptr);
  TMVR_Genre genre{};
  // In an empty table even 0 is an unknown identifier, so this inserts, and the new genre gets 0
  // as its first identifier.
  genre.GenreID = 0;
  std::strcpy(genre.Name, "Jazz");
  genre.Genre = -3;
  genre.Flags = 2;
  ASSERT_TRUE(engine.UpdateGenre(genre));
  TMVR_Genre read{};
  size_t mark = Mark();
  ASSERT_TRUE(engine.GetGenre(0, read, false));
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{
                "CMervale::GetGenre - Genre id = 0, name = Jazz, genre = -3, flags = 2"}));
  // A mark followed by an undelete must leave the flags at their stored value of 2.
  ASSERT_TRUE(engine.DeleteGenre(0));
  ASSERT_TRUE(engine.UndeleteGenre(0));
  ASSERT_TRUE(engine.GetGenre(0, read, false));
  EXPECT_EQ(read.Flags, 2u);
  mark = Mark();
  EXPECT_FALSE(engine.GetGenre(5, read, false));
  EXPECT_EQ(Since(mark),
            (std::vector<std::string>{"CMervale::GetGenre - Genre not found, id = 5"}));
}

TEST_F(CataloguesTest, AMissingTableIsLoggedExceptByTheAlbumCount) {
  HideTable("Artists");
  HideTable("Albums");
  HideTable("Genres");
  // The mark is taken after the tables are hidden, so the expected lines come from the three
  // counts alone. All three answer 0, yet two lines are expected, because GetAlbumCount stays
  // silent.
  size_t mark = Mark();
  EXPECT_EQ(engine.GetArtistCount(), 0);
  EXPECT_EQ(engine.GetAlbumCount(), 0);
  EXPECT_EQ(engine.GetGenreCount(), 0);
  EXPECT_EQ(Since(mark), (std::vector<std::string>{"CMervale::GetArtistCount - Table not found!",
                                                   "CMervale::GetGenreCount - Table not found!"}));
}

}  // namespace
}  // namespace mervale_test
