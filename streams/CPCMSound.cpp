// CPCMSound: loads a music file through the platform layer's audio reader and keeps its length
// and tag information. No locking: a sound object belongs to the one import call that made it.

#include "streams/CPCMSound.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/AudioFile.h"
#include "streams/CFileObj.h"
#include "streams/Utf8Text.h"

namespace {

// Turns what the platform layer reads from a music file into the fixed-size record the import
// works on. InitialLoad drops the earlier results, checks the stream, asks the progress function
// and reads the audio, then has FillInfo convert the tags if there are any. The accessors answer
// from the members it leaves, and hasInfo alone decides whether the record is handed out.
template <size_t N>
void CopyText(char (&out)[N], const std::string& text) {
  CopyUtf8CutN(out, text.data(), text.size(), N - 1);
}

// Values outside the 16-bit range stop at its ends instead of wrapping: 70000 gives 32767.
int16_t Clamp16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

void FillInfo(const platform::AudioTags& tags, TMusicInfo* info) {
  std::memset(info, 0, sizeof(*info));
  CopyText(info->title, tags.title);
  CopyText(info->artist, tags.artist);
  CopyText(info->album, tags.album);
  CopyText(info->albumArtist, tags.albumArtist);
  CopyText(info->comment, tags.comment);
  std::string genres;
  for (const std::string& genre : tags.genres) {
    if (!genres.empty()) genres += platform::kTagValueSeparator;
    genres += genre;
  }
  CopyText(info->genres, genres);
  // A longer frame is cut to the field; behind a shorter one the zeros of the memset remain.
  std::memcpy(info->mcdi, tags.mcdi.data(), std::min(tags.mcdi.size(), sizeof(info->mcdi)));
  info->year = Clamp16(tags.year);
  info->trackNumber = Clamp16(tags.trackNumber);
  info->trackCount = Clamp16(tags.trackCount);
  info->discNumber = Clamp16(tags.discNumber);
  info->discCount = Clamp16(tags.discCount);
  info->bpm = Clamp16(tags.bpm);
  info->compilation = tags.compilation;
  info->tag = static_cast<int16_t>(tags.kinds);
  info->genre = tags.genre;
}

}  // namespace

CPCMSound::CPCMSound() { std::memset(&info, 0, sizeof(info)); }

CPCMSound::~CPCMSound() = default;

int CPCMSound::InitialLoad(CRefObj* stream, int32_t, int, int, int, int, int,
                           SoundProgress progress, void* context) {
  // Reset before any check, so a failed reload shows nothing of the previous file; info keeps its
  // old bytes, hidden by hasInfo.
  lengthMs = 0;
  formatCode = 0;
  hasInfo = false;
  // The type must be checked before the cast to CFileObj below, which checks nothing itself.
  if (stream == nullptr || stream->Type() != 1 || !stream->IsOpen()) return 0;
  if (progress != nullptr && progress(0, context) == 0) return 0;
  platform::AudioInfo audio;
  if (!static_cast<CFileObj*>(stream)->ReadAudio(&audio)) return 0;
  lengthMs = audio.lengthMs;
  formatCode = audio.format != nullptr ? audio.format->code : 0;
  hasInfo = audio.hasTags;
  if (hasInfo) FillInfo(audio.tags, &info);
  return 1;
}

int32_t CPCMSound::Length(int) { return lengthMs; }

TMusicInfo* CPCMSound::MusicInfo() { return hasInfo ? &info : nullptr; }

int32_t CPCMSound::FormatCode() const { return formatCode; }
