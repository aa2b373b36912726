// Tests of CPCMSound over generated files: what loads (by content, whatever the name), the
// length (also of truncated files), the progress function, and the tag information of ID3v1,
// ID3v2, RIFF INFO and ASF tags.

#include "streams/CPCMSound.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "streams/CFileObj.h"

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mervale_test::Bytes;

// Gives each test a fresh drive C and two routes to one file: Host names it for the test's own
// writing and tagging, and "C:\s\<name>" names it for CFileObj. Load joins both routes for bytes
// that need no further work. Tests that tag a file on disk or keep the stream in hand open it
// themselves.
class CPCMSoundTest : public testing::Test {
 protected:
  // Runs before each test, so file names can be used again from test to test without one finding
  // another's leftovers.
  void SetUp() override { mervale_test::ResetDrive('C'); }

  // Writes `bytes` as C:\s\<name> and loads it; answers InitialLoad's result.
  int Load(const std::string& name, const Bytes& bytes, CPCMSound& sound,
           SoundProgress progress = nullptr, void* context = nullptr) {
    mervale_test::WriteBytesTo(Host(name), bytes);
    CFileObj stream;
    const std::string path = "C:\\s\\" + name;
    // A failed open answers -1, not 0, so a test that expects a refusal (0) cannot pass merely
    // because the file was not there.
    if (stream.Open(path.c_str(), 0, 0) == 0) return -1;
    // The stream is a local of Load and is gone when the caller asks for Length or MusicInfo, so
    // both must be answered from what the sound took in during the load.
    return sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, progress, context);
  }

  // The host's path of the file that the stream opens as "C:\s\<name>". The two must stay in step:
  // with another folder here, the open in Load would fail and give -1.
  static std::filesystem::path Host(const std::string& name) {
    return mervale_test::DriveFolder('C') / "s" / name;
  }
};

TEST_F(CPCMSoundTest, LoadsEachKindByContentAndMeasuresIt) {
  using mervale_test::MpegAudio;
  using mervale_test::MpegFormat;
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t lengthMs;
  };
  // The lengths follow from the frame counts. A layer 2 or 3 frame holds 1152 samples, 24 ms at 48
  // kHz, so 250 frames last 6000 ms; a layer 1 frame holds 384 samples, 8 ms, so 500 last 4000 ms,
  // with or without a CRC. The last two files carry the extension of another format, and their
  // content decides.
  const Case cases[] = {
      {"layer3.mp3", MpegAudio(834), 20016},  // 834 frames of 24 ms
      {"layer2.mp2", MpegAudio(250, MpegFormat{2, 128, false}), 6000},
      {"layer1.mp1", MpegAudio(500, MpegFormat{1, 128, false}), 4000},
      {"layer1-crc.mp1", MpegAudio(500, MpegFormat{1, 128, true}), 4000},
      {"after-id3.mp3", mervale_test::Id3v2Tag({.title = "T"}) + MpegAudio(125), 3000},
      {"pcm.wav", mervale_test::WavFile(5000), 5000},
      {"wma.wma", mervale_test::AsfFile(3000), 3000},
      {"wav-named.mp3", mervale_test::WavFile(1500), 1500},
      {"mpeg-named.wav", MpegAudio(50), 1200},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    // An assertion, not an expectation: after a refused load the length is 0, and comparing it
    // would only add a second, misleading failure.
    ASSERT_EQ(Load(c.name, c.bytes, sound), 1) << c.name;
    EXPECT_NEAR(sound.Length(0), c.lengthMs, 1) << c.name;
  }
}

TEST_F(CPCMSoundTest, RefusesFilesWithoutAudioWhateverTheirName) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  Bytes noise(4096, '\0');
  // An MPEG frame starts with a byte of 0xFF. The mask keeps each byte at 0x7F or below, so no
  // chance run of noise can look like a frame.
  for (char& byte : noise) byte = static_cast<char>(random() & 0x7F);  // no frame sync
  // Real MPEG frames follow the FLAC marker. A loader that went on searching for a frame sync past
  // the marker would accept this as an MP3.
  const Bytes flac = "fLaC" + mervale_test::MpegAudio(20);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty.wav", ""},
      {"empty.mp3", ""},
      {"text.mp3", "This is a text file, not music.\n"},
      {"noise.mp3", noise},
      {"header-only.wav", mervale_test::WavFile(0)},
      {"flac.mp3", flac},
      {"cut-asf.wma", mervale_test::AsfFile(1000).substr(0, 60)},
      {"riff-avi.wav", "RIFF\x10\0\0\0AVI LIST" + Bytes(64, '\0')},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    EXPECT_EQ(Load(c.name, c.bytes, sound), 0) << c.name;
    // A refused sound must look empty: length 0 and no tag record, with nothing kept from a load
    // that got part of the way.
    EXPECT_EQ(sound.Length(0), 0) << c.name;
    EXPECT_EQ(sound.MusicInfo(), nullptr) << c.name;
  }
}

