// MVRENG_CMervale: the exported facade of the music library. Initialises from the registry,
// opens or creates the library file, and offers the catalogues, the songs, the searches, the
// matching and the import. Every operation except the deallocators takes the re-entrant library
// lock for its whole run, so the application's threads and an import worker may call it at once.
// The engine points to the application's CDBWexbridge and never deletes it.
//
// One interface, defined in two layers: the lifecycle, the catalogues, the songs, the matching
// and the searches in library/MVRENG_CMervale*.cpp; the import's members (single-file import,
// RefreshSongFile, the import listener, folder import and file-name parsing) in
// import/MVRENG_CMervale_Import*.cpp, one layer up, because they read music files through the
// stream layer (streams/), which the library does not see. Each group below names its file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "library/ImportTypes.h"
#include "platform/Export.h"
#include "platform/WinTypes.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryRecords.h"

class CatalogueNames;

class MERVALE_API MVRENG_CMervale {
 public:
  char path[260] = {};                    // full path of the database file
  CDBWexbridge* database = nullptr;       // not owned
  std::atomic<bool> importActive{false};  // an import run may go on; read without the lock
  bool initialized = false;
  bool foldAccents = false;    // SetAccentFolding
  int32_t newestFileDate = 0;  // newest file date of the current folder import
  CRITICAL_SECTION lock;       // the library lock, made by Initialize

  MVRENG_CMervale();
  MVRENG_CMervale(const MVRENG_CMervale&) = delete;
  MVRENG_CMervale& operator=(const MVRENG_CMervale&) = delete;
  virtual ~MVRENG_CMervale();

  // Results of AddSong, and of ImportSong, which passes AddSong's on. AddSong answers the
  // song's identifier (0 or greater) when it is stored; 0 also when nothing was stored (no song
  // table, or the table refused the change, logged), which a caller cannot tell apart from the
  // first song of a new library, stored with identifier 0; and:
  static constexpr int32_t kSongPathStored = -1;  // SongID <= 0, the path is stored, no replace
  static constexpr int32_t kSongIDUnknown = -2;   // SongID > 0 names no stored song
  // ImportSong answers AddSong's result when it stored the song, else one of these two. The
  // first is AddSong's -1 by design: the file's path is stored already, or it never came to that.
  static constexpr int32_t kImportNotQualified = -1;  // stored already, too short, or stopped
  static constexpr int32_t kImportUnreadable = -2;    // not opened or not read as music
  // RefreshSongFile answers a SongFileState (below); every other operation answers a boolean, a
  // count, or a new list or null, as its comment says.
  //
  // What a change costs: an edit (a play, a mark or restore of a song, new tags) is written over
  // its record in place and synced before the operation returns; an addition likewise into its
  // table's margin. Shutdown after such changes writes the counts of the additions (12 bytes per
  // table, in one write within a disk sector, after the records are durable) and the derived
  // cache's journal entry, and nothing more: one play writes about 11 KB in all, whatever the
  // size of the library. A folder tree import syncs about once a second (see _BeginBatch).
  // Which operations may rewrite the whole file (through a temporary file, the old one intact
  // until the new one is complete), which takes time in proportion to the library: an addition
  // that fills its table's margin (AddSong, UpdateArtist, UpdateAlbum, UpdateGenre, AddSource,
  // AddBurn and AddPlaylist when they add a record, ImportSong and the folder imports through
  // AddSong), WriteDB always, and Shutdown when a record was deleted for good since the last
  // rewrite (DeleteSong of a marked song, the Remove and Delete operations of the catalogues),
  // a definition changed, a commit could not be synced, or the library moves to another folder.
  // Initialize writes a new file when it creates the library.

  // Lifecycle, saving and giving back (defined in library/MVRENG_CMervale.cpp).

