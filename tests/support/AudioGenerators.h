// Generators of small music files for the tests and the fuzz seeds, beside the MPEG frames and
// ID3v2 tags of app/GeneratedAudio.h: MPEG frames behind a Xing header that claims more frames
// than follow, WAV files, a minimal ASF/WMA file built from its object structure, FLAC, Ogg
// Vorbis, Opus, MP4 (AAC, ALAC) and AIFF files of silence, the headers of Monkey's Audio,
// Musepack, WavPack, TrueAudio, Ogg Speex, Ogg FLAC and DSF files before stand-in audio bytes,
// and hand-made ID3v1 tags.
// Header-only; every function is pure.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/GeneratedAudio.h"

namespace mervale_audio {

inline void PutLE(Bytes& out, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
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

// A WAV file of any format described field by field: "fmt " (with `fmtExtra` after its 16
// bytes), `chunksBefore` padding chunks, a "fact" chunk when `factSamples` is not negative, then
// "data" holding `data`. `rf64` writes an RF64 file, whose sizes are in a "ds64" chunk.
struct WavSpec {
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t sampleRate = 8000;
  uint32_t byteRate = 16000;
  uint16_t blockAlign = 2;
  uint16_t bits = 16;
  Bytes fmtExtra{};
  int chunksBefore = 0;
  int64_t factSamples = -1;
  Bytes data{};
  bool rf64 = false;
};

inline Bytes WavChunk(const char* id, const Bytes& body) {
  Bytes chunk = id;
  PutLE(chunk, body.size(), 4);
  chunk += body;
  if (body.size() % 2 != 0) chunk.push_back('\0');
  return chunk;
}

inline Bytes WavFrom(const WavSpec& wav) {
  Bytes fmt;
  PutLE(fmt, wav.format, 2);
  PutLE(fmt, wav.channels, 2);
  PutLE(fmt, wav.sampleRate, 4);
  PutLE(fmt, wav.byteRate, 4);
  PutLE(fmt, wav.blockAlign, 2);
  PutLE(fmt, wav.bits, 2);
  Bytes chunks = WavChunk("fmt ", fmt + wav.fmtExtra);
  for (int i = 0; i < wav.chunksBefore; ++i) chunks += WavChunk("junk", Bytes(2, '\0'));
  if (wav.factSamples >= 0) {
    Bytes fact;
    PutLE(fact, static_cast<uint64_t>(wav.factSamples), 4);
    chunks += WavChunk("fact", fact);
  }
  Bytes data = WavChunk("data", wav.data);
  if (!wav.rf64) {
    Bytes out = "RIFF";
    PutLE(out, 4 + chunks.size() + data.size(), 4);
    return out + "WAVE" + chunks + data;
  }
  for (int i = 4; i < 8; ++i) data[i] = '\xFF';
  Bytes ds64;
  PutLE(ds64, 4 + 36 + chunks.size() + data.size(), 8);  // the RIFF size
  PutLE(ds64, wav.data.size(), 8);                       // the data size
  PutLE(ds64, 0, 8);                                     // sample count, not read
  PutLE(ds64, 0, 4);                                     // no table
  return "RF64" + Bytes(4, '\xFF') + "WAVE" + WavChunk("ds64", ds64) + chunks + data;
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

// Bits written most significant first, as FLAC, AAC and ALAC frames are.
class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      if ((value >> i) & 1)
        bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
      ++used_;
    }
  }
  Bytes Take() { return bytes_; }  // padded with zero bits to a whole byte

 private:
  Bytes bytes_;
  size_t used_ = 0;
};

inline void PutBE16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

inline uint8_t FlacCrc8(const Bytes& bytes) {
  uint8_t crc = 0;
  for (char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1;
  }
  return crc;
}

inline uint16_t FlacCrc16(const Bytes& bytes) {
  uint16_t crc = 0;
  for (char byte : bytes) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(byte) << 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
  }
  return crc;
}

