// WDB_KeyedHash: SipHash-2-4, a 64-bit keyed hash of a stream of bytes, however the stream is cut
// into runs. It finds damage, and without its 128-bit key nobody can make a value that holds
// for bytes of their choosing, so it seals what the program writes for itself with a secret of
// the user's (the derived cache). Plain value type, no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The key: two 64-bit words (the 16 key bytes read in little-endian order).
struct WDB_HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

class WDB_KeyedHash {
 public:
  explicit WDB_KeyedHash(const WDB_HashKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575ull),
        v1_(key.k1 ^ 0x646f72616e646f6dull),
        v2_(key.k0 ^ 0x6c7967656e657261ull),
        v3_(key.k1 ^ 0x7465646279746573ull) {}

  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    total_ += size;
    if (pending_ > 0) {
      while (size > 0 && pending_ < 8) {
        tail_ |= static_cast<uint64_t>(*bytes++) << (8 * pending_++);
        size--;
      }
      if (pending_ < 8) return;
      Compress(tail_);
      tail_ = 0;
      pending_ = 0;
    }
    for (; size >= 8; bytes += 8, size -= 8) Compress(Little(bytes));
    for (size_t i = 0; i < size; i++) tail_ |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    pending_ = size;
  }
  // Adds a number as its 8 bytes in little-endian order.
  void AddNumber(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    Add(bytes, sizeof(bytes));
  }

  uint64_t Value() const {
    WDB_KeyedHash end = *this;
    end.Compress(end.tail_ | (static_cast<uint64_t>(total_ & 0xFF) << 56));
    end.v2_ ^= 0xFF;
    for (int i = 0; i < 4; i++) end.Round();
    return end.v0_ ^ end.v1_ ^ end.v2_ ^ end.v3_;
  }

  static uint64_t Of(const WDB_HashKey& key, const void* data, size_t size) {
    WDB_KeyedHash hash(key);
    hash.Add(data, size);
    return hash.Value();
  }

 private:
  static uint64_t Little(const uint8_t* bytes) {
    uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, bytes, sizeof(word));  // one load where the machine's order is the hash's
#else
    for (int i = 7; i >= 0; i--) word = (word << 8) | bytes[i];
#endif
    return word;
  }
  static uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }
  void Round() {
    v0_ += v1_;
    v1_ = Rotate(v1_, 13) ^ v0_;
    v0_ = Rotate(v0_, 32);
    v2_ += v3_;
    v3_ = Rotate(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = Rotate(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = Rotate(v1_, 17) ^ v2_;
    v2_ = Rotate(v2_, 32);
  }
  void Compress(uint64_t word) {
    v3_ ^= word;
    Round();
    Round();
    v0_ ^= word;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;   // the bytes of an unfinished word, in place
  size_t pending_ = 0;  // how many
  uint64_t total_ = 0;  // bytes added in all
};
