// The host-utility library's directory of the running program.
#pragma once

// Fills `buffer` (of `size` bytes) with the running program's folder as a library path ending
// in a backslash. Answers the length written, or 0 (buffer empty) when it does not fit.
int GetExeDirectory(char* buffer, int size);
