// The commands about the library file itself: save, path and dump.

#include <cstring>
#include <string>

#include "engine/WDB_CTable.h"

#include "app/JsonText.h"
#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

// Each Prepare function here reads the command line first and stores the work as an action only
// once that has passed. A usage error thus returns its code with *action left untouched.
int PrepareSave(CommandContext& context, CommandAction* action) {
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    // A refused write ends in Refuse, whose result becomes the exit code, so the line that says
    // "Saved" follows a successful WriteDB alone.
    if (!session.engine().WriteDB())
      return Refuse(reply, "saving the library failed" + WriteFailureCause() + " (see wdb.log)");
    reply.Out("Saved %s\n", DisplayPath(session.engine().path).c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PreparePath(CommandContext& context, CommandAction* action) {
  Options options(context);
  // The flag is captured by value because the action is stored through the pointer and runs after
  // this function's locals are gone.
  const bool json = options.Flag("--json");
  if (int code = ReadNothing(options); code != kExitOk) return code;
  *action = [json](LibrarySession& session, Reply& reply) -> int {
    const std::string path = DisplayPath(session.engine().path);
    // JSON text has to be UTF-8, so that form passes the path through ShownUtf8, while the plain
    // form prints its bytes as they are. The temporary JsonText string lives until Out returns,
    // which keeps its c_str() valid.
    reply.Out("%s\n", json ? JsonText(nlohmann::ordered_json{{"path", ShownUtf8(path)}}).c_str()
                           : path.c_str());
    return kExitOk;
  };
  return kExitOk;
}

// The library file's header and table definitions, as the open database holds them.
// The header and table definitions as one JSON object (doc/json.md).
int DumpDatabaseJson(const CDBWexbridge& database, Reply& reply) {
  // The description is a fixed array that may be filled to its end without a NUL, so strnlen
  // bounds the length by the array's size.
  const std::string description(
      database.header.description,
      strnlen(database.header.description, sizeof(database.header.description)));
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    nlohmann::ordered_json fields = nlohmann::ordered_json::array();
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      // The fields carry no index mark that is read here. A field counts as indexed when some
      // index of the table names its position: indexes with fieldIndex 0 and 3 mark fields 0 and
      // 3.
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      fields.push_back({{"name", ShownUtf8(field.name)},
                        {"type", field.type},
                        {"width", field.width},
                        {"offset", field.offset},
                        {"indexed", indexed}});
    }
    tables.push_back({{"name", ShownUtf8(table.name)},
                      {"records", table.recordCount},
                      {"record_size", table.recordSize},
                      {"data_offset", table.dataOffset},
                      {"next_id", table.nextID},
                      {"margin", table.margin},
                      {"fields", std::move(fields)}});
  }
  // An ordered_json keeps its keys in the order written here, so moving a line moves the key in
  // the output.
  const nlohmann::ordered_json dump{{"file", ShownUtf8(DisplayPath(database.path))},
                                    {"created_date", database.header.creationDate},
                                    {"created_time", database.header.creationTime},
                                    {"description", ShownUtf8(description)},
                                    {"tables", std::move(tables)}};
  reply.Out("%s\n", JsonText(dump).c_str());
  return kExitOk;
}

int DumpDatabase(const CDBWexbridge& database, Reply& reply) {
  // The precision in %.28s stops the read after 28 characters even when no NUL follows. The time
  // is padded to four digits, so 905 prints as 0905.
  reply.Out("file:        %s\ncreated:     %08d %04d\ndescription: %.28s\ntables:      %d\n",
            DisplayPath(database.path).c_str(), database.header.creationDate,
            database.header.creationTime, database.header.description, database.tables.count);
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    reply.Out("\n%s: %d records of %d bytes at 0x%08x, next id %d, margin %d\n", table.name,
              table.recordCount, table.recordSize, static_cast<unsigned>(table.dataOffset),
              table.nextID, table.margin);
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      // The name is padded to 14 characters but not cut, so a longer one pushes the rest of its
      // line to the right.
      reply.Out("  %-14s type %d  width %4d  offset %4d%s\n", field.name, field.type, field.width,
                field.offset, indexed ? "  indexed" : "");
    }
  }
  return kExitOk;
}

int PrepareDump(CommandContext& context, CommandAction* action) {
  Options options(context);
  const bool json = options.Flag("--json");
  if (int code = ReadNothing(options); code != kExitOk) return code;
  *action = [json](LibrarySession& session, Reply& reply) -> int {
    // Both forms take the database as const and read it in place, without a copy.
    const CDBWexbridge& database = *session.engine().database;
    return json ? DumpDatabaseJson(database, reply) : DumpDatabase(database, reply);
  };
  return kExitOk;
}

}  // namespace

// The functions above are local to this source file and reach the rest of the program through the
// pointers in these rows.
std::vector<Command> LibraryCommands() {
  return {
      {"save", "save the library now", "", "", {}, PrepareSave},
      {"path", "the library file", "", "", {JsonOption()}, PreparePath},
      {"dump",
       "the library file's header and table definitions",
       "",
       "",
       {JsonOption()},
       PrepareDump},
  };
}
