// One use of the music library by the command-line application, from finding its folder to
// saving it: the folder comes from the registry as an installed application leaves it (or from
// --library / MERVALE_LIBRARY for one run), an exclusive lock keeps a second process out, the
// process works in the library's folder (where the engine keeps "wdb.log"), and the engine is
// initialised and shut down exactly as an application does. Single-threaded owner; the engine
// itself may be called from a worker thread meanwhile.
#pragma once

#include <string>

#include "library/MVRENG_CMervale.h"
#include "platform/Process.h"
#include "schema/CDBWexbridge.h"

class LibrarySession {
 public:
  LibrarySession() = default;
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;
  // Shuts the engine down (saving) when Close was not called.
  ~LibrarySession();

  // Finds the library folder (`folderOverride`, a host folder, when not empty), takes the lock,
  // enters the folder and initialises the engine. False with `error` set when the folder cannot
  // be made, another process holds the library, or the library cannot be opened or created.
  // When the library file was no library and was moved aside for a new one, says so on stderr.
  bool Open(const std::string& folderOverride, std::string* error);
  // Saves and closes the library (Shutdown), then releases the lock. False with `error` set when
  // the save failed; the library file then holds what was last saved (every change written in
  // place included). True also when every change is in the file but the save could not bring
  // its counts of added records up to date: closeNote() then says so.
  bool Close(std::string* error);
  // After a successful Close: what a user should know of a later step that could not be done
  // (no failure: the changes are kept); empty when there is nothing.
  const std::string& closeNote() const { return closeNote_; }

  MVRENG_CMervale& engine() { return engine_; }
  // The host folder of the library.
  const std::string& folder() const { return hostFolder_; }
  // True after an Open refused because another process holds the library.
  bool heldElsewhere() const { return heldElsewhere_; }
  // The process that held the library then (0 when unknown).
  long holder() const { return holder_; }
  // What that process recorded in the lock file after its id ("key value" lines).
  const std::string& holderLines() const { return holderLines_; }
  // While the library is open: records `lines` ("key value\n" each) after this process's id in
  // the lock file, for other commands to find. False when they could not be written.
  bool RecordInLock(const std::string& lines);

 private:
  bool FindFolder(const std::string& folderOverride, std::string* error);
  std::string LockPath() const;

  CDBWexbridge database_;
  MVRENG_CMervale engine_;
  platform::ProcessLock lock_;
  std::string hostFolder_;
  bool open_ = false;
  bool heldElsewhere_ = false;
  long holder_ = 0;
  std::string holderLines_;
  std::string closeNote_;
};

// The user's music folder: $XDG_MUSIC_DIR, the XDG user-dirs setting, else ~/Music.
std::string DefaultMusicFolder();

// A folder as a person types it, as a host path: "~" and "~/..." below the home folder, a path
// that does not begin with "/" inside the music folder (DefaultMusicFolder), an absolute one as
// it is. Empty for an empty text.
std::string TypedFolder(const std::string& typed);
// The cause of the first failed write not told yet, as ": cannot write PATH: REASON" (a full
// disk, a read-only file system), or empty; told once, then forgotten.
std::string WriteFailureCause();
