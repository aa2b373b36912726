// The web server's page: one HTML file with its styles and script (serve/web/index.html),
// built into the program, so nothing is fetched at run time. Nothing in it is secret: the browser
// proves itself with its cookie (serve/ServeAccess.h). Constant data.
#pragma once

#include <cstddef>

extern const char kServePage[];
extern const size_t kServePageSize;