  // Creates the library lock (once per engine), takes the library directory from the registry
  // ("LibraryPath", else "SpinwellDir", which is then stored as "LibraryPath", else the
  // executable's directory), makes `path` that directory followed by "Wexbridge.wdb" and opens
  // the database there. A file that cannot be opened is moved aside ("<path>.unreadable-<stamp>")
  // and a new, empty library is created and opened in its place. On success the engine is
  // initialized and the answer is true. On failure (no database object, a directory that is not
  // text or too long for `path`, a file that could neither be opened nor moved aside, a library
  // that could not be created) logs "Mervale::Initialize - MVRLib Initialization failed." and
  // answers false; `database` is set all the same and the engine is not initialized.
  [[nodiscard]] bool Initialize(CDBWexbridge* db);
  // Added: where the last Initialize moved a file it could not open (the library path of
  // "<path>.unreadable-<stamp>"), whether the new library it made then opened or not; empty when it
  // moved none. Valid until the next Initialize.
  [[nodiscard]] const char* MovedAside() const { return movedAside.c_str(); }
  // Added: when on, text terms, free-text searches and song matching compare texts without
  // regard to case or accents ("bjork" finds "Björk"; Unicode case folding, diacritics removed);
  // off, the default, only the letters A to Z fold, as the operations have always compared.
  // Takes effect from the next operation on and holds across Initialize.
  void SetAccentFolding(bool on);
  // Closes the database, rewriting the whole file first (to `targetPath`, null: its own) when
  // only a rewrite can store what changed (see above) or the target is in another folder, and
  // writes the log's waiting lines. On success the engine has no database and is not initialized,
  // and the answer is true (also when there was nothing to close). On failure (the rewrite failed)
  // logs a line and answers false; the database stays open and unchanged and the engine connected,
  // so the caller may try again.
  [[nodiscard]] bool Shutdown(const char* targetPath);
  // Rewrites the whole file now. On success the new file is complete and in place and the answer
  // is true. On failure answers false with the old file left as it was; false also, with nothing
  // logged, when there is no database.
  [[nodiscard]] bool WriteDB();
  // Added: a batch of commits (the folder import opens one per folder, the tree walk one that
  // it ends and opens again about once a second): from _BeginBatch to
  // _EndBatch, changes are written in place at once but made durable together by _EndBatch (one
  // sync instead of one per change), which also writes the counts of the records added. A
  // killed process loses none of them; a power cut loses at most the open batch. Batches nest.
  // _EndBatch answers false, with a log line, when the sync failed (Shutdown then rewrites the
  // whole file); true with no database.
  void _BeginBatch();
  [[nodiscard]] bool _EndBatch();
  // Added: a run of about `countFiles()` files to import (a folder tree walk; counted only when
  // the first rewrite during the run needs it, under the library lock), each told done with
  // _FileDone: a rewrite of the file during the run (a margin filled) makes room for what the
  // files left would add at the pace so far (WDB_CDatabase::BeginAdditions), so the run
  // rewrites the file about once. _EndImportRun ends it. Nothing without a database.
  void _BeginImportRun(std::function<int64_t()> countFiles);
  void _FileDone();
  void _EndImportRun();
  // The deallocators give back what the library made for the caller; they take no lock and
  // touch only their argument. A null argument does nothing. A list is emptied (each item's
  // destructor runs) and, when `deleteList` is true, deleted; otherwise the empty list is the
  // caller's to fill again.
  void DeallocSongList(VXList<TMVR_Song>* list, bool deleteList);
  void DeallocArtistList(VXList<TMVR_Artist>* list, bool deleteList);
  void DeallocAlbumList(VXList<TMVR_Album>* list, bool deleteList);
  void DeallocGenreList(VXList<TMVR_Genre>* list, bool deleteList);
  void DeallocBurnList(VXList<TMVR_Burn>* list, bool deleteList);
  void DeallocPlaylistList(VXList<TMVR_Playlist>* list, bool deleteList);
  // A text the library made with malloc (the folder texts the import posts).
  void DeallocString(char* text);
  // A character array the library made with new[].
  void DeallocBuffer(char* buffer);
  // A song the library made with new (the songs the import sends or posts).
  void DeallocSong(TMVR_Song* song);
  // A folder report the library made with new (posted with WM_IMPORT_FOLDERDONE).
  void DeallocKnownDir(TKnownDirInfo* info);

  // Sources and playlist categories (defined in library/MVRENG_CMervale_Sources.cpp). Each
  // operation that finds no table logs "CMervale::<operation> - Table not found!" and answers
  // false; neither catalogue has a deleted mark.

