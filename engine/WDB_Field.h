// WDB_Field: one field definition of a table (name, type code, width, offset in the record),
// and the field type codes. Plain data owned by its table.
#pragma once

#include <cstdint>

// Field type codes.
enum WDB_FieldType : int32_t {
  WDB_TYPE_ID = 1,         // the table's own identifier, signed 32-bit
  WDB_TYPE_FOREIGNID = 2,  // identifier of a record of another table, signed 32-bit
  WDB_TYPE_BYTE = 3,       // unsigned 8-bit
  WDB_TYPE_SHORT = 4,      // signed 16-bit
  WDB_TYPE_LONG = 5,       // signed 32-bit
  WDB_TYPE_QWORD = 6,      // 8-byte value, stored as given
  WDB_TYPE_STRING = 7,     // NUL-terminated text in the declared size
};

// Width in the record of a field of `type` declared with `size`: the fixed width of types 1 to
// 6, `size` for type 7, 0 for an invalid type.
int32_t WDB_FieldWidth(int32_t type, int32_t size);

struct WDB_Field {
  int32_t index = -1;   // position in the table's field list
  char name[16] = {};   // NUL-terminated, at most 15 characters
  int32_t type = 0;     // type code
  int32_t width = 0;    // bytes occupied in the record
  int32_t offset = 0;   // byte offset within the record
};
