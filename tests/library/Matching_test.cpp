// Tests of the facade's song matching: the seven fields and the operators for text and number
// terms, how the or-list and the and-list combine, and the log lines (long ones shortened).
// Matching reads only the song and the term, so most cases need no library.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/library/LibraryFixture.h"

namespace mervale_test {
namespace {

// The shared sample for every test here. "beat" occurs in the title, in the path and inside
// "upbeat" in the comment, and TrackName holds "12" so that the same field serves both text and
// number terms. The genre is stored as a number, so a text term can only match it through its
// name.
TMVR_Song SampleSong() {
  TMVR_Song song = MakeSong("C:\\Music\\beat.mp3", "Beat It", "Michael", "Thriller");
  std::strcpy(song.Comment, "an upbeat tune");
  std::strcpy(song.TrackName, "12");
  song.Genre = 17;  // "Rock"
  return song;
}

// The returned pointer owns the term. The query lists further down hold raw pointers only, so a
// term put in a list must stay in a variable that outlives each use of that list.
std::unique_ptr<WDB_Query> Text(const char* field, int32_t op, const char* text) {
  return std::unique_ptr<WDB_Query>(WDB_Query::Text(field, op, text));
}

std::unique_ptr<WDB_Query> Number(const char* field, int32_t op, int32_t number) {
  return std::unique_ptr<WDB_Query>(WDB_Query::Number(field, op, number));
}

TEST(MatchingTest, TextTermsOnTheSevenFields) {
  struct Case {
    const char* field;
    int32_t op;
    const char* text;
    bool match;
  };
  // opIs and opIsNot compare the whole text: "beat" is not "Beat It", so opIs fails and opIsNot
  // matches. "beat it" sorts between "a" and "z", so the false results for opLT "z" and opGE "a"
  // show that text terms have no ordering. Operators 0 and 8 match nothing.
  const Case cases[] = {
      {"Title", opContains, "BEAT", true},
      {"Comment", opContains, "BEAT", true},
      {"Title", opIs, "beat it", true},
      {"Title", opIs, "beat", false},
      {"Title", opIsNot, "beat", true},
      {"Title", opIsNot, "BEAT IT", false},
      {"Title", opContains, "it beat", false},  // the whole text, not its words
      {"Artist", opContains, "chae", true},
      {"Album", opIs, "thriller", true},
      {"TrackName", opIs, "12", true},
      {"FilePath", opContains, "c:\\music", true},
      {"Genre", opIs, "rock", true},
      {"Genre", opContains, "OC", true},
      {"Genre", opIs, "jazz", false},
      {"title", opContains, "", false},  // names are compared exactly
      {"Year", opContains, "", false},   // only the seven text fields can be named
      {"Plays", opIs, "0", false},
      {"Title", opLT, "z", false},
      {"Title", opGE, "a", false},
      {"Title", 0, "beat", false},
      {"Title", 8, "beat", false},
  };
  MVRENG_CMervale engine;
  TMVR_Song song = SampleSong();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " " << c.op << " " << c.text);
    EXPECT_EQ(engine.MatchesSingleQuery(song, *Text(c.field, c.op, c.text)), c.match);
  }
  // An empty text is contained in each of the seven fields, so the "title" and "Year" rows above
  // fail because of their field names, not because of their empty text.
  for (const char* field :
       {"Title", "Artist", "Album", "TrackName", "FilePath", "Comment", "Genre"}) {
    SCOPED_TRACE(field);
    EXPECT_TRUE(engine.MatchesSingleQuery(song, *Text(field, opContains, "")));
  }
  song.Genre = 255;  // no name: the genre compares as an empty text
  EXPECT_TRUE(engine.MatchesSingleQuery(song, *Text("Genre", opIs, "")));
  EXPECT_FALSE(engine.MatchesSingleQuery(song, *Text("Genre", opContains, "blues")));
}

// A number term reads the field's text as a decimal integer when the whole text is one.
TEST(MatchingTest, NumberTermsCompareTheFieldTextReadAsANumber) {
  struct Case {
    const char* trackName;
    int32_t op;
    int32_t number;
    bool match;
  };
  // A field that is not wholly a number fails even under opIsNot: "12a" read as 12 would differ
  // from 0 and match. "2147483648" is one above INT32_MAX and counts as no number, so it is not
  // greater than 0 either.
  const Case cases[] = {
      {"12", opIs, 12, true},
      {"12", opIsNot, 12, false},
      {"12", opIsNot, 13, true},
      {"12", opLT, 13, true},
      {"12", opGT, 13, false},
      {"12", opLE, 12, true},
      {"12", opGE, 13, false},
      {"-7", opLT, 0, true},
      {"+7", opIs, 7, true},
      {"007", opIs, 7, true},
      {"2147483647", opIs, INT32_MAX, true},
      {"-2147483648", opIs, INT32_MIN, true},
      {"2147483648", opGT, 0, false},
      {" 12", opIs, 12, false},
      {"12 ", opIs, 12, false},
      {"12a", opIsNot, 0, false},
      {"-", opIsNot, 0, false},
      {"", opIsNot, 0, false},
      {"12", opContains, 12, false},
      {"12", 9, 12, false},
  };
  MVRENG_CMervale engine;
  TMVR_Song song = SampleSong();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.trackName << "' " << c.op << " " << c.number);
    std::strcpy(song.TrackName, c.trackName);
    EXPECT_EQ(engine.MatchesSingleQuery(song, *Number("TrackName", c.op, c.number)), c.match);
  }
  std::memset(song.TrackName, '9', sizeof(song.TrackName));  // 512 digits, no NUL
  EXPECT_FALSE(engine.MatchesSingleQuery(song, *Number("TrackName", opGT, 0)));
  // The genre takes part as its name "Rock", which is no number, so the term fails under opIsNot
  // too.
  EXPECT_FALSE(engine.MatchesSingleQuery(song, *Number("Genre", opIsNot, 17)));
}

