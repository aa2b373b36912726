// VXList: the growable list of the whole system. Items are held by value (pointers or plain
// records); the list owns its item array and the items in it, never what pointer items point to.
// Not thread-safe: lists inside the database are only touched under the library lock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// A list of items of type T grown `growBy` (10) slots at a time. Users read `count` and
// `items[i]` directly. Growth moves the existing items byte for byte into a larger zero-filled
// array (an item's own storage moves with it), which lets large arrays move without copying.
template <typename T>
class VXList {
 public:
  int32_t capacity = 0;  // item slots allocated
  int32_t count = 0;     // slots in use, items 0 to count - 1
  int32_t growBy = 10;   // slots added by each growth
  T* items = nullptr;    // capacity slots, or null while capacity is 0

  VXList() = default;
  VXList(const VXList& other) { *this = other; }
  virtual ~VXList() { Release(); }

  // Empties this list, takes the other's growBy and appends copies of its items in order.
  VXList& operator=(const VXList& other) {
    if (this == &other) return *this;
    RemoveAll();
    growBy = other.growBy;
    Reserve(other.count);
    for (int32_t i = 0; i < other.count; i++) Add(other.items[i]);
    return *this;
  }

  // Appends a copy of `item`, growing first when full. `item` may be one of this list's own
  // items (its slot is found again after the growth). False (list unchanged) only when the array
  // could not be enlarged.
  bool Add(const T& item) {
    const T* source = &item;
    if (count == capacity) {
      const bool own = capacity > 0 && source >= items && source < items + capacity;
      const int32_t ownSlot = own ? static_cast<int32_t>(source - items) : 0;
      if (!Grow()) return false;
      if (own) source = &items[ownSlot];
    }
    new (static_cast<void*>(&items[count])) T(*source);
    count++;
    return true;
  }

  // Enlarges the array by growBy slots (10 when growBy is not positive). False (list unchanged)
  // when no memory is left or the capacity would pass the largest signed 32-bit count.
  bool Grow() {
    const int64_t grown = static_cast<int64_t>(capacity) + Step();
    return grown <= INT32_MAX && Resize(static_cast<int32_t>(grown));
  }

  // Makes room for at least `total` items in one step; the capacity stays what repeated growth
  // would leave (the old capacity plus whole growth steps). False (list unchanged) when no
  // memory is left or the capacity would pass the largest signed 32-bit count.
  bool Reserve(int32_t total) {
    if (total <= capacity) return true;
    const int64_t step = Step();
    const int64_t steps = (static_cast<int64_t>(total) - capacity + step - 1) / step;
    const int64_t grown = capacity + steps * step;
    return grown <= INT32_MAX && Resize(static_cast<int32_t>(grown));
  }

  // Releases every item and the array; growBy is kept. Always true.
  bool RemoveAll() {
    Release();
    capacity = 0;
    count = 0;
    items = nullptr;
    return true;
  }

  // Position of the first item equal to `value`, or -1 (a linear scan from position 0).
  int32_t Find(const T& value) const {
    for (int32_t i = 0; i < count; i++) {
      if (items[i] == value) return i;
    }
    return -1;
  }

  // Removes the item at `position`; later items move down one place, capacity is unchanged.
  // False when the position is out of range.
  bool RemoveAt(int32_t position) {
    if (position < 0 || position >= count) return false;
    items[position].~T();
    std::memmove(static_cast<void*>(&items[position]), static_cast<void*>(&items[position + 1]),
                 sizeof(T) * static_cast<size_t>(count - position - 1));
    count--;
    std::memset(static_cast<void*>(&items[count]), 0, sizeof(T));
    return true;
  }

 private:
  int32_t Step() const { return growBy > 0 ? growBy : 10; }

  // Moves the items byte for byte into an array of `newCapacity` slots; the new slots are zero.
  bool Resize(int32_t newCapacity) {
    void* grown =
        std::realloc(static_cast<void*>(items), sizeof(T) * static_cast<size_t>(newCapacity));
    if (grown == nullptr) return false;
    items = static_cast<T*>(grown);
    std::memset(static_cast<void*>(&items[capacity]), 0,
                sizeof(T) * static_cast<size_t>(newCapacity - capacity));
    capacity = newCapacity;
    return true;
  }

  void Release() {
    for (int32_t i = 0; i < count; i++) items[i].~T();
    std::free(static_cast<void*>(items));
  }
};