TEST_F(CPCMSoundTest, TruncatedFileIsAsLongAsItsSizeHolds) {
  // Each header claims 60 s; the file holds 2.4 s (MPEG) or 2 s.
  const Bytes mpeg = mervale_test::XingFrame(2500) + mervale_test::MpegAudio(100);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t lengthMs;
  };
  // The Xing frame claims 2500 frames, 2500 x 24 = 60,000 ms, but 101 frames are there: 101 x 24 =
  // 2424 ms. The WAV and ASF files take their claim of 60,000 ms as the last argument and hold
  // 2000 ms of audio.
  const Case cases[] = {
      {"cut.mp3", mpeg, 2424},  // the Xing frame and 100 frames, 24 ms each
      {"cut.wav", mervale_test::WavFile(2000, 8000, 1, 16, 60000), 2000},
      {"cut.wma", mervale_test::AsfFile(2000, 4000, 60000), 2000},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    ASSERT_EQ(Load(c.name, c.bytes, sound), 1) << c.name;
    EXPECT_NEAR(sound.Length(0), c.lengthMs, 2) << c.name;
  }
}

TEST_F(CPCMSoundTest, AsfHeaderSizeBeyondTheFileGivesNoLengthFromTheSize) {
  // The header object's size (bytes 16 to 23) names no place in the file: negative or past its
  // end. The size then holds no audio, and measuring must not overflow.
  const uint64_t sizes[] = {0xFBFF4900001000E6ull, 0x7FFFFFFFFFFFFFFFull};
  for (uint64_t size : sizes) {
    Bytes asf = mervale_test::AsfFile(2000);
    // Writes the size low byte first, as ASF stores it: i = 0 puts bits 0 to 7 at byte 16, and i =
    // 7 puts bits 56 to 63 at byte 23.
    for (int i = 0; i < 8; ++i) asf[16 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    CPCMSound sound;
    // The load still succeeds, so this is a different outcome from a refusal: the file is accepted
    // as ASF and only its length is unknown, given as 0.
    ASSERT_EQ(Load("odd-header.wma", asf, sound), 1);
    EXPECT_EQ(sound.Length(0), 0);
  }
}

// What Probe shares with its test through the context pointer: it counts the calls and holds the
// answer to give. The default answer 1 lets the load go on; 0 stops it.
struct ProgressProbe {
  int calls = 0;
  int answer = 1;
};

int Probe(uint32_t, void* context) {
  // The context is the pointer the test gave to Load, handed on unchanged by InitialLoad. It must
  // point to a ProgressProbe, as the cast cannot check this.
  auto* probe = static_cast<ProgressProbe*>(context);
  ++probe->calls;
  return probe->answer;
}

TEST_F(CPCMSoundTest, AsksTheProgressFunctionAndStopsOnZero) {
  ProgressProbe goOn;
  CPCMSound loaded;
  EXPECT_EQ(Load("a.mp3", mervale_test::MpegAudio(10), loaded, Probe, &goOn), 1);
  // Only a lower bound, so the test does not depend on how often a load reports its progress.
  EXPECT_GE(goOn.calls, 1);

  // No calls so far, and 0 as the answer.
  ProgressProbe stop{0, 0};
  CPCMSound stopped;
  EXPECT_EQ(Load("b.mp3", mervale_test::MpegAudio(10), stopped, Probe, &stop), 0);
  // Exactly one call: after the first 0 the load must not ask again. The file itself is good, as
  // the same bytes loaded above, so the refusal comes from the answer alone.
  EXPECT_EQ(stop.calls, 1);
  EXPECT_EQ(stopped.Length(0), 0);
}

// Three arguments that InitialLoad must tell apart from a usable stream: no object, an object that
// is not a file, and a file object on which Open was never called. Each gives 0.
TEST_F(CPCMSoundTest, RefusesAStreamThatIsNoOpenFile) {
  CPCMSound sound;
  CRefObj plain;
  CFileObj closed;
  EXPECT_EQ(sound.InitialLoad(nullptr, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 0);
  EXPECT_EQ(sound.InitialLoad(&plain, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 0);
  EXPECT_EQ(sound.InitialLoad(&closed, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 0);
}

TEST_F(CPCMSoundTest, MeasuresTheFileTheStreamHoldsOpenAndLeavesItsPosition) {
  // The load reads the stream's own open file: a file put in its place after the open is not
  // looked at, and the stream reads on where it stood.
  const Bytes song = mervale_test::MpegAudio(125);  // 3,000 ms
  mervale_test::WriteBytesTo(Host("held.mp3"), song);
  CFileObj stream;
  ASSERT_EQ(stream.Open("C:\\s\\held.mp3", 0, 0), 1);
  char head[10];
  // Moves the position off the start, so that a load which rewinds the stream and leaves it there
  // is noticed below.
  ASSERT_EQ(stream.Read(head, sizeof head), 10);
  mervale_test::WriteBytesTo(Host("other.wav"), mervale_test::WavFile(1500));
  // The rename gives the name to the new file, while the open stream keeps the old one. The two
  // differ in kind and length, so opening the path again would measure 1500 ms instead of 3000.
  std::filesystem::rename(Host("other.wav"), Host("held.mp3"));
  CPCMSound sound;
  ASSERT_EQ(sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 1);
  EXPECT_EQ(sound.Length(0), 3000);
  EXPECT_EQ(stream.Tell(), 10);
  char next[4];
  ASSERT_EQ(stream.Read(next, sizeof next), 4);
  // Tell alone could answer a remembered number. Reading bytes 10 to 13 of the song shows that the
  // real file position was put back too.
  EXPECT_EQ(Bytes(next, sizeof next), song.substr(10, 4));
}

TEST_F(CPCMSoundTest, FileWithoutTagsHasNoMusicInformation) {
  CPCMSound sound;
  ASSERT_EQ(Load("plain.mp3", mervale_test::MpegAudio(10), sound), 1);
  // No tags means no record at all, not a record with empty fields, so callers have to check for
  // null before they read one.
  EXPECT_EQ(sound.MusicInfo(), nullptr);
}

TEST_F(CPCMSoundTest, ReadsId3v2Fields) {
  // The length is given because the first byte is zero: built from the bare literal, the string
  // would end there and be empty.
  const Bytes mcdi("\x00\x96\x01\x02\xFF", 5);
  // Several fields need more than copying: "3/12" is split into track 3 of 12, "(17)" is the
  // bracketed form of genre number 17, and the year becomes a number.
  const Bytes tag = mervale_test::Id3v2Tag({.title = "  Caf\xC3\xA9 ",
                                            .artist = "Artist",
                                            .album = "Album",
                                            .comment = "A comment",
                                            .year = "1997",
                                            .track = "3/12",
                                            .genre = "(17)",
                                            .mcdi = mcdi});
  CPCMSound sound;
  ASSERT_EQ(Load("tagged.mp3", tag + mervale_test::MpegAudio(10), sound), 1);
  TMusicInfo* info = sound.MusicInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->title, "  Caf\xC3\xA9 ");  // as the tag holds it; the import trims
  EXPECT_STREQ(info->artist, "Artist");
  EXPECT_STREQ(info->album, "Album");
  EXPECT_STREQ(info->comment, "A comment");
  EXPECT_EQ(info->year, 1997);
  EXPECT_EQ(info->trackNumber, 3);
  EXPECT_EQ(info->trackCount, 12);
  EXPECT_EQ(info->genre, 17);
  EXPECT_EQ(info->tag, 2);  // ID3v2 only
  // Compared by length, not as a C string, because the data begins with a zero byte. The check
  // after it shows that the byte behind the five is zero.
  EXPECT_EQ(Bytes(info->mcdi, 5), mcdi);
  EXPECT_EQ(info->mcdi[5], '\0');
}

TEST_F(CPCMSoundTest, GenreByNumberOrNameFromEitherTag) {
  struct Case {
    const char* name;
    Bytes tags;
    int32_t genre;
    // Bits that tell which kinds of tag were found: 1 for ID3v1 and 2 for ID3v2, so a file with
    // both gives 3 whichever of them supplied the genre.
    int16_t kinds;
  };
  const Bytes audio = mervale_test::MpegAudio(10);
  // The genre comes from ID3v2 if it has one, else from ID3v1, else it is 255. In "v2-over-v1.mp3"
  // Jazz (8) wins over the 9 of the older tag. In "v1-fallback.mp3" the answer is 0, a real genre
  // (Blues), so 0 must not be taken to mean "none".
  const Case cases[] = {
      {"by-name.mp3", mervale_test::Id3v2Tag({.title = "x", .genre = "Rock"}) + audio, 17, 2},
      {"by-number.mp3", mervale_test::Id3v2Tag({.title = "x", .genre = "9"}) + audio, 9, 2},
      {"unknown.mp3", mervale_test::Id3v2Tag({.title = "x", .genre = "No Such Genre"}) + audio, 255,
       2},
      {"none.mp3", mervale_test::Id3v2Tag({.title = "x"}) + audio, 255, 2},
      {"v1.mp3", audio + mervale_test::Id3v1Tag("Old", "Band", 4, 9), 9, 1},
      {"v2-over-v1.mp3",
       mervale_test::Id3v2Tag({.title = "x", .genre = "Jazz"}) + audio +
           mervale_test::Id3v1Tag("Old", "Band", 4, 9),
       8, 3},
      {"v1-fallback.mp3",
       mervale_test::Id3v2Tag({.title = "x"}) + audio + mervale_test::Id3v1Tag("", "", 0, 0), 0, 3},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    ASSERT_EQ(Load(c.name, c.tags, sound), 1) << c.name;
    ASSERT_NE(sound.MusicInfo(), nullptr) << c.name;
    EXPECT_EQ(sound.MusicInfo()->genre, c.genre) << c.name;
    EXPECT_EQ(sound.MusicInfo()->tag, c.kinds) << c.name;
  }
}

TEST_F(CPCMSoundTest, ReadsId3v1Tag) {
  CPCMSound sound;
  ASSERT_EQ(Load("v1.mp3",
                 mervale_test::MpegAudio(10) + mervale_test::Id3v1Tag("Old", "Band", 4, 9), sound),
            1);
  TMusicInfo* info = sound.MusicInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->title, "Old");
  EXPECT_STREQ(info->artist, "Band");
  EXPECT_EQ(info->trackNumber, 4);
  // ID3v1 has a place for the track number but none for the number of tracks, so the count stays
  // 0.
  EXPECT_EQ(info->trackCount, 0);
  EXPECT_EQ(info->year, 1999);
  // Ten frames of 24 ms. The tag's 128 bytes would add 8 ms at 128 kbit/s and give 248, outside
  // the tolerance.
  EXPECT_NEAR(sound.Length(0), 240, 1);  // the tag is not counted as audio
}

TEST_F(CPCMSoundTest, ReadsTagsTagLibWroteIntoWavAndWma) {
  const mervale_test::CommonTags tags{.title = "Wave Title",
                                      .artist = "Wave Artist",
                                      .album = "Wave Album",
                                      .comment = "",
                                      .genre = "Blues",
                                      .year = 2001,
                                      .track = 5};
  struct Case {
    const char* name;
    Bytes bytes;
    bool wav;
    int16_t kinds;
  };
  // The WAV file ends up with both an ID3v2 and a RIFF INFO tag, 2 | 8 = 10; the ASF file has its
  // own kind, 16.
  const Case cases[] = {{"tagged.wav", mervale_test::WavFile(1000), true, 2 | 8},
                        {"tagged.wma", mervale_test::AsfFile(1000), false, 16}};
  for (const Case& c : cases) {
    // Load is no use here: it would write the bytes anew and lose the tags. The file is written,
    // tagged in place, and only then opened.
    mervale_test::WriteBytesTo(Host(c.name), c.bytes);
    ASSERT_TRUE(c.wav ? mervale_test::TagWav(Host(c.name), tags)
                      : mervale_test::TagAsf(Host(c.name), tags))
        << c.name;
    CFileObj stream;
    ASSERT_NE(stream.Open((std::string("C:\\s\\") + c.name).c_str(), 0, 0), 0);
    CPCMSound sound;
    ASSERT_EQ(sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 1) << c.name;
    TMusicInfo* info = sound.MusicInfo();
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_STREQ(info->title, "Wave Title") << c.name;
    EXPECT_STREQ(info->artist, "Wave Artist") << c.name;
    EXPECT_STREQ(info->album, "Wave Album") << c.name;
    EXPECT_EQ(info->year, 2001) << c.name;
    EXPECT_EQ(info->trackNumber, 5) << c.name;
    EXPECT_EQ(info->genre, 0) << c.name;  // Blues
    EXPECT_EQ(info->tag, c.kinds) << c.name;
    EXPECT_NEAR(sound.Length(0), 1000, 1) << c.name;
  }
}

TEST_F(CPCMSoundTest, LongTagTextIsCutAtACharacterBoundary) {
  // 1022 bytes, then a two-byte character that does not fit the 1024-byte record field.
  const std::string title = std::string(1022, 't') + "\xC3\xA9";
  CPCMSound sound;
  ASSERT_EQ(Load("long.mp3", mervale_test::Id3v2Tag({.title = title}) + mervale_test::MpegAudio(10),
                 sound),
            1);
  ASSERT_NE(sound.MusicInfo(), nullptr);
  // With the closing zero the full title needs 1022 + 2 + 1 = 1025 bytes. A plain cut after 1023
  // bytes would leave the lone first byte of the character, which is not valid UTF-8, so the whole
  // character goes.
  EXPECT_EQ(std::string(sound.MusicInfo()->title), std::string(1022, 't'));
}

// The formats read through TagLib's FLAC, Ogg, MP4 and AIFF files, each generated, tagged by
// TagLib, cut short, emptied and misnamed.
struct TagLibFormat {
  const char* extension;
  const char* otherExtension;  // a name of another format, for the misnamed case
  // Makes a file of the given duration. A duration of 0 gives the headers without audio, which the
  // test uses both as a file to refuse and to find where the audio starts.
  Bytes (*make)(int durationMs);
  // Tags the file on disk in place; false means that it could not be tagged.
  bool (*tag)(const std::filesystem::path&, const mervale_test::CommonTags&);
  // The same bits as in the tests above, with 4 for APE tags, 32 for the comments of FLAC and Ogg
  // files and 64 for MP4 tags. AIFF and TrueAudio files give 2, as they are tagged with ID3v2.
  int16_t kinds;  // of the tagged file
  // How far from 1 s the file cut after half its audio may be: a frame or page. -1 for formats
  // whose length is their header's (TagLib measures their bit rate from the file's own size).
  int32_t slackMs;
};

// The table needs functions that take one int. Default arguments are not part of a function's
// type, so makers with further parameters get a wrapper, here and below.
Bytes Alac(int durationMs) {
  return mervale_test::Mp4File(durationMs, mervale_test::Mp4Codec::kAlac);
}
Bytes Aac(int durationMs) { return mervale_test::Mp4File(durationMs); }
Bytes Flac(int durationMs) { return mervale_test::FlacFile(durationMs); }
Bytes Aiff(int durationMs) { return mervale_test::AiffFile(durationMs); }

// One row for each format; both tests that follow go through all rows, so a new format needs only
// a row here. The other extension must belong to a different format, or the misnamed case would
// prove nothing.
const TagLibFormat kTagLibFormats[] = {
    {".flac", ".mp3", Flac, mervale_test::TagWith<TagLib::FLAC::File>, 32, 93},
    {".ogg", ".wav", mervale_test::OggVorbisFile, mervale_test::TagWith<TagLib::Ogg::Vorbis::File>,
     32, 100},
    {".opus", ".ogg", mervale_test::OpusFile, mervale_test::TagWith<TagLib::Ogg::Opus::File>, 32,
     100},
    {".m4a", ".flac", Aac, mervale_test::TagWith<TagLib::MP4::File>, 64, 24},
    {".mp4", ".wma", Alac, mervale_test::TagWith<TagLib::MP4::File>, 64, 10},
    {".aiff", ".wav", Aiff, mervale_test::TagWith<TagLib::RIFF::AIFF::File>, 2, 1},
    {".ape", ".mp3", mervale_test::ApeFile, mervale_test::TagWith<TagLib::APE::File>, 4, -1},
    {".mpc", ".mp3", mervale_test::MusepackFile, mervale_test::TagWith<TagLib::MPC::File>, 4, -1},
    {".wv", ".flac", mervale_test::WavPackFile, mervale_test::TagWith<TagLib::WavPack::File>, 4,
     -1},
    {".tta", ".mp3", mervale_test::TrueAudioFile, mervale_test::TagWith<TagLib::TrueAudio::File>, 2,
     -1},
    {".spx", ".ogg", mervale_test::SpeexFile, mervale_test::TagWith<TagLib::Ogg::Speex::File>, 32,
     100},
    {".oga", ".opus", mervale_test::OggFlacFile, mervale_test::TagWith<TagLib::Ogg::FLAC::File>, 32,
     100},
};

TEST_F(CPCMSoundTest, TagLibFormatsTaggedUntaggedCutEmptyAndMisnamed) {
  const mervale_test::CommonTags tags{.title = "Tit\xC3\xA9",
                                      .artist = "Artist",
                                      .album = "Album",
                                      .comment = "Note",
                                      .genre = "Jazz",
                                      .year = 1987,
                                      .track = 4};
  for (const TagLibFormat& format : kTagLibFormats) {
    const std::string ext = format.extension;
    // The base of the tagged, cut and misnamed files too, so their results can be compared with
    // those of the plain one.
    const Bytes untagged = format.make(2000);

    CPCMSound plain;
    ASSERT_EQ(Load("untagged" + ext, untagged, plain), 1) << ext;
    EXPECT_NEAR(plain.Length(0), 2000, 30) << ext;
    EXPECT_EQ(plain.MusicInfo(), nullptr) << ext;

    const std::filesystem::path tagged = Host("tagged" + ext);
    mervale_test::WriteBytesTo(tagged, untagged);
    ASSERT_TRUE(format.tag(tagged, tags)) << ext;
    CFileObj stream;
    ASSERT_NE(stream.Open(("C:\\s\\tagged" + ext).c_str(), 0, 0), 0);
    CPCMSound sound;
    ASSERT_EQ(sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 1) << ext;
    EXPECT_NEAR(sound.Length(0), 2000, 30) << ext;
    TMusicInfo* info = sound.MusicInfo();
    ASSERT_NE(info, nullptr) << ext;
    EXPECT_STREQ(info->title, "Tit\xC3\xA9") << ext;
    EXPECT_STREQ(info->artist, "Artist") << ext;
    EXPECT_STREQ(info->album, "Album") << ext;
    EXPECT_STREQ(info->comment, "Note") << ext;
    EXPECT_EQ(info->year, 1987) << ext;
    EXPECT_EQ(info->trackNumber, 4) << ext;
    EXPECT_EQ(info->genre, 8) << ext;  // Jazz
    EXPECT_EQ(info->tag, format.kinds) << ext;

    // The headers and half of the audio that follows them.
    const size_t headers = format.make(0).size();
    // Only the audio is halved, so the headers stay whole and the expected length is half of 2000
    // ms. With headers of 100 bytes in a file of 4100, the cut keeps 100 + 2000 = 2100. This
    // relies on the headers being as long for 0 ms as for 2000.
    const Bytes cutBytes = untagged.substr(0, headers + (untagged.size() - headers) / 2);
    CPCMSound cut;
    ASSERT_EQ(Load("cut" + ext, cutBytes, cut), 1) << ext;
    // Formats with -1 must still load when cut, but their length is not checked.
    if (format.slackMs >= 0) {
      EXPECT_NEAR(cut.Length(0), 1000, format.slackMs) << ext;
      // The slack works downwards only: a block cut in two may be left out, but the length must
      // not exceed the audio that is there.
      EXPECT_LE(cut.Length(0), 1000) << ext;
    }

    CPCMSound empty;
    EXPECT_EQ(Load("empty" + ext, "", empty), 0) << ext;
    CPCMSound headersOnly;
    // Sound headers with no audio behind them are refused just like an empty file.
    EXPECT_EQ(Load("headers" + ext, format.make(0), headersOnly), 0) << ext;

    CPCMSound misnamed;
    ASSERT_EQ(Load(std::string("misnamed") + format.otherExtension, untagged, misnamed), 1) << ext;
    EXPECT_NEAR(misnamed.Length(0), 2000, 30) << ext;
  }
}

TEST_F(CPCMSoundTest, TagLibFormatsGenreOutsideTheListIsUnknown) {
  struct Case {
    const char* genre;
    int32_t number;
  };
  // A name is matched without regard to case, and a number given as text is taken as that number.
  // An unlisted name and an empty genre both give 255.
  const Case cases[] = {{"Shoegaze Revival", 255}, {"rock", 17}, {"17", 17}, {"", 255}};
  for (const TagLibFormat& format : kTagLibFormats) {
    for (const Case& c : cases) {
      const std::string name = std::string("genre") + format.extension;
      // Each case writes the file anew under the same name, so the genre of the case before cannot
      // remain in it.
      mervale_test::WriteBytesTo(Host(name), format.make(500));
      // The title makes sure there is a tag to report even when the genre is empty; without one
      // MusicInfo could be null.
      ASSERT_TRUE(format.tag(Host(name), {.title = "t", .genre = c.genre})) << name;
      CFileObj stream;
      ASSERT_NE(stream.Open(("C:\\s\\" + name).c_str(), 0, 0), 0);
      CPCMSound sound;
      ASSERT_EQ(sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 1) << name;
      ASSERT_NE(sound.MusicInfo(), nullptr) << name;
      EXPECT_EQ(sound.MusicInfo()->genre, c.number) << name << " " << c.genre;
    }
  }
}

TEST_F(CPCMSoundTest, LongerClaimsThanTheFileHoldsAreCut) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t lengthMs;
  };
  // Each header claims 60,000 ms over 1500 ms of audio. Unlike the cut files above, these are at
  // odds with their own headers from the start.
  const Case cases[] = {
      {"claims.flac", mervale_test::FlacFile(1500, 60000), 1500},
      {"claims.m4a", mervale_test::Mp4File(1500, mervale_test::Mp4Codec::kAac, 60000), 1500},
      {"claims.aiff", mervale_test::AiffFile(1500, 60000), 1500},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    ASSERT_EQ(Load(c.name, c.bytes, sound), 1) << c.name;
    EXPECT_NEAR(sound.Length(0), c.lengthMs, 30) << c.name;
  }
}

