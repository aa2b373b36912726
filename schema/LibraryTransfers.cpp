// The transfer operations of the song, burn, burn-failure and playlist tables: values move between
// a table's bound members and the records the application holds. None moves the cursor or
// commits; the caller positions the table first ("to") or announces the change first ("from").
// Same threading rule as the tables.

#include <cstring>

#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

namespace {

// `to` zero-filled, then the text of `from` without its leading spaces, tabs and line feeds.
template <size_t N>
void CopyTrimmedText(char (&to)[N], const char (&from)[N]) {
  size_t start = 0;
  while (start < N && (from[start] == ' ' || from[start] == '\t' || from[start] == '\n')) start++;
  CopyFixedText(to, from + start, N - start);
}

// Every number member of `burn` 0 and its Numbers emptied.
void ClearBurn(TMVR_Burn& burn) {
  burn.BurnID = 0;
  burn.Date = 0;
  burn.Time = 0;
  burn.MediaSize = 0;
  burn.Mode = 0;
  burn.Flags = 0;
  burn.Numbers.RemoveAll();
  burn.FailCode = 0;
  burn.Track = 0;
  burn.Spare1 = 0;
  burn.Spare2 = 0;
}

// The members "Burns" and "BurnFails" share, into a table's bound members (never the identifier).
template <typename Table>
void BurnMembersFrom(Table& table, const TMVR_Burn& burn) {
  table.Date = burn.Date;
  table.Time = burn.Time;
  table.MediaSize = burn.MediaSize;
  table.Mode = burn.Mode;
  table.Flags = burn.Flags;
}

// `burn` cleared, then given the shared members of a table's current record.
template <typename Table>
void BurnMembersTo(const Table& table, TMVR_Burn& burn) {
  ClearBurn(burn);
  burn.BurnID = table.BurnID;
  burn.Date = table.Date;
  burn.Time = table.Time;
  burn.MediaSize = table.MediaSize;
  burn.Mode = table.Mode;
  burn.Flags = table.Flags;
}

}  // namespace

void CTSongs::XferToSong(TMVR_Song& song) {
  ExchangeFields(false);
  song.SongID = SongID;
  CopyFixedText(song.Title, Title);
  CopyFixedText(song.TrackName, TrackName);
  CopyTrimmedText(song.Artist, Artist);
  CopyTrimmedText(song.Album, Album);
  CopyFixedText(song.MCDI, MCDI);
  CopyFixedText(song.Comment, Comment);
  CopyFixedText(song.FilePath, FilePath);
  song.Genre = Genre;
  song.Year = Year;
  song.BPM = BPM;
  song.Length = Length;
  song.Format = Format;
  song.SourceID = SourceID;
  song.Plays = Plays;
  song.BurnID = BurnID;
  song.TrackNum = TrackNum;
  song.TrackCount = TrackCount;
  song.FileSize = FileSize;
  song.FileDate = FileDate;
  song.ImportDate = ImportDate;
  song.Flags = Flags;
  song.BitRate = BitRate;
  song.SampleRate = SampleRate;
  song.Channels = Channels;
  song.StartMil = StartMil;
  song.EndMil = EndMil;
  song.AutoStartMil = AutoStartMil;
  song.AutoEndMil = AutoEndMil;
  song.MaxAmp = MaxAmp;
  song.Tag = Tag;
  song.PlayDate = PlayDate;
  song.ArtistID = ArtistID;
  song.AlbumID = AlbumID;
  song.GenreID = GenreID;
}

void CTSongs::XferFromSong(TMVR_Song& song) {
  CopyFixedText(Title, song.Title);
  CopyFixedText(TrackName, song.TrackName);
  CopyFixedText(Artist, song.Artist);
  CopyFixedText(Album, song.Album);
  CopyFixedText(MCDI, song.MCDI);
  CopyFixedText(Comment, song.Comment);
  CopyFixedText(FilePath, song.FilePath);
  Genre = song.Genre;
  Year = song.Year;
  BPM = song.BPM;
  Length = song.Length;
  Format = song.Format;
  SourceID = song.SourceID;
  Plays = song.Plays;
  BurnID = song.BurnID;
  TrackNum = song.TrackNum;
  TrackCount = song.TrackCount;
  FileSize = song.FileSize;
  FileDate = song.FileDate;
  ImportDate = song.ImportDate;
  Flags = song.Flags;
  BitRate = song.BitRate;
  SampleRate = song.SampleRate;
  Channels = song.Channels;
  StartMil = song.StartMil;
  EndMil = song.EndMil;
  AutoStartMil = song.AutoStartMil;
  AutoEndMil = song.AutoEndMil;
  MaxAmp = song.MaxAmp;
  Tag = song.Tag;
  PlayDate = song.PlayDate;
  ArtistID = song.ArtistID;
  AlbumID = song.AlbumID;
  GenreID = song.GenreID;
  ExchangeFields(true);
}

void CTBurns::XferFromBurn(TMVR_Burn& burn) {
  BurnMembersFrom(*this, burn);
  ExchangeFields(true);
}

void CTBurns::XferToBurn(TMVR_Burn& burn) {
  ExchangeFields(false);
  BurnMembersTo(*this, burn);
}

void CTBurnFails::XferFromBurnFail(TMVR_Burn& burn) {
  BurnMembersFrom(*this, burn);
  FailCode = burn.FailCode;
  Track = burn.Track;
  ExchangeFields(true);
}

void CTBurnFails::XferToBurnFail(TMVR_Burn& burn) {
  ExchangeFields(false);
  BurnMembersTo(*this, burn);
  burn.FailCode = FailCode;
  burn.Track = Track;
}

void CTPlaylists::XferFromPlaylist(TMVR_Playlist& list) {
  CatID = list.CatID;
  ExchangeFields(true);
}

void CTPlaylists::XferToPlaylist(TMVR_Playlist& list) {
  ExchangeFields(false);
  list.ListID = 0;
  list.CatID = 0;
  list.Numbers.RemoveAll();
  std::memset(list.Name, 0, sizeof(list.Name));
  list.ListID = ListID;
  list.CatID = CatID;
}
