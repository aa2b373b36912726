// The reader of each audio format of the table in platform/AudioFormats.h: how a file of the
// format is told from its first bytes, and the function that measures it and reads its tags. The
// media module's own (platform/media/MediaCalls.h). Constant data, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform/AudioFormats.h"

namespace platform {

struct AudioInfo;
struct AudioSource;  // an open file as the readers see it (platform/media/AudioReading.h)

// Tells from the first bytes of a file whether it is of a format. `head` holds the file's first
// bytes; `afterId3v2` the first bytes after a leading ID3v2 tag (equal to `head` without one).
struct AudioHead {
  const unsigned char* head;
  size_t headSize;
  const unsigned char* afterId3v2;
  size_t afterId3v2Size;
};
using AudioRecogniser = bool (*)(const AudioHead& head);
// Measures the file and reads its tags into `info`: true when it holds audio (sample rate and
// channels above zero, its audio data found); false otherwise (info is then reset by the caller).
using AudioReader = bool (*)(AudioSource& source, AudioInfo* info);

namespace audio_readers {
bool IsMpeg(const AudioHead& head);
bool IsWav(const AudioHead& head);
bool IsAsf(const AudioHead& head);
bool IsFlac(const AudioHead& head);
bool IsOggVorbis(const AudioHead& head);
bool IsOpus(const AudioHead& head);
bool IsMp4(const AudioHead& head);
bool IsAiff(const AudioHead& head);
bool IsApe(const AudioHead& head);
bool IsMusepack(const AudioHead& head);
bool IsWavPack(const AudioHead& head);
bool IsTrueAudio(const AudioHead& head);
bool IsSpeex(const AudioHead& head);
bool IsDsf(const AudioHead& head);
bool ReadMpeg(AudioSource& source, AudioInfo* info);
bool ReadWav(AudioSource& source, AudioInfo* info);
bool ReadAsf(AudioSource& source, AudioInfo* info);
bool ReadFlac(AudioSource& source, AudioInfo* info);
bool ReadOggVorbis(AudioSource& source, AudioInfo* info);
bool ReadOpus(AudioSource& source, AudioInfo* info);
bool ReadMp4(AudioSource& source, AudioInfo* info);
bool ReadAiff(AudioSource& source, AudioInfo* info);
bool ReadApe(AudioSource& source, AudioInfo* info);
bool ReadMusepack(AudioSource& source, AudioInfo* info);
bool ReadWavPack(AudioSource& source, AudioInfo* info);
bool ReadTrueAudio(AudioSource& source, AudioInfo* info);
bool ReadSpeex(AudioSource& source, AudioInfo* info);
bool ReadDsf(AudioSource& source, AudioInfo* info);
}  // namespace audio_readers

// A format's code and its reader.
struct AudioFormatReader {
  int32_t code;
  AudioRecogniser recognises;
  AudioReader read;
};

// One row per row of kAudioFormats, in its order.
inline constexpr AudioFormatReader kAudioReaders[] = {
    {kAudioCodeMpeg, audio_readers::IsMpeg, audio_readers::ReadMpeg},
    {kAudioCodeWav, audio_readers::IsWav, audio_readers::ReadWav},
    {kAudioCodeWma, audio_readers::IsAsf, audio_readers::ReadAsf},
    {16, audio_readers::IsFlac, audio_readers::ReadFlac},
    {32, audio_readers::IsOggVorbis, audio_readers::ReadOggVorbis},
    {64, audio_readers::IsOpus, audio_readers::ReadOpus},
    {128, audio_readers::IsMp4, audio_readers::ReadMp4},
    {256, audio_readers::IsAiff, audio_readers::ReadAiff},
    {512, audio_readers::IsApe, audio_readers::ReadApe},
    {1024, audio_readers::IsMusepack, audio_readers::ReadMusepack},
    {2048, audio_readers::IsWavPack, audio_readers::ReadWavPack},
    {4096, audio_readers::IsTrueAudio, audio_readers::ReadTrueAudio},
    {8192, audio_readers::IsSpeex, audio_readers::ReadSpeex},
    {16384, audio_readers::IsDsf, audio_readers::ReadDsf},
};

// Every format has its reader, in the table's order.
constexpr bool ReadersFollowFormats() {
  if (std::size(kAudioReaders) != std::size(kAudioFormats)) return false;
  for (size_t i = 0; i < std::size(kAudioFormats); i++) {
    if (kAudioReaders[i].code != kAudioFormats[i].code) return false;
  }
  return true;
}
static_assert(ReadersFollowFormats(), "each audio format needs its reader, in the table's order");

}  // namespace platform
