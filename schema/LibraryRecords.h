// The plain records the library engine exchanges with the application. Songs, sources, burns
// (also burn failures), playlists, artists, albums and genres; lists of them come back as
// VXList<T> by value. Plain data; the caller owns what it passes in.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/VXList.h"

// Bit 31 of "Flags": the deleted mark of songs, artists, albums and genres.
inline constexpr uint32_t kDeletedMark = 0x80000000u;

// One song; numbers first, then texts. A default-constructed song is all zero.
class TMVR_Song {
 public:
  int32_t SongID;
  int16_t Genre;
  int16_t Year;
  int16_t BPM;
  int32_t Length;
  int16_t Format;
  int32_t SourceID;
  int32_t Plays;
  int32_t BurnID;
  int16_t TrackNum;
  int16_t TrackCount;
  int32_t FileSize;
  int32_t FileDate;
  int32_t ImportDate;
  uint32_t Flags;
  int16_t BitRate;
  int16_t SampleRate;
  int16_t Channels;
  int32_t StartMil;
  int32_t EndMil;
  int32_t AutoStartMil;
  int32_t AutoEndMil;
  alignas(8) uint64_t MaxAmp;
  int16_t Tag;
  int32_t PlayDate;
  int32_t ArtistID;
  int32_t AlbumID;
  int32_t GenreID;
  char Title[256];
  char TrackName[512];
  char Artist[256];
  char Album[256];
  char MCDI[804];
  char Comment[2048];
  char FilePath[260];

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
