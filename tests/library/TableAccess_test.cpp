// Tests of how the facade commits: every operation that stores a change answers a failed commit
// with its failure result and a log line, and stores nothing; the same call succeeds once the
// disk works again.

#include <gtest/gtest.h>

#include <functional>

#include "platform/FaultInjection.h"

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

using CommitTest = LibraryTest;

TEST_F(CommitTest, AFailedCommitIsReportedAndLogged) {
  // Song 0 must exist before the loop, since the update, delete and undelete cases work on it.
  ASSERT_EQ(Add("C:\\M\\stored.mp3"), 0);
  TMVR_Song stored;
  ASSERT_TRUE(engine.GetSong(0, stored, false));
  TMVR_Song fresh = MakeSong("C:\\M\\fresh.mp3");
  TMVR_Artist artist{};
  artist.ArtistID = -1;
  TMVR_Album album{};
  album.AlbumID = -1;
  TMVR_Genre genre{};
  genre.GenreID = -1;
  TMVR_Source source;
  source.SourceID = -1;
  TMVR_Burn burn{};
  burn.BurnID = -1;
  TMVR_Playlist playlist;
  playlist.ListID = -1;
  MVRENG_CMervale& e = engine;
  // One operation with the log line its failed commit must leave. The callable captures by
  // reference and runs twice, first with the fault set and then without it, so both runs use the
  // same records.
  struct Case {
    const char* line;
    std::function<bool()> succeeded;
  };
  const std::vector<Case> cases = {
      {"CMervale::AddSong - Update failed!",
       [&] {
         // Set before each run so that the retry asks for a new song again, whatever the refused
         // call left in the record.
         fresh.SongID = -1;
         // Identifier 0 belongs to the stored song, so a successful addition returns 1 or more.
         return e.AddSong(fresh, false) > 0;
       }},
      {"CMervale::UpdateSong - Update failed!", [&] { return e.UpdateSong(stored); }},
      {"CMervale::DeleteSong - Update failed!", [&] { return e.DeleteSong(0, false); }},
      {"CMervale::UndeleteSong - Update failed!", [&] { return e.UndeleteSong(0); }},
      {"CMervale::UpdateArtist - Update failed!", [&] { return e.UpdateArtist(artist); }},
      {"CMervale::UpdateAlbum - Update failed!", [&] { return e.UpdateAlbum(album); }},
      {"CMervale::UpdateGenre - Update failed!", [&] { return e.UpdateGenre(genre); }},
      {"CMervale::DeleteGenre - Update failed!", [&] { return e.DeleteGenre(0); }},
      {"CMervale::AddSource - Update failed!", [&] { return e.AddSource(source, false); }},
      {"CMervale::AddBurn - Update failed!", [&] { return e.AddBurn(burn, false); }},
      {"CMervale::AddPlaylist - Update failed!", [&] { return e.AddPlaylist(playlist, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Read anew for each case, because the successful retry of AddSong raises the count for the
    // cases after it.
    int32_t songs = engine.GetSongCount();
    platform::ClearFaults();
    platform::SetFaultAt(1, platform::FaultAction::kFail, 0);  // the record's write
    size_t mark = Mark();
    EXPECT_FALSE(c.succeeded());
    // Without this check, a call refused before it reached the disk would pass for a failed
    // commit.
    EXPECT_TRUE(platform::FaultFired());
    platform::ClearFaults();
    EXPECT_TRUE(LoggedSince(mark, c.line));
    EXPECT_EQ(engine.GetSongCount(), songs);
    // The retry also prepares later cases: DeleteSong has to succeed here so that UndeleteSong
    // finds a deleted song.
    EXPECT_TRUE(c.succeeded());
  }
  TMVR_Song read;
  EXPECT_TRUE(engine.FindSongByPath(read, "C:\\M\\fresh.mp3", 0));
  EXPECT_EQ(read.SongID, 1);  // the refused addition took no identifier
}

}  // namespace
}  // namespace mervale_test
