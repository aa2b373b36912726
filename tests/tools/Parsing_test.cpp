// The program's parsers and formatting, case by case: query terms, sort orders, templates, the
// nearest-name suggestions, terminal cells, the table's layout and the shell quoting of hints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/WDB_Query.h"
#include "platform/Clock.h"
#include "platform/TextWidth.h"

#include "app/QueryTerms.h"
#include "app/SongOutput.h"
#include "app/SongSort.h"
#include "app/Suggest.h"
#include "tools/Help.h"

namespace {

// Runs the parsers and formatters on small in-memory inputs and compares what comes back as text.
// The larger checks are tables: one loop makes a new query, order or listing for each row, so
// nothing parsed for one row reaches the next, and a failed check prints the row's input. Songs
// are built by hand, added to a listing, printed to a temporary file and read back, so the layout
// is tested on the bytes a user would get. Sort orders take the same path, with the printed ids
// showing the order. Only the test of relative times changes state outside itself, by fixing the
// clock, and it has to undo that at its end.
TMVR_Song MakeSong(int32_t id, const char* artist, const char* title, int16_t year = 0,
                   int16_t track = 0) {
  // The braces zero the whole record, and the copies below stop one byte short of each array, so
  // the last byte stays zero and ends the text even when it is cut. Fields not set here stay 0,
  // which is why the listing tests expect a length of 0:00.
  TMVR_Song song{};
  song.SongID = id;
  std::strncpy(song.Artist, artist, sizeof(song.Artist) - 1);
  std::strncpy(song.Title, title, sizeof(song.Title) - 1);
  std::strncpy(song.Album, "Album", sizeof(song.Album) - 1);
  song.Year = year;
  song.TrackNum = track;
  // The listing prints this path as /m.mp3, and the expected tables below depend on it.
  std::strcpy(song.FilePath, "Z:\\m.mp3");
  return song;
}

// What `listing` prints.
std::string Printed(const SongListing& listing) {
  FILE* file = std::tmpfile();
  listing.Print(file);
  // The file starts empty and has just been written, so its position equals the number of bytes
  // printed. It must be read before the rewind, which also makes the switch from writing to
  // reading legal.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  // This is an EXPECT because an ASSERT returns without a value and would not compile in a
  // function that returns a string.
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

// A term as text: "Field op value".
std::string Describe(const WDB_Query& term) {
  // The operator appears as its number, so the tables below depend on the enumeration's values: 1
  // for ':' on a text, 2 for '=', 4 for '<', 5 for '>', 6 for '<=' and 7 for '>='. Renumbering
  // them breaks these rows. Only the member of value that isString selects is read.
  return std::string(term.fieldName) + " " + std::to_string(term.op) + " " +
         (term.isString ? std::string(term.value.text) : std::to_string(term.value.number));
}

TEST(QueryTermsTest, TermsBecomeFieldTests) {
  // Lengths are typed in seconds and compared in milliseconds, so 60 becomes 60000. The added
  // "Year 5 0" means year > 0 and keeps out songs whose year is 0. It is not added to year<1,
  // where the two tests together could match no whole number.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> terms;  // empty: a parse error is expected when `error` is set
    bool error;
  } cases[] = {
      {{"artist:beatles"}, {"Artist 1 beatles"}, false},
      {{"track=3"}, {"TrackNum 2 3"}, false},  // track is the number, as {track} is
      {{"tracknum>=2"}, {"TrackNum 7 2"}, false},
      {{"trackname:intro"}, {"TrackName 1 intro"}, false},
      {{"length<60"}, {"Length 4 60000"}, false},
      {{"format=wav"}, {"Format 2 2"}, false},
      // An upper bound on the year leaves out songs without one, unless year=0 is asked.
      {{"year<1990"}, {"Year 4 1990", "Year 5 0"}, false},
      {{"year<=1990"}, {"Year 6 1990", "Year 5 0"}, false},
      {{"year<1990", "year=0"}, {"Year 4 1990", "Year 2 0"}, false},
      {{"year<1"}, {"Year 4 1"}, false},
      {{"year>1990"}, {"Year 5 1990"}, false},
      // Ranges, which the shell leaves alone; bounds included.
      {{"year:1990..1999"}, {"Year 7 1990", "Year 6 1999"}, false},
      {{"year:1990.."}, {"Year 7 1990"}, false},
      {{"year:..1999"}, {"Year 6 1999", "Year 5 0"}, false},
      {{"plays:1.."}, {"Plays 7 1"}, false},
      {{"length:60..120"}, {"Length 7 60000", "Length 6 120000"}, false},
      {{"year:.."}, {}, true},
      {{"year:19x..2000"}, {}, true},
      {{"year:1990..soon"}, {}, true},
      {{"year>=1990..1999"}, {}, true},           // a range goes with ':' only
      {{"title:a..b"}, {"Title 1 a..b"}, false},  // a text contains it as it is
      {{"colour:red"}, {}, true},
      {{"year>=soon"}, {}, true},
  };
  for (const auto& each : cases) {
    SongQuery query;
    std::string error;
    const bool parsed = query.Parse(each.args, &error);
    EXPECT_EQ(parsed, !each.error) << each.args[0] << ": " << error;
    // A refused row ends here: its terms are not compared, only the refusal itself.
    if (!parsed) continue;
    std::vector<std::string> terms;
    for (int32_t i = 0; i < query.terms.count; i++)
      terms.push_back(Describe(*query.terms.items[i]));
    // The comparison includes the order: a range gives its lower bound first, and the added year
    // test follows the bound that caused it.
    EXPECT_EQ(terms, each.terms) << each.args[0];
  }
}

// Quotes and backslashes make text plain: a quoted value keeps its colon and spaces, a quoted
// or escaped word is free text, and so is a word whose operator a space follows.
TEST(QueryTermsTest, QuotesAndBackslashesMakePlainText) {
  // Each row is escaped twice, once for C++ and once for the query. The literal
  // title:say\\\"hi\\\" reaches the parser as title:say\"hi\" and leaves say"hi" as the value. An
  // argument is already one word, so a bare space inside it stays in the value, as in the Ada Q
  // Quartet row.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> terms;
    const char* text;
  } cases[] = {
      {{"title:\"Re: Blue\""}, {"Title 1 Re: Blue"}, ""},
      {{"title=\"Re: Blue\""}, {"Title 2 Re: Blue"}, ""},
      {{"artist=Ada\\ \"Q\" Quartet"}, {"Artist 2 Ada Q Quartet"}, ""},
      {{"title:say\\\"hi\\\""}, {"Title 1 say\"hi\""}, ""},
      {{"\"Re: Blue\""}, {}, "Re: Blue"},
      {{"Re\\: Blue"}, {}, "Re: Blue"},
      {{"Re: Blue"}, {}, "Re: Blue"},
      {{"\"title\":x"}, {}, "title:x"},
      {{"love", "\"a:b\"", "artist:ada"}, {"Artist 1 ada"}, "love a:b"},
      {{"title:a\\:b"}, {"Title 1 a:b"}, ""},
      {{"year>=\"1990\""}, {"Year 7 1990"}, ""},
  };
  for (const auto& each : cases) {
    SongQuery query;
    std::string error;
    // Every row here has to parse, so the first refusal ends the test instead of comparing a
    // half-filled query.
    ASSERT_TRUE(query.Parse(each.args, &error)) << each.args[0] << ": " << error;
    std::vector<std::string> terms;
    for (int32_t i = 0; i < query.terms.count; i++)
      terms.push_back(Describe(*query.terms.items[i]));
    EXPECT_EQ(terms, each.terms) << each.args[0];
    // Free words are joined by one space in the order given, with the field tests taken out: love,
    // "a:b" and artist:ada leave "love a:b".
    EXPECT_EQ(query.text, each.text) << each.args[0];
  }
  SongQuery query;
  std::string error;
  // Without a space after the colon, Re is read as a field name and refused. The message has to
  // show both ways of writing the word as plain text.
  EXPECT_FALSE(query.Parse({"Re:Blue"}, &error));
  EXPECT_NE(error.find("quote it ('\"Re:Blue\"') or put a backslash before the ':'"),
            std::string::npos)
      << error;
}

