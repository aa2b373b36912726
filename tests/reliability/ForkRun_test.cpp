// Tests of running work in a forked child: its answer, a crash at an armed fault and a signal
// come back to the parent, and nothing the child does to memory reaches the parent.

#include "platform/ForkRun.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"

namespace {

TEST(ForkRunTest, TheParentLearnsHowTheChildEnded) {
  int touched = 0;
  const platform::ChildOutcome answered = platform::RunInChild([&touched] {
    touched = 1;
    return 7;
  });
  EXPECT_TRUE(answered.started && answered.exited);
  EXPECT_EQ(answered.exitCode, 7);
  EXPECT_EQ(touched, 0);  // the child's memory is its own

  const platform::ChildOutcome crashed = platform::RunInChild([] {
    platform::ClearFaults();
    platform::SetFaultAt(1, platform::FaultAction::kCrash, 0);
    (void)platform::RemoveFile("no such file");
    return 0;
  });
  EXPECT_TRUE(crashed.exited);
  EXPECT_EQ(crashed.exitCode, 86);

  const platform::ChildOutcome killed = platform::RunInChild([] {
    std::raise(SIGKILL);
    return 0;
  });
  EXPECT_TRUE(killed.started);
  EXPECT_FALSE(killed.exited);
  EXPECT_EQ(killed.signal, SIGKILL);
}

}  // namespace
