// Help texts, the manual page and the completion scripts, generated from the command table so
// that a command or option added there appears in all of them.

#include "tools/Help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Process.h"

#include "app/QueryTerms.h"
#include "app/SongFields.h"
#include "tools/Commands.h"

namespace {

// `text` broken into lines of at most `width` characters, each starting with `indent`.
std::string Wrap(const std::string& text, size_t width, const std::string& indent) {
  // `line` collects words without the indent, which is added when the line is flushed. A word is
  // never split, so one longer than the width gets a line of its own that exceeds it. Lengths are
  // counted in bytes.
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The 1 is the space before the word. With width 78 and an indent of 2, a line of 70 still
    // takes a word of 5 (2 + 70 + 1 + 5 = 78), while one of 6 starts a new line.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // After the last word this lies past the end of the text, which ends the loop.
    at = end + 1;
  }
  // The last line is still pending here; an empty text yields no line at all.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// `text` after `head` (a name and its padding), wrapped to `width` with the lines after the first
// indented as far as the head; a head too wide for that goes on a line of its own.
std::string Hanging(const std::string& head, const std::string& text, size_t width) {
  if (head.size() + 20 > width) {
    return head + "\n" + Wrap(text, width, std::string(std::min<size_t>(8, width / 4), ' '));
  }
  const std::string wrapped = Wrap(text, width, std::string(head.size(), ' '));
  return head + (wrapped.size() > head.size() ? wrapped.substr(head.size()) : "\n");
}

// The width help is wrapped to: the terminal's, 80 columns when the output is no terminal.
size_t HelpWidth() {
  const int columns = platform::IsTerminal(stdout) ? platform::TerminalColumns() : 80;
  return static_cast<size_t>(std::max(columns, 30)) - 1;
}

// The text of `mervale fields`, wrapped to `width`.
std::string FieldsText(size_t width) {
  std::string text = Wrap(
      "Query terms: FIELD:TEXT contains, FIELD=X is, FIELD!=X is not, and <, >, <=, >= for "
      "numbers; FIELD:A..B, FIELD:A.. and FIELD:..B are ranges of numbers. Quote the terms with "
      "< > ! for the shell: 'year>=1990'; inside a term, double quotes or a backslash keep a "
      "colon or a space as text: 'title:\"Re: Blue\"'.",
      width, "");
  text += "Query fields:\n" + Wrap(SongQueryFieldHelp(), width, "  ");
  text += "\nTemplate and --sort fields ({name} in --format, {name:SHAPE} to pad, align, cut):\n";
  for (const SongField& field : SongFields()) {
    char head[32];
    std::snprintf(head, sizeof(head), "  %-10s ", field.name);
    text += Hanging(head, field.about, width);
    if (field.alias == nullptr) continue;
    std::snprintf(head, sizeof(head), "  %-10s ", field.alias);
    text += Hanging(head, std::string(field.about) + " (as " + field.name + ")", width);
  }
  return text;
}

// Shared by CommandHelp and ManualPage. `arguments` is read without a null check, so a command
// without any needs "".
std::string Synopsis(const Command& command) {
  std::string synopsis = std::string("mervale ") + command.name;
  if (command.arguments[0] != '\0') synopsis += std::string(" ") + command.arguments;
  if (!command.options.empty()) synopsis += " [OPTIONS]";
  return synopsis;
}

std::string OptionWithValue(const CommandOption& option) {
  return option.value == nullptr ? option.name : std::string(option.name) + " " + option.value;
}

// `text` for roff: backslashes and hyphens escaped, a leading dot or quote made inert.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // Done after the loop, so that the backslash of this prefix is not escaped itself. roff would
  // take a line starting with a dot or a quote as a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// `text` inside single quotes of a zsh script, with what _arguments and _describe read as
// syntax (brackets, colons) escaped.
std::string ZshText(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A single-quoted string cannot contain a quote, so this closes it, adds an escaped quote and
    // opens it again: don't becomes don'\''t.
    if (c == '\'')
      out += "'\\''";
    else if (c == '[' || c == ']' || c == ':')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

// Space-separated, as both compgen -W and the word list in a zsh action expect.
std::string CommandWords() {
  std::string words;
  for (const Command& command : AllCommands())
    words += std::string(words.empty() ? "" : " ") + command.name;
  return words;
}

// Every field's name and alias, space-separated: the --sort keys and the template's fields.
std::string FieldWords() {
  std::string words;
  for (const std::string& name : SongFieldNames()) words += (words.empty() ? "" : " ") + name;
  return words;
}

// The name and alias of every field a query term may use, space-separated.
std::string QueryFieldWords() {
  std::string words;
  for (const SongField& field : SongFields()) {
    if (field.stored == nullptr) continue;
    for (const char* name : {field.name, field.alias}) {
      if (name != nullptr) words += std::string(words.empty() ? "" : " ") + name;
    }
  }
  return words;
}

// What an option's value is, for its completion.
enum class ValueKind {
  kNone,      // a flag
  kSort,      // FIELD[,FIELD...]: field names after commas and '-' signs
  kTemplate,  // TEMPLATE: a field's name after a '{'
  kTerms,     // TERMS: query terms, a field's name and its colon
  kOther      // a value completed as a file name, if at all
};

ValueKind KindOf(const CommandOption& option) {
  if (option.value == nullptr) return ValueKind::kNone;
  const std::string value = option.value;
  if (value.rfind("FIELD", 0) == 0) return ValueKind::kSort;
  if (value == "TEMPLATE") return ValueKind::kTemplate;
  if (value == "TERMS") return ValueKind::kTerms;
  return ValueKind::kOther;
}

// Whether the command's own arguments are query terms ("[QUERY ...]").
bool TakesQuery(const Command& command) {
  return std::strstr(command.arguments, "QUERY") != nullptr;
}

}  // namespace

std::string ProgramUsage() {
  std::string text = "usage: mervale [--library DIR] COMMAND [ARGS]\n\nCommands:\n";
  for (const Command& command : AllCommands()) {
    // snprintf keeps at most 127 characters, the newline among them. With a name of up to 10
    // characters, a summary of up to 113 fits whole.
    char line[128];
    std::snprintf(line, sizeof(line), "  %-10s %s\n", command.name, command.summary);
    text += line;
  }
  return text +
         "\nThe library lives in the folder the settings name (first run: a data folder\n"
         "under $XDG_DATA_HOME). --library DIR or MERVALE_LIBRARY=DIR use another folder\n"
         "for one run. 'mervale help COMMAND' describes a command, 'mervale fields' the\n"
         "fields of queries and templates; --version prints the version.\n";
}

std::string CommandHelp(const Command& command) {
  std::string text = "usage: " + Synopsis(command) + "\n" + command.summary + ".\n";
  const size_t width = HelpWidth();
  if (command.description[0] != '\0') text += "\n" + Wrap(command.description, width, "");
  if (!command.options.empty()) text += "\nOptions:\n";
  for (const CommandOption& option : command.options) {
    char head[64];
    std::snprintf(head, sizeof(head), "  %-28s ", OptionWithValue(option).c_str());
    text += Hanging(head, option.about, width);
  }
  return text;
}

std::string FieldsHelp() { return FieldsText(HelpWidth()); }

std::string ManualPage(const std::string& version) {
  std::string page = ".TH MERVALE 1 \"\" \"mervale " + Roff(version) +
                     "\" \"User Commands\"\n.SH NAME\nmervale \\- the music library on the "
                     "command line\n.SH SYNOPSIS\n.B mervale\n[\\-\\-library DIR] COMMAND [ARGS]\n"
                     ".SH DESCRIPTION\n" +
                     Roff(
                         "Imports music folders into a library and lists, searches, counts and "
                         "edits its songs. One process at a time holds a library.") +
                     "\n.SH COMMANDS\n";
  for (const Command& command : AllCommands()) {
    page += ".TP\n.B " + Roff(Synopsis(command)) + "\n" + Roff(command.summary) + ".\n";
    if (command.description[0] != '\0') page += Roff(command.description) + "\n";
    if (command.options.empty()) continue;
    page += ".RS\n";
    for (const CommandOption& option : command.options) {
      page += ".TP\n.B " + Roff(OptionWithValue(option)) + "\n" + Roff(option.about) + "\n";
    }
    page += ".RE\n";
  }
  // Lines that fit a page of 80 columns beside its indent.
  page += ".SH FIELDS\n.nf\n" + Roff(FieldsText(72)) + ".fi\n";
  page += ".SH ENVIRONMENT\n.TP\n.B MERVALE_LIBRARY\n" +
          Roff("The library folder for one run, as --library.") + "\n.TP\n.B NO_COLOR\n" +
          Roff("When set, no colour on the terminal.") + "\n";
  page += ".SH EXIT STATUS\n" +
          Roff(
              "0 done; 1 the command could not do what was asked; 2 wrong arguments; 3 "
              "another process holds the library; 130 an import stopped by Ctrl-C.") +
          "\n";
  return page;
}

std::string BashCompletion() {
  // The word is taken as readline gives it ($2: an open quote left out, so a template or terms
  // typed in quotes are completed), split after its last '{', space, comma or '-' as the value
  // needs; what comes before is kept as the candidates' prefix. An option's value also follows
  // an '=' (--format={ti), which bash splits off as a word of its own.
  std::string script =
      "# bash completion for mervale\n"
      "_mervale() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} text=$2 command= i words= kind= option\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      --library) ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) command=${COMP_WORDS[i]}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  if [[ -z $command ]]; then\n"
      "    if [[ $cur == -* ]]; then words='--library --help --version'\n"
      "    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == --library ]]; then return 0\n"
      "    else words='" +
      CommandWords() +
      "'; fi\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      "    return 0\n"
      "  fi\n"
      "  option=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  if [[ $cur == = ]]; then text=\n"
      "  elif [[ $option == = ]]; then option=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  fi\n"
      "  case $command in\n";
  auto kindName = [](ValueKind kind) {
    switch (kind) {
      case ValueKind::kSort:
        return "sort";
      case ValueKind::kTemplate:
        return "template";
      case ValueKind::kTerms:
        return "terms";
      default:
        return "value";
    }
  };
  for (const Command& command : AllCommands()) {
    std::string options = "--help", values;
    for (const CommandOption& option : command.options) {
      options += std::string(" ") + option.name;
      const ValueKind kind = KindOf(option);
      if (kind == ValueKind::kNone) continue;
      values += std::string("        ") + option.name + ") kind=" + kindName(kind) + " ;;\n";
    }
    script += std::string("    ") + command.name + ")\n      words='" + options + "'\n";
    script += "      case $option in\n" + values + "        *) kind=" +
              (TakesQuery(command) ? "terms" : "") + " ;;\n      esac ;;\n";
  }
  script +=
      "  esac\n"
      "  local done\n"
      "  if [[ $cur == -* && $kind != sort ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      "  elif [[ $kind == sort ]]; then\n"
      "    done=${text%\"${text##*[,-]}\"}\n"
      "    mapfile -t COMPREPLY < <(compgen -P \"$done\" -W '" +
      FieldWords() +
      "' -- \"${text##*[,-]}\")\n"
      "  elif [[ $kind == template ]]; then\n"
      "    [[ $text == *{* ]] || return 0\n"
      "    done=${text%\"${text##*\\{}\"}\n"
      "    mapfile -t COMPREPLY < <(compgen -P \"$done\" -S '}' -W '" +
      FieldWords() +
      "' -- \"${text##*\\{}\")\n"
      "    compopt -o nospace\n"
      "  elif [[ $kind == terms ]]; then\n"
      "    done=${text%\"${text##*[[:space:]]}\"}\n"
      "    mapfile -t COMPREPLY < <(compgen -P \"$done\" -S : -W '" +
      QueryFieldWords() +
      "' -- \"${text##*[[:space:]]}\")\n"
      "    compopt -o nospace\n"
      "  elif [[ $kind == value ]]; then\n"
      "    return 0\n"
      "  elif [[ $command == help ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W '" +
      CommandWords() +
      "' -- \"$cur\")\n"
      "  elif [[ $command == completion ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W 'bash zsh' -- \"$cur\")\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -o default -F _mervale mervale\n";
  return script;
}

std::string ZshCompletion() {
  // Helpers for the values the field table names: query terms (the last term of an argument
  // that holds several), a template's field after its '{', the --sort keys after commas.
  std::string script =
      "#compdef mervale\n"
      "# zsh completion for mervale\n"
      "_mervale_terms() {\n"
      "  compset -P '*[[:space:]]'\n"
      "  compadd -S : -- " +
      QueryFieldWords() +
      "\n"
      "}\n"
      "_mervale_template() {\n"
      "  [[ $words[CURRENT] == *\\{* ]] || return 1\n"
      "  compset -P '*{'\n"
      "  compadd -S '}' -- " +
      FieldWords() +
      "\n"
      "}\n"
      "_mervale_sort() {\n"
      "  compset -P '*[,-]'\n"
      "  compadd -S '' -- " +
      FieldWords() +
      "\n"
      "}\n"
      "_mervale() {\n"
      "  local curcontext=$curcontext state line\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const Command& command : AllCommands()) {
    script += "    '" + ZshText(command.name) + ":" + ZshText(command.summary) + "'\n";
  }
  script +=
      "  )\n"
      "  _arguments -C '--library[use another library folder]:folder:_files -/' \\\n"
      "    '--help[the commands]' '--version[the version]' \\\n"
      "    '1:command:->command' '*::argument:->argument'\n"
      "  case $state in\n"
      "    command) _describe -t commands 'mervale command' commands ;;\n"
      "    argument)\n"
      "      case $words[1] in\n";
  for (const Command& command : AllCommands()) {
    script +=
        std::string("        ") + command.name + ") _arguments '--help[describe the command]'";
    for (const CommandOption& option : command.options) {
      script += " '" + ZshText(option.name) + "[" + ZshText(option.about) + "]";
      if (option.value != nullptr) script += ":" + ZshText(option.value) + ":";
      switch (KindOf(option)) {
        case ValueKind::kSort:
          script += "_mervale_sort";
          break;
        case ValueKind::kTemplate:
          script += "_mervale_template";
          break;
        case ValueKind::kTerms:
          script += "_mervale_terms";
          break;
        default:
          break;
      }
      script += "'";
    }
    const std::string name = command.name;
    if (name == "help")
      script += " '1:command:(" + CommandWords() + ")'";
    else if (name == "completion")
      script += " '1:shell:(bash zsh)'";
    else if (TakesQuery(command))
      script += " '*:query term:_mervale_terms'";
    else
      script += " '*:argument:_files'";
    script += " ;;\n";
  }
  script +=
      "      esac ;;\n"
      "  esac\n"
      "}\n"
      "_mervale \"$@\"\n";
  return script;
}

std::string ShellWord(const std::string& word) {
  // An empty word needs quotes, or the shell would drop it.
  bool safe = !word.empty();
  for (char c : word) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 127
    // have where char is signed. A character outside this list, such as a space, $ or ~, causes
    // quoting of the whole word.
    safe = safe && (std::isalnum(static_cast<unsigned char>(c)) ||
                    std::string("/._-+,=:@%").find(c) != std::string::npos);
  }
  if (safe) return word;
  std::string quoted = "'";
  // Inside single quotes only the quote itself needs care: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
