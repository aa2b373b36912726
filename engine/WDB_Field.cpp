// WDB_Field: reading a field's value from a stored record. Pure functions, safe from any thread.

#include "engine/WDB_Field.h"

#include <cstring>

// Turns the bytes of a stored record into a number or a text, as the field's type code directs.
// For a number in a whole record, the field's offset is added before its own bytes are read.
bool WDB_IsNumberField(const WDB_Field& field) {
  return field.type >= WDB_TYPE_ID && field.type <= WDB_TYPE_QWORD;
}

int32_t WDB_FieldNumber(const WDB_Field& field, const uint8_t* record) {
  return WDB_FieldNumberAt(field, record + field.offset);
}

int32_t WDB_FieldNumberAt(const WDB_Field& field, const uint8_t* at) {
  switch (field.type) {
    case WDB_TYPE_BYTE:
      return at[0];
    case WDB_TYPE_SHORT: {
      int16_t value;
      // Copied, because a field may start at an address unsuited to a direct 16-bit read.
      std::memcpy(&value, at, sizeof(value));
      return value;
    }
    case WDB_TYPE_ID:
    case WDB_TYPE_FOREIGNID:
    case WDB_TYPE_LONG:
    case WDB_TYPE_QWORD: {
      int32_t value;
      std::memcpy(&value, at, sizeof(value));
      return value;
    }
    default:
      return 0;
  }
}

const char* WDB_FieldText(const WDB_Field& field, const uint8_t* record, size_t* length) {
  const char* text = reinterpret_cast<const char*>(record + field.offset);
  // A negative width counts as 0, so the search below touches no byte and the length is 0.
  const size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
  const void* nul = std::memchr(text, 0, width);
  *length = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width;
  return text;
}