// A query written as one text (the page's, a saved search's) splits where the command line would.
TEST(QueryTermsTest, AQueryTextSplitsAsTheShellWould) {
  // The words keep their quotes and backslashes, because the query parser needs them to tell plain
  // text from a field test: "a:b" stripped here would later be read as a field named a. Runs of
  // spaces make no empty words, and a blank text makes no words.
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"artist:ada  love", {"artist:ada", "love"}},
      {"artist=\"Ada Quartet\" love", {"artist=\"Ada Quartet\"", "love"}},
      {"Re\\ Blue x", {"Re\\ Blue", "x"}},
      {"\"a \\\" b\" c", {"\"a \\\" b\"", "c"}},
      {"  ", {}},
  };
  for (const auto& each : cases) EXPECT_EQ(SplitWords(each.text), each.words) << each.text;
}

TEST(QueryTermsTest, TimesTakeDaysAndSpansBeforeNow) {
  // Spans such as -2d count back from now, so the clock is fixed to make the results exact:
  // 1767139200 less 2 * 86400 is 1766966400.
  SetFixedTime(1767139200);
  int64_t december = 0, thirtyFirst = 0;
  // The start of a day depends on the machine's time zone, so the expected values are computed
  // rather than written out. They are needed before the table below is built.
  ASSERT_TRUE(LocalDayStart(2026, 12, 1, &december));
  ASSERT_TRUE(LocalDayStart(2026, 12, 31, &thirtyFirst));
  // A minus sign, a number and h, d or w make a span, and a bare number is taken as the time
  // itself. An unknown unit, a missing number and a day the calendar does not have are all
  // refused.
  const struct {
    std::string term;
    std::vector<std::string> terms;  // empty: refused
  } cases[] = {
      {"imported>=-2d", {"ImportDate 7 " + std::to_string(1767139200 - 2 * 86400)}},
      {"imported>-3h", {"ImportDate 5 " + std::to_string(1767139200 - 3 * 3600)}},
      {"played>=-1w", {"PlayDate 7 " + std::to_string(1767139200 - 7 * 86400)}},
      {"imported>=2026-12-01", {"ImportDate 7 " + std::to_string(december)}},
      {"imported:2026-12-01..2026-12-31",
       {"ImportDate 7 " + std::to_string(december), "ImportDate 6 " + std::to_string(thirtyFirst)}},
      {"imported>=1700000000", {"ImportDate 7 1700000000"}},
      {"imported>=2026-02-30", {}},
      {"imported>=-2y", {}},
      {"imported>=-d", {}},
      {"imported>=-5", {}},  // before 1970
  };
  for (const auto& each : cases) {
    SongQuery query;
    std::string error;
    // An empty list of expected terms stands for a refusal, so the row needs no separate flag.
    EXPECT_EQ(query.Parse({each.term}, &error), !each.terms.empty()) << each.term << ": " << error;
    std::vector<std::string> terms;
    for (int32_t i = 0; i < query.terms.count; i++) {
      terms.push_back(Describe(*query.terms.items[i]));
    }
    if (!each.terms.empty()) {
      EXPECT_EQ(terms, each.terms) << each.term;
    }
  }
  // Ends the fixed time set above, so that tests run later in this process do not inherit it.
  SetFixedTime(-1);
}

