// The fields of the nine library tables, each table's in record order, written once. The table
// classes' bound members, their definitions and bindings, the song record and the record
// transfers are all expanded from these lists, and compile-time checks hold every member to its
// field's width (schema/LibraryTables.cpp). Preprocessor lists only; no state.
//
// A list is called with two macros and calls one of them per field:
//   NUMBER(member, type code, member type)  a number field, as wide as its type code says;
//   TEXT(member, declared size)             a text field, a char array of exactly that size.
// The member carries the field of its own name ("SongID" in SongID).
#pragma once

#include <cstdint>

#include "engine/WDB_Field.h"

// "Songs": 35 fields, 4488 bytes.
#define MERVALE_SONG_FIELDS(NUMBER, TEXT)       \
  NUMBER(SongID, WDB_TYPE_ID, int32_t)          \
  TEXT(Title, 256)                              \
  TEXT(TrackName, 512)                          \
  TEXT(Artist, 256)                             \
  TEXT(Album, 256)                              \
  TEXT(MCDI, 804)                               \
  TEXT(Comment, 2048)                           \
  TEXT(FilePath, 260)                           \
  NUMBER(Genre, WDB_TYPE_SHORT, int16_t)        \
  NUMBER(Year, WDB_TYPE_SHORT, int16_t)         \
  NUMBER(BPM, WDB_TYPE_SHORT, int16_t)          \
  NUMBER(Length, WDB_TYPE_LONG, int32_t)        \
  NUMBER(Format, WDB_TYPE_SHORT, int16_t)       \
  NUMBER(SourceID, WDB_TYPE_FOREIGNID, int32_t) \
  NUMBER(Plays, WDB_TYPE_LONG, int32_t)         \
  NUMBER(BurnID, WDB_TYPE_FOREIGNID, int32_t)   \
  NUMBER(TrackNum, WDB_TYPE_SHORT, int16_t)     \
  NUMBER(TrackCount, WDB_TYPE_SHORT, int16_t)   \
  NUMBER(FileSize, WDB_TYPE_LONG, int32_t)      \
  NUMBER(FileDate, WDB_TYPE_LONG, int32_t)      \
  NUMBER(ImportDate, WDB_TYPE_LONG, int32_t)    \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)        \
  NUMBER(BitRate, WDB_TYPE_SHORT, int16_t)      \
  NUMBER(SampleRate, WDB_TYPE_SHORT, int16_t)   \
  NUMBER(Channels, WDB_TYPE_SHORT, int16_t)     \
  NUMBER(StartMil, WDB_TYPE_LONG, int32_t)      \
  NUMBER(EndMil, WDB_TYPE_LONG, int32_t)        \
  NUMBER(AutoStartMil, WDB_TYPE_LONG, int32_t)  \
  NUMBER(AutoEndMil, WDB_TYPE_LONG, int32_t)    \
  NUMBER(MaxAmp, WDB_TYPE_QWORD, uint64_t)      \
  NUMBER(Tag, WDB_TYPE_SHORT, int16_t)          \
  NUMBER(PlayDate, WDB_TYPE_LONG, int32_t)      \
  NUMBER(ArtistID, WDB_TYPE_FOREIGNID, int32_t) \
  NUMBER(AlbumID, WDB_TYPE_FOREIGNID, int32_t)  \
  NUMBER(GenreID, WDB_TYPE_FOREIGNID, int32_t)

// "Sources": 264 bytes.
#define MERVALE_SOURCE_FIELDS(NUMBER, TEXT) \
  NUMBER(SourceID, WDB_TYPE_ID, int32_t)    \
  NUMBER(Type, WDB_TYPE_LONG, int32_t)      \
  TEXT(Name, 256)

// The first five fields of "Burns" and of "BurnFails".
#define MERVALE_BURN_LEADING_FIELDS(NUMBER, TEXT) \
  NUMBER(BurnID, WDB_TYPE_ID, int32_t)            \
  NUMBER(Date, WDB_TYPE_LONG, int32_t)            \
  NUMBER(Time, WDB_TYPE_LONG, int32_t)            \
  NUMBER(MediaSize, WDB_TYPE_SHORT, int16_t)      \
  NUMBER(Mode, WDB_TYPE_SHORT, int16_t)

// The two fields "BurnFails" adds to those of "Burns".
#define MERVALE_BURN_FAIL_ADDED_FIELDS(NUMBER, TEXT) \
  NUMBER(FailCode, WDB_TYPE_SHORT, int16_t)          \
  NUMBER(Track, WDB_TYPE_SHORT, int16_t)

// "Burns": 20 bytes.
#define MERVALE_BURN_FIELDS(NUMBER, TEXT)   \
  MERVALE_BURN_LEADING_FIELDS(NUMBER, TEXT) \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)

// "BurnFails": the fields of "Burns" with the two additions before "Flags"; 24 bytes.
#define MERVALE_BURN_FAIL_FIELDS(NUMBER, TEXT) \
  MERVALE_BURN_LEADING_FIELDS(NUMBER, TEXT)    \
  MERVALE_BURN_FAIL_ADDED_FIELDS(NUMBER, TEXT) \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)

// "Playlists": 40 bytes.
#define MERVALE_PLAYLIST_FIELDS(NUMBER, TEXT) \
  NUMBER(ListID, WDB_TYPE_ID, int32_t)        \
  TEXT(Name, 32)                              \
  NUMBER(CatID, WDB_TYPE_FOREIGNID, int32_t)

// "PlaylistCats": 36 bytes.
#define MERVALE_PLAYLIST_CAT_FIELDS(NUMBER, TEXT) \
  NUMBER(ListCatID, WDB_TYPE_ID, int32_t)         \
  TEXT(Name, 32)

// "Artists": 264 bytes.
#define MERVALE_ARTIST_FIELDS(NUMBER, TEXT) \
  NUMBER(ArtistID, WDB_TYPE_ID, int32_t)    \
  TEXT(Name, 256)                           \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)

// "Albums": 524 bytes.
#define MERVALE_ALBUM_FIELDS(NUMBER, TEXT) \
  NUMBER(AlbumID, WDB_TYPE_ID, int32_t)    \
  TEXT(Name, 256)                          \
  TEXT(Artist, 256)                        \
  NUMBER(Year, WDB_TYPE_SHORT, int16_t)    \
  NUMBER(Genre, WDB_TYPE_SHORT, int16_t)   \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)

// "Genres": 266 bytes.
#define MERVALE_GENRE_FIELDS(NUMBER, TEXT) \
  NUMBER(GenreID, WDB_TYPE_ID, int32_t)    \
  TEXT(Name, 256)                          \
  NUMBER(Flags, WDB_TYPE_LONG, uint32_t)   \
  NUMBER(Genre, WDB_TYPE_SHORT, int16_t)

// What a list's fields become in a class: one member per field, named after it and of exactly its
// width (a number member at its natural alignment, if asked); MERVALE_SKIP_FIELD leaves a field
// out, for declaring the numbers and the texts apart.
#define MERVALE_DECLARE_NUMBER(member, type, Type) Type member;
#define MERVALE_DECLARE_ALIGNED_NUMBER(member, type, Type) alignas(sizeof(Type)) Type member;
#define MERVALE_DECLARE_TEXT(member, size) char member[size];
#define MERVALE_SKIP_FIELD(...)
