// The route of a song's cover: the picture its music file carries or an image beside it
// (platform/AudioCover.h), read when asked, never kept in the library; a small placeholder when
// it has none. Answers carry an ETag of the picture's bytes, so a browser asks again cheaply.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/AudioCover.h"

#include "serve/ServeRoutes.h"

namespace {

// What a song without a picture shows: a note on a grey square.
constexpr char kPlaceholder[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
    "<rect width=\"64\" height=\"64\" fill=\"#d9d9e0\"/>"
    "<path d=\"M27 44a6 6 0 1 1-4-5.7V18l20-4v24a6 6 0 1 1-4-5.7V21.3l-12 2.4z\" "
    "fill=\"#8d8d99\"/></svg>";

// A browser may keep a cover this long before it asks again (with the ETag).
constexpr char kCacheControl[] = "private, max-age=600";

// The quoted ETag of `bytes`: their 64-bit FNV-1a hash in hex.
std::string EntityTag(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[24];
  std::snprintf(text, sizeof(text), "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

// True when the request's If-None-Match names `tag` (or is "*").
bool StillFresh(const Request& request, const std::string& tag) {
  const std::string asked = request.get_header_value("If-None-Match");
  if (asked == "*") return true;
  size_t at = 0;
  while ((at = asked.find(tag, at)) != std::string::npos) {
    const bool start = at == 0 || asked[at - 1] == ' ' || asked[at - 1] == ',' ||
                       (at >= 2 && asked.compare(at - 2, 2, "W/") == 0);
    if (start) return true;
    at += tag.size();
  }
  return false;
}

// GET /api/songs/ID/cover: the song's picture, or the placeholder (with "X-Mervale-Cover:
// none"); 304 when the browser holds the same bytes already.
void Cover(MVRENG_CMervale& engine, const Request& request, Response& response) {
  int32_t id = 0;
  if (!SongIdOf(request, response, &id)) return;
  TMVR_Song song;
  if (!engine.GetSong(id, song, false)) {
    return SendError(response, 404, "no song with id " + std::to_string(id));
  }
  platform::CoverPicture picture;
  const bool found = platform::ReadCover(song.FilePath, &picture);
  const std::string body = found ? picture.bytes : std::string(kPlaceholder);
  const std::string tag = EntityTag(body);
  response.set_header("ETag", tag);
  response.set_header("Cache-Control", kCacheControl);
  response.set_header("X-Mervale-Cover", !found ? "none"
                                         : picture.origin == platform::CoverOrigin::kEmbedded
                                             ? "embedded"
                                             : "folder");
  if (StillFresh(request, tag)) {
    response.status = 304;
    return;
  }
  response.set_content(body, found ? picture.mimeType : "image/svg+xml");
}

}  // namespace

void RegisterCoverRoutes(httplib::Server& server, MVRENG_CMervale& engine) {
  server.Get(R"(/api/songs/(\d+)/cover)",
             [&engine](const Request& q, Response& r) { Cover(engine, q, r); });
}
