// The order of a listing: "--sort artist,-year" as a list of song fields, each ascending or
// (with "-") descending, turned into one byte string per song that sorts as the list asks.
// Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "schema/LibraryRecords.h"

#include "app/SongFields.h"

// A sort order of song fields. Songs whose keys are equal keep the order they came in.
class SongOrder {
 public:
  // Reads "FIELD[,FIELD...]", each field name optionally preceded by "-" for descending. True
  // with the order replaced; false with `error` naming the fault (an empty or unknown field,
  // with the nearest known name) and the order unchanged.
  bool Parse(const std::string& text, std::string* error);

  bool empty() const { return keys_.empty(); }

  // The sort key of `song`: keys compare byte for byte (std::string's <) in the order asked.
  // Texts compare by their bytes with the letters A to Z folded to lower case.
  std::string Key(const TMVR_Song& song) const;

 private:
  struct Part {
    const SongField* field;
    bool descending;
  };
  std::vector<Part> keys_;
};

// The key that puts songs in the order of `rank` (0 first), for a listing in an order the
// program chose itself (the most played first).
std::string RankKey(uint32_t rank);
