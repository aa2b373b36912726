// Tests of CRefObj: reference counting, modes, copies and the default answers of every slot.

#include "streams/CRefObj.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(CRefObjTest, CountsReferencesWithoutDestroying) {
  CRefObj object;
  EXPECT_EQ(object.References(), 1);
  object.AddReference();
  object.AddReference();
  EXPECT_EQ(object.DecReference(), 2);
  EXPECT_EQ(object.References(), 2);
  EXPECT_EQ(object.DecReference(), 1);
  EXPECT_EQ(object.DecReference(), 0);  // counting only: the object is still usable
  EXPECT_EQ(object.References(), 0);
}

TEST(CRefObjTest, EveryDefaultSlotAnswersZero) {
  CRefObj object;
  char buffer[4] = {};
  EXPECT_EQ(object.Copy(&object), 0);
  EXPECT_EQ(object.IsOpen(), 0);
  object.Close();
  EXPECT_EQ(object.Read(buffer, 4), 0);
  EXPECT_EQ(object.Write(buffer, 4), 0);
  EXPECT_EQ(object.Seek(10, 0), 0);
  EXPECT_EQ(object.Tell(), 0);
  EXPECT_EQ(object.Size(), 0);
  EXPECT_EQ(object.Type(), 0);
  EXPECT_EQ(object.SetDataOffsets(1, 2), 0);
  EXPECT_EQ(object.GetDataStart(), 0);
  EXPECT_EQ(object.GetDataEnd(), 0);
  EXPECT_EQ(object.GetVirtualStart(), 0);
  EXPECT_EQ(object.SetVirtualStart(5), 0);
  EXPECT_EQ(object.DataSize(), 0);
  EXPECT_EQ(object.SeekToData(3), 0);
  EXPECT_EQ(object.ReadData(buffer, 4), 0);
  EXPECT_EQ(object.WriteData(buffer, 4, 0), 0);
  EXPECT_EQ(object.WriteMode(), 0);
  EXPECT_EQ(object.DataMode(), 0);
}

TEST(CRefObjTest, ModesAreStoredAndCopied) {
  CRefObj object;
  object.SetWriteMode(3);
  object.SetDataMode(7);
  object.AddReference();
  ASSERT_EQ(object.WriteMode(), 3);
  ASSERT_EQ(object.DataMode(), 7);

  const CRefObj constructed(object);
  EXPECT_EQ(constructed.References(), 1);  // a copy has one holder, its creator
  EXPECT_EQ(constructed.WriteMode(), 3);
  EXPECT_EQ(constructed.DataMode(), 7);

  CRefObj assigned;
  assigned = object;
  EXPECT_EQ(assigned.References(), 2);  // assignment copies the count too
  EXPECT_EQ(assigned.WriteMode(), 3);
  EXPECT_EQ(assigned.DataMode(), 7);
}

// A derived stream that does not override Copy(): its copy is a plain CRefObj.
class DerivedStream : public CRefObj {
 public:
  int Type() override { return 9; }
};

TEST(CRefObjTest, CopyMakesADistinctPlainObject) {
  DerivedStream object;
  object.SetWriteMode(1);
  object.SetDataMode(2);
  object.AddReference();
  std::unique_ptr<CRefObj> copy(object.Copy());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), &object);
  EXPECT_EQ(copy->Type(), 0);
  EXPECT_EQ(copy->References(), 1);
  EXPECT_EQ(copy->WriteMode(), 1);
  EXPECT_EQ(copy->DataMode(), 2);
}

}  // namespace
