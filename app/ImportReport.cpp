// The program's report of what an import refused, passed over and left out.

#include "app/ImportReport.h"

#include <algorithm>
#include <map>

#include "platform/AudioFormats.h"

#include "app/ExitCode.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "app/TerminalText.h"

namespace {

// The program's name of the format whose folder passes match `path`, or "other".
std::string FormatOfPath(const std::string& path) {
  // Only the path is handed over; a null answer means that no format claims the extension.
  const platform::AudioFormat* format = platform::AudioFormatFoundByExtension(path.c_str());
  return format != nullptr ? format->name : "other";
}

// "more" message after a shortened list.
void TellMore(size_t shown, size_t total, const std::string& what, Reply& reply) {
  // Besides sparing a needless line, this keeps the unsigned subtraction below from wrapping. With
  // 5 shown of 12, the message says "and 7 more".
  if (total <= shown) return;
  reply.Error("and " + std::to_string(total - shown) + " more " + what +
              " (--verbose names every one)");
}

// The path of what the import passed over as the user knows it: a name that cannot be stored
// comes with its host path already.
std::string Shown(const ImportSummary::Passed& passed) {
  if (passed.reason == MVRENG_CMervale::ImportRefusal::kNameNotStorable) {
    return TerminalText(passed.path);
  }
  return TerminalText(DisplayPath(passed.path.c_str()));
}

}  // namespace

// `what` opens each line. Unlike TellMore, which reports errors, both the names and the closing
// count go to the standard output.
void NamePaths(const std::vector<std::string>& libraryPaths, const std::string& what, bool all,
               Reply& reply) {
  const size_t shown =
      all ? libraryPaths.size() : std::min(libraryPaths.size(), kNamedWithoutVerbose);
  for (size_t i = 0; i < shown; i++) {
    reply.Out("%s %s\n", what.c_str(), TerminalText(DisplayPath(libraryPaths[i].c_str())).c_str());
  }
  if (shown < libraryPaths.size()) {
    reply.Out("and %zu more (--verbose names every one)\n", libraryPaths.size() - shown);
  }
}

void NameMoves(const std::vector<std::pair<std::string, std::string>>& moves, bool all,
               Reply& reply) {
  // The same shortening as in NamePaths: `all` lifts the limit, and a list no longer than the
  // limit is named whole, without a closing count.
  const size_t shown = all ? moves.size() : std::min(moves.size(), kNamedWithoutVerbose);
  for (size_t i = 0; i < shown; i++) {
    // The first path of a pair is where the song was, the second where it is now.
    reply.Out("moved %s -> %s\n", TerminalText(DisplayPath(moves[i].first.c_str())).c_str(),
              TerminalText(DisplayPath(moves[i].second.c_str())).c_str());
  }
  if (shown < moves.size()) {
    reply.Out("and %zu more moved (--verbose names every one)\n", moves.size() - shown);
  }
}

