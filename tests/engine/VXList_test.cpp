// Tests of VXList: growth in steps of 10 with zero-filled slots, release, assignment, the two
// operations on number lists, and items that own storage moving with the array.

#include "engine/VXList.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "schema/LibraryRecords.h"

namespace {

// Checks how a growable array keeps its count, capacity and storage in step. The number lists test
// growth, removal and reservation, with this helper scanning the slots between count and capacity
// for leftovers. The burn records hold a list inside each item, so they test that copying, growing
// and destroying an outer list leaves the inner arrays intact and separately owned.
bool SlotsAreZero(const VXList<int32_t>& list) {
  for (int32_t i = list.count; i < list.capacity; i++) {
    if (list.items[i] != 0) return false;
  }
  return true;
}

TEST(VXList, GrowsTenSlotsAtATimeKeepingItemsAndZeroFillingNewSlots) {
  VXList<int32_t> list;
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
  ASSERT_TRUE(list.Add(100));
  EXPECT_EQ(list.capacity, 10);
  EXPECT_TRUE(SlotsAreZero(list));
  // Ten more items make eleven; the last no longer fits the first ten slots, so the capacity
  // becomes 20.
  for (int32_t i = 1; i < 11; i++) ASSERT_TRUE(list.Add(100 + i));
  EXPECT_EQ(list.count, 11);
  EXPECT_EQ(list.capacity, 20);
  for (int32_t i = 0; i < 11; i++) EXPECT_EQ(list.items[i], 100 + i);
  EXPECT_TRUE(SlotsAreZero(list));
}

TEST(VXList, RemoveAllReleasesEverythingAndTheListGrowsAgainByItsStep) {
  VXList<int32_t> list;
  list.growBy = 4;
  for (int32_t i = 0; i < 9; i++) ASSERT_TRUE(list.Add(i));
  EXPECT_TRUE(list.RemoveAll());
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.items, nullptr);
  EXPECT_EQ(list.growBy, 4);
  ASSERT_TRUE(list.Add(7));
  EXPECT_EQ(list.capacity, 4);
}

TEST(VXList, AssignmentReplacesTheItemsInAnArrayOfItsOwn) {
  VXList<int32_t> source;
  for (int32_t i = 0; i < 25; i++) ASSERT_TRUE(source.Add(i * 3));
  VXList<int32_t> target;
  for (int32_t i = 0; i < 3; i++) ASSERT_TRUE(target.Add(-1));
  // A step unlike the source's shows that assignment takes over growBy too: 25 items in steps of
  // 10 need 30 slots.
  target.growBy = 7;
  target = source;
  EXPECT_EQ(target.count, 25);
  EXPECT_EQ(target.capacity, 30);
  EXPECT_EQ(target.growBy, 10);
  EXPECT_NE(target.items, source.items);
  for (int32_t i = 0; i < 25; i++) EXPECT_EQ(target.items[i], i * 3);

  const VXList<int32_t> copy(source);
  // The copy still reads 0 at the front after this write, which proves that it does not share the
  // source's array.
  source.items[0] = 99;
  EXPECT_EQ(copy.count, 25);
  EXPECT_EQ(copy.items[0], 0);
}

TEST(VXList, PointerItemsAreCopiedAsPointersAndNeverDeleted) {
  int32_t a = 1, b = 2;
  VXList<int32_t*> list;
  ASSERT_TRUE(list.Add(&a));
  ASSERT_TRUE(list.Add(&b));
  VXList<int32_t*> copy;
  copy = list;
  EXPECT_EQ(copy.items[0], &a);
  EXPECT_EQ(copy.items[1], &b);
}  // both lists go without touching a or b (the sanitizer build would see a bad free)

TEST(VXList, FindAndRemoveOnNumberLists) {
  VXList<int32_t> list;
  for (int32_t v : {7, 8, 9, 8}) ASSERT_TRUE(list.Add(v));
  EXPECT_EQ(list.Find(8), 1);  // the first position holding it
  EXPECT_TRUE(list.RemoveAt(0));
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.capacity, 10);
  EXPECT_EQ(list.items[0], 8);
  EXPECT_EQ(list.items[1], 9);
  EXPECT_EQ(list.Find(10), -1);
  // Three items leave positions 0 to 2. Position 3 is refused although the capacity of 10 has a
  // slot there.
  EXPECT_FALSE(list.RemoveAt(3));
  EXPECT_FALSE(list.RemoveAt(-1));
  EXPECT_EQ(list.count, 3);
}

TEST(VXList, AnItemsOwnListMovesWithItAndOutlivesTheCallersCopy) {
  VXList<TMVR_Burn> burns;
  for (int32_t i = 0; i < 25; i++) {  // grows twice while holding embedded lists
    TMVR_Burn burn{};
    burn.BurnID = i;
    // Twelve numbers take the inner list past its first ten slots, so item 11 checked below lies
    // in the grown part.
    for (int32_t n = 0; n < 12; n++) ASSERT_TRUE(burn.Numbers.Add(i * 100 + n));
    ASSERT_TRUE(burns.Add(burn));
  }  // each caller's copy is destroyed here
  for (int32_t i = 0; i < 25; i++) {
    ASSERT_EQ(burns.items[i].Numbers.count, 12);
    EXPECT_EQ(burns.items[i].Numbers.items[11], i * 100 + 11);
  }
}

TEST(VXList, AddingOneOfItsOwnItemsWhileFullCopiesTheItemNotFreedMemory) {
  VXList<TMVR_Burn> burns;
  for (int32_t i = 0; i < 10; i++) {
    TMVR_Burn burn{};
    burn.BurnID = i;
    ASSERT_TRUE(burn.Numbers.Add(i));
    ASSERT_TRUE(burns.Add(burn));
  }
  ASSERT_EQ(burns.count, burns.capacity);
  // The argument refers into the array that this very call must replace, since all ten slots are
  // taken. The item has to be copied before the old array is released.
  ASSERT_TRUE(burns.Add(burns.items[3]));
  EXPECT_EQ(burns.items[10].BurnID, 3);
  ASSERT_EQ(burns.items[10].Numbers.count, 1);
  EXPECT_EQ(burns.items[10].Numbers.items[0], 3);
  EXPECT_NE(burns.items[10].Numbers.items, burns.items[3].Numbers.items);
}

TEST(VXList, ReserveLeavesTheCapacityRepeatedGrowthWouldGive) {
  VXList<int32_t> list;
  ASSERT_TRUE(list.Add(1));
  // From 10 slots, steps of 10 pass through 20 and stop at 30, the first capacity that holds 25.
  ASSERT_TRUE(list.Reserve(25));
  EXPECT_EQ(list.capacity, 30);
  EXPECT_TRUE(SlotsAreZero(list));
  ASSERT_TRUE(list.Reserve(5));
  EXPECT_EQ(list.capacity, 30);
  EXPECT_FALSE(list.Reserve(INT32_MAX));  // would pass the largest count
  EXPECT_EQ(list.capacity, 30);
  EXPECT_EQ(list.items[0], 1);
}

}  // namespace
