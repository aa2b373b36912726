// A command's output carried in JSON from the server that ran it to the program that forwarded
// it: the texts for the standard output and error in the order they were given, so that the
// program prints them as it would alone (the files refused before the summary). Pure functions.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/Reply.h"

// `code` and `pieces` as JSON: {"code":N,"out":"...","err":"...","parts":[{"err":"..."},
// {"out":"..."},...]}. `out` and `err` join each stream's texts; `parts` keeps their order. Each
// text is kept exactly (app/ExactText.h: "out_bytes" beside "out" when it is not UTF-8).
nlohmann::json CapturedReplyJson(int code, const std::vector<Reply::Piece>& pieces);

// The texts of `json`'s `parts` (as CapturedReplyJson makes them) into `pieces`, in order. False,
// `pieces` empty, when `json` has no such list or it holds anything else.
bool CapturedReplyOf(const nlohmann::json& json, std::vector<Reply::Piece>* pieces);

// Writes `pieces` in order, each to `out` or `err`, flushing after each (the two streams may
// share a terminal or a file). False when a write failed; what could be written is written.
bool PrintPieces(const std::vector<Reply::Piece>& pieces, FILE* out, FILE* err);
