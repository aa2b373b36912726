// The signals that ask a long-running command to stop, the one way the system takes them: the
// interrupt (Ctrl-C) and, as the owner chooses, the termination and hang-up signals. While a
// StopSignals lives, each of them that comes is caught and noted, and a call it interrupts goes
// on where it can (SA_RESTART), so no thread is cut short in the middle of its work; the owner
// asks with Taken or Asked, or waits with Wait, and stops the work itself. A second signal either
// is taken as the first was (the server, which finishes what it has in hand however often it is
// asked, and lets one that came after its last Wait act when the StopSignals goes), or ends the
// program at once, as it would without a StopSignals (a command whose first Ctrl-C stops its work
// cleanly). They nest: the newest one alive takes its signals, and the previous handling comes
// back when it goes. For the application's main program.
#pragma once

#include <atomic>

namespace platform {

class StopSignals {
 public:
  // The signals taken, as bits.
  static constexpr int kInterrupt = 1;
  static constexpr int kTerminate = 2;
  static constexpr int kHangUp = 4;
  // What a signal does once one came.
  enum class Second { kTaken, kEndsProgram };

  explicit StopSignals(int signals = kInterrupt | kTerminate, Second second = Second::kTaken);
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Puts back the handling each signal had before. With Second::kTaken, a signal that came after
  // the last Wait that took one then acts as it would have.
  ~StopSignals();

  // Waits up to `milliseconds` for a signal no Wait has taken yet. True when one came (taken, not
  // delivered); false when the time ran out.
  bool Wait(int milliseconds);
  // The first signal that came (SIGINT, SIGTERM or SIGHUP); 0 while none did.
  [[nodiscard]] int Taken() const { return first_.load(); }
  // Set when the first signal comes, for work that stops on a flag.
  [[nodiscard]] const std::atomic<bool>& Asked() const { return asked_; }

  // For the handler: notes that `signal` came.
  void Note(int signal);

 private:
  int signals_;
  Second second_;
  std::atomic<bool> asked_{false};
  std::atomic<int> first_{0};
  std::atomic<int> last_{0};
  std::atomic<int> unwaited_{0};    // signals that came and no Wait took
  unsigned char previous_[3][256];  // each signal's handling before, as the system keeps it
  StopSignals* outer_[3] = {};      // who took each signal before
};

}  // namespace platform