TEST(QueryTermsTest, AMistypedFieldGetsASuggestion) {
  SongQuery query;
  std::string error;
  EXPECT_FALSE(query.Parse({"artst:beatles"}, &error));
  // Only part of the message is matched, which leaves the rest of its wording free to change.
  EXPECT_NE(error.find("did you mean 'artist'?"), std::string::npos) << error;
}

TEST(SuggestTest, NearestNames) {
  const std::vector<std::string> known = {"ls",      "count",  "top",    "show",
                                          "restore", "albums", "artists"};
  // The rows cover swapped neighbours, a missing letter and a difference in case only. An empty
  // result means that no known name is near enough, which is better than a misleading guess.
  const struct {
    const char* typed;
    const char* nearest;
  } cases[] = {{"sl", "ls"},         {"cuont", "count"},    {"tpo", "top"}, {"restroe", "restore"},
               {"ALBUMS", "albums"}, {"artist", "artists"}, {"xyz", ""},    {"frobnicate", ""}};
  for (const auto& each : cases) {
    EXPECT_EQ(NearestName(each.typed, known), each.nearest) << each.typed;
  }
  // The suggestion brings its own "; " and is empty when there is none, so a caller can append it
  // to a message without a test.
  EXPECT_EQ(DidYouMean("cuont", known), "; did you mean 'count'?");
  EXPECT_EQ(DidYouMean("xyz", known), "");
}

