// Tests of the bounded formatting of log lines: a text that fits passes whole, a longer one is cut
// at the buffer's last byte and never overruns it, and LogLine logs what FormatLine makes.

#include "platform/LogLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace {

int Format(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int kept = FormatLine(buffer, size, format, arguments);
  va_end(arguments);
  return kept;
}

TEST(LogLineTest, FormatLineKeepsWhatFitsAndNeverOverruns) {
  struct Case {
    size_t textBytes;
    size_t bufferBytes;
  };
  const Case cases[] = {{0, 1}, {5, 1}, {9, 10}, {10, 10}, {11, 10}, {1023, 1024}, {5000, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.textBytes) + " bytes into " + std::to_string(c.bufferBytes));
    const std::string text(c.textBytes, 'x');
    std::vector<char> buffer(c.bufferBytes + 8, '#');  // guard bytes after the buffer
    const int kept = Format(buffer.data(), c.bufferBytes, "%s", text.c_str());
    const size_t expected = std::min(c.textBytes, c.bufferBytes - 1);
    EXPECT_EQ(kept, static_cast<int>(expected));
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, expected));
    EXPECT_EQ(std::string(buffer.begin() + c.bufferBytes, buffer.end()), std::string(8, '#'));
  }
}

TEST(LogLineTest, LogLineLogsTheLineCutToItsBuffer) {
  LogCaptureStart();
  const std::string longText(kMatchLogBufferBytes + 100, 'y');
  LogLine(kLogBufferBytes, "id = %d, %s", 42, "name");
  LogLine(kLongLogBufferBytes, "%s", longText.c_str());
  LogLine(kMatchLogBufferBytes * 2, "%s", longText.c_str());  // held to the largest buffer
  LogLine(0, "%s", longText.c_str());                         // held to one byte: empty
  const std::vector<std::string> lines = LogCaptured();
  LogCaptureStop();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "id = 42, name");
  EXPECT_EQ(lines[1], longText.substr(0, kLongLogBufferBytes - 1));
  EXPECT_EQ(lines[2], longText.substr(0, kMatchLogBufferBytes - 1));
  EXPECT_EQ(lines[3], "");
}

}  // namespace
