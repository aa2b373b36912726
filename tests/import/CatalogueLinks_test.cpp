// Tests of what the import stores of albums, artists and genres as a collection holds them: a
// tree of tagged files (written by TagLib) with a two-disc album in disc folders, one as "1-01"
// files, compilations of 20 artists with and without their flag, and an album artist on some
// tracks only; genres outside the 126 names and the common spellings of the names; BPM and disc.

#include <gtest/gtest.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <map>
#include <set>
#include <string>

#include "engine/WDB_Query.h"
#include "schema/FixedText.h"

#include "tests/import/ImportTestSupport.h"

namespace {

using mervale_test::Bytes;

class CatalogueLinksTest : public mervale_test::ImportTest {
 protected:
  // An MP3 at the library path `path` whose ID3v2 tag holds `fields` (none: no tag at all).
  void WriteMp3(const std::string& path, const std::map<std::string, std::string>& fields) {
    Write(path, mervale_test::MpegAudio(40));
    if (fields.empty()) return;
    TagLib::MPEG::File mp3(Host(path).c_str());
    TagLib::PropertyMap map;
    for (const auto& [key, value] : fields) {
      map[key] = TagLib::StringList(TagLib::String(value, TagLib::String::UTF8));
    }
    mp3.ID3v2Tag(true)->setProperties(map);
    ASSERT_TRUE(mp3.save()) << path;
  }

  void ImportTree(const char* folder) {
    std::string start = folder;
    VXList<TVXPath> skip;
    Run([&] { ASSERT_TRUE(engine.ImportAllFolders(window, kImportMpeg, start.data(), skip)); });
  }

  TMVR_Song Song(const std::string& path) {
    TMVR_Song song;
    EXPECT_TRUE(engine.FindSongByPath(song, path.c_str(), 0)) << path;
    return song;
  }

  TMVR_Album Album(int32_t id) {
    TMVR_Album album{};
    EXPECT_TRUE(engine.GetAlbum(id, album, false)) << id;
    return album;
  }

  std::string ArtistName(int32_t id) {
    TMVR_Artist artist{};
    EXPECT_TRUE(engine.GetArtist(id, artist, false)) << id;
    return artist.Name;
  }

