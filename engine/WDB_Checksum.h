// WDB_Checksum: a fast 64-bit checksum of a stream of bytes, however the stream is cut into runs
// (four lanes take 32 bytes at a time; the rest waits for the next run). It finds damage, it is
// no defence against a forger. Plain value type, no lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class WDB_Checksum {
 public:
  void Add(const void* data, size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    total_ += size;
    if (pending_ > 0) {
      const size_t take = std::min(size, sizeof(stripe_) - pending_);
      std::memcpy(stripe_ + pending_, bytes, take);
      pending_ += take;
      bytes += take;
      size -= take;
      if (pending_ < sizeof(stripe_)) return;
      Round(stripe_);
      pending_ = 0;
    }
    // The lanes live in locals here: the bytes could alias the members otherwise.
    uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
    for (; size >= sizeof(stripe_); bytes += sizeof(stripe_), size -= sizeof(stripe_)) {
      Mix(lanes, bytes);
    }
    for (int lane = 0; lane < 4; lane++) lanes_[lane] = lanes[lane];
    if (size > 0) std::memcpy(stripe_, bytes, size);
    pending_ = size;
  }

  uint64_t Value() const {
    uint64_t hash = total_;
    for (uint64_t lane : lanes_) hash = (hash ^ lane) * kPrime + (hash >> 31);
    for (size_t i = 0; i < pending_; i++) hash = (hash ^ stripe_[i]) * kPrime;
    return hash ^ (hash >> 33);
  }

  static uint64_t Of(const void* data, size_t size) {
    WDB_Checksum checksum;
    checksum.Add(data, size);
    return checksum.Value();
  }

 private:
  static constexpr uint64_t kPrime = 0x9E3779B185EBCA87ull;

  static void Mix(uint64_t (&lanes)[4], const uint8_t* stripe) {
    for (int lane = 0; lane < 4; lane++) {
      uint64_t word;
      std::memcpy(&word, stripe + 8 * lane, sizeof(word));
      const uint64_t mixed = (lanes[lane] ^ word) * kPrime;
      lanes[lane] = (mixed << 31) | (mixed >> 33);
    }
  }
  void Round(const uint8_t* stripe) { Mix(lanes_, stripe); }

  uint64_t lanes_[4] = {1, 2, 3, 4};
  uint8_t stripe_[32] = {};
  size_t pending_ = 0;
  uint64_t total_ = 0;
};
