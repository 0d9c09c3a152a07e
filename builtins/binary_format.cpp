// Reading binary format strings and the bytes they describe.
#include "builtins/binary_format.h"

#include <cstring>

#include "core/memory.h"
#include "core/variable_value.h"

namespace {

// HexText indexes this with a nibble from 0 to 15, so the order of the digits is what maps a value
// to its character.
const char kLowerHex[] = "0123456789abcdef";

bool IsDigit(char p_char) { return p_char >= '0' && p_char <= '9'; }

// Stores the low p_width bytes, lowest first whatever the host's byte order: 0x12345 in a width of
// 2 becomes 45 23. A width of 0 writes nothing.
void PutLittle(uint32_t p_value, uint32_t p_width, uint8_t *r_bytes) {
  for (uint32_t i = 0; i < p_width; i++) r_bytes[i] = static_cast<uint8_t>(p_value >> (8 * i));
}

// Fills from the last byte backwards, so 0x12345 in a width of 2 becomes 23 45.
void PutBig(uint32_t p_value, uint32_t p_width, uint8_t *r_bytes) {
  for (uint32_t i = 0; i < p_width; i++) r_bytes[p_width - 1 - i] = static_cast<uint8_t>(p_value >> (8 * i));
}

uint32_t GetLittle(const uint8_t *p_bytes, uint32_t p_width) {
  uint32_t t_value = 0;
  // The byte is widened to 32 unsigned bits before the shift, since 0x80 or more shifted by 24
  // would not fit a signed int.
  for (uint32_t i = 0; i < p_width; i++) t_value |= static_cast<uint32_t>(p_bytes[i]) << (8 * i);
  return t_value;
}

uint32_t GetBig(const uint8_t *p_bytes, uint32_t p_width) {
  uint32_t t_value = 0;
  // Earlier bytes move up by eight at each step, so the first ends highest: 01 02 gives 0x0102.
  for (uint32_t i = 0; i < p_width; i++) t_value = (t_value << 8) | p_bytes[i];
  return t_value;
}

// Bits as "0" and "1", least significant of each byte first for b.
bool BitsText(const uint8_t *p_bytes, uint32_t p_count, bool p_low_first, KyVariableValue &x_value) {
  char *t_text;
  // An empty result still gets a one-byte buffer to hand over, while the length passed on stays 0.
  if (!KyMemoryAllocate(p_count != 0 ? p_count : 1, t_text)) return false;
  for (uint32_t i = 0; i < p_count; i++) {
    // For the byte 0x05 this gives "10100000" with the low bit first and "00000101" otherwise.
    uint32_t t_bit = p_low_first ? (i & 7) : 7 - (i & 7);
    t_text[i] = (p_bytes[i >> 3] >> t_bit) & 1 ? '1' : '0';
  }
  x_value.adoptbuffer(t_text, p_count);
  return true;
}

// Lower-case hexadecimal digits, low nibble of each byte first for h.
bool HexText(const uint8_t *p_bytes, uint32_t p_count, bool p_low_first, KyVariableValue &x_value) {
  char *t_text;
  if (!KyMemoryAllocate(p_count != 0 ? p_count : 1, t_text)) return false;
  for (uint32_t i = 0; i < p_count; i++) {
    // Even digits take the low nibble for h and the high one for H, odd digits the other. The byte
    // 0x1f reads "f1" with h and "1f" with H.
    bool t_low = ((i & 1) == 0) == p_low_first;
    uint8_t t_byte = p_bytes[i >> 1];
    t_text[i] = kLowerHex[t_low ? t_byte & 15 : t_byte >> 4];
  }
  x_value.adoptbuffer(t_text, p_count);
  return true;
}

// The variables from p_from on become empty.
bool EmptyFrom(KyBinaryDecodeTarget &x_target, uint32_t p_from) {
  for (uint32_t i = p_from; i < x_target.count(); i++) {
    KyVariableValue *t_value = x_target.variable(i, 47);
    if (t_value == nullptr) return false;
    t_value->clear();
  }
  return true;
}

}  // namespace

