// The nine table classes of the music library. Each binds one plain member per field (named after
// the field, of exactly its width) and builds its definition with Create(); members, definition
// and binding come from the table's field list in schema/LibraryFields.h. A table read from a
// file takes its definition from the file instead. Same threading rule as WDB_CTable.
#pragma once

#include <cstdint>

#include "engine/WDB_CTable.h"
#include "schema/LibraryRecords.h"

// "Songs": one record per music file; indexes on "SongID", "Title" and "FilePath".
class CTSongs : public WDB_CTable {
 public:
  MERVALE_SONG_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 100;  // the declared margin
  CTSongs() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  // Binds as every class does. From the buffer, a table defined exactly as Create() defines it
  // (the same names and widths in the same order) copies each member from its known offset
  // instead of finding its field by name: the same bytes.
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
  // Fills `song` from the current record (artist and album without leading blanks).
  virtual void XferToSong(TMVR_Song& song);
  // Fills `song` from the bound members as they stand: what XferToSong gives while they still
  // hold the current record as the last move, seek or refresh read it, without binding again.
  void XferReadToSong(TMVR_Song& song);
  // Fills the bound members and the record buffer from `song`, all but "SongID".
  virtual void XferFromSong(TMVR_Song& song);

 private:
  // Whether the definition is the one Create() builds, as found at DefinitionVersion()
  // `declaredCheckedAt_`.
  bool DefinedAsDeclared();
  uint64_t declaredCheckedAt_ = UINT64_MAX;
  bool declared_ = false;
};

// "Sources": named sources of songs.
class CTSources : public WDB_CTable {
 public:
  MERVALE_SOURCE_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 50;  // the declared margin
  CTSources() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
};

// "Burns": one record per burn.
class CTBurns : public WDB_CTable {
 public:
  MERVALE_BURN_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 50;  // the declared margin
  CTBurns() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
  // Date, Time, MediaSize, Mode and Flags from `burn`; never the identifier.
  virtual void XferFromBurn(TMVR_Burn& burn);
  // `burn` cleared, then filled from the current record (FailCode and Track stay 0).
  virtual void XferToBurn(TMVR_Burn& burn);
};

// "BurnFails": one record per failed burn. Members in the order of CTBurns plus the two
// additions; the fields have "FailCode" and "Track" before "Flags".
class CTBurnFails : public WDB_CTable {
 public:
  MERVALE_BURN_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)
  MERVALE_BURN_FAIL_ADDED_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 50;  // the declared margin
  CTBurnFails() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
  virtual void XferFromBurnFail(TMVR_Burn& burn);
  virtual void XferToBurnFail(TMVR_Burn& burn);
};

// "Playlists".
class CTPlaylists : public WDB_CTable {
 public:
  MERVALE_PLAYLIST_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 50;  // the declared margin
  CTPlaylists() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
  // "Name" (at most 31 bytes, zero-filled) and "CatID" from `list`; the identifier is not taken.
  virtual void XferFromPlaylist(TMVR_Playlist& list);
  // `list` cleared, then ListID, CatID and Name from the current record.
  virtual void XferToPlaylist(TMVR_Playlist& list);
};

// "PlaylistCats": playlist categories.
class CTPlaylistCats : public WDB_CTable {
 public:
  MERVALE_PLAYLIST_CAT_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 50;  // the declared margin
  CTPlaylistCats() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
};

// "Artists"; index on "ArtistID".
class CTArtists : public WDB_CTable {
 public:
  MERVALE_ARTIST_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 100;  // the declared margin
  CTArtists() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
};

// "Albums"; index on "AlbumID".
class CTAlbums : public WDB_CTable {
 public:
  MERVALE_ALBUM_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 100;  // the declared margin
  CTAlbums() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
};

// "Genres"; index on "GenreID".
class CTGenres : public WDB_CTable {
 public:
  MERVALE_GENRE_FIELDS(MERVALE_DECLARE_NUMBER, MERVALE_DECLARE_TEXT)

  static constexpr int32_t kMargin = 100;  // the declared margin
  CTGenres() : WDB_CTable(nullptr) { declaredMargin = kMargin; }
  void ExchangeFields(bool toBuffer) override;
  virtual bool Create();
};
