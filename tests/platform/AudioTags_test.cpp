// Tests of the tag fields the audio reader gives, over generated files tagged by TagLib's writer:
// every field of every tag kind (album artist, disc, BPM, compilation, several artists and
// genres), genre numbers and spellings, the comment a person wrote beside a player's own ones,
// dates, and an ID3v2 tag with one damaged frame.

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/commentsframe.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

#include <string>
#include <vector>

#include "platform/AudioFile.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mervale_test::Bytes;

// The host path of the file that ReadTags opens as C:\t\<name>; the two must keep naming the same
// folder.
std::filesystem::path Host(const std::string& name) {
  return mervale_test::DriveFolder('C') / "t" / name;
}

// Reads C:\t\<name>; fails the test when the file is not read as audio.
platform::AudioTags ReadTags(const std::string& name) {
  // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
  // After a failure the caller goes on with whatever tags info then holds.
  platform::AudioInfo info;
  EXPECT_TRUE(platform::ReadAudioFile(("C:\\t\\" + name).c_str(), &info)) << name;
  return info.tags;
}

// The values are decoded as UTF-8, not as TagLib's default of Latin-1.
TagLib::StringList Strings(std::initializer_list<const char*> values) {
  TagLib::StringList list;
  for (const char* value : values) list.append(TagLib::String(value, TagLib::String::UTF8));
  return list;
}

// The named fields every kind of tag is given; what each kind can hold is read back.
TagLib::PropertyMap FullTag() {
  // Some values are made to be split by the reader: "3/12" gives track 3 of 12, "2/3" disc 2 of 3,
  // and the date the year 2003. Artist and genre have two values to show how lists are kept or
  // joined.
  TagLib::PropertyMap map;
  map["TITLE"] = Strings({"Song"});
  map["ARTIST"] = Strings({"Alpha", "Beta"});
  map["ALBUM"] = Strings({"Record"});
  map["ALBUMARTIST"] = Strings({"The Band"});
  map["COMMENT"] = Strings({"Played live"});
  map["GENRE"] = Strings({"Post-Rock", "Shoegaze"});
  map["DATE"] = Strings({"2003-05-04"});
  map["TRACKNUMBER"] = Strings({"3/12"});
  map["DISCNUMBER"] = Strings({"2/3"});
  map["BPM"] = Strings({"128"});
  map["COMPILATION"] = Strings({"1"});
  return map;
}

// For file types whose own setProperties reaches the tag under test. MP3 and WAV can hold more
// than one kind of tag, so they have writers below that pick one.
template <typename TaggedFile>
bool WriteProperties(const std::filesystem::path& file, const TagLib::PropertyMap& map) {
  TaggedFile tagged(file.c_str());
  if (!tagged.isValid()) return false;
  tagged.setProperties(map);
  return tagged.save();
}

// Sets the fields on the ID3v2 tag itself, creating it first, since the generated audio has none.
bool WriteMp3(const std::filesystem::path& file, const TagLib::PropertyMap& map) {
  TagLib::MPEG::File mp3(file.c_str());
  if (!mp3.isValid()) return false;
  mp3.ID3v2Tag(true)->setProperties(map);
  return mp3.save();
}

// Writes to the ID3v2 tag of the WAV file and leaves the fields of its INFO list unset.
bool WriteWav(const std::filesystem::path& file, const TagLib::PropertyMap& map) {
  TagLib::RIFF::WAV::File wav(file.c_str());
  if (!wav.isValid()) return false;
  wav.ID3v2Tag()->setProperties(map);
  return wav.save();
}

// The save is limited to the APE tag, so the fields read from ape.mp3 cannot have come from an
// ID3v2 tag.
bool WriteApeInMp3(const std::filesystem::path& file, const TagLib::PropertyMap& map) {
  TagLib::MPEG::File mp3(file.c_str());
  if (!mp3.isValid()) return false;
  mp3.APETag(true)->setProperties(map);
  return mp3.save(TagLib::MPEG::File::APE);
}

// MpegAudio takes a count of frames of 24 ms. The added frame makes up for the division rounding
// down: 1000 ms gives 42 frames, or 1008 ms. The functions below give the other generators the
// plain signature that TagKind::make needs.
Bytes Mp3(int ms) { return mervale_test::MpegAudio(ms / 24 + 1); }
Bytes Wav(int ms) { return mervale_test::WavFile(ms); }
Bytes Wma(int ms) { return mervale_test::AsfFile(ms); }
Bytes Flac(int ms) { return mervale_test::FlacFile(ms); }
Bytes Aac(int ms) { return mervale_test::Mp4File(ms); }
Bytes Aiff(int ms) { return mervale_test::AiffFile(ms); }