TEST(SongOrderTest, SpecsAndTheirErrors) {
  // A trailing comma or a lone '-' leaves a key without a name and gets the same message as an
  // empty text. An unknown name is quoted back, or answered with a near one if there is one.
  const struct {
    const char* keys;
    bool valid;
    const char* error;  // part of the message
  } cases[] = {
      {"artist", true, ""},
      {"-year,title", true, ""},
      {"ARTIST,-plays", true, ""},
      {"", false, "--sort takes FIELD"},
      {"artist,", false, "--sort takes FIELD"},
      {"-", false, "--sort takes FIELD"},
      {"yaer", false, "did you mean 'year'?"},
      {"colour", false, "cannot sort by 'colour'"},
  };
  for (const auto& each : cases) {
    SongOrder order;
    std::string error;
    EXPECT_EQ(order.Parse(each.keys, &error), each.valid) << each.keys;
    // An empty expected text is found in any message, so for the valid rows this check passes
    // whatever the error holds.
    EXPECT_NE(error.find(each.error), std::string::npos) << each.keys << ": " << error;
  }
}

// The songs' ids in the order `keys` sorts them (equal keys keep their order).
std::vector<int32_t> SortedIds(const char* keys, const std::vector<TMVR_Song>& songs) {
  SongOrder order;
  std::string error;
  EXPECT_TRUE(order.Parse(keys, &error)) << error;
  SongOutputOptions options;
  options.layout = SongLayout::kTemplate;
  // With only the id in the template, each song prints as one line holding one number, which the
  // loop below can read back.
  options.format = "{id}";
  SongListing listing(options);
  // The order only makes a key from each song. The listing does the sorting by those keys, so the
  // two are tested together.
  for (const TMVR_Song& song : songs) listing.Add(song, order.Key(song));
  std::vector<int32_t> ids;
  const std::string text = Printed(listing);
  // Each step jumps past the next newline, and atoi stops at it. The loop relies on the text
  // ending in a newline, since npos + 1 would wrap to 0 and start over.
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    ids.push_back(std::atoi(text.c_str() + at));
  }
  return ids;
}

TEST(SongOrderTest, KeysSortAsAsked) {
  const std::vector<TMVR_Song> songs = {
      MakeSong(0, "beta", "b", 1999, 2), MakeSong(1, "Alpha", "a", 0, 1),
      MakeSong(2, "alpha", "c", 2005, 3), MakeSong(3, "Alphabet", "d", -5, 1),
      MakeSong(4, "", "e", 1999, 10)};
  // Each id is the song's place in the list above, so ties are easy to check: songs 1 and 2 differ
  // only in case and stay in that order under both artist and -artist. For "track,-id", songs 1
  // and 3 share track 1 and the second key puts 3 first.
  const struct {
    const char* keys;
    std::vector<int32_t> ids;
  } cases[] = {
      {"artist", {4, 1, 2, 3, 0}},   // letters without case; equal ones in their order
      {"-artist", {0, 3, 1, 2, 4}},  // a longer text before its prefix when descending
      {"year", {3, 1, 0, 4, 2}},     // numbers by value, negative first
      {"-year,id", {2, 0, 4, 1, 3}},
      {"track,-id", {3, 1, 0, 2, 4}},  // 10 after 3: numbers, not digits
      {"artist,-title", {4, 2, 1, 3, 0}},
  };
  for (const auto& each : cases) EXPECT_EQ(SortedIds(each.keys, songs), each.ids) << each.keys;
}

TEST(TemplateTest, PlaceholdersAreChecked) {
  // Braces count as a placeholder only when they hold something shaped like a field name, so {1}
  // and {a b} are text while {titel} is an error.
  const struct {
    const char* format;
    bool valid;
  } cases[] = {{"{artist} - {title}", true},
               {"{TRACK}. {trackname}", true},
               {"{} and {1} and {a b}", true},  // not placeholders: printed as they are
               {"{titel}", false},
               {"{id}{colour}", false},
               {"{track:02} {title:<30} {length:>6} {artist:*^9.4}", true},
               {"{title:}", true},
               {"{title:x}", false},
               {"{title:<<<}", false},
               {"{title:.0}", false},
               {"{track:99999}", false},
               {"{title:10", true}};  // no closing brace: text
  for (const auto& each : cases) {
    std::string error;
    EXPECT_EQ(CheckTemplate(each.format, &error), each.valid) << each.format;
    if (!each.valid) {
      // A bad name is answered with the list of fields and a bad shape with the syntax of shapes.
      // The bad rows with a colon all name a real field, so the colon is enough to tell which
      // message to expect.
      EXPECT_NE(error.find(std::string(each.format).find(':') == std::string::npos
                               ? "fields: {id}"
                               : "SHAPE being [[FILL]ALIGN][0][WIDTH][.MOST]"),
                std::string::npos)
          << error;
    }
  }
  std::string error;
  CheckTemplate("{titel}", &error);
  EXPECT_NE(error.find("did you mean 'title'?"), std::string::npos) << error;
}

