// Tests of query terms: how MatchTerm compares a record's field with a text or number term for
// each operator, the genre name table, and what a term owns.

#include "engine/WDB_Query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/WDB_CTable.h"

#include "tests/engine/TableFixture.h"

namespace {

using mervale_test::TableFile;

// One record per test case; "Tail" is the last field, so a text that fills it without a NUL
// ends at the end of the record buffer and any read past it is caught by the sanitizers.
class MatchTermTest : public testing::Test {
 protected:
  // Adds seven fields, so the valid positions are 0 to 6, and creates the file helper last, once
  // the record layout is complete. Tail takes bytes 33 to 40 of a 41-byte record.
  void SetUp() override {
    ASSERT_TRUE(table.AddField("Title", WDB_TYPE_STRING, 16));
    ASSERT_TRUE(table.AddField("Genre", WDB_TYPE_SHORT, 0));
    ASSERT_TRUE(table.AddField("Small", WDB_TYPE_SHORT, 0));
    ASSERT_TRUE(table.AddField("Byte", WDB_TYPE_BYTE, 0));
    ASSERT_TRUE(table.AddField("Count", WDB_TYPE_LONG, 0));
    ASSERT_TRUE(table.AddField("Big", WDB_TYPE_QWORD, 0));
    ASSERT_TRUE(table.AddField("Tail", WDB_TYPE_STRING, 8));
    file = std::make_unique<TableFile>(table);
  }

  struct Record {
    const char* title;
    int16_t genre;
    int16_t small;
    uint8_t byte;
    int32_t count;
    const char* tail;
  };

  // The table holding just `record`, with the cursor on it.
  void Hold(const Record& record) {
    file->Clear();
    file->Begin();
    file->SetText("Title", record.title);
    file->Set("Genre", record.genre);
    file->Set("Small", record.small);
    file->Set("Byte", record.byte);
    file->Set("Count", record.count);
    // In little-endian order the low half comes first, so the first four bytes read as 5 and the
    // upper half must not influence a comparison.
    file->Set("Big", 0x1111111100000005);
    file->SetText("Tail", record.tail);
    file->End();
    file->Attach();
    ASSERT_TRUE(table.MoveFirst(nullptr, false));
  }

  // The term lives only for this one comparison. A refused term would be null, which MatchTerm
  // answers with false, so a false result alone does not prove that a comparison took place.
  bool Text(const char* field, int32_t op, const char* value) {
    std::unique_ptr<WDB_Query> term(WDB_Query::Text(field, op, value));
    return table.MatchTerm(term.get(), false);
  }
  bool Number(const char* field, int32_t op, int32_t value) {
    std::unique_ptr<WDB_Query> term(WDB_Query::Number(field, op, value));
    return table.MatchTerm(term.get(), false);
  }

