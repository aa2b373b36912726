// Look-ups in the table of audio formats. Pure functions over constant data.

#include "platform/AudioFormats.h"

#include <cstring>

#include "platform/AsciiCase.h"

namespace platform {

// Each look-up scans kAudioFormats in row order and answers a pointer into that constant table, so
// callers never free it and it stays valid for the whole run. MinimumLengthMs decodes the
// import-flag field that MinimumLengthBits encodes, both using the row's shift and width.
const AudioFormat* AudioFormatByCode(int32_t code) {
  for (const AudioFormat& format : kAudioFormats) {
    if (format.code == code) return &format;
  }
  return nullptr;
}

const AudioFormat* AudioFormatByName(const char* name) {
  for (const AudioFormat& format : kAudioFormats) {
    if (AsciiEqualNoCase(format.name, name)) return &format;
  }
  return nullptr;
}

const AudioFormat* AudioFormatNamedByExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return nullptr;
  for (const AudioFormat& format : kAudioFormats) {
    for (const AudioExtension& extension : format.extensions) {
      // Unused slots hold a null text, which AsciiEqualNoCase would dereference, so that test
      // comes first. A ".mp2" path fails on namesFormat and ends in null.
      if (extension.text != nullptr && extension.namesFormat &&
          AsciiEqualNoCase(dot, extension.text)) {
        return &format;
      }
    }
  }
  return nullptr;
}

const AudioFormat* AudioFormatFoundByExtension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return nullptr;
  for (const AudioFormat& format : kAudioFormats) {
    for (const AudioExtension& extension : format.extensions) {
      if (extension.text != nullptr && AsciiEqualNoCase(dot, extension.text)) return &format;
    }
  }
  return nullptr;
}

int32_t MinimumLengthMs(int importFlags, int32_t code) {
  const AudioFormat* format = AudioFormatByCode(code);
  if (format == nullptr) return 0;
  static constexpr int32_t kChoices[4] = {0, 15000, 30000, 60000};
  // Width 2 gives mask 3; width 0 gives mask 0, hence choice 0. For FLAC, flags of 2 << 21 yield
  // choice 2, so 30000 ms.
  const unsigned mask = (1u << format->minimumWidth) - 1;
  const int choice =
      static_cast<int>((static_cast<unsigned>(importFlags) >> format->minimumShift) & mask);
  return choice < 4 ? kChoices[choice] : choice;
}

int MinimumLengthBits(const AudioFormat& format, int choice) {
  // Width 2 admits 0 to 3, so 4 gives -1; width 0 admits only 0.
  if (choice < 0 || choice >= (1 << format.minimumWidth)) return choice == 0 ? 0 : -1;
  return static_cast<int>(static_cast<unsigned>(choice) << format.minimumShift);
}

}  // namespace platform
