// The plain records the library engine exchanges with the application. Songs, sources, burns
// (also burn failures), playlists, artists, albums and genres; lists of them come back as
// VXList<T> by value. Plain data; the caller owns what it passes in.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/VXList.h"
#include "schema/LibraryFields.h"

// Bit 31 of "Flags": the deleted mark of songs, artists, albums and genres.
inline constexpr uint32_t kDeletedMark = 0x80000000u;
// Bit 30 of a song's "Flags", beside the deleted mark: an update set the mark because the song's
// file was gone (MarkSongGone), so the update that finds the file again clears both. Without the
// deleted mark it means nothing; a mark the user makes (DeleteSong) clears it.
inline constexpr uint32_t kGoneMark = 0x40000000u;
// The type of a source that names a folder tree the library imports from (its library path with
// the closing backslash): what an update of the whole library walks for new files.
inline constexpr int32_t kSourceMusicFolder = 16;

// One song: the numbers of "Songs" in field order, each at its natural alignment (so MaxAmp sits on
// 8 bytes on 32-bit targets too), then its texts in field order; the members are those of
// MERVALE_SONG_FIELDS (schema/LibraryFields.h). A default-constructed song is all zero.
class TMVR_Song {
 public:
  MERVALE_SONG_FIELDS(MERVALE_DECLARE_ALIGNED_NUMBER, MERVALE_SKIP_FIELD)
  MERVALE_SONG_FIELDS(MERVALE_SKIP_FIELD, MERVALE_DECLARE_TEXT)

  TMVR_Song() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};

class TMVR_Source {
 public:
  int32_t SourceID = 0;
  int32_t Type = 0;
  char Name[256] = {};
};

// A burn, or a burn failure when FailCode > 0. Numbers is carried, never filled by the library.
struct TMVR_Burn {
  int32_t BurnID;
  int32_t Date;
  int32_t Time;
  int16_t MediaSize;
  int16_t Mode;
  uint32_t Flags;
  VXList<int32_t> Numbers;
  int16_t FailCode;
  int16_t Track;
  int32_t Spare1;
  int32_t Spare2;
};

class TMVR_Playlist {
 public:
  int32_t ListID = 0;
  int32_t CatID = 0;
  VXList<int32_t> Numbers;
  char Name[32] = {};
};

struct TMVR_Artist {
  int32_t ArtistID;
  char Name[256];
  uint32_t Flags;
};

class TMVR_Album {
 public:
  int32_t AlbumID;
  int16_t Year;
  int16_t Genre;
  uint32_t Flags;
  char Name[256];
  char Artist[256];
};

class TMVR_Genre {
 public:
  int32_t GenreID;
  uint32_t Flags;
  int16_t Genre;
  char Name[256];
};