// A FLAC file of `durationMs` of silence, mono, 16 bits, 44.1 kHz, in frames of 4096 samples
// (each channel a constant subframe). `claimedMs` above `durationMs` makes the stream
// information claim more samples than the frames hold.
inline Bytes FlacFile(int durationMs, int claimedMs = -1) {
  constexpr int kRate = 44100;
  constexpr int kBlock = 4096;
  const uint64_t samples = uint64_t{kRate} * static_cast<uint64_t>(durationMs) / 1000;
  const uint64_t claimed =
      claimedMs < 0 ? samples : uint64_t{kRate} * static_cast<uint64_t>(claimedMs) / 1000;
  Bytes out = "fLaC";
  out += Bytes("\x80\x00\x00\x22", 4);  // the last metadata block: stream information, 34 bytes
  PutBE16(out, kBlock);
  PutBE16(out, kBlock);
  out += Bytes(6, '\0');  // frame sizes unknown
  BitWriter info;
  info.Put(kRate, 20);
  info.Put(0, 3);   // one channel
  info.Put(15, 5);  // 16 bits
  info.Put(claimed, 36);
  out += info.Take() + Bytes(16, '\0');  // no MD5 signature
  for (uint64_t frame = 0; frame * kBlock < samples; ++frame) {
    const uint64_t size = std::min<uint64_t>(kBlock, samples - frame * kBlock);
    BitWriter header;
    header.Put(0xFFF8, 16);                  // sync, fixed block size
    header.Put(size == kBlock ? 12 : 7, 4);  // 4096, or a 16-bit size after the number
    header.Put(9, 4);                        // 44.1 kHz
    header.Put(0, 4);                        // mono
    header.Put(4, 3);                        // 16 bits
    header.Put(0, 1);
    if (frame < 0x80) {
      header.Put(frame, 8);
    } else {  // two bytes of UTF-8 coding: frames up to 2047
      header.Put(0xC0 | (frame >> 6), 8);
      header.Put(0x80 | (frame & 0x3F), 8);
    }
    if (size != kBlock) header.Put(size - 1, 16);
    Bytes bytes = header.Take();
    bytes.push_back(static_cast<char>(FlacCrc8(bytes)));
    bytes += Bytes(3, '\0');  // a constant subframe of value 0
    const uint16_t crc = FlacCrc16(bytes);
    PutBE16(bytes, crc);
    out += bytes;
  }
  return out;
}

inline uint32_t OggCrc(const Bytes& page) {
  uint32_t crc = 0;
  for (char byte : page) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(byte)) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// One Ogg page holding whole `packets`; `flags` 2 begins the stream, 4 ends it.
inline Bytes OggPage(int flags, uint64_t granule, uint32_t sequence,
                     const std::vector<Bytes>& packets) {
  Bytes lacing;
  Bytes body;
  for (const Bytes& packet : packets) {
    size_t left = packet.size();
    for (; left >= 255; left -= 255) lacing.push_back(static_cast<char>(255));
    lacing.push_back(static_cast<char>(left));
    body += packet;
  }
  Bytes page = "OggS";
  page.push_back('\0');
  page.push_back(static_cast<char>(flags));
  PutLE(page, granule, 8);
  PutLE(page, 0x4D455256, 4);  // stream serial number
  PutLE(page, sequence, 4);
  PutLE(page, 0, 4);  // checksum, set below
  page.push_back(static_cast<char>(lacing.size()));
  page += lacing + body;
  const uint32_t crc = OggCrc(page);
  for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  return page;
}

// Ogg pages after the header pages: `samples` in pages of `perPage` samples, each page holding
// `packetsPerPage` copies of `packet`; the granule positions count from `firstGranule`.
inline Bytes OggAudioPages(uint64_t samples, uint64_t perPage, uint64_t firstGranule,
                           int packetsPerPage, const Bytes& packet, uint32_t sequence) {
  Bytes out;
  for (uint64_t done = 0; done < samples; ++sequence) {
    done = std::min(samples, done + perPage);
    out += OggPage(done == samples ? 4 : 0, firstGranule + done, sequence,
                   std::vector<Bytes>(static_cast<size_t>(packetsPerPage), packet));
  }
  return out;
}

