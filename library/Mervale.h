// Everything an application of the music library uses: the engine facade, the database object,
// the records, query terms, import types and the platform services it calls.
#pragma once

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "library/ImportTypes.h"
#include "library/MVRENG_CMervale.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/WindowMessages.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryRecords.h"
#include "schema/LibraryTables.h"
