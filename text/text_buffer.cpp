// The exporters' output buffer and the UTF-16 to native stretch cutter.
#include "text/text_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/unicode.h"
#include "services/date_locale.h"

namespace {

constexpr uint64_t kStep = 65536;
constexpr uint64_t kMostBytes = 0x7FFFFFFF;

// Makes room for p_needed bytes after length. Callers write into that room and advance length
// themselves. The sums are done in 64 bits so that they cannot wrap before the limits are checked.
bool Grow(KyTextBuffer &x_buffer, uint64_t p_needed, uint64_t p_extra) {
  if (x_buffer.failed) return false;
  if (uint64_t{x_buffer.capacity} - x_buffer.length >= p_needed) return true;
  // Rounds down to a whole step, and since p_extra is at least one step the result still exceeds
  // capacity + p_needed. With a capacity of 65536 and 10 bytes needed, 131082 rounds down to
  // 131072.
  const uint64_t t_capacity = (uint64_t{x_buffer.capacity} + p_needed + p_extra) / kStep * kStep;
  void *t_block = nullptr;
  if (uint64_t{x_buffer.length} + p_needed > kMostBytes || t_capacity > kMostBytes + kStep ||
      !KyMemoryReallocate(x_buffer.bytes.get(), static_cast<size_t>(t_capacity), t_block)) {
    x_buffer.failed = true;
    return false;
  }
  // The reallocation freed the old block.
  (void)x_buffer.bytes.release();
  x_buffer.bytes.reset(static_cast<char *>(t_block));
  x_buffer.capacity = static_cast<uint32_t>(t_capacity);
  return true;
}

bool IsRepresentable(const uint16_t *p_units, uint32_t p_count, uint8_t &r_byte) {
  return KyUnicodeToNativeChar(p_units, p_count, r_byte);
}

// Units of the cluster at p_units: one character (a surrogate pair counts
// as one) and the combining marks after it.
uint32_t ClusterLength(const uint16_t *p_units, uint32_t p_count) {
  // A surrogate without its partner counts as a character of one unit, so the result is at least 1
  // and callers always advance.
  uint32_t n = 1;
  if (p_count >= 2 && p_units[0] >= 0xD800 && p_units[0] < 0xDC00 && p_units[1] >= 0xDC00 && p_units[1] < 0xE000) n = 2;
  while (n < p_count && p_units[n] >= 768 && !(p_units[n] >= 0xD800 && p_units[n] < 0xE000) &&
         KyUnicodeIsCombining(p_units[n]))
    n++;
  return n;
}

}  // namespace


bool KyTextBufferReserve(KyTextBuffer &x_buffer, uint32_t p_count) { return Grow(x_buffer, p_count, kStep); }

uint32_t KyUnicodeToNativeRun(const uint16_t *p_units, uint32_t p_count, char *r_bytes, uint32_t &r_produced) {
  r_produced = 0;
  uint32_t t_used = 0;
  bool t_kind = false;
  while (t_used < p_count) {
    const uint32_t t_length = ClusterLength(p_units + t_used, p_count - t_used);
    uint8_t t_byte = 0;
    const bool t_ok = IsRepresentable(p_units + t_used, t_length, t_byte);
    // The first cluster decides which kind of stretch this is; the first one of the other kind
    // ends it.
    if (t_used == 0) t_kind = t_ok;
    if (t_ok != t_kind) break;
    // A cluster gives one byte however many units it has, so the output never outgrows the units
    // read.
    if (t_ok) r_bytes[r_produced++] = static_cast<char>(t_byte);
    t_used += t_length;
  }
  return t_used;
}

