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

  // Appends a copy of `item`, growing first when full. False (list unchanged) only when the
  // array could not be enlarged.
  bool Add(const T& item) {
    if (count == capacity && !Grow()) return false;
    new (static_cast<void*>(&items[count])) T(item);
    count++;
    return true;
  }

  // Enlarges the array by growBy slots. False (list unchanged) when no memory is left.
  bool Grow() { return Resize(capacity + (growBy > 0 ? growBy : 10)); }

  // Makes room for at least `total` items in one step; the capacity stays a multiple of the
  // growth step above the current one, as repeated growth would leave it. False when no memory.
  bool Reserve(int32_t total) {
    if (total <= capacity) return true;
    int32_t step = growBy > 0 ? growBy : 10;
    int32_t steps = (total - capacity + step - 1) / step;
    return Resize(capacity + steps * step);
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
  bool Resize(int32_t newCapacity) {
    void* grown = std::realloc(static_cast<void*>(items), sizeof(T) * static_cast<size_t>(newCapacity));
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
