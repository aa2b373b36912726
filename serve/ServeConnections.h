// The web server's connections: a server of the HTTP library that gives each connection a thread
// of its own (so an idle or slow client never holds back another's request), bounds the
// connections per user of the machine and in all, reads each request, head and body, within a
// deadline and a size, and closes a connection whose request was refused unread. Thread-safe:
// the counts are shared by the servers of one run; each connection is served on its own thread.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// How much one client may take, and how long it may take to say what it wants.
struct ConnectionLimits {
  int perUser = 256;             // open connections of one user of the machine (or of one address)
  int inAll = 512;               // open connections of the run
  int idleMs = 2000;             // a new or kept-alive connection's wait for its next request
  int requestMs = 5000;          // from a request's first byte to its last, head and body
  int writeMs = 5000;            // the wait for room to write any part of an answer
  size_t headBytes = 64 * 1024;  // a request's line and headers
  size_t bodyBytes = 64 * 1024;  // a request's body, however it is sent
};

// The open connections of a run, per user and in all, within ConnectionLimits.
class ConnectionCounts {
 public:
  explicit ConnectionCounts(ConnectionLimits limits = {}) : limits_(limits) {}
  const ConnectionLimits& limits() const { return limits_; }
  // Counts one more connection of `user`; false, nothing counted, when a bound is reached.
  bool Take(long user);
  // Counts one connection of `user` less.
  void Give(long user);

 private:
  const ConnectionLimits limits_;
  std::mutex mutex_;
  std::map<long, int> perUser_;
  int all_ = 0;
};

// The HTTP library's server with connections as above, listening on a thread of its own between
// Start and Stop. The counts must outlive it. Start and Stop are called from one thread.
class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(ConnectionCounts& counts);
  ~BoundedServer() override { Stop(); }

  // After a bind: lets as many connections wait to be accepted as the run may hold, in place of
  // the HTTP library's few. False when the system refused.
  bool WidenBacklog();
  // After a bind: takes and serves connections on a thread of its own until Stop.
  void Start();
  // Stops taking connections and waits for the requests in hand and the listening thread, however
  // far that thread has come (the HTTP library's own stop does nothing before its loop has begun,
  // and the loop then waits in accept() forever). The socket is shut, which wakes the thread, and
  // closed only once the thread has ended. Does nothing more when called again.
  void Stop();

  // For a handler: ends the connection after the answer to the request in hand (a request whose
  // body was refused unread). Called on the request's own thread.
  static void CloseAfterAnswer();
  // For the pre-routing handler: the request's head has been read; its body may now take up to
  // the body's bound.
  static void HeadRead();

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionCounts& counts_;
  std::thread listening_;
};

// Runs each task on a thread of its own, up to `threads` at once (more wait for one to end), so
// that a connection never waits for another's. Threads are kept for the next task once made.
class ThreadPerTask : public httplib::TaskQueue {
 public:
  explicit ThreadPerTask(size_t threads) : most_(threads) {}
  ~ThreadPerTask() override { shutdown(); }
  void enqueue(std::function<void()> task) override;
  // Runs what is queued, then joins every thread.
  void shutdown() override;

 private:
  void Work();

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool ending_ = false;
};
