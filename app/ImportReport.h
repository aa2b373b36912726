// How the program tells what an import did: the summary line, the files it refused and why, what
// it passed over, and the files of formats it was told to leave out. Pure formatting into a reply.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/ImportRun.h"

class Reply;

// How many files a list names without --verbose before it says how many more there are.
inline constexpr size_t kNamedWithoutVerbose = 10;

// Puts into `reply`: each refused file with its reason (the first kNamedWithoutVerbose of them
// unless `verbose`, then how many more), each folder or file passed over with its reason (only
// when `verbose`), one line counting the files of formats left out, by format (each named
// when `verbose`), and the files of songs removed from the library that were not added back
// (the first kNamedWithoutVerbose named unless `verbose`, then counted). Nothing for what did
// not happen.
void ReportPassedOver(const ImportSummary& summary, bool verbose, Reply& reply);

// Puts the report of an import that ended in `summary` into `reply` (what it passed over, as
// ReportPassedOver, and the summary line) and answers its exit code: 0, 1 when songs found could
// not be stored, 130 when it was stopped. `libraryFolder` is named in messages of failure.
int ReportImport(const ImportSummary& summary, bool verbose, const std::string& libraryFolder,
                 Reply& reply);

// Adds to `reply`'s output "moved OLD -> NEW" for each of `moves` (pairs of library paths), the
// first kNamedWithoutVerbose of them unless `all`, then how many more there are.
void NameMoves(const std::vector<std::pair<std::string, std::string>>& moves, bool all,
               Reply& reply);

// Adds to `reply`'s output one line per path, "WHAT PATH", the first kNamedWithoutVerbose of
// them unless `all`, then how many more there are.
void NamePaths(const std::vector<std::string>& libraryPaths, const std::string& what, bool all,
               Reply& reply);