  // Declared before the file helper that is built on it, so it is constructed first and destroyed
  // last.
  WDB_CTable table{nullptr};
  std::unique_ptr<TableFile> file;
};

TEST_F(MatchTermTest, TextOperatorsIgnoreTheCaseOfLettersOnly) {
  // For opContains the value is split at blanks, tabs and newlines, and each word must occur, in
  // any order: "roll rock" fits "Rock & Roll" but not "Rock", and a value of blanks alone has no
  // word that could fail. The ordering operators match no text, not even opLE or opGE on equal
  // text, and neither do the numbers 0 and 8.
  struct Case {
    const char* stored;
    int32_t op;
    const char* value;
    bool matches;
  } cases[] = {
      {"Rock", opIs, "ROCK", true},
      {"Rock & Roll", opIs, "ROCK", false},
      {"Rock & Roll", opContains, "roll rock", true},
      {"Rock", opContains, "roll rock", false},
      {"Rock", opContains, "", true},
      {"Rock", opContains, " \t\n ", true},
      {"Rock", opContains, "ck\tro", true},
      {"Rock", opIsNot, "rock", false},
      {"Rock", opIsNot, "rocks", true},
      {"Rock", opGT, "a", false},
      {"Rock", opLT, "z", false},
      {"Rock", opLE, "rock", false},
      {"Rock", opGE, "rock", false},
      {"Rock", 0, "rock", false},
      {"Rock", 8, "rock", false},
      {"\xC3\x89t\xC3\xA9", opIs, "\xC3\xA9T\xC3\xA9", false},  // only A to Z fold
      {"\xC3\x89t\xC3\xA9", opIs, "\xC3\x89T\xC3\xA9", true},
      {"", opIs, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.value + " / op " + std::to_string(c.op));
    Hold({c.stored, 0, 0, 0, 0, ""});
    EXPECT_EQ(Text("Title", c.op, c.value), c.matches);
  }
}

TEST_F(MatchTermTest, ATextFillingItsFieldIsComparedWithoutReadingPastIt) {
  Hold({"x", 0, 0, 0, 0, "ABCDEFGH"});  // 8 bytes in an 8-byte field: no NUL
  EXPECT_TRUE(Text("Tail", opIs, "abcdefgh"));
  // The ninth character has no stored counterpart, so the comparison has to stop at the field
  // width. The same holds for "fghi", whose last letter would lie past the record.
  EXPECT_FALSE(Text("Tail", opIs, "abcdefghi"));
  EXPECT_TRUE(Text("Tail", opContains, "fgh"));
  EXPECT_FALSE(Text("Tail", opContains, "fghi"));
}

TEST_F(MatchTermTest, NumberOperatorsCompareTheWidenedValue) {
  // The values expose a wrong widening: -5 read without its sign would be 65531 and fail opLT 100,
  // and 200 read as signed would be -56 and fail opGT 100. 70000 does not fit in 16 bits, so a
  // short read would make opIsNot true.
  struct Case {
    const char* field;
    int32_t op;
    int32_t value;
    bool matches;
  } cases[] = {
      {"Small", opLT, 100, true},  // holds -5, widened with its sign
      {"Small", opIs, -5, true},           {"Small", opGE, -5, true},
      {"Small", opGT, -5, false},          {"Byte", opGT, 100, true},  // holds 200, not -56
      {"Byte", opIs, 200, true},           {"Count", opLE, 70000, true},
      {"Count", opIsNot, 70000, false},    {"Big", opIs, 5, true},  // the first four bytes
      {"Count", opContains, 70000, false}, {"Count", 9, 70000, false},
      {"Title", opIs, 0, false},  // a number never equals a text field
  };
  Hold({"", 0, -5, 200, 70000, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " op " + std::to_string(c.op));
    EXPECT_EQ(Number(c.field, c.op, c.value), c.matches);
  }
}

TEST_F(MatchTermTest, ATextTermOnANumberFieldComparesItsDecimalText) {
  // The number is turned into text first, so opContains finds "99" inside "1999" and the minus
  // sign is part of what is compared.
  Hold({"", 0, -5, 0, 1999, ""});
  EXPECT_TRUE(Text("Count", opIs, "1999"));
  EXPECT_TRUE(Text("Count", opContains, "99"));
  EXPECT_TRUE(Text("Small", opIs, "-5"));
  EXPECT_FALSE(Text("Count", opIs, "2000"));
}

TEST_F(MatchTermTest, GenreComparesTheNameOfItsLowByte) {
  Hold({"", 29, 0, 0, 0, ""});
  EXPECT_TRUE(Text("Genre", opIs, "jazz+funk"));
  EXPECT_TRUE(Text("Genre", opContains, "FUNK"));
  // A number term on the same field compares the stored number, not the name.
  EXPECT_TRUE(Number("Genre", opIs, 29));
  // 0x0111 is 273, but only its low byte 0x11, which is 17, selects the name.
  Hold({"", 0x0111, 0, 0, 0, ""});  // low byte 17: "Rock"
  EXPECT_TRUE(Text("Genre", opIs, "rock"));
  // Names run from 0 to 125, so 126 is the first value without one. -1 is stored as 0xFFFF and has
  // the low byte 255.
  for (int16_t outside : {255, 126, 127, -1}) {
    SCOPED_TRACE(outside);
    Hold({"", outside, 0, 0, 0, ""});  // compares as the empty name
    EXPECT_TRUE(Text("Genre", opIs, ""));
    EXPECT_TRUE(Text("Genre", opContains, ""));
    EXPECT_FALSE(Text("Genre", opContains, "a"));
  }
}

TEST_F(MatchTermTest, TermsThatCannotApplyNeverMatch) {
  Hold({"Rock", 0, 0, 0, 0, ""});
  EXPECT_FALSE(Text("Missing", opContains, ""));
  // The stored "Rock" differs from "x", so this would match on an existing text field; the unknown
  // name decides before the operator does.
  EXPECT_FALSE(Text("Missing", opIsNot, "x"));
  EXPECT_FALSE(Text("title", opContains, ""));  // field names are case-sensitive
  EXPECT_FALSE(table.MatchTerm(nullptr, false));

  std::unique_ptr<WDB_Query> byPosition(WDB_Query::Text("", opIs, "rock"));
  // A new term has fieldIndex -1. Setting 0 selects Title by position, without using the name.
  byPosition->fieldIndex = 0;
  EXPECT_TRUE(table.MatchTerm(byPosition.get(), false));
  byPosition->fieldIndex = 7;  // past the last field
  EXPECT_FALSE(table.MatchTerm(byPosition.get(), false));
  // Negative positions other than the initial -1 must be refused too, not used to reach in front
  // of the field list.
  byPosition->fieldIndex = -2;
  EXPECT_FALSE(table.MatchTerm(byPosition.get(), false));
}

TEST_F(MatchTermTest, ADeletedRecordMatchesOnlyWhenDeletedRecordsAreIncluded) {
  Hold({"Rock", 0, 0, 0, 0, ""});
  // Marked after Hold has placed the cursor, so the record under it is deleted and both calls look
  // at the same one.
  ASSERT_TRUE(table.deleted.Add(0));
  std::unique_ptr<WDB_Query> term(WDB_Query::Text("Title", opIs, "rock"));
  EXPECT_FALSE(table.MatchTerm(term.get(), false));
  EXPECT_TRUE(table.MatchTerm(term.get(), true));
}

TEST(GenreNames, HoldsTheHundredAndTwentySixNamesInOrder) {
  for (int i = 0; i < kGenreCount; i++) {
    SCOPED_TRACE(i);
    // The bounded length keeps the scan within 32 bytes even if an entry had no NUL. The length
    // must be known to be above 0 before length - 1 is used as a position.
    const size_t length = strnlen(GenreNames[i], 32);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 32u);
    EXPECT_NE(GenreNames[i][length - 1], ' ');
  }
  // Genre terms compare these texts, so changing a spelling such as "Psychadelic" or "Bebob" would
  // change which terms match.
  const std::pair<int, const char*> spelled[] = {
      {0, "Blues"},      {14, "R&B"},         {29, "Jazz+Funk"},        {40, "AlternRock"},
      {62, "Pop/Funk"},  {67, "Psychadelic"}, {78, "Rock & Roll"},      {79, "Hard Rock"},
      {80, "Folk"},      {85, "Bebob"},       {93, "Psychedelic Rock"}, {100, "Humour"},
      {123, "Acapella"}, {124, "Euro-House"}, {125, "Dance Hall"},
  };
  for (const auto& [number, name] : spelled) EXPECT_STREQ(GenreNames[number], name);
  EXPECT_STREQ(GenreName(17), "Rock");
  EXPECT_STREQ(GenreName(-1), "");
  EXPECT_STREQ(GenreName(126), "");
}

