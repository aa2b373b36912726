// Temporary stand-ins for functions that other parts of the tree define, so that the library
// links before they land: the table's file and editing operations, the database objects, the
// record transfers, and the two file-stream calls the table uses. Deleted at merge.

#include <cstdio>

#include "engine/WDB_CDatabase.h"
#include "engine/WDB_CTable.h"
#include "platform/FileSystem.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryTables.h"

bool WDB_CTable::ReadDefinition(FILE*) { return false; }
bool WDB_CTable::WriteDefinition(FILE*) { return false; }
bool WDB_CTable::AddNew() { return false; }
bool WDB_CTable::Edit() { return false; }
bool WDB_CTable::Delete() { return false; }
bool WDB_CTable::Update() { return false; }

void WDB_CDatabase::SetModified(bool isModified) { modified = isModified; }
bool WDB_CDatabase::Open(const char*) { return false; }
bool WDB_CDatabase::Close(const char*) { return false; }
bool WDB_CDatabase::Create(const char*) { return false; }
WDB_CTable* WDB_CDatabase::CreateTableClass(int) { return nullptr; }
bool WDB_CDatabase::Write(const char*) { return false; }
void WDB_CDatabase::SetDirectory(const char*) {}
bool WDB_CDatabase::AddTable(WDB_CTable*) { return false; }
WDB_CDatabase::~WDB_CDatabase() {}
WDB_CTable* WDB_CDatabase::FindTable(const char*) { return nullptr; }

bool CDBWexbridge::Create(const char*) { return false; }
WDB_CTable* CDBWexbridge::CreateTableClass(int) { return nullptr; }

void CTSongs::XferToSong(TMVR_Song&) {}
void CTSongs::XferFromSong(TMVR_Song&) {}
void CTBurns::XferFromBurn(TMVR_Burn&) {}
void CTBurns::XferToBurn(TMVR_Burn&) {}
void CTBurnFails::XferFromBurnFail(TMVR_Burn&) {}
void CTBurnFails::XferToBurnFail(TMVR_Burn&) {}
void CTPlaylists::XferFromPlaylist(TMVR_Playlist&) {}
void CTPlaylists::XferToPlaylist(TMVR_Playlist&) {}

namespace platform {
bool SeekFile(FILE* file, int64_t offset) { return std::fseek(file, offset, SEEK_SET) == 0; }
size_t ReadBytes(FILE* file, void* buffer, size_t size) {
  return std::fread(buffer, 1, size, file);
}
}  // namespace platform
