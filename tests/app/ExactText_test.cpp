// Texts of any bytes through JSON: what goes in comes out, byte for byte.

#include "app/ExactText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExactTextTest, EveryTextComesBackAsItWentIn) {
  const std::string texts[] = {"",
                               "plain",
                               "caf\xc3\xa9 \xe2\x99\xab",
                               std::string("nul\0in", 6),
                               "caf\xe9",
                               "\xff\xfe",
                               "cut \xe2\x99",
                               "line\n\t\"q\""};
  for (const std::string& text : texts) {
    const nlohmann::json json = nlohmann::json::parse(ExactTextJson(text).dump());
    std::string back;
    EXPECT_TRUE(ExactTextOf(json, &back)) << json;
    EXPECT_EQ(back, text) << json;
  }
  EXPECT_TRUE(ExactTextJson("caf\xe9").is_object());
  EXPECT_TRUE(ExactTextJson("plain").is_string());
}

TEST(ExactTextTest, JsonThatCarriesNoTextIsRefused) {
  const char* bad[] = {"7",
                       "null",
                       "[]",
                       "{}",
                       "{\"hex\": 7}",
                       "{\"hex\": \"abc\"}",
                       "{\"hex\": \"zz\"}",
                       "{\"hex\": \"AB\"}"};
  for (const char* text : bad) {
    std::string back = "left";
    EXPECT_FALSE(ExactTextOf(nlohmann::json::parse(text), &back)) << text;
    EXPECT_EQ(back, "") << text;
  }
}

}  // namespace
