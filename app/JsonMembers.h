// Reading the members of a JSON object that another process sent, where a member missing or of
// another type counts as absent. Pure functions.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// The text member `name` of `json`; empty when it has none.
inline std::string TextMember(const nlohmann::json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The true-or-false member `name` of `json`; false when it has none.
inline bool FlagMember(const nlohmann::json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_boolean() && found->get<bool>();
}

// The whole-number member `name` of `json`; 0 when it has none.
inline int64_t NumberMember(const nlohmann::json& json, const char* name) {
  const auto found = json.find(name);
  return found != json.end() && found->is_number_integer() ? found->get<int64_t>() : 0;
}
