// Tests of the web server's connections on their own (serve/ServeConnections.h): a server with
// one route, in this process, bound to a free loopback port. Its bounds on open connections, and
// its stop at any moment of its start.

#include "serve/ServeConnections.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/serve/RawConnection.h"

namespace {

// A server of `counts` answering GET /ping with "pong", listening on a free port of 127.0.0.1.
class PingServer {
 public:
  explicit PingServer(ConnectionCounts& counts) : server_(counts) {
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("pong", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  int port() const { return port_; }
  BoundedServer& server() { return server_; }

 private:
  BoundedServer server_;
  int port_ = -1;
};

// Lets this process hold at least `descriptors` open files (a test of many connections holds
// both ends of each).
void AllowOpenFiles(rlim_t descriptors) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur >= descriptors) return;
  ASSERT_GE(limit.rlim_max, descriptors) << "the hard limit of open files is too low";
  limit.rlim_cur = descriptors;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// The status of GET /ping on `client` (kept alive), 0 when no answer came.
int Ping(httplib::Client& client) {
  auto result = client.Get("/ping");
  return result ? result->status : 0;
}

// Past its bound, per user and in all, a connection is answered 503 and closed at once, while the
// connections within the bound stay open and served; once some of them close, new ones are
// served again. The bounds are those of a run (256 of one user, 512 in all); for the bound in
// all, that of one user is lifted, as every connection of the test is the same user's.
TEST(ServeConnectionsTest, ConnectionsPastTheBoundAreAnswered503AndTheServerServesOn) {
  struct Case {
    const char* bound;
    bool perUserLifted;
  };
  for (const Case c : {Case{"per user", false}, Case{"in all", true}}) {
    SCOPED_TRACE(c.bound);
    ConnectionLimits limits;
    limits.idleMs = 60000;  // the connections held stay open however slow the machine is
    if (c.perUserLifted) limits.perUser = limits.inAll + 1;
    const int bound = std::min(limits.perUser, limits.inAll);
    AllowOpenFiles(static_cast<rlim_t>(4 * bound + 64));
    ConnectionCounts counts(limits);
    PingServer ping(counts);
    ASSERT_GT(ping.port(), 0);
    ping.server().Start();

    // Each connection within the bound is served and kept open.
    std::vector<std::unique_ptr<httplib::Client>> held;
    for (int i = 0; i < bound; i++) {
      held.push_back(std::make_unique<httplib::Client>("127.0.0.1", ping.port()));
      held.back()->set_keep_alive(true);
      ASSERT_EQ(Ping(*held.back()), 200) << "connection " << i;
    }
    // The next is answered 503 and closed, before it sends anything.
    mervale_test::RawConnection past(ping.port());
    ASSERT_TRUE(past.connected());
    bool closed = false;
    const std::string answer = past.ReadFor(10000, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_TRUE(closed);
    // Those held are still served.
    EXPECT_EQ(Ping(*held.front()), 200);
    EXPECT_EQ(Ping(*held.back()), 200);

    // Once a few close, a new connection is served (as soon as the server has seen them go).
    held.resize(held.size() - 3);
    int status = 0;
    for (int tries = 0; tries < 200 && status != 200; tries++) {
      httplib::Client fresh("127.0.0.1", ping.port());
      status = Ping(fresh);
      if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
    held.clear();
    ping.server().Stop();
  }
}

// Ends the test process with a message when it is not destroyed within `limit`: a hang is told
// at once, with the step it hung at, instead of by the test's time limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!finished_.wait_for(hold, limit, [this] { return done_; })) {
            std::fprintf(stderr, "hung at step %d\n", reached_);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    finished_.notify_one();
    thread_.join();
  }
  void Reached(int step) {
    std::lock_guard<std::mutex> hold(mutex_);
    reached_ = step;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  int reached_ = 0;
  std::thread thread_;  // last: it starts once the rest is made
};

// A stop returns however far the server's start has come: before its thread has begun to accept
// (where the HTTP library's own stop does nothing and the thread then waits in accept() for
// ever), while it waits in accept(), after a request, and with a kept-alive connection open. A
// stop that hangs ends the test process with a message instead of leaving it to the time limit.
TEST(ServeConnectionsTest, AServerStopsAtAnyMomentOfItsStart) {
  Watchdog watchdog(std::chrono::minutes(2));
  ConnectionCounts counts;
  for (int i = 0; i < 400; i++) {
    watchdog.Reached(i);
    PingServer ping(counts);
    ASSERT_GT(ping.port(), 0);
    ping.server().Start();
    if (i % 4 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // in accept()
    if (i % 4 == 2) {
      httplib::Client client("127.0.0.1", ping.port());
      EXPECT_EQ(Ping(client), 200) << i;
    }
    std::unique_ptr<httplib::Client> open;
    if (i % 40 == 3) {
      open = std::make_unique<httplib::Client>("127.0.0.1", ping.port());
      open->set_keep_alive(true);
      EXPECT_EQ(Ping(*open), 200) << i;
    }
    ping.server().Stop();
    ping.server().Stop();  // a second stop does nothing
  }
}

}  // namespace
