// UTF-8 <-> UTF-16 <-> Windows-1252 <-> platform strings.
//
// Invariants kept here:
// - Lengths in and out are bytes. A capacity of 0 means "measure only"; a
//   non-zero capacity is never exceeded, and a unit, pair or sequence that
//   would not fit whole is not started.
// - Malformed UTF-8 costs exactly one skipped byte and yields nothing; it
//   never reads past the given length. Overlong forms and encoded
//   surrogates are let through, as they always have been.
// - UTF-16 is read and written a unit at a time through memcpy, so text that
//   sits at an odd address in a byte buffer converts as well.
// - The allocating forms measure first, allocate exactly (plus the
//   terminator) zero-filled, then convert into that block.
#include "core/text_encoding.h"

#include <cstring>

#include "core/memory.h"
#include "core/unicode.h"

namespace {

inline uint16_t LoadUnit(const uint16_t *p_units, uint32_t p_index) {
  uint16_t t_unit;
  memcpy(&t_unit, reinterpret_cast<const uint8_t *>(p_units) + p_index * 2, sizeof t_unit);
  return t_unit;
}

inline void StoreUnit(uint16_t *r_units, uint32_t p_byte_offset, uint16_t p_unit) {
  memcpy(reinterpret_cast<uint8_t *>(r_units) + p_byte_offset, &p_unit, sizeof p_unit);
}

inline bool IsHighSurrogate(uint32_t p_unit) { return p_unit >= 0xD800 && p_unit <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t p_unit) { return p_unit >= 0xDC00 && p_unit <= 0xDFFF; }

// The sequence length a UTF-8 lead byte announces, 0 for a byte that cannot
// lead (a continuation byte or 11111xxx); r_bits gets the lead's payload.
uint32_t Utf8SequenceLength(uint8_t p_lead, uint32_t &r_bits) {
  if (p_lead < 0x80) {
    r_bits = p_lead;
    return 1;
  }
  if ((p_lead & 0xE0) == 0xC0) {
    r_bits = p_lead & 0x1F;
    return 2;
  }
  if ((p_lead & 0xF0) == 0xE0) {
    r_bits = p_lead & 0x0F;
    return 3;
  }
  if ((p_lead & 0xF8) == 0xF0) {
    r_bits = p_lead & 0x07;
    return 4;
  }
  return 0;
}

// Windows-1252 for one code point: the Latin-1 ranges are themselves, the
// rest goes through the 0x80-0x9F table; anything else is "?" (no best fit).
char CodePointToWindows1252(uint32_t p_codepoint) {
  if (p_codepoint < 0x80 || (p_codepoint >= 0xA0 && p_codepoint <= 0xFF)) return static_cast<char>(p_codepoint);
  uint8_t t_byte;
  if (KyUnicodeToWindows1252(p_codepoint, t_byte)) return static_cast<char>(t_byte);
  // The five bytes the code page leaves unassigned come back from the
  // controls of the same value, so text survives a round trip.
  if (p_codepoint >= 0x80 && p_codepoint <= 0x9F && KyWindows1252ToUnicode(static_cast<uint8_t>(p_codepoint)) == p_codepoint)
    return static_cast<char>(p_codepoint);
  return '?';
}

uint16_t Windows1252ToUnit(uint8_t p_byte) {
  if (p_byte < 0x80 || p_byte >= 0xA0) return p_byte;
  uint32_t t_codepoint = KyWindows1252ToUnicode(p_byte);
  // The five bytes the code page leaves unassigned convert to the control
  // of the same value, as the platform conversion does.
  if (t_codepoint == 0 || t_codepoint > 0xFFFF) return p_byte;
  return static_cast<uint16_t>(t_codepoint);
}

}  // namespace

uint32_t KyUtf8Decode(const char *p_bytes, uint32_t p_byte_length, uint16_t *r_units, uint32_t p_capacity) {
  if (p_bytes == nullptr) return 0;
  const bool t_write = p_capacity != 0 && r_units != nullptr;
  const uint32_t t_limit = t_write ? p_capacity : UINT32_MAX;
  const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(p_bytes);
  uint32_t t_in = 0;
  uint32_t t_out = 0;
  while (t_in < p_byte_length) {
    uint32_t t_codepoint;
    uint32_t t_length = Utf8SequenceLength(t_bytes[t_in], t_codepoint);
    if (t_length == 0 || t_length > p_byte_length - t_in) {
      t_in++;
      continue;
    }
    uint32_t k = 1;
    for (; k < t_length; k++) {
      uint8_t t_next = t_bytes[t_in + k];
      if ((t_next & 0xC0) != 0x80) break;
      t_codepoint = (t_codepoint << 6) | (t_next & 0x3F);
    }
    if (k < t_length) {
      t_in++;
      continue;
    }
    uint32_t t_needed = t_codepoint > 0xFFFF ? 4 : 2;
    if (t_needed > t_limit - t_out) break;
    if (t_write) {
      if (t_codepoint > 0xFFFF) {
        StoreUnit(r_units, t_out, static_cast<uint16_t>(0xD7C0 + (t_codepoint >> 10)));
        StoreUnit(r_units, t_out + 2, static_cast<uint16_t>(0xDC00 | (t_codepoint & 0x3FF)));
      } else {
        StoreUnit(r_units, t_out, static_cast<uint16_t>(t_codepoint));
      }
    }
    t_out += t_needed;
    t_in += t_length;
  }
  return t_out;
}