bool KyBinaryFormatNextItem(const KyStringSlice &p_format, uint32_t &x_position, KyBinaryItem &r_item) {
  if (x_position >= p_format.length) return false;
  // The letter is taken unchecked, so a space or a digit can become one; the callers reject those
  // they do not know. "a12" gives the letter a and count 12.
  r_item.letter = p_format.chars[x_position++];
  r_item.star = false;
  r_item.count = 1;
  if (x_position < p_format.length && p_format.chars[x_position] == '*') {
    r_item.star = true;
    x_position++;
  } else if (x_position < p_format.length && IsDigit(p_format.chars[x_position])) {
    uint64_t t_count = 0;
    while (x_position < p_format.length && IsDigit(p_format.chars[x_position])) {
      t_count = t_count * 10 + static_cast<uint32_t>(p_format.chars[x_position++] - '0');
      // Clamping after each digit keeps the next multiplication by ten well inside 64 bits,
      // however many digits follow.
      if (t_count > 0xFFFFFFFFu) t_count = 0xFFFFFFFFu;
    }
    r_item.count = static_cast<uint32_t>(t_count);
  }
  return true;
}

uint32_t KyBinaryNumberWidth(char p_letter) {
  switch (p_letter) {
    case 'c':
    case 'C':
      return 1;
    case 's':
    case 'S':
    case 'n':
    case 'm':
      return 2;
    case 'i':
    case 'I':
    case 'N':
    case 'M':
    case 'f':
      return 4;
    case 'd':
      return 8;
    default:
      // Callers use 0 to tell text letters, x and unknown letters from numbers, so a new numeric
      // letter must be added here first.
      return 0;
  }
}

bool KyBinaryIsUnsigned(char p_letter) {
  return p_letter == 'C' || p_letter == 'I' || p_letter == 'M' || p_letter == 'S' || p_letter == 'm';
}

void KyBinaryWriteNumber(char p_letter, uint32_t p_integer, double p_real, uint8_t *r_bytes) {
  const uint32_t t_width = KyBinaryNumberWidth(p_letter);
  if (p_letter == 'f') {
    float t_float = static_cast<float>(p_real);
    uint32_t t_bits;
    // Copying the bits and writing them through PutLittle gives f and d the same little-endian
    // layout on every host.
    memcpy(&t_bits, &t_float, sizeof(t_bits));
    PutLittle(t_bits, 4, r_bytes);
  } else if (p_letter == 'd') {
    uint64_t t_bits;
    memcpy(&t_bits, &p_real, sizeof(t_bits));
    PutLittle(static_cast<uint32_t>(t_bits), 4, r_bytes);
    PutLittle(static_cast<uint32_t>(t_bits >> 32), 4, r_bytes + 4);
  } else if (p_letter == 'n' || p_letter == 'm' || p_letter == 'N' || p_letter == 'M') {
    PutBig(p_integer, t_width, r_bytes);
  } else {
    PutLittle(p_integer, t_width, r_bytes);
  }
}

double KyBinaryReadNumber(char p_letter, const uint8_t *p_bytes) {
  switch (p_letter) {
    case 'c':
      // The signed casts in this switch restore the sign that the unsigned readers drop: FF FF is
      // 65535 for S, but -1 for s.
      return static_cast<int8_t>(p_bytes[0]);
    case 'C':
      return p_bytes[0];
    case 's':
      return static_cast<int16_t>(GetLittle(p_bytes, 2));
    case 'S':
      return GetLittle(p_bytes, 2);
    case 'n':
      return static_cast<int16_t>(GetBig(p_bytes, 2));
    case 'm':
      return GetBig(p_bytes, 2);
    case 'i':
      return static_cast<int32_t>(GetLittle(p_bytes, 4));
    case 'I':
      return GetLittle(p_bytes, 4);
    case 'N':
      return static_cast<int32_t>(GetBig(p_bytes, 4));
    case 'M':
      return GetBig(p_bytes, 4);
    case 'f': {
      uint32_t t_bits = GetLittle(p_bytes, 4);
      float t_float;
      memcpy(&t_float, &t_bits, sizeof(t_float));
      return t_float;
    }
    case 'd': {
      uint64_t t_bits = GetLittle(p_bytes, 4) | static_cast<uint64_t>(GetLittle(p_bytes + 4, 4)) << 32;
      double t_double;
      memcpy(&t_double, &t_bits, sizeof(t_double));
      return t_double;
    }
    default:
      return 0;
  }
}

