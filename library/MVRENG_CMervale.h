// MVRENG_CMervale: the exported facade of the music library. Initialises from the registry,
// opens or creates the library file, and offers the catalogues, the songs, the searches, the
// matching and the import. Every operation except the deallocators takes the re-entrant library
// lock for its whole run, so the application's threads and an import worker may call it at once.
// The engine points to the application's CDBWexbridge and never deletes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "library/ImportTypes.h"
#include "platform/CriticalSection.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryRecords.h"

class MVRENG_CMervale {
 public:
  char path[260] = {};                    // full path of the database file
  CDBWexbridge* database = nullptr;       // not owned
  std::atomic<bool> importActive{false};  // an import run may go on; read without the lock
  bool initialized = false;
  bool foldAccents = false;    // SetAccentFolding
  int32_t newestFileDate = 0;  // newest file date of the current folder import
  CRITICAL_SECTION lock;       // the library lock, made by Initialize

  MVRENG_CMervale() = default;
  MVRENG_CMervale(const MVRENG_CMervale&) = delete;
  MVRENG_CMervale& operator=(const MVRENG_CMervale&) = delete;
  virtual ~MVRENG_CMervale();

  // Lifecycle (library/Lifecycle.cpp).
  bool Initialize(CDBWexbridge* db);
  // Added: when on, text terms, free-text searches and song matching compare texts without
  // regard to case or accents ("bjork" finds "Björk"; Unicode case folding, diacritics removed);
  // off, the default, only the letters A to Z fold, as the operations have always compared.
  // Takes effect from the next operation on and holds across Initialize.
  void SetAccentFolding(bool on);
  bool Shutdown(const char* targetPath);
  bool WriteDB();
  void DeallocSongList(VXList<TMVR_Song>* list, bool deleteList);
  void DeallocArtistList(VXList<TMVR_Artist>* list, bool deleteList);
  void DeallocAlbumList(VXList<TMVR_Album>* list, bool deleteList);
  void DeallocGenreList(VXList<TMVR_Genre>* list, bool deleteList);
  void DeallocBurnList(VXList<TMVR_Burn>* list, bool deleteList);
  void DeallocPlaylistList(VXList<TMVR_Playlist>* list, bool deleteList);
  void DeallocString(char* text);
  void DeallocBuffer(char* buffer);
  void DeallocSong(TMVR_Song* song);
  void DeallocKnownDir(TKnownDirInfo* info);

  // Sources and playlist categories (library/Sources.cpp).
  bool FindSourceByName(const char* name, int32_t& sourceID);
  bool FindSourceByID(int32_t sourceID, char* name);
  bool AddSource(TMVR_Source& source, bool replace);
  bool FindPlaylistCatByName(const char* name, int32_t& catID);
  bool FindPlaylistCatByID(int32_t catID, char* name);

  // Playlists, burns and burn failures (library/Burns.cpp).
  bool AddBurn(TMVR_Burn& burn, bool replace);
  VXList<TMVR_Burn>* FindBurnsBySQL(VXList<WDB_Query*>& query, bool includeFails);
  bool AddPlaylist(TMVR_Playlist& list, bool replace);
  VXList<TMVR_Playlist>* FindPlaylistsBySQL(VXList<WDB_Query*>& query);

  // Artists, albums and genres (library/Catalogues.cpp).
  int32_t GetArtistCount();
  bool FindArtists(VXList<TMVR_Artist>& list);
  bool GetArtist(int32_t artistID, TMVR_Artist& artist, bool unused);
  bool UpdateArtist(TMVR_Artist& artist);
  bool DeleteArtist(int32_t artistID);
  bool UndeleteArtist(int32_t artistID);
  int32_t GetAlbumCount();
  bool FindAlbums(VXList<TMVR_Album>& list);
  bool GetAlbum(int32_t albumID, TMVR_Album& album, bool unused);
  bool UpdateAlbum(TMVR_Album& album);
  bool DeleteAlbum(int32_t albumID);
  bool UndeleteAlbum(int32_t albumID);
  int32_t GetGenreCount();
  bool FindGenres(VXList<TMVR_Genre>& list);
  bool GetGenre(int32_t genreID, TMVR_Genre& genre, bool unused);
  bool UpdateGenre(TMVR_Genre& genre);
  bool DeleteGenre(int32_t genreID);
  bool UndeleteGenre(int32_t genreID);

