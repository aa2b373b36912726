// CPCMSound: the audio library's sound object as the import uses it: load a music file from its
// stream, tell its length and offer its tag information. One object per file, on the thread of
// the import call that made it.
#pragma once

#include <cstdint>

#include "streams/CRefObj.h"

// The tag information of a loaded file. Writable, so the import can trim its texts in place.
// Texts are UTF-8, NUL-terminated, cut at a character boundary to fit.
struct TMusicInfo {
  char title[1024];
  char artist[1024];
  char album[1024];
  char albumArtist[1024];
  char comment[4096];
  // Every genre the tags name, the first first, joined by "; " ("Post-Rock; Shoegaze").
  char genres[1024];
  char mcdi[803];  // the ID3v2 "MCDI" frame's bytes, zero-padded
  int16_t year;
  int16_t trackNumber;
  int16_t trackCount;  // "3/12" gives 12; 0 when the tag gives none
  int16_t discNumber;  // 0 when the tag gives none
  int16_t discCount;   // "1/2" gives 2; 0 when the tag gives none
  int16_t bpm;         // 0 when the tag gives none
  bool compilation;    // the tag marks the file as part of a compilation
  // Which tag kinds the file carries: 1 ID3v1, 2 ID3v2, 4 APE, 8 RIFF INFO, 16 ASF, 32 Vorbis
  // comments, 64 MP4 items.
  int16_t tag;
  int32_t genre;  // index in the ID3v1 genre list of the first genre; 255 when unknown
};

// Progress function of a load: answers 0 to stop it.
using SoundProgress = int (*)(uint32_t, void*);

// A music file measured by the audio library. Owns its tag information; does not keep the
// stream it loaded from. Loading reads the whole tag area and scans for the first audio frame,
// a few milliseconds per file.
class CPCMSound {
 public:
  CPCMSound();
  CPCMSound(const CPCMSound&) = delete;
  CPCMSound& operator=(const CPCMSound&) = delete;
  virtual ~CPCMSound();

  // Loads the music file of `stream`, an open file stream, of any format of the table in
  // platform/AudioFormats.h, told by content whatever the file's name. Asks `progress` (when
  // given) with `context` first and gives up when it answers 0. The arguments between the stream
  // and the progress function select parts of a full decode and are not used here. 1 when the
  // file holds such audio (Length and MusicInfo are then set); 0 otherwise, also for a stream that
  // is not an open file stream (the object then stays empty).
  virtual int InitialLoad(CRefObj* stream, int32_t, int, int, int, int, int, SoundProgress progress,
                          void* context);
  // The length in milliseconds of the audio the file holds (never more than its size holds at
  // its bit rate); 0 before a successful load. The argument is not used.
  virtual int32_t Length(int);

  // The tag information; null before a successful load or when the file carries no tag data.
  TMusicInfo* MusicInfo();
  // The format code (platform/AudioFormats.h) of what the file holds, told by its content; 0
  // before a successful load.
  int32_t FormatCode() const;

 private:
  int32_t lengthMs = 0;
  int32_t formatCode = 0;
  bool hasInfo = false;
  TMusicInfo info;
};
