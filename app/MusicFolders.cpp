// The music folders of a library, kept as sources of their own type.

#include "app/MusicFolders.h"

#include <cstring>

#include "platform/AsciiCase.h"

std::vector<std::string> RecordedMusicFolders(MVRENG_CMervale& engine) {
  VXList<TMVR_Source> sources;
  std::vector<std::string> folders;
  // A failed read gives the same empty list as no records, so RecordMusicFolder then goes on to
  // AddSource.
  if (!engine.FindSources(sources)) return folders;
  for (int32_t i = 0; i < sources.count; i++) {
    const TMVR_Source& source = sources.items[i];
    if (source.Type != kSourceMusicFolder) continue;
    folders.emplace_back(source.Name, strnlen(source.Name, sizeof(source.Name)));
  }
  return folders;
}

bool InFolder(const std::string& path, const std::string& folder) {
  // An empty folder would otherwise prefix every path. The closing backslash keeps "C:\Music\"
  // from matching "C:\Musical\a.mp3".
  return !folder.empty() && path.size() >= folder.size() &&
         platform::AsciiEqualNoCase(path.c_str(), folder.c_str(), folder.size());
}

bool RecordMusicFolder(MVRENG_CMervale& engine, const std::string& folder) {
  // With "C:\Music\" recorded, "C:\Music\Jazz\" adds nothing; recorded in the opposite order, both
  // rows stay.
  for (const std::string& recorded : RecordedMusicFolders(engine)) {
    if (InFolder(folder, recorded)) return true;
  }
  TMVR_Source source;
  // A length equal to the array's size is refused too, since the copy below includes the
  // terminating NUL.
  if (folder.empty() || folder.size() >= sizeof(source.Name)) return false;
  source.SourceID = -1;
  source.Type = kSourceMusicFolder;
  std::memcpy(source.Name, folder.c_str(), folder.size() + 1);
  return engine.AddSource(source, false);
}
