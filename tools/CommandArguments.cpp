// The reading of the commands' arguments they share.

#include "tools/CommandArguments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/LibrarySession.h"
#include "app/QueryTerms.h"
#include "app/Reply.h"
#include "app/Suggest.h"
#include "tools/Help.h"

namespace {

// The options `command` takes (every command takes --help and -h), for the "did you mean" of an
// unknown one; only --help and -h without a command.
std::vector<std::string> OptionsOf(const Command* command) {
  // This list feeds the hint alone. An option is accepted by being taken out through Flag, Values
  // or Value, so listing a name here does not make a command take it.
  std::vector<std::string> known = {"--help", "-h"};
  if (command != nullptr) {
    for (const CommandOption& option : command->options) known.push_back(option.name);
  }
  return known;
}

}  // namespace

bool Options::Flag(const std::string& name) {
  auto found = std::find(args_.begin(), args_.end(), name);
  if (found == args_.end()) return false;
  // args_ refers to the context's vector, so the argument is gone for every later reader. One
  // occurrence is removed; a repeated flag stays behind for Rest to refuse.
  args_.erase(found);
  return true;
}

std::vector<std::string> Options::Values(const std::string& name) {
  std::vector<std::string> values;
  // The index moves on only past arguments that stay, because an erase brings the next one to the
  // same place. For "--sort", {"--sort", "title", "x", "--sort=year"} gives title and year and
  // leaves {"x"}.
  for (size_t i = 0; i < args_.size();) {
    // The next argument is the value whatever it looks like, so "--sort -title" can pass a
    // descending field.
    if (args_[i] == name && i + 1 < args_.size()) {
      values.push_back(args_[i + 1]);
      args_.erase(args_.begin() + static_cast<long>(i), args_.begin() + static_cast<long>(i) + 2);
    } else if (args_[i] == name) {
      missingValue_ = name;
      args_.erase(args_.begin() + static_cast<long>(i));
    } else if (args_[i].rfind(name + "=", 0) == 0) {
      // "--sort=" yields an empty value, which still counts as given.
      values.push_back(args_[i].substr(name.size() + 1));
      args_.erase(args_.begin() + static_cast<long>(i));
    } else {
      i++;
    }
  }
  return values;
}

// Repeats are all taken out and the last one wins. False also covers an option given without its
// value, which Rest reports, so callers must still reach Rest.
bool Options::Value(const std::string& name, std::string* value) {
  std::vector<std::string> values = Values(name);
  if (values.empty()) return false;
  *value = values.back();
  return true;
}

bool Options::Rest(std::vector<std::string>* rest) {
  // Call Rest after every option has been asked for: one not yet taken out would be reported as
  // unknown below.
  if (!missingValue_.empty()) {
    std::fprintf(stderr, "mervale: %s needs a value\n", missingValue_.c_str());
    return false;
  }
  for (const std::string& arg : args_) {
    // A lone "-" and a dash before a digit, as in "-5", pass as ordinary arguments; "--5" counts
    // as an option.
    if (arg.size() > 1 && arg[0] == '-' && (arg[1] == '-' || !std::isdigit(arg[1]))) {
      std::string hint = DidYouMean(arg, OptionsOf(command_));
      if (hint.empty() && command_ != nullptr) {
        hint = std::string("; 'mervale help ") + command_->name + "' lists its options";
      }
      std::fprintf(stderr, "mervale: unknown option '%s'%s\n", arg.c_str(), hint.c_str());
      return false;
    }
  }
  *rest = args_;
  return true;
}

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "mervale: %s\n", message.c_str());
  return code;
}

int Refuse(Reply& reply, const std::string& message, int code) {
  reply.Error(message);
  return code;
}

int NoSongTable(Reply& reply) { return Refuse(reply, "the library has no song table"); }

bool ParseId(const std::string& text, int32_t* id) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The empty check is needed because strtoll stops at the terminator of "" and answers 0. "12x"
  // fails on its leftover x, and a number too long for long long is clamped to its limits, which
  // the range check refuses too.
  if (text.empty() || *end != '\0' || value < 0 || value > INT32_MAX) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

int ReadSong(Options& options, SongArgument* song) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  if (rest.size() != 1 || !ParseId(rest[0], &song->id)) {
    return Fail("expected one song id", kExitUsage);
  }
  // The text is kept beside the number so that messages repeat what was typed: "007" looks up id 7
  // but is reported as 007.
  song->text = rest[0];
  return kExitOk;
}

