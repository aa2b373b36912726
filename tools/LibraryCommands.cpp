// The commands about the library file itself: save, path and dump.

#include <cstring>
#include <string>

#include "engine/WDB_CTable.h"

#include "app/LibrarySession.h"
#include "app/Reply.h"
#include "app/SongOutput.h"
#include "tools/CommandArguments.h"
#include "tools/CommandGroups.h"

namespace {

int PrepareSave(CommandContext& context, CommandAction* action) {
  if (int code = ReadNothing(context); code != kExitOk) return code;
  *action = [](LibrarySession& session, Reply& reply) -> int {
    if (!session.engine().WriteDB())
      return Refuse(reply, "saving the library failed" + WriteFailureCause() + " (see wdb.log)");
    reply.Out("Saved %s\n", DisplayPath(session.engine().path).c_str());
    return kExitOk;
  };
  return kExitOk;
}

int PreparePath(CommandContext& context, CommandAction* action) {
  Options options(context);
  const bool json = options.Flag("--json");
  if (int code = ReadNothing(options); code != kExitOk) return code;
  *action = [json](LibrarySession& session, Reply& reply) -> int {
    const std::string path = DisplayPath(session.engine().path);
    reply.Out(json ? "{\"path\":%s}\n" : "%s\n",
              json ? JsonString(path.c_str()).c_str() : path.c_str());
    return kExitOk;
  };
  return kExitOk;
}

// The library file's header and table definitions, as the open database holds them.
// The header and table definitions as one JSON object (doc/json.md).
int DumpDatabaseJson(const CDBWexbridge& database, Reply& reply) {
  std::string out =
      "{\"file\":" + JsonString(DisplayPath(database.path).c_str()) +
      ",\"created_date\":" + std::to_string(database.header.creationDate) +
      ",\"created_time\":" + std::to_string(database.header.creationTime) + ",\"description\":" +
      JsonString(
          std::string(database.header.description,
                      strnlen(database.header.description, sizeof(database.header.description)))
              .c_str()) +
      ",\"tables\":[";
  for (int32_t t = 0; t < database.tables.count; t++) {
    const WDB_CTable& table = *database.tables.items[t];
    if (t > 0) out += ",";
    out += "{\"name\":" + JsonString(table.name) +
           ",\"records\":" + std::to_string(table.recordCount) +
           ",\"record_size\":" + std::to_string(table.recordSize) +
           ",\"data_offset\":" + std::to_string(table.dataOffset) +
           ",\"next_id\":" + std::to_string(table.nextID) +
           ",\"margin\":" + std::to_string(table.margin) + ",\"fields\":[";
    for (int32_t f = 0; f < table.fields.count; f++) {
      const WDB_Field& field = *table.fields.items[f];
      bool indexed = false;
      for (int32_t i = 0; i < table.indexes.count; i++) {
        indexed = indexed || table.indexes.items[i]->fieldIndex == f;
      }
      if (f > 0) out += ",";
      out += "{\"name\":" + JsonString(field.name) + ",\"type\":" + std::to_string(field.type) +
             ",\"width\":" + std::to_string(field.width) +
             ",\"offset\":" + std::to_string(field.offset) +
             ",\"indexed\":" + (indexed ? "true" : "false") + "}";
    }
    out += "]}";
  }
  out += "]}\n";
  reply.Out("%s", out.c_str());
  return kExitOk;
}

int DumpDatabase(const CDBWexbridge& database, Reply& reply) {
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
    const CDBWexbridge& database = *session.engine().database;
    return json ? DumpDatabaseJson(database, reply) : DumpDatabase(database, reply);
  };
  return kExitOk;
}

}  // namespace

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
