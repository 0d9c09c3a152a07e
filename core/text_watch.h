// The variable text a cached chunk index stands on. A variable's fetch
// names the buffer it lent out last; the chunk line index claims that
// buffer as watched. Any write to or free of a value's text buffer touches
// it, which forgets the buffer in both places, so an index is never read
// over text that changed (or over a later block at the same address).
// Main thread only.
#ifndef KY_CORE_TEXT_WATCH_H
#define KY_CORE_TEXT_WATCH_H

#include <cstdint>

struct KyTextWatch {
  // The text a variable lent out last (its own buffer), or null.
  const char *lent_buffer;
  const char *lent_chars;
  uint32_t lent_length;
  // The buffer an index was built over, or null once it changed.
  const char *watched_buffer;
};
extern KyTextWatch Kytextwatch;

inline void KyTextWatchTouch(const char *p_buffer) {
  if (p_buffer == nullptr) return;
  if (p_buffer == Kytextwatch.lent_buffer) Kytextwatch.lent_buffer = nullptr;
  if (p_buffer == Kytextwatch.watched_buffer) Kytextwatch.watched_buffer = nullptr;
}

#endif
