// Texts of any bytes through JSON: what goes in comes out, byte for byte, alone and in lists; a
// text that is not UTF-8 is shown with U+FFFD and kept in the member's "_bytes" beside it.

#include "app/ExactText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/JsonText.h"

namespace {

// Sends texts and lists of texts through the exact-text writers, prints and parses the JSON, and
// compares what the readers give back. Both round-trip tests share this table, which mixes valid
// UTF-8, an embedded NUL, broken sequences and characters JSON must escape. The last test goes the
// other way and feeds the readers hand-written JSON they must refuse.
const std::vector<std::string> kTexts = {"",
                                         "plain",
                                         "caf\xc3\xa9 \xe2\x99\xab",
                                         std::string("nul\0in", 6),
                                         "caf\xe9",
                                         "\xff\xfe",
                                         "cut \xe2\x99",
                                         "line\n\t\"q\""};

TEST(ExactTextTest, EveryTextComesBackAsItWentIn) {
  for (const std::string& text : kTexts) {
    nlohmann::json object = nlohmann::json::object();
    PutExactText(object, "out", text);
    // Goes through printed JSON, not the object in memory, so escaping and invalid bytes are
    // tested too.
    const nlohmann::json json = nlohmann::json::parse(JsonText(object));
    std::string back;
    EXPECT_TRUE(ExactTextOf(json, "out", &back)) << json;
    EXPECT_EQ(back, text) << json;
  }
  nlohmann::json object = nlohmann::json::object();
  PutExactText(object, "path", "caf\xe9");
  // The lone byte E9 is shown as U+FFFD (EF BF BD), while the companion member holds all four
  // bytes in hex: 63 61 66 E9.
  EXPECT_EQ(JsonText(object), "{\"path\":\"caf\xef\xbf\xbd\",\"path_bytes\":\"636166e9\"}");
  PutExactText(object, "plain", "plain");
  EXPECT_FALSE(object.contains("plain_bytes"));
}

TEST(ExactTextTest, EveryListComesBackAsItWentIn) {
  const std::vector<std::vector<std::string>> lists = {{}, {"a", "b"}, kTexts, {"caf\xe9"}};
  for (const std::vector<std::string>& texts : lists) {
    nlohmann::json object = nlohmann::json::object();
    PutExactTexts(object, "args", texts);
    const nlohmann::json json = nlohmann::json::parse(JsonText(object));
    std::vector<std::string> back;
    EXPECT_TRUE(ExactTextsOf(json, "args", &back)) << json;
    EXPECT_EQ(back, texts) << json;
    // The shown list keeps one element for each text, also where some are not UTF-8.
    EXPECT_EQ(json["args"].size(), texts.size());
  }
}

TEST(ExactTextTest, JsonThatCarriesNoTextIsRefused) {
  // A wrong companion spoils even a good shown text. Hex must have an even number of digits and be
  // lower case: "abc", "zz" and "AB" all fail.
  const char* bad[] = {"7",
                       "{}",
                       "{\"out\": 7}",
                       "{\"out\": null}",
                       "{\"out\": \"shown\", \"out_bytes\": 7}",
                       "{\"out_bytes\": \"abc\"}",
                       "{\"out_bytes\": \"zz\"}",
                       "{\"out_bytes\": \"AB\"}"};
  for (const char* text : bad) {
    // Filled beforehand, so the check below proves that a refusal empties the output.
    std::string back = "left";
    EXPECT_FALSE(ExactTextOf(nlohmann::json::parse(text), "out", &back)) << text;
    EXPECT_EQ(back, "") << text;
  }
  const char* badLists[] = {"{}", "{\"out\": \"a\"}", "{\"out\": [\"a\", 7]}",
                            "{\"out\": [\"a\"], \"out_bytes\": [\"zz\"]}"};
  for (const char* text : badLists) {
    std::vector<std::string> back = {"left"};
    EXPECT_FALSE(ExactTextsOf(nlohmann::json::parse(text), "out", &back)) << text;
    EXPECT_TRUE(back.empty()) << text;
  }
}

}  // namespace