class MatchingLogTest : public testing::Test {
 protected:
  void SetUp() override { LogCaptureStart(); }
  void TearDown() override { LogCaptureStop(); }
  // Captured lines pile up over the whole test, so the count before the call marks where its own
  // lines begin: with 4 lines before and 6 after, the last 2 are returned. Erasing works on a copy
  // and leaves the capture as it was.
  std::vector<std::string> LinesOf(const std::function<void()>& call) {
    size_t mark = LogCaptured().size();
    call();
    std::vector<std::string> lines = LogCaptured();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(mark));
    return lines;
  }
  MVRENG_CMervale engine;
  // GoogleTest builds a new fixture object for each test, so a test may overwrite this song
  // without affecting the others.
  TMVR_Song song = SampleSong();
};

TEST_F(MatchingLogTest, OneTermLogsItsFieldComparisonOperatorAndResult) {
  auto term = Text("Title", opContains, "BEAT");
  // The first line shows the field as stored; the comparison line shows both sides in lower case.
  EXPECT_EQ(LinesOf([&] { (void)engine.MatchesSingleQuery(song, *term); }),
            (std::vector<std::string>{
                "CMervale::MatchesSingleQuery - Field value is Beat It",
                "CMervale::MatchesSingleQuery - Comparing string field value beat it against "
                "comparison value beat",
                "CMervale::MatchesSingleQuery - Operator 'opContains'",
                "CMervale::MatchesSingleQuery - Returning 1"}));
  // An unknown field name logs nothing, not even a result line, whereas the unknown operator below
  // still logs the field value and the result.
  auto unknown = Text("Year", opIs, "1999");
  EXPECT_TRUE(LinesOf([&] { (void)engine.MatchesSingleQuery(song, *unknown); }).empty());
  auto badOperator = Number("Genre", 8, 17);
  EXPECT_EQ(LinesOf([&] { (void)engine.MatchesSingleQuery(song, *badOperator); }),
            (std::vector<std::string>{"CMervale::MatchesSingleQuery - Field value is Rock",
                                      "CMervale::MatchesSingleQuery - Returning 0"}));
}

TEST_F(MatchingLogTest, AGivenOrListDecidesAloneAndAnAndListNeedsEveryTerm) {
  auto matching = Text("Title", opContains, "beat");
  auto failing = Text("Artist", opIs, "nobody");
  auto number = Number("TrackName", opIs, 12);
  VXList<WDB_Query*> empty;
  VXList<WDB_Query*> orList;
  // The failing term comes first here, so a match must be found beyond it; in the and-list it
  // comes second, so a first match must not be enough.
  orList.Add(failing.get());
  orList.Add(matching.get());
  VXList<WDB_Query*> andList;
  andList.Add(number.get());
  andList.Add(failing.get());

  EXPECT_TRUE(engine.MatchesQuery(song, nullptr, nullptr));
  EXPECT_TRUE(engine.MatchesQuery(song, nullptr, &empty));
  EXPECT_TRUE(engine.MatchesQuery(song, &orList, &andList));  // the and-list is not tested
  // Null and empty differ for the or-list: a null one sets no condition, while an empty one that
  // is given has no term to match and fails.
  std::vector<std::string> lines =
      LinesOf([&] { EXPECT_FALSE(engine.MatchesQuery(song, &empty, nullptr)); });
  EXPECT_EQ(lines.back(), "CMervale::MatchesQuery - orQuery failed, no match.");

  lines = LinesOf([&] { EXPECT_FALSE(engine.MatchesQuery(song, nullptr, &andList)); });
  // Stops the test before the iterator range below could run past the end of a shorter log.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
            (std::vector<std::string>{
                "CMervale::MatchesQuery - Matching song Michael, Thriller, Beat It",
                "   orQuery:", "      None.", "   andQuery:", "      12", "      nobody"}));
  EXPECT_EQ(lines.back(), "CMervale::MatchesQuery - andQuery failed, no match.");
}

TEST_F(MatchingLogTest, LongTextsAreLoggedShortened) {
  std::memset(song.Comment, 'c', sizeof(song.Comment));  // 2048 bytes, no NUL
  std::string value(2000, 'v');
  auto term = Text("Comment", opIsNot, value.c_str());
  std::vector<std::string> lines;
  lines = LinesOf([&] { EXPECT_TRUE(engine.MatchesSingleQuery(song, *term)); });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "CMervale::MatchesSingleQuery - Field value is " + std::string(2048, 'c'));
  // In full this line would take 60 + 2048 + 26 + 2000 = 4134 characters: the opening words, the
  // comment, the words between and the term's text.
  EXPECT_EQ(lines[1].size(), 3071u);
}

}  // namespace
}  // namespace mervale_test
