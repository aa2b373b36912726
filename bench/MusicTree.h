// The generated music tree of the import benchmarks: song `index` lies at
// "Artist A/Album B/T - Track index.ext", ten songs an album and ten albums an artist; of each
// ten, eight are MPEG audio with an ID3v2 tag, one a WAV file and one a WMA file, both tagged
// through TagLib. Every file is short silence, so the tree measures reading files, not decoding
// audio. Header-only; the writers touch only the file they are given.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/AudioFixtures.h"

namespace bench_tree {

constexpr int kSongsPerAlbum = 10;
constexpr int kAlbumsPerArtist = 10;

inline int ArtistOf(int index) { return index / (kSongsPerAlbum * kAlbumsPerArtist); }
inline int AlbumOf(int index) { return (index / kSongsPerAlbum) % kAlbumsPerArtist; }
inline int TrackOf(int index) { return index % kSongsPerAlbum + 1; }

inline const char* ExtensionOf(int index) {
  return index % 10 == 8 ? ".wav" : index % 10 == 9 ? ".wma" : ".mp3";
}

// The folders and file name of song `index`, relative to the tree's top.
inline std::filesystem::path RelativePath(int index) {
  return std::filesystem::path("Artist " + std::to_string(ArtistOf(index))) /
         ("Album " + std::to_string(AlbumOf(index))) /
         (std::to_string(TrackOf(index)) + " - Track " + std::to_string(index) +
          ExtensionOf(index));
}

// Writes song `index` to `file` (its folders made). False when it was not written whole or
// TagLib could not tag it.
inline bool WriteSong(const std::filesystem::path& file, int index) {
  const mervale_test::CommonTags tags{.title = "Track " + std::to_string(index),
                                      .artist = "Artist " + std::to_string(ArtistOf(index)),
                                      .album = "Album " + std::to_string(AlbumOf(index)),
                                      .comment = "generated",
                                      .genre = "Rock",
                                      .year = 2000,
                                      .track = static_cast<unsigned>(TrackOf(index))};
  if (index % 10 == 8) {
    mervale_test::WriteBytesTo(file, mervale_test::WavFile(1000));
    return mervale_test::TagWav(file, tags);
  }
  if (index % 10 == 9) {
    mervale_test::WriteBytesTo(file, mervale_test::AsfFile(3000));
    return mervale_test::TagAsf(file, tags);
  }
  const mervale_test::MpegFormat mpeg{3, 32, false};  // 96-byte frames of 24 ms
  const mervale_test::Bytes bytes =
      mervale_test::Id3v2Tag({.title = tags.title,
                              .artist = tags.artist,
                              .album = tags.album,
                              .comment = tags.comment,
                              .year = "2000",
                              .track = std::to_string(TrackOf(index)) + "/10",
                              .genre = "Rock"}) +
      mervale_test::MpegAudio(mervale_test::MpegFramesFor(3000, mpeg), mpeg);
  mervale_test::WriteBytesTo(file, bytes);
  std::error_code error;
  return std::filesystem::file_size(file, error) == bytes.size() && !error;
}

}  // namespace bench_tree
