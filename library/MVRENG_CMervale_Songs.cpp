// The facade's song operations on the table "Songs": count, read by identifier, find by file
// path, add (which may turn into an edit or a replacement), update, the two-stage delete (mark,
// then removal with the file optionally sent to the trash) and undelete. Every operation holds
// the library lock for its whole run, log lines included.

#include <string>

#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "library/TableAccess.h"
#include "platform/LogLine.h"
#include "platform/Trash.h"
#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

namespace {

// The table "Songs" with its cursor on the song `songID`; null, after logging "<operation> -
// Table not found!" or "<operation> - Song not found, id = <songID>", when it has no such song.
CTSongs* SongTableAt(CDBWexbridge* database, int32_t songID, const char* operation) {
  CTSongs* table = SongTableOrLog(database, operation);
  if (table == nullptr || table->SeekLong("SongID", songID)) return table;
  LogLine(kLogBufferBytes, "%s - Song not found, id = %ld", operation, static_cast<long>(songID));
  return nullptr;
}

// Overwrites the record under the cursor with every field of `song` but the identifier. False,
// after logging `failLine`, when the table refused the change.
bool OverwriteSong(CTSongs* table, TMVR_Song& song, const char* failLine) {
  if (!AnnouncedOrLog(table->Edit(), failLine)) return false;
  table->XferFromSong(song);
  return CommitOrLog(table, failLine);
}

// Adds `song` as a new record, each step announced by its log line. The new identifier, read back
// from the stored record, or -3 when the table refused the addition (logged; nothing stored).
int32_t AppendSong(CTSongs* table, TMVR_Song& song) {
  constexpr char kFailLine[] = "CMervale::AddSong - Update failed!";
  Log("CMervale::AddSong - Adding song record - add");
  if (!AnnouncedOrLog(table->AddNew(), kFailLine)) return -3;
  int32_t assigned = table->SongID;
  Log("CMervale::AddSong - Adding song record - xfer from song");
  table->XferFromSong(song);
  Log("CMervale::AddSong - Adding song record - commit");
  if (!CommitOrLog(table, kFailLine)) return -3;
  Log("CMervale::AddSong - Adding song record - refresh");
  // An addition that filled the margin rewrote the file and left the cursor elsewhere. The record
  // is stored either way; when it cannot be read back its assigned identifier stands.
  if (!table->SeekLong("SongID", assigned) || !table->Refresh()) {
    LogLine(kLogBufferBytes, "CMervale::AddSong - Added song not read back, id = %ld",
            static_cast<long>(assigned));
    return assigned;
  }
  return table->SongID;
}

}  // namespace

int32_t MVRENG_CMervale::GetSongCount() {
  LockGuard guard(*this);
  if (!initialized) return 0;
  CTSongs* table = SongTableOrLog(database, "CMervale::GetSongCount");
  if (table == nullptr) return 0;
  return table->recordCount;
}

bool MVRENG_CMervale::GetSong(int32_t songID, TMVR_Song& song, bool) {
  LockGuard guard(*this);
  LogLine(kLogBufferBytes, "CMervale::GetSong - Parameters: id = %ld", static_cast<long>(songID));
  CTSongs* table = SongTableAt(database, songID, "CMervale::GetSong");
  if (table == nullptr) return false;
  table->XferReadToSong(song);  // the seek has just read the record into the members
  LogLine(kLogBufferBytes,
          "CMervale::GetSong - Found id = %ld, artist = %s, album = %s, title = %s, path = %s, "
          "year = %d, genre = %d, flags = %d",
          static_cast<long>(song.SongID), song.Artist, song.Album, song.Title, song.FilePath,
          song.Year, song.Genre, static_cast<int>(table->Flags));
  return true;
}

bool MVRENG_CMervale::FindSongByPath(TMVR_Song& song, const char* filePath, int32_t) {
  LockGuard guard(*this);
  const char* path = filePath == nullptr ? "" : filePath;
  LogLine(kLogBufferBytes, "CMervale::FindSongByPath - Searching for %s", path);
  CTSongs* table = SongTableOrLog(database, "CMervale::FindSongByPath");
  if (table == nullptr) return false;
  if (!table->SeekString("FilePath", path)) {
    LogLine(kLogBufferBytes, "CMervale::FindSongByPath - Song not found, path = %s", path);
    return false;
  }
  Log("CMervale::FindSongByPath - Song found, transfering from record.");
  if (!table->IsEOF()) table->XferReadToSong(song);  // as the seek has just read it
  Log("CMervale::FindSongByPath - Song transfered, exiting.");
  return true;
}

