// Tests of the registry stand-in: exact bytes and types, names without regard to case, keys and
// values deleted, persistence and re-reading, a damaged store, and writes that fail or crash at
// any step without leaving a half-written store.

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Log.h"

#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The tests write through the Reg calls and then look at the result in two ways: through a fresh
// open of the key, or as the raw bytes of the store file. The fixture erases the registry and
// clears faults before and after each test, so no keys or armed faults carry over. Another process
// is imitated by renaming a new file over the store, which the next open has to notice and read.
// The fault tests repeat one small write with a fault at step 1, 2, 3 and so on, starting each
// time from the same saved file.
const BYTE* Bytes(const char* text) { return reinterpret_cast<const BYTE*>(text); }

using mervale_test::ReadAll;

// Replaces the store file as another process would: a new file renamed over it.
void ReplaceStore(const std::string& bytes) {
  const fs::path file = platform::RegistryStoreFile();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename. A stream still open could put a store in place whose bytes are not all
  // written.
  std::ofstream(file.string() + ".other", std::ios::binary) << bytes;
  fs::rename(file.string() + ".other", file);
}

HKEY CreateKey(const char* path) {
  HKEY key = nullptr;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The test goes on after a failure, with whatever handle the call left. The caller
  // closes the handle.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS) << path;
  return key;
}

// The value as a fresh open of the store sees it; "" when missing.
std::string StoredValue(const char* keyPath, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return "";
  }
  char data[512];
  DWORD size = sizeof data;
  const LONG status =
      RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // The length comes from size, so a stored NUL is part of the result and has to be in the
  // expected text too. A missing key, a missing value, an empty value and one over 512 bytes all
  // give "".
  return status == ERROR_SUCCESS ? std::string(data, size) : "";
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    platform::EraseRegistry();
  }
  // Runs after a failed ASSERT as well, so a test that stops early cannot leave a fault armed for
  // the next one.
  void TearDown() override {
    platform::ClearFaults();
    platform::EraseRegistry();
  }
};