// Ties a generator of untagged audio to the writer of one kind of tag, with flags for what that
// writer cannot store in full, so one test body can serve all the rows.
struct TagKind {
  const char* name;
  Bytes (*make)(int ms);
  bool (*write)(const std::filesystem::path&, const TagLib::PropertyMap&);
  bool holdsCompilation;  // TagLib's writer of the kind stores COMPILATION
  bool severalArtists;    // the kind holds several artists, not one text joined by the writer
  bool severalGenres;
};

// WMA is the one row with flags turned off: its writer joins the two artists into one text and
// does not store COMPILATION.
const TagKind kTagKinds[] = {
    {"id3v2.mp3", Mp3, WriteMp3, true, true, true},
    {"ape.mp3", Mp3, WriteApeInMp3, true, true, true},
    {"id3v2.wav", Wav, WriteWav, true, true, true},
    {"asf.wma", Wma, WriteProperties<TagLib::ASF::File>, false, false, true},
    {"xiph.flac", Flac, WriteProperties<TagLib::FLAC::File>, true, true, true},
    {"xiph.ogg", mervale_test::OggVorbisFile, WriteProperties<TagLib::Ogg::Vorbis::File>, true,
     true, true},
    {"xiph.opus", mervale_test::OpusFile, WriteProperties<TagLib::Ogg::Opus::File>, true, true,
     true},
    {"mp4.m4a", Aac, WriteProperties<TagLib::MP4::File>, true, true, true},
    {"id3v2.aiff", Aiff, WriteProperties<TagLib::RIFF::AIFF::File>, true, true, true},
    {"ape.ape", mervale_test::ApeFile, WriteProperties<TagLib::APE::File>, true, true, true},
    {"ape.mpc", mervale_test::MusepackFile, WriteProperties<TagLib::MPC::File>, true, true, true},
    {"ape.wv", mervale_test::WavPackFile, WriteProperties<TagLib::WavPack::File>, true, true, true},
    {"id3v2.tta", mervale_test::TrueAudioFile, WriteProperties<TagLib::TrueAudio::File>, true, true,
     true},
    {"xiph.spx", mervale_test::SpeexFile, WriteProperties<TagLib::Ogg::Speex::File>, true, true,
     true},
    {"xiph.oga", mervale_test::OggFlacFile, WriteProperties<TagLib::Ogg::FLAC::File>, true, true,
     true},
};

TEST(AudioTagsTest, EveryFieldOfEveryTagKind) {
  mervale_test::ResetDrive('C');
  for (const TagKind& kind : kTagKinds) {
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host(kind.name), kind.make(1000))) << kind.name;
    ASSERT_TRUE(kind.write(Host(kind.name), FullTag())) << kind.name;
    const platform::AudioTags tags = ReadTags(kind.name);
    EXPECT_EQ(tags.title, "Song") << kind.name;
    // Where both artists are stored, the reader joins them with "; ". For WMA the single space was
    // already put in by TagLib's writer, and the reader cannot split the names again.
    EXPECT_EQ(tags.artist, kind.severalArtists ? "Alpha; Beta" : "Alpha Beta") << kind.name;
    EXPECT_EQ(tags.album, "Record") << kind.name;
    EXPECT_EQ(tags.albumArtist, "The Band") << kind.name;
    EXPECT_EQ(tags.comment, "Played live") << kind.name;
    EXPECT_EQ(tags.year, 2003) << kind.name;
    EXPECT_EQ(tags.trackNumber, 3) << kind.name;
    EXPECT_EQ(tags.trackCount, 12) << kind.name;
    EXPECT_EQ(tags.discNumber, 2) << kind.name;
    EXPECT_EQ(tags.discCount, 3) << kind.name;
    EXPECT_EQ(tags.bpm, 128) << kind.name;
    // A kind that cannot store the flag is not checked at all, neither for true nor for false.
    if (kind.holdsCompilation) {
      EXPECT_TRUE(tags.compilation) << kind.name;
    }
    const std::vector<std::string> genres = kind.severalGenres
                                                ? std::vector<std::string>{"Post-Rock", "Shoegaze"}
                                                : std::vector<std::string>{"Post-Rock"};
    // The list keeps the stored spellings, while the single genre number stays unknown because
    // neither name maps to one.
    EXPECT_EQ(tags.genres, genres) << kind.name;
    EXPECT_EQ(tags.genre, platform::kUnknownGenre) << kind.name;
  }
}

