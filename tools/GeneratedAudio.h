// Generators of small music files: MPEG audio frames of silence (layers I to III, optionally
// behind a Xing header that claims more frames than follow), WAV files, a minimal ASF/WMA file
// built from its object structure, and hand-made ID3v1 and ID3v2.4 tags. Used by the
// application's demo songs and by the tests. Header-only; every function is pure or writes only
// the file it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace mervale_audio {

using Bytes = std::string;

inline void PutLE(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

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

// A layer III frame holding a Xing header that claims `claimedFrames` frames of
// `format`-sized frames after it.
inline Bytes XingFrame(int claimedFrames, const MpegFormat& format = {}) {
  Bytes frame = MpegFrame(format);
  Bytes xing = "Xing";
  PutBE(xing, 0x3);  // frames and bytes fields present
  PutBE(xing, static_cast<uint32_t>(claimedFrames));
  PutBE(xing, static_cast<uint32_t>(claimedFrames * MpegFrameBytes(format)));
  frame.replace(36, xing.size(), xing);  // after the header and stereo side information
  return frame;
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

// A 128-byte ID3v1.1 tag.
inline Bytes Id3v1Tag(const std::string& title, const std::string& artist, int track, int genre) {
  Bytes tag = "TAG";
  auto field = [&tag](const std::string& value, size_t size) {
    Bytes cell(size, '\0');
    std::memcpy(cell.data(), value.data(), std::min(value.size(), size));
    tag += cell;
  };
  field(title, 30);
  field(artist, 30);
  field("", 30);     // album
  field("1999", 4);  // year
  field("", 28);     // comment
  tag.push_back('\0');
  tag.push_back(static_cast<char>(track));
  tag.push_back(static_cast<char>(genre));
  return tag;
}

// A PCM WAV file holding `durationMs` of silence. `claimedMs` above `durationMs` makes the
// header claim more data than the file holds, as a truncated download does.
inline Bytes WavFile(int durationMs, int sampleRate = 8000, int channels = 1, int bits = 16,
                     int claimedMs = -1) {
  const uint32_t byteRate = static_cast<uint32_t>(sampleRate * channels * bits / 8);
  const uint32_t dataBytes = static_cast<uint32_t>(uint64_t{byteRate} * durationMs / 1000);
  const uint32_t claimed =
      claimedMs < 0 ? dataBytes : static_cast<uint32_t>(uint64_t{byteRate} * claimedMs / 1000);
  Bytes out = "RIFF";
  PutLE(out, 36 + claimed, 4);
  out += "WAVEfmt ";
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);  // PCM
  PutLE(out, static_cast<uint64_t>(channels), 2);
  PutLE(out, static_cast<uint64_t>(sampleRate), 4);
  PutLE(out, byteRate, 4);
  PutLE(out, static_cast<uint64_t>(channels * bits / 8), 2);
  PutLE(out, static_cast<uint64_t>(bits), 2);
  out += "data";
  PutLE(out, claimed, 4);
  out += Bytes(dataBytes, '\0');
  return out;
}

// GUIDs of the ASF objects, in file byte order.
inline Bytes AsfGuid(const char (&bytes)[17]) { return Bytes(bytes, 16); }
inline const char kAsfHeader[17] =
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
inline const char kAsfFileProperties[17] =
    "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65";
inline const char kAsfStreamProperties[17] =
    "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65";
inline const char kAsfAudioMedia[17] =
    "\x40\x9E\x69\xF8\x4D\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B";
inline const char kAsfNoErrorCorrection[17] =
    "\x00\x57\xFB\x20\x55\x5B\xCF\x11\xA8\xFD\x00\x80\x5F\x5C\x44\x2B";
inline const char kAsfData[17] = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";

// A minimal WMA file: a header object with file properties (the duration) and stream
// properties (an audio stream, WMA v2 codec), then a data object holding `durationMs` worth of
// zero bytes at `bytesPerSecond`. `claimedMs` above `durationMs` makes the header claim more.
inline Bytes AsfFile(int durationMs, int bytesPerSecond = 4000, int claimedMs = -1) {
  const uint64_t claimed = static_cast<uint64_t>(claimedMs < 0 ? durationMs : claimedMs);
  Bytes fileProperties = AsfGuid(kAsfFileProperties);
  PutLE(fileProperties, 104, 8);
  fileProperties += Bytes(16, '\x11');        // file id
  PutLE(fileProperties, 0, 8);                // file size, not read
  PutLE(fileProperties, 0, 8);                // creation date
  PutLE(fileProperties, 1, 8);                // data packets
  PutLE(fileProperties, claimed * 10000, 8);  // play duration, 100 ns units
  PutLE(fileProperties, claimed * 10000, 8);  // send duration
  PutLE(fileProperties, 0, 8);                // preroll, ms
  PutLE(fileProperties, 2, 4);                // flags: seekable
  PutLE(fileProperties, 0, 4);
  PutLE(fileProperties, 0, 4);
  PutLE(fileProperties, static_cast<uint64_t>(bytesPerSecond) * 8, 4);

  Bytes format;  // WAVEFORMATEX
  PutLE(format, 0x0161, 2);
  PutLE(format, 2, 2);
  PutLE(format, 44100, 4);
  PutLE(format, static_cast<uint64_t>(bytesPerSecond), 4);
  PutLE(format, 2048, 2);
  PutLE(format, 16, 2);
  PutLE(format, 0, 2);
  Bytes streamProperties = AsfGuid(kAsfStreamProperties);
  PutLE(streamProperties, 24 + 54 + format.size(), 8);
  streamProperties += AsfGuid(kAsfAudioMedia) + AsfGuid(kAsfNoErrorCorrection);
  PutLE(streamProperties, 0, 8);  // time offset
  PutLE(streamProperties, format.size(), 4);
  PutLE(streamProperties, 0, 4);  // error correction data length
  PutLE(streamProperties, 1, 2);  // stream number 1
  PutLE(streamProperties, 0, 4);
  streamProperties += format;

  Bytes header = AsfGuid(kAsfHeader);
  PutLE(header, 30 + fileProperties.size() + streamProperties.size(), 8);
  PutLE(header, 2, 4);
  header += Bytes("\x01\x02", 2);
  header += fileProperties + streamProperties;

  const uint64_t payload = static_cast<uint64_t>(bytesPerSecond) * durationMs / 1000;
  Bytes data = AsfGuid(kAsfData);
  PutLE(data, 50 + payload, 8);
  data += Bytes(16, '\x11');
  PutLE(data, 1, 8);
  data += Bytes("\x01\x01", 2);
  data += Bytes(payload, '\0');
  return header + data;
}

}  // namespace mervale_audio
