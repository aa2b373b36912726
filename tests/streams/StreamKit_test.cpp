// Tests of the stream library helpers: ExtractFileName and DeleteRefObject.

#include "streams/StreamKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/streams/CountedStream.h"

namespace {

TEST(ExtractFileNameTest, NameAfterLastBackslashWithoutExtension) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The dot in the folder a.b must not count as an extension, and only the last dot of the name
  // does: Title.live.mp3 gives Title.live.
  const Case cases[] = {
      {"C:\\Music\\Artist - Title.mp3", "Artist - Title"},
      {"C:\\Music\\a.b\\Title.live.mp3", "Title.live"},
      {"C:\\Music\\a.b\\NoExtension", "NoExtension"},
      {"Plain.wav", "Plain"},
      {"C:\\Music\\.mp3", ""},
      {"C:\\Music\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    char name[260];
    // Filling with x exposes a missing terminator, even for the empty names, where name[0] itself
    // must become zero.
    std::memset(name, 'x', sizeof(name));
    const int length = ExtractFileName(c.path, name);
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.name))) << c.path;
  }
}

TEST(ExtractFileNameTest, LongNameIsCutAtACharacterBoundaryWithinTheBuffer) {
  // 258 ASCII bytes and a two-byte character across the 259-byte limit.
  const std::string path = "C:\\" + std::string(258, 'a') + "\xC3\xA9" + "b.mp3";
  char name[260];
  // Without .mp3 the name has 258 + 2 + 1 = 261 bytes; keeping 259 would leave a lone \xC3, so 258
  // remain.
  ExtractFileName(path.c_str(), name);
  EXPECT_EQ(std::string(name), std::string(258, 'a'));
}

using mervale_test::CountedStream;

TEST(DeleteRefObjectTest, DestroysOnlyWithTheLastReference) {
  int destroyed = 0;
  CRefObj* stream = new CountedStream(&destroyed);
  stream->AddReference();
  // The first call nulls stream, so a second pointer is needed to reach the object and hand back
  // the remaining reference.
  CRefObj* other = stream;

  DeleteRefObject(&stream);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(other->References(), 1);

  DeleteRefObject(&other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(destroyed, 1);
}

TEST(DeleteRefObjectTest, NullSlotOrPointerDoesNothing) {
  CRefObj* none = nullptr;
  // First a valid slot holding null, then no slot at all.
  DeleteRefObject(&none);
  DeleteRefObject(nullptr);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