TEST(AudioTagsTest, GenreNumbersRefinementsAndSpellings) {
  mervale_test::ResetDrive('C');
  struct Case {
    const char* tcon;
    std::vector<std::string> genres;
    int32_t genre;
  };
  // The list holds names and the number is the first one found: "(17)(18)" gives both names but
  // 17. A refinement follows the name of its number, as in Disco and Eurodisco, unless it repeats
  // it, as in "(17)Rock". Plain text keeps its spelling in the list, yet matches a number
  // regardless of letter case and of hyphen or space, so "jazz funk" is still 29.
  const Case cases[] = {
      {"(17)", {"Rock"}, 17},
      {"17", {"Rock"}, 17},
      {"(17)Rock", {"Rock"}, 17},
      {"(4)Eurodisco", {"Disco", "Eurodisco"}, 4},
      {"(17)(18)", {"Rock", "Techno"}, 17},
      {"Jazz-Funk", {"Jazz-Funk"}, 29},
      {"jazz funk", {"jazz funk"}, 29},
      {"ROCK", {"ROCK"}, 17},
      {"Post-Rock; J-Pop", {"Post-Rock", "J-Pop"}, 255},
      {"(RX)", {"Remix"}, 255},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host("g.mp3"), Mp3(500)));
    {
      // The inner block destroys the TagLib file, and so closes it, before the reader opens the
      // same path.
      TagLib::MPEG::File mp3(Host("g.mp3").c_str());
      mp3.ID3v2Tag(true)->setTitle("t");
      // The frame is built by hand to hand TagLib the exact genre text of the case. The tag takes
      // ownership of it in addFrame.
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TCON", TagLib::String::UTF8);
      frame->setText(TagLib::String(c.tcon, TagLib::String::UTF8));
      mp3.ID3v2Tag()->addFrame(frame);
      ASSERT_TRUE(mp3.save());
    }
    const platform::AudioTags tags = ReadTags("g.mp3");
    EXPECT_EQ(tags.genres, c.genres) << c.tcon;
    EXPECT_EQ(tags.genre, c.genre) << c.tcon;
  }
}

// An ID3v2.3 genre frame is read as stored: "((" keeps a text that begins with a parenthesis
// whole, as other readers keep it, and references and refinements decode as in ID3v2.4.
TEST(AudioTagsTest, Id3v23GenresAreReadAsStored) {
  mervale_test::ResetDrive('C');
  // Builds a frame byte by byte: four bytes of identifier, four of size, two of flags left at
  // zero, then the body.
  auto frame = [](const char* id, const Bytes& body) {
    Bytes out = id;
    mervale_audio::PutBE(out, static_cast<uint32_t>(body.size()));  // ID3v2.3: no sync-safe size
    return out + Bytes(2, '\0') + body;
  };
  // The explicit length is needed because the literal contains NULs: one encoding byte, two of
  // byte order mark and seven characters of two bytes make 17. The doubled parenthesis is an
  // escape, so one of the two is dropped from the result.
  const Bytes utf16 = Bytes("\x01\xff\xfe(\0(\0L\0i\0v\0e\0)\0", 17);  // BOM, "((Live)"
  struct Case {
    Bytes body;
    std::vector<std::string> genres;
    int32_t genre;
  };
  // The leading zero byte is the text encoding, Latin-1. "Rock\0Jazz" is given as 9 bytes so that
  // the NUL between the two values survives; both are listed and the first one sets the number.
  const Case cases[] = {
      {Bytes(1, '\0') + "((17) is a number", {"(17) is a number"}, 255},
      {Bytes(1, '\0') + "(17)", {"Rock"}, 17},
      {Bytes(1, '\0') + "(4)Eurodisco", {"Disco", "Eurodisco"}, 4},
      {Bytes(1, '\0') + "(RX)", {"Remix"}, 255},
      {Bytes(1, '\0') + Bytes("Rock\0Jazz", 9), {"Rock", "Jazz"}, 17},
      {utf16, {"(Live)"}, 255},
  };
  for (const Case& c : cases) {
    const Bytes frames = frame("TIT2", Bytes("\0t", 2)) + frame("TCON", c.body);
    Bytes tag = Bytes("ID3\x03\x00\x00", 6);
    // The size of the whole tag is sync-safe in ID3v2.3 too, unlike the frame sizes above. For
    // "(17)" the frames take 12 and 15 bytes, so 27 is written.
    mervale_audio::PutBE(tag, mervale_audio::SyncSafe(static_cast<uint32_t>(frames.size())));
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host("g23.mp3"), tag + frames + Mp3(500)));
    const platform::AudioTags tags = ReadTags("g23.mp3");
    EXPECT_EQ(tags.genres, c.genres) << c.body;
    EXPECT_EQ(tags.genre, c.genre) << c.body;
  }
}

