// The program's help in every form, all made from the command table: the overview, one
// command's help, the list of fields, the manual page and the bash and zsh completion scripts.
#pragma once

#include <string>

struct Command;

// "usage: mervale ..." with every command and its summary.
std::string ProgramUsage();
// One command's synopsis, summary, description and options.
std::string CommandHelp(const Command& command);
// The query fields with their types, the operators and ranges, and the template fields.
std::string FieldsHelp();
// The manual page (roff, section 1) of version `version`.
std::string ManualPage(const std::string& version);
// A bash completion script (complete -F) for mervale.
std::string BashCompletion();
// A zsh completion function (#compdef) for mervale.
std::string ZshCompletion();
// `word` as one word for a POSIX shell: as it is when that is safe, else in single quotes.
std::string ShellWord(const std::string& word);
