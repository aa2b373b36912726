// A first run of the library through its facade, from nothing: the registry names the library
// folder only as "SpinwellDir", so Initialize stores "LibraryPath" in the registry, finds no
// library, creates it and opens it; then songs are added, saved, edited, deleted and the engine
// is shut down. Once with a crash at every file-system step (the registry store's writes
// included), once with every step failing: the next start must find the library where the last
// one put it, holding what was saved, and no answer may report as done what was not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/MVRENG_CMervale.h"
#include "platform/FaultInjection.h"
#include "platform/ForkRun.h"
#include "platform/Registry.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"

#include "tests/reliability/LibraryChanges.h"
#include "tests/reliability/LibraryImage.h"
#include "tests/reliability/ScratchDrive.h"

namespace mervale_test {
namespace {

namespace fs = std::filesystem;

constexpr int kCrashExit = 86;
constexpr int kMaxReports = 10;

// The songs the session's answers say the library holds: file path to title.
using SongModel = std::map<std::string, std::string>;

// Points the registry store into the scratch drive for the test and back afterwards.
class ScratchRegistry {
 public:
  explicit ScratchRegistry(const fs::path& folder) : folder_(folder / "registry") {
    const char* old = std::getenv("WEXBRIDGE_REGISTRY");
    old_ = old == nullptr ? "" : old;
    setenv("WEXBRIDGE_REGISTRY", folder_.c_str(), 1);
  }
  ~ScratchRegistry() { setenv("WEXBRIDGE_REGISTRY", old_.c_str(), 1); }
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  // A registry that names the library folder only as "SpinwellDir".
  void Reset() const {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    HKEY key = nullptr;
    const char folder[] = "C:\\Lib\\";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wexbridge\\Spinwell", &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "SpinwellDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                             sizeof(folder)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

 private:
  fs::path folder_;
  std::string old_;
};

std::string PathOf(int n);

// One run of the session on a fresh engine, keeping the model of what its answers claim.
class FirstRun {
 public:
  SongModel model;
  bool shutDown = false;

  // Runs every step; `afterStep` is called after each with the number of steps done.
  void Run(const std::function<void(int)>& afterStep) {
    int done = 0;
    const auto step = [&](bool) { afterStep(++done); };
    step(engine_.Initialize(&database_));
    for (int n = 0; n < 3; n++) step(Add(n));
    step(engine_.WriteDB());
    step(Add(3));
    step(Update(1));
    step(Remove(0));
    shutDown = engine_.Shutdown(nullptr);
    step(shutDown);
  }

  // With the faults gone: shuts down what the session could not.
  bool Finish() { return shutDown || engine_.database == nullptr || engine_.Shutdown(nullptr); }

 private:
  bool Add(int n) {
    TMVR_Song song;
    CopyCString(song.FilePath, PathOf(n).c_str());
    CopyCString(song.Title, ("Title " + std::to_string(n)).c_str());
    song.SongID = -1;
    const int32_t id = engine_.AddSong(song, false);
    // 0 is both the first song's identifier and AddSong's failure answer: only a look tells.
    TMVR_Song stored;
    if (id < 0 || (id == 0 && !engine_.FindSongByPath(stored, PathOf(n).c_str(), 0))) return false;
    ids_[n] = id;
    model[PathOf(n)] = song.Title;
    return true;
  }

  bool Update(int n) {
    TMVR_Song song;
    if (ids_.count(n) == 0 || !engine_.GetSong(ids_[n], song, false)) return false;
    CopyCString(song.Title, "Renamed");
    if (!engine_.UpdateSong(song)) return false;
    model[PathOf(n)] = "Renamed";
    return true;
  }

  // The first delete marks the song, the second removes it.
  bool Remove(int n) {
    if (ids_.count(n) == 0 || !engine_.DeleteSong(ids_[n], false) ||
        !engine_.DeleteSong(ids_[n], false)) {
      return false;
    }
    model.erase(PathOf(n));
    return true;
  }

  CDBWexbridge database_;
  MVRENG_CMervale engine_;
  std::map<int, int32_t> ids_;
};

// The file paths of the session's songs.
std::string PathOf(int n) { return "C:\\Music\\" + std::to_string(n) + ".mp3"; }
constexpr int kSongs = 4;

// What the next start finds: its Initialize must succeed on C:\Lib\Wexbridge.wdb without setting
// a file aside. Fills `songs` with the session's songs it holds and answers the fault, or empty.
std::string StartAgain(SongModel* songs) {
  CDBWexbridge database;
  MVRENG_CMervale engine;
  if (!engine.Initialize(&database)) return "the next start fails";
  std::string fault;
  if (std::string(engine.path) != kLibraryPath) fault = std::string("it opens ") + engine.path;
  songs->clear();
  for (int n = 0; n < kSongs; n++) {
    TMVR_Song song;
    if (engine.FindSongByPath(song, PathOf(n).c_str(), 0)) {
      (*songs)[PathOf(n)] = FixedTextString(song.Title);
    }
  }
  if (!engine.Shutdown(nullptr)) fault = "the next start cannot shut down";
  for (const fs::directory_entry& entry : fs::directory_iterator(LibraryFolderHostPath())) {
    if (entry.path().filename().string().find(".unreadable") != std::string::npos) {
      fault = "the next start set the library aside";
    }
  }
  return fault;
}

void ResetFirstRun(const ScratchRegistry& registry) {
  fs::remove_all(LibraryFolderHostPath());
  fs::create_directories(LibraryFolderHostPath());
  fs::remove("wdb.log");
  registry.Reset();
}

// The library file as the crash test compares it: missing, or its image.
struct FileState {
  bool present = false;
  LibraryImage image;
  bool operator==(const FileState&) const = default;
};

FileState ReadFileState() {
  FileState state;
  std::string why;
  state.present = ReadImage(LibraryHostPath(), &state.image, &why);
  if (!state.present) state.image.clear();
  return state;
}

class FirstRunTest : public testing::Test {
 protected:
  ScratchDrive drive;
  ScratchRegistry registry{drive.Folder()};

