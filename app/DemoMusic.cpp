// The demo songs: real MPEG audio frames behind ID3v2 tags, in an Artist/Album tree.

#include "app/DemoMusic.h"

#include <filesystem>
#include <system_error>

#include "app/GeneratedAudio.h"

namespace {

// Writes a fixed table of songs as tagged MP3 files, one per row. A row gives the tag's texts, the
// artist and album folders and the length, while the track number comes from the row's place
// within its album. A file already at the same path is overwritten.
struct DemoSong {
  const char* artist;
  const char* album;
  const char* year;
  const char* genre;
  const char* title;
  int seconds;
};

// Keep an album's rows together and three to an album: numbering restarts when the album changes,
// and the tag's total is fixed at 3.
constexpr DemoSong kSongs[] = {
    {"Ada Quartet", "Night Lines", "1998", "Jazz", "Blue Hour", 31},
    {"Ada Quartet", "Night Lines", "1998", "Jazz", "Late Train", 27},
    {"Ada Quartet", "Night Lines", "1998", "Jazz", "Quiet Harbour", 35},
    {"The Lanterns", "Paper Sky", "2004", "Rock", "Open Roads", 24},
    {"The Lanterns", "Paper Sky", "2004", "Rock", "Paper Sky", 29},
    {"The Lanterns", "Paper Sky", "2004", "Rock", "Last Light", 33},
    {"Mira Sol", "Tidal", "2011", "Electronic", "Undertow", 26},
    {"Mira Sol", "Tidal", "2011", "Electronic", "Moonwater", 30},
    {"Mira Sol", "Tidal", "2011", "Electronic", "Salt", 22},
    {"Greywood Choir", "Evensong", "1989", "Classical", "Kyrie", 38},
    {"Greywood Choir", "Evensong", "1989", "Classical", "Gloria", 34},
    {"Greywood Choir", "Evensong", "1989", "Classical", "Nunc Dimittis", 40},
};

}  // namespace

int WriteDemoMusic(const std::string& folder) {
  int written = 0;
  int track = 0;
  const char* album = "";
  for (const DemoSong& song : kSongs) {
    track = std::string(album) == song.album ? track + 1 : 1;
    album = song.album;
    mervale_audio::Id3v2Fields tags;
    tags.artist = song.artist;
    tags.album = song.album;
    tags.title = song.title;
    tags.year = song.year;
    tags.genre = song.genre;
    tags.track = std::to_string(track) + "/3";
    std::filesystem::path file =
        std::filesystem::path(folder) / song.artist / song.album /
        (std::string("0") + std::to_string(track) + " " + song.title + ".mp3");
    const mervale_audio::MpegFormat format{};
    // The length is rounded up to whole 24 ms frames: 31 s gives (31000 + 23) / 24 = 1292 frames
    // of 384 bytes. After a failed write the remaining songs are still tried.
    if (mervale_audio::WriteBytesTo(file, mervale_audio::Id3v2Tag(tags) +
                                              mervale_audio::MpegAudio(mervale_audio::MpegFramesFor(
                                                  song.seconds * 1000, format)))) {
      written++;
    }
  }
  return written;
}