TEST(WDB_Query, ATextTermOwnsItsOwnCopy) {
  char text[] = "abc";
  std::unique_ptr<WDB_Query> term(WDB_Query::Text("Title", opIs, text));
  ASSERT_NE(term, nullptr);
  // Changes the caller's buffer after the term was built; a term that kept only the pointer would
  // now show "xbc".
  text[0] = 'x';
  EXPECT_STREQ(term->value.text, "abc");
  EXPECT_TRUE(term->isString);
  EXPECT_EQ(term->fieldIndex, -1);
  EXPECT_STREQ(term->fieldName, "Title");
}  // the copy is freed with the term (the sanitizer build checks for a leak)

TEST(WDB_Query, NamesLongerThanFifteenCharactersAreRefused) {
  // Sixteen characters would need 17 bytes with the NUL, while fifteen need 16, the size of a name
  // in the file. The factories return null instead of shortening the name, and a null text is
  // refused the same way.
  EXPECT_EQ(WDB_Query::Text("SixteenCharsLong", opIs, "x"), nullptr);
  EXPECT_EQ(WDB_Query::Number("SixteenCharsLong", opIs, 1), nullptr);
  EXPECT_EQ(WDB_Query::Text("Title", opIs, nullptr), nullptr);
  std::unique_ptr<WDB_Query> longest(WDB_Query::Number("FifteenCharLong", opIs, 1));
  ASSERT_NE(longest, nullptr);
  EXPECT_STREQ(longest->fieldName, "FifteenCharLong");
}

}  // namespace