  std::string GenreName(int32_t id) {
    TMVR_Genre genre{};
    EXPECT_TRUE(engine.GetGenre(id, genre, false)) << id;
    return genre.Name;
  }
};

TEST_F(CatalogueLinksTest, DiscFoldersAndDiscNamesMakeOneAlbum) {
  for (int disc = 1; disc <= 2; ++disc) {
    for (int track = 1; track <= 2; ++track) {
      WriteMp3(
          "D:\\Music\\The Wall\\CD" + std::to_string(disc) + "\\0" + std::to_string(track) + ".mp3",
          {{"TITLE", "Song " + std::to_string(disc) + std::to_string(track)},
           {"ARTIST", "Pink Floyd"},
           {"ALBUM", "The Wall"},
           {"TRACKNUMBER", std::to_string(track)},
           {"DISCNUMBER", std::to_string(disc) + "/2"}});
    }
  }
  // Untagged: the folder names artist and album, the file names disc and track.
  for (const char* name : {"1-01 Opening.mp3", "1-02 Middle.mp3", "2-01 Closing.mp3"}) {
    WriteMp3(std::string("D:\\Music\\Band - Double\\") + name, {});
  }
  ImportTree("D:\\Music");

  const TMVR_Song wall = Song("D:\\Music\\The Wall\\CD1\\01.mp3");
  ASSERT_GT(wall.AlbumID, 0);
  for (const char* path : {"D:\\Music\\The Wall\\CD1\\02.mp3", "D:\\Music\\The Wall\\CD2\\01.mp3",
                           "D:\\Music\\The Wall\\CD2\\02.mp3"}) {
    EXPECT_EQ(Song(path).AlbumID, wall.AlbumID) << path;
  }
  const TMVR_Song second = Song("D:\\Music\\The Wall\\CD2\\02.mp3");
  EXPECT_EQ(second.AutoStartMil, 2);  // the disc number
  EXPECT_EQ(second.AutoEndMil, 2);    // of two
  EXPECT_EQ(second.TrackNum, 2);
  EXPECT_STREQ(Album(wall.AlbumID).Name, "The Wall");
  EXPECT_STREQ(Album(wall.AlbumID).Artist, "Pink Floyd");
  EXPECT_EQ(ArtistName(wall.ArtistID), "Pink Floyd");

  const TMVR_Song opening = Song("D:\\Music\\Band - Double\\1-01 Opening.mp3");
  const TMVR_Song closing = Song("D:\\Music\\Band - Double\\2-01 Closing.mp3");
  EXPECT_STREQ(opening.Title, "Opening");
  EXPECT_STREQ(opening.Album, "Double");
  EXPECT_EQ(opening.AutoStartMil, 1);
  EXPECT_EQ(closing.AutoStartMil, 2);
  EXPECT_EQ(closing.TrackNum, 1);
  ASSERT_GT(opening.AlbumID, 0);
  EXPECT_EQ(closing.AlbumID, opening.AlbumID);
  EXPECT_NE(opening.AlbumID, wall.AlbumID);
}

TEST_F(CatalogueLinksTest, CompilationsAreOneAlbumUnderTheirAlbumArtist) {
  for (int i = 1; i <= 20; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    WriteMp3("D:\\Music\\Hits\\" + number + ".mp3", {{"TITLE", "Hit " + number},
                                                     {"ARTIST", "Artist " + number},
                                                     {"ALBUM", "Hits"},
                                                     {"TRACKNUMBER", std::to_string(i)},
                                                     {"COMPILATION", "1"}});
    WriteMp3("D:\\Music\\Unflagged\\" + number + ".mp3",
             {{"TITLE", "Tune " + number}, {"ARTIST", "Singer " + number}, {"ALBUM", "Mixed"}});
  }
  // The album artist on some tracks only.
  WriteMp3("D:\\Music\\Some\\1.mp3", {{"TITLE", "One"},
                                      {"ARTIST", "The Band feat. Guest"},
                                      {"ALBUMARTIST", "The Band"},
                                      {"ALBUM", "Some"}});
  WriteMp3("D:\\Music\\Some\\2.mp3", {{"TITLE", "Two"}, {"ARTIST", "The Band"}, {"ALBUM", "Some"}});
  ImportTree("D:\\Music");

  for (const char* folder : {"Hits", "Unflagged"}) {
    std::set<int32_t> albums;
    for (int i = 1; i <= 20; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      albums.insert(Song(std::string("D:\\Music\\") + folder + "\\" + number + ".mp3").AlbumID);
    }
    ASSERT_EQ(albums.size(), 1u) << folder;
    ASSERT_GT(*albums.begin(), 0) << folder;
    EXPECT_STREQ(Album(*albums.begin()).Artist, "Various Artists") << folder;
  }
  const TMVR_Song hit = Song("D:\\Music\\Hits\\07.mp3");
  EXPECT_STREQ(hit.Artist, "Artist 07");  // the performer stays
  EXPECT_EQ(ArtistName(hit.ArtistID), "Various Artists");
  EXPECT_NE(Album(hit.AlbumID).Flags & MVRENG_CMervale::kAlbumCompilation, 0u);

  const TMVR_Song one = Song("D:\\Music\\Some\\1.mp3");
  const TMVR_Song two = Song("D:\\Music\\Some\\2.mp3");
  EXPECT_EQ(one.AlbumID, two.AlbumID);
  EXPECT_STREQ(Album(one.AlbumID).Artist, "The Band");
  EXPECT_EQ(ArtistName(one.ArtistID), "The Band");
  EXPECT_EQ(ArtistName(two.ArtistID), "The Band");
}

TEST_F(CatalogueLinksTest, GenresByNameAndEverySpellingOfTheList) {
  auto number = [](const char* listed) {
    for (int16_t i = 0; i < kGenreCount; ++i) {
      if (std::string(GenreNames[i]) == listed) return i;
    }
    ADD_FAILURE() << listed;
    return int16_t{-1};
  };
  struct Case {
    const char* genre;
    int16_t number;          // the song's "Genre"
    const char* recordName;  // the "GenreID" record's, or null for none
  };
  const Case cases[] = {
      {"AlternRock", number("AlternRock"), nullptr},
      {"Alternative Rock", number("AlternRock"), nullptr},
      {"Jazz+Funk", number("Jazz+Funk"), nullptr},
      {"jazz-funk", number("Jazz+Funk"), nullptr},
      {"Psychadelic", number("Psychadelic"), nullptr},
      {"Psychedelic", number("Psychadelic"), nullptr},
      {"Folk-Rock", number("Folk-Rock"), nullptr},
      {"Folk Rock", number("Folk-Rock"), nullptr},
      {"Bebob", number("Bebob"), nullptr},
      {"Bebop", number("Bebob"), nullptr},
      {"Avantgarde", number("Avantgarde"), nullptr},
      {"Avant-garde", number("Avantgarde"), nullptr},
      {"Acapella", number("Acapella"), nullptr},
      {"A Cappella", number("Acapella"), nullptr},
      {"Dance Hall", number("Dance Hall"), nullptr},
      {"Dancehall", number("Dance Hall"), nullptr},
      {"(17)", number("Rock"), nullptr},
      {"Post-Rock", 255, "Post-Rock"},
      {"post-rock", 255, "Post-Rock"},  // the record of that name, in any case
      {"J-Pop", 255, "J-Pop"},
      {"Rock; Post-Rock", number("Rock"), "Rock; Post-Rock"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = "D:\\G\\" + std::to_string(index++) + ".mp3";
    WriteMp3(path, {{"TITLE", "t"}, {"GENRE", c.genre}, {"BPM", "96"}});
  }
  ImportTree("D:\\G");
  index = 0;
  for (const Case& c : cases) {
    const TMVR_Song song = Song("D:\\G\\" + std::to_string(index++) + ".mp3");
    EXPECT_EQ(song.Genre, c.number) << c.genre;
    EXPECT_EQ(song.BPM, 96) << c.genre;
    if (c.recordName == nullptr) {
      EXPECT_EQ(song.GenreID, 0) << c.genre;
    } else {
      ASSERT_GT(song.GenreID, 0) << c.genre;
      EXPECT_EQ(GenreName(song.GenreID), c.recordName) << c.genre;
    }
  }
  EXPECT_EQ(Song("D:\\G\\17.mp3").GenreID, Song("D:\\G\\18.mp3").GenreID);
}

TEST_F(CatalogueLinksTest, AStoredGenreRecordIsTakenAndIdentifierZeroNamesNone) {
  TMVR_Genre stored{};
  stored.GenreID = -1;
  CopyCString(stored.Name, "Shoegaze");
  stored.Genre = 255;
  ASSERT_TRUE(engine.UpdateGenre(stored));
  ASSERT_EQ(stored.GenreID, 0);  // the first record of an empty catalogue
  WriteMp3("D:\\G\\a.mp3", {{"TITLE", "t"}, {"GENRE", "Shoegaze"}});
  WriteMp3("D:\\G\\b.mp3", {{"TITLE", "t"}, {"GENRE", "Dream Pop"}});
  ImportTree("D:\\G");
  // Record 0 was the application's: the import links only records above 0 and found none of
  // that name, so it added one.
  const TMVR_Song a = Song("D:\\G\\a.mp3");
  ASSERT_GT(a.GenreID, 0);
  EXPECT_EQ(GenreName(a.GenreID), "Shoegaze");
  EXPECT_EQ(GenreName(Song("D:\\G\\b.mp3").GenreID), "Dream Pop");
}

}  // namespace
