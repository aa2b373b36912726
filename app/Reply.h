// What a command of the command-line application has to say, kept until the library is closed
// and printed then, so that a reader of the output that does not read (a pager, a full pipe) never
// holds the library. Single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/SongOutput.h"

// Texts for the standard output and error and song listings, printed in the order they were
// given. Owns the listings.
class Reply {
 public:
  // Appends printf-formatted text for the standard output.
  void Out(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // As Out, for text that tells of a change only the library's save puts in its file (a song
  // removed for good): it is left out when the save fails (LeaveOutUnsaved).
  void OutOnceSaved(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Forgets the texts of OutOnceSaved: the save they waited for failed.
  void LeaveOutUnsaved();
  // True when a text of OutOnceSaved waits for the library's save.
  bool WaitsForSave() const;
  // Appends "mervale: MESSAGE" as a line for the standard error.
  void Error(const std::string& message);
  // Appends a listing for the standard output, printed from its compact form.
  void Listing(std::unique_ptr<SongListing> listing);

  // Writes everything to `out` and `err` in order and flushes both. False when a write failed
  // (a full disk, a closed pipe whose signal is ignored); what could be written is written.
  bool Print(FILE* out, FILE* err) const;
  // One text as Print would write it, and whether to the standard error.
  struct Piece {
    bool toError = false;
    std::string text;
  };
  // What Print would write, piece by piece in order. False when it could not be kept (no
  // temporary file for a listing); `pieces` is then empty.
  bool Capture(std::vector<Piece>* pieces) const;
  // What Print would write, as the texts of the standard output and error. False when they
  // could not be kept (no temporary file).
  bool Capture(std::string* out, std::string* err) const;

 private:
  struct Part {
    bool toError = false;
    bool onceSaved = false;  // told only when the library is saved
    std::string text;
    std::unique_ptr<SongListing> listing;  // printed instead of `text` when set
  };
  // The part text for the given stream is appended to: the last one when it goes there too
  // (and waits for the save as well, or not).
  std::string& TextFor(bool toError, bool onceSaved = false);

  std::vector<Part> parts_;
};

// printf-formatted text as a string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `count` and the noun, singular for one: "1 folder", "2 folders", "0 songs".
std::string Counted(int64_t count, const char* one, const char* many);