KyBinaryDecodeOutcome KyBinaryDecodeBytes(const KyStringSlice &p_format, const KyStringSlice &p_data,
                                          KyBinaryDecodeTarget &x_target, uint32_t &r_set) {
  const uint8_t *t_data = reinterpret_cast<const uint8_t *>(p_data.chars);
  uint32_t t_at = 0;        // read position in the data
  uint32_t t_current = 0;   // position of the current variable
  uint32_t t_format_at = 0;
  r_set = 0;
  KyBinaryItem t_item;
  // The data is tested first, so once it is used up the remaining items are not parsed and a bad
  // letter among them is not reported. Empty data goes straight to the emptying at the end.
  while (t_at < p_data.length && KyBinaryFormatNextItem(p_format, t_format_at, t_item)) {
    if (!t_item.star && t_item.count == 0) continue;
    const uint32_t t_left = p_data.length - t_at;
    const char t_letter = t_item.letter;
    if (t_letter == 'x') {
      // Skipping past the end stops at the end, which keeps t_at within the data and the
      // subtractions below from wrapping.
      t_at = t_item.star || t_item.count > t_left ? p_data.length : t_at + t_item.count;
      t_current++;
      continue;
    }
    const uint32_t t_width = KyBinaryNumberWidth(t_letter);
    const bool t_text_letter = t_letter == 'a' || t_letter == 'A' || t_letter == 'b' || t_letter == 'B' ||
                               t_letter == 'h' || t_letter == 'H';
    if (t_width == 0 && !t_text_letter) return kKyBinaryDecodeBadLetter;
    // The variable is asked for before the data is measured, so a missing one fails the decode
    // even when too few bytes are left.
    KyVariableValue *t_value = x_target.variable(t_current, 45);
    if (t_value == nullptr) return kKyBinaryDecodeFailed;

    if (t_width != 0) {
      // A star on a numeric letter reads one number, not all that would fit.
      const uint32_t t_numbers = t_item.star ? 1 : t_item.count;
      bool t_stopped = false;
      for (uint32_t i = 0; i < t_numbers; i++) {
        if (i != 0) {
          t_current++;
          t_value = x_target.variable(t_current, 47);
          if (t_value == nullptr) return kKyBinaryDecodeFailed;
        }
        // With "s3" over five bytes, two variables are set, the third is emptied here and the
        // fifth byte stays unread.
        if (p_data.length - t_at < t_width) {
          t_value->clear();
          t_stopped = true;
          break;
        }
        t_value->setnumber(KyBinaryReadNumber(t_letter, t_data + t_at));
        t_at += t_width;
        r_set++;
      }
      t_current++;
      // Stopping altogether keeps a later, narrower item from picking up the leftover bytes.
      if (t_stopped) break;
      continue;
    }

    // Text letters: how many bytes the count needs, in 64 bits so that a
    // count near 2^32 bits cannot wrap.
    uint64_t t_units = t_item.count;
    uint64_t t_bytes;
    if (t_letter == 'a' || t_letter == 'A') {
      if (t_item.star) t_units = t_left;
      t_bytes = t_units;
    } else if (t_letter == 'b' || t_letter == 'B') {
      if (t_item.star) t_units = static_cast<uint64_t>(t_left) * 8;
      // Rounds up to whole bytes: 12 bits take 2 bytes. The nibble case below does the same, so 3
      // digits take 2.
      t_bytes = (t_units + 7) / 8;
    } else {
      if (t_item.star) t_units = static_cast<uint64_t>(t_left) * 2;
      t_bytes = (t_units + 1) / 2;
    }
    // An item that needs more bytes than are left changes neither its variable nor t_at, and
    // reading goes on with the next item. The second test keeps the casts to 32 bits exact, since
    // a star on b turns 2^29 bytes into 2^32 bits.
    if (t_bytes <= t_left && t_units <= 0xFFFFFFFFu) {
      const uint8_t *t_start = t_data + t_at;
      bool t_made;
      if (t_letter == 'a' || t_letter == 'A') {
        uint32_t t_length = static_cast<uint32_t>(t_units);
        // A drops trailing zero bytes and spaces from the value only. "A4" over "hi", a space and
        // a zero byte stores "hi", yet t_at still moves by 4.
        if (t_letter == 'A')
          while (t_length > 0 && (t_start[t_length - 1] == 0 || t_start[t_length - 1] == ' ')) t_length--;
        t_made = t_value->setstring(KyStringSliceMake(reinterpret_cast<const char *>(t_start), t_length));
      } else if (t_letter == 'b' || t_letter == 'B') {
        t_made = BitsText(t_start, static_cast<uint32_t>(t_units), t_letter == 'b', *t_value);
      } else {
        t_made = HexText(t_start, static_cast<uint32_t>(t_units), t_letter == 'h', *t_value);
      }
      if (!t_made) return kKyBinaryDecodeNoMemory;
      t_at += static_cast<uint32_t>(t_bytes);
      r_set++;
    }
    t_current++;
  }
  // This also empties variables beyond the last item when the format is shorter than the variable
  // list. With t_current at or past the count nothing is left to do.
  return EmptyFrom(x_target, t_current) ? kKyBinaryDecodeDone : kKyBinaryDecodeFailed;
}
