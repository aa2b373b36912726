// The stop signals: the first one is noted and taken; the second one is taken again or ends the
// program, as the owner chose; one that no Wait took acts when the StopSignals goes; nested ones
// give the signal back to the outer one.

#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using platform::StopSignals;

TEST(StopSignalsTest, TheFirstSignalIsNotedAndTakenByWait) {
  StopSignals signals(StopSignals::kInterrupt | StopSignals::kHangUp);
  EXPECT_FALSE(signals.Wait(0));
  EXPECT_EQ(signals.Taken(), 0);
  EXPECT_FALSE(signals.Asked());
  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_EQ(signals.Taken(), SIGHUP);
  EXPECT_TRUE(signals.Asked());
  EXPECT_TRUE(signals.Wait(1000));
  EXPECT_FALSE(signals.Wait(0));
  // Taken again as the first was: the server finishes what it has in hand.
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_TRUE(signals.Wait(0));
  EXPECT_EQ(signals.Taken(), SIGHUP);
}

TEST(StopSignalsDeathTest, ASecondSignalEndsTheProgramWhenTheOwnerSaysSo) {
  EXPECT_EXIT(
      {
        StopSignals signals(StopSignals::kInterrupt, StopSignals::Second::kEndsProgram);
        std::raise(SIGINT);
        if (signals.Taken() != SIGINT) std::_Exit(3);
        std::raise(SIGINT);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGINT), "");
}

TEST(StopSignalsDeathTest, ASignalNoWaitTookActsWhenTheStopSignalsGoes) {
  EXPECT_EXIT(
      {
        {
          StopSignals signals(StopSignals::kTerminate);
          std::raise(SIGTERM);
          std::raise(SIGTERM);
          if (!signals.Wait(0)) std::_Exit(3);
        }
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST(StopSignalsTest, NestedOnesGiveTheSignalBackToTheOuterOne) {
  StopSignals outer(StopSignals::kInterrupt, StopSignals::Second::kEndsProgram);
  {
    StopSignals inner(StopSignals::kInterrupt, StopSignals::Second::kEndsProgram);
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(inner.Taken(), SIGINT);
    EXPECT_EQ(outer.Taken(), 0);
  }
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_EQ(outer.Taken(), SIGINT);
}

}  // namespace