TEST_F(RegistryTest, AValueKeepsItsTypeAndExactBytes) {
  HKEY key = CreateKey("Software\\Wexbridge\\Spinwell");
  BYTE buffer[260];
  // The filler makes the tail recognisable: 8 bytes of text with its NUL, then 252 bytes of 0x5A.
  // A store that treated REG_SZ as a C string would lose the tail and fail the comparison of all
  // 260 bytes.
  std::memset(buffer, 0x5A, sizeof buffer);
  std::memcpy(buffer, "D:\\App\\", 8);  // NUL included; the bytes after it are kept too
  ASSERT_EQ(RegSetValueExA(key, "LibraryPath", 0, REG_SZ, buffer, 260), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "NoNul", 0, REG_BINARY, Bytes("abc"), 3), ERROR_SUCCESS);
  // Null data is accepted because the size is 0; with size 1 the same pointer is refused as an
  // invalid parameter.
  ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_DWORD, nullptr, 0), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  // With a null buffer the call only reports type and size, which is how a caller learns how much
  // room it needs.
  ASSERT_EQ(RegQueryValueExA(key, "librarypath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 260u);
  BYTE read[300];
  size = sizeof read;
  ASSERT_EQ(RegQueryValueExA(key, "LibraryPath", nullptr, nullptr, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 260u);
  EXPECT_EQ(std::memcmp(read, buffer, 260), 0);

  // The buffer is filled with x so that the two bytes after "abc" show whether the query wrote
  // past the 3 stored bytes.
  std::memset(read, 'x', sizeof read);
  size = sizeof read;
  ASSERT_EQ(RegQueryValueExA(key, "NoNul", nullptr, &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 5), "abcxx");  // no NUL added

  // One byte too few for the 260 stored. The query must report the full size needed and leave the
  // buffer alone, not hand back a shortened value.
  size = 259;
  std::memset(read, 'x', sizeof read);
  EXPECT_EQ(RegQueryValueExA(key, "LibraryPath", nullptr, nullptr, read, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 260u);
  EXPECT_EQ(read[0], 'x');  // nothing copied

  size = sizeof read;
  ASSERT_EQ(RegQueryValueExA(key, "EMPTY", nullptr, &type, read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, read, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeysAreFoundWithoutRegardToCase) {
  HKEY created = CreateKey("Software\\Wexbridge\\Spinwell");
  ASSERT_EQ(RegSetValueExA(created, "SpinwellDir", 0, REG_SZ, Bytes("D:\\App\\"), 8),
            ERROR_SUCCESS);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\wexbridge", 0, KEY_ALL_ACCESS, &parent),
            ERROR_SUCCESS);
  HKEY child = nullptr;
  // Opened relative to the parent handle, so the path continues from the key behind that handle
  // and not from the root.
  ASSERT_EQ(RegOpenKeyExA(parent, "spinWELL", 0, KEY_QUERY_VALUE, &child), ERROR_SUCCESS);
  char data[16];
  DWORD size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(child, "spinwelldir", nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                             &size),
            ERROR_SUCCESS);
  // Comparing as a C string works because the 8 stored bytes include the NUL.
  EXPECT_STREQ(data, "D:\\App\\");
  // Starts as a non-null value so that the check below proves the failed open itself cleared the
  // result.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(parent, "Other", 0, KEY_QUERY_VALUE, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // The names keep the case they were first written with.
  EXPECT_NE(ReadAll(platform::RegistryStoreFile()).find("Software\\Wexbridge\\Spinwell"),
            std::string::npos);
  for (HKEY key : {created, parent, child}) {
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
}

TEST_F(RegistryTest, DeletesValuesAndKeys) {
  HKEY key = CreateKey("A\\B");
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, Bytes("1"), 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StoredValue("A\\B", "v"), "");
  // In byte order "!" (0x21) comes before the backslash (0x5C), giving a, a!, a\b. A subkey check
  // that looked only at the entry right after "a" would find "a!", which is no subkey, and wrongly
  // allow the delete.
  CreateKey("A!");  // sorts between "a" and "a\b"
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "a"), ERROR_ACCESS_DENIED);  // has a subkey
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);   // the root
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A\\b"), ERROR_FILE_NOT_FOUND);
  // The handle is still open but its key is gone. The write must answer that the key was not
  // found, and must not bring the key back.
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, Bytes("1"), 1), ERROR_FILE_NOT_FOUND);
  // Allowed now that A\B is gone, although A! still exists.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, RefusesBadHandlesAndArguments) {
  HKEY key = CreateKey("K");
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  // The predefined root may be closed without effect: the calls below still get past the handle
  // check and fail on their arguments instead.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  DWORD size = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(nullptr, "v", 0, REG_SZ, data, 1), ERROR_INVALID_HANDLE);
  HKEY result = nullptr;
  EXPECT_EQ(RegOpenKeyExA(key, "", 0, 0, &result), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "v", nullptr, nullptr, data, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_SZ, nullptr, 1), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, PersistsAndRereadsAChangedStore) {
  HKEY key = CreateKey("Software\\Wexbridge\\Spinwell");
  ASSERT_EQ(RegSetValueExA(key, "LibraryPath", 0, REG_SZ, Bytes("C:\\Music\\"), 10), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Taken before the erase, which leaves nothing to read. The empty result after the erase shows
  // that the value found later can only come from the replaced file.
  const std::string saved = ReadAll(platform::RegistryStoreFile());
  platform::EraseRegistry();
  EXPECT_EQ(StoredValue("Software\\Wexbridge\\Spinwell", "LibraryPath"), "");
  ReplaceStore(saved);  // as if another process wrote it
  EXPECT_EQ(StoredValue("Software\\Wexbridge\\Spinwell", "LibraryPath"),
            std::string("C:\\Music\\", 10));
}

TEST_F(RegistryTest, TheStoreLivesInTheFolderTheEnvironmentNames) {
  // Copied into strings, since the pointer getenv returns may become invalid once the environment
  // is changed.
  const std::string saved = std::getenv("WEXBRIDGE_REGISTRY");
  EXPECT_EQ(platform::RegistryStoreFile(), saved + "/registry");
  const std::string config = (mervale_test::Root() / "config-test").string();
  const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
  unsetenv("WEXBRIDGE_REGISTRY");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(platform::RegistryStoreFile(), config + "/mervale/registry");
  HKEY key = CreateKey("K");  // creates the folder on the first write
  EXPECT_TRUE(fs::exists(config + "/mervale/registry"));
  RegCloseKey(key);
  // The environment belongs to the whole process, so both variables are put back for later tests.
  // The checks above are EXPECT, which carry on after a failure, so these lines are still reached.
  setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  setenv("WEXBRIDGE_REGISTRY", saved.c_str(), 1);
}

// Every damaged byte and every cut is noticed: the store reads as empty, the damaged file is
// kept aside, a line is logged, and nothing crashes.
TEST_F(RegistryTest, ADamagedStoreReadsAsEmpty) {
  HKEY key = CreateKey("Software\\Wexbridge\\Spinwell");
  ASSERT_EQ(RegSetValueExA(key, "LibraryPath", 0, REG_SZ, Bytes("C:\\Music\\"), 10), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string good = ReadAll(platform::RegistryStoreFile());
  std::vector<std::string> damaged;
  // Two cases for each offset: the lowest bit of that byte flipped, and the file cut just before
  // it. Offset 0 gives the empty file, which must count as damaged too. With the extra trailing
  // byte, a store of 100 bytes makes 201 cases.
  for (size_t offset = 0; offset < good.size(); ++offset) {
    std::string flipped = good;
    flipped[offset] ^= 0x01;
    damaged.push_back(flipped);
    damaged.push_back(good.substr(0, offset));
  }
  damaged.push_back(good + "x");
  for (const std::string& bytes : damaged) {
    ReplaceStore(bytes);
    // Capture starts anew for each case, so exactly one line is expected per damaged file, not a
    // growing total.
    LogCaptureStart();
    EXPECT_EQ(StoredValue("Software\\Wexbridge\\Spinwell", "LibraryPath"), "");
    ASSERT_EQ(LogCaptured().size(), 1u);
    EXPECT_NE(LogCaptured()[0].find("damaged"), std::string::npos);
    LogCaptureStop();
    EXPECT_EQ(ReadAll(platform::RegistryStoreFile() + ".damaged"), bytes);
  }
  // Reading damaged stores must not stick: once a whole file is back, its value is found again.
  ReplaceStore(good);
  EXPECT_EQ(StoredValue("Software\\Wexbridge\\Spinwell", "LibraryPath"),
            std::string("C:\\Music\\", 10));
}

// Starts each test from a store holding "old value" (9 bytes). The tests write "new value!" (10
// bytes), so the two versions differ in length as well as content and a mixture matches neither.
class RegistryFaultTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    HKEY key = CreateKey("S");
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, Bytes("old value"), 9), ERROR_SUCCESS);
    RegCloseKey(key);
    good_ = ReadAll(platform::RegistryStoreFile());
  }

  // What a later process reads from the disk.
  std::string ValueOnDisk() {
    // The bytes are read first, because the erase would take them away. Erasing and then renaming
    // them back in makes the answer come from the file and not from what this process remembers.
    const std::string bytes = ReadAll(platform::RegistryStoreFile());
    platform::EraseRegistry();
    ReplaceStore(bytes);
    return StoredValue("S", "v");
  }

  // Raw bytes of the store with the old value, put back before each step so that every fault meets
  // the same state.
  std::string good_;
};

