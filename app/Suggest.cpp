// Nearest names by edit distance (insertions, deletions, substitutions, swaps of neighbours).

#include "app/Suggest.h"

#include <algorithm>

#include "platform/AsciiCase.h"

namespace {

// Optimal-string-alignment distance between `a` and `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i bytes of `a` and the first j of `b`; against an
  // empty prefix it is the other's length.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one edit instead of two substitutions: for "tilte" and
      // "title", d[4][4] becomes d[2][2] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

bool SameName(const char* a, const char* b) { return platform::AsciiEqualNoCase(a, b); }

std::string NearestName(const std::string& typed, const std::vector<std::string>& known) {
  const std::string word = platform::AsciiLowered(typed);
  const size_t allowed = word.size() >= 5 ? 2 : 1;
  std::string best;
  // Starting one above the limit lets the strict comparison below both refuse names too far off
  // and keep the earliest of equally near ones. For "titel" the limit is 2, so the start is 3.
  size_t bestDistance = allowed + 1;
  for (const std::string& name : known) {
    const size_t distance = EditDistance(word, platform::AsciiLowered(name));
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  const std::string nearest = NearestName(typed, known);
  return nearest.empty() ? "" : "; did you mean '" + nearest + "'?";
}
