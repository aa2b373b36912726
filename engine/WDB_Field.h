// WDB_Field: one field definition of a table (name, type code, width, offset in the record),
// the field type codes, and how a field's value is read from a stored record. Plain data owned
// by its table; the functions are pure and safe from any thread.
#pragma once

#include <cstddef>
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
// 6 (size ignored), `size` for type 7 (0 when negative), 0 for an invalid type.
constexpr int32_t WDB_FieldWidth(int32_t type, int32_t size) {
  switch (type) {
    case WDB_TYPE_ID:
    case WDB_TYPE_FOREIGNID:
    case WDB_TYPE_LONG:
      return 4;
    case WDB_TYPE_BYTE:
      return 1;
    case WDB_TYPE_SHORT:
      return 2;
    case WDB_TYPE_QWORD:
      return 8;
    case WDB_TYPE_STRING:
      return size > 0 ? size : 0;
    default:
      return 0;
  }
}

struct WDB_Field {
  int32_t index = -1;  // position in the table's field list
  char name[16] = {};  // NUL-terminated, at most 15 characters
  int32_t type = 0;    // type code
  int32_t width = 0;   // bytes occupied in the record
  int32_t offset = 0;  // byte offset within the record
};

// True for the number types 1 to 6.
bool WDB_IsNumberField(const WDB_Field& field);
// The field's value in `record` as a signed 32-bit number: types 1, 2 and 5 as stored, type 4
// widened with its sign, type 3 without, type 6 its first four bytes. 0 for a text field or an
// invalid type. Never reads outside the field's width.
int32_t WDB_FieldNumber(const WDB_Field& field, const uint8_t* record);
// The same of the field's own bytes at `at` (its width of them).
int32_t WDB_FieldNumberAt(const WDB_Field& field, const uint8_t* at);
// The text of a type-7 field in `record`: its start, and in `length` the bytes before its first
// NUL, at most the field's width (a text that fills its field has no NUL).
const char* WDB_FieldText(const WDB_Field& field, const uint8_t* record, size_t* length);