  // On success stores in `sourceID` the identifier of the first source named `name` (null: the
  // empty name; letters A to Z compared without regard to case) and answers true. On failure (no
  // such source, logged) leaves `sourceID` as it was and answers false.
  [[nodiscard]] bool FindSourceByName(const char* name, int32_t& sourceID);
  // On success copies the name of the source `sourceID`, NUL-terminated, into `name` (room for
  // 256 bytes; null: nothing copied) and answers true. On failure (no such
  // source, logged) leaves `name` as it was and answers false.
  [[nodiscard]] bool FindSourceByID(int32_t sourceID, char* name);
  // Stores `source`'s type and name: a positive SourceID edits that source; any other adds a new
  // one, or overwrites the source with that identifier when there is one and `replace` allows.
  // On success answers true (the new identifier is not written back). On failure answers false:
  // a positive SourceID names no source, the identifier is taken and `replace` is false, or the
  // table refused the change ("CMervale::AddSource - Update failed!"). May rewrite the whole
  // file when it adds.
  [[nodiscard]] bool AddSource(TMVR_Source& source, bool replace);
  // Added: on success appends every source, in table order, after what `list` holds, and
  // answers true. On failure answers false: no table (logged), or the list could not grow (it then
  // holds part of them).
  [[nodiscard]] bool FindSources(VXList<TMVR_Source>& list);
  // On success stores in `catID` the identifier of the first playlist category named `name`
  // (null: the empty name; compared as text terms compare) and answers true. On failure (none, or
  // no memory for the term) leaves `catID` as it was and answers false; nothing is logged but a
  // missing table.
  [[nodiscard]] bool FindPlaylistCatByName(const char* name, int32_t& catID);
  // On success copies the name of the category `catID`, NUL-terminated, into `name` (room for
  // 32 bytes; null: nothing copied) and answers true. On failure (none) leaves `name` as it was and
  // answers false.
  [[nodiscard]] bool FindPlaylistCatByID(int32_t catID, char* name);

  // Playlists, burns and burn failures (defined in library/MVRENG_CMervale_Burns.cpp). A burn
  // with FailCode > 0 belongs to "BurnFails", any other to "Burns".

  // Stores `burn` in its table by AddSource's rule (a positive BurnID edits, any other adds or,
  // with `replace`, overwrites). On success answers true. On failure answers false: no table
  // (logged "CMervale::AddBurn - Table not found!"), the rule refused, or the table refused the
  // change ("CMervale::AddBurn - Update failed!"). May rewrite the whole file when it adds.
  [[nodiscard]] bool AddBurn(TMVR_Burn& burn, bool replace);
  // On success answers a new list (given back with DeallocBurnList) of the burns that satisfy
  // every term of `query`, in table order, followed, when `includeFails` is true, by the burn
  // failures that do. On failure answers null: a table missing (logged), a query that could not
  // run, or no memory left.
  [[nodiscard]] VXList<TMVR_Burn>* FindBurnsBySQL(VXList<WDB_Query*>& query, bool includeFails);
  // Stores `list` by AddSource's rule on ListID. On success answers true. On failure answers
  // false: no table (logged), the rule refused, or the table refused the change ("CMervale::
  // AddPlaylist - Update failed!"). May rewrite the whole file when it adds.
  [[nodiscard]] bool AddPlaylist(TMVR_Playlist& list, bool replace);
  // As FindBurnsBySQL, for the playlists (given back with DeallocPlaylistList).
  [[nodiscard]] VXList<TMVR_Playlist>* FindPlaylistsBySQL(VXList<WDB_Query*>& query);
  // Removes the playlist record `listID` (its songs are the program's, kept elsewhere). On
  // success answers true. On failure answers false: no table (logged "CMervale::RemovePlaylist -
  // Table not found!"), no record with that identifier (nothing logged), or the table refused
  // ("CMervale::RemovePlaylist - Update failed!").
  [[nodiscard]] bool RemovePlaylist(int32_t listID);

  // Artists, albums and genres (defined in library/MVRENG_CMervale_Catalogues.cpp): three twin
  // catalogues. What is said of the artists holds for the albums and genres, with their own
  // identifier, table and log lines. Each operation that finds no table logs
  // "CMervale::<operation> - Table not found!" (GetAlbumCount excepted) and answers false or 0.