TEST_F(RegistryFaultTest, AFailedWriteChangesNothingAndIsReported) {
  // The number of steps is not known beforehand. The loop ends at the first step the write never
  // reaches: if a write takes 5 steps, 1 to 5 fail and 6 succeeds untouched.
  for (int64_t step = 1;; ++step) {
    ReplaceStore(good_);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "S", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    platform::ClearFaults();
    platform::SetFaultAt(step, platform::FaultAction::kFail, EIO);
    const LONG status = RegSetValueExA(key, "v", 0, REG_SZ, Bytes("new value!"), 10);
    const bool fired = platform::FaultFired();
    platform::ClearFaults();
    // Read before ValueOnDisk, which erases the registry and would hide a difference between
    // memory and disk.
    const std::string inMemory = StoredValue("S", "v");
    RegCloseKey(key);
    const std::string onDisk = ValueOnDisk();
    if (!fired) {
      EXPECT_EQ(status, ERROR_SUCCESS);
      EXPECT_EQ(onDisk, "new value!");
      // Ending at step 1 would mean that no fault ever fired and the test had proved nothing.
      EXPECT_GT(step, 1);
      break;
    }
    EXPECT_EQ(status, ERROR_ACCESS_DENIED) << "step " << step;
    // Either version is accepted, as a step may fail before or after the new file is in place.
    // What must hold is that it is whole and that memory agrees with it.
    EXPECT_TRUE(onDisk == "old value" || onDisk == "new value!") << "step " << step;
    EXPECT_EQ(inMemory, onDisk) << "step " << step;
    EXPECT_FALSE(fs::exists(platform::RegistryStoreFile() + ".tmp")) << "step " << step;
  }
}

// Killed (kCrash) or cut off by a power cut (kPowerCut, which drops what was not made durable)
// at any step, the store holds one whole version; and the new one once the write has answered
// ERROR_SUCCESS, even when the power goes right after.
TEST_F(RegistryFaultTest, ACrashOrPowerCutAtAnyStepLeavesAWholeStore) {
  HKEY counted = CreateKey("S");
  platform::ClearFaults();
  ASSERT_EQ(RegSetValueExA(counted, "v", 0, REG_SZ, Bytes("new value!"), 10), ERROR_SUCCESS);
  // A write without faults counts the steps, which sets the range of the loops below.
  const int64_t steps = platform::FaultStepsTaken();
  RegCloseKey(counted);
  for (const platform::FaultAction action :
       {platform::FaultAction::kCrash, platform::FaultAction::kPowerCut}) {
    // Goes one past the last step. With 5 steps, runs 1 to 5 die inside the write with exit code
    // 86, while run 6 completes it, loses power right after and exits with 0.
    for (int64_t step = 1; step <= steps + 1; ++step) {
      ReplaceStore(good_);
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "S", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
      // The statement runs in a child process, so the parent survives the crash and learns of the
      // write only through the file.
      EXPECT_EXIT(
          {
            platform::ClearFaults();
            platform::SetFaultAt(step, action, 0);
            const LONG written = RegSetValueExA(key, "v", 0, REG_SZ, Bytes("new value!"), 10);
            platform::PowerCutNow();  // nothing is dropped after a crash fault
            std::exit(written == ERROR_SUCCESS ? 0 : 1);
          },
          testing::ExitedWithCode(step <= steps ? 86 : 0), "")
          << "step " << step;
      RegCloseKey(key);
      const std::string onDisk = ValueOnDisk();
      if (step <= steps) {
        EXPECT_TRUE(onDisk == "old value" || onDisk == "new value!") << "step " << step;
      } else {
        // The write had answered success before the power went, so the old value is no longer
        // acceptable here.
        EXPECT_EQ(onDisk, "new value!");
      }
    }
  }
}

}  // namespace
