// Tests of CRIFF: its one reference to the stream, copies without references, and a null
// stream.

#include "streams/CRIFF.h"

#include <gtest/gtest.h>

#include "tests/streams/CountedStream.h"

namespace {

using mervale_test::CountedStream;

TEST(CRIFFTest, DestructorGivesBackItsReference) {
  int destroyed = 0;
  CRefObj* stream = new CountedStream(&destroyed);
  stream->AddReference();  // the test's own reference
  {
    CRIFF reader(stream);
    EXPECT_EQ(reader.GetRefObj(), stream);
    EXPECT_EQ(reader.LevelsDown(), 0);
    EXPECT_EQ(stream->References(), 2);  // GetRefObj adds none
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(stream->References(), 1);
  { CRIFF last(stream); }
  EXPECT_EQ(destroyed, 1);
}

TEST(CRIFFTest, CopiesShareTheStreamAndTheCallerAddsTheirReferences) {
  int destroyed = 0;
  CRefObj* stream = new CountedStream(&destroyed);
  {
    CRIFF reader(stream);
    CRIFF copied(reader);
    CRIFF assigned;
    assigned = reader;
    EXPECT_EQ(copied.GetRefObj(), stream);
    EXPECT_EQ(assigned.GetRefObj(), stream);
    EXPECT_EQ(stream->References(), 1);  // copies add no reference
    stream->AddReference();
    stream->AddReference();  // one for each copy that will be destroyed
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CRIFFTest, CloseReleasesOnceAndNullStreamReleasesNothing) {
  int destroyed = 0;
  CRIFF reader(new CountedStream(&destroyed));
  reader.Close();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(reader.GetRefObj(), nullptr);
  // The destructor then finds no stream, as one constructed without.
  CRIFF empty;
  EXPECT_EQ(empty.GetRefObj(), nullptr);
}

}  // namespace