  // Songs (library/Songs.cpp).
  int32_t GetSongCount();
  bool GetSong(int32_t songID, TMVR_Song& song, bool unused);
  bool FindSongByPath(TMVR_Song& song, const char* filePath, int32_t unused);
  int32_t AddSong(TMVR_Song& song, bool replace);
  bool UpdateSong(TMVR_Song& song);
  bool DeleteSong(int32_t songID, bool deleteFile);
  bool UndeleteSong(int32_t songID);

  // Matching (library/Matching.cpp).
  bool MatchesQuery(TMVR_Song& song, VXList<WDB_Query*>* orQuery, VXList<WDB_Query*>* andQuery);
  bool MatchesSingleQuery(TMVR_Song& song, WDB_Query& term);

  // Searches (library/Searches.cpp).
  VXList<TMVR_Song>* FindSongsBySQL(VXList<WDB_Query*>& query);
  int32_t GetSongCount(VXList<WDB_Query*>& query);
  VXList<TMVR_Song>* FindSongsByText(const char* text);
  VXList<TMVR_Song>* FindSongsByFaves(int maxSongs);

  // What a streaming search does with each song it selects. The song is the search's one working
  // record, valid only during the call. Visit answers true to go on, false to stop the search.
  // It runs on the searching thread under the library lock: it may call the engine's reading
  // operations, but must not add, change or delete songs (the search goes on by record number),
  // and other threads wait for the library while it runs.
  class SongVisitor {
   public:
    virtual bool Visit(const TMVR_Song& song) = 0;

   protected:
    ~SongVisitor() = default;
  };
  // Streaming searches: hand `visitor` the songs FindSongsBySQL(query) or FindSongsByText(text)
  // would list, in the same order, one at a time, without building a list, so their memory does
  // not grow with the library. They hold the library lock for the whole visit and log what their
  // list-returning sibling logs, under its name. True when the search ran, to its end or until the
  // visitor stopped it; false, nothing visited, where the sibling answers null (no song table, no
  // memory left).
  bool VisitSongsBySQL(VXList<WDB_Query*>& query, SongVisitor& visitor);
  bool VisitSongsByText(const char* text, SongVisitor& visitor);
  // The order of a paged search (VisitSongPage): by the song field named `field`, ascending or
  // descending; songs whose keys are equal stay in table order either way. A text field
  // compares byte by byte (unsigned) as XferToSong gives it to the song (Artist and Album
  // without their leading blanks, no more than the song's array holds), the letters A to Z
  // folded to lower case; "Genre" compares by the genre's name so; another number by its value,
  // "FileSize" unsigned. A null or empty `field`: table order.
  struct PageOrder {
    const char* field = nullptr;
    bool descending = false;
  };
  // Counted, paged search. Selects the songs that satisfy every term of `query` (field terms,
  // tested as FindSongsBySQL's table query tests them; a free-text marker is not looked for) and,
  // when `text` is not null, in which `text` occurs as FindSongsByText finds it; sets `total` to
  // their number and hands `visitor` those at places `offset` to `offset + limit - 1` of `order`
  // (fewer, or none, past the end), in that order, until it stops. Only those songs are read
  // whole: the others are only tested and, for a sorted order, their sort field read where it
  // lies, the best `offset + limit` of them kept. Holds the library lock for the whole search and
  // logs nothing on success. True when the search ran; false, nothing visited and `total` 0, when
  // there is no song table (logged as "CMervale::VisitSongPage - Table not found!"), `order` names
  // a field the table lacks (logged as "CMervale::VisitSongPage - Field not found!"), `offset` or
  // `limit` is negative, or no memory was left.
  [[nodiscard]] bool VisitSongPage(VXList<WDB_Query*>& query, const char* text,
                                   const PageOrder& order, int32_t offset, int32_t limit,
                                   SongVisitor& visitor, int32_t& total);
  // Hands `visitor` every song whose file path begins with `folder` (a library path ending with a
  // backslash; letters A to Z compared without regard to case, as paths are found by
  // FindSongByPath), in table order, marked songs included; every song when `folder` is null or
  // empty. Holds the library lock for the whole visit, as VisitSongsBySQL does, and logs nothing
  // on success. True when the walk ran, to its end or until the visitor stopped it; false,
  // nothing visited, when there is no song table (logged as "Table not found!") or no memory.
  bool VisitSongsUnderFolder(const char* folder, SongVisitor& visitor);

  // Single-file import (import/ImportSong.cpp).
  int32_t ImportSong(HWND hwnd, int importFlags, TMVR_ImportEntry& entry, bool singleImport,
                     int32_t* unused);