  // The table's record count: marked records included, and removed ones until the next rewrite.
  // 0 when the engine is not initialized or there is no table.
  [[nodiscard]] int32_t GetArtistCount();
  // On success appends every artist not removed (marked ones included), in table order, after
  // what `list` holds, and answers true. On failure answers false: no table, or the list could
  // not grow (it then holds part of them; give its items back with DeallocArtistList).
  [[nodiscard]] bool FindArtists(VXList<TMVR_Artist>& list);
  // On success fills `artist` from the artist `artistID` (marked or not), logs it and answers
  // true. On failure (no table, no such artist, logged) leaves `artist` as it was and answers
  // false. The last argument is not used.
  [[nodiscard]] bool GetArtist(int32_t artistID, TMVR_Artist& artist, bool unused);
  // Stores the artist's name and flags (logged first): overwrites the artist whose identifier is
  // artist.ArtistID, or, when none has it, adds a new one and writes its identifier into
  // artist.ArtistID. On success answers true. On failure (no table, or the table refused,
  // logged "... - Update failed!") answers false and stores nothing. May rewrite the whole file
  // when it adds.
  [[nodiscard]] bool UpdateArtist(TMVR_Artist& artist);
  // The first delete of an artist sets its deleted mark, the delete of a marked one removes the
  // record. On success answers true. On failure answers false: no table, no such artist, or the
  // table refused the change (logged "... - Update failed!").
  [[nodiscard]] bool DeleteArtist(int32_t artistID);
  // Clears the artist's deleted mark, set or not. On success answers true. On failure answers
  // false, as DeleteArtist does.
  [[nodiscard]] bool UndeleteArtist(int32_t artistID);
  // As GetArtistCount, for "Albums"; a missing table is not logged.
  [[nodiscard]] int32_t GetAlbumCount();
  // As FindArtists, for the albums.
  [[nodiscard]] bool FindAlbums(VXList<TMVR_Album>& list);
  // As GetArtist, for the album `albumID`.
  [[nodiscard]] bool GetAlbum(int32_t albumID, TMVR_Album& album, bool unused);
  // As UpdateArtist, on album.AlbumID (name, artist, year, genre and flags stored).
  [[nodiscard]] bool UpdateAlbum(TMVR_Album& album);
  // As DeleteArtist, for the album `albumID`.
  [[nodiscard]] bool DeleteAlbum(int32_t albumID);
  // As UndeleteArtist, for the album `albumID`.
  [[nodiscard]] bool UndeleteAlbum(int32_t albumID);
  // As GetArtistCount, for "Genres".
  [[nodiscard]] int32_t GetGenreCount();
  // As FindArtists, for the genres.
  [[nodiscard]] bool FindGenres(VXList<TMVR_Genre>& list);
  // As GetArtist, for the genre `genreID`.
  [[nodiscard]] bool GetGenre(int32_t genreID, TMVR_Genre& genre, bool unused);
  // As UpdateArtist, on genre.GenreID (name, genre number and flags stored).
  [[nodiscard]] bool UpdateGenre(TMVR_Genre& genre);
  // As DeleteArtist, for the genre `genreID`.
  [[nodiscard]] bool DeleteGenre(int32_t genreID);
  // As UndeleteArtist, for the genre `genreID`.
  [[nodiscard]] bool UndeleteGenre(int32_t genreID);

  // Catalogue links of imported songs (defined in library/MVRENG_CMervale_CatalogueLinks.cpp).
  // Each finds a record by its name (compared as matching compares texts) or adds it; names
  // compare without regard to case. Identifier 0 of each catalogue stands for no record: in an
  // empty catalogue a nameless record with the deleted mark takes it first, so that the 0 a song
  // held before names nothing. Take the lock for their run; may rewrite the whole file when they
  // add a record.

  // The identifier (above 0) of the artist named `name`, added when none is; 0 when `name` is
  // empty or the catalogue could not be read or extended (logged).
  [[nodiscard]] int32_t LinkArtist(const char* name);
  // The identifier (above 0) of the genre named `name`, added with the genre number `genre` when
  // none is; 0 as LinkArtist answers 0.
  [[nodiscard]] int32_t LinkGenre(const char* name, int16_t genre);
  // What an imported song tells of its album.
  struct AlbumLink {
    const char* name;         // the album's name; no link when empty
    const char* folder;       // the album's folder: a disc folder ("CD1") stands for its parent
    const char* albumArtist;  // from the tags (or "Various Artists" for a compilation); may be ""
    const char* performer;    // the song's artist
    bool compilation;
    int16_t year;
    int16_t genre;
  };
  // The identifier (above 0) of the album of that name in that folder, added when there is none.
  // The album's "Artist" is the album artist a song's tags name, else the performer its songs
  // share, else "Various Artists"; its "Flags" carry kAlbumCompilation and kAlbumArtistFromTag.
  // 0 when the name is empty or the catalogue could not be read or extended (logged).
  [[nodiscard]] int32_t LinkAlbum(const AlbumLink& link);
  static constexpr uint32_t kAlbumCompilation = 1;    // a song of the album is marked so
  static constexpr uint32_t kAlbumArtistFromTag = 2;  // the album's artist is a tag's album artist