TEST(AudioTagsTest, CommentIsThePersonsNotThePlayers) {
  mervale_test::ResetDrive('C');
  struct Comment {
    const char* description;
    const char* text;
  };
  struct Case {
    std::vector<Comment> frames;
    const char* comment;
  };
  // A comment without a description wins over a described one even when it comes later, and a
  // described one is used when there is nothing better. The iTun entries are passed over, and so
  // is a run of hex words without a description. A plain "1999" stays, so digits alone do not
  // disqualify a text.
  const Case cases[] = {
      {{{"iTunNORM", " 00000A2C 00000A2C 00002B8A 00002B8A"}, {"iTunSMPB", " 00000000 00000210"}},
       ""},
      {{{"iTunPGAP", "0"}, {"", "Mine"}}, "Mine"},
      {{{"Note", "Described"}, {"iTunNORM", " 0000 0000"}}, "Described"},
      {{{"Note", "Described"}, {"", "Plain"}}, "Plain"},
      {{{"", " 00000A2C 00000A2C"}}, ""},
      {{{"", "1999"}}, "1999"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host("c.mp3"), Mp3(500)));
    {
      TagLib::MPEG::File mp3(Host("c.mp3").c_str());
      mp3.ID3v2Tag(true)->setTitle("t");
      // Frames are added in the order of the row, which matters for the row where "Described"
      // comes before "Plain".
      for (const Comment& comment : c.frames) {
        auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        frame->setDescription(comment.description);
        frame->setText(comment.text);
        mp3.ID3v2Tag()->addFrame(frame);
      }
      ASSERT_TRUE(mp3.save());
    }
    EXPECT_EQ(ReadTags("c.mp3").comment, c.comment) << c.frames.front().description;
  }
}

TEST(AudioTagsTest, YearOnlyFromFourDigits) {
  mervale_test::ResetDrive('C');
  struct Case {
    const char* date;
    int32_t year;
  };
  // A year is a run of exactly four digits, wherever it stands: "24.05.1999" gives 1999, while
  // "12345" is one run of five and gives 0. Two-digit years are not completed, and of a range the
  // first year counts.
  const Case cases[] = {{"1999", 1999},     {"2019-05-04", 2019}, {"24.05.1999", 1999},
                        {"05/24/99", 0},    {"May 1987", 1987},   {"12345", 0},
                        {"1999-2001", 1999}};
  for (const Case& c : cases) {
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host("d.wav"), Wav(300)));
    {
      TagLib::RIFF::WAV::File wav(Host("d.wav").c_str());
      wav.InfoTag()->setTitle("t");
      // The INFO list takes the date as free text, so odd spellings reach the reader unchanged.
      wav.InfoTag()->setFieldText("ICRD", c.date);
      // Saves the INFO list only, leaving no ID3v2 tag as another source for the year.
      ASSERT_TRUE(wav.save(TagLib::RIFF::WAV::File::Info));
    }
    EXPECT_EQ(ReadTags("d.wav").year, c.year) << c.date;
  }
}

TEST(AudioTagsTest, WmaCommentsAttributeIsTheComment) {
  mervale_test::ResetDrive('C');
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("w.wma"), Wma(500)));
  {
    TagLib::ASF::File asf(Host("w.wma").c_str());
    asf.tag()->setTitle("t");
    // Stored as an extended attribute; the comment field of the content description is left unset,
    // so the text can only come from here.
    asf.tag()->setAttribute("WM/Comments",
                            TagLib::ASF::Attribute(TagLib::String("From WM/Comments")));
    ASSERT_TRUE(asf.save());
  }
  EXPECT_EQ(ReadTags("w.wma").comment, "From WM/Comments");
}