// The "fmt " extension of an ADPCM format: its size, then the samples per block.
Bytes AdpcmExtra(uint16_t samplesPerBlock, size_t more = 0) {
  Bytes extra;
  // The size field counts what follows it, not itself: for AdpcmExtra(500, 30) it is 32, and the
  // whole extension has 34 bytes.
  mervale_test::PutLE(extra, 2 + more, 2);
  mervale_test::PutLE(extra, samplesPerBlock, 2);
  return extra + Bytes(more, '\0');
}

mervale_test::WavSpec Pcm(int durationMs) {
  mervale_test::WavSpec wav;
  // 16 bytes for each millisecond, which is 8 kHz mono of 16 bits: Pcm(1000) holds 16,000 bytes.
  // Tests start from this ordinary file and change single fields.
  wav.data = Bytes(static_cast<size_t>(16 * durationMs), '\0');
  return wav;
}

TEST_F(CPCMSoundTest, WavFormatsAndLayoutsAreMeasuredFromTheirOwnFields) {
  using mervale_test::WavFrom;
  using mervale_test::WavSpec;
  // 7 s of IMA ADPCM at 8 kHz: 505 samples in each 256-byte block, 111 blocks; a byte rate that
  // would make it 9.7 s.
  WavSpec ima{.format = 0x11,
              .byteRate = 2930,
              .blockAlign = 256,
              .bits = 4,
              .fmtExtra = AdpcmExtra(505),
              .data = Bytes(111 * 256, '\0')};
  WavSpec imaFact = ima;
  // The sample count leaves out the filler of the last block: 56,000 / 8000 = 7 s exactly, and it
  // goes before the 7006 ms that the blocks give.
  imaFact.factSamples = 56000;
  // MS ADPCM: 500 samples in each 256-byte block, given by "fmt " or derived from the alignment.
  WavSpec ms{.format = 0x02,
             .byteRate = 2930,
             .blockAlign = 256,
             .bits = 4,
             .fmtExtra = AdpcmExtra(500, 30),
             .data = Bytes(112 * 256, '\0')};
  WavSpec msBare = ms;
  // Without the extension the samples per block come from the alignment: a mono block has 7 header
  // bytes that hold 2 samples, then 2 samples in each byte, so (256 - 7) x 2 + 2 = 500. 112 blocks
  // make 56,000 samples, 7 s.
  msBare.fmtExtra.clear();
  // 3 s of MPEG audio inside (125 frames of 24 ms at 128 kbit/s), with and without a byte rate.
  WavSpec mpeg{.format = 0x55,
               .channels = 2,
               .sampleRate = 48000,
               .byteRate = 16000,
               .blockAlign = 1,
               .bits = 0,
               .data = mervale_test::MpegAudio(125)};
  WavSpec mpegNoRate = mpeg;
  // With the rate, 48,000 bytes / 16,000 = 3 s. Without it the frames inside must give the same
  // answer, 125 x 24 ms.
  mpegNoRate.byteRate = 0;
  WavSpec manyChunks = Pcm(1000);
  manyChunks.chunksBefore = 300;
  WavSpec noByteRate = Pcm(1000);
  // The length then has to come from the sample rate and the sample size: 16,000 bytes / (8000 x
  // 2) = 1 s.
  noByteRate.byteRate = 0;
  WavSpec rf64 = Pcm(1500);
  rf64.rf64 = true;
  Bytes streamed = WavFrom(Pcm(1000));
  // Bytes 40 to 43 hold the data size behind a plain 44-byte header. A size of 0 with bytes after
  // it is read as audio up to the end of the file, while a WAV with no bytes there is refused.
  std::fill(streamed.begin() + 40, streamed.begin() + 44, '\0');  // the data size left 0
  // The largest channel count and sample rate that still load; the next test refuses one more of
  // each. 3840 samples of 255 bytes at 768,000 a second last 5 ms.
  WavSpec widest = Pcm(100);
  widest.channels = 255;
  widest.sampleRate = 768000;
  widest.bits = 8;
  widest.blockAlign = 255;
  widest.data = Bytes(255 * 3840, '\0');  // 5 ms
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t lengthMs;
  };
  const Case cases[] = {
      {"ima.wav", WavFrom(ima), 7006},
      {"ima-fact.wav", WavFrom(imaFact), 7000},
      {"ms.wav", WavFrom(ms), 7000},
      {"ms-bare.wav", WavFrom(msBare), 7000},
      {"mpeg.wav", WavFrom(mpeg), 3000},
      {"mpeg-no-rate.wav", WavFrom(mpegNoRate), 3000},
      {"chunks.wav", WavFrom(manyChunks), 1000},
      {"no-rate.wav", WavFrom(noByteRate), 1000},
      {"rf64.wav", WavFrom(rf64), 1500},
      {"streamed.wav", streamed, 1000},
      {"widest.wav", WavFrom(widest), 5},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    ASSERT_EQ(Load(c.name, c.bytes, sound), 1) << c.name;
    EXPECT_NEAR(sound.Length(0), c.lengthMs, 1) << c.name;
  }
}

