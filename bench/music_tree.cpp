// The generated music tree of the import comparison (bench/MusicTree.h) and TagLib alone on it:
//   bench_music_tree write FOLDER COUNT  writes songs 0 to COUNT - 1 below FOLDER, unless the
//                                        marker of a complete tree of COUNT songs is there
//   bench_music_tree read FOLDER         opens every .mp3, .wav and .wma file below FOLDER with
//                                        TagLib, reads its tags and audio properties, and prints
//                                        how many files it read
//   bench_music_tree place FOLDER        reads library paths (D:\a\b.mp3), one a line, from
//                                        stdin and writes a short untagged file of the kind its
//                                        extension names at each (FOLDER standing for the drive:
//                                        FOLDER/a/b.mp3), unless the marker of the same list is
//                                        there (other files below FOLDER are left alone); so a
//                                        library's songs exist on disk
// scripts/bench-import.sh times `read` beside the program's import and MPD's scan of the same
// tree. Exit status 0 when every file was written or read, 1 otherwise, 2 for a usage error.

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "bench/MusicTree.h"

namespace {

namespace fs = std::filesystem;

fs::path Marker(const fs::path& folder) { return folder / ".complete"; }

bool TreeComplete(const fs::path& folder, int count) {
  std::ifstream marker(Marker(folder));
  int written = -1;
  return static_cast<bool>(marker >> written) && written == count;
}

int Write(const fs::path& folder, int count) {
  if (TreeComplete(folder, count)) {
    std::printf("%d songs already in %s\n", count, folder.c_str());
    return 0;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  for (int i = 0; i < count; i++) {
    if (!bench_tree::WriteSong(folder / bench_tree::RelativePath(i), i)) {
      std::fprintf(stderr, "bench_music_tree: cannot write song %d below %s\n", i, folder.c_str());
      return 1;
    }
  }
  std::ofstream marker(Marker(folder));
  marker << count << "\n";
  marker.close();
  if (!marker) {
    std::fprintf(stderr, "bench_music_tree: cannot write %s\n", Marker(folder).c_str());
    return 1;
  }
  std::printf("%d songs written below %s\n", count, folder.c_str());
  return 0;
}

// A short real file of the kind `extension` names: a second of MPEG audio, a tenth of a second of
// WAV or a second of WMA.
mervale_test::Bytes UntaggedSong(const std::string& extension) {
  if (extension == ".wav") return mervale_test::WavFile(100);
  if (extension == ".wma") return mervale_test::AsfFile(1000);
  const mervale_test::MpegFormat mpeg{3, 32, false};
  return mervale_test::MpegAudio(mervale_test::MpegFramesFor(1000, mpeg), mpeg);
}

int Place(const fs::path& folder) {
  std::vector<std::string> paths;
  size_t hash = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line.size() < 3 || line[1] != ':' || line[2] != '\\') {
      std::fprintf(stderr, "bench_music_tree: not a library path: %s\n", line.c_str());
      return 1;
    }
    hash = hash * 31 + std::hash<std::string>()(line);
    paths.push_back(line.substr(3));
  }
  const std::string mark = std::to_string(paths.size()) + " " + std::to_string(hash);
  std::ifstream marker(folder / ".placed");
  std::string placed;
  if (std::getline(marker, placed) && placed == mark) {
    std::printf("%zu songs already placed below %s\n", paths.size(), folder.c_str());
    return 0;
  }
  for (std::string& path : paths) {
    std::replace(path.begin(), path.end(), '\\', '/');
    const fs::path file = folder / path;
    const mervale_test::Bytes bytes = UntaggedSong(file.extension().string());
    if (!mervale_test::WriteBytesTo(file, bytes)) {
      std::fprintf(stderr, "bench_music_tree: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::ofstream out(folder / ".placed");
  out << mark << "\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "bench_music_tree: cannot write the marker in %s\n", folder.c_str());
    return 1;
  }
  std::printf("%zu songs placed below %s\n", paths.size(), folder.c_str());
  return 0;
}

bool IsMusic(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".mp3" || extension == ".wav" || extension == ".wma";
}

// Reads what an import needs of one file: the common tags and the audio properties.
bool ReadOne(const fs::path& file, size_t* characters, long long* milliseconds) {
  TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull() || ref.tag() == nullptr || ref.audioProperties() == nullptr) return false;
  const TagLib::Tag* tag = ref.tag();
  *characters += tag->title().size() + tag->artist().size() + tag->album().size() +
                 tag->comment().size() + tag->genre().size() + tag->year() + tag->track();
  const TagLib::AudioProperties* audio = ref.audioProperties();
  *milliseconds +=
      audio->lengthInMilliseconds() + audio->bitrate() + audio->sampleRate() + audio->channels();
  return true;
}

int Read(const fs::path& folder) {
  int read = 0;
  int refused = 0;
  size_t characters = 0;
  long long milliseconds = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file() || !IsMusic(it->path())) continue;
    if (ReadOne(it->path(), &characters, &milliseconds)) {
      read++;
    } else {
      refused++;
    }
  }
  if (error) {
    std::fprintf(stderr, "bench_music_tree: cannot walk %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  std::printf("%d files read, %d refused (%zu characters, %lld)\n", read, refused, characters,
              milliseconds);
  return refused == 0 && read > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4 && std::atoi(argv[3]) > 0)
    return Write(argv[2], std::atoi(argv[3]));
  if (mode == "read" && argc == 3) return Read(argv[2]);
  if (mode == "place" && argc == 3) return Place(argv[2]);
  std::fprintf(stderr, "usage: bench_music_tree write FOLDER COUNT | read FOLDER | place FOLDER\n");
  return 2;
}