// An Ogg Vorbis file of `durationMs` at 44.1 kHz, mono: the identification and comment headers
// as the format has them, a stand-in setup header and stand-in audio packets (not decodable; what
// is measured is the pages' granule positions).
inline Bytes OggVorbisFile(int durationMs) {
  constexpr uint32_t kRate = 44100;
  Bytes identification = "\x01vorbis";
  PutLE(identification, 0, 4);  // version
  identification.push_back('\x01');
  PutLE(identification, kRate, 4);
  PutLE(identification, 0, 4);
  PutLE(identification, 64000, 4);  // nominal bit rate
  PutLE(identification, 0, 4);
  identification += Bytes("\xB8\x01", 2);  // block sizes 256 and 2048; framing bit
  Bytes comment = "\x03vorbis";
  PutLE(comment, 9, 4);
  comment += "generated";
  PutLE(comment, 0, 4);
  comment.push_back('\x01');
  const Bytes setup = "\x05vorbis" + Bytes(32, '\0');
  const uint64_t samples = uint64_t{kRate} * static_cast<uint64_t>(durationMs) / 1000;
  return OggPage(2, 0, 0, {identification}) + OggPage(0, 0, 1, {comment, setup}) +
         OggAudioPages(samples, kRate / 10, 0, 4, Bytes(40, '\0'), 2);
}

// An Opus file of `durationMs`, mono: its two headers, then 20 ms packets of silence (a packet
// of one table-of-contents byte and no frame data), five to a page.
inline Bytes OpusFile(int durationMs) {
  constexpr uint16_t kPreSkip = 312;
  Bytes head = "OpusHead";
  head.push_back('\x01');  // version
  head.push_back('\x01');  // channels
  PutLE(head, kPreSkip, 2);
  PutLE(head, 48000, 4);  // the input's sample rate
  PutLE(head, 0, 2);      // gain
  head.push_back('\0');   // mapping family
  Bytes tags = "OpusTags";
  PutLE(tags, 9, 4);
  tags += "generated";
  PutLE(tags, 0, 4);
  const uint64_t samples = 48 * static_cast<uint64_t>(durationMs);
  return OggPage(2, 0, 0, {head}) + OggPage(0, 0, 1, {tags}) +
         OggAudioPages(samples, 4800, kPreSkip, 5, Bytes(1, '\xF8'), 2);
}

inline Bytes Mp4Atom(const char* type, const Bytes& body) {
  Bytes atom;
  PutBE(atom, static_cast<uint32_t>(8 + body.size()));
  return atom + type + body;
}

inline Bytes Mp4FullAtom(const char* type, uint32_t versionAndFlags, const Bytes& body) {
  Bytes full;
  PutBE(full, versionAndFlags);
  return Mp4Atom(type, full + body);
}

enum class Mp4Codec { kAac, kAlac };

// The sample entry of the track's "stsd": AAC ("mp4a" with its decoder description) or ALAC
// ("alac" with its configuration), mono, 16 bits, at `rate`.
inline Bytes Mp4SampleEntry(Mp4Codec codec, uint32_t rate) {
  Bytes fields = Bytes(6, '\0');
  PutBE16(fields, 1);  // data reference
  fields += Bytes(8, '\0');
  PutBE16(fields, 1);   // channels
  PutBE16(fields, 16);  // bits
  PutBE(fields, 0);     // compression, packet size
  PutBE(fields, rate << 16);
  if (codec == Mp4Codec::kAlac) {
    Bytes config;
    PutBE(config, 4096);                             // samples per frame
    config += Bytes("\x00\x10\x28\x0A\x0E\x01", 6);  // version, 16 bits, tuning, one channel
    PutBE16(config, 255);
    PutBE(config, 0);       // largest frame, unknown
    PutBE(config, 256000);  // average bit rate
    PutBE(config, rate);
    return Mp4Atom("alac", fields + Mp4FullAtom("alac", 0, config));
  }
  Bytes decoder = Bytes("\x40\x15", 2) + Bytes(3, '\0');  // AAC audio stream; buffer size
  PutBE(decoder, 64000);                                  // largest bit rate
  PutBE(decoder, 64000);                                  // average bit rate
  const int frequencyIndex = rate == 44100 ? 4 : rate == 48000 ? 3 : 11;  // 11: 8 kHz
  BitWriter specific;
  specific.Put(2, 5);  // AAC LC
  specific.Put(static_cast<uint64_t>(frequencyIndex), 4);
  specific.Put(1, 4);  // one channel
  specific.Put(0, 3);
  decoder += Bytes("\x05\x02", 2) + specific.Take();
  Bytes descriptor = Bytes(3, '\0');  // stream id, flags
  descriptor += Bytes(1, '\x04') + Bytes(1, static_cast<char>(decoder.size())) + decoder;
  descriptor += Bytes("\x06\x01\x02", 3);
  const Bytes es = Bytes(1, '\x03') + Bytes(1, static_cast<char>(descriptor.size())) + descriptor;
  return Mp4Atom("mp4a", fields + Mp4FullAtom("esds", 0, es));
}

