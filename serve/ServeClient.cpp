// The client of a running server: a forwarded command posted, a background run started and
// followed through its event stream.

#include "serve/ServeClient.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/StopSignals.h"

#include "app/CapturedReply.h"
#include "app/ExactText.h"
#include "app/ExitCode.h"
#include "app/ImportProgress.h"
#include "app/ImportRun.h"
#include "app/JsonMembers.h"
#include "app/JsonText.h"
#include "serve/ServeAccess.h"
#include "serve/ServeRoutes.h"

namespace {

using Json = nlohmann::json;

// How long the client waits to connect, and for a server that says nothing.
constexpr int kConnectSeconds = 2;
constexpr int kSilenceSeconds = 5;

bool Print(const std::string& text, FILE* stream) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// A run of the server's that the command started, followed through its event stream.
class FollowedRun {
 public:
  FollowedRun(const ServerContact& server, const char* kind, bool progress)
      : server_(server), kind_(kind), progress_(progress) {}

  // Starts the run `body` describes and follows it to its end; answers as ImportOnServer.
  bool Run(const std::string& body, int* code) {
    bool reached = false;
    {
      // Taken before the run exists, so that no stop is lost: the first asks the run to stop; a
      // second one ends the program at once, as alone.
      platform::StopSignals signals(platform::StopSignals::kInterrupt |
                                        platform::StopSignals::kTerminate |
                                        platform::StopSignals::kHangUp,
                                    platform::StopSignals::Second::kEndsProgram);
      signals_ = &signals;
      reached = StartAndFollow(body, code);
      signals_ = nullptr;
    }
    // Ended by SIGTERM or SIGHUP, alone the program would have died of it, saying nothing: the
    // server's run is stopped now, and the signal's own handling ends the program.
    if (stopSignal_ == SIGTERM || stopSignal_ == SIGHUP) std::raise(stopSignal_);
    return reached;
  }

 private:
  // The signal that asked the run to stop; 0 while none did.
  int StopSignal() {
    if (signals_ != nullptr) stopSignal_ = signals_->Taken();
    return stopSignal_;
  }

  bool StartAndFollow(const std::string& body, int* code) {
    httplib::Client client("127.0.0.1", server_.port);
    client.set_connection_timeout(kConnectSeconds);
    client.set_read_timeout(kSilenceSeconds);
    auto started =
        client.Post(("/api/" + kind_).c_str(), {{ServeAccess::kTokenHeader, server_.token}}, body,
                    "application/json");
    // A server that does not take the token is not reached, as for the other commands.
    if (!started || started->status == 403) return false;
    const Json answer = Json::parse(started->body, nullptr, false);
    if (started->status != 202) {
      *code = Refused(started->status, answer);
      return true;
    }
    run_ = static_cast<uint64_t>(NumberMember(answer, "run"));
    Follow(client);
    *code = End();
    return true;
  }

  int Refused(int status, const Json& answer) {
    if (status == 409) {
      std::fprintf(stderr,
                   "mervale: the server at %s is running an import or update already; this %s "
                   "was not started (try again when it is done)\n",
                   server_.address.c_str(), kind_.c_str());
      return kExitBusy;
    }
    std::fprintf(stderr, "mervale: the server at %s refused the %s: %s\n", server_.address.c_str(),
                 kind_.c_str(), answer.is_object() ? TextMember(answer, "error").c_str() : "");
    return kExitFailure;
  }

  // Reads the run's events until its end, the connection's loss or a silence of kSilenceSeconds.
  void Follow(httplib::Client& client) {
    client.set_read_timeout(kSilenceSeconds);
    const std::string path = "/api/" + kind_ + "/events?run=" + std::to_string(run_);
    (void)client.Get(path.c_str(), {{ServeAccess::kTokenHeader, server_.token}},
                     [this](const char* data, size_t length) {
                       events_.append(data, length);
                       TakeEvents();
                       AskStopOnSignal();
                       Draw();
                       return !ended_;
                     });
    if (importBegun_) ClearProgressBar();
  }

  // Handles each whole event received: a folder line is printed, progress kept, the end noted.
  void TakeEvents() {
    for (size_t end; !ended_ && (end = events_.find("\n\n")) != std::string::npos;) {
      const std::string event = events_.substr(0, end + 1);
      events_.erase(0, end + 2);
      std::string name, data;
      for (size_t at = 0; at < event.size();) {
        const size_t newline = event.find('\n', at);
        const std::string line = event.substr(at, newline - at);
        if (line.rfind("event: ", 0) == 0) name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) data = line.substr(6);
        at = newline + 1;
      }
      const Json json = Json::parse(data, nullptr, false);
      std::string line;
      if (name == "line" && ExactTextOf(json, "line", &line)) {
        (void)Print(line, stdout);
      } else if ((name == "progress" || name == "done") && json.is_object()) {
        last_ = json;
        ended_ = name == "done";
      }
    }
  }

