// Folding for matching through GLib: canonical decomposition, the diacritical marks dropped,
// recomposition, case folding.

#include "platform/TextFolding.h"

#include <glib.h>

#include "platform/AsciiCase.h"

namespace platform {
namespace {

// The combining marks that accents are made of in Latin, Greek and Cyrillic text (other scripts'
// marks, such as the kana voicing marks, are letters' parts and stay).
bool IsDiacritic(gunichar c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

void FoldAscii(const char* text, size_t length, std::string* folded) {
  *folded = AsciiLowered(std::string_view(text, length));
}

}  // namespace

// Without an early exit the loop is one a compiler can turn into vector instructions.
bool IsAscii(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  unsigned char high = 0;
  for (size_t i = 0; i < length; i++) high |= bytes[i];
  return high < 0x80;
}

void FoldForMatching(const char* text, size_t length, std::string* folded) {
  const auto size = static_cast<gssize>(length);
  if (IsAscii(text, length) || !g_utf8_validate(text, size, nullptr)) {
    FoldAscii(text, length, folded);
    return;
  }
  // Case first (it may bring marks of its own, as the dotted capital I does), then the marks.
  gchar* lowered = g_utf8_casefold(text, size);
  gchar* decomposed = lowered == nullptr ? nullptr : g_utf8_normalize(lowered, -1, G_NORMALIZE_NFD);
  g_free(lowered);
  if (decomposed == nullptr) {
    FoldAscii(text, length, folded);
    return;
  }
  std::string bare;
  char bytes[8];
  for (const gchar* at = decomposed; *at != '\0'; at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    if (IsDiacritic(c)) continue;
    bare.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
  }
  g_free(decomposed);
  gchar* composed =
      g_utf8_normalize(bare.data(), static_cast<gssize>(bare.size()), G_NORMALIZE_NFC);
  if (composed == nullptr) {
    folded->assign(bare);
    return;
  }
  folded->assign(composed);
  g_free(composed);
}

}  // namespace platform
