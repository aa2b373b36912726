// End-to-end tests of `mervale serve`: the built program serves a library of generated songs on
// a free loopback port, and an HTTP client checks every route, its errors, the Host and token
// checks, range requests of the songs' audio, that nothing but a song's own file can be fetched,
// that nothing listens beyond loopback, and that a stop signal saves the library and exits 0.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Process.h"
#include "platform/TextWidth.h"

#include "app/ExitCode.h"
#include "tests/serve/RawConnection.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using mervale_test::RawConnection;

namespace {

// What one run of the program printed, and its exit code.
struct CommandRun {
  int code;
  std::string out, err;
};

// `text` with the seconds of its summaries ("in 0.1 s.") as "in N s.".
std::string SecondsLeftOut(std::string text) {
  for (size_t at = text.find("in "); at != std::string::npos; at = text.find("in ", at + 1)) {
    size_t end = at + 3;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) end++;
    const bool seconds = end > at + 3 && text.compare(end, 1, ".") == 0 && end + 1 < text.size() &&
                         std::isdigit(static_cast<unsigned char>(text[end + 1])) &&
                         text.compare(end + 2, 3, " s.") == 0;
    if (seconds) text.replace(at + 3, end + 2 - (at + 3), "N");
  }
  return text;
}

// What a run of the program printed, with the seconds of its summaries left out: they are the
// one thing two runs of the same work may differ in.
CommandRun WithoutSeconds(CommandRun run) {
  run.out = SecondsLeftOut(run.out);
  run.err = SecondsLeftOut(run.err);
  return run;
}

// Each of the runs `served` (by a server) printed what the same command `alone` printed.
void ExpectAlike(const std::vector<std::vector<std::string>>& commands,
                 const std::vector<CommandRun>& served, const std::vector<CommandRun>& alone) {
  for (size_t i = 0; i < commands.size(); i++) {
    std::string line;
    for (const std::string& word : commands[i]) line += " " + word;
    EXPECT_EQ(served[i].code, alone[i].code) << line;
    EXPECT_EQ(served[i].out, alone[i].out) << line;
    EXPECT_EQ(served[i].err, alone[i].err) << line;
  }
}

class ServeTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = mervale_test::Root() / "serve" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(base_);
    library_ = base_ / "library";
    music_ = base_ / "music";
    fs::create_directories(base_);
    ASSERT_EQ(Mervale({"demo", music_.string()}), 0);
    ASSERT_EQ(Mervale({"import", music_.string()}), 0);
    StartServer();
  }

  void TearDown() override {
    if (server_) {
      server_->Signal(SIGTERM);
      server_->Wait();
    }
  }

  int Mervale(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {MERVALE_CLI, "--library", library_.string()});
    std::string ignoredOut, err;
    return platform::RunProgram(args, out != nullptr ? out : &ignoredOut, &err);
  }

  // Starts the server on a free port and reads the port, the page's one-time address and the
  // run's token (from its file, as the forwarded commands do); the fixture's client sends it.
  void StartServer() {
    out_ = base_ / "serve.out";
    fs::remove(out_);  // the child makes it anew; a last run's address is no answer
    port_ = 0;
    login_.clear();
    server_ = std::make_unique<platform::ChildProcess>();
    ASSERT_TRUE(
        server_->Start({MERVALE_CLI, "--library", library_.string(), "serve", "--port", "0"},
                       out_.string(), (base_ / "serve.err").string()));
    const std::string mark = "http://127.0.0.1:", key = "/?token=";
    for (int i = 0; i < 500 && login_.empty(); i++) {
      const std::string text = mervale_test::ReadAll(out_);
      const size_t at = text.find(mark);
      if (at != std::string::npos) port_ = std::atoi(text.c_str() + at + mark.size());
      const size_t login = text.find(mark + std::to_string(port_) + key);
      if (login != std::string::npos) login_ = text.substr(login, text.find(' ', login) - login);
      if (login_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(port_, 0) << mervale_test::ReadAll(base_ / "serve.err");
    ASSERT_FALSE(login_.empty()) << mervale_test::ReadAll(out_);
    const fs::path note = TokenFile(LockHolder());
    token_ = mervale_test::ReadAll(fs::exists(note) ? note : library_ / "Wexbridge.wdb.serve");
    ASSERT_EQ(token_.size(), 32u);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_default_headers({{"X-Mervale-Token", token_}});
  }

  httplib::Result Post(const std::string& path, const std::string& body = "{}") {
    return client_->Post(path.c_str(), body, "application/json");
  }

  // The JSON body of a GET that must answer `status`.
  Json GetJson(const std::string& path, int status = 200) {
    auto result = client_->Get(path.c_str());
    EXPECT_TRUE(result) << path;
    if (!result) return Json();
    EXPECT_EQ(result->status, status) << path << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json; charset=utf-8") << path;
    return Json::parse(result->body, nullptr, false);
  }

  // Follows the server-sent events of `path` to their end; the data of the last "done" event.
  Json FollowToTheEnd(const std::string& path) {
    std::string events;
    auto streamed = client_->Get(path.c_str(), [&](const char* data, size_t length) {
      events.append(data, length);
      return true;
    });
    EXPECT_TRUE(streamed) << path;
    if (!streamed) return Json();
    EXPECT_EQ(streamed->get_header_value("Content-Type"), "text/event-stream");
    const std::string mark = "event: done\ndata: ";
    const size_t done = events.rfind(mark);
    EXPECT_NE(done, std::string::npos) << events;
    if (done == std::string::npos) return Json();
    const size_t from = done + mark.size();
    return Json::parse(events.substr(from, events.find('\n', from) - from), nullptr, false);
  }

  // Stops the fixture's server, which must exit 0.
  void StopServer() {
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->Wait(), 0);
    server_.reset();
  }

  // The process id the lock file names on its first line, and the lines after it.
  long LockHolder(std::string* rest = nullptr) {
    const std::string text = mervale_test::ReadAll(library_ / "Wexbridge.wdb.lock");
    const size_t newline = text.find('\n');
    if (rest != nullptr) *rest = newline == std::string::npos ? "" : text.substr(newline + 1);
    return std::atol(text.c_str());
  }

  // A new folder `name` holding `count` names of one song: with the 2,000 of the default, enough
  // new files that an import of them takes a while (a tenth of a second and more), on no more
  // disk than the one song.
  fs::path FolderOfManyNames(const std::string& name = "bulk", int count = 2000) {
    const fs::path bulk = base_ / name;
    fs::create_directories(bulk);
    const std::string song = GetJson("/api/songs/0")["path"];
    for (int i = 0; i < count; i++) {
      fs::create_hard_link(song, bulk / ("song" + std::to_string(i) + ".mp3"));
    }
    return bulk;
  }

  // Runs each of `commands` on the fixture's library, one after the other (the seconds of their
  // summaries left out).
  // With `merged`, each command's standard error goes where its output goes, into `out`: the
  // order of the two as a terminal shows them.
  std::vector<CommandRun> RunEach(const std::vector<std::vector<std::string>>& commands,
                                  bool merged = false) {
    std::vector<CommandRun> runs;
    for (const auto& command : commands) {
      std::vector<std::string> args = {MERVALE_CLI, "--library", library_.string()};
      if (merged) args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
      args.insert(args.end(), command.begin(), command.end());
      CommandRun run;
      run.code = platform::RunProgram(args, &run.out, &run.err);
      runs.push_back(WithoutSeconds(run));
    }
    return runs;
  }

  // Starts the program with `args` on the fixture's library, its output into files named after
  // `name`.
  std::unique_ptr<platform::ChildProcess> StartCommand(const std::vector<std::string>& args,
                                                       const std::string& name) {
    std::vector<std::string> line = {MERVALE_CLI, "--library", library_.string()};
    line.insert(line.end(), args.begin(), args.end());
    auto command = std::make_unique<platform::ChildProcess>();
    EXPECT_TRUE(command->Start(line, (base_ / (name + ".out")).string(),
                               (base_ / (name + ".err")).string()));
    return command;
  }

  // Waits until the server's background run is going and has stored some songs.
  void AwaitRunning() {
    for (int i = 0; i < 2000; i++) {
      const Json run = GetJson("/api/import");
      if (run["running"] == true && run["added"].get<int>() > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the run did not start";
  }

  // Waits until the server's background run has ended; its state then.
  Json AwaitEnded() {
    Json run;
    for (int i = 0; i < 2000; i++) {
      run = GetJson("/api/import");
      if (run["running"] == false) return run;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the run did not end: " << run;
    return run;
  }

  fs::path TokenFile(long process) {
    return mervale_test::Root() / "runtime" / "mervale" /
           ("serve-" + std::to_string(process) + ".token");
  }

  fs::path base_, library_, music_, out_;
  std::unique_ptr<platform::ChildProcess> server_;
  std::unique_ptr<httplib::Client> client_;
  int port_ = 0;
  std::string token_;  // the run's, as a program sends it
  std::string login_;  // the page's one-time address the server printed
};

TEST_F(ServeTest, SearchesTakeTheCommandLinesTermsAndTextSortedAndPaged) {
  struct Case {
    std::string query;
    int total;
  };
  const Case cases[] = {
      {"", 12},
      {"artist%3Aada", 3},                  // artist:ada
      {"%22Ada%20Quartet%22", 3},           // "Ada Quartet": a phrase of free text
      {"%22artist%3DAda%20Quartet%22", 0},  // "artist=Ada Quartet": quoted, so text too
      {"artist%3D%22Ada%20Quartet%22", 3},  // artist="Ada Quartet"
      {"&artist=Ada%20Quartet", 3},         // the page's picked artist: exact
      {"&artist=ada", 0},                   // exact, not contained
      {"&artist=Ada%20Quartet&album=Night%20Lines", 3},
      {"blue&artist=Ada%20Quartet", 1},
      {"blue", 1},                             // free text
      {"year%3E%3D2000%20genre%3Arock", 3},    // year>=2000 genre:rock
      {"year%3E%3D2000%20nothing-like-it", 0}  // terms and a text that finds nothing
  };
  for (const Case& c : cases) {
    const Json page = GetJson("/api/songs?q=" + c.query);
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(page["songs"].size(), static_cast<size_t>(c.total)) << c.query;
  }
  const Json sorted = GetJson("/api/songs?sort=title&desc=1&offset=1&limit=2");
  EXPECT_EQ(sorted["total"], 12);
  ASSERT_EQ(sorted["songs"].size(), 2u);
  const Json all = GetJson("/api/songs?sort=title&limit=1000");
  std::vector<std::string> titles;
  for (const Json& song : all["songs"]) titles.push_back(song["title"]);
  EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
  EXPECT_EQ(sorted["songs"][0]["title"], titles[10]);
  EXPECT_EQ(sorted["songs"][1]["title"], titles[9]);
  const Json tracks = GetJson("/api/songs?q=album%3D%22Night%20Lines%22&sort=track");
  for (size_t i = 0; i < tracks["songs"].size(); i++) {
    EXPECT_EQ(tracks["songs"][i]["track"], static_cast<int>(i) + 1);
  }
  const Json window = GetJson("/api/songs?offset=10&limit=5");
  EXPECT_EQ(window["songs"].size(), 2u);

  for (const char* bad : {"/api/songs?q=colour%3Ablue", "/api/songs?q=year%3Dsoon",
                          "/api/songs?limit=-1", "/api/songs?limit=100000", "/api/songs?offset=x",
                          "/api/songs?sort=mood", "/api/top?limit=0"}) {
    const Json error = GetJson(bad, 400);
    EXPECT_TRUE(error.contains("error")) << bad;
  }
}

// A page sorted by disc keeps each disc's tracks and files in order, and one sorted by album
// artist sorts by the album's artist as shown, not the performer.
TEST_F(ServeTest, PagesSortByDiscAndByAlbumArtist) {
  auto tagged = [this](const std::string& relative, const char* title, const char* artist,
                       const char* album, const char* track, const char* disc,
                       const char* albumArtist) {
    mervale_test::Id3v2Fields tags;
    tags.title = title;
    tags.artist = artist;
    tags.album = album;
    tags.track = track;
    tags.disc = disc;
    tags.albumArtist = albumArtist;
    ASSERT_TRUE(mervale_test::WriteBytesTo(
        music_ / relative, mervale_test::Id3v2Tag(tags) +
                               mervale_test::MpegAudio(mervale_test::MpegFramesFor(1000, {}))));
  };
  tagged("Double/a.mp3", "Back", "Band", "Double", "1", "2/2", "");
  tagged("Double/b.mp3", "Second", "Band", "Double", "2", "1/2", "");
  tagged("Double/d.mp3", "First", "Band", "Double", "1", "1/2", "");
  tagged("Double/c.mp3", "First too", "Band", "Double", "1", "1/2", "");
  tagged("Guest/1.mp3", "Duet", "Abe", "Guest", "1", "", "Zed Crew");
  ASSERT_EQ(Mervale({"import", music_.string()}), 0);

  auto titles = [this](const std::string& query) {
    std::vector<std::string> titles;
    const Json page = GetJson("/api/songs?limit=1000&" + query);
    for (const Json& song : page["songs"]) titles.push_back(song["title"]);
    return titles;
  };
  const std::vector<std::string> album = {"First too", "First", "Second", "Back"};
  EXPECT_EQ(titles("q=album%3DDouble&sort=disc"), album);
  EXPECT_EQ(titles("q=album%3DDouble&sort=disc&desc=1"),
            std::vector<std::string>({"Back", "First too", "First", "Second"}));
  EXPECT_EQ(titles("q=album%3DDouble&sort=album&desc=1"), album);
  // Abe performs first of all, but the album's artist comes last.
  EXPECT_EQ(titles("sort=artist").front(), "Duet");
  EXPECT_EQ(titles("sort=albumartist").back(), "Duet");
  EXPECT_EQ(titles("sort=albumartist&desc=1").front(), "Duet");
  const std::vector<std::string> byAlbumArtist = titles("sort=albumartist");
  EXPECT_EQ(std::vector<std::string>(byAlbumArtist.begin() + 3, byAlbumArtist.begin() + 7), album)
      << "the album artist Band's album in its order, after Ada Quartet's three";
}

// The field list the page reads says what the routes do: every key it calls sortable orders a
// page and no other does, every field a query takes is taken in a term, and every JSON key is a
// song's.
TEST_F(ServeTest, TheFieldListSaysWhatTheRoutesTake) {
  const Json fields = GetJson("/api/fields");
  ASSERT_GT(fields.size(), 10u);
  const Json song = GetJson("/api/songs/0");
  for (const Json& field : fields) {
    const std::string name = field["name"];
    GetJson("/api/songs?limit=1&sort=" + name, field["sort"] ? 200 : 400);
    const std::string term = field["query"] == "text" ? name + "%3Ax" : name + "%3E%3D0";
    GetJson("/api/songs?limit=1&q=" + term, field["query"].is_null() ? 400 : 200);
    for (const Json& alias : field["aliases"]) {
      GetJson("/api/songs?limit=1&q=" + alias.get<std::string>() + "%3E%3D0", 200);
    }
    EXPECT_TRUE(song.contains(field["json"].get<std::string>())) << name;
  }
}

TEST_F(ServeTest, SongsArePlayedRemovedAndRestoredWithTheToken) {
  const Json song = GetJson("/api/songs/3");
  EXPECT_EQ(song["id"], 3);
  EXPECT_EQ(song["plays"], 0);
  EXPECT_TRUE(GetJson("/api/songs/999", 404).contains("error"));
  EXPECT_TRUE(GetJson("/api/songs/99999999999", 404).contains("error"));
  EXPECT_TRUE(GetJson("/api/songs/3/played", 405).contains("error"));

  // Without the token, or with another one, nothing changes.
  httplib::Client stranger("127.0.0.1", port_);
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"X-Mervale-Token", "0123"}}}) {
    auto refused = stranger.Post("/api/songs/3/played", headers, "", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
  }
  EXPECT_EQ(GetJson("/api/songs/3")["plays"], 0);

  for (int plays = 1; plays <= 2; plays++) {
    auto played = Post("/api/songs/3/played");
    ASSERT_TRUE(played);
    EXPECT_EQ(played->status, 200);
    EXPECT_EQ(Json::parse(played->body)["plays"], plays);
  }
  const Json top = GetJson("/api/top?limit=1");
  ASSERT_EQ(top["songs"].size(), 1u);
  EXPECT_EQ(top["songs"][0]["id"], 3);
  // As `mervale top`: the songs never played are left out.
  EXPECT_EQ(GetJson("/api/top?limit=20")["songs"].size(), 1u);

  auto marked = Post("/api/songs/3/remove");
  ASSERT_TRUE(marked);
  EXPECT_EQ(Json::parse(marked->body)["deleted"], true);
  EXPECT_EQ(GetJson("/api/songs/3")["deleted"], true);
  EXPECT_EQ(GetJson("/api/songs?shown=marked")["total"], 1);
  EXPECT_EQ(GetJson("/api/songs?shown=unmarked")["total"], 11);
  EXPECT_EQ(GetJson("/api/songs")["total"], 12);
  GetJson("/api/songs?shown=some", 400);
  auto restored = Post("/api/songs/3/restore");
  ASSERT_TRUE(restored);
  EXPECT_EQ(Json::parse(restored->body)["deleted"], false);
  ASSERT_TRUE(Post("/api/songs/3/remove"));
  auto removed = Post("/api/songs/3/remove");
  ASSERT_TRUE(removed);
  EXPECT_EQ(Json::parse(removed->body)["removed"], true);
  GetJson("/api/songs/3", 404);
  auto gone = Post("/api/songs/3/restore");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(GetJson("/api/stats")["songs"], 11);

  // The stop saves: the plays of another song are in the library afterwards.
  ASSERT_TRUE(Post("/api/songs/4/played"));
  server_->Signal(SIGTERM);
  EXPECT_EQ(server_->Wait(), 0);
  server_.reset();
  std::string shown;
  ASSERT_EQ(Mervale({"show", "4"}, &shown), 0);
  EXPECT_NE(shown.find("plays:        1"), std::string::npos) << shown;
}