  // Songs (defined in library/MVRENG_CMervale_Songs.cpp). Each operation that finds no table
  // logs "CMervale::<operation> - Table not found!" and answers its failure value. A song with
  // the deleted mark is read, found and listed like any other.

  // The table's record count, as GetArtistCount counts; 0 when the engine is not initialized or
  // there is no table.
  [[nodiscard]] int32_t GetSongCount();
  // On success fills `song` from the song `songID`, logs it and answers true. On failure (no
  // table, no such song, logged) leaves `song` as it was and answers false. The last argument is
  // not used.
  [[nodiscard]] bool GetSong(int32_t songID, TMVR_Song& song, bool unused);
  // On success fills `song` from the song whose FilePath equals `filePath` (null: the empty
  // path; letters A to Z compared without regard to case) and answers true. On failure (no
  // table, no such song, logged) leaves `song` as it was and answers false. The last argument is
  // not used.
  [[nodiscard]] bool FindSongByPath(TMVR_Song& song, const char* filePath, int32_t unused);
  // Stores `song`. A positive SongID edits that song; otherwise a song stored under the same
  // FilePath is overwritten when `replace` allows (it keeps its identifier), and a new path adds
  // a new song. Every field but the identifier is stored, Flags (and its deleted mark) included.
  // On success writes the identifier into song.SongID and answers it. On failure stores nothing
  // and answers 0 (no table, the table refused, logged "CMervale::AddSong - Update failed!"),
  // kSongPathStored or kSongIDUnknown; see the results above. May rewrite the whole file when it
  // adds.
  [[nodiscard]] int32_t AddSong(TMVR_Song& song, bool replace);
  // Overwrites every field but the identifier of the song song.SongID, in place. On success
  // answers true. On failure (no table, no such song, the table refused; each logged) stores
  // nothing and answers false.
  [[nodiscard]] bool UpdateSong(TMVR_Song& song);
  // The first delete of a song sets its deleted mark (and clears kGoneMark: the mark is the
  // user's); the delete of a marked song removes the record and, when `deleteFile` is true, first
  // moves its file to the trash (a file that cannot go stays where it is, logged; the record is
  // removed all the same). On success answers true. On failure answers false: no table, no such
  // song, or the table refused (each logged).
  [[nodiscard]] bool DeleteSong(int32_t songID, bool deleteFile);
  // Clears the song's deleted mark (and kGoneMark), set or not. On success answers true. On
  // failure answers false, as DeleteSong does.
  [[nodiscard]] bool UndeleteSong(int32_t songID);
  // Added: marks the song as deleted because its file is gone, setting kGoneMark beside the
  // deleted mark, in place; a song marked already keeps its mark as it is. On success answers
  // true. On failure answers false, as DeleteSong does.
  [[nodiscard]] bool MarkSongGone(int32_t songID);

  // Matching (defined in library/MVRENG_CMervale_Matching.cpp): the library's own evaluation of
  // terms against one song the caller holds, not the table query's. Neither looks at the tables.

  // True when `song` satisfies the terms: a given `orQuery` decides alone (some term matches);
  // without one, every term of `andQuery` must match (none given: true). Logs the song, the
  // terms and the answer; holds the library lock.
  [[nodiscard]] bool MatchesQuery(TMVR_Song& song, VXList<WDB_Query*>* orQuery,
                                  VXList<WDB_Query*>* andQuery);
  // True when the field `term` names (Title, Artist, Album, TrackName, FilePath, Comment, or
  // Genre, the song's genre number by name) satisfies the term; false for any other field name.
  // Logs the comparison; takes no lock.
  [[nodiscard]] bool MatchesSingleQuery(TMVR_Song& song, WDB_Query& term);

  // Searches (defined in library/MVRENG_CMervale_Searches.cpp). A listed result is a new list,
  // in table order unless said otherwise, that the caller gives back with DeallocSongList. A
  // search that finds no table logs "CMervale::<operation> - Table not found!".