  void AskStopOnSignal() {
    if (StopSignal() == 0 || stopAsked_) return;
    stopAsked_ = true;
    httplib::Client stopper("127.0.0.1", server_.port);
    stopper.set_connection_timeout(2);
    (void)stopper.Post(("/api/" + kind_ + "/stop").c_str(),
                       {{ServeAccess::kTokenHeader, server_.token}}, JsonText(Json{{"run", run_}}),
                       "application/json");
  }

  // The live line, ten times a second, once the import (of an update: of its new files) began.
  void Draw() {
    if (!progress_ || ended_ || !last_.is_object()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!importBegun_) {
      if (kind_ != "import" && !FlagMember(last_, "importing")) return;
      importBegun_ = true;
      began_ = shown_ = now;
    }
    if (now - shown_ < std::chrono::milliseconds(100)) return;
    ImportProgress progress;
    progress.folders = static_cast<int>(NumberMember(last_, "folders"));
    progress.files = static_cast<int>(NumberMember(last_, "files"));
    progress.added = static_cast<int>(NumberMember(last_, "added"));
    progress.known = static_cast<int>(NumberMember(last_, "known"));
    progress.total = NumberMember(last_, "total");
    DrawProgressBar(FiguresOf(progress, std::chrono::duration<double>(now - began_).count()));
    shown_ = now;
  }

  // Prints the run's report and answers its exit code; a run not seen to its end is said.
  int End() {
    const auto report = last_.is_object() ? last_.find("report") : last_.end();
    if (!ended_ || static_cast<uint64_t>(NumberMember(last_, "run")) != run_ ||
        report == last_.end() || !report->is_object()) {
      std::fprintf(stderr,
                   "mervale: lost the server at %s before the %s ended; what it stored until "
                   "then is in the library (see the server's log)\n",
                   server_.address.c_str(), kind_.c_str());
      return kExitFailure;
    }
    if (StopSignal() == SIGTERM || StopSignal() == SIGHUP) return kExitInterrupted;  // see Run
    std::vector<Reply::Piece> pieces;
    const bool printed = CapturedReplyOf(*report, &pieces) && PrintPieces(pieces, stdout, stderr);
    return printed ? static_cast<int>(NumberMember(*report, "code")) : kExitFailure;
  }

  const ServerContact& server_;
  const std::string kind_;
  const bool progress_;
  uint64_t run_ = 0;
  std::string events_;  // received, not yet taken
  Json last_;           // the last state of the run received
  bool ended_ = false, stopAsked_ = false;
  const platform::StopSignals* signals_ = nullptr;  // while the run is followed
  int stopSignal_ = 0;
  bool importBegun_ = false;  // the live line runs (an update's: once its import began)
  std::chrono::steady_clock::time_point began_, shown_;  // of the import; of the line last drawn
};

}  // namespace

bool FollowRun(const ServerContact& server, const char* kind, bool progress,
               const std::string& body, int* code) {
  return FollowedRun(server, kind, progress).Run(body, code);
}

bool PostCommand(const ServerContact& server, const std::string& body, int* code) {
  httplib::Client client("127.0.0.1", server.port);
  client.set_connection_timeout(kConnectSeconds);
  // The server speaks at least once a second while the command runs (serve/ServeApi.cpp).
  client.set_read_timeout(kSilenceSeconds);
  client.set_write_timeout(kSilenceSeconds);
  auto answer = client.Post("/api/command", {{ServeAccess::kTokenHeader, server.token}}, body,
                            "application/json");
  if (!answer && answer.error() != httplib::Error::Connection &&
      answer.error() != httplib::Error::ConnectionTimeout) {
    std::fprintf(stderr,
                 "mervale: the server at %s stopped answering (nothing for %d s); the command "
                 "may or may not have been done (see the server's log)\n",
                 server.address.c_str(), kSilenceSeconds);
    *code = kExitFailure;
    return true;
  }
  if (answer && answer->status == 503) {
    std::fprintf(stderr,
                 "mervale: the server at %s has too many connections open; the command was not "
                 "run (try again)\n",
                 server.address.c_str());
    *code = kExitBusy;
    return true;
  }
  if (answer && answer->status == 413) {
    std::fprintf(stderr,
                 "mervale: the command is too long to hand to the server at %s (a request takes "
                 "at most %zu bytes); it was not run\n",
                 server.address.c_str(), kMaxBody);
    *code = kExitUsage;
    return true;
  }
  if (!answer || answer->status != 200) return false;
  const Json reply = Json::parse(answer->body, nullptr, false);
  std::vector<Reply::Piece> pieces;
  if (!reply.is_object() || !reply.contains("code") || !reply["code"].is_number_integer() ||
      !CapturedReplyOf(reply, &pieces)) {
    return false;
  }
  const bool printed = PrintPieces(pieces, stdout, stderr);
  *code = printed ? reply["code"].get<int>() : kExitFailure;
  return true;
}