uint32_t KyUtf8Encode(const uint16_t *p_units, uint32_t p_byte_length, char *r_bytes, uint32_t p_capacity) {
  if (p_units == nullptr) return 0;
  const bool t_write = p_capacity != 0 && r_bytes != nullptr;
  const uint32_t t_limit = t_write ? p_capacity : UINT32_MAX;
  const uint32_t t_count = p_byte_length / 2;  // a trailing odd byte is ignored
  uint8_t *t_bytes = reinterpret_cast<uint8_t *>(r_bytes);
  uint32_t t_out = 0;
  for (uint32_t i = 0; i < t_count;) {
    uint32_t t_codepoint = LoadUnit(p_units, i);
    uint32_t t_used = 1;
    if (IsHighSurrogate(t_codepoint) && i + 1 < t_count) {
      uint32_t t_low = LoadUnit(p_units, i + 1);
      if (IsLowSurrogate(t_low)) {
        t_codepoint = 0x10000 + ((t_codepoint - 0xD800) << 10) + (t_low - 0xDC00);
        t_used = 2;
      }
    }
    uint32_t t_length = t_codepoint < 0x80 ? 1 : t_codepoint < 0x800 ? 2 : t_codepoint < 0x10000 ? 3 : 4;
    if (t_length > t_limit - t_out) break;
    if (t_write) {
      uint8_t *t_at = t_bytes + t_out;
      switch (t_length) {
        case 1:
          t_at[0] = static_cast<uint8_t>(t_codepoint);
          break;
        case 2:
          t_at[0] = static_cast<uint8_t>(0xC0 | (t_codepoint >> 6));
          t_at[1] = static_cast<uint8_t>(0x80 | (t_codepoint & 0x3F));
          break;
        case 3:
          t_at[0] = static_cast<uint8_t>(0xE0 | (t_codepoint >> 12));
          t_at[1] = static_cast<uint8_t>(0x80 | ((t_codepoint >> 6) & 0x3F));
          t_at[2] = static_cast<uint8_t>(0x80 | (t_codepoint & 0x3F));
          break;
        default:
          t_at[0] = static_cast<uint8_t>(0xF0 | (t_codepoint >> 18));
          t_at[1] = static_cast<uint8_t>(0x80 | ((t_codepoint >> 12) & 0x3F));
          t_at[2] = static_cast<uint8_t>(0x80 | ((t_codepoint >> 6) & 0x3F));
          t_at[3] = static_cast<uint8_t>(0x80 | (t_codepoint & 0x3F));
          break;
      }
    }
    t_out += t_length;
    i += t_used;
  }
  return t_out;
}

bool KyUtf8CStringToWide(const char *p_string, uint16_t *&r_wide) {
  if (p_string == nullptr) p_string = "";
  size_t t_length = strlen(p_string);
  if (t_length > UINT32_MAX / 2) return false;
  uint32_t t_bytes = KyUtf8Decode(p_string, static_cast<uint32_t>(t_length), nullptr, 0);
  void *t_block;
  if (!KyMemoryNew(static_cast<size_t>(t_bytes) + sizeof(uint16_t), t_block)) return false;
  uint16_t *t_wide = static_cast<uint16_t *>(t_block);
  KyUtf8Decode(p_string, static_cast<uint32_t>(t_length), t_wide, t_bytes);
  r_wide = t_wide;
  return true;
}

bool KyWideCharsToUtf8(const uint16_t *p_units, uint32_t p_unit_count, char *&r_string) {
  uint32_t t_length;
  return KyWideCharsToUtf8(p_units, p_unit_count, r_string, t_length);
}

bool KyWideCharsToUtf8(const uint16_t *p_units, uint32_t p_unit_count, char *&r_string, uint32_t &r_length) {
  if (p_units == nullptr && p_unit_count != 0) return false;
  // At most three bytes a unit: keep the measured size inside 32 bits.
  if (p_unit_count > (UINT32_MAX - 1) / 3) return false;
  uint32_t t_byte_length = p_unit_count * 2;
  uint32_t t_bytes = KyUtf8Encode(p_units, t_byte_length, nullptr, 0);
  void *t_block;
  if (!KyMemoryNew(static_cast<size_t>(t_bytes) + 1, t_block)) return false;
  char *t_string = static_cast<char *>(t_block);
  KyUtf8Encode(p_units, t_byte_length, t_string, t_bytes);
  r_string = t_string;
  r_length = t_bytes;
  return true;
}

