// The one JSON writer of the program and the web server: compact text (no spaces or line ends),
// members in the order the value holds them (an ordered_json as they were put, the server's
// nlohmann::json by name), texts in UTF-8 with only the escapes JSON needs. Texts of any bytes go
// in through app/ExactText.h, so none that is not UTF-8 reaches the writer; one that did would be
// written with U+FFFD in place of each byte that is not. Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

std::string JsonText(const nlohmann::json& json);
std::string JsonText(const nlohmann::ordered_json& json);
