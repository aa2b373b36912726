// A command's output in JSON, in the order it was given.

#include "app/CapturedReply.h"

#include <string>

#include "app/ExactText.h"

// Turns an ordered list of output pieces into JSON, reads it back and prints it. The writer makes
// one object per piece, whose "err" or "out" member names the stream, and the reader accepts only
// that shape. The order comes back from `parts` alone, since the joined `out` and `err` cannot
// tell how the streams interleaved.
nlohmann::json CapturedReplyJson(int code, const std::vector<Reply::Piece>& pieces) {
  std::string out, err;
  nlohmann::json parts = nlohmann::json::array();
  for (const Reply::Piece& piece : pieces) {
    (piece.toError ? err : out) += piece.text;
    nlohmann::json part = nlohmann::json::object();
    PutExactText(part, piece.toError ? "err" : "out", piece.text);
    parts.push_back(std::move(part));
  }
  nlohmann::json json{{"code", code}};
  PutExactText(json, "out", out);
  PutExactText(json, "err", err);
  json["parts"] = std::move(parts);
  return json;
}

bool CapturedReplyOf(const nlohmann::json& json, std::vector<Reply::Piece>* pieces) {
  pieces->clear();
  const auto parts = json.is_object() ? json.find("parts") : json.end();
  if (parts == json.end() || !parts->is_array()) return false;
  for (const nlohmann::json& part : *parts) {
    // Each part is the text of one stream, never of both.
    const bool toError = part.is_object() && part.contains("err");
    Reply::Piece piece{toError, std::string()};
    // Equal flags mean that the part has both members or neither, so one test refuses both cases.
    if (!part.is_object() || toError == part.contains("out") ||
        !ExactTextOf(part, toError ? "err" : "out", &piece.text)) {
      pieces->clear();
      return false;
    }
    pieces->push_back(std::move(piece));
  }
  return true;
}

bool PrintPieces(const std::vector<Reply::Piece>& pieces, FILE* out, FILE* err) {
  bool written = true;
  for (const Reply::Piece& piece : pieces) {
    FILE* stream = piece.toError ? err : out;
    // `written` is tested last, so an earlier failure does not keep this piece from being written.
    written = std::fwrite(piece.text.data(), 1, piece.text.size(), stream) == piece.text.size() &&
              std::fflush(stream) == 0 && written;
  }
  return written;
}