  // On success answers a new list of the songs that satisfy every term of `query`; a query of
  // exactly one nameless term is a free-text search, answered as FindSongsByText answers for its
  // text. On failure answers null: no table, a query that could not run, or no memory left.
  [[nodiscard]] VXList<TMVR_Song>* FindSongsBySQL(VXList<WDB_Query*>& query);
  // The number of songs FindSongsBySQL(query) would list, except that a free-text query counts
  // over six fields (not Genre); 0 when there is no table or the query could not run.
  [[nodiscard]] int32_t GetSongCount(VXList<WDB_Query*>& query);
  // On success answers a new list of the songs in whose Title, Album, Artist, TrackName,
  // FilePath, Comment or Genre `text` (null: the empty text) occurs. On failure answers null:
  // no table, or no memory left.
  [[nodiscard]] VXList<TMVR_Song>* FindSongsByText(const char* text);
  // On success answers a new list of at most `maxSongs` songs with the most plays, most first
  // (none when maxSongs <= 0). On failure answers null: no table, an empty table (logged
  // "CMervale::FindSongsByFaves - Song not found"), or no memory left.
  [[nodiscard]] VXList<TMVR_Song>* FindSongsByFaves(int maxSongs);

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
  [[nodiscard]] bool VisitSongsBySQL(VXList<WDB_Query*>& query, SongVisitor& visitor);
  // As VisitSongsBySQL, for the songs FindSongsByText(text) would list.
  // With `genreLinks`, the text is looked for in the genre as the term on "Genre" with these
  // links compares it (the name of the "Genres" record a song's "GenreID" names, where it names
  // one); without, in the genre number's name only.
  [[nodiscard]] bool VisitSongsByText(const char* text, SongVisitor& visitor,
                                      const WDB_TextLinks* genreLinks = nullptr);
  // The order of a paged search (VisitSongPage): by the song field named `field`, ascending or
  // descending. A text field compares as XferToSong gives it to the song (Artist and Album
  // without their leading blanks, no more than the song's array holds), folded for matching
  // (platform/TextFolding.h: case and accents, so "Ólafur" sorts with the O's), byte by byte
  // (unsigned); "Genre" compares by the genre's name so; another number by its value,
  // "FileSize" unsigned. With `links`, a text compares as a text term with these links does:
  // the name the first link's value gives, where it gives one (an album's artist), else the
  // field's own. Songs of one artist keep their albums' order and each album its order (by
  // "Album", then disc "AutoStartMil", "TrackNum" and "FilePath", all ascending whichever the
  // direction); songs of one album, or of one disc number, keep the album's order from there;
  // songs whose keys are still equal stay in table order. A null or empty `field`: table order.
  struct PageOrder {
    const char* field = nullptr;
    bool descending = false;
    WDB_TextLinks links;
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
  // `limit` is negative, or no memory was left. `genreLinks`: the text is looked for in the genre
  // as VisitSongsByText looks for it with them.
  [[nodiscard]] bool VisitSongPage(VXList<WDB_Query*>& query, const char* text,
                                   const PageOrder& order, int32_t offset, int32_t limit,
                                   SongVisitor& visitor, int32_t& total,
                                   const WDB_TextLinks* genreLinks = nullptr);
  // Hands `visitor` every song whose file path begins with `folder` (a library path ending with a
  // backslash; letters A to Z compared without regard to case, as paths are found by
  // FindSongByPath), in table order, marked songs included; every song when `folder` is null or
  // empty. Holds the library lock for the whole visit, as VisitSongsBySQL does, and logs nothing
  // on success. True when the walk ran, to its end or until the visitor stopped it; false,
  // nothing visited, when there is no song table (logged as "Table not found!") or no memory.
  [[nodiscard]] bool VisitSongsUnderFolder(const char* folder, SongVisitor& visitor);

  // Single-file import (defined in import/MVRENG_CMervale_ImportSong.cpp). Runs on the
  // caller's thread and takes no lock of its own: FindSongByPath and AddSong take it.

  // Imports the music file `entry.path` as a song of format `entry.format` (a single import
  // takes the format from the file's extension instead): a path already stored, a file that
  // cannot be opened or read as music, or one shorter than its format's minimum under
  // `importFlags` is passed over (logged, and told to the import listener); otherwise a song is
  // filled from the file's tags (or its name and folder's name), size and date and stored with
  // AddSong(song, false). A stored song is announced to `hwnd` with WM_IMPORT_FOUNDSONG and a copy
  // the window gives back with DeallocSong: sent for a single import, posted for a thread import
  // while it runs. A thread import (singleImport false) stopped by KillImport stores nothing
  // more. On success answers AddSong's result (the new identifier). On failure answers 0 (the
  // store failed), kImportNotQualified or kImportUnreadable; see the results above. May rewrite
  // the whole file, as AddSong may.
  [[nodiscard]] int32_t ImportSong(HWND hwnd, int importFlags, TMVR_ImportEntry& entry,
                                   bool singleImport, int32_t* unused);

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
  [[nodiscard]] SongFileState RefreshSongFile(TMVR_Song& song);

