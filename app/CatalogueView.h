// The names of the catalogue records that songs link to, as the program shows them: a song's
// genre text (a genre outside the 126 names, or several, lives in "Genres") and its album
// artist (of its album in "Albums", or in "Artists"). A snapshot of one library, read when a
// session opens it and again after each import; safe from any thread (one lock around the
// snapshot).
#pragma once

#include <string>

#include "engine/WDB_Query.h"
#include "library/MVRENG_CMervale.h"

// Reads the snapshot from the open library of `engine`, replacing the one before. False (the
// snapshot then empty) when a catalogue could not be read.
bool LoadCatalogueView(MVRENG_CMervale& engine);
// Every genre of the song: its "Genres" record's name when it links one ("Post-Rock", "Rock;
// Post-Rock"), else the name of its genre number; "" for none.
std::string SongGenreText(const TMVR_Song& song);
// The song's first genre, the one it is counted under ("Rock" of "Rock; Post-Rock").
std::string SongFirstGenre(const TMVR_Song& song);
// The song's album artist: the artist of its "Albums" record (which its songs share), else its
// "Artists" record's name, else the song's own artist (a song imported before albums were
// linked).
std::string SongAlbumArtist(const TMVR_Song& song);
// The links through which a song's genre text is found: its "GenreID" naming a "Genres" record.
// A term on "Genre" with them tests the genre text as SongGenreText shows it.
WDB_TextLinks GenreLinks();
// The links through which a song's album artist is found, its "AlbumID" and then its "ArtistID":
// a term on "Artist" with them tests the album artist as SongAlbumArtist shows it.
WDB_TextLinks AlbumArtistLinks();
