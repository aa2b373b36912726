// The changes a session makes to a saved library, step by step, on the engine's database object:
// in-place edits, deletions, additions that fill a table's margin (and so trigger a rewrite),
// additions into a fresh margin, an explicit save and the close. With an ExpectedLibrary
// attached, every change that reports success is also applied to a model of what the library
// must then hold in memory and on disk, and every rewrite is checked against the file at once.
// Test support; single-threaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FaultInjection.h"
#include "platform/Paths.h"
#include "schema/CDBWexbridge.h"
#include "schema/FixedText.h"
#include "schema/LibraryTables.h"

#include "tests/reliability/LibraryImage.h"

namespace mervale_test {

inline constexpr char kLibraryPath[] = "C:\\Lib\\Wexbridge.wdb";

inline std::filesystem::path LibraryHostPath() { return platform::HostPath(kLibraryPath); }
inline std::filesystem::path LibraryFolderHostPath() { return platform::HostPath("C:\\Lib"); }

// A library database that reports every rewrite with its answer, also the ones the engine
// starts by itself (an addition that fills a margin, a close).
class WatchedDatabase : public CDBWexbridge {
 public:
  std::function<void(bool)> onWrite;

  bool Write(const char* targetPath) override {
    const bool written = CDBWexbridge::Write(targetPath);
    if (onWrite) onWrite(written);
    return written;
  }
};

// What the library must hold if every answer of the engine is true: `memory`, every change that
// reported success; `disk`, what the file must show now (the last good rewrite plus the edits and
// additions written in place since). Counts the answers that were not true.
struct ExpectedLibrary {
  LibraryImage memory;
  LibraryImage disk;
  int falseSuccesses = 0;    // a rewrite answered true but the file does not hold `memory`
  int damagedFiles = 0;      // a rewrite answered false and the file is no longer `disk`
  int placedNotDurable = 0;  // a rewrite answered false after putting the whole new file in place
  std::vector<std::string> findings;
};

inline TableImage* FindImageTable(LibraryImage& image, const char* name) {
  for (TableImage& table : image) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

class LibraryChanges {
 public:
  LibraryChanges(WatchedDatabase& database, ExpectedLibrary* expected)
      : db_(database), expected_(expected) {
    db_.onWrite = [this](bool written) { CheckRewrite(written); };
  }
  LibraryChanges(const LibraryChanges&) = delete;
  LibraryChanges& operator=(const LibraryChanges&) = delete;
  ~LibraryChanges() { db_.onWrite = nullptr; }

  bool Open() { return db_.Open(kLibraryPath); }
  bool Save() { return db_.Write(nullptr); }
  bool Close() { return db_.Close(nullptr); }

  bool AddSong(int n) {
    return Add("Songs", [n](WDB_CTable& table) { FillSong(static_cast<CTSongs&>(table), n, 0); });
  }
  bool EditSong(int32_t id, int version) {
    return Edit("Songs", id, [id, version](WDB_CTable& table) {
      FillSong(static_cast<CTSongs&>(table), id, version);
    });
  }
  bool AddSource(int n) {
    return Add("Sources", [n](WDB_CTable& table) {
      auto& source = static_cast<CTSources&>(table);
      source.Type = n % 3;
      CopyCString(source.Name, ("Source " + std::to_string(n)).c_str());
    });
  }
  bool EditSource(int32_t id) {
    return Edit("Sources", id, [id](WDB_CTable& table) {
      CopyCString(static_cast<CTSources&>(table).Name, ("Renamed " + std::to_string(id)).c_str());
    });
  }
  bool AddArtist(int n) {
    return Add("Artists", [n](WDB_CTable& table) {
      CopyCString(static_cast<CTArtists&>(table).Name, ("Artist " + std::to_string(n)).c_str());
    });
  }
  bool EditArtist(int32_t id, uint32_t flags = 0x80000000u) {
    return Edit("Artists", id,
                [flags](WDB_CTable& table) { static_cast<CTArtists&>(table).Flags = flags; });
  }
  bool Remove(const char* tableName, int32_t id) {
    WDB_CTable* table = Seek(tableName, id);
    if (table == nullptr || !table->Delete() || !table->Update()) return false;
    if (expected_ != nullptr) Erase(expected_->memory, tableName, id);
    return true;
  }

 private:
  struct Pending {
    WDB_CTable* table = nullptr;
    int32_t id = -1;
    std::string bytes;
  };

  static void FillSong(CTSongs& song, int n, int version) {
    const std::string name = std::to_string(n) + "." + std::to_string(version);
    CopyCString(song.Title, ("Title " + name).c_str());
    CopyCString(song.Artist, ("Artist " + std::to_string(n % 4)).c_str());
    CopyCString(song.Album, ("Album " + std::to_string(n % 3)).c_str());
    CopyCString(song.FilePath, ("C:\\Music\\song" + std::to_string(n) + ".mp3").c_str());
    CopyCString(song.Comment, std::string(100 + version, 'c').c_str());
    song.Length = 1000 * n + version;
    song.Plays = version;
    song.Year = static_cast<int16_t>(1990 + n % 20);
  }

  WDB_CTable* Seek(const char* tableName, int32_t id) {
    WDB_CTable* table = db_.FindTable(tableName);
    if (table == nullptr || table->fields.count == 0) return nullptr;
    return table->SeekLong(table->fields.items[0]->name, id) ? table : nullptr;
  }

  static std::string Buffer(WDB_CTable& table) {
    table.ExchangeFields(true);
    return std::string(reinterpret_cast<const char*>(table.recordBuffer),
                       static_cast<size_t>(table.recordSize));
  }

  bool Add(const char* tableName, const std::function<void(WDB_CTable&)>& fill) {
    WDB_CTable* table = db_.FindTable(tableName);
    if (table == nullptr || !table->AddNew()) return false;
    fill(*table);
    pending_ = {table, table->nextID, Buffer(*table)};
    const bool added = table->Update();
    const Pending done = pending_;
    pending_ = {};
    if (added && expected_ != nullptr) {
      Append(expected_->memory, done);
      // Written into the margin (taken back by the next open), unless a rewrite already
      // counted it.
      if (FindImageTable(expected_->disk, done.table->name)->nextID <= done.id) {
        Append(expected_->disk, done);
      }
    }
    return added;
  }

  bool Edit(const char* tableName, int32_t id, const std::function<void(WDB_CTable&)>& fill) {
    WDB_CTable* table = Seek(tableName, id);
    if (table == nullptr || !table->Edit()) return false;
    fill(*table);
    const std::string bytes = Buffer(*table);
    if (!table->Update()) return false;
    if (expected_ != nullptr) {
      Replace(expected_->memory, tableName, id, bytes);
      Replace(expected_->disk, tableName, id, bytes);  // written in place
    }
    return true;
  }

  static void Append(LibraryImage& image, const Pending& pending) {
    TableImage* table = FindImageTable(image, pending.table->name);
    table->records.push_back(pending.bytes);
    table->nextID = pending.id + 1;
  }
  static void Replace(LibraryImage& image, const char* tableName, int32_t id,
                      const std::string& bytes) {
    for (std::string& record : FindImageTable(image, tableName)->records) {
      if (RecordID(record) == id) record = bytes;
    }
  }
  static void Erase(LibraryImage& image, const char* tableName, int32_t id) {
    std::vector<std::string>& records = FindImageTable(image, tableName)->records;
    std::erase_if(records, [id](const std::string& record) { return RecordID(record) == id; });
  }

  // After each rewrite: a good one must have put exactly the changes reported so far (and an
  // addition in progress that the table has taken) into the file; a failed one must have left
  // the file as it was (with that addition in its margin).
  void CheckRewrite(bool written) {
    if (expected_ == nullptr) return;
    LibraryImage wanted = expected_->memory;
    LibraryImage wantedOnDisk = expected_->disk;
    if (pending_.table != nullptr && pending_.table->nextID > pending_.id) {
      Append(wanted, pending_);
      Append(wantedOnDisk, pending_);
    }
    LibraryImage found;
    std::string why;
    const bool read = ReadImage(LibraryHostPath(), &found, &why);
    if (written) {
      if (!read || found != wanted) {
        expected_->falseSuccesses++;
        expected_->findings.push_back("rewrite answered true but the file " +
                                      (read ? Difference(found, wanted) : why));
      }
      expected_->disk = wanted;
    } else if (read && found == wanted && found != expected_->disk) {
      // The new file was put in place but could not be made durable: the rewrite answers
      // false, and the file is the complete new one.
      expected_->placedNotDurable++;
      expected_->disk = wanted;
    } else if (!read || found != wantedOnDisk) {
      expected_->damagedFiles++;
      expected_->findings.push_back("failed rewrite changed the file: " +
                                    (read ? Difference(found, wantedOnDisk) : why));
    }
  }

  WatchedDatabase& db_;
  ExpectedLibrary* expected_;
  Pending pending_;
};

// One step of a session: what it does, and the change itself (false when the engine refused).
struct Change {
  std::string what;
  std::function<bool(LibraryChanges&)> run;
};

// The session the saving tests replay, on the library BuildSavedLibrary writes: open, edit a
// song in place, delete a song and a source, 50 additions that fill the margin of "Sources"
// (the last one rewrites the file), two songs into the fresh margin, an edit, an explicit save,
// more changes, and the close (which rewrites again).
inline std::vector<Change> SavingSession() {
  std::vector<Change> changes;
  changes.push_back({"open", [](LibraryChanges& c) { return c.Open(); }});
  changes.push_back({"edit song 2", [](LibraryChanges& c) { return c.EditSong(2, 1); }});
  changes.push_back({"delete song 4", [](LibraryChanges& c) { return c.Remove("Songs", 4); }});
  changes.push_back({"delete source 3", [](LibraryChanges& c) { return c.Remove("Sources", 3); }});
  for (int n = 100; n < 150; n++) {
    changes.push_back(
        {"add source " + std::to_string(n), [n](LibraryChanges& c) { return c.AddSource(n); }});
  }
  changes.push_back({"add song 6", [](LibraryChanges& c) { return c.AddSong(6); }});
  changes.push_back({"add song 7", [](LibraryChanges& c) { return c.AddSong(7); }});
  changes.push_back({"edit source 5", [](LibraryChanges& c) { return c.EditSource(5); }});
  changes.push_back({"edit song 6", [](LibraryChanges& c) { return c.EditSong(6, 2); }});
  changes.push_back({"save", [](LibraryChanges& c) { return c.Save(); }});
  changes.push_back({"delete song 1", [](LibraryChanges& c) { return c.Remove("Songs", 1); }});
  changes.push_back({"edit artist 0", [](LibraryChanges& c) { return c.EditArtist(0); }});
  changes.push_back({"add artist 3", [](LibraryChanges& c) { return c.AddArtist(3); }});
  changes.push_back({"close", [](LibraryChanges& c) { return c.Close(); }});
  return changes;
}

// A session of commands that only change records in place, as a player and a tagger make them:
// a play, a mark and its restore, additions to two tables, each command a close of its own (the
// first writes the derived cache, the later ones its journal). No close rewrites the file.
inline std::vector<Change> InPlaceSession() {
  std::vector<Change> changes;
  const auto command = [&changes](const std::string& what,
                                  std::function<bool(LibraryChanges&)> change) {
    changes.push_back({"open for " + what, [](LibraryChanges& c) { return c.Open(); }});
    changes.push_back({what, std::move(change)});
    changes.push_back({"close after " + what, [](LibraryChanges& c) { return c.Close(); }});
  };
  command("a play of song 2", [](LibraryChanges& c) { return c.EditSong(2, 1); });
  command("a mark of artist 0", [](LibraryChanges& c) { return c.EditArtist(0, 0x80000000u); });
  command("its restore", [](LibraryChanges& c) { return c.EditArtist(0, 0); });
  command("an addition", [](LibraryChanges& c) { return c.AddSong(6); });
  changes.push_back({"open for two more", [](LibraryChanges& c) { return c.Open(); }});
  changes.push_back({"another addition", [](LibraryChanges& c) { return c.AddSource(100); }});
  changes.push_back({"a third", [](LibraryChanges& c) { return c.AddSong(7); }});
  changes.push_back({"close after them", [](LibraryChanges& c) { return c.Close(); }});
  command("a play of the added song", [](LibraryChanges& c) { return c.EditSong(6, 3); });
  return changes;
}

// Writes the saved library the session starts from (6 songs, 10 sources, 3 artists) at
// kLibraryPath, replacing whatever was there. False when the engine refused a step.
inline bool BuildSavedLibrary() {
  std::filesystem::remove_all(LibraryFolderHostPath());
  std::filesystem::create_directories(LibraryFolderHostPath());
  WatchedDatabase database;
  if (!database.Create(kLibraryPath)) return false;
  LibraryChanges changes(database, nullptr);
  bool ok = changes.Open();
  for (int n = 0; ok && n < 6; n++) ok = changes.AddSong(n);
  for (int n = 0; ok && n < 10; n++) ok = changes.AddSource(n);
  for (int n = 0; ok && n < 3; n++) ok = changes.AddArtist(n);
  return changes.Close() && ok;
}

// Where the saved library is kept while sessions run: beside the library folder, not in it.
inline std::filesystem::path SavedCopyHostPath() { return platform::HostPath("C:\\saved.wdb"); }

// Puts the saved library back in place before a run (a "new.wdb" left beside it stays) and
// removes the engine log and the derived cache with its journal, so every run counts the same
// file-system steps.
inline void RestoreSavedLibrary() {
  std::filesystem::copy_file(SavedCopyHostPath(), LibraryHostPath(),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove("wdb.log");
  // The cache is named after the library as the last rewrite spelled it.
  for (const auto& entry : std::filesystem::directory_iterator(LibraryFolderHostPath())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".cache") != std::string::npos) std::filesystem::remove(entry.path());
  }
}

// A run of the whole session without faults: the counted file-system steps when each change had
// ended, and the file before the session and after each change.
struct SessionRecord {
  std::vector<int64_t> stepsAfter;
  std::vector<LibraryImage> states;
};

// Builds the saved library, keeps a copy of it and records the session on it. False, with the
// reason in `why`, when a change was refused or the file could not be read.
inline bool RecordSession(const std::vector<Change>& session, SessionRecord* record,
                          std::string* why) {
  if (!BuildSavedLibrary()) {
    *why = "the saved library could not be built";
    return false;
  }
  std::filesystem::copy_file(LibraryHostPath(), SavedCopyHostPath(),
                             std::filesystem::copy_options::overwrite_existing);
  RestoreSavedLibrary();
  *record = SessionRecord();
  LibraryImage image;
  if (!ReadImage(LibraryHostPath(), &image, why)) return false;
  record->states.push_back(image);
  platform::ClearFaults();
  WatchedDatabase database;
  LibraryChanges changes(database, nullptr);
  for (const Change& change : session) {
    if (!change.run(changes)) {
      *why = "refused: " + change.what;
      return false;
    }
    record->stepsAfter.push_back(platform::FaultStepsTaken());
    if (!ReadImage(LibraryHostPath(), &image, why)) return false;
    record->states.push_back(image);
  }
  return true;
}

}  // namespace mervale_test