// Copies when the encodings match; otherwise widens native bytes to UTF-16 or narrows units to
// native bytes.
bool KyTextBufferAppend(KyTextBuffer &x_buffer, const char *p_text, uint32_t p_length, bool p_unicode) {
  if (p_length == 0) return !x_buffer.failed;
  if ((x_buffer.unicode != 0) == p_unicode) {
    if (!Grow(x_buffer, p_length, kStep)) return false;
    memcpy(x_buffer.bytes.get() + x_buffer.length, p_text, p_length);
    x_buffer.length += p_length;
    return true;
  }
  if (!p_unicode) {
    if (!Grow(x_buffer, uint64_t{p_length} * 2, kStep)) return false;
    for (uint32_t i = 0; i < p_length; i++) {
      const uint16_t t_unit = static_cast<uint16_t>(KyWindows1252ToUnicode(static_cast<uint8_t>(p_text[i])));
      memcpy(x_buffer.bytes.get() + x_buffer.length, &t_unit, 2);
      x_buffer.length += 2;
    }
    return true;
  }
  const uint32_t t_count = p_length / 2;
  // One byte per unit is the most the narrowing can write, so this single growth covers the whole
  // loop.
  if (!Grow(x_buffer, t_count, kStep)) return false;
  // The units may lie unaligned inside a paragraph's bytes.
  uint16_t t_chunk[256];
  uint32_t t_done = 0;
  while (t_done < t_count) {
    uint32_t t_take = t_count - t_done < 256 ? t_count - t_done : 256;
    memcpy(t_chunk, p_text + 2 * t_done, 2 * t_take);
    // A cluster cut by the chunk's end is finished in the next chunk.
    uint32_t t_at = 0;
    while (t_at < t_take) {
      uint32_t t_produced = 0;
      const uint32_t t_used = KyUnicodeToNativeRun(t_chunk + t_at, t_take - t_at, x_buffer.bytes.get() + x_buffer.length,
                                                   t_produced);
      if (t_produced == 0) {
        memset(x_buffer.bytes.get() + x_buffer.length, '?', t_used);
        t_produced = t_used;
      }
      x_buffer.length += t_produced;
      t_at += t_used;
    }
    t_done += t_take;
  }
  return true;
}

// Formats twice, first to measure and then to write. The bytes go in unconverted, so the buffer
// must be a native one.
bool KyTextBufferAppendFormat(KyTextBuffer &x_buffer, const char *p_format, ...) {
  va_list t_args;
  va_start(t_args, p_format);
  va_list t_copy;
  // Measuring uses up an argument list, so it works on a copy and leaves t_args for the real pass.
  va_copy(t_copy, t_args);
  const int t_needed = vsnprintf(nullptr, 0, p_format, t_copy);
  va_end(t_copy);
  if (t_needed < 0 || !Grow(x_buffer, uint64_t(t_needed) + 1, kStep + 1)) {
    va_end(t_args);
    x_buffer.failed = true;
    return false;
  }
  vsnprintf(x_buffer.bytes.get() + x_buffer.length, size_t(t_needed) + 1, p_format, t_args);
  va_end(t_args);
  // Room was made for the terminator too, but length leaves it out, so the next append overwrites
  // it.
  x_buffer.length += static_cast<uint32_t>(t_needed);
  return true;
}

bool KyTextBufferAppendCString(KyTextBuffer &x_buffer, const char *p_string) {
  return KyTextBufferAppend(x_buffer, p_string, static_cast<uint32_t>(strlen(p_string)), false);
}

bool KyTextBufferAppendByte(KyTextBuffer &x_buffer, char p_byte) {
  // Short path for a native buffer with room left; growth, conversion and failure go through the
  // general append.
  if (x_buffer.length < x_buffer.capacity && !x_buffer.failed && x_buffer.unicode == 0) {
    x_buffer.bytes.get()[x_buffer.length++] = p_byte;
    return true;
  }
  return KyTextBufferAppend(x_buffer, &p_byte, 1, false);
}

bool KyTextBufferAppendUnit(KyTextBuffer &x_buffer, uint16_t p_unit) {
  return KyTextBufferAppend(x_buffer, reinterpret_cast<const char *>(&p_unit), 2, true);
}

bool KyTextBufferHandOver(KyTextBuffer &x_buffer, KyEvalContext &r_context) {
  if (x_buffer.failed) return false;
  // No block was ever allocated, so there is nothing to give and the result is empty text.
  if (x_buffer.bytes == nullptr) {
    r_context.setempty();
    return true;
  }
  r_context.grabbuffer(x_buffer.bytes.release(), x_buffer.length);
  // Capacity must drop to 0 along with the released block, or the next append would find room and
  // write through a null pointer.
  x_buffer.length = x_buffer.capacity = 0;
  return true;
}