TEST_F(CPCMSoundTest, WavWithImpossibleChannelsOrRateIsRefused) {
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t sampleRate;
  };
  // 256 and 768,001 lie just past the accepted limits. Zero channels or a zero rate would leave
  // nothing to divide by when the length is worked out. The audio data is ordinary, so only these
  // fields can cause the refusal.
  const Case cases[] = {{"max.wav", 65535, 0xFFFFFFFF},
                        {"channels.wav", 256, 8000},
                        {"rate.wav", 1, 768001},
                        {"no-channels.wav", 0, 8000},
                        {"no-rate.wav", 1, 0}};
  for (const Case& c : cases) {
    mervale_test::WavSpec wav = Pcm(1000);
    wav.channels = c.channels;
    wav.sampleRate = c.sampleRate;
    CPCMSound sound;
    EXPECT_EQ(Load(c.name, mervale_test::WavFrom(wav), sound), 0) << c.name;
  }
}

TEST_F(CPCMSoundTest, WavTagsComeFromId3v2FirstThenRiffInfo) {
  struct Case {
    const char* name;
    mervale_test::CommonTags id3v2;  // empty: no ID3v2 tag
    mervale_test::CommonTags info;
    const char* title;
    const char* artist;
    int16_t year;
    int16_t kinds;
  };
  // The choice is made field by field, not tag by tag: "both.wav" takes its title from ID3v2 but
  // its artist and year from RIFF INFO, as ID3v2 has neither. Its kinds are 2 + 8 = 10.
  const Case cases[] = {
      {"info-only.wav",
       {},
       {.title = "Info", .artist = "Riff", .year = 1999, .track = 2},
       "Info",
       "Riff",
       1999,
       8},
      {"both.wav",
       {.title = "Id3"},
       {.title = "Info", .artist = "Riff", .year = 1999},
       "Id3",
       "Riff",
       1999,
       10},
  };
  for (const Case& c : cases) {
    mervale_test::WriteBytesTo(Host(c.name), mervale_test::WavFile(500));
    {
      // The inner block ends the life of TagLib's file object, and so closes the file, before the
      // stream opens it.
      TagLib::RIFF::WAV::File wav(Host(c.name).c_str());
      ASSERT_TRUE(wav.isValid()) << c.name;
      mervale_test::ApplyTags(wav.InfoTag(), c.info);
      // The ID3v2 tag is left alone unless the case gives a title; left empty, it must not show up
      // in the kinds, which are 8 for "info-only.wav".
      if (!c.id3v2.title.empty()) mervale_test::ApplyTags(wav.ID3v2Tag(), c.id3v2);
      ASSERT_TRUE(wav.save()) << c.name;
    }
    CFileObj stream;
    ASSERT_NE(stream.Open((std::string("C:\\s\\") + c.name).c_str(), 0, 0), 0);
    CPCMSound sound;
    ASSERT_EQ(sound.InitialLoad(&stream, 10, 0, 0, 0, 0, 20, nullptr, nullptr), 1) << c.name;
    TMusicInfo* info = sound.MusicInfo();
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_STREQ(info->title, c.title) << c.name;
    EXPECT_STREQ(info->artist, c.artist) << c.name;
    EXPECT_EQ(info->year, c.year) << c.name;
    EXPECT_EQ(info->tag, c.kinds) << c.name;
  }
}

