// Texts of any bytes carried in JSON without a change, one way for every text the program and the
// server send (output of the program, paths, arguments): a text that is valid UTF-8 is a JSON
// string; any other is shown as a string with U+FFFD in place of each byte that is not, for
// people, and its bytes are kept beside it, under the member's name with "_bytes" added, as two
// lower-case hex digits a byte, as a song's "path" and "path_bytes" are (doc/json.md). For a list
// of texts, the "_bytes" member lists every item's bytes so. A reader takes the "_bytes" member
// when it is there and the text otherwise. Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Sets the member `name` of `object` to `text`, and the member `name`_bytes when it is not UTF-8.
void PutExactText(nlohmann::json& object, const std::string& name, const std::string& text);
void PutExactText(nlohmann::ordered_json& object, const std::string& name, const std::string& text);
// Sets the member `name` of `object` to the list `texts`, and the member `name`_bytes, listing
// each text's bytes, when one of them is not UTF-8.
void PutExactTexts(nlohmann::json& object, const std::string& name,
                   const std::vector<std::string>& texts);

// The text `object` carries as `name` into `text`: the bytes of `name`_bytes when `object` has
// that member, else the string `name`. False, `text` empty, when it carries none (no such member,
// one of another type, digits that are not hex).
bool ExactTextOf(const nlohmann::json& object, const std::string& name, std::string* text);
// The list of texts `object` carries as `name` into `texts`, as ExactTextOf reads one. False,
// `texts` empty, when it carries no list of texts.
bool ExactTextsOf(const nlohmann::json& object, const std::string& name,
                  std::vector<std::string>* texts);
