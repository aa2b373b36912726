// The web server's connections: each on a thread of its own, counted per user and in all, its
// requests read through a stream that keeps to a deadline and a size.

#include "serve/ServeConnections.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/ListenSocket.h"
#include "platform/ServerConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a connection waiting for its next request looks whether the server is stopping.
constexpr int kStopCheckMs = 100;
// A chunked body's framing may cost more than its bytes (a chunk of one byte takes six): the
// stream lets this many times the body's bound through, the route's own count being the exact one.
constexpr size_t kFramingAllowance = 8;

// One request's bytes from its connection: every read keeps to the request's deadline, and no
// more than the head's bound (then the body's) is taken. Writes wait for room up to their own
// limit. Made for each request of a connection.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int descriptor, const ConnectionLimits& limits)
      : descriptor_(descriptor),
        limits_(limits),
        deadline_(Clock::now() + std::chrono::milliseconds(limits.requestMs)),
        allowed_(limits.headBytes) {}

  bool is_readable() const override {
    return next_ < filled_ || platform::WaitReadable(descriptor_, MillisecondsLeft()) > 0;
  }
  bool is_writable() const override { return true; }  // each write waits for room itself

  ssize_t read(char* data, size_t size) override {
    if (next_ == filled_ && !Fill()) return ended_ ? 0 : -1;
    const size_t taken = std::min(size, filled_ - next_);
    std::memcpy(data, buffer_ + next_, taken);
    next_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* data, size_t size) override {
    return platform::SendWithin(descriptor_, data, size, limits_.writeMs);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    (void)platform::ConnectionAddress(descriptor_, false, &ip, &port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    (void)platform::ConnectionAddress(descriptor_, true, &ip, &port);
  }
  socket_t socket() const override { return descriptor_; }

  // Whether a read ran out of time or past its bound, or found the connection ended or broken:
  // the connection is not to be read again.
  bool cutOff() const { return cutOff_; }

  // The head is read: what follows may be as long as a body (with its framing).
  void AllowBody() {
    const size_t handedOut = received_ - (filled_ - next_);
    allowed_ = handedOut + limits_.bodyBytes * kFramingAllowance;
  }

 private:
  int MillisecondsLeft() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  // Reads more into the empty buffer; false at the end, on an error, past the deadline or the
  // bound.
  bool Fill() {
    const int left = MillisecondsLeft();
    cutOff_ = true;  // unless bytes come
    if (left == 0 || received_ >= allowed_) return false;
    const size_t room = std::min(sizeof(buffer_), allowed_ - received_);
    const long got = platform::ReceiveWithin(descriptor_, buffer_, room, left);
    if (got <= 0) {
      ended_ = got == 0;
      return false;
    }
    cutOff_ = false;
    received_ += static_cast<size_t>(got);
    next_ = 0;
    filled_ = static_cast<size_t>(got);
    return true;
  }

  const int descriptor_;
  const ConnectionLimits& limits_;
  const Clock::time_point deadline_;
  size_t allowed_;       // bytes the request may take in all
  size_t received_ = 0;  // bytes read from the connection
  bool ended_ = false;   // the peer has closed its side
  bool cutOff_ = false;
  char buffer_[4096];
  size_t next_ = 0, filled_ = 0;
};

// The request in hand on this thread, for HeadRead and CloseAfterAnswer.
thread_local ConnectionStream* currentStream = nullptr;
thread_local bool closeAfterAnswer = false;

constexpr char kBusyAnswer[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

bool ConnectionCounts::Take(long user) {
  std::lock_guard<std::mutex> hold(mutex_);
  int& mine = perUser_[user];
  if (all_ >= limits_.inAll || mine >= limits_.perUser) {
    if (mine == 0) perUser_.erase(user);
    return false;
  }
  mine++;
  all_++;
  return true;
}

void ConnectionCounts::Give(long user) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = perUser_.find(user);
  if (found != perUser_.end() && --found->second == 0) perUser_.erase(found);
  all_--;
}

BoundedServer::BoundedServer(ConnectionCounts& counts) : counts_(counts) {
  const size_t threads = static_cast<size_t>(counts.limits().inAll) + 16;  // refusals go quickly
  new_task_queue = [threads] { return new ThreadPerTask(threads); };
}

bool BoundedServer::WidenBacklog() {
  return platform::SetListenBacklog(svr_sock_, counts_.limits().inAll);
}

void BoundedServer::Start() {
  listening_ = std::thread([this, listener = socket_t(svr_sock_)]() mutable {
    (void)listen_after_bind();
    // The loop also ends on an error of accept(), closing the socket itself but leaving it in
    // place: it is taken out so that Stop closes nothing a second time.
    (void)svr_sock_.compare_exchange_strong(listener, INVALID_SOCKET);
  });
}

void BoundedServer::Stop() {
  const socket_t listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener != INVALID_SOCKET) platform::ShutListener(listener);
  if (listening_.joinable()) listening_.join();
  if (listener != INVALID_SOCKET) platform::CloseConnection(listener);
}

void BoundedServer::CloseAfterAnswer() { closeAfterAnswer = true; }

void BoundedServer::HeadRead() {
  if (currentStream != nullptr) currentStream->AllowBody();
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const long user = platform::PeerUser(sock);
  if (!counts_.Take(user)) {
    (void)platform::SendWithin(sock, kBusyAnswer, sizeof(kBusyAnswer) - 1, kStopCheckMs);
    platform::CloseConnection(sock);
    return false;
  }
  const ConnectionLimits& limits = counts_.limits();
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0; left--) {
    // The next request's first byte, within the idle time, while the server runs.
    int ready = 0;
    for (int waited = 0; ready == 0 && waited < limits.idleMs && svr_sock_ != INVALID_SOCKET;
         waited += kStopCheckMs) {
      ready = platform::WaitReadable(sock, std::min(kStopCheckMs, limits.idleMs - waited));
    }
    if (ready != 1 || svr_sock_ == INVALID_SOCKET) break;
    ConnectionStream stream(sock, limits);
    currentStream = &stream;
    closeAfterAnswer = false;
    bool closed = false;
    served = process_request(stream, left == 1, closed, nullptr);
    currentStream = nullptr;
    if (!served || closed || closeAfterAnswer || stream.cutOff()) break;
  }
  counts_.Give(user);
  platform::CloseConnection(sock);
  return served;
}

void ThreadPerTask::enqueue(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(mutex_);
  tasks_.push_back(std::move(task));
  // Every task waiting beyond the idle threads gets a new thread, up to the bound.
  if (tasks_.size() > idle_ && threads_.size() < most_) {
    threads_.emplace_back([this] { Work(); });
  }
  wake_.notify_one();
}

void ThreadPerTask::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
    threads = std::move(threads_);
    threads_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void ThreadPerTask::Work() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (true) {
    idle_++;
    wake_.wait(hold, [this] { return ending_ || !tasks_.empty(); });
    idle_--;
    if (tasks_.empty()) return;  // ending, nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    hold.unlock();
    task();
    hold.lock();
  }
}