TEST_F(CPCMSoundTest, VariableBitRateWithoutXingHeaderIsMeasuredByItsFrames) {
  using mervale_test::MpegAudio;
  using mervale_test::MpegFormat;
  // 100 frames at 128 kbit/s, then 100 at 320: the first frame's rate would make it 8.4 s.
  const Bytes vbr = MpegAudio(100) + MpegAudio(100, MpegFormat{3, 320, false});
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t lengthMs;
  };
  // At 24 ms a frame, 200 frames last 4800 ms. By the first frame's rate, 38,400 + 96,000 bytes at
  // 16,000 a second would be 8.4 s. Cutting 500 bytes spoils only the last frame of 960, leaving
  // 199 x 24 = 4776. The junk is skipped and does not end the count: 150 x 24 = 3600. Tags at
  // either end add nothing.
  const Case cases[] = {
      {"vbr.mp3", vbr, 4800},
      {"vbr-cut.mp3", vbr.substr(0, vbr.size() - 500), 4776},  // the last frame cut short
      {"vbr-junk.mp3", MpegAudio(100) + Bytes(333, 'j') + MpegAudio(50, MpegFormat{3, 320, false}),
       3600},
      {"vbr-tagged.mp3",
       mervale_test::Id3v2Tag({.title = "T"}) + vbr + mervale_test::Id3v1Tag("T", "A", 1, 1), 4800},
  };
  for (const Case& c : cases) {
    CPCMSound sound;
    ASSERT_EQ(Load(c.name, c.bytes, sound), 1) << c.name;
    EXPECT_NEAR(sound.Length(0), c.lengthMs, 1) << c.name;
  }
}

}  // namespace
