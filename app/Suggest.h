// Names typed by users (commands, options, fields): compared without regard to the case of
// their letters, and "did you mean" with the known name nearest to a mistyped one.
#pragma once

#include <string>
#include <vector>

// True when `a` and `b` are the same name, the letters A to Z matching either case.
bool SameName(const char* a, const char* b);

// The name of `known` closest to `typed` (letters compared without case) when it is near enough
// to be a slip of the fingers: at most one edit for short names, two from five letters on.
// Empty when none is.
std::string NearestName(const std::string& typed, const std::vector<std::string>& known);

// "; did you mean 'NAME'?" for the nearest name, or "" when there is none.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known);