// One frame of silence: AAC LC, a single channel element without spectral data, then the end
// element; ALAC, 4096 samples stored as they are (the escape form), all zero.
inline Bytes Mp4SilentFrame(Mp4Codec codec) {
  BitWriter frame;
  if (codec == Mp4Codec::kAac) {
    frame.Put(0, 29);  // single channel element, gain 0, long window, no bands, no tools
    frame.Put(7, 3);   // end
    return frame.Take();
  }
  frame.Put(0, 22);  // single channel element, no partial frame, no shift
  frame.Put(1, 1);   // samples stored as they are
  for (int i = 0; i < 4096; ++i) frame.Put(0, 16);
  frame.Put(7, 3);  // end
  return frame.Take();
}

// An MP4 audio file ("M4A ") of `durationMs` of silence: "ftyp", then "moov" with one sound
// track (a sample table of `codec` frames in one chunk), then "mdat". `claimedMs` above
// `durationMs` makes the track's header claim more (the data holds `durationMs`).
inline Bytes Mp4File(int durationMs, Mp4Codec codec = Mp4Codec::kAac, int claimedMs = -1) {
  const uint32_t rate = codec == Mp4Codec::kAac ? 44100 : 8000;
  const uint32_t perFrame = codec == Mp4Codec::kAac ? 1024 : 4096;
  const uint32_t frames = static_cast<uint32_t>(
      (uint64_t{rate} * static_cast<uint64_t>(durationMs) / 1000 + perFrame - 1) / perFrame);
  const uint32_t duration = static_cast<uint32_t>(
      uint64_t{rate} * static_cast<uint64_t>(claimedMs < 0 ? durationMs : claimedMs) / 1000);
  const Bytes frame = Mp4SilentFrame(codec);

  Bytes ftyp = "M4A ";
  PutBE(ftyp, 0);
  ftyp += "M4A mp42isom";
  Bytes mvhd;
  PutBE(mvhd, 0);
  PutBE(mvhd, 0);
  PutBE(mvhd, rate);
  PutBE(mvhd, duration);
  PutBE(mvhd, 0x00010000);  // rate 1.0
  PutBE16(mvhd, 0x0100);    // volume 1.0
  mvhd += Bytes(10, '\0');
  for (uint32_t cell : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) PutBE(mvhd, cell);
  mvhd += Bytes(24, '\0');
  PutBE(mvhd, 2);  // next track
  Bytes tkhd;
  PutBE(tkhd, 0);
  PutBE(tkhd, 0);
  PutBE(tkhd, 1);  // track 1
  PutBE(tkhd, 0);
  PutBE(tkhd, duration);
  tkhd += Bytes(8, '\0');
  PutBE(tkhd, 0);           // layer, group
  PutBE(tkhd, 0x01000000);  // volume 1.0
  for (uint32_t cell : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) PutBE(tkhd, cell);
  PutBE(tkhd, 0);
  PutBE(tkhd, 0);
  Bytes mdhd;
  PutBE(mdhd, 0);
  PutBE(mdhd, 0);
  PutBE(mdhd, rate);
  PutBE(mdhd, duration);
  PutBE(mdhd, 0x55C40000);  // language "und"
  Bytes hdlr;
  PutBE(hdlr, 0);
  hdlr += "soun";
  hdlr += Bytes(13, '\0');

  Bytes stsd;
  PutBE(stsd, 1);
  stsd += Mp4SampleEntry(codec, rate);
  Bytes stts;
  PutBE(stts, 1);
  PutBE(stts, frames);
  PutBE(stts, perFrame);
  Bytes stsc;
  PutBE(stsc, 1);
  PutBE(stsc, 1);
  PutBE(stsc, frames);
  PutBE(stsc, 1);
  Bytes stsz;
  PutBE(stsz, static_cast<uint32_t>(frame.size()));  // every frame of the same size
  PutBE(stsz, frames);
  Bytes url;
  Bytes dref;
  PutBE(dref, 1);
  dref += Mp4FullAtom("url ", 1, url);
  auto build = [&](uint32_t dataOffset) {
    Bytes stco;
    PutBE(stco, 1);
    PutBE(stco, dataOffset);
    const Bytes stbl =
        Mp4Atom("stbl", Mp4FullAtom("stsd", 0, stsd) + Mp4FullAtom("stts", 0, stts) +
                            Mp4FullAtom("stsc", 0, stsc) + Mp4FullAtom("stsz", 0, stsz) +
                            Mp4FullAtom("stco", 0, stco));
    const Bytes minf = Mp4Atom("minf", Mp4FullAtom("smhd", 0, Bytes(4, '\0')) +
                                           Mp4Atom("dinf", Mp4FullAtom("dref", 0, dref)) + stbl);
    const Bytes mdia =
        Mp4Atom("mdia", Mp4FullAtom("mdhd", 0, mdhd) + Mp4FullAtom("hdlr", 0, hdlr) + minf);
    const Bytes trak = Mp4Atom("trak", Mp4FullAtom("tkhd", 7, tkhd) + mdia);
    return Mp4Atom("ftyp", ftyp) + Mp4Atom("moov", Mp4FullAtom("mvhd", 0, mvhd) + trak);
  };
  const Bytes head = build(0);
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) data += frame;
  return build(static_cast<uint32_t>(head.size() + 8)) + Mp4Atom("mdat", data);
}

