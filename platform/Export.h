// MERVALE_API marks what the shared library libmervale.so exports. The library is compiled with
// hidden visibility, so what carries the mark is the whole of an application's interface (the
// facade, the database object, query terms, the application's helpers: doc/embedding.md) and
// everything else stays the library's own. The program's private library, libmervale-app.so,
// is compiled without hidden visibility: its interface is all of the system's code.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MERVALE_API __attribute__((visibility("default")))
#else
#define MERVALE_API
#endif
