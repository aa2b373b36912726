// Tests of window messages: a worker posting and sending while the main thread pumps, direct
// calls on the pumping thread, and every way a waiting sender is released.

#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Worker threads post or send messages to a window while one thread fetches and dispatches them,
// and the tests compare what the procedure saw with what the senders got back. A send from the
// pumping thread calls the procedure directly; from another thread it waits until its message is
// dispatched or given up. The creating thread pumps until another one fetches from the window.
// Record keeps its results in globals, which the fixture resets before each test.
constexpr UINT kPosted = WM_USER + 1;
constexpr UINT kSent = WM_USER + 2;

// Guards seen while threads run, since Record executes on whichever thread pumps. The tests read
// seen without it only after joining their threads.
std::mutex seenMutex;
std::vector<WPARAM> seen;  // wParam of every message the procedure handled, in order
std::atomic<int> handled{0};

LRESULT Record(HWND, UINT message, WPARAM wParam, LPARAM) {
  {
    std::lock_guard<std::mutex> lock(seenMutex);
    seen.push_back(wParam);
  }
  // Counted before the answer is returned, so a sender that wakes up already finds its own message
  // included.
  ++handled;
  return message == kSent ? static_cast<LRESULT>(wParam * 2) : 0;
}

class WindowMessagesTest : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    handled = 0;
  }
};

