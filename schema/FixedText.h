// Copies between the fixed-size text arrays of records and table members. Every copy is bounded
// by both arrays, stops at the first NUL, and leaves the target zero-filled after the text, so a
// source array without a terminating NUL is never read past its end. Plain functions, no state.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Length of the text in `text`, at most `limit` bytes (no NUL needed within them).
inline size_t FixedTextLength(const char* text, size_t limit) {
  const void* end = std::memchr(text, '\0', limit);
  return end == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(end) - text);
}

// `to` zero-filled, then at most N - 1 bytes of the text in `from` (of `fromSize` bytes).
template <size_t N>
void CopyFixedText(char (&to)[N], const char* from, size_t fromSize) {
  std::memset(to, 0, N);
  if (from == nullptr) return;
  std::memcpy(to, from, FixedTextLength(from, fromSize < N - 1 ? fromSize : N - 1));
}

// `to` zero-filled, then at most N - 1 bytes of the text in the array `from`.
template <size_t N, size_t M>
void CopyFixedText(char (&to)[N], const char (&from)[M]) {
  CopyFixedText(to, from, M);
}

// `to` zero-filled, then at most N - 1 bytes of the NUL-terminated text `from` (null: empty).
template <size_t N>
void CopyCString(char (&to)[N], const char* from) {
  CopyFixedText(to, from, N - 1);
}

// The text of a fixed-size array as a string, read no further than the array's end.
template <size_t N>
std::string FixedTextString(const char (&text)[N]) {
  return std::string(text, FixedTextLength(text, N));
}

// Copies the text of the array `from`, at most N - 1 bytes, with a terminating NUL into the
// caller's buffer `to`, which holds at least N bytes (null: nothing is copied).
template <size_t N>
void CopyTextOut(char* to, const char (&from)[N]) {
  if (to == nullptr) return;
  size_t length = FixedTextLength(from, N - 1);
  std::memcpy(to, from, length);
  to[length] = '\0';
}
