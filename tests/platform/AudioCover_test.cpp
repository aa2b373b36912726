// Tests of a song's picture: the embedded cover of every tag kind, written into generated files
// with TagLib's own writer, the front cover preferred over another picture, and the folder images
// by their order of preference, an embedded picture first.

#include "platform/AudioCover.h"

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4coverart.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace mervale_test {
namespace {

namespace fs = std::filesystem;

// The signatures are real JPEG and PNG ones, the rest is plain text. The text is joined on
// separately because a hex escape takes in every hex digit after it: the "f" of "front" would
// otherwise become part of \xE0.
const std::string kFront = std::string("\xFF\xD8\xFF\xE0", 4) + "front cover";
const std::string kBack = std::string("\x89PNG\r\n\x1A\n", 8) + "back cover";

// Passes the length along, so a zero byte in the data would not end the vector early.
TagLib::ByteVector Vector(const std::string& bytes) {
  return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before TagLib or the reader opens the file. An existing file is overwritten.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// An ID3v2 picture frame of `type` holding `bytes`.
TagLib::ID3v2::AttachedPictureFrame* Apic(const std::string& bytes,
                                          TagLib::ID3v2::AttachedPictureFrame::Type type) {
  // Allocated with new because the tag that the frame is added to takes ownership and deletes it.
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
  frame->setPicture(Vector(bytes));
  frame->setMimeType("image/jpeg");
  frame->setType(type);
  return frame;
}

// The back cover goes in first, so a reader that simply took the first picture would fail the
// test.
void AddId3v2Pictures(TagLib::ID3v2::Tag* tag) {
  tag->addFrame(Apic(kBack, TagLib::ID3v2::AttachedPictureFrame::BackCover));
  tag->addFrame(Apic(kFront, TagLib::ID3v2::AttachedPictureFrame::FrontCover));
}

// A FLAC picture block of `type` holding `bytes`.
TagLib::FLAC::Picture* FlacPicture(const std::string& bytes, TagLib::FLAC::Picture::Type type) {
  // Owned by the FLAC file or Xiph comment it is added to, which deletes it.
  auto* picture = new TagLib::FLAC::Picture();
  picture->setData(Vector(bytes));
  picture->setMimeType("image/jpeg");
  picture->setType(type);
  return picture;
}

// Same order as for ID3v2: back first, so the picture type has to decide.
void AddXiphPictures(TagLib::Ogg::XiphComment* comment) {
  comment->addPicture(FlacPicture(kBack, TagLib::FLAC::Picture::BackCover));
  comment->addPicture(FlacPicture(kFront, TagLib::FLAC::Picture::FrontCover));
}

// One kind of tag: the untagged audio to write, and the function that puts both pictures into it.
// The name serves as file name and as trace text on failure.
struct TagCase {
  const char* name;
  std::string audio;
  // Writes the back picture, then the front one, into the file (true when saved).
  std::function<bool(const fs::path&)> addPictures;
};

// The ID3v2 MP3 must stay the first entry, because the test of embedded against folder images
// takes it by index 0.
std::vector<TagCase> TagCases() {
  return {
      {"id3v2.mp3", MpegAudio(50),
       [](const fs::path& file) {
         TagLib::MPEG::File mpeg(file.c_str());
         // The argument creates the tag when the file has none; without it TagLib would return
         // null for this untagged audio.
         AddId3v2Pictures(mpeg.ID3v2Tag(true));
         return mpeg.save();
       }},
      {"id3v2.wav", WavFile(1000),
       [](const fs::path& file) {
         TagLib::RIFF::WAV::File wav(file.c_str());
         AddId3v2Pictures(wav.ID3v2Tag());
         return wav.save();
       }},
      {"id3v2.aiff", AiffFile(1000),
       [](const fs::path& file) {
         TagLib::RIFF::AIFF::File aiff(file.c_str());
         AddId3v2Pictures(aiff.tag());
         return aiff.save();
       }},
      {"picture.flac", FlacFile(1000),
       [](const fs::path& file) {
         TagLib::FLAC::File flac(file.c_str());
         // A FLAC file keeps its pictures in metadata blocks of their own, so they are added to
         // the file and not to its comment.
         flac.addPicture(FlacPicture(kBack, TagLib::FLAC::Picture::BackCover));
         flac.addPicture(FlacPicture(kFront, TagLib::FLAC::Picture::FrontCover));
         return flac.save();
       }},
      {"comment.ogg", OggVorbisFile(1000),
       [](const fs::path& file) {
         TagLib::Ogg::Vorbis::File ogg(file.c_str());
         AddXiphPictures(ogg.tag());
         return ogg.save();
       }},
      {"comment.opus", OpusFile(1000),
       [](const fs::path& file) {
         TagLib::Ogg::Opus::File opus(file.c_str());
         AddXiphPictures(opus.tag());
         return opus.save();
       }},
      // MP4 cover items have no picture type: the first one is the cover.
      {"covr.m4a", Mp4File(1000),
       [](const fs::path& file) {
         TagLib::MP4::File mp4(file.c_str());
         TagLib::MP4::CoverArtList covers;
         // Appended front first, the reverse of the other kinds, since position is all that can
         // mark the cover here.
         covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Vector(kFront)));
         covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, Vector(kBack)));
         mp4.tag()->setItem("covr", covers);
         return mp4.save();
       }},
      {"wmpicture.wma", AsfFile(1000),
       [](const fs::path& file) {
         TagLib::ASF::File asf(file.c_str());
         for (auto [bytes, type] : {std::pair{kBack, TagLib::ASF::Picture::BackCover},
                                    std::pair{kFront, TagLib::ASF::Picture::FrontCover}}) {
           TagLib::ASF::Picture picture;
           picture.setPicture(Vector(bytes));
           picture.setMimeType("image/jpeg");
           picture.setType(type);
           // addAttribute appends, so both pictures stay; setAttribute would replace the back
           // cover with the front one and leave nothing to choose between.
           asf.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
         }
         return asf.save();
       }},
  };
}