TEST(TemplateTest, FieldsExpand) {
  TMVR_Song song = MakeSong(7, "Ada", "Blue", 1999, 4);
  song.TrackCount = 9;
  std::strcpy(song.TrackName, "Intro");
  song.Length = 187000;
  song.Plays = 3;
  SongOutputOptions options;
  options.layout = SongLayout::kTemplate;
  // The tail checks that empty and unclosed braces pass through unchanged. The length is in
  // milliseconds: 187000 is 187 seconds, printed as 3:07.
  options.format = "{id}|{track}/{tracks}|{trackname}|{length}|{year}|{plays}|{} {x";
  SongListing listing(options);
  listing.Add(song);
  EXPECT_EQ(Printed(listing), "7|4/9|Intro|3:07|1999|3|{} {x\n");
}

// A field's shape: width in terminal cells, fill, alignment (numbers right, texts left
// unless told), zeros after a sign, and a most that cuts.
TEST(TemplateTest, ShapesPadAlignAndCut) {
  TMVR_Song song = MakeSong(7, "Ada", "Blue", 1999, 4);
  song.Length = 187000;
  std::strcpy(song.Album, "\xE6\x97\xA5\xE6\x9C\xAC");  // two wide characters: four cells
  // Padding is counted in cells: the album is six bytes but four cells, so a width of 6 adds two
  // spaces. Centring puts the odd cell on the right, as " Blue  " shows, and a cut counts the
  // ellipsis, so .3 keeps two letters. One expected literal is split because the B of Blue would
  // otherwise be read as part of the hex escape before it.
  const struct {
    const char* format;
    const char* line;
  } cases[] = {
      {"{track:02}", "04"},
      {"{track:3}", "  4"},
      {"{track:<3}|", "4  |"},
      {"{title:6}|", "Blue  |"},
      {"{title:>6}", "  Blue"},
      {"{title:^7}", " Blue  "},
      {"{title:*^8}", "**Blue**"},
      {"{length:>6}", "  3:07"},
      {"{album:6}|", "\xE6\x97\xA5\xE6\x9C\xAC  |"},
      {"{title:.3}", "Bl\xE2\x80\xA6"},
      {"{title:2}", "Blue"},  // a width is the fewest cells, never a cut
      {"{title:\xC2\xB7>6}",
       "\xC2\xB7\xC2\xB7"
       "Blue"},
      // Each placeholder has its own shape: nothing carries over to the next one.
      {"{track:02} {title:<6}|{length:>6}|{title}", "04 Blue  |  3:07|Blue"},
  };
  for (const auto& each : cases) {
    std::string error;
    // The check and the printing are separate calls, so each shape has to be accepted by the first
    // before the second is compared.
    EXPECT_TRUE(CheckTemplate(each.format, &error)) << each.format << ": " << error;
    SongOutputOptions options;
    options.layout = SongLayout::kTemplate;
    options.format = each.format;
    SongListing listing(options);
    listing.Add(song);
    EXPECT_EQ(Printed(listing), std::string(each.line) + "\n") << each.format;
  }
}

TEST(TextWidthTest, TerminalCells) {
  // Cells are neither bytes nor characters: the second text is six bytes and two characters but
  // four cells.
  const struct {
    std::string text;
    size_t cells;
  } cases[] = {
      {"abc", 3},          {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本: wide
      {"caf\xC3\xA9", 4},                                    // é: one cell
      {"e\xCC\x81", 1},                                      // e and a combining accent
      {"\xEF\xBC\xA1", 2},                                   // full-width A
      {"\xFF\xFEok", 4},                                     // stray bytes: a cell each
      {"\xE6\x97", 2},                                       // a cut sequence: its bytes
  };
  for (const auto& each : cases) EXPECT_EQ(platform::TextCells(each.text), each.cells) << each.text;
}

TEST(TextWidthTest, FitCutsOnCharacters) {
  const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語, 6 cells
  // The ellipsis takes one of the cells allowed, so "abcdef" in 4 keeps three letters. A text that
  // fits exactly is left whole.
  const struct {
    std::string text;
    size_t cells;
    std::string fitted;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 4, "abc\xE2\x80\xA6"},
      {wide, 6, wide},
      {wide, 5, "\xE6\x97\xA5\xE6\x9C\xAC\xE2\x80\xA6"},  // 2 + 2 + the ellipsis
      {wide, 4, "\xE6\x97\xA5\xE2\x80\xA6"},              // a wide one does not fit in 1
      {"ab", 0, ""},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(FitCells(each.text, each.cells), each.fitted) << each.text << " " << each.cells;
    // The result may be narrower than asked, never wider: the wide text cut to 4 cells fills only
    // 3, two for the character and one for the ellipsis.
    EXPECT_LE(platform::TextCells(FitCells(each.text, each.cells)), each.cells);
  }
}

