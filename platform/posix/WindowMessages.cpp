// Window messages over std::mutex and std::condition_variable. Windows live in a process-wide
// table of shared pointers, so a call that found a window keeps it alive while it waits even if
// another thread destroys it meanwhile; a destroyed window releases every waiting sender.

#include "platform/WindowMessages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A SendMessage waiting for its answer; lives on the sender's stack until `done`.
struct SendState {
  bool done = false;
  LRESULT result = 0;
};

struct Entry {
  MSG msg;
  SendState* send;  // null for a posted message
};

}  // namespace

struct MessageWindow {
  WNDPROC procedure = nullptr;  // fixed at creation
  std::mutex mutex;
  std::condition_variable changed;  // a message arrived, a send finished, quit or destroyed
  std::deque<Entry> queue;
  std::vector<SendState*> inFlight;  // sent messages handed out but not yet dispatched
  std::thread::id pumper;            // the thread that pumps it; at first the creator
  bool quit = false;
  bool destroyed = false;
};

namespace {

struct WindowTable {
  std::mutex mutex;
  std::map<MessageWindow*, std::shared_ptr<MessageWindow>> windows;
};

WindowTable& Windows() {
  static WindowTable* table = new WindowTable;  // never destroyed: threads may post at exit
  return *table;
}

std::shared_ptr<MessageWindow> Find(HWND hwnd) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.windows.find(hwnd);
  return found == table.windows.end() ? nullptr : found->second;
}

// The sent message this thread fetched last and has not dispatched yet.
struct Fetched {
  std::shared_ptr<MessageWindow> window;
  SendState* send = nullptr;
  MSG msg{};
};
thread_local Fetched fetched;

bool SameMessage(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

// Releases the sender of `send` with `result`, unless it was released already.
void Finish(MessageWindow& window, SendState* send, LRESULT result) {
  std::lock_guard<std::mutex> lock(window.mutex);
  for (auto it = window.inFlight.begin(); it != window.inFlight.end(); ++it) {
    if (*it == send) {
      window.inFlight.erase(it);
      send->result = result;
      send->done = true;
      window.changed.notify_all();
      return;
    }
  }
}

// A sent message fetched but never dispatched must not keep its sender waiting.
void FinishUndispatched() {
  if (fetched.send != nullptr) {
    Finish(*fetched.window, fetched.send, 0);
  }
  fetched = Fetched{};
}

// GetMessage and PeekMessageWait: waits for the next message (at most `timeout` when given).
BOOL Fetch(MSG* msg, HWND hwnd, std::optional<std::chrono::milliseconds> timeout) {
  FinishUndispatched();
  const std::shared_ptr<MessageWindow> window = Find(hwnd);
  if (msg == nullptr || window == nullptr) {
    return 0;
  }
  std::unique_lock<std::mutex> lock(window->mutex);
  window->pumper = std::this_thread::get_id();
  const auto ready = [&] { return !window->queue.empty() || window->quit || window->destroyed; };
  if (timeout) {
    window->changed.wait_for(lock, *timeout, ready);
  } else {
    window->changed.wait(lock, ready);
  }
  if (window->destroyed || window->queue.empty()) {
    return 0;
  }
  const Entry entry = window->queue.front();
  window->queue.pop_front();
  *msg = entry.msg;
  if (entry.send != nullptr) {
    window->inFlight.push_back(entry.send);
    fetched = Fetched{window, entry.send, entry.msg};
  }
  return 1;
}

}  // namespace

HWND CreateMessageWindow(WNDPROC procedure) {
  auto window = std::make_shared<MessageWindow>();
  window->procedure = procedure;
  window->pumper = std::this_thread::get_id();
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.windows[window.get()] = window;
  return window.get();
}

void DestroyMessageWindow(HWND hwnd) {
  std::shared_ptr<MessageWindow> window;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(hwnd);
    if (found == table.windows.end()) {
      return;
    }
    window = std::move(found->second);
    table.windows.erase(found);
  }
  std::lock_guard<std::mutex> lock(window->mutex);
  window->destroyed = true;
  for (const Entry& entry : window->queue) {
    if (entry.send != nullptr) {
      entry.send->done = true;
    }
  }
  for (SendState* send : window->inFlight) {
    send->done = true;
  }
  window->queue.clear();
  window->inFlight.clear();
  window->changed.notify_all();
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::shared_ptr<MessageWindow> window = Find(hwnd);
  if (window == nullptr) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(window->mutex);
  if (window->destroyed) {
    return 0;
  }
  window->queue.push_back({MSG{hwnd, message, wParam, lParam}, nullptr});
  window->changed.notify_all();
  return 1;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const std::shared_ptr<MessageWindow> window = Find(hwnd);
  if (window == nullptr) {
    return 0;
  }
  std::unique_lock<std::mutex> lock(window->mutex);
  if (window->destroyed) {
    return 0;
  }
  if (window->pumper == std::this_thread::get_id()) {
    lock.unlock();
    return window->procedure == nullptr ? 0 : window->procedure(hwnd, message, wParam, lParam);
  }
  SendState send;
  window->queue.push_back({MSG{hwnd, message, wParam, lParam}, &send});
  window->changed.notify_all();
  window->changed.wait(lock, [&] { return send.done; });
  return send.result;
}

BOOL GetMessage(MSG* msg, HWND hwnd) { return Fetch(msg, hwnd, std::nullopt); }

BOOL PeekMessageWait(MSG* msg, HWND hwnd, DWORD timeoutMs) {
  return Fetch(msg, hwnd, std::chrono::milliseconds(timeoutMs));
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) {
    return 0;
  }
  Fetched answered;
  if (fetched.send != nullptr && SameMessage(fetched.msg, *msg)) {
    answered = std::move(fetched);
    fetched = Fetched{};
  }
  const std::shared_ptr<MessageWindow> window = Find(msg->hwnd);
  const LRESULT result = window == nullptr || window->procedure == nullptr
                             ? 0
                             : window->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (answered.send != nullptr) {
    Finish(*answered.window, answered.send, result);
  }
  return result;
}

void PostQuitMessage(HWND hwnd) {
  const std::shared_ptr<MessageWindow> window = Find(hwnd);
  if (window == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(window->mutex);
  window->quit = true;
  window->changed.notify_all();
}