// Plays posted by many clients at once and counted by commands forwarded beside them are each
// counted: every read-add-write of a song holds the library throughout. The count holds across a
// save, and across a kill of the server, as each play is written when it is counted.
TEST_F(ServeTest, ConcurrentPlaysAreEachCounted) {
  constexpr int kClients = 8, kPosts = 40, kCommanders = 4, kCommands = 10;
  int expected = 0;
  auto playAtOnce = [&] {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; c++) {
      threads.emplace_back([&] {
        httplib::Client client("127.0.0.1", port_);
        // Each play is synced before it is answered, one at a time: under a sanitizer on a busy
        // machine a client may wait past the library's 5 s default for its turn.
        client.set_read_timeout(60);
        for (int i = 0; i < kPosts; i++) {
          auto played = client.Post("/api/songs/0/played", {{"X-Mervale-Token", token_}}, "{}",
                                    "application/json");
          if (!played || played->status != 200) failures++;
        }
      });
    }
    for (int c = 0; c < kCommanders; c++) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCommands; i++) {
          if (Mervale({"played", "0"}) != 0) failures++;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    expected += kClients * kPosts + kCommanders * kCommands;
  };
  playAtOnce();
  EXPECT_EQ(GetJson("/api/songs/0")["plays"], expected);
  ASSERT_EQ(Mervale({"save"}), 0);
  playAtOnce();
  EXPECT_EQ(GetJson("/api/songs/0")["plays"], expected);

  server_->Signal(SIGKILL);
  server_->Wait();
  server_.reset();
  std::string shown;
  ASSERT_EQ(Mervale({"show", "0", "--json"}, &shown), 0);
  EXPECT_EQ(Json::parse(shown)["plays"], expected) << shown;
}

TEST_F(ServeTest, CataloguesAndStatsCountTheSongs) {
  const Json artists = GetJson("/api/artists");
  ASSERT_EQ(artists.size(), 4u);
  for (const Json& artist : artists) EXPECT_EQ(artist["songs"], 3);
  const Json albums = GetJson("/api/albums");
  ASSERT_EQ(albums.size(), 4u);
  EXPECT_TRUE(albums[0].contains("artist") && albums[0].contains("album"));
  EXPECT_EQ(GetJson("/api/genres").size(), 4u);
  EXPECT_EQ(artists[0]["artist"], "Ada Quartet");
  EXPECT_EQ(GetJson("/api/genres")[0]["genre"], "Classical");
  const Json stats = GetJson("/api/stats");
  EXPECT_EQ(stats["songs"], 12);
  EXPECT_EQ(stats["marked"], 0);
  EXPECT_EQ(stats["formats"]["mp3"], 12);
  EXPECT_EQ(stats["years"].size(), 4u);
  EXPECT_GT(stats["library_bytes"].get<int64_t>(), 0);
}

TEST_F(ServeTest, AudioIsServedWholeAndInRangesOnlyForASongsOwnFile) {
  const Json song = GetJson("/api/songs/0");
  const std::string file = mervale_test::ReadAll(song["path"].get<std::string>());
  ASSERT_FALSE(file.empty());
  auto whole = client_->Get("/api/songs/0/audio");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/mpeg");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_TRUE(whole->body == file);

  struct Range {
    std::string header;
    size_t from, length;
  };
  const Range ranges[] = {{"bytes=10-99", 10, 90},
                          {"bytes=0-0", 0, 1},
                          {"bytes=-100", file.size() - 100, 100},
                          {"bytes=-99999999", 0, file.size()},
                          {"bytes=100-99999999", 100, file.size() - 100},
                          {"bytes=" + std::to_string(file.size() - 5) + "-", file.size() - 5, 5},
                          // Ending at the last byte, and at the file's size (one past it).
                          {"bytes=0-" + std::to_string(file.size() - 1), 0, file.size()},
                          {"bytes=0-" + std::to_string(file.size()), 0, file.size()},
                          {"bytes=1-" + std::to_string(file.size()), 1, file.size() - 1}};
  for (const Range& range : ranges) {
    auto part = client_->Get("/api/songs/0/audio", {{"Range", range.header}});
    ASSERT_TRUE(part) << range.header;
    EXPECT_EQ(part->status, 206) << range.header;
    EXPECT_EQ(part->get_header_value("Content-Length"), std::to_string(range.length))
        << range.header;
    EXPECT_TRUE(part->body == file.substr(range.from, range.length)) << range.header;
  }
  auto beyond = client_->Get("/api/songs/0/audio",
                             {{"Range", "bytes=" + std::to_string(file.size() + 10) + "-"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */" + std::to_string(file.size()));
  EXPECT_TRUE(Json::parse(beyond->body, nullptr, false).contains("error"));
  auto several = client_->Get("/api/songs/0/audio", {{"Range", "bytes=0-1,5-6"}});
  ASSERT_TRUE(several);
  EXPECT_EQ(several->status, 200);
  EXPECT_TRUE(several->body == file);

  // A song whose file is gone is a clean 404; no request names a file of its own.
  fs::remove(song["path"].get<std::string>());
  GetJson("/api/songs/0/audio", 404);
  for (const char* path :
       {"/etc/passwd", "/../../../../etc/passwd", "/api/songs/..%2F..%2F..%2Fetc%2Fpasswd/audio",
        "/api/songs/1/audio/../../../../etc/passwd", "/api/songs/%2Fetc%2Fpasswd/audio",
        "/Wexbridge.wdb", "/api/../Wexbridge.wdb"}) {
    auto result = client_->Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->body.find("root:"), std::string::npos) << path;
    EXPECT_EQ(result->body.find("Wexbridge"), std::string::npos) << path;
    EXPECT_NE(result->status / 100, 2) << path << " " << result->status;
  }
  // A path given beside the id changes nothing: the song's own file is served.
  auto own = client_->Get("/api/songs/1/audio?path=/etc/passwd");
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->body ==
              mervale_test::ReadAll(GetJson("/api/songs/1")["path"].get<std::string>()));
}

// The non-loopback addresses of this machine's interfaces.
std::vector<std::string> OtherAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    auto* address = reinterpret_cast<sockaddr_in*>(item->ifa_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    if (std::string(text).rfind("127.", 0) != 0) addresses.push_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

TEST_F(ServeTest, OnlyLoopbackAndItsOwnHostNamesAreServed) {
  for (const std::string& address : OtherAddresses()) {
    httplib::Client other(address, port_);
    other.set_connection_timeout(1);
    EXPECT_FALSE(other.Get("/api/stats")) << address;
  }
  httplib::Client six("::1", port_);
  if (auto result = six.Get("/api/stats", {{"X-Mervale-Token", token_}})) {
    EXPECT_EQ(result->status, 200);
  }

  const std::string port = std::to_string(port_);
  struct Host {
    std::string name;
    int status;
  };
  const Host hosts[] = {{"127.0.0.1:" + port, 200},    {"localhost:" + port, 200},
                        {"LOCALHOST:" + port, 200},    {"[::1]:" + port, 200},
                        {"evil.example:" + port, 403}, {"localhost", 403},
                        {"127.0.0.1:1", 403},          {"localhost.evil.example:" + port, 403}};
  for (const Host& host : hosts) {
    auto result = client_->Get("/api/stats", {{"Host", host.name}});
    ASSERT_TRUE(result) << host.name;
    EXPECT_EQ(result->status, host.status) << host.name;
  }
}

// The page goes out compressed once and ahead, in the encoding the browser takes best, and
// decompresses to the same page; JSON goes out as it is, whatever the browser takes.
TEST_F(ServeTest, ThePageIsSentPrecompressedAndJsonAsItIs) {
  client_->set_decompress(true);
  const auto plain = client_->Get("/", {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_NE(plain->body.find("<title>Mervale</title>"), std::string::npos);
  struct Case {
    const char* accept;
    const char* encoding;
  };
  const Case cases[] = {
      {"gzip, deflate, br, zstd", "br"}, {"gzip", "gzip"}, {"br;q=0, gzip", "gzip"},
      {"br;q=0.0, gzip;q=0", ""},        {"*", "br"},      {"", ""}};
  for (const Case& c : cases) {
    const auto page = client_->Get("/", {{"Accept-Encoding", c.accept}});
    ASSERT_TRUE(page) << c.accept;
    EXPECT_EQ(page->get_header_value("Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(page->body, plain->body) << c.accept;
    const auto json = client_->Get("/api/songs?limit=100", {{"Accept-Encoding", c.accept}});
    ASSERT_TRUE(json) << c.accept;
    EXPECT_EQ(json->get_header_value("Content-Encoding"), "") << c.accept;
    EXPECT_EQ(Json::parse(json->body, nullptr, false)["total"], 12) << c.accept;
  }
}

// Every page hears of the library's changes: the stream starts with the run's state and the
// library's version, and a change made by a route (here a play counted) brings a new version.
TEST_F(ServeTest, ThePagesStreamTellsOfRunsAndOfEachChangeToTheLibrary) {
  std::string events, first;
  bool played = false;
  httplib::Client reader("127.0.0.1", port_);
  reader.set_default_headers({{"X-Mervale-Token", token_}});
  reader.set_read_timeout(10);
  const auto streamed = reader.Get("/api/events", [&](const char* data, size_t length) {
    events.append(data, length);
    const size_t library = events.find("event: library\ndata: ");
    if (library == std::string::npos) return true;
    if (!played) {
      EXPECT_NE(events.find("event: run\ndata: {"), std::string::npos) << events;
      first = events.substr(library, events.find('\n', events.find('\n', library) + 1) - library);
      played = true;
      auto answer = Post("/api/songs/2/played");
      EXPECT_TRUE(answer && answer->status == 200);
      return true;
    }
    // Ends the stream once a second library event has come.
    return events.rfind("event: library\ndata: ") == library;
  });
  EXPECT_FALSE(streamed);  // ended by the reader
  const size_t second = events.rfind("event: library\ndata: ");
  ASSERT_NE(second, events.find("event: library\ndata: ")) << events;
  EXPECT_NE(events.substr(second, first.size()), first) << events;
}

// An import takes folders as a person types them: "~/..." in the home folder, a relative path
// inside the music folder; a folder that is not there is refused at once, as the program does.
TEST_F(ServeTest, ImportFoldersAreTakenAsTypedAndAMissingOneIsRefusedAtOnce) {
  const fs::path music = mervale_test::Root() / "home" / "Music";
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string out, err;
  for (const char* folder : {"home", "relative"}) {
    const std::string made = (music / (name + "-" + folder)).string();
    ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "demo", made}, &out, &err), 0) << err;
  }
  fs::create_directories(music);
  std::ofstream((music / (name + ".txt")).string()) << "not a folder";
  struct Case {
    std::string typed;
    int status;
    std::string answer;  // an error, or the songs added
  };
  const std::string home = (mervale_test::Root() / "home").string();
  const Case cases[] = {
      {"~/Music/" + name + "-home", 202, "12"},
      {name + "-relative", 202, "12"},
      {"~/Music/" + name + "-nowhere", 400,
       "cannot import " + home + "/Music/" + name + "-nowhere: no such folder"},
      {name + ".txt", 400, "cannot import " + music.string() + "/" + name + ".txt: not a folder"},
  };
  for (const Case& c : cases) {
    auto started = Post("/api/import", Json{{"folders", {c.typed}}}.dump());
    ASSERT_TRUE(started) << c.typed;
    EXPECT_EQ(started->status, c.status) << c.typed << ": " << started->body;
    if (c.status == 400) {
      EXPECT_EQ(Json::parse(started->body, nullptr, false)["error"], c.answer) << c.typed;
      continue;
    }
    const Json last = FollowToTheEnd("/api/import/events");
    EXPECT_EQ(std::to_string(last["summary"]["added"].get<int>()), c.answer) << c.typed;
  }
  EXPECT_EQ(GetJson("/api/stats")["songs"], 36);
}

TEST_F(ServeTest, AnImportRunsInTheBackgroundAndReportsItsProgressAsEvents) {
  const fs::path more = base_ / "more";
  std::string out, err;
  ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "demo", more.string()}, &out, &err), 0) << err;
  for (const char* bad : {"", "[]", "{\"folders\": []}", "{\"folders\": [\"relative\"]}",
                          "{\"folders\": [\"/x\"], \"recurse\": 1}", "{\"folders\": [7]}", "{"}) {
    auto refused = Post("/api/import", bad);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << bad;
  }
  // Bodies and addresses beyond their limits are refused before they are read.
  auto large = Post("/api/import", std::string(100 * 1024, ' '));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  auto longAddress = client_->Get(("/api/songs?q=" + std::string(20000, 'a')).c_str());
  ASSERT_TRUE(longAddress);
  EXPECT_EQ(longAddress->status, 414);
  // The demo songs of a second folder are the same songs at other paths.
  auto started = Post("/api/import", Json{{"folders", {more.string()}}}.dump());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 202) << started->body;
  const Json last = FollowToTheEnd("/api/import/events");
  EXPECT_EQ(last["kind"], "import");
  EXPECT_FALSE(last["running"]);
  EXPECT_EQ(last["summary"]["added"], 12) << last;
  EXPECT_EQ(GetJson("/api/stats")["songs"], 24);
  EXPECT_FALSE(GetJson("/api/import")["running"]);
}