TEST(SongListingTest, WideCharactersAlignAndTheTerminalCutsLines) {
  SongOutputOptions options;
  SongListing plain(options);
  plain.Add(MakeSong(0, "\xE5\xB1\xB1\xE7\x94\xB0", "x"));  // 山田: 4 cells
  plain.Add(MakeSong(1, "Abcde", "y"));
  // A column is as wide as its widest cell or heading, plus two spaces. ARTIST sets six cells, so
  // the four-cell name is followed by four spaces and the five-cell one by three.
  EXPECT_EQ(Printed(plain),
            "ID  ARTIST  ALBUM  TITLE  LENGTH  PATH\n"
            "0   \xE5\xB1\xB1\xE7\x94\xB0    Album  x      0:00    /m.mp3\n"
            "1   Abcde   Album  y      0:00    /m.mp3\n");

  // The first three columns take 4 + 8 + 7 = 19 cells, which leaves one letter of the title and
  // the ellipsis to make 21. The bold codes around the heading take no cells, and the closing one
  // must survive the cut or the rows below would be bold too.
  options.terminalWidth = 21;
  options.colour = true;
  SongListing cut(options);
  cut.Add(MakeSong(0, "Abcde", "y"));
  EXPECT_EQ(Printed(cut),
            "\x1b[1mID  ARTIST  ALBUM  T\xE2\x80\xA6\x1b[0m\n"
            "0   Abcde   Album  y\xE2\x80\xA6\n");
}

TEST(ShellWordTest, QuotesWhatTheShellWouldRead) {
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again. An empty word becomes '' because the shell would otherwise drop the
  // argument.
  const struct {
    const char* word;
    const char* quoted;
  } cases[] = {{"/srv/music", "/srv/music"},
               {"my music", "'my music'"},
               {"it's", "'it'\\''s'"},
               {"$HOME", "'$HOME'"},
               {"", "''"}};
  for (const auto& each : cases) EXPECT_EQ(ShellWord(each.word), each.quoted) << each.word;
}

TEST(SongDetailsTest, TheTrackLineSaysWhatIsKnown) {
  const struct {
    int16_t track, tracks;
    const char* line;
  } cases[] = {
      {1, 0, "track:        1\n"}, {3, 12, "track:        3 of 12\n"}, {0, 0, "track:        0\n"}};
  for (const auto& each : cases) {
    TMVR_Song song = MakeSong(0, "A", "B", 0, each.track);
    song.TrackCount = each.tracks;
    // The newline in the expected line matters: it shows that nothing follows the number when the
    // count of tracks is 0.
    EXPECT_NE(SongDetails(song).find(each.line), std::string::npos) << each.line;
  }
}

TEST(SongDetailsTest, EveryValueStartsInOneColumn) {
  TMVR_Song song = MakeSong(7, "An Artist", "A Title", 0, 2);
  std::istringstream details(SongDetails(song));
  size_t column = 0, lines = 0;
  for (std::string line; std::getline(details, line); lines++) {
    // The first colon ends the label. Values such as a length may hold colons of their own.
    const size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    // An empty value (no comment) leaves the padding alone on its line.
    const size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
    // The first line sets the column that the others are held to, so the test does not fix its
    // number.
    if (lines == 0) column = value;
    EXPECT_EQ(value, column) << line;
    EXPECT_GT(value, colon + 1) << line;  // a space after the longest label too
  }
  // Without this, a text with no lines would pass, since the checks above would never run.
  EXPECT_GE(lines, 15u);
}

}  // namespace