  // What a stored song's file held when RefreshSongFile looked at it.
  enum class SongFileState {
    kUnchanged,   // size and modification time as the record has them; nothing done
    kChanged,     // they differed: the file was measured and read again, the record updated
    kGone,        // nothing is at the path any more (record left as it was)
    kUnreadable,  // something is there but cannot be read or measured (record left as it was)
    kFailed       // the song is no longer stored, or the table refused the update (logged)
  };
  // Follows a change of the file of `song`, a stored song as a search handed it out; only its
  // SongID (which names the record), FilePath, FileSize and FileDate are read. When the file's size
  // or modification time differ from `song`'s FileSize and FileDate, measures and reads the file as
  // ImportSong does and updates the record in place. The update takes what ImportSong fills from
  // the file (texts, MCDI, genre, year, track numbers, tag, length, size, date, track name) and
  // keeps everything else of the stored record: identifier, path, format, plays, play date, import
  // date, flags (the deleted mark included), source, burn and catalogue links, bit rate and the
  // marks of start and end. No minimum length applies. On kChanged `song` holds the record as
  // stored; otherwise it is unchanged. The file is only read. Takes the library lock only to read
  // and write the record, not while it reads the file; logs "CMervale::RefreshSongFile - Updated
  // %s" on kChanged and a line on kFailed.
  SongFileState RefreshSongFile(TMVR_Song& song);

  // Why the import passed over a file or a folder (ImportListener).
  enum class ImportRefusal {
    kCannotOpen,          // the file cannot be opened
    kCannotParse,         // the audio library cannot read it as music
    kTooShort,            // shorter than the minimum length of its format
    kPathTooLong,         // the file's path would not fit in 259 characters
    kNotRegularFile,      // a folder, FIFO, device or socket named like music
    kFormatLeftOut,       // a file of a format the import flags do not select
    kFolderPathTooLong,   // a folder's path, with its backslash, would not fit
    kFolderUnreadable,    // a folder whose entries cannot be listed
    kFolderEnteredBefore  // a link back into the walk (or a folder gone meanwhile)
  };
  // Hears, beside the log lines and window messages, what the import passed over. Called on the
  // import's thread, without the library lock, once per file or folder, as the import decides;
  // `path` is the library path, valid only during the call. A file already in the library or
  // left out by a stop is not reported.
  class ImportListener {
   public:
    virtual void PassedOver(const char* path, ImportRefusal reason) = 0;

   protected:
    ~ImportListener() = default;
  };
  // Sets the listener of the import runs that follow (null: none, the default). Set it while no
  // import runs. With a listener, each folder import also looks for the files of the formats the
  // import flags leave out and reports them as kFormatLeftOut (without one it does not, so it
  // lists no more than it did). Results, messages and log lines of the import stay as they are.
  void SetImportListener(ImportListener* listener);
  // Tells the listener, when there is one, that the import passed over `path`; for the import.
  void _TellPassedOver(const char* path, ImportRefusal reason);

  // Folder import (import/FolderImport.cpp).
  bool ImportSongs(HWND hwnd, int importFlags, char* folder, int32_t* unused);
  bool ImportSingleFolder(HWND hwnd, int importFlags, char* folder, int32_t* unused);
  bool ImportScanFolder(HWND hwnd, int importFlags, char* folder, VXList<TVXPath>& skipFolders);
  bool ImportAllFolders(HWND hwnd, int importFlags, char* folder, VXList<TVXPath>& skipFolders);
  bool ImportFavorites(HWND hwnd, int importFlags, VXList<TVXPath>& favorites,
                       VXList<TVXPath>& skipFolders);
  bool VerifyImportFolder(char* folder, VXList<TVXPath>& skipFolders);
  void KillImport();

  // File-name parsing (import/FileNameParsing.cpp); no lock, no log.
  void _GetInfoFromFilename(char* filePath, char* artist, char* album, char* title);
  void _TrimString(char* text);
  int _FindInString(char* text, char c);
  int _RevFindInString(char* text, char c);

 private:
  void _LockLibrary();
  void _UnlockLibrary();
  // Set once Initialize has made the lock; until then operations run unlocked and find no
  // database (the engine has a single caller before Initialize).
  std::atomic<bool> lockCreated{false};
  std::atomic<ImportListener*> importListener{nullptr};
  // Holds the library lock for one operation and releases it on every way out
  // (library/LibraryLock.h).
  class LockGuard;
};