  // Why the import passed over a file or a folder (ImportListener).
  enum class ImportRefusal {
    kCannotOpen,           // the file cannot be opened
    kCannotParse,          // the audio library cannot read it as music
    kTooShort,             // shorter than the minimum length of its format
    kPathTooLong,          // the file's path would not fit in 259 characters
    kNotRegularFile,       // a folder, FIFO, device or socket named like music
    kFormatLeftOut,        // a file of a format the import flags do not select
    kFolderPathTooLong,    // a folder's path, with its backslash, would not fit
    kFolderUnreadable,     // a folder whose entries cannot be listed
    kFolderEnteredBefore,  // a link back into the walk (or a folder gone meanwhile)
    kNameNotStorable,      // a music file or folder whose name a library path cannot hold
    kAlreadyStored         // a file whose path the library holds already (not opened)
  };
  // Hears, beside the log lines and window messages, what the import passed over. Called on the
  // import's thread, without the library lock, once per file or folder, as the import decides;
  // `path` is the library path (for kNameNotStorable, which has none, the host path), valid only
  // during the call. A file left out by a stop is not reported.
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

  // What an update lends the folder import (SetKnownFiles): the files it knows already, so that
  // a walk over a known collection looks at each file once, in its folder's listing, without a
  // log line, and the songs whose files are gone, so that a file at a new path takes over the
  // song it is instead of being added. Called on the import's thread, without the library lock.
  class KnownFiles {
   public:
    // For each music file a folder import is about to hand to ImportSong as a candidate of
    // `format`, with its size and modification time as the listing gave them; `path` is the
    // library path, valid only during the call. True when the caller has taken the file: it is
    // counted in its folder's report and not handed over. False to have it imported.
    virtual bool Take(const char* path, int32_t format, int64_t size, int64_t modifiedTime) = 0;
    // For a file ImportSong has read and is about to store as a new song (`fresh`, its new path
    // included): the identifier of a stored song whose file left its old path for this one, or a
    // negative number for none. The import then moves that song (MovedSong) instead of adding.
    virtual int32_t MovedFrom(const TMVR_Song& fresh) = 0;
    // After the move MovedFrom asked for: `song` as stored, at its new path, when `moved`;
    // otherwise the song `song.SongID` could not be moved (logged) and the file was not stored.
    virtual void Moved(const TMVR_Song& song, bool moved) = 0;

   protected:
    ~KnownFiles() = default;
  };
  // Sets what the import runs that follow consult (null: nothing, the default). Set it while no
  // import runs.
  void SetKnownFiles(KnownFiles* known);
  // What SetKnownFiles set; for the import.
  KnownFiles* _KnownFiles() const { return knownFiles.load(); }
  // Moves the stored song `songID` to the file `fresh` was read from: its path, format and what
  // the import reads from a file (texts, tags, length, size, date) become `fresh`'s; identifier,
  // plays, play and import dates, links and flags stay, except that a mark an update set because
  // the file was gone (kGoneMark) is cleared with it. Under one hold of the lock. On success
  // `song` holds the record as stored and the answer is true; on failure (no such song, or the
  // table refused; logged) nothing is stored and the answer is false.
  [[nodiscard]] bool MoveSong(int32_t songID, const TMVR_Song& fresh, TMVR_Song& song);

  // Folder import (defined in import/MVRENG_CMervale_ImportFolder.cpp). Runs on the caller's
  // (worker) thread without holding the lock between files; KillImport, from any other thread,
  // stops it at its next check. Folders are library paths; a folder's path with its backslash
  // must fit in 259 characters, else it is passed over (logged, told to the listener).