// A WMA file's further "Author" attributes are artists beside its content description's, each
// kept once, as other readers list them.
TEST(AudioTagsTest, WmaKeepsEveryAuthor) {
  mervale_test::ResetDrive('C');
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("a.wma"), Wma(500)));
  {
    TagLib::ASF::File asf(Host("a.wma").c_str());
    asf.tag()->setArtist("Alpha");
    // "Alpha" repeats the artist set above and must not appear twice; the others follow in the
    // order they were added.
    for (const char* author : {"Beta", "Alpha", "Gamma"}) {
      asf.tag()->addAttribute("Author", TagLib::ASF::Attribute(TagLib::String(author)));
    }
    ASSERT_TRUE(asf.save());
  }
  EXPECT_EQ(ReadTags("a.wma").artist, "Alpha; Beta; Gamma");
}

// An ID3v2.4 frame as the tests' generator writes one, with `size` in its header whatever its
// body holds.
Bytes Frame(const char* id, const Bytes& body, uint32_t size) {
  // The size is a parameter of its own so that a test can make it disagree with the body.
  // Sync-safe means seven bits per byte, which limits it to 28 bits.
  Bytes out = id;
  mervale_audio::PutBE(out, mervale_audio::SyncSafe(size));
  return out + Bytes(2, '\0') + body;
}

Bytes Text(const char* id, const std::string& text) {
  // The first byte, 3, marks the text as UTF-8 and counts towards the size of the frame.
  const Bytes body = Bytes(1, '\x03') + text;
  return Frame(id, body, static_cast<uint32_t>(body.size()));
}

Bytes Tag(const Bytes& frames) {
  // Version byte 4 for ID3v2.4, then revision and flags at zero. The size covers the frames
  // without this header, and stays right for damaged cases because it is taken from the real
  // bytes.
  Bytes tag = Bytes("ID3\x04\x00\x00", 6);
  mervale_audio::PutBE(tag, mervale_audio::SyncSafe(static_cast<uint32_t>(frames.size())));
  return tag + frames;
}

TEST(AudioTagsTest, ADamagedFrameCostsThatFrameOnly) {
  mervale_test::ResetDrive('C');
  // An owner text of 19 bytes, its NUL and one rating byte. The length is given so that the NUL
  // does not cut the body short.
  const Bytes popm = Bytes("someone@example.org\0\xFF", 21);
  struct Case {
    const char* name;
    Bytes frames;
  };
  const Case cases[] = {
      // A POPM whose size runs far past the tag.
      {"past-end.mp3", Text("TIT2", "Song") + Frame("POPM", popm, 0x0FFFFFFF) +
                           Text("TPE1", "Band") + Text("TALB", "Record")},
      // A POPM whose size ends inside the next frame's header.
      {"overlap.mp3", Text("TIT2", "Song") + Frame("POPM", popm, 25) + Text("TPE1", "Band") +
                          Text("TALB", "Record")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        mervale_test::WriteBytesTo(Host(c.name), Tag(c.frames) + mervale_test::MpegAudio(40)));
    const platform::AudioTags tags = ReadTags(c.name);
    EXPECT_EQ(tags.title, "Song") << c.name;
    EXPECT_EQ(tags.artist, "Band") << c.name;
    EXPECT_EQ(tags.album, "Record") << c.name;
  }
}

// The offsets of the metadata block headers of a FLAC file's bytes.
std::vector<size_t> FlacBlocks(const Bytes& flac) {
  // Walks the chain of blocks from offset 4, behind the "fLaC" marker. A header is one byte of
  // flag and type, then a 24-bit big-endian size that leaves out the header itself: the 34 bytes
  // of stream information at 4 put the next block at 42. The casts stop bytes from 0x80 up from
  // turning negative.
  std::vector<size_t> blocks;
  for (size_t at = 4; at + 4 <= flac.size();) {
    blocks.push_back(at);
    const size_t size = (static_cast<unsigned char>(flac[at + 1]) << 16) |
                        (static_cast<unsigned char>(flac[at + 2]) << 8) |
                        static_cast<unsigned char>(flac[at + 3]);
    // The top bit marks the last block. Stopping here keeps audio data from being read as further
    // headers.
    if ((flac[at] & 0x80) != 0) break;
    at += 4 + size;
  }
  return blocks;
}

// Overwrites the three size bytes and leaves the byte before them, so the block keeps its type and
// last-block flag. 0x40000 becomes 04 00 00; bits above 24 are dropped.
void SetBlockSize(Bytes& flac, size_t block, uint32_t size) {
  flac[block + 1] = static_cast<char>((size >> 16) & 0xFF);
  flac[block + 2] = static_cast<char>((size >> 8) & 0xFF);
  flac[block + 3] = static_cast<char>(size & 0xFF);
}

