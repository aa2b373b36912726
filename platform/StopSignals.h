// Waiting for the signals that ask a long-running command to stop: the interrupt (Ctrl-C) and
// the termination signal. While a StopSignals lives they are held back from every thread the
// process starts, so none of them is cut short in the middle of its work; the owner's thread takes
// them with Wait and stops the work itself. For the application's main program only.
#pragma once

namespace platform {

// Holds the interrupt and termination signals back from the creating thread and every thread
// started after it; gives back the previous signal mask when destroyed (a signal that came after
// the last Wait then acts as it would have). Create it before starting any thread; one at a time.
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  // Waits up to `milliseconds` for one of the signals. True when one came (it is taken, not
  // delivered); false when the time ran out.
  bool Wait(int milliseconds);

 private:
  unsigned char previous_[128];  // the thread's signal mask before, as the system keeps it
};

}  // namespace platform