// An AIFF file of `durationMs` of silence, mono, 16 bits, 8 kHz. `claimedMs` above `durationMs`
// makes the header claim more sample frames than the file holds.
inline Bytes AiffFile(int durationMs, int claimedMs = -1) {
  constexpr uint32_t kRate = 8000;
  const uint32_t frames = kRate * static_cast<uint32_t>(durationMs) / 1000;
  const uint32_t claimed = claimedMs < 0 ? frames : kRate * static_cast<uint32_t>(claimedMs) / 1000;
  Bytes comm;
  PutBE16(comm, 1);  // channels
  PutBE(comm, claimed);
  PutBE16(comm, 16);
  // The rate as an 80-bit extended number: 8000 = 0x1F40 * 2^0, normalised to 2^12 * 1.953125.
  PutBE16(comm, 16383 + 12);
  PutBE(comm, kRate << (31 - 12));
  PutBE(comm, 0);
  Bytes ssnd;
  PutBE(ssnd, 0);  // offset
  PutBE(ssnd, 0);  // block size
  ssnd += Bytes(size_t{frames} * 2, '\0');
  const uint32_t ssndClaimed = 8 + claimed * 2;
  Bytes chunks = "COMM";
  PutBE(chunks, static_cast<uint32_t>(comm.size()));
  chunks += comm + "SSND";
  PutBE(chunks, ssndClaimed);
  chunks += ssnd;
  Bytes out = "FORM";
  PutBE(out, static_cast<uint32_t>(4 + chunks.size() - ssnd.size() + ssndClaimed));
  return out + "AIFF" + chunks;
}

// Stand-in audio bytes after a header: `bytesPerSecond` of zeros for each second of `durationMs`.
inline Bytes StandInAudio(int durationMs, int bytesPerSecond) {
  return Bytes(static_cast<size_t>(int64_t{bytesPerSecond} * durationMs / 1000), '\0');
}

