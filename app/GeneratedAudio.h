// Generators of small music files for the program's demo songs: MPEG-1 audio frames of silence
// and hand-made ID3v2.4 tags (the tests' generators of every other format build on these, in
// tests/support/AudioGenerators.h). Header-only; every function is pure or writes only the file
// it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace mervale_audio {

using Bytes = std::string;

inline void PutBE(Bytes& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes `bytes` as `file`, making its folders; false when the folders or the file cannot be
// made or written (never throws).
inline bool WriteBytesTo(const std::filesystem::path& file, const Bytes& bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// MPEG-1 audio at 48 kHz, stereo. Layer I frames last 8 ms, layers II and III 24 ms; at 48 kHz
// no frame needs padding, so every frame of a format has the same size.
struct MpegFormat {
  int layer = 3;
  int kbps = 128;    // one of the layer's bit rates
  bool crc = false;  // frames carry a CRC (protection bit clear)
};

inline int MpegBitrateIndex(const MpegFormat& format) {
  static const int kRates[3][14] = {
      {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  for (int i = 0; i < 14; ++i) {
    if (kRates[format.layer - 1][i] == format.kbps) return i + 1;
  }
  return 0;
}

inline int MpegFrameBytes(const MpegFormat& format) {
  return format.layer == 1 ? 12 * format.kbps * 1000 / 48000 * 4 : 144 * format.kbps * 1000 / 48000;
}

inline int MpegFrameMs(const MpegFormat& format) { return format.layer == 1 ? 8 : 24; }

inline int MpegFramesFor(int durationMs, const MpegFormat& format) {
  return (durationMs + MpegFrameMs(format) - 1) / MpegFrameMs(format);
}

// One frame of silence: the header, then zeros.
inline Bytes MpegFrame(const MpegFormat& format) {
  Bytes frame(static_cast<size_t>(MpegFrameBytes(format)), '\0');
  frame[0] = static_cast<char>(0xFF);
  // Sync, MPEG-1, layer bits (III 01, II 10, I 11), protection bit (1: no CRC).
  frame[1] = static_cast<char>(0xF0 | 0x08 | ((4 - format.layer) << 1) | (format.crc ? 0 : 1));
  frame[2] = static_cast<char>((MpegBitrateIndex(format) << 4) | (1 << 2));  // 48 kHz
  frame[3] = 0x00;                                                           // stereo
  return frame;
}

// `frames` frames of silence.
inline Bytes MpegAudio(int frames, const MpegFormat& format = {}) {
  const Bytes frame = MpegFrame(format);
  Bytes out;
  out.reserve(frame.size() * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) out += frame;
  return out;
}

// Fields of a hand-made ID3v2.4 tag; empty fields are left out.
struct Id3v2Fields {
  std::string title{};
  std::string artist{};
  std::string album{};
  std::string comment{};
  std::string year{};
  std::string track{};
  std::string genre{};
  std::string albumArtist{};
  std::string disc{};  // "1/2"
  Bytes mcdi{};
};

inline uint32_t SyncSafe(uint32_t value) {
  return (value & 0x7F) | ((value & 0x3F80) << 1) | ((value & 0x1FC000) << 2) |
         ((value & 0xFE00000) << 3);
}

inline void PutId3v2Frame(Bytes& out, const char* id, const Bytes& body) {
  out += id;
  PutBE(out, SyncSafe(static_cast<uint32_t>(body.size())));
  out += Bytes(2, '\0');
  out += body;
}

inline Bytes Id3v2Tag(const Id3v2Fields& fields) {
  Bytes frames;
  auto text = [&frames](const char* id, const std::string& value) {
    if (!value.empty()) PutId3v2Frame(frames, id, Bytes(1, '\x03') + value);  // UTF-8
  };
  text("TIT2", fields.title);
  text("TPE1", fields.artist);
  text("TALB", fields.album);
  text("TDRC", fields.year);
  text("TRCK", fields.track);
  text("TCON", fields.genre);
  text("TPE2", fields.albumArtist);
  text("TPOS", fields.disc);
  if (!fields.comment.empty()) {
    PutId3v2Frame(frames, "COMM",
                  Bytes("\x03"
                        "eng",
                        4) +
                      Bytes(1, '\0') + fields.comment);
  }
  if (!fields.mcdi.empty()) PutId3v2Frame(frames, "MCDI", fields.mcdi);
  Bytes tag = "ID3";
  tag += Bytes("\x04\x00\x00", 3);
  PutBE(tag, SyncSafe(static_cast<uint32_t>(frames.size())));
  return tag + frames;
}

}  // namespace mervale_audio
