// Single-file import: decides whether one music file belongs in the library, fills a song from
// its tags, status and name, stores it and tells the application's window. Runs on the caller's
// thread; takes no lock itself (FindSongByPath and AddSong take the library lock), and reads
// importActive, which another thread may clear at any time, without it.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/WDB_Query.h"
#include "library/CatalogueNames.h"
#include "library/LibraryLock.h"
#include "library/MVRENG_CMervale.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/WindowMessages.h"
#include "streams/CFileObj.h"
#include "streams/CPCMSound.h"
#include "streams/StreamKit.h"
#include "streams/Utf8Text.h"

namespace {

constexpr int16_t kGenreNone = 255;
constexpr int16_t kGenreCount = 126;

// The audio library's progress function of a thread import: go on while the run is active.
int ImportProgress(uint32_t, void* context) {
  return static_cast<MVRENG_CMervale*>(context)->importActive ? 1 : 0;
}

// The progress function of a single import, which no stop concerns (none runs then, so
// ImportProgress would make the audio library give up on every file).
int SingleImportProgress(uint32_t, void*) { return 1; }

// The format code of a single import: from the text after the path's last dot, for the
// extensions that name their format (".mp1" and ".mp2" do not).
int16_t FormatFromExtension(const char* path) {
  const platform::AudioFormat* format = platform::AudioFormatNamedByExtension(path);
  return format != nullptr ? static_cast<int16_t>(format->code) : static_cast<int16_t>(kFormatNone);
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The format code a song stores: the one its name gives (the extension of a single import, the
// folder pass of a thread import), unless that names a format of the table and the content is
// another one, which then stands (a Musepack file named .mp3 is no MPEG audio).
int16_t ContentOverName(int16_t named, int32_t content) {
  if (content == 0 || platform::AudioFormatByCode(named) == nullptr) return named;
  return static_cast<int16_t>(content);
}

// The separator of the genres a tag names (CPCMSound joins them so), and the album artist of a
// compilation whose tags name none.
constexpr char kGenreSeparator[] = "; ";
constexpr char kVariousArtists[] = "Various Artists";

// What the catalogue links of a song need beside the song's own fields.
struct SongLinks {
  std::string albumArtist;
  std::string genres;  // every genre, joined by kGenreSeparator
  bool compilation = false;
};

// The disc and track numbers a file's name begins with: "03 - Teardrop" track 3, "1-01 Song"
// disc 1 and track 1, "Artist - 07 - Title" track 7; 0 where it gives none. A number of four
// digits or more is no track number ("1999").
struct NameNumbers {
  int16_t disc = 0;
  int16_t track = 0;
};

// The number of 1 to 3 digits at `at` of `text` that no further digit follows, or -1; `end`
// receives the position after it.
int LeadingNumber(const std::string& text, size_t at, size_t* end) {
  size_t stop = at;
  while (stop < text.size() && stop - at < 4 &&
         std::isdigit(static_cast<unsigned char>(text[stop])))
    ++stop;
  if (stop == at || stop - at > 3) return -1;
  *end = stop;
  return std::atoi(text.substr(at, stop - at).c_str());
}

NameNumbers NumbersOfName(const std::string& path) {
  NameNumbers numbers;
  const size_t slash = path.rfind('\\');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  size_t end = 0;
  const int first = LeadingNumber(name, 0, &end);
  if (first >= 0) {
    size_t trackEnd = 0;
    const int second =
        end < name.size() && name[end] == '-' ? LeadingNumber(name, end + 1, &trackEnd) : -1;
    if (second >= 0) {
      numbers.disc = static_cast<int16_t>(first);
      numbers.track = static_cast<int16_t>(second);
    } else {
      numbers.track = static_cast<int16_t>(first);
    }
    return numbers;
  }
  // "Artist - 07 - Title" and "Artist - 07 Title": the number after the first dash that follows
  // a space (a date's dashes follow digits).
  const size_t dash = name.find(" -");
  if (dash == std::string::npos) return numbers;
  const size_t at = name.find_first_not_of(" \t", dash + 2);
  if (at == std::string::npos) return numbers;
  const int track = LeadingNumber(name, at, &end);
  if (track >= 0 && (end == name.size() || name[end] == ' ' || name[end] == '-')) {
    numbers.track = static_cast<int16_t>(track);
  }
  return numbers;
}

// The number 0 to 125 of the genre `name` in the program's list or, spelt as ID3 and TagLib spell
// them, in TagLib's (which the audio reader matched already); letters and digits compared
// without regard to case ("AlternRock", "Jazz+Funk", "jazz funk"). kGenreNone otherwise.
int16_t GenreNumberOf(const std::string& name, int32_t readerNumber) {
  if (readerNumber >= 0 && readerNumber < kGenreCount) return static_cast<int16_t>(readerNumber);
  auto key = [](const char* text) {
    std::string folded;
    for (; *text != '\0'; ++text) {
      const unsigned char c = static_cast<unsigned char>(*text);
      if (std::isalnum(c)) folded += static_cast<char>(std::tolower(c));
    }
    return folded;
  };
  const std::string wanted = key(name.c_str());
  if (wanted.empty()) return kGenreNone;
  for (int16_t number = 0; number < kGenreCount; ++number) {
    if (key(GenreNames[number]) == wanted) return number;
  }
  return kGenreNone;
}

// Fills the song from the tag information (trimmed in place first), and `links` with what the
// catalogue links need.
void FillFromTags(MVRENG_CMervale& engine, TMusicInfo& info, TMVR_Song& song, SongLinks* links) {
  engine._TrimString(info.artist);
  engine._TrimString(info.album);
  engine._TrimString(info.title);
  engine._TrimString(info.albumArtist);
  CopyUtf8Cut(song.Title, info.title, sizeof(song.Title) - 1);
  CopyUtf8Cut(song.Artist, info.artist, sizeof(song.Artist) - 1);
  CopyUtf8Cut(song.Album, info.album, sizeof(song.Album) - 1);
  std::memcpy(song.MCDI, info.mcdi, sizeof(info.mcdi));
  CopyUtf8Cut(song.Comment, info.comment, sizeof(song.Comment) - 1);
  links->genres = info.genres;
  const std::string first = links->genres.substr(0, links->genres.find(kGenreSeparator));
  song.Genre = GenreNumberOf(first, info.genre);
  song.Year = info.year;
  song.TrackNum = info.trackNumber;
  song.TrackCount = info.trackCount;
  song.Tag = info.tag;
  song.BPM = info.bpm;
  song.AutoStartMil = info.discNumber;
  song.AutoEndMil = info.discCount;
  links->albumArtist = info.albumArtist;
  links->compilation = info.compilation;
}

// `path` (as FolderAndFileName gives it) without the disc number that begins its file name
// ("1-01 Song" becomes "01 Song"), which the file-name parsing would take for an artist.
void WithoutDiscPrefix(const NameNumbers& numbers, std::string* path) {
  if (numbers.disc == 0) return;
  const size_t slash = path->rfind('\\');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dash = path->find('-', start);
  if (dash != std::string::npos) path->erase(start, dash + 1 - start);
}

// The path as the file-name parsing of an untagged file sees it: the name of the folder that
// holds the file and the file's own name, as \Folder\File.ext, so that dashes in outer folders'
// names give neither artist nor album. The whole path when it has fewer than two backslashes.
std::string FolderAndFileName(const char* path) {
  const std::string text = path;
  const size_t last = text.rfind('\\');
  if (last == std::string::npos || last == 0) return text;
  const size_t folder = text.rfind('\\', last - 1);
  return folder == std::string::npos ? text : text.substr(folder);
}

// Without tag information: no genre, and artist, album and title parsed from the folder's and the
// file's names; the title is the file's name without its extension when the parsing gives none.
// The track (and disc) number only when the name begins with one ("03 - Teardrop", "1-01 Song").
void FillFromName(MVRENG_CMervale& engine, const char* path, TMVR_Song& song) {
  std::string parsed = FolderAndFileName(path);
  const NameNumbers numbers = NumbersOfName(parsed);
  WithoutDiscPrefix(numbers, &parsed);
  engine._GetInfoFromFilename(parsed.data(), song.Artist, song.Album, song.Title);
  if (song.Title[0] == '\0') {
    char name[260];
    ExtractFileName(path, name);
    CopyUtf8Cut(song.Title, name, sizeof(song.Title) - 1);
  }
  song.TrackNum = numbers.track;
  song.TrackCount = 0;
  song.AutoStartMil = numbers.disc;
  song.Genre = kGenreNone;
}

// Fills `song` afresh from what `sound` read of the file at `path` (of status `status`): its tags
// or, without tag information, its name; its measured length, size and date; the track name;
// and `links` with what the catalogue links need. Answers whether the file had tag information.
bool FillFromFile(MVRENG_CMervale& engine, const char* path, CPCMSound& sound,
                  const platform::FileStatus& status, TMVR_Song& song, SongLinks* links) {
  song = TMVR_Song();
  *links = SongLinks();
  TMusicInfo* info = sound.MusicInfo();
  if (info != nullptr) {
    FillFromTags(engine, *info, song, links);
  } else {
    FillFromName(engine, path, song);
  }
  // Tagged or not, the record holds the measured length and the file's size and date.
  song.Length = sound.Length(0);
  song.FileSize = Clamp32(status.size);
  song.FileDate = Clamp32(status.modifiedTime);
  std::memcpy(song.TrackName, song.Title, sizeof(song.Title));
  std::memcpy(song.FilePath, path, std::strlen(path) + 1);
  return info != nullptr;
}

// Completes a song whose file left fields empty: a tagged file's empty title, artist and album
// from its own folder's and file's names (never overwriting what the tags gave); then a title
// from the file's name.
void CompleteTitle(MVRENG_CMervale& engine, const char* path, bool tagged, TMVR_Song& song) {
  if (tagged && (song.Title[0] == '\0' || song.Artist[0] == '\0' || song.Album[0] == '\0')) {
    std::string parsed = FolderAndFileName(path);
    const NameNumbers numbers = NumbersOfName(parsed);
    WithoutDiscPrefix(numbers, &parsed);
    char artist[256], album[256], title[256];
    engine._GetInfoFromFilename(parsed.data(), artist, album, title);
    if (song.Title[0] == '\0') std::memcpy(song.Title, title, sizeof(title));
    if (song.Artist[0] == '\0') std::memcpy(song.Artist, artist, sizeof(artist));
    if (song.Album[0] == '\0') std::memcpy(song.Album, album, sizeof(album));
    if (song.TrackNum == 0) {
      song.TrackNum = numbers.track;
      if (song.AutoStartMil == 0) song.AutoStartMil = numbers.disc;
    }
  }
  if (song.Title[0] == '\0') {
    const char* slash = std::strrchr(song.FilePath, '\\');
    CopyUtf8Cut(song.Title, slash != nullptr ? slash + 1 : song.FilePath, sizeof(song.Title) - 1);
    Log("Mervale::ImportSong - Title is blank, using file name instead");
  }
}

// Links the song to its catalogue records: its album artist's (the performer's when the tags
// name none; "Various Artists" for a compilation without one) in "ArtistID", its album's in
// "AlbumID", and, for a genre outside the 126 or several genres, the record of its genre text
// in "GenreID". A link that cannot be made stays 0 (logged by the link).
void LinkSong(MVRENG_CMervale& engine, const SongLinks& links, TMVR_Song& song) {
  std::string albumArtist = links.albumArtist;
  if (albumArtist.empty() && links.compilation) albumArtist = kVariousArtists;
  song.ArtistID = engine.LinkArtist(albumArtist.empty() ? song.Artist : albumArtist.c_str());
  const std::string folder = AlbumFolderOf(song.FilePath);
  const MVRENG_CMervale::AlbumLink album{song.Album,  folder.c_str(),    albumArtist.c_str(),
                                         song.Artist, links.compilation, song.Year,
                                         song.Genre};
  song.AlbumID = engine.LinkAlbum(album);
  const bool several = links.genres.find(kGenreSeparator) != std::string::npos;
  song.GenreID = !links.genres.empty() && (song.Genre == kGenreNone || several)
                     ? engine.LinkGenre(links.genres.c_str(), song.Genre)
                     : 0;
}

// A copy of the stored song for the window, or null (logged) when no memory is left.
TMVR_Song* CopyForWindow(const TMVR_Song& song) {
  TMVR_Song* copy = new (std::nothrow) TMVR_Song(song);
  if (copy == nullptr) {
    Log("Mervale::ImportSong - No memory for the song's copy, WM_IMPORT_FOUNDSONG not sent");
  }
  return copy;
}

// Sends (single import) or posts (thread import, while it runs) a copy of the stored song.
void Announce(MVRENG_CMervale& engine, HWND hwnd, TMVR_ImportEntry& entry, bool singleImport,
              TMVR_Song& song, int32_t songID) {
  const WPARAM format = static_cast<WPARAM>(entry.format);
  if (singleImport) {
    Log("Mervale::ImportSong - Single import, sending WM_IMPORT_FOUNDSONG to Library tab");
    song.SongID = songID;
    TMVR_Song* copy = CopyForWindow(song);
    if (copy != nullptr) {
      SendMessage(hwnd, WM_IMPORT_FOUNDSONG, format, reinterpret_cast<LPARAM>(copy));
    }
    return;
  }
  if (!engine.importActive) return;  // stopped meanwhile: the song stays stored, unannounced
  Log("Mervale::ImportSong - Thread import, posting WM_IMPORT_FOUNDSONG to Library tab");
  song.SongID = songID;
  TMVR_Song* copy = CopyForWindow(song);
  if (copy != nullptr &&
      !PostMessage(hwnd, WM_IMPORT_FOUNDSONG, format, reinterpret_cast<LPARAM>(copy))) {
    delete copy;  // the window never received it
  }
}

// Completes the song from its path, stores it and announces it, unless a thread import was
// stopped first. Answers AddSong's result, or -1 when nothing was stored.
int32_t StoreSong(MVRENG_CMervale& engine, HWND hwnd, TMVR_ImportEntry& entry, bool singleImport,
                  bool tagged, const SongLinks& links, TMVR_Song& song) {
  int32_t result = MVRENG_CMervale::kImportNotQualified;
  if (singleImport || engine.importActive) {
    CompleteTitle(engine, entry.path, tagged, song);
    LinkSong(engine, links, song);
    MVRENG_CMervale::KnownFiles* known = engine._KnownFiles();
    const int32_t movedFrom = known != nullptr ? known->MovedFrom(song) : -1;
    if (movedFrom >= 0) {
      TMVR_Song moved;
      const bool stored = engine.MoveSong(movedFrom, song, moved);
      known->Moved(stored ? moved : song, stored);
      result = stored ? movedFrom : 0;
    } else {
      Log("Mervale::ImportSong - Adding song to library");
      result = engine.AddSong(song, false);
      LogLine(kLongLogBufferBytes, "Mervale::ImportSong - AddSong returnd id of %ld",
              static_cast<long>(result));
      Announce(engine, hwnd, entry, singleImport, song, result);
    }
  }
  Log(engine.importActive ? "Mervale::ImportSong - Returning normally"
                          : "Mervale::ImportSong - Returning early, import cancelled");
  return result;
}

// Steps of one import up to the store: answers the result of the call.
int32_t QualifyAndStore(MVRENG_CMervale& engine, HWND hwnd, int importFlags,
                        TMVR_ImportEntry& entry, bool singleImport, CPCMSound& sound,
                        CRefObj* stream, TMVR_Song& song) {
  LogLine(kLongLogBufferBytes, "\r\n\r\nMervale::ImportSong - Importing %s...", entry.path);
  Log("Mervale::ImportSong - 2nd check: Calling FindSongByPath");
  // FindSongByPath ignores its last argument, so a known file is neither opened nor looked at:
  // a walk over a known collection reads each file's status once, in the listing.
  if (engine.FindSongByPath(song, entry.path, 0)) {
    Log("Mervale::ImportSong - Song doesn't qualify, already in database");
    engine._TellPassedOver(entry.path, MVRENG_CMervale::ImportRefusal::kAlreadyStored);
    return MVRENG_CMervale::kImportNotQualified;
  }
  Log("Mervale::ImportSong - 3rd check: Opening file");
  auto* file = static_cast<CFileObj*>(stream);
  if (file == nullptr || entry.path[0] == '\0' || file->Open(entry.path, 0, 0) == 0) {
    Log("Mervale::ImportSong - Song doesn't qualify, can't open file");
    engine._TellPassedOver(entry.path, MVRENG_CMervale::ImportRefusal::kCannotOpen);
    return MVRENG_CMervale::kImportUnreadable;
  }
  // The file is opened once: its size and date are those the open checked, and the audio
  // library reads the same descriptor.
  const platform::FileStatus status = file->OpenStatus();
  Log("Mervale::ImportSong - 3rd check: Calling InitialLoad");
  const SoundProgress progress = singleImport ? SingleImportProgress : ImportProgress;
  // A thread import stopped before or during the load ends here too: the audio library gives up
  // when the progress function answers 0.
  if (sound.InitialLoad(stream, 10, 0, 0, 0, 0, 20, progress, &engine) == 0) {
    Log("Mervale::ImportSong - Song doesn't qualify, can't parse");
    // A load the stop broke off is no verdict on the file.
    if (singleImport || engine.importActive) {
      engine._TellPassedOver(entry.path, MVRENG_CMervale::ImportRefusal::kCannotParse);
    }
    return MVRENG_CMervale::kImportUnreadable;
  }
  Log("Mervale::ImportSong - 4th check: Checking length");
  if (sound.Length(0) < platform::MinimumLengthMs(importFlags, entry.format)) {
    Log("Mervale::ImportSong - Song doesn't qualify, too short");
    engine._TellPassedOver(entry.path, MVRENG_CMervale::ImportRefusal::kTooShort);
    return MVRENG_CMervale::kImportNotQualified;
  }
  Log("Mervale::ImportSong - Song qualifies, getting musicInfo");
  if (status.modifiedTime > engine.newestFileDate)
    engine.newestFileDate = Clamp32(status.modifiedTime);

  Log("Mervale::ImportSong - Setting title, filepath, and format");
  SongLinks links;
  const bool tagged = FillFromFile(engine, entry.path, sound, status, song, &links);
  const int16_t named =
      singleImport ? FormatFromExtension(entry.path) : static_cast<int16_t>(entry.format);
  song.Format = ContentOverName(named, sound.FormatCode());
  song.ImportDate = CurrentUnixTime();
  return StoreSong(engine, hwnd, entry, singleImport, tagged, links, song);
}

// Measures and reads the file at `path` (of status `status`) into `song`, as the import fills a
// new song. False when the file cannot be opened or read as music.
bool ReadSongFile(MVRENG_CMervale& engine, const char* path, const platform::FileStatus& status,
                  TMVR_Song& song) {
  CPCMSound sound;
  CRefObj* stream = new (std::nothrow) CFileObj();
  const bool read =
      stream != nullptr && static_cast<CFileObj*>(stream)->Open(path, 0, 0) != 0 &&
      sound.InitialLoad(stream, 10, 0, 0, 0, 0, 20, SingleImportProgress, &engine) != 0;
  if (read) {
    SongLinks links;
    CompleteTitle(engine, path, FillFromFile(engine, path, sound, status, song, &links), song);
    LinkSong(engine, links, song);
    song.Format = ContentOverName(FormatFromExtension(path), sound.FormatCode());
  }
  DeleteRefObject(&stream);
  return read;  // the sound object goes after the stream
}

// `stored` with what `fresh` read from the file: the fields the import fills from a file.
void TakeFileData(const TMVR_Song& fresh, TMVR_Song& stored) {
  std::memcpy(stored.Title, fresh.Title, sizeof(stored.Title));
  std::memcpy(stored.TrackName, fresh.TrackName, sizeof(stored.TrackName));
  std::memcpy(stored.Artist, fresh.Artist, sizeof(stored.Artist));
  std::memcpy(stored.Album, fresh.Album, sizeof(stored.Album));
  std::memcpy(stored.MCDI, fresh.MCDI, sizeof(stored.MCDI));
  std::memcpy(stored.Comment, fresh.Comment, sizeof(stored.Comment));
  stored.Genre = fresh.Genre;
  stored.Year = fresh.Year;
  stored.TrackNum = fresh.TrackNum;
  stored.TrackCount = fresh.TrackCount;
  stored.Tag = fresh.Tag;
  stored.BPM = fresh.BPM;
  stored.AutoStartMil = fresh.AutoStartMil;  // disc number
  stored.AutoEndMil = fresh.AutoEndMil;      // disc count
  stored.ArtistID = fresh.ArtistID;
  stored.AlbumID = fresh.AlbumID;
  stored.GenreID = fresh.GenreID;
  stored.Length = fresh.Length;
  stored.FileSize = fresh.FileSize;
  stored.FileDate = fresh.FileDate;
}

}  // namespace

MVRENG_CMervale::SongFileState MVRENG_CMervale::RefreshSongFile(TMVR_Song& song) {
  const std::string path(song.FilePath, strnlen(song.FilePath, sizeof(song.FilePath)));
  platform::FileStatus status;
  if (!platform::GetFileStatus(path.c_str(), &status)) {
    return platform::IsMissing(path.c_str()) ? SongFileState::kGone : SongFileState::kUnreadable;
  }
  if (!status.isRegular) return SongFileState::kUnreadable;
  if (Clamp32(status.size) == song.FileSize && Clamp32(status.modifiedTime) == song.FileDate) {
    return SongFileState::kUnchanged;
  }
  TMVR_Song fresh;
  if (!ReadSongFile(*this, path.c_str(), status, fresh)) return SongFileState::kUnreadable;
  // The record is read and written under one hold of the lock, so a play counted meanwhile by
  // another thread is kept.
  LockGuard guard(*this);
  TMVR_Song stored;
  if (!GetSong(song.SongID, stored, false)) {
    LogLine(kLongLogBufferBytes, "CMervale::RefreshSongFile - Song no longer stored, id = %ld",
            static_cast<long>(song.SongID));
    return SongFileState::kFailed;
  }
  TakeFileData(fresh, stored);
  if (!UpdateSong(stored)) {
    LogLine(kLongLogBufferBytes, "CMervale::RefreshSongFile - Update failed, id = %ld",
            static_cast<long>(song.SongID));
    return SongFileState::kFailed;
  }
  LogLine(kLongLogBufferBytes, "CMervale::RefreshSongFile - Updated %s", path.c_str());
  song = stored;
  return SongFileState::kChanged;
}

bool MVRENG_CMervale::MoveSong(int32_t songID, const TMVR_Song& fresh, TMVR_Song& song) {
  LockGuard guard(*this);
  TMVR_Song stored;
  if (!GetSong(songID, stored, false)) {
    LogLine(kLongLogBufferBytes, "CMervale::MoveSong - Song no longer stored, id = %ld",
            static_cast<long>(songID));
    return false;
  }
  const std::string from = std::string(stored.FilePath, strnlen(stored.FilePath, 260));
  TakeFileData(fresh, stored);
  std::memcpy(stored.FilePath, fresh.FilePath, sizeof(stored.FilePath));
  stored.Format = fresh.Format;
  if ((stored.Flags & kGoneMark) != 0) stored.Flags &= ~(kGoneMark | kDeletedMark);
  if (!UpdateSong(stored)) {
    LogLine(kLongLogBufferBytes, "CMervale::MoveSong - Update failed, id = %ld",
            static_cast<long>(songID));
    return false;
  }
  LogLine(kLongLogBufferBytes, "CMervale::MoveSong - Moved id = %ld from %s to %s",
          static_cast<long>(songID), from.c_str(), stored.FilePath);
  song = stored;
  return true;
}

int32_t MVRENG_CMervale::ImportSong(HWND hwnd, int importFlags, TMVR_ImportEntry& entry,
                                    bool singleImport, int32_t*) {
  CPCMSound sound;
  CRefObj* stream = new (std::nothrow) CFileObj();
  TMVR_Song song;
  int32_t result = kImportUnreadable;
  if (strnlen(entry.path, sizeof(entry.path)) == sizeof(entry.path)) {
    // A path without its terminator within 260 bytes would be read past its end.
    Log("Mervale::ImportSong - Path too long, passed over");
    _TellPassedOver(std::string(entry.path, sizeof(entry.path)).c_str(),
                    ImportRefusal::kPathTooLong);
  } else {
    result = QualifyAndStore(*this, hwnd, importFlags, entry, singleImport, sound, stream, song);
  }
  DeleteRefObject(&stream);
  return result;  // the sound object goes after the stream
}