TEST_F(ServeTest, AnUpdateRunsInTheBackgroundOneRunAtATimeAndReportsItsSummary) {
  const fs::path file = base_ / "file";
  std::ofstream(file) << "x";
  const std::string bad[] = {"",
                             "[]",
                             "{\"folders\": \"/x\"}",
                             "{\"folders\": [\"\"]}",
                             "{\"folders\": [7]}",
                             "{\"prune\": 1}",
                             Json{{"folders", {file.string()}}}.dump()};
  for (const std::string& body : bad) {
    auto refused = Post("/api/update", body);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << body;
    EXPECT_TRUE(Json::parse(refused->body, nullptr, false).contains("error")) << body;
  }
  EXPECT_EQ(
      httplib::Client("127.0.0.1", port_).Post("/api/update", "{}", "application/json")->status,
      403);
  EXPECT_EQ(GetJson("/api/update")["kind"], "none");

  // New files under a folder, enough that a second run, of either kind, asked for at once finds
  // the first one going.
  const fs::path bulk = FolderOfManyNames();
  auto started = Post("/api/update", Json{{"folders", {bulk.string()}}}.dump());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 202) << started->body;
  EXPECT_EQ(Json::parse(started->body)["kind"], "update");
  for (const char* path : {"/api/update", "/api/import"}) {
    auto second = Post(path, Json{{"folders", {music_.string()}}}.dump());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 409) << path;
    EXPECT_TRUE(Json::parse(second->body, nullptr, false).contains("error")) << path;
  }
  Json done = FollowToTheEnd("/api/update/events");
  EXPECT_EQ(done["kind"], "update");
  EXPECT_FALSE(done["running"]);
  EXPECT_EQ(done["summary"]["added"], 2000) << done;
  EXPECT_EQ(done["update"]["text"].get<std::string>().rfind(
                "0 changed, 0 moved, 0 gone, 2000 added, 0 unchanged", 0),
            0u)
      << done;
  EXPECT_EQ(GetJson("/api/import"), GetJson("/api/update"));
  fs::remove_all(bulk);

  // The whole library: a changed file is read again, a gone one marked, then removed by a prune.
  const fs::path gone = GetJson("/api/songs/1")["path"].get<std::string>();
  fs::remove(gone);
  std::ofstream(GetJson("/api/songs/2")["path"].get<std::string>(), std::ios::app) << "more";
  ASSERT_EQ(Post("/api/update")->status, 202);
  done = FollowToTheEnd("/api/update/events");
  EXPECT_EQ(done["update"]["changed"], 1) << done;
  EXPECT_EQ(done["update"]["gone"], 2001) << done;
  EXPECT_EQ(done["update"]["unchanged"], 10) << done;
  EXPECT_GT(done["checked"].get<int>(), 2000) << done;
  EXPECT_EQ(GetJson("/api/songs/1")["deleted"], true);
  ASSERT_EQ(Post("/api/update", "{\"prune\": true}")->status, 202);
  done = FollowToTheEnd("/api/update/events");
  EXPECT_EQ(done["update"]["gone"], 2001) << done;
  GetJson("/api/songs/1", 404);
  EXPECT_EQ(GetJson("/api/stats")["songs"], 11);
}

TEST_F(ServeTest, AnUpdateGoingWhenTheServerStopsIsStoppedAndWhatItStoredIsKept) {
  const fs::path bulk = FolderOfManyNames();
  auto started = Post("/api/update", Json{{"folders", {bulk.string()}}}.dump());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  StopServer();
  std::string out;
  ASSERT_EQ(Mervale({"count"}, &out), 0);
  const int songs = std::atoi(out.c_str());
  EXPECT_GE(songs, 12) << out;
  EXPECT_LE(songs, 2012) << out;
}

TEST_F(ServeTest, AnInterruptStopsTheServerWhichSavesAndExitsZero) {
  ASSERT_TRUE(Post("/api/songs/2/played"));
  server_->Interrupt();
  EXPECT_EQ(server_->Wait(), 0);
  server_.reset();
  EXPECT_FALSE(client_->Get("/api/stats"));
  std::string shown;
  ASSERT_EQ(Mervale({"show", "2"}, &shown), 0);
  EXPECT_NE(shown.find("plays:        1"), std::string::npos) << shown;
}

}  // namespace

namespace {

TEST_F(ServeTest, OtherCommandsAreRunByTheServerAndPrintWhatTheyPrintAlone) {
  const std::vector<std::vector<std::string>> commands = {
      {"count"},
      {"count", "artist:ada", "late"},
      {"ls", "artist:ada"},
      {"ls", "--json", "blue"},
      {"ls", "--format", "{id} {title}", "year<2000"},
      {"show", "1"},
      {"show", "999"},
      {"top", "3"},
      {"artists"},
      {"albums"},
      {"genres"},
      {"path"},
      {"ls", "colour:x"},
      {"show"}};
  const std::vector<CommandRun> served = RunEach(commands);
  StopServer();
  const std::vector<CommandRun> alone = RunEach(commands);
  ExpectAlike(commands, served, alone);
  EXPECT_EQ(alone[0].out, "12\n");
}

TEST_F(ServeTest, ChangesSentToTheServerAreKeptAndOnlyItsOwnTokenIsTrusted) {
  const fs::path note = TokenFile(LockHolder());
  std::string out;
  EXPECT_EQ(Mervale({"played", "2"}, &out), 0);
  EXPECT_EQ(out, "Quiet Harbour: 1 play\n");
  EXPECT_EQ(GetJson("/api/songs/2")["plays"], 1);
  auto refused =
      Post("/api/command",
           Json{{"command", "demo"}, {"args", Json::array()}, {"startFolder", "/"}}.dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  httplib::Client stranger("127.0.0.1", port_);
  auto noToken = stranger.Post(
      "/api/command",
      Json{{"command", "count"}, {"args", Json::array()}, {"startFolder", "/"}}.dump(),
      "application/json");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);

  // A false token is refused by the server: the command is refused as without one.
  std::string text = mervale_test::ReadAll(note);
  const size_t at = text.find(token_);
  ASSERT_NE(at, std::string::npos);
  std::ofstream(note, std::ios::trunc) << text.replace(at, token_.size(), std::string(32, '0'));
  EXPECT_EQ(Mervale({"count"}), 3);
  EXPECT_EQ(Mervale({"import", music_.string()}), 3);
  EXPECT_EQ(GetJson("/api/import")["kind"], "none");  // no run was started

  server_->Signal(SIGTERM);
  ASSERT_EQ(server_->Wait(), 0);
  server_.reset();
  std::string shown;
  ASSERT_EQ(Mervale({"show", "2"}, &shown), 0);
  EXPECT_NE(shown.find("plays:        1"), std::string::npos) << shown;
}

}  // namespace

