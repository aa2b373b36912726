// Everything an application of the music library uses (doc/embedding.md): the engine facade, the
// database object it opens, the records and lists it hands out, query terms, the import's types,
// and the helpers that name the library's folder and map paths. These headers and those they
// include are the installed ones (cmake/MervalePublic.cmake); what they declare with MERVALE_API
// is what libmervale.so exports.
#pragma once

#include "engine/VXList.h"
#include "engine/WDB_Query.h"
#include "library/ImportTypes.h"
#include "library/LibraryFolder.h"
#include "library/MVRENG_CMervale.h"
#include "schema/CDBWexbridge.h"
#include "schema/LibraryRecords.h"
