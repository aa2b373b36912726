// The table of a song's shown fields.

#include "app/SongFields.h"

#include <cstdio>

#include "engine/WDB_Query.h"
#include "platform/AudioFormats.h"
#include "platform/Paths.h"

#include "app/Suggest.h"

namespace {

template <class T>
std::string Decimal(T value) {
  return std::to_string(value);
}

const std::vector<SongField> kSongFields = {
    {"id", "the song's identifier", [](const TMVR_Song& s) { return Decimal(s.SongID); },
     [](const TMVR_Song& s) -> int64_t { return s.SongID; }},
    {"artist", "text", [](const TMVR_Song& s) { return std::string(s.Artist); }, nullptr},
    {"album", "text", [](const TMVR_Song& s) { return std::string(s.Album); }, nullptr},
    {"title", "text", [](const TMVR_Song& s) { return std::string(s.Title); }, nullptr},
    {"track", "the track number", [](const TMVR_Song& s) { return Decimal(s.TrackNum); },
     [](const TMVR_Song& s) -> int64_t { return s.TrackNum; }},
    {"tracknum", "the track number (as track)",
     [](const TMVR_Song& s) { return Decimal(s.TrackNum); },
     [](const TMVR_Song& s) -> int64_t { return s.TrackNum; }},
    {"tracks", "the album's number of tracks, 0 when unknown",
     [](const TMVR_Song& s) { return Decimal(s.TrackCount); },
     [](const TMVR_Song& s) -> int64_t { return s.TrackCount; }},
    {"trackname", "text", [](const TMVR_Song& s) { return std::string(s.TrackName); }, nullptr},
    {"year", "number, 0 when unknown", [](const TMVR_Song& s) { return Decimal(s.Year); },
     [](const TMVR_Song& s) -> int64_t { return s.Year; }},
    {"genre", "the genre's name",
     [](const TMVR_Song& s) { return std::string(GenreName(s.Genre)); }, nullptr},
    {"length", "m:ss", [](const TMVR_Song& s) { return FormatLength(s.Length); },
     [](const TMVR_Song& s) -> int64_t { return s.Length; }},
    {"plays", "times played", [](const TMVR_Song& s) { return Decimal(s.Plays); },
     [](const TMVR_Song& s) -> int64_t { return s.Plays; }},
    {"format", "the format's name (mp3, flac, ...)",
     [](const TMVR_Song& s) { return std::string(FormatName(s.Format)); }, nullptr},
    {"size", "file size in bytes",
     [](const TMVR_Song& s) { return Decimal(static_cast<uint32_t>(s.FileSize)); },
     [](const TMVR_Song& s) -> int64_t { return static_cast<uint32_t>(s.FileSize); }},
    {"bpm", "beats per minute", [](const TMVR_Song& s) { return Decimal(s.BPM); },
     [](const TMVR_Song& s) -> int64_t { return s.BPM; }},
    {"comment", "text", [](const TMVR_Song& s) { return std::string(s.Comment); }, nullptr},
    {"path", "the file's path", [](const TMVR_Song& s) { return DisplayPath(s.FilePath); },
     nullptr},
};

}  // namespace

const std::vector<SongField>& SongFields() { return kSongFields; }

const SongField* FindSongField(const std::string& name) {
  for (const SongField& field : kSongFields) {
    if (SameName(field.name, name.c_str())) return &field;
  }
  return nullptr;
}

std::string SongTemplateHelp() {
  std::string help;
  for (const SongField& field : kSongFields) {
    if (!help.empty()) help += ' ';
    help += std::string("{") + field.name + "}";
  }
  return help;
}

std::string FormatLength(int64_t milliseconds) {
  int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

std::string DisplayPath(const char* libraryPath) {
  std::string host = platform::HostPath(libraryPath);
  return host.empty() ? std::string(libraryPath) : host;
}

const char* FormatName(int16_t format) {
  const platform::AudioFormat* row = platform::AudioFormatByCode(format);
  return row != nullptr ? row->name : "";
}
