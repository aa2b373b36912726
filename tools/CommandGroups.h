// The program's commands by subject: each group answers its rows of the command table
// (tools/Commands.h), in the order the help lists them; AllCommands joins them.
#pragma once

#include <string>
#include <vector>

#include "tools/Commands.h"

std::vector<Command> ImportCommands();  // import, update (tools/ImportCommands.cpp)
// Prepares the import of the music files `files` (as typed), as `import FILE...` does them:
// restore FILE brings the songs removed from the library back this way. kExitOk, or the exit
// code with the message printed.
int PrepareFileImport(CommandContext& context, const std::vector<std::string>& files,
                      CommandAction* action);
std::vector<Command> ListCommands();       // ls, count, top, show (tools/ListCommands.cpp)
std::vector<Command> SongCommands();       // played, rm, restore (tools/SongCommands.cpp)
std::vector<Command> PlaylistCommands();   // playlist (tools/PlaylistCommands.cpp)
std::vector<Command> CatalogueCommands();  // artists, albums, genres, stats
std::vector<Command> LibraryCommands();    // save, path, dump (tools/LibraryCommands.cpp)
std::vector<Command> ProgramCommands();    // demo, help, fields, completion
