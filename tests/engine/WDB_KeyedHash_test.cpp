// Tests of the keyed hash: the published SipHash-2-4 values, the same value however the bytes
// are cut into runs, and a different value for another key or one byte changed.

#include "engine/WDB_KeyedHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The key 00 01 02 ... 0f of the published test values.
WDB_HashKey CountingKey() { return {0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull}; }

// The bytes 00 01 02 ... (size - 1).
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

TEST(KeyedHashTest, GivesThePublishedValues) {
  const struct {
    size_t size;
    uint64_t value;
  } kValues[] = {{0, 0x726fdb47dd0e0e31ull}, {15, 0xa129ca6149be45e5ull}};
  for (const auto& v : kValues) {
    const std::vector<uint8_t> bytes = Counting(v.size);
    EXPECT_EQ(WDB_KeyedHash::Of(CountingKey(), bytes.data(), bytes.size()), v.value) << v.size;
  }
}

TEST(KeyedHashTest, TheValueDependsOnTheBytesAndTheKeyNotOnTheRuns) {
  const std::vector<uint8_t> bytes = Counting(100);
  const uint64_t whole = WDB_KeyedHash::Of(CountingKey(), bytes.data(), bytes.size());
  for (size_t cut : {1u, 3u, 7u, 8u, 9u, 33u, 99u}) {
    WDB_KeyedHash runs(CountingKey());
    for (size_t at = 0; at < bytes.size(); at += cut) {
      runs.Add(bytes.data() + at, std::min(cut, bytes.size() - at));
    }
    EXPECT_EQ(runs.Value(), whole) << cut;
  }
  std::vector<uint8_t> changed = bytes;
  changed[50] ^= 1;
  EXPECT_NE(WDB_KeyedHash::Of(CountingKey(), changed.data(), changed.size()), whole);
  WDB_HashKey other = CountingKey();
  other.k1 ^= 1;
  EXPECT_NE(WDB_KeyedHash::Of(other, bytes.data(), bytes.size()), whole);
}

}  // namespace