namespace {

TEST_F(ServeTest, TheLockFileNamesThePortAndTheTokenIsTheUsersAlone) {
  std::string lines;
  const long server = LockHolder(&lines);
  EXPECT_EQ(lines, "port " + std::to_string(port_) + "\n");
  // What a program that reads only the holder's id takes from the lock file, and says.
  platform::ProcessLock probe;
  long holder = 0;
  EXPECT_FALSE(probe.Acquire((library_ / "Wexbridge.wdb.lock").string(), &holder));
  EXPECT_EQ(holder, server);
  // A second `serve` of the library is answered by the first with a new address of its page.
  std::string out, err;
  EXPECT_EQ(platform::RunProgram(
                {MERVALE_CLI, "--library", library_.string(), "serve", "--port", "0"}, &out, &err),
            0)
      << err;
  EXPECT_EQ(out.rfind("The library is served already; open it at http://127.0.0.1:" +
                          std::to_string(port_) + "/?token=",
                      0),
            0u)
      << out;

  const fs::path token = TokenFile(server);
  EXPECT_EQ(mervale_test::ReadAll(token), token_);
  EXPECT_EQ(fs::status(token).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(token.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(library_ / "Wexbridge.wdb.serve"));
  StopServer();
  EXPECT_FALSE(fs::exists(token));
  LockHolder(&lines);
  EXPECT_EQ(lines, "");
}

TEST_F(ServeTest, WithoutAUsableRunTimeFolderTheTokenIsKeptBesideTheLockAndLogged) {
  StopServer();
  const fs::path file = base_ / "not-a-folder", open = base_ / "open-folder";
  std::ofstream(file) << "x";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  struct Case {
    const char* name;
    const char* value;  // nullptr: unset
  };
  const std::string fileText = file.string(), openText = open.string();
  const Case cases[] = {{"unset", nullptr},
                        {"empty", ""},
                        {"relative", "run/user"},
                        {"a file", fileText.c_str()},
                        {"open to others", openText.c_str()}};
  for (const Case& c : cases) {
    if (c.value == nullptr) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      platform::SetEnvironment("XDG_RUNTIME_DIR", c.value);
    }
    port_ = 0;
    StartServer();
    platform::SetEnvironment("XDG_RUNTIME_DIR", runtime);
    const fs::path beside = library_ / "Wexbridge.wdb.serve";
    EXPECT_EQ(mervale_test::ReadAll(beside), token_) << c.name;
    EXPECT_EQ(fs::status(beside).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
    std::string out;
    EXPECT_EQ(Mervale({"count"}, &out), 0) << c.name;  // the client finds it there
    EXPECT_EQ(out, "12\n") << c.name;
    StopServer();
    EXPECT_FALSE(fs::exists(beside)) << c.name;
    EXPECT_NE(mervale_test::ReadAll(mervale_test::Root() / "state" / "test.log")
                  .find("serve: the run-time folder cannot be used"),
              std::string::npos)
        << c.name;
  }
  EXPECT_FALSE(fs::exists(open / "mervale"));
}

TEST_F(ServeTest, OpenStartsTheBrowserOnThePageAndATakenPortIsAClearFailure) {
  // A stand-in for xdg-open that notes the address it was given.
  const fs::path bin = base_ / "bin";
  fs::create_directories(bin);
  const fs::path opened = base_ / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > '" << opened.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  platform::SetEnvironment("PATH", bin.string() + ":" + path);
  // The library is held by the fixture's server; a second library is served with --open.
  const fs::path other = base_ / "other";
  platform::ChildProcess second;
  ASSERT_TRUE(
      second.Start({MERVALE_CLI, "--library", other.string(), "serve", "--port", "0", "--open"},
                   (base_ / "second.out").string(), (base_ / "second.err").string()));
  for (int i = 0; i < 500 && mervale_test::ReadAll(opened).empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  platform::SetEnvironment("PATH", path);
  // The browser is given a page only the user can read, which moves on to the printed address:
  // the address itself never shows among the processes' arguments.
  const std::string out = mervale_test::ReadAll(base_ / "second.out");
  const std::string url = mervale_test::ReadAll(opened);
  const std::string file = "file://";
  ASSERT_EQ(url.rfind(file, 0), 0u) << url;
  const fs::path page = url.substr(file.size(), url.size() - file.size() - 1);
  EXPECT_EQ(fs::status(page).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string moved = mervale_test::ReadAll(page);
  const size_t at = moved.find("url=http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << moved;
  const std::string address = moved.substr(at + 4, moved.find('"', at) - at - 4);
  EXPECT_NE(address.find("/?token="), std::string::npos) << address;
  EXPECT_NE(out.find("Open it at " + address + " "), std::string::npos) << out << address;
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_FALSE(fs::exists(page));

  // The fixture's port is taken: a server of the other library on it fails at once.
  std::string ignored, err;
  EXPECT_EQ(platform::RunProgram({MERVALE_CLI, "--library", other.string(), "serve", "--port",
                                  std::to_string(port_)},
                                 &ignored, &err),
            1);
  EXPECT_NE(err.find("cannot listen on 127.0.0.1 port " + std::to_string(port_)), std::string::npos)
      << err;
  // Serving a library that is served already gives a new address of its page.
  EXPECT_EQ(Mervale({"serve", "--port", "0"}), 0);
  for (const auto& bad : std::vector<std::vector<std::string>>{{"serve", "--port", "65536"},
                                                               {"serve", "--port", "x"},
                                                               {"serve", "--port"},
                                                               {"serve", "extra"}}) {
    EXPECT_EQ(Mervale(bad), 2) << bad.back();
  }
}

}  // namespace

namespace {

// A copy of the library folder `from` in place of `to`.
void CopyLibrary(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

TEST_F(ServeTest, ForwardedImportsUpdatesAndDumpsPrintWhatTheyPrintAlone) {
  // The music: a second demo tree, a folder with a file that is no music, a favourites list
  // naming a folder relative to the command's folder; one song's file gone, one changed.
  const fs::path more = base_ / "more", odd = base_ / "odd";
  std::string ignored, err;
  ASSERT_EQ(platform::RunProgram({MERVALE_CLI, "demo", more.string()}, &ignored, &err), 0) << err;
  fs::create_directories(odd);
  std::ofstream(odd / "noise.mp3") << "not music at all";
  fs::copy_file(GetJson("/api/songs/5")["path"].get<std::string>(), odd / "kept.mp3");
  // Relative to the folder the commands start in (the test's own), never the server's.
  const std::string here = fs::current_path().string();
  const std::string relativeMore = fs::relative(more, here).string();
  const fs::path favorites = base_ / "favorites.txt";
  std::ofstream(favorites) << "# mine\n"
                           << fs::relative(more / "Mira Sol" / "Tidal", here).string() << "\n"
                           << odd.string() << "\n";
  // A folder whose name is not UTF-8: its bytes are printed as they are.
  const fs::path latin1 = base_ / "caf\xe9";
  fs::create_directories(latin1);
  fs::copy_file(GetJson("/api/songs/6")["path"].get<std::string>(), latin1 / "song.mp3");
  // Song 1's file is gone, its twin in the second tree takes it over; song 3's is gone for good.
  const std::string movedPath = GetJson("/api/songs/1")["path"];
  fs::remove(movedPath);
  const fs::path gone = GetJson("/api/songs/3")["path"].get<std::string>();
  fs::remove(gone);
  fs::remove(more / fs::relative(gone, music_));
  std::ofstream(GetJson("/api/songs/2")["path"].get<std::string>(), std::ios::app) << "more";
  StopServer();
  const fs::path saved = base_ / "saved";
  CopyLibrary(library_, saved);

  const std::vector<std::vector<std::string>> commands = {
      {"dump"},
      {"dump", "--json"},
      {"import", "--favorites", fs::relative(favorites, here).string()},
      {"import", relativeMore},
      {"import", "--verbose", more.string()},
      {"import", "--no-recurse", (music_ / "Ada Quartet").string()},
      {"import", "--formats", "wav", more.string()},
      {"import", "--skip", (odd / "none").string(), odd.string()},
      {"import", "--favorites", (base_ / "no-such-list").string()},
      {"import", (base_ / "no-such-folder").string()},
      {"import", "--formats", "mp4"},
      {"update", "--verbose", more.string()},
      {"update"},
      {"update", "--prune", "--verbose"},
      {"update", (base_ / "gone-folder").string()},
      {"import", latin1.string()},
      // The server's dump shows its open library, which a command alone has saved at its close:
      // after changes they are alike once the server has saved too.
      {"save"},
      {"dump"},
      {"count"}};
  port_ = 0;
  StartServer();
  const std::vector<CommandRun> served = RunEach(commands);
  StopServer();
  CopyLibrary(saved, library_);
  const std::vector<CommandRun> alone = RunEach(commands);
  ExpectAlike(commands, served, alone);
  // The cases do what they are there for.
  EXPECT_NE(alone[2].out.find("4 songs added"), std::string::npos) << alone[2].out;
  EXPECT_NE(alone[2].err.find("noise.mp3 (cannot be read as music)"), std::string::npos);
  EXPECT_NE(alone[3].out.find("7 songs added, 1 moved, 3 already known"), std::string::npos)
      << alone[3].out;
  EXPECT_NE(alone[3].out.find("moved " + movedPath + " -> "), std::string::npos) << alone[3].out;
  EXPECT_NE(alone[3].out.find("Night Lines: 3 files\n"), std::string::npos) << alone[3].out;
  EXPECT_NE(alone[6].out.find("files of formats not imported"), std::string::npos);
  EXPECT_NE(alone[7].err.find("refused"), std::string::npos) << alone[7].err;
  EXPECT_EQ(alone[8].code, 1);
  EXPECT_EQ(alone[9].code, 1);
  EXPECT_EQ(alone[10].code, 2);
  EXPECT_NE(alone[12].out.find("1 changed, 0 moved, 1 gone"), std::string::npos) << alone[12].out;
  EXPECT_EQ(alone[14].code, 1);
  EXPECT_NE(alone[15].out.find(latin1.string() + ": 1 file\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ServeTest, ForwardedCommandsPrintTheirOutputAndMessagesInTheOrderTheyDoAlone) {
  // A folder with a file that is refused: its folder's line, then the refusal, then the summary.
  const fs::path odd = base_ / "odd";
  fs::create_directories(odd);
  std::ofstream(odd / "noise.mp3") << "not music at all";
  fs::copy_file(GetJson("/api/songs/5")["path"].get<std::string>(), odd / "kept.mp3");
  StopServer();
  const fs::path saved = base_ / "saved";
  CopyLibrary(library_, saved);
  const std::vector<std::vector<std::string>> commands = {
      {"import", odd.string()}, {"rm", "7", "999"}, {"update", "--verbose", odd.string()}};
  StartServer();
  const std::vector<CommandRun> served = RunEach(commands, true);
  StopServer();
  CopyLibrary(saved, library_);
  const std::vector<CommandRun> alone = RunEach(commands, true);
  ExpectAlike(commands, served, alone);
  const std::string& import = alone[0].out;
  const size_t folder = import.find(odd.string() + ": 2 files\n");
  const size_t refused = import.find("refused " + (odd / "noise.mp3").string());
  const size_t summary = import.find("1 song added");
  EXPECT_LT(folder, refused) << import;
  EXPECT_LT(refused, summary) << import;
  EXPECT_NE(summary, std::string::npos) << import;
}

// A song removed for good through the server is told only once it is saved: a server killed
// right after it has not brought it back.
TEST_F(ServeTest, AForwardedRemovalForGoodIsSavedBeforeItIsTold) {
  std::string out;
  ASSERT_EQ(Mervale({"rm", "7"}), 0);  // marked
  ASSERT_EQ(Mervale({"rm", "7"}, &out), 0);
  EXPECT_NE(out.find("Removed song 7 from the library"), std::string::npos) << out;
  server_->Signal(SIGKILL);
  server_->Wait();
  server_.reset();
  EXPECT_NE(Mervale({"show", "7"}, &out), 0) << out;
  ASSERT_EQ(Mervale({"count"}, &out), 0);
  EXPECT_EQ(out, "11\n");
}

// A command longer than a request may be is said to be too long, not the library in use.
TEST_F(ServeTest, ACommandTooLongToForwardIsSaidAndNotRun) {
  std::string out, err;
  EXPECT_EQ(platform::RunProgram({MERVALE_CLI, "--library", library_.string(), "ls",
                                  "title:" + std::string(70000, 'x')},
                                 &out, &err),
            kExitUsage);
  EXPECT_NE(err.find("the command is too long to hand to the server"), std::string::npos) << err;
  EXPECT_EQ(out, "");
}

TEST_F(ServeTest, ForwardedRunWhileAnotherGoesIsRefusedAndTheFirstEndsWell) {
  const fs::path bulk = FolderOfManyNames();
  auto first = StartCommand({"import", bulk.string()}, "first");
  AwaitRunning();
  for (const auto& second : std::vector<std::vector<std::string>>{
           {"import", music_.string()}, {"update"}, {"update", "--prune", music_.string()}}) {
    std::string out, err;
    std::vector<std::string> args = {MERVALE_CLI, "--library", library_.string()};
    args.insert(args.end(), second.begin(), second.end());
    EXPECT_EQ(platform::RunProgram(args, &out, &err), 3) << second[0];
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("the server at http://127.0.0.1:" + std::to_string(port_) +
                       "/ is running an import or update already; this " + second[0] +
                       " was not started"),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(first->Wait(), 0);
  const std::string out = mervale_test::ReadAll(base_ / "first.out");
  EXPECT_NE(out.find("2000 songs added, 0 already known"), std::string::npos) << out;
  EXPECT_NE(out.find("bulk: 2000 files\n"), std::string::npos) << out;
  EXPECT_EQ(GetJson("/api/stats")["songs"], 2012);
}

TEST_F(ServeTest, ForwardedImportStoppedWithItsCommandKeepsWhatTheServerStored) {
  struct Case {
    int signal;
    int code;         // the command's
    bool summarised;  // it prints the stopped import's summary, as alone
  };
  // Ctrl-C stops the import and prints its summary; SIGTERM ends the command by the signal, as
  // alone, after the server stopped the run; a command killed outright loses its event stream,
  // and the server stops the run it started.
  const Case cases[] = {
      {SIGINT, 130, true}, {SIGTERM, 128 + SIGTERM, false}, {SIGKILL, 128 + SIGKILL, false}};
  int songs = 12;
  for (const Case& c : cases) {
    const std::string name = "bulk" + std::to_string(c.signal);
    const fs::path bulk = FolderOfManyNames(name, 4000);
    auto command = StartCommand({"import", bulk.string()}, name);
    AwaitRunning();
    command->Signal(c.signal);
    EXPECT_EQ(command->Wait(), c.code) << c.signal;
    const Json run = AwaitEnded();
    EXPECT_TRUE(run["summary"]["stopped"]) << c.signal << run;
    const int added = run["summary"]["added"];
    EXPECT_LT(added, 4000) << c.signal;
    const std::string out = mervale_test::ReadAll(base_ / (name + ".out"));
    EXPECT_EQ(out.find("Stopped. " + std::to_string(added) + " songs added") != std::string::npos,
              c.summarised)
        << c.signal << out;
    songs += added;
    EXPECT_EQ(GetJson("/api/stats")["songs"], songs) << c.signal;
  }
  // What the stopped runs stored is kept.
  StopServer();
  std::string out;
  ASSERT_EQ(Mervale({"count"}, &out), 0);
  EXPECT_EQ(out, std::to_string(songs) + "\n");
}

TEST_F(ServeTest, ForwardedRunWhoseServerGoesAwaySaysSoAndFails) {
  const fs::path bulk = FolderOfManyNames("bulk", 4000);
  auto command = StartCommand({"import", bulk.string()}, "lost");
  AwaitRunning();
  server_->Signal(SIGKILL);
  server_->Wait();
  server_.reset();
  EXPECT_EQ(command->Wait(), 1);
  const std::string err = mervale_test::ReadAll(base_ / "lost.err");
  EXPECT_NE(err.find("lost the server at http://127.0.0.1:" + std::to_string(port_) +
                     "/ before the import ended"),
            std::string::npos)
      << err;
  EXPECT_EQ(mervale_test::ReadAll(base_ / "lost.out").find("songs added"), std::string::npos);
}

// A copy of the program with no web server's module where it looks: serve says so and fails
// before it opens the library; the commands the server would run, an import among them, report
// the library in use as with no server; the others run as ever.
TEST_F(ServeTest, WithoutItsModuleTheProgramSaysSoAndCommandsFindTheLibraryInUse) {
  const fs::path alone = base_ / "alone" / "bin" / "mervale";
  fs::create_directories(alone.parent_path());
  fs::copy_file(MERVALE_CLI, alone);
  const std::string library = library_.string();
  const std::string missing = (base_ / "alone" / "lib").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // a part of the message
  };
  const Case cases[] = {
      {{"serve", "--port", "0"}, 1, "mervale: the web server's module " + missing},
      {{"count"}, 3, "is in use by process"},
      {{"import", music_.string()}, 3, "is in use by process"},
      {{"--version"}, 0, ""},
  };
  for (const Case& test : cases) {
    std::vector<std::string> args = {alone.string(), "--library", library};
    args.insert(args.end(), test.args.begin(), test.args.end());
    std::string out, err;
    EXPECT_EQ(platform::RunProgram(args, &out, &err), test.code) << test.args[0] << ": " << err;
    EXPECT_NE(err.find(test.err), std::string::npos) << test.args[0] << ": " << err;
    if (test.code != 0) {
      EXPECT_NE(err.find("cannot be loaded"), std::string::npos) << err;
    }
  }
  // The server was never reached: it still holds the library it began with.
  std::string out;
  ASSERT_EQ(Mervale({"count"}, &out), 0);
  EXPECT_EQ(out, "12\n");
}

}  // namespace

namespace {

// A table run by the server fits the terminal of the command that sent it, as alone: the
// terminal goes with the command; a terminal described wrongly is taken for none.
TEST_F(ServeTest, ForwardedListingsFitTheTerminalOfTheCommand) {
  auto run = [&](const Json& terminal) {
    Json body{{"command", "ls"}, {"args", Json::array()}, {"startFolder", "/"}};
    if (!terminal.is_null()) body["terminal"] = terminal;
    auto answer = Post("/api/command", body.dump());
    EXPECT_TRUE(answer);
    if (!answer) return std::string();
    EXPECT_EQ(answer->status, 200) << answer->body;
    return Json::parse(answer->body)["out"].get<std::string>();
  };
  const std::string none = run(Json());
  const std::string narrow = run(Json{{"width", 30}, {"colour", false}});
  EXPECT_NE(narrow, none);
  for (size_t at = 0; at < narrow.size();) {
    const size_t end = narrow.find('\n', at);
    EXPECT_LE(platform::TextCells(narrow.substr(at, end - at)), 30u) << narrow.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_NE(run(Json{{"width", 30}, {"colour", true}}).find("\033["), std::string::npos);
  for (const Json& bad :
       {Json{{"width", "x"}, {"colour", 3}}, Json{{"width", -5}}, Json(7), Json{{"width", 1e9}}}) {
    EXPECT_EQ(run(bad), none) << bad;
  }
  std::string alone;
  StopServer();
  ASSERT_EQ(Mervale({"ls"}, &alone), 0);
  EXPECT_EQ(alone, none);
}

}  // namespace

namespace {

// A post that needs no body is taken without one (no Content-Length at all, as curl -X POST).
TEST_F(ServeTest, APostThatNeedsNoBodyIsTakenWithoutOne) {
  RawConnection bare(port_);
  ASSERT_TRUE(bare.connected());
  ASSERT_TRUE(
      bare.Send("POST /api/songs/3/played HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                "\r\nX-Mervale-Token: " + token_ + "\r\nConnection: close\r\n\r\n"));
  const std::string answer = bare.ReadFor(5000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"plays\":1"), std::string::npos) << answer;
}

// The value of cookie `name` that an answer sets; empty when it sets none.
std::string CookieSet(const httplib::Result& result, const std::string& name) {
  const std::string line = result->get_header_value("Set-Cookie");
  if (line.rfind(name + "=", 0) != 0) return "";
  return line.substr(name.size() + 1, line.find(';') - name.size() - 1);
}

// Every route needs the run's secret; a browser gets it once from the printed address, as an
// HttpOnly, SameSite=Strict cookie, and may use it only from the server's own origin. Nothing
// secret is in what the page's address answers without it, and no answer may be embedded
// elsewhere.
TEST_F(ServeTest, EveryRouteNeedsTheRunsSecretWhichABrowserGetsOnceFromTheAddress) {
  httplib::Client browser("127.0.0.1", port_);
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  const std::string key = login_.substr(login_.find("?token=") + 7);
  const std::string cookieName = "mervale-" + std::to_string(port_);

  // The key opens the page once: a cookie, and on to the address without the key.
  auto opened = browser.Get(login_.substr(self.size()).c_str());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
  const std::string cookie = CookieSet(opened, cookieName);
  ASSERT_EQ(cookie.size(), 32u) << opened->get_header_value("Set-Cookie");
  EXPECT_NE(cookie, token_);
  EXPECT_NE(opened->get_header_value("Set-Cookie").find("; HttpOnly; SameSite=Strict"),
            std::string::npos);
  EXPECT_NE(opened->body.find("url=/\""), std::string::npos) << opened->body;
  EXPECT_EQ(opened->body.find(key), std::string::npos);

  const std::string withCookie = cookieName + "=" + cookie;
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {"the page without the secret", "GET", "/", {}, 403},
      {"the API without it", "GET", "/api/stats", {}, 403},
      {"audio without it", "GET", "/api/songs/0/audio", {}, 403},
      {"a change without it", "POST", "/api/songs/0/played", {}, 403},
      {"a key used already", "GET", "/?token=" + key, {}, 403},
      {"a key made up", "GET", "/?token=" + std::string(32, '0'), {}, 403},
      {"another cookie", "GET", "/api/stats", {{"Cookie", cookieName + "=" + token_}}, 403},
      {"the cookie of another port", "GET", "/api/stats", {{"Cookie", "mervale-1=" + cookie}}, 403},
      {"the page with the cookie", "GET", "/", {{"Cookie", withCookie}}, 200},
      {"the API with it", "GET", "/api/stats", {{"Cookie", "a=b; " + withCookie}}, 200},
      {"audio with it", "GET", "/api/songs/0/audio", {{"Cookie", withCookie}}, 200},
      {"audio asked for by the page",
       "GET",
       "/api/songs/0/audio",
       {{"Cookie", withCookie}, {"Sec-Fetch-Site", "same-origin"}},
       200},
      {"audio embedded by another site",
       "GET",
       "/api/songs/0/audio",
       {{"Cookie", withCookie}, {"Sec-Fetch-Site", "cross-site"}},
       403},
      {"audio embedded by another port of this machine",
       "GET",
       "/api/songs/0/audio",
       {{"Cookie", withCookie}, {"Sec-Fetch-Site", "same-site"}},
       403},
      {"a read from a foreign origin",
       "GET",
       "/api/stats",
       {{"Cookie", withCookie}, {"Origin", "http://evil.example"}},
       403},
      {"a change from the page",
       "POST",
       "/api/songs/0/played",
       {{"Cookie", withCookie}, {"Origin", self}},
       200},
      {"a change from another port",
       "POST",
       "/api/songs/0/played",
       {{"Cookie", withCookie}, {"Origin", "http://127.0.0.1:1"}},
       403},
      {"a program's change from a foreign origin",
       "POST",
       "/api/songs/0/played",
       {{"X-Mervale-Token", token_}, {"Origin", "http://evil.example"}},
       403},
  };
  for (const Case& c : cases) {
    auto result = std::string(c.method) == "GET"
                      ? browser.Get(c.path.c_str(), c.headers)
                      : browser.Post(c.path.c_str(), c.headers, "", "application/json");
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what << ": " << result->body.substr(0, 200);
    EXPECT_EQ(result->get_header_value("Cross-Origin-Resource-Policy"), "same-origin") << c.what;
    EXPECT_FALSE(result->has_header("Set-Cookie")) << c.what;
    if (c.status == 403) {
      for (const std::string& secret : {token_, cookie, key}) {
        EXPECT_EQ(result->body.find(secret), std::string::npos) << c.what;
      }
    }
    if (c.path == "/" && c.status == 403) {
      EXPECT_NE(result->body.find("mervale serve"), std::string::npos) << c.what;
    }
  }
  EXPECT_EQ(GetJson("/api/songs/0")["plays"], 1);  // the one change from the page
}

// Another user of the machine can read neither the run's token nor anything but the small page.
TEST_F(ServeTest, AnotherUserOfTheMachineGetsNeitherTheTokenNorTheLibrary) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  const fs::path note = TokenFile(LockHolder());
  const std::string noteText = note.string();
  const int port = port_;
  const std::string token = token_;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Bit 1: the token's file could be read; 2: the page held a secret or no refusal; 4: the API
    // answered; 8: the user could not be switched to.
    int found = 0;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(8);
    const int file = open(noteText.c_str(), O_RDONLY);
    if (file >= 0) found |= 1;
    for (const char* path : {"/", "/api/stats", "/api/songs/0/audio"}) {
      RawConnection connection(port);
      const std::string request = std::string("GET ") + path +
                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nConnection: close\r\n\r\n";
      if (!connection.connected() || !connection.Send(request)) continue;
      const std::string answer = connection.ReadFor(3000);
      if (answer.rfind("HTTP/1.1 403", 0) != 0 || answer.find(token) != std::string::npos) {
        found |= std::string(path) == "/" ? 2 : 4;
      }
    }
    _exit(found);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A server killed leaves its token's file; the next one to start removes it (and any other such
// file of a process that is gone), keeping those of a process that runs.
TEST_F(ServeTest, TheFilesOfAKilledServerAreRemovedByTheNextOne) {
  const fs::path left = TokenFile(LockHolder());
  server_->Signal(SIGKILL);
  server_->Wait();
  server_.reset();
  ASSERT_TRUE(fs::exists(left));
  const fs::path running = TokenFile(platform::CurrentProcessId());
  std::ofstream(running) << "kept";
  StartServer();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(TokenFile(LockHolder())));
  fs::remove(running);
}

// Idle clients and clients that send their head slowly hold nobody else up, and each is cut off
// within seconds; so is the wait of a forwarded command.
TEST_F(ServeTest, SlowAndIdleClientsHoldNoOneUpAndAreCutOff) {
  std::vector<std::unique_ptr<RawConnection>> idle, slow;
  for (int i = 0; i < 200; i++) idle.push_back(std::make_unique<RawConnection>(port_));
  for (int i = 0; i < 20; i++) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->Send("GET /api/stats HTTP/1.1\r\n"));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // A header line a second from each slow client, until the test ends.
    for (int i = 0; i < 15 && !done; i++) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      for (auto& connection : slow) (void)connection->Send("X-Slow: " + std::to_string(i) + "\r\n");
    }
  });
  // The trickle ends with the test, whichever way the test ends.
  struct Joined {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Joined() {
      done = true;
      thread.join();
    }
  } joined{done, trickle};
  // Meanwhile the API answers and a forwarded command runs, each well within its client's wait
  // (a few seconds, where the slow clients alone would hold them for the length of the test).
  httplib::Client quick("127.0.0.1", port_);
  quick.set_read_timeout(5);
  quick.set_default_headers({{"X-Mervale-Token", token_}});
  for (int i = 0; i < 3; i++) {
    auto stats = quick.Get("/api/stats");
    ASSERT_TRUE(stats) << i;
    EXPECT_EQ(stats->status, 200);
    std::string out;
    EXPECT_EQ(Mervale({"count"}, &out), 0);
    EXPECT_EQ(out, "12\n");
  }
  // The slow ones are cut off by the request's deadline, the idle ones by their wait.
  for (auto& connection : slow) {
    bool closed = false;
    const std::string answer = connection->ReadFor(9000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.find("200 OK"), std::string::npos) << answer;
  }
  for (auto& connection : idle) {
    bool closed = false;
    connection->ReadFor(5000, &closed);
    EXPECT_TRUE(closed);
  }
}

// A body is bounded however it is sent: one that says it is too long is refused before it is
// sent, a chunked one as soon as it passes the bound; neither is kept.
TEST_F(ServeTest, BodiesAreBoundedHoweverTheyAreSent) {
  const std::string head =
      "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Mervale-Token: " + token_ + "\r\nContent-Type: application/json\r\n";
  {
    RawConnection told(port_);
    ASSERT_TRUE(told.Send(head + "Content-Length: 300000000\r\n\r\n"));
    bool closed = false;
    const std::string answer = told.ReadFor(3000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_TRUE(closed);
  }
  for (const bool token : {true, false}) {
    RawConnection chunked(port_);
    std::string start = head + "Transfer-Encoding: chunked\r\n\r\n";
    if (!token) start.replace(start.find(token_), token_.size(), std::string(32, '0'));
    ASSERT_TRUE(chunked.Send(start));
    const std::string chunk = "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
    size_t sent = 0;
    // Up to 300 MB, until the server answers or closes.
    while (sent < 300u * 1024 * 1024 && !chunked.Readable(0)) {
      const int room = chunked.SendIfRoom(chunk);
      if (room < 0) break;
      if (room == 0) {
        (void)chunked.Readable(50);
        continue;
      }
      sent += 0x2000;
    }
    EXPECT_LT(sent, 8u * 1024 * 1024) << "the body was read on";
    const std::string answer = chunked.ReadFor(3000);
    EXPECT_EQ(answer.rfind(token ? "HTTP/1.1 413" : "HTTP/1.1 403", 0), 0u) << answer;
  }
  EXPECT_EQ(GetJson("/api/stats")["songs"], 12);  // the server is as it was
}

}  // namespace

TEST_F(ServeTest, PlaylistsAreMadeFilledReorderedAndExportedWithTheToken) {
  // Without the token nothing is made.
  auto refused = httplib::Client("127.0.0.1", port_)
                     .Post("/api/playlists", R"({"name":"Road"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto made = Post("/api/playlists", R"({"name":"Road"})");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 201) << made->body;
  const int id = Json::parse(made->body)["id"];
  const std::string at = "/api/playlists/" + std::to_string(id);

  auto added = Post(at + "/add", R"({"songs":[3,1,5]})");
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200) << added->body;
  auto inserted = Post(at + "/add", R"({"songs":[0],"at":1})");
  ASSERT_TRUE(inserted);
  auto moved = Post(at + "/move", R"({"from":1,"to":4})");
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->status, 200) << moved->body;
  auto removed = Post(at + "/remove", R"({"positions":[2]})");
  ASSERT_TRUE(removed);
  const Json playlist = Json::parse(removed->body);
  std::vector<int> ids;
  for (const Json& item : playlist["items"]) ids.push_back(item["song"]["id"]);
  EXPECT_EQ(ids, (std::vector<int>{3, 5, 0}));
  EXPECT_EQ(playlist["items"][0]["position"], 1);
  EXPECT_EQ(GetJson(at)["items"].size(), 3u);

  // Mistakes change nothing and say why.
  for (const auto& [path, body, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {at + "/add", R"({"songs":[999]})", 404},
           {at + "/add", R"({"songs":"3"})", 400},
           {at + "/move", R"({"from":1,"to":9})", 400},
           {at + "/remove", "not json", 400},
           {"/api/playlists/77/add", R"({"songs":[1]})", 404},
           {"/api/playlists", R"({"name":"road"})", 400}}) {
    auto answer = Post(path, body);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, status) << path << " " << body << ": " << answer->body;
    EXPECT_TRUE(Json::parse(answer->body, nullptr, false).contains("error")) << answer->body;
  }
  EXPECT_EQ(GetJson(at)["items"].size(), 3u);

  // A saved search beside it; the list shows both.
  auto search = Post("/api/playlists", R"({"name":"Ada","query":"artist:ada","sort":"-title"})");
  ASSERT_TRUE(search);
  ASSERT_EQ(search->status, 201) << search->body;
  const Json lists = GetJson("/api/playlists")["playlists"];
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["name"], "Road");
  EXPECT_EQ(lists[1]["search"]["query"], "artist:ada");
  EXPECT_EQ(lists[1]["songs"], 3);
  auto searchChange = Post("/api/playlists/" + std::to_string(lists[1]["id"].get<int>()) + "/add",
                           R"({"songs":[1]})");
  ASSERT_TRUE(searchChange);
  EXPECT_EQ(searchChange->status, 409) << searchChange->body;

  auto file = client_->Get((at + "/m3u8").c_str());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->body.rfind("#EXTM3U\n#PLAYLIST:Road\n#EXTINF:", 0), 0u) << file->body;
  // Named after the playlist where the browser reads RFC 5987, after its identifier elsewhere.
  EXPECT_EQ(file->get_header_value("Content-Disposition"),
            "attachment; filename=\"playlist-" + std::to_string(id) +
                ".m3u8\"; filename*=UTF-8''Road.m3u8");
  EXPECT_NE(file->body.find("\n" + GetJson("/api/songs/5")["path"].get<std::string>() + "\n"),
            std::string::npos);