TEST_F(WindowMessagesTest, AWorkersMessagesArriveInOrderAndSendsWaitForTheirDispatch) {
  HWND window = CreateMessageWindow(Record);
  constexpr int kMessages = 300;
  std::atomic<bool> sendsAnsweredAfterDispatch{true};
  std::atomic<bool> answersRight{true};
  std::thread worker([&] {
    for (WPARAM i = 0; i < kMessages; ++i) {
      // Two posts, then a send. The send with i = 2 queues behind 0 and 1, so exactly 3 messages
      // are handled when it returns; the blocked worker cannot have added more.
      if (i % 3 == 2) {
        const LRESULT answer = SendMessage(window, kSent, i, 0);
        answersRight = answersRight && answer == static_cast<LRESULT>(i * 2);
        sendsAnsweredAfterDispatch = sendsAnsweredAfterDispatch && handled.load() == int(i) + 1;
      } else {
        EXPECT_TRUE(PostMessage(window, kPosted, i, 0));
      }
    }
    PostQuitMessage(window);
  });
  MSG msg;
  while (GetMessage(&msg, window)) {
    DispatchMessage(&msg);
  }
  worker.join();
  std::vector<WPARAM> expected;
  for (WPARAM i = 0; i < kMessages; ++i) {
    expected.push_back(i);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(answersRight);
  EXPECT_TRUE(sendsAnsweredAfterDispatch);
  DestroyMessageWindow(window);
}

TEST_F(WindowMessagesTest, SendingOnThePumpingThreadCallsTheProcedureAtOnce) {
  HWND window = CreateMessageWindow(Record);
  EXPECT_EQ(SendMessage(window, kSent, 21, 0), 42);  // the creator pumps until another does
  MSG msg;
  EXPECT_FALSE(PeekMessageWait(&msg, window, 0));  // nothing was queued

  std::atomic<bool> pumping{false};
  std::thread pump([&] {  // another thread takes the pump over
    MSG inner;
    // Fetching, even with no wait and nothing found, makes this thread the pump. The flag is set
    // only afterwards, so the main thread's send of 7 has to go through the queue.
    EXPECT_FALSE(PeekMessageWait(&inner, window, 0));
    pumping = true;
    ASSERT_TRUE(GetMessage(&inner, window));
    EXPECT_EQ(SendMessage(window, kSent, 5, 0), 10);  // direct on the new pumping thread
    DispatchMessage(&inner);
  });
  while (!pumping) {
    std::this_thread::yield();
  }
  EXPECT_EQ(SendMessage(window, kSent, 7, 0), 14);  // queued now, answered by the pump
  pump.join();
  // 5 comes before 7 because it was sent directly while 7 was fetched but not yet dispatched.
  EXPECT_EQ(seen, (std::vector<WPARAM>{21, 5, 7}));
  DestroyMessageWindow(window);
}

TEST_F(WindowMessagesTest, WaitingSendersAreReleasedWhenTheirMessageIsNotDispatched) {
  HWND window = CreateMessageWindow(Record);
  MSG msg;
  ASSERT_FALSE(PeekMessageWait(&msg, window, 0));  // this thread pumps the window
  // Starts at -1 so that 0 proves the send really returned an answer.
  LRESULT skipped = -1;
  std::thread skippedSender([&] { skipped = SendMessage(window, kSent, 1, 0); });
  ASSERT_TRUE(GetMessage(&msg, window));
  // Asking for the next message gives up the one fetched before, which releases its sender with 0.
  EXPECT_FALSE(PeekMessageWait(&msg, window, 10));  // fetched again without dispatching
  skippedSender.join();
  EXPECT_EQ(skipped, 0);

  LRESULT dropped = -1;
  std::thread droppedSender([&] { dropped = SendMessage(window, kSent, 2, 0); });
  // Loops until the send has arrived and been fetched, so the destroy below meets a message in the
  // pump's hands and not one still queued.
  while (PeekMessageWait(&msg, window, 0) == 0) {
    std::this_thread::yield();
  }
  ASSERT_EQ(msg.wParam, 2u);
  DestroyMessageWindow(window);  // fetched, not dispatched, window gone
  droppedSender.join();
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(DispatchMessage(&msg), 0);
  EXPECT_FALSE(PostMessage(window, kPosted, 3, 0));
  EXPECT_EQ(SendMessage(window, kSent, 3, 0), 0);
  EXPECT_FALSE(GetMessage(&msg, window));
  EXPECT_TRUE(seen.empty());
}

TEST_F(WindowMessagesTest, DestroyReleasesASenderStillQueued) {
  HWND window = CreateMessageWindow(Record);
  LRESULT answer = -1;
  std::thread sender([&] { answer = SendMessage(window, kSent, 1, 0); });
  // Gives the sender time to queue its message. Should it be slower, it meets a destroyed window
  // and gets 0 as well, so the result does not depend on timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DestroyMessageWindow(window);
  sender.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(WindowMessagesTest, QuitComesAfterTheQueuedMessages) {
  HWND window = CreateMessageWindow(nullptr);  // queue only
  ASSERT_TRUE(PostMessage(window, kPosted, 1, 11));
  PostQuitMessage(window);
  // Posted after the quit, yet still delivered: the quit is reported only once the queue is empty.
  ASSERT_TRUE(PostMessage(window, kPosted, 2, 22));
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, window));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, kPosted);
  EXPECT_EQ(msg.lParam, 11);
  EXPECT_EQ(DispatchMessage(&msg), 0);
  ASSERT_TRUE(GetMessage(&msg, window));
  EXPECT_EQ(msg.lParam, 22);
  EXPECT_FALSE(GetMessage(&msg, window));
  // The quit stays in force, so a further call returns false again and does not block.
  EXPECT_FALSE(GetMessage(&msg, window));
  DestroyMessageWindow(window);
  EXPECT_FALSE(GetMessage(&msg, nullptr));
  EXPECT_EQ(DispatchMessage(nullptr), 0);
}

TEST_F(WindowMessagesTest, PeekMessageWaitWaitsAtMostItsTimeout) {
  HWND window = CreateMessageWindow(nullptr);
  MSG msg;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PeekMessageWait(&msg, window, 30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PostMessage(window, kPosted, 9, 0);
  });
  // The limit is far longer than the 10 ms delay, so it is the arriving message that ends the
  // wait.
  EXPECT_TRUE(PeekMessageWait(&msg, window, 10000));
  EXPECT_EQ(msg.wParam, 9u);
  late.join();
  DestroyMessageWindow(window);
}

}  // namespace
