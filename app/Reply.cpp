// A command's output, collected while the library is open and printed once it is closed.

#include "app/Reply.h"

#include <algorithm>
#include <cstdarg>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace {

// Appends printf-formatted text to `text`.
void AppendFormatted(std::string* text, const char* format, va_list arguments) {
  va_list measure;
  // Measuring uses up a va_list, so it runs on a copy and `arguments` is still unread for the
  // second call.
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // Nothing to add, or a format that failed: `text` stays as it is.
  if (length <= 0) return;
  const size_t start = text->size();
  // One char more than the text, for the NUL vsnprintf writes, cut off again below: "abc" with
  // "%d" of 42 grows to 6 chars, then shrinks to 5.
  text->resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(text->data() + start, static_cast<size_t>(length) + 1, format, arguments);
  text->resize(start + static_cast<size_t>(length));
}

// Everything `stream` holds from its start.
std::string ReadBack(FILE* stream) {
  std::string text;
  if (!platform::SeekFile(stream, 0)) return text;
  char buffer[64 * 1024];
  for (size_t read; (read = platform::ReadBytes(stream, buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, read);
  }
  return text;
}

}  // namespace

void Reply::Out(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AppendFormatted(&TextFor(false), format, arguments);
  va_end(arguments);
}

void Reply::OutOnceSaved(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AppendFormatted(&TextFor(false, true), format, arguments);
  va_end(arguments);
}

void Reply::LeaveOutUnsaved() {
  // Whole parts can go because TextFor never puts a text that waits for the save into one part
  // with a text that does not.
  std::erase_if(parts_, [](const Part& part) { return part.onceSaved; });
}

void Reply::Error(const std::string& message) { TextFor(true) += "mervale: " + message + "\n"; }

void Reply::Listing(std::unique_ptr<SongListing> listing) {
  Part part;
  part.listing = std::move(listing);
  parts_.push_back(std::move(part));
}

bool Reply::WaitsForSave() const {
  return std::any_of(parts_.begin(), parts_.end(), [](const Part& part) { return part.onceSaved; });
}

std::string& Reply::TextFor(bool toError, bool onceSaved) {
  // The last part is reused only when it is a text for the same stream with the same wait;
  // otherwise a new part opens, which keeps the order of the calls. The reference holds until the
  // next part is added, as that may move the parts.
  if (parts_.empty() || parts_.back().listing != nullptr || parts_.back().toError != toError ||
      parts_.back().onceSaved != onceSaved) {
    Part part;
    part.toError = toError;
    part.onceSaved = onceSaved;
    parts_.push_back(std::move(part));
  }
  return parts_.back().text;
}

bool Reply::Print(FILE* out, FILE* err) const {
  for (const Part& part : parts_) {
    FILE* stream = part.toError ? err : out;
    if (part.listing != nullptr) {
      part.listing->Print(stream);
    } else {
      std::fwrite(part.text.data(), 1, part.text.size(), stream);
    }
    // The streams share a terminal or file when both are redirected to one: keep the order.
    std::fflush(stream);
  }
  // ferror also tells of a write that failed earlier in the loop. Both streams are flushed before
  // the results are joined, so a failed `out` does not keep `err` from its flush.
  const bool outWritten = std::fflush(out) == 0 && std::ferror(out) == 0;
  const bool errWritten = std::fflush(err) == 0 && std::ferror(err) == 0;
  return outWritten && errWritten;
}

bool Reply::Capture(std::vector<Piece>* pieces) const {
  pieces->clear();
  for (const Part& part : parts_) {
    std::string text = part.text;
    if (part.listing != nullptr) {
      FILE* file = std::tmpfile();
      if (file == nullptr) {
        pieces->clear();
        return false;
      }
      part.listing->Print(file);
      // Checked before reading back, so that a full disk gives a failure and not a listing cut
      // short.
      const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
      if (written) text = ReadBack(file);
      (void)platform::CloseFile(file);  // a temporary file, read back already
      if (!written) {
        pieces->clear();
        return false;
      }
    }
    if (text.empty()) continue;
    // Neighbouring parts for one stream join: a text, a listing and a text for the output are
    // three parts but one piece.
    if (!pieces->empty() && pieces->back().toError == part.toError) {
      pieces->back().text += text;
    } else {
      pieces->push_back({part.toError, std::move(text)});
    }
  }
  return true;
}

bool Reply::Capture(std::string* out, std::string* err) const {
  std::vector<Piece> pieces;
  // `out` and `err` are not touched unless everything could be kept.
  if (!Capture(&pieces)) return false;
  out->clear();
  err->clear();
  for (const Piece& piece : pieces) (piece.toError ? *err : *out) += piece.text;
  return true;
}

std::string FormatText(const char* format, ...) {
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  AppendFormatted(&text, format, arguments);
  va_end(arguments);
  return text;
}

std::string Counted(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}