int ReadNothing(Options& options) {
  std::vector<std::string> rest;
  if (!options.Rest(&rest)) return kExitUsage;
  return rest.empty() ? kExitOk : Fail("expected no arguments", kExitUsage);
}

int ReadNothing(CommandContext& context) {
  // This reader has its own missingValue_, so a value found missing by another Options on the same
  // context is not reported here.
  Options options(context);
  return ReadNothing(options);
}

int ReadOutputOptions(Options& options, const CommandContext& context, SongOutputOptions* output) {
  std::string format, error;
  const bool json = options.Flag("--json");
  if (json) output->layout = SongLayout::kJson;
  // With neither option the caller's layout stays as it was.
  if (options.Value("--format", &format)) {
    if (json) return Fail("--json and --format exclude each other", kExitUsage);
    // Checking the template now turns a bad one into a usage error before the library is opened.
    if (!CheckTemplate(format, &error)) return Fail(error, kExitUsage);
    output->layout = SongLayout::kTemplate;
    output->format = format;
  }
  output->terminalWidth = context.terminalWidth;
  output->colour = context.colour;
  return kExitOk;
}

int ReadOrder(Options& options, SongOrder* order) {
  std::string sortKeys, error;
  // Parse runs only when a value was given; otherwise the order is left untouched.
  if (options.Value("--sort", &sortKeys) && !order->Parse(sortKeys, &error)) {
    return Fail(error, kExitUsage);
  }
  return kExitOk;
}

int ReadShown(Options& options, Shown* shown) {
  const bool marked = options.Flag("--marked"), all = options.Flag("--all");
  if (marked && all) return Fail("--marked and --all exclude each other", kExitUsage);
  *shown = marked ? Shown::kMarked : all ? Shown::kAll : Shown::kUnmarked;
  return kExitOk;
}

int ReadQuery(Options& options, SongQuery* query) {
  std::vector<std::string> rest;
  // Whatever is left becomes the query, so the other options have to be read first.
  if (!options.Rest(&rest)) return kExitUsage;
  std::string error;
  if (!query->Parse(rest, &error)) return Fail(error, kExitUsage);
  return kExitOk;
}

int TakeSong(LibrarySession& session, const SongArgument& named, TMVR_Song* song, Reply& reply) {
  if (session.engine().GetSong(named.id, *song, false)) return kExitOk;
  return NoSuchSong(named, reply);
}

int NoSuchSong(const SongArgument& named, Reply& reply) {
  return Refuse(reply, "no song with id " + named.text);
}

std::string UserPath(const CommandContext& context, const std::string& path) {
  std::filesystem::path given(path);
  if (given.is_relative()) given = std::filesystem::path(context.startFolder) / given;
  // Normalising works on the text alone, so the file need not exist and symbolic links are not
  // resolved: "../b/./c.mp3" given in /home/a becomes /home/b/c.mp3.
  return given.lexically_normal().string();
}

std::vector<std::string> UserPaths(const CommandContext& context,
                                   const std::vector<std::string>& paths) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) absolute.push_back(UserPath(context, path));
  return absolute;
}

std::string CommandLineStart(const CommandContext& context) {
  // A folder from MERVALE_LIBRARY leaves libraryOption empty, and the plain program name then
  // stands for it.
  return context.libraryOption.empty() ? "mervale"
                                       : "mervale --library " + ShellWord(context.libraryOption);
}

CommandOption JsonOption() { return {"--json", nullptr, "one JSON object a line (doc/json.md)"}; }

std::vector<CommandOption> ListOptions() {
  // Keep these rows in step with ReadOutputOptions, ReadOrder and ReadShown, which do the reading;
  // the rows serve the help, the shell completion and the hints for unknown options.
  return {JsonOption(),
          {"--format", "TEMPLATE",
           "a line per song from a template of {field} placeholders; {field:SHAPE} pads, aligns "
           "and cuts ({track:02}, {title:<30}, {length:>6}, {artist:.20})"},
          {"--sort", "FIELD[,FIELD...]", "the order; '-' before a field sorts it descending"},
          {"--marked", nullptr, "only the songs marked as deleted"},
          {"--all", nullptr, "the marked songs too"}};
}

std::vector<CommandOption> ShownOptions() {
  return {JsonOption(),
          {"--marked", nullptr, "only the songs marked as deleted"},
          {"--all", nullptr, "the marked songs too"}};
}