// A TrueAudio file of `durationMs` at 44.1 kHz, stereo, 16 bits: its 18-byte header, then
// stand-in audio bytes (about a third of the PCM rate, as its compression gives).
inline Bytes TrueAudioFile(int durationMs) {
  Bytes out = "TTA1";
  PutLE(out, 1, 2);  // PCM
  PutLE(out, 2, 2);
  PutLE(out, 16, 2);
  PutLE(out, 44100, 4);
  PutLE(out, uint64_t{44100} * static_cast<uint64_t>(durationMs) / 1000, 4);
  PutLE(out, 0, 4);  // header checksum, not checked by readers
  return durationMs == 0 ? out : out + StandInAudio(durationMs, 60000);
}

// A WavPack file of `durationMs` at 44.1 kHz, stereo, 16 bits: one block whose header gives the
// samples, then stand-in bytes.
inline Bytes WavPackFile(int durationMs) {
  const Bytes audio = StandInAudio(durationMs, 60000);
  Bytes out = "wvpk";
  PutLE(out, 24 + audio.size(), 4);  // the block's size after these 8 bytes
  PutLE(out, 0x410, 2);              // version
  PutLE(out, 0, 2);
  const uint64_t samples = uint64_t{44100} * static_cast<uint64_t>(durationMs) / 1000;
  PutLE(out, samples, 4);                          // total samples
  PutLE(out, 0, 4);                                // block index
  PutLE(out, samples, 4);                          // block samples
  PutLE(out, 1 | 0x800 | 0x1000 | (9u << 23), 4);  // 2 bytes a sample, first and last, 44.1 kHz
  PutLE(out, 0, 4);                                // checksum
  return durationMs == 0 ? out : out + audio;
}

// A Musepack (stream version 7) file of `durationMs` at 44.1 kHz: its 56-byte header, then
// stand-in frames.
inline Bytes MusepackFile(int durationMs) {
  Bytes out = "MP+";
  out.push_back('\x07');
  // Frames of 1152 samples; the last one holds 576 fewer.
  const uint64_t frames = (uint64_t{44100} * static_cast<uint64_t>(durationMs) / 1000 + 576) / 1152;
  PutLE(out, frames, 4);
  PutLE(out, 0, 4);  // flags: 44.1 kHz
  out += Bytes(44, '\0');
  return durationMs == 0 ? out : out + StandInAudio(durationMs, 24000);
}

// A Monkey's Audio file (version 3.99) of `durationMs` at 44.1 kHz, stereo, 16 bits: the
// descriptor and header, then stand-in frames.
inline Bytes ApeFile(int durationMs) {
  Bytes out = "MAC ";
  PutLE(out, 3990, 2);
  PutLE(out, 0, 2);
  PutLE(out, 52, 4);  // the descriptor's bytes
  PutLE(out, 24, 4);  // the header's
  out += Bytes(36, '\0');
  const uint64_t samples = uint64_t{44100} * static_cast<uint64_t>(durationMs) / 1000;
  constexpr uint64_t kBlocksPerFrame = 73728;
  const uint64_t frames = (samples + kBlocksPerFrame - 1) / kBlocksPerFrame;
  PutLE(out, 2000, 2);  // compression
  PutLE(out, 0, 2);
  PutLE(out, kBlocksPerFrame, 4);
  PutLE(out, frames == 0 ? 0 : samples - (frames - 1) * kBlocksPerFrame, 4);
  PutLE(out, frames, 4);
  PutLE(out, 16, 2);
  PutLE(out, 2, 2);
  PutLE(out, 44100, 4);
  return durationMs == 0 ? out : out + StandInAudio(durationMs, 60000);
}

