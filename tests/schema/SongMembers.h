// A check shared by the tests of song transfers and lookups: every bound member of a songs table
// holds the bytes of its field in a record. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "schema/LibraryTables.h"

namespace mervale_test {

// Expects each member of `table` to equal its field's bytes in `record`, a whole record of the
// table's definition.
inline void ExpectMembersHold(CTSongs& table, const uint8_t* record) {
#define EXPECT_MEMBER(member, ...)                                                              \
  EXPECT_EQ(                                                                                    \
      std::memcmp(&table.member, record + table.fields.items[table.FindField(#member)]->offset, \
                  sizeof(table.member)),                                                        \
      0)                                                                                        \
      << #member;
  MERVALE_SONG_FIELDS(EXPECT_MEMBER, EXPECT_MEMBER)
#undef EXPECT_MEMBER
}

}  // namespace mervale_test