class AudioCoverTest : public testing::Test {
 protected:
  void SetUp() override { ResetDrive('C'); }
};

TEST_F(AudioCoverTest, EveryTagKindGivesItsFrontCover) {
  for (const TagCase& c : TagCases()) {
    SCOPED_TRACE(c.name);
    const fs::path file = DriveFolder('C') / "tagged" / c.name;
    WriteFile(file, c.audio);
    ASSERT_TRUE(c.addPictures(file));
    platform::CoverPicture picture;
    ASSERT_TRUE(platform::ReadCover((std::string("C:\\tagged\\") + c.name).c_str(), &picture));
    EXPECT_EQ(picture.bytes, kFront);
    EXPECT_EQ(picture.mimeType, "image/jpeg");
    EXPECT_EQ(picture.origin, platform::CoverOrigin::kEmbedded);
  }
}

TEST_F(AudioCoverTest, FolderImagesInTheirOrderOfPreference) {
  const std::string jpeg = kFront;
  const std::string png = kBack;
  struct Case {
    std::vector<std::pair<const char*, std::string>> files;  // besides the song
    const char* chosen;                                      // null: no picture
  };
  // The rows rank the candidates pair by pair: "cover" beats "folder" even as a PNG, "folder"
  // beats "front", and between two covers the JPEG wins. Content counts as well: a cover.jpg that
  // holds plain text is skipped and the search goes on to album.png.
  const std::vector<Case> cases = {
      {{{"folder.jpg", jpeg}, {"cover.png", png}}, "cover.png"},    // the name before the type
      {{{"front.jpg", jpeg}, {"Folder.JPG", jpeg}}, "Folder.JPG"},  // letter case aside
      {{{"cover.png", png}, {"cover.jpg", jpeg}}, "cover.jpg"},
      {{{"cover.jpg", "not an image"}, {"album.png", png}}, "album.png"},  // passed over
      {{{"cover.txt", jpeg}, {"scan.jpg", jpeg}}, nullptr},                // names of no cover
      {{}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, case0, case1 and so on, so images of an earlier row cannot be
    // picked up by a later one.
    const std::string folder = "case" + std::to_string(n++);
    SCOPED_TRACE(folder);
    WriteFile(DriveFolder('C') / folder / "song.mp3", MpegAudio(50));
    for (const auto& [name, bytes] : c.files) WriteFile(DriveFolder('C') / folder / name, bytes);
    platform::CoverPicture picture;
    const bool found = platform::ReadCover(("C:\\" + folder + "\\song.mp3").c_str(), &picture);
    ASSERT_EQ(found, c.chosen != nullptr);
    if (!found) {
      // A failed search leaves the fresh picture without bytes.
      EXPECT_TRUE(picture.bytes.empty());
      continue;
    }
    EXPECT_EQ(picture.origin, platform::CoverOrigin::kFolderImage);
    // Compared with letter case, so the path must carry the name as it is stored: "Folder.JPG",
    // not "folder.jpg".
    EXPECT_EQ(fs::path(picture.imagePath).filename(), c.chosen);
    EXPECT_EQ(picture.bytes, ReadAll(picture.imagePath));
  }
}

TEST_F(AudioCoverTest, AnEmbeddedPictureComesBeforeTheFolderImage) {
  const fs::path file = DriveFolder('C') / "both" / "id3v2.mp3";
  WriteFile(file, MpegAudio(50));
  // Entry 0 is the ID3v2 MP3, which matches the file written above.
  ASSERT_TRUE(TagCases()[0].addPictures(file));
  // The folder image holds kBack and the tag's front cover is kFront, so the bytes alone tell
  // which source was used.
  WriteFile(DriveFolder('C') / "both" / "cover.png", kBack);
  platform::CoverPicture picture;
  ASSERT_TRUE(platform::ReadCover("C:\\both\\id3v2.mp3", &picture));
  EXPECT_EQ(picture.bytes, kFront);
  // A file that is gone still has its folder's image.
  fs::remove(file);
  // The same picture object is passed again, so the bytes and type of the embedded cover must be
  // replaced, not kept.
  ASSERT_TRUE(platform::ReadCover("C:\\both\\id3v2.mp3", &picture));
  EXPECT_EQ(picture.bytes, kBack);
  EXPECT_EQ(picture.mimeType, "image/png");
}

}  // namespace
}  // namespace mervale_test