bool KyWideCStringToUtf8(const uint16_t *p_wide, char *&r_string) {
  uint32_t t_count = 0;
  if (p_wide != nullptr)
    while (LoadUnit(p_wide, t_count) != 0) t_count++;
  static const uint16_t kEmpty[1] = {0};
  return KyWideCharsToUtf8(p_wide != nullptr ? p_wide : kEmpty, t_count, r_string);
}

bool KyUtf8CStringToWindows1252(const char *p_string, char *&r_string) {
  if (p_string == nullptr) p_string = "";
  size_t t_length = strlen(p_string);
  if (t_length > UINT32_MAX / 2) return false;
  uint32_t t_written;
  return KyUtf8CharsToWindows1252(p_string, static_cast<uint32_t>(t_length), r_string, t_written);
}

bool KyUtf8CharsToWindows1252(const char *p_string, uint32_t p_length, char *&r_string, uint32_t &r_length) {
  if (p_string == nullptr && p_length != 0) return false;
  if (p_string == nullptr) p_string = "";
  size_t t_length = p_length;
  if (t_length > UINT32_MAX / 2) return false;
  uint32_t t_wide_bytes = KyUtf8Decode(p_string, static_cast<uint32_t>(t_length), nullptr, 0);
  void *t_wide_block;
  if (!KyMemoryNew(static_cast<size_t>(t_wide_bytes) + sizeof(uint16_t), t_wide_block)) return false;
  KyOwnedBlock<uint16_t> t_owned_wide(static_cast<uint16_t *>(t_wide_block));
  uint16_t *t_wide = t_owned_wide.get();
  KyUtf8Decode(p_string, static_cast<uint32_t>(t_length), t_wide, t_wide_bytes);

  void *t_block;
  if (!KyMemoryNew(t_length + 1, t_block)) return false;
  // Every character takes at least one input byte, so the input's length
  // is always room enough; the bound is kept anyway.
  char *t_out = static_cast<char *>(t_block);
  size_t t_written = 0;
  uint32_t t_units = t_wide_bytes / 2;
  for (uint32_t i = 0; i < t_units && t_written < t_length; i++) {
    uint32_t t_unit = LoadUnit(t_wide, i);
    if (IsHighSurrogate(t_unit) && i + 1 < t_units && IsLowSurrogate(LoadUnit(t_wide, i + 1))) {
      t_out[t_written++] = '?';  // a character beyond the BMP is one character
      i++;
      continue;
    }
    t_out[t_written++] = CodePointToWindows1252(t_unit);
  }
  r_string = t_out;
  r_length = static_cast<uint32_t>(t_written);
  return true;
}

bool KyWindows1252CStringToUtf8(const char *p_string, char *&r_string) {
  if (p_string == nullptr) p_string = "";
  size_t t_length = strlen(p_string);
  if (t_length > UINT32_MAX / 3) return false;
  uint32_t t_written;
  return KyWindows1252CharsToUtf8(p_string, static_cast<uint32_t>(t_length), r_string, t_written);
}

bool KyWindows1252CharsToUtf8(const char *p_string, uint32_t p_length, char *&r_string, uint32_t &r_length) {
  if (p_string == nullptr && p_length != 0) return false;
  size_t t_length = p_length;
  if (t_length > UINT32_MAX / 3) return false;
  uint16_t *t_wide;
  if (!KyMemoryNewUInt16Array(t_length + 1, t_wide)) return false;
  KyOwnedBlock<uint16_t> t_owned_wide(t_wide);
  for (size_t i = 0; i < t_length; i++) t_wide[i] = Windows1252ToUnit(static_cast<uint8_t>(p_string[i]));
  return KyWideCharsToUtf8(t_wide, static_cast<uint32_t>(t_length), r_string, r_length);
}

bool KyCStringToBSTR(const char *p_string, KyBSTR &r_bstr) {
  if (p_string == nullptr) p_string = "";
  size_t t_length = strlen(p_string);
  if (t_length >= UINT32_MAX / 2) return false;
  KyBSTR t_bstr = KyBSTRAllocate(static_cast<uint32_t>(t_length));
  if (t_bstr == nullptr) return false;
  // The terminating NUL goes across with the bytes.
  for (size_t i = 0; i <= t_length; i++) t_bstr[i] = static_cast<uint8_t>(p_string[i]);
  r_bstr = t_bstr;
  return true;
}

bool KyBSTRToCString(KyBSTR p_bstr, char *&r_string) {
  uint32_t t_length = KyBSTRLength(p_bstr);
  char *t_string;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_string)) return false;
  for (uint32_t i = 0; i < t_length; i++) t_string[i] = static_cast<char>(p_bstr[i] & 0xFF);
  t_string[t_length] = '\0';
  r_string = t_string;
  return true;
}