  // Hands each file of `folder` (ending with a backslash; no subfolder) that a format selected
  // by `importFlags` names to ImportSong, format by format, while the run is active, and posts
  // WM_IMPORT_FOLDERDONE with a TKnownDirInfo (given back with DeallocKnownDir) when it handed
  // over any. Runs only while importActive is set; it does not set it. On success (the folder done)
  // answers true. On failure (the import was stopped) answers false.
  [[nodiscard]] bool ImportSongs(HWND hwnd, int importFlags, char* folder, int32_t* unused);
  // ImportSongs for `folder` (with or without its backslash), importActive set for the run and
  // cleared after it. On success answers true. On failure answers false: the path is too long,
  // or the import was stopped.
  [[nodiscard]] bool ImportSingleFolder(HWND hwnd, int importFlags, char* folder, int32_t* unused);
  // Walks the tree under `folder` depth first, each folder's subfolders before its own files:
  // dot-folders, folders VerifyImportFolder refuses, unreadable folders and links back into the
  // walk are passed over; each folder imported is announced with WM_IMPORT_STARTFOLDER (a text
  // given back with DeallocString) and imported with ImportSongs. Runs only while importActive
  // is set. On success (the whole walk done) answers true. On failure answers false: the path is
  // too long, or the import was stopped.
  [[nodiscard]] bool ImportScanFolder(HWND hwnd, int importFlags, char* folder,
                                      VXList<TVXPath>& skipFolders);
  // ImportScanFolder with importActive set for the run and cleared after it; answers as it does.
  [[nodiscard]] bool ImportAllFolders(HWND hwnd, int importFlags, char* folder,
                                      VXList<TVXPath>& skipFolders);
  // Imports each folder of `favorites` that VerifyImportFolder accepts, as ImportScanFolder
  // imports one folder (no subfolders), pausing briefly between favourites, importActive set for
  // the run and cleared after it. On success answers true. On failure (the import was stopped)
  // answers false.
  [[nodiscard]] bool ImportFavorites(HWND hwnd, int importFlags, VXList<TVXPath>& favorites,
                                     VXList<TVXPath>& skipFolders);
  // Added: imports each file of `files` (library paths with their format codes, in list order)
  // as a thread import, importActive set for the run and cleared after it: consecutive files of
  // one folder are announced as that folder (WM_IMPORT_STARTFOLDER before them, and after them
  // WM_IMPORT_FOLDERDONE with the number handed over), and each file is handed to ImportSong.
  // A file whose path, with the folder's, would not fit is passed over (logged, told to the
  // listener). On success (every file handed over) answers true. On failure (the import was
  // stopped) answers false.
  [[nodiscard]] bool ImportFileList(HWND hwnd, int importFlags, VXList<TMVR_ImportEntry>& files);
  // True, logged, when `folder` may be imported: its path holds no "recycled" and begins with
  // none of `skipFolders` (letters A to Z compared without regard to case); false otherwise.
  [[nodiscard]] bool VerifyImportFolder(char* folder, VXList<TVXPath>& skipFolders);
  // Stops a running import: clears importActive under the lock (logged). Does nothing before
  // Initialize.
  void KillImport();

  // File-name parsing (defined in import/MVRENG_CMervale_ImportFileNames.cpp); no lock, no log.

  // Fills `artist`, `album` and `title` (256 bytes each) from `filePath`'s file name read as
  // Artist - Album - Title (track numbers skipped) and, when that leaves the artist or album
  // empty, from the holding folder's name read as Artist - Album (which fills only the parts it
  // finds). Each output gets its part, empty when the name gives none, cut to 255 bytes at a
  // character boundary. Never fails.
  void _GetInfoFromFilename(char* filePath, char* artist, char* album, char* title);
  // Removes the spaces, tabs and newlines at both ends of `text`, in place.
  void _TrimString(char* text);
  // The position of the first `c` in `text` (of NUL: the length); -1 when there is none.
  [[nodiscard]] int _FindInString(char* text, char c);
  // The position of the last `c` in `text`; -1 when there is none (always for NUL).
  [[nodiscard]] int _RevFindInString(char* text, char c);

 private:
  void _LockLibrary();
  void _UnlockLibrary();
  // Set once Initialize has made the lock; until then operations run unlocked and find no
  // database (the engine has a single caller before Initialize).
  std::atomic<bool> lockCreated{false};
  std::atomic<ImportListener*> importListener{nullptr};
  std::atomic<KnownFiles*> knownFiles{nullptr};
  std::string movedAside;  // MovedAside
  // The catalogue records by name, for the links of the import: built from the tables at the
  // first link, checked against the record at every use (library/CatalogueNames.h).
  std::unique_ptr<CatalogueNames> catalogueNames;
  // Holds the library lock for one operation and releases it on every way out
  // (library/LibraryLock.h).
  class LockGuard;
};