  // A run without faults: the steps taken when each step of the session had ended, and the
  // library file before the session and after each step.
  void Record() {
    ResetFirstRun(registry);
    platform::ClearFaults();
    files.push_back(ReadFileState());
    FirstRun run;
    run.Run([this](int) {
      stepsAfter.push_back(platform::FaultStepsTaken());
      files.push_back(ReadFileState());
    });
    ASSERT_TRUE(run.shutDown);
  }

  std::vector<int64_t> stepsAfter;
  std::vector<FileState> files;
};

// A crash (the process killed) leaves the state before or after the step running; a power cut
// may also leave an earlier one, but always a whole one that the next start opens.
TEST_F(FirstRunTest, ACrashOrPowerCutAtAnyStepLeavesALibraryTheNextStartOpens) {
  Record();
  for (const platform::FaultAction action :
       {platform::FaultAction::kCrash, platform::FaultAction::kPowerCut}) {
    const bool powerCut = action == platform::FaultAction::kPowerCut;
    SCOPED_TRACE(powerCut ? "power cut" : "crash");
    int tried = 0;
    int lost = 0;
    for (int64_t k = 1; k <= stepsAfter.back(); k++) {
      ResetFirstRun(registry);
      const platform::ChildOutcome outcome = platform::RunInChild([k, action] {
        platform::ClearFaults();
        platform::SetFaultAt(k, action, 0);
        FirstRun run;
        run.Run([](int) {});
        return 0;
      });
      ASSERT_TRUE(outcome.exited && outcome.exitCode == kCrashExit) << "step " << k;
      tried++;
      size_t done = 0;  // steps ended before the crash
      while (stepsAfter[done] < k) done++;
      const FileState found = ReadFileState();
      const auto first = files.begin() + (powerCut ? 0 : static_cast<long>(done));
      const auto last = files.begin() + static_cast<long>(done) + 2;
      std::string fault;
      if (std::find(first, last, found) == last) {
        fault = found.present ? "the file holds no state it may hold: " +
                                    Difference(found.image, files[done + 1].image)
                              : "the library file is missing or damaged";
      }
      SongModel songs;
      if (fault.empty()) fault = StartAgain(&songs);
      if (fault.empty()) continue;
      if (++lost <= kMaxReports) ADD_FAILURE() << "step " << k << ": " << fault;
    }
    std::printf("First run: %s points tried: %d, libraries lost: %d\n",
                powerCut ? "power-cut" : "crash", tried, lost);
    EXPECT_EQ(lost, 0);
  }
}

TEST_F(FirstRunTest, NoFailingStepIsReportedAsDoneAndTheNextStartHasWhatWasReported) {
  Record();
  int injected = 0;
  int falseSuccesses = 0;
  int reports = 0;
  const int kErrors[] = {ENOSPC, EACCES, EIO, 0};  // 0: the disk is full from that step on
  for (int error : kErrors) {
    for (int64_t k = 1; k <= stepsAfter.back(); k++) {
      ResetFirstRun(registry);
      platform::ClearFaults();
      if (error == 0) {
        platform::SetDiskFullFrom(k);
      } else {
        platform::SetFaultAt(k, platform::FaultAction::kFail, error);
      }
      FirstRun run;
      run.Run([](int) {});
      injected++;
      platform::ClearFaults();
      std::string fault;
      if (!run.Finish()) fault = "no shutdown succeeded once the fault was gone";
      SongModel found;
      if (fault.empty()) fault = StartAgain(&found);
      if (fault.empty() && found != run.model) {
        fault = "the library holds " + std::to_string(found.size()) + " songs, the answers said " +
                std::to_string(run.model.size());
      }
      if (fault.empty()) continue;
      falseSuccesses++;
      if (++reports <= kMaxReports) {
        ADD_FAILURE() << "error " << error << " at step " << k << ": " << fault;
      }
    }
  }
  std::printf("First run: faults injected: %d, false successes: %d\n", injected, falseSuccesses);
  EXPECT_EQ(falseSuccesses, 0);
}

}  // namespace
}  // namespace mervale_test
