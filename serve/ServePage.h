// The web server's page: one HTML file with its styles and script (serve/web/index.html),
// built into the program, so nothing is fetched at run time. "{{TOKEN}}" in it stands for the
// run's token. Constant data.
#pragma once

#include <cstddef>

extern const char kServePage[];
extern const size_t kServePageSize;
