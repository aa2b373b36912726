// The exit codes of the mervale program, which the commands, the runs they share with the web
// server and the server's client all answer.
#pragma once

enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,       // the command could not do what was asked
  kExitUsage = 2,         // wrong arguments
  kExitBusy = 3,          // another process holds the library
  kExitInterrupted = 130  // an import stopped by Ctrl-C (what it stored is saved)
};