TEST(AudioTagsTest, FlacWithAWrongMetadataBlockSizeIsReadAsOtherReadersReadIt) {
  mervale_test::ResetDrive('C');
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("whole.flac"), mervale_test::FlacFile(2000)));
  // Tagging comes before the copy of the bytes is taken, since the cases need the comment and
  // padding blocks it leaves in the file.
  ASSERT_TRUE(mervale_test::TagWith<TagLib::FLAC::File>(
      Host("whole.flac"), {.title = "Kept", .artist = "Band", .year = 2001}));
  const Bytes whole = mervale_test::ReadAll(Host("whole.flac"));
  const std::vector<size_t> blocks = FlacBlocks(whole);
  ASSERT_GE(blocks.size(), 3u);  // stream information, comment, padding
  struct Case {
    const char* name;
    size_t block;
    uint32_t size;
  };
  // Block 0, the stream information, is left intact in all three cases, so the length can still be
  // worked out.
  const Case cases[] = {
      {"last-past-end.flac", blocks.back(), 0xFFFFFF},  // the padding claims too much
      {"comment-too-long.flac", blocks[1], 0x40000},    // runs past the other blocks
      {"comment-short.flac", blocks[1], 10},            // lands inside the comment
  };
  for (const Case& c : cases) {
    Bytes damaged = whole;
    SetBlockSize(damaged, c.block, c.size);
    ASSERT_TRUE(mervale_test::WriteBytesTo(Host(c.name), damaged));
    platform::AudioInfo info;
    ASSERT_TRUE(platform::ReadAudioFile((std::string("C:\\t\\") + c.name).c_str(), &info))
        << c.name;
    EXPECT_NEAR(info.lengthMs, 2000, 100) << c.name;
    // With a wrong size on the comment block itself the fields may be lost, so there only the
    // length is checked.
    if (c.block == blocks.back()) {  // the comment itself is whole
      EXPECT_EQ(info.tags.title, "Kept") << c.name;
      EXPECT_EQ(info.tags.artist, "Band") << c.name;
      EXPECT_EQ(info.tags.year, 2001) << c.name;
    }
  }
}

TEST(AudioTagsTest, DsfIsMeasuredAndItsId3v2TagRead) {
  mervale_test::ResetDrive('C');
  const Bytes tag = mervale_test::Id3v2Tag({.title = "Deep", .artist = "Quiet", .genre = "Jazz"});
  // Four files share the format: one with a tag, one without, one with the wrong extension, and
  // one with headers but no sound.
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("a.dsf"), mervale_test::DsfFile(1500, tag)));
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("plain.dsf"), mervale_test::DsfFile(800)));
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("named.mp3"), mervale_test::DsfFile(800)));
  ASSERT_TRUE(mervale_test::WriteBytesTo(Host("headers.dsf"), mervale_test::DsfFile(0)));
  platform::AudioInfo info;
  ASSERT_TRUE(platform::ReadAudioFile("C:\\t\\a.dsf", &info));
  EXPECT_STREQ(info.format->name, "dsf");
  EXPECT_NEAR(info.lengthMs, 1500, 15);
  // 64 times 44100, the usual one-bit rate of DSD audio.
  EXPECT_EQ(info.sampleRate, 2822400);
  EXPECT_EQ(info.channels, 2);
  EXPECT_TRUE(info.hasTags);
  EXPECT_EQ(info.tags.title, "Deep");
  EXPECT_EQ(info.tags.artist, "Quiet");
  // The text "Jazz" is turned into its genre number, 8.
  EXPECT_EQ(info.tags.genre, 8);
  ASSERT_TRUE(platform::ReadAudioFile("C:\\t\\plain.dsf", &info));
  // The info object still holds the tagged file's result, so this also shows that the flag is
  // reset by the next read.
  EXPECT_FALSE(info.hasTags);
  ASSERT_TRUE(platform::ReadAudioFile("C:\\t\\named.mp3", &info));
  // The content decides the format; the .mp3 extension does not.
  EXPECT_STREQ(info.format->name, "dsf");
  // A file with no audio after its headers is refused, not given a length of 0.
  EXPECT_FALSE(platform::ReadAudioFile("C:\\t\\headers.dsf", &info));
}

}  // namespace