// An Ogg Speex file of `durationMs` at 16 kHz, mono: its header and comment packets, then
// stand-in packets.
inline Bytes SpeexFile(int durationMs) {
  Bytes head = "Speex   ";
  head += Bytes("1.2", 3) + Bytes(17, '\0');  // the encoder's version, 20 bytes
  PutLE(head, 1, 4);                          // version
  PutLE(head, 80, 4);                         // header bytes
  PutLE(head, 16000, 4);
  PutLE(head, 1, 4);  // wide band
  PutLE(head, 4, 4);
  PutLE(head, 1, 4);  // channels
  PutLE(head, 27800, 4);
  PutLE(head, 320, 4);  // samples a frame
  PutLE(head, 0, 4);
  PutLE(head, 1, 4);  // frames a packet
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  PutLE(head, 0, 4);
  Bytes comment;
  PutLE(comment, 9, 4);
  comment += "generated";
  PutLE(comment, 0, 4);
  const uint64_t samples = 16 * static_cast<uint64_t>(durationMs);
  return OggPage(2, 0, 0, {head}) + OggPage(0, 0, 1, {comment}) +
         OggAudioPages(samples, 1600, 0, 5, Bytes(70, '\0'), 2);
}

// A FLAC stream in Ogg of `durationMs` at 44.1 kHz, mono, 16 bits: the mapping's first packet
// with the stream information, a Vorbis comment block, then stand-in audio packets.
inline Bytes OggFlacFile(int durationMs) {
  const uint64_t samples = uint64_t{44100} * static_cast<uint64_t>(durationMs) / 1000;
  Bytes first =
      "\x7F"
      "FLAC";
  first += Bytes("\x01\x00\x00\x01", 4);  // mapping 1.0, one header packet follows
  first += "fLaC";
  first += Bytes("\x00\x00\x00\x22", 4);  // stream information, 34 bytes, more blocks follow
  PutBE16(first, 4096);
  PutBE16(first, 4096);
  first += Bytes(6, '\0');
  BitWriter info;
  info.Put(44100, 20);
  info.Put(0, 3);
  info.Put(15, 5);
  info.Put(samples, 36);
  first += info.Take() + Bytes(16, '\0');
  Bytes comment;
  PutLE(comment, 9, 4);
  comment += "generated";
  PutLE(comment, 0, 4);
  Bytes block = "\x84";  // the last block: a Vorbis comment
  block.push_back(static_cast<char>((comment.size() >> 16) & 0xFF));
  block.push_back(static_cast<char>((comment.size() >> 8) & 0xFF));
  block.push_back(static_cast<char>(comment.size() & 0xFF));
  // Each stand-in packet begins as a frame does, with its sync code.
  return OggPage(2, 0, 0, {first}) + OggPage(0, 0, 1, {block + comment}) +
         OggAudioPages(samples, 4410, 0, 2, Bytes("\xFF\xF8", 2) + Bytes(58, '\0'), 2);
}

// A DSF file of `durationMs` of DSD64 (2.8224 MHz, one bit a sample), stereo: its "DSD ", "fmt "
// and "data" chunks, then `tag` (an ID3v2 tag, or nothing) at the end, where "DSD " points.
inline Bytes DsfFile(int durationMs, const Bytes& tag = "") {
  constexpr uint64_t kRate = 2822400;
  const uint64_t samples = kRate * static_cast<uint64_t>(durationMs) / 1000;
  const uint64_t dataBytes = (samples / 8 + 4095) / 4096 * 4096 * 2;  // blocks of 4096 a channel
  const uint64_t dataStart = 28 + 52 + 12;
  Bytes out = "DSD ";
  PutLE(out, 28, 8);
  PutLE(out, dataStart + dataBytes + tag.size(), 8);
  PutLE(out, tag.empty() ? 0 : dataStart + dataBytes, 8);
  out += "fmt ";
  PutLE(out, 52, 8);
  PutLE(out, 1, 4);  // version
  PutLE(out, 0, 4);  // DSD raw
  PutLE(out, 2, 4);  // stereo
  PutLE(out, 2, 4);
  PutLE(out, kRate, 4);
  PutLE(out, 1, 4);
  PutLE(out, samples, 8);
  PutLE(out, 4096, 4);
  PutLE(out, 0, 4);
  out += "data";
  PutLE(out, 12 + dataBytes, 8);
  return out + Bytes(static_cast<size_t>(dataBytes), '\x69') + tag;  // 0x69: DSD silence
}

}  // namespace mervale_audio