  auto renamed = Post(at + "/rename", "{\"name\":\"Trip \xC3\xA9\"}");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(Json::parse(renamed->body)["name"], "Trip \xC3\xA9");
  // The name's bytes as RFC 5987 escapes them (a client shows them decoded, so read bare).
  RawConnection bare(port_);
  ASSERT_TRUE(bare.connected());
  ASSERT_TRUE(bare.Send("GET " + at + "/m3u8 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\nX-Mervale-Token: " + token_ + "\r\nConnection: close\r\n\r\n"));
  const std::string answer = bare.ReadFor(5000);
  EXPECT_NE(answer.find("; filename*=UTF-8''Trip%20%C3%A9.m3u8\r\n"), std::string::npos) << answer;
  auto deleted = Post(at + "/delete");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(Json::parse(deleted->body)["deleted"], id);
  GetJson(at, 404);
  // The command sees what the page made, run by the server.
  std::string out;
  ASSERT_EQ(Mervale({"playlist", "ls", "--json"}, &out), 0);
  EXPECT_NE(out.find("\"name\":\"Ada\""), std::string::npos) << out;
}

TEST_F(ServeTest, ACoverComesFromBesideTheSongWithCachingHeadersOrIsAPlaceholder) {
  const std::string song = GetJson("/api/songs/0")["path"];
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "cover bytes";
  std::ofstream(fs::path(song).parent_path() / "Folder.jpg", std::ios::binary) << jpeg;
  auto cover = client_->Get("/api/songs/0/cover");
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->status, 200);
  EXPECT_EQ(cover->body, jpeg);
  EXPECT_EQ(cover->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(cover->get_header_value("X-Mervale-Cover"), "folder");
  EXPECT_NE(cover->get_header_value("Cache-Control").find("max-age="), std::string::npos);
  const std::string tag = cover->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  auto again = client_->Get("/api/songs/0/cover", {{"If-None-Match", tag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());

  // An album's cover is its first song's.
  const Json albums = GetJson("/api/albums");
  const std::string album = GetJson("/api/songs/0")["album"];
  int first = -1;
  for (const Json& each : albums) {
    if (each["album"] == album) first = each["song"];
  }
  ASSERT_GE(first, 0) << albums;
  auto albumCover = client_->Get(("/api/songs/" + std::to_string(first) + "/cover").c_str());
  ASSERT_TRUE(albumCover);
  EXPECT_EQ(albumCover->body, jpeg);

  // A song of another folder has none: the placeholder, an image all the same.
  auto none = client_->Get("/api/songs/3/cover");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 200);
  EXPECT_EQ(none->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(none->get_header_value("X-Mervale-Cover"), "none");
  EXPECT_NE(none->get_header_value("ETag"), tag);
  GetJson("/api/songs/999/cover", 404);
}