// Reports in a fixed order: files refused or passed over, folders, songs kept out, then formats
// left out. The first two go to the standard error, the summary lines of the last two to the
// standard output.
void ReportPassedOver(const ImportSummary& summary, bool verbose, Reply& reply) {
  using Refusal = MVRENG_CMervale::ImportRefusal;
  // Files, refused or passed over, are named (the first few without --verbose); folders only
  // with --verbose.
  std::vector<const ImportSummary::Passed*> files;
  // Held back as finished lines so that folders follow all the files, whatever order the import
  // met them in.
  std::vector<std::string> folders;
  // The pointers lead into `summary`, which must stay unchanged while `files` is in use.
  for (const ImportSummary::Passed& refused : summary.refusedFiles) files.push_back(&refused);
  for (const ImportSummary::Passed& passed : summary.passedOver) {
    // These reasons mark a file, and every other reason in `passedOver` is taken for a folder. A
    // new reason that concerns files must be added here, or its files will be named only with
    // --verbose.
    const bool file = passed.reason == Refusal::kPathTooLong ||
                      passed.reason == Refusal::kNotRegularFile ||
                      passed.reason == Refusal::kNameNotStorable;
    if (file) {
      files.push_back(&passed);
    } else {
      folders.push_back("passed over " + Shown(passed) + " (" + RefusalText(passed.reason) + ")");
    }
  }
  // The files come from two lists, so sorting by `order` puts refused and passed over files back
  // in one sequence before the list is cut short.
  std::sort(files.begin(), files.end(),
            [](const auto* a, const auto* b) { return a->order < b->order; });
  const size_t shown = verbose ? files.size() : std::min(files.size(), kNamedWithoutVerbose);
  for (size_t i = 0; i < shown; i++) {
    reply.Error(std::string(RefusedAfterALook(files[i]->reason) ? "refused " : "passed over ") +
                Shown(*files[i]) + " (" + RefusalText(files[i]->reason) + ")");
  }
  // Counts files only; folders hidden without --verbose are not part of this number.
  TellMore(shown, files.size(), "refused or passed over", reply);
  if (verbose) {
    for (const std::string& folder : folders) reply.Error(folder);
  }
  if (!summary.keptOut.empty()) {
    NamePaths(summary.keptOut, "not added back, removed from the library:", verbose, reply);
    reply.Out("%s removed from the library %s not added back ('mervale import FILE' adds one).\n",
              Counted(static_cast<int64_t>(summary.keptOut.size()), "song", "songs").c_str(),
              summary.keptOut.size() == 1 ? "was" : "were");
  }
  // This return ends the whole report, so anything that must be said without left out files
  // belongs above it.
  if (summary.leftOut.empty()) return;
  // A std::map keeps the formats sorted by name, so the counts line does not depend on the order
  // of the files. Paths that match no format are counted together under "other".
  std::map<std::string, int> byFormat;
  for (const ImportSummary::Passed& file : summary.leftOut) {
    byFormat[FormatOfPath(file.path)]++;
    // Each path is named only with --verbose, but every file is counted.
    if (verbose) {
      reply.Error("left out " + TerminalText(DisplayPath(file.path.c_str())) + " (--formats)");
    }
  }
  std::string counts;
  for (const auto& [name, count] : byFormat) {
    counts += (counts.empty() ? "" : ", ") + name + " " + std::to_string(count);
  }
  reply.Out("%s of formats not imported (--formats): %s.\n",
            Counted(static_cast<int64_t>(summary.leftOut.size()), "file", "files").c_str(),
            counts.c_str());
}

// Prints the whole outcome of an import and chooses the exit code. Only removed songs that could
// not be read and failed storing make it a failure; files refused or passed over do not.
int ReportImport(const ImportSummary& summary, bool verbose, const std::string& libraryFolder,
                 Reply& reply) {
  // With this set, the report ends here, without a list or a totals line.
  if (!summary.removedUnread.empty()) {
    reply.Error("nothing was imported: " + summary.removedUnread);
    return kExitFailure;
  }
  for (const std::string& folder : summary.unusable) {
    reply.Error("passed over " + TerminalText(folder) + " (its path cannot be stored)");
  }
  if (!summary.standInRefusal.empty()) {
    reply.Error("paths too long to store were passed over: " +
                TerminalText(summary.standInRefusal));
  }
  NameMoves(summary.moved, verbose, reply);
  ReportPassedOver(summary, verbose, reply);
  // Moves are said only when there were some: most imports have none.
  const std::string moved =
      summary.moved.empty() ? "" : ", " + std::to_string(summary.moved.size()) + " moved";
  // The totals are printed before the storing failure is looked at, so a failed or stopped import
  // still shows its figures. The number passed over covers folders as well as files, even those
  // not named above.
  reply.Out("%s%s added%s, %d already known, %d refused, %zu passed over, %s, in %.1f s.\n",
            summary.stopped ? "Stopped. " : "", Counted(summary.added, "song", "songs").c_str(),
            moved.c_str(), summary.known, summary.refused, summary.passedOver.size(),
            Counted(summary.folders, "folder", "folders").c_str(), summary.seconds);
  // An addition is in the library file once AddSong has taken it (the engine keeps it in the
  // file's margin), so the songs added are the songs stored.
  if (summary.notStored > 0) {
    reply.Error("storing " + Counted(summary.notStored, "song", "songs") + " found failed (" +
                std::to_string(summary.added) + " stored)" + WriteFailureCause() +
                " (see wdb.log and the log in " + libraryFolder + ")");
    // Tested before `stopped`, so an import that was both interrupted and unable to store songs
    // answers failure, not 130.
    return kExitFailure;
  }
  return summary.stopped ? kExitInterrupted : kExitOk;
}
