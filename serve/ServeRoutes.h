// The routes of the web server by subject, each group registered on a server by its own file, and
// what they share: JSON answers (always dumped with invalid UTF-8 replaced, as song tags may hold
// any bytes) and the numbers of a request. Request bodies are parsed without exceptions, so no
// input ends the program. Handlers run on the HTTP library's threads; what they are given must
// outlive the server.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "library/MVRENG_CMervale.h"

#include "serve/ServeBackground.h"

using httplib::Request;
using httplib::Response;
using Json = nlohmann::json;

// The search, one song, its plays, removal and restore, the most played, its audio
// (serve/SongRoutes.cpp).
void RegisterSongRoutes(httplib::Server& server, MVRENG_CMervale& engine);
// A song's cover, or a placeholder (serve/CoverRoutes.cpp).
void RegisterCoverRoutes(httplib::Server& server, MVRENG_CMervale& engine);
// The playlists kept in the host folder `libraryFolder` (serve/PlaylistRoutes.cpp).
void RegisterPlaylistRoutes(httplib::Server& server, MVRENG_CMervale& engine,
                            const std::string& libraryFolder);
// Artists, albums, genres and stats (serve/CatalogueRoutes.cpp).
void RegisterCatalogueRoutes(httplib::Server& server, MVRENG_CMervale& engine);
// The background import or update: started, followed, stopped (serve/RunRoutes.cpp); `token` is
// the run's secret, whose bearer owns the run it follows.
void RegisterRunRoutes(httplib::Server& server, BackgroundRun& runs, const std::string& token);
// GET /api/events, what every open page follows: the background run and the library's version,
// whose `changes` the routes count (serve/RunRoutes.cpp).
void RegisterPageEvents(httplib::Server& server, BackgroundRun& runs,
                        const std::atomic<uint64_t>& changes);

// JSON goes out uncompressed: the HTTP library compresses "application/json" (with Brotli at
// its slowest setting when the browser takes it), and on the loopback addresses the server
// listens on that costs more time than the bytes save. With the charset named, the type is one
// the library leaves as it is.
inline constexpr const char* kJsonType = "application/json; charset=utf-8";
// The run's token, as programs send it (serve/ServeAccess.h).
inline constexpr const char* kRunTokenHeader = "X-Mervale-Token";

// The most bytes a request's body may hold, however it is sent.
inline constexpr size_t kMaxBody = 64 * 1024;

// A POST route's handler that gets the request's body read up to kMaxBody, however it is sent
// (chunked included); a longer one is refused (413) as soon as it passes the bound, the rest
// unread and the connection ended. Register every POST route through it.
httplib::Server::HandlerWithContentReader WithBody(httplib::Server::Handler handler);
// Answers `status` with `message` to a request whose body is left unread, and ends its
// connection after the answer, so that the body is never read as a request of its own.
void RefuseUnread(Response& response, int status, const std::string& message);

// Answers `body` with `status`.
void SendJson(Response& response, int status, const Json& body);
// Answers {"error": message} with `status`.
void SendError(Response& response, int status, const std::string& message);
// The query parameter `name` as a number from `low` to `high` (`fallback` when absent); false,
// with the error sent, when it is something else.
bool NumberParam(const Request& request, Response& response, const char* name, long low, long high,
                 long fallback, long* value);
// The song id of a route's first group; false, with the error sent, when it is out of range.
bool SongIdOf(const Request& request, Response& response, int32_t* id);
