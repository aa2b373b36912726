// Texts of any bytes carried in JSON without a change: output of the program, paths. A text that
// is valid UTF-8 is a JSON string; any other is {"hex": "..."}, two lower-case hex digits a byte,
// since a JSON string cannot hold such bytes. Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// `text` as JSON: a string, or {"hex": ...} when it is not valid UTF-8.
nlohmann::json ExactTextJson(const std::string& text);
// The text `json` carries (as ExactTextJson makes it) into `text`; false, `text` empty, for JSON
// that carries none.
bool ExactTextOf(const nlohmann::json& json, std::string* text);