int32_t MVRENG_CMervale::AddSong(TMVR_Song& song, bool replace) {
  LockGuard guard(*this);
  LogLine(kLongLogBufferBytes, "CMervale::AddSong - Adding %s, %s, %s",
          FixedTextString(song.Artist).c_str(), FixedTextString(song.Album).c_str(),
          FixedTextString(song.Title).c_str());
  constexpr char kFailLine[] = "CMervale::AddSong - Update failed!";
  if (song.SongID > 0) {
    Log("CMervale::AddSong - Add is actually edit");
    CTSongs* table = SongTableOrLog(database, "CMervale::AddSong");
    if (table == nullptr) return 0;
    if (!table->SeekLong("SongID", song.SongID)) {
      LogLine(kLogBufferBytes, "CMervale::AddSong - Song has ID but not in DB, id = %ld",
              static_cast<long>(song.SongID));
      return kSongIDUnknown;
    }
    return OverwriteSong(table, song, kFailLine) ? song.SongID : 0;
  }
  CTSongs* table = SongTableOrLog(database, "CMervale::AddSong");
  if (table == nullptr) return 0;
  if (table->SeekString("FilePath", FixedTextString(song.FilePath).c_str())) {
    Log("CMervale::AddSong - Add is actually add but existing filePath was found");
    if (!replace) {
      Log("CMervale::AddSong - Found filePath for songID = 0 but told not to replace");
      return kSongPathStored;
    }
    int32_t storedID = table->SongID;
    if (!OverwriteSong(table, song, kFailLine)) return 0;
    song.SongID = storedID;
    return storedID;
  }
  int32_t newID = AppendSong(table, song);
  if (newID == -3) return 0;
  LogLine(kLongLogBufferBytes, "CMervale::AddSong - Ended after add with song ID = %ld",
          static_cast<long>(newID));
  song.SongID = newID;
  return newID;
}

bool MVRENG_CMervale::UpdateSong(TMVR_Song& song) {
  LockGuard guard(*this);
  CTSongs* table = SongTableAt(database, song.SongID, "CMervale::UpdateSong");
  if (table == nullptr) return false;
  return OverwriteSong(table, song, "CMervale::UpdateSong - Update failed!");
}

bool MVRENG_CMervale::DeleteSong(int32_t songID, bool deleteFile) {
  LockGuard guard(*this);
  CTSongs* table = SongTableAt(database, songID, "CMervale::DeleteSong");
  if (table == nullptr) return false;
  constexpr char kFailLine[] = "CMervale::DeleteSong - Update failed!";
  // A mark the user makes is the user's: no update takes it away.
  if ((table->Flags & kDeletedMark) == 0) {
    return StoreFlagBits(table, kDeletedMark, kGoneMark, kFailLine);
  }
  if (deleteFile) {
    std::string filePath = FixedTextString(table->FilePath);
    // A file that cannot go to the trash stays where it was; the record is removed all the same.
    if (!platform::MoveToTrash(filePath.c_str())) {
      LogLine(kLogBufferBytes,
              "CMervale::DeleteSong - Could not move the file to the trash, path = %s",
              filePath.c_str());
    }
  }
  return RemoveRecord(table, kFailLine);
}

bool MVRENG_CMervale::UndeleteSong(int32_t songID) {
  LockGuard guard(*this);
  CTSongs* table = SongTableAt(database, songID, "CMervale::UndeleteSong");
  if (table == nullptr) return false;
  return StoreFlagBits(table, 0, kDeletedMark | kGoneMark,
                       "CMervale::UndeleteSong - Update failed!");
}

bool MVRENG_CMervale::MarkSongGone(int32_t songID) {
  LockGuard guard(*this);
  CTSongs* table = SongTableAt(database, songID, "CMervale::MarkSongGone");
  if (table == nullptr) return false;
  if ((table->Flags & kDeletedMark) != 0) return true;  // marked already, by whom it was
  return StoreFlagBits(table, kDeletedMark | kGoneMark, 0,
                       "CMervale::MarkSongGone - Update failed!");
}
