#include "core/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/memory.h"
#include "platform/host/charclass.h"

namespace {

// Values this close below zero print as "-0.000000" and read back as zero,
// so they are taken as zero (ten times the double epsilon).
constexpr double kNegativeZeroTolerance = -2.220446049250313e-15;

constexpr uint16_t kFieldMaximum = 0xFFFF;

// The "C" locale, made on first use: the decimal point is "." for both
// conversions whatever the user's locale says. Null only if the C library
// cannot make it; the callers then translate the locale's point themselves.
locale_t CLocale() {
  static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return s_locale;
}

bool IsAsciiDigit(uint8_t p_char) { return KyCharIsDigit(p_char) && p_char >= '0' && p_char <= '9'; }

// The length of the decimal number that begins the text: an optional sign,
// digits with an optional fraction (at least one digit in all), an optional
// exponent. No hexadecimal forms, no words for infinity or not-a-number.
// 0 when there is none.
uint32_t DecimalSpan(const char *p_chars, uint32_t p_length) {
  uint32_t i = 0;
  if (i < p_length && (p_chars[i] == '+' || p_chars[i] == '-')) i++;
  uint32_t t_digits = 0;
  while (i < p_length && IsAsciiDigit(p_chars[i])) i++, t_digits++;
  if (i < p_length && p_chars[i] == '.') {
    i++;
    while (i < p_length && IsAsciiDigit(p_chars[i])) i++, t_digits++;
  }
  if (t_digits == 0) return 0;
  if (i < p_length && (p_chars[i] == 'e' || p_chars[i] == 'E')) {
    uint32_t j = i + 1;
    if (j < p_length && (p_chars[j] == '+' || p_chars[j] == '-')) j++;
    if (j < p_length && IsAsciiDigit(p_chars[j])) {
      while (j < p_length && IsAsciiDigit(p_chars[j])) j++;
      i = j;
    }
  }
  return i;
}

// Converts the decimal number that begins the text (white space already
// skipped). Answers false when there is none; else the value and the bytes
// it took. The whole number is converted however long it is, so long text
// is neither cut into a different number nor read past.
bool ConvertDecimal(const char *p_chars, uint32_t p_length, double &r_value, uint32_t &r_used) {
  if (p_length >= 2) {
    char t_second = p_chars[1];
    if (t_second == 'x' || t_second == 'X' || t_second == '+' || t_second == '-') return false;
  }
  uint32_t t_span = DecimalSpan(p_chars, p_length);
  if (t_span == 0) return false;

  locale_t t_locale = CLocale();
  const char *t_point = ".";
  if (t_locale == static_cast<locale_t>(0)) {
    const char *t_local_point = localeconv()->decimal_point;
    if (t_local_point != nullptr && t_local_point[0] != '\0') t_point = t_local_point;
  }
  size_t t_point_length = strlen(t_point);

  char t_local[kKyNumberBufferSize];
  char *t_copy = t_local;
  size_t t_needed = static_cast<size_t>(t_span) * t_point_length + 1;
  if (t_needed > sizeof(t_local) && !KyMemoryAllocate(t_needed, t_copy)) return false;

  // Byte offsets of the copy map back to the text only when the point is
  // one byte; otherwise they are mapped by counting below.
  size_t t_out = 0;
  for (uint32_t i = 0; i < t_span; i++) {
    if (p_chars[i] == '.') {
      KyMemoryCopy(t_copy + t_out, t_point, t_point_length);
      t_out += t_point_length;
    } else {
      t_copy[t_out++] = p_chars[i];
    }
  }
  t_copy[t_out] = '\0';

  char *t_end = nullptr;
  double t_value =
      t_locale != static_cast<locale_t>(0) ? strtod_l(t_copy, &t_end, t_locale) : strtod(t_copy, &t_end);
  size_t t_converted = static_cast<size_t>(t_end - t_copy);
  uint32_t t_used = t_span;
  if (t_converted != t_out) {
    // The library stopped early: count the text bytes it consumed.
    size_t t_copied = 0;
    t_used = 0;
    while (t_used < t_span && t_copied < t_converted) {
      t_copied += p_chars[t_used] == '.' ? t_point_length : 1;
      t_used++;
    }
  }
  if (t_copy != t_local) KyMemoryFree(t_copy);
  if (t_used == 0) return false;
  r_value = t_value;
  r_used = t_used;
  return true;
}

// printf "%0*.*f" into the buffer, with "." as the point. Answers what
// snprintf answers: the full length even when the buffer was too small.
int FormatFixed(char *p_buffer, uint32_t p_capacity, double p_value, uint16_t p_width, uint16_t p_trailing) {
  locale_t t_locale = CLocale();
  if (t_locale != static_cast<locale_t>(0)) {
    locale_t t_previous = uselocale(t_locale);
    int t_length = snprintf(p_buffer, p_capacity, "%0*.*f", static_cast<int>(p_width),
                            static_cast<int>(p_trailing), p_value);
    uselocale(t_previous);
    return t_length;
  }
  int t_length =
      snprintf(p_buffer, p_capacity, "%0*.*f", static_cast<int>(p_width), static_cast<int>(p_trailing), p_value);
  if (t_length < 0 || static_cast<uint32_t>(t_length) >= p_capacity) return t_length;
  const char *t_point = localeconv()->decimal_point;
  if (t_point == nullptr || t_point[0] == '\0' || strcmp(t_point, ".") == 0) return t_length;
  char *t_found = strstr(p_buffer, t_point);
  if (t_found == nullptr) return t_length;
  size_t t_point_length = strlen(t_point);
  *t_found = '.';
  memmove(t_found + 1, t_found + t_point_length, strlen(t_found + t_point_length) + 1);
  return t_length - static_cast<int>(t_point_length - 1);
}

bool EnsureCapacity(char *&x_buffer, uint32_t &x_capacity, uint32_t p_capacity) {
  if (x_buffer != nullptr && x_capacity >= p_capacity) return true;
  char *t_buffer;
  if (!KyMemoryReallocate(x_buffer, p_capacity, t_buffer)) return false;
  x_buffer = t_buffer;
  x_capacity = p_capacity;
  return true;
}

// Scans one integer that must take the whole text.
bool ParseWholeInteger(const KyStringSlice &p_text, bool p_round, int32_t &r_value) {
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  bool t_done;
  int32_t t_value = KyNumberParseInteger(t_cursor, t_length, '\0', t_done, p_round, false);
  if (!t_done || t_length != 0) return false;
  r_value = t_value;
  return true;
}

// Scans p_count comma-separated integers, rounded, that take the whole text.
bool ParseIntegerList(const KyStringSlice &p_text, uint32_t p_count, int16_t *r_values) {
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  int16_t t_values[4];
  for (uint32_t i = 0; i < p_count; i++) {
    bool t_last = i + 1 == p_count;
    bool t_done;
    int32_t t_value = KyNumberParseInteger(t_cursor, t_length, t_last ? '\0' : ',', t_done, true, false);
    if (!t_done) return false;
    if (t_last ? t_length != 0 : t_length == 0) return false;
    t_values[i] = static_cast<int16_t>(static_cast<uint16_t>(t_value));
  }
  for (uint32_t i = 0; i < p_count; i++) r_values[i] = t_values[i];
  return true;
}

uint16_t ClampField(uint32_t p_value) { return p_value > kFieldMaximum ? kFieldMaximum : static_cast<uint16_t>(p_value); }

}  // namespace

void KyStringSkipSpaces(const char *&x_cursor, uint32_t &x_length) {
  while (x_length != 0 && KyCharIsSpace(static_cast<uint8_t>(*x_cursor))) {
    x_cursor++;
    x_length--;
  }
}

int32_t KyNumberParseInteger(const char *&x_cursor, uint32_t &x_length, char p_delimiter, bool &r_done,
                             bool p_round, bool p_octal) {
  r_done = false;
  const char *t_cursor = x_cursor;
  uint32_t t_length = x_length;

  KyStringSkipSpaces(t_cursor, t_length);
  if (t_length == 0) return 0;

  bool t_negative = false;
  if (*t_cursor == '-' || *t_cursor == '+') {
    t_negative = *t_cursor == '-';
    t_cursor++;
    t_length--;
  }
  if (t_length == 0) return 0;
  // The length after the sign decides whether "0x" and "." can start forms.
  uint32_t t_start_length = t_length;

  uint32_t t_base = 10;
  if (*t_cursor == '0') {
    if (t_start_length > 2 && (t_cursor[1] == 'x' || t_cursor[1] == 'X')) {
      t_cursor += 2;
      t_length -= 2;
      t_base = 16;
    } else if (p_octal) {
      t_cursor++;
      t_length--;
      t_base = 8;
    }
  }

  // Unsigned, so hexadecimal accumulates modulo 2^32 without overflow.
  uint32_t t_value = 0;
  while (t_length != 0) {
    uint8_t t_char = static_cast<uint8_t>(*t_cursor);
    if (KyCharIsDigit(t_char)) {
      uint32_t t_digit = static_cast<uint32_t>(t_char - '0');
      if (t_digit > 9) return 0;
      // Octal takes 8 and 9 at face value, as decimal would.
      if (t_base != 16 && t_value > 0x7FFFFFFFu / t_base - t_digit) return 0;
      t_value = t_value * t_base + t_digit;
      t_cursor++;
      t_length--;
    } else if (KyCharIsSpace(t_char)) {
      KyStringSkipSpaces(t_cursor, t_length);
      if (t_length != 0 && p_delimiter != '\0' && *t_cursor == p_delimiter) {
        t_cursor++;
        t_length--;
      }
      break;
    } else if (p_delimiter != '\0' && *t_cursor == p_delimiter) {
      t_cursor++;
      t_length--;
      break;
    } else if (t_char == '.') {
      if (t_start_length < 2) return 0;
      t_cursor++;
      t_length--;
      if (p_round) {
        // Only the first fraction digit counts; signed, so only ASCII from
        // "5" up rounds.
        if (t_length != 0 && static_cast<signed char>(*t_cursor) > '4') t_value++;
        while (t_length != 0 && KyCharIsDigit(static_cast<uint8_t>(*t_cursor))) {
          t_cursor++;
          t_length--;
        }
      } else {
        while (t_length != 0 && *t_cursor == '0') {
          t_cursor++;
          t_length--;
        }
      }
      if (t_length == 0) break;
      if ((p_delimiter != '\0' && *t_cursor == p_delimiter) || KyCharIsSpace(static_cast<uint8_t>(*t_cursor))) {
        t_cursor++;
        t_length--;
        break;
      }
      return 0;
    } else if (t_base == 16 && (t_char | 0x20) >= 'a' && (t_char | 0x20) <= 'f') {
      t_value = t_value * 16 + static_cast<uint32_t>((t_char | 0x20) - 'a' + 10);
      t_cursor++;
      t_length--;
    } else {
      return 0;
    }
  }

  KyStringSkipSpaces(t_cursor, t_length);
  x_cursor = t_cursor;
  x_length = t_length;
  r_done = true;
  return static_cast<int32_t>(t_negative ? 0u - t_value : t_value);
}

bool KyNumberParseReal(const KyStringSlice &p_text, double &r_value, bool p_octal) {
  const char *t_cursor = p_text.chars;
  uint32_t t_length = p_text.length;
  bool t_done;
  int32_t t_integer = KyNumberParseInteger(t_cursor, t_length, '\0', t_done, false, p_octal);
  if (t_done) {
    r_value = t_integer;
    return t_length == 0;
  }

  r_value = 0.0;
  t_cursor = p_text.chars;
  t_length = p_text.length;
  KyStringSkipSpaces(t_cursor, t_length);
  if (t_length == 0) return false;
  double t_value;
  uint32_t t_used;
  if (!ConvertDecimal(t_cursor, t_length, t_value, t_used)) return false;
  r_value = t_value;
  t_cursor += t_used;
  t_length -= t_used;
  KyStringSkipSpaces(t_cursor, t_length);
  return t_length == 0;
}

double KyNumberParseRealWithDelimiter(const char *&x_cursor, uint32_t &x_length, char p_delimiter,
                                      bool &r_done, bool p_octal) {
  const char *t_cursor = x_cursor;
  uint32_t t_length = x_length;
  int32_t t_integer = KyNumberParseInteger(t_cursor, t_length, p_delimiter, r_done, false, p_octal);
  if (r_done) {
    x_cursor = t_cursor;
    x_length = t_length;
    return t_integer;
  }

  KyStringSkipSpaces(t_cursor, t_length);
  if (t_length == 0) return 0.0;
  double t_value;
  uint32_t t_used;
  if (!ConvertDecimal(t_cursor, t_length, t_value, t_used)) return 0.0;
  t_cursor += t_used;
  t_length -= t_used;
  KyStringSkipSpaces(t_cursor, t_length);
  if (t_length != 0 && p_delimiter != '\0' && *t_cursor == p_delimiter) {
    t_cursor++;
    t_length--;
  }
  x_cursor = t_cursor;
  x_length = t_length;
  r_done = true;
  return t_value;
}

bool KyNumberParseInt16(const KyStringSlice &p_text, int16_t &r_value) {
  int32_t t_value;
  if (!ParseWholeInteger(p_text, true, t_value)) return false;
  r_value = static_cast<int16_t>(static_cast<uint16_t>(t_value));
  return true;
}

bool KyNumberParseUInt16(const KyStringSlice &p_text, uint16_t &r_value) {
  int32_t t_value;
  if (!ParseWholeInteger(p_text, true, t_value)) return false;
  r_value = static_cast<uint16_t>(t_value);
  return true;
}

bool KyNumberParseInt32(const KyStringSlice &p_text, int32_t &r_value) {
  return ParseWholeInteger(p_text, false, r_value);
}

bool KyNumberParseUInt32(const KyStringSlice &p_text, uint32_t &r_value) {
  int32_t t_value;
  if (!ParseWholeInteger(p_text, false, t_value)) return false;
  r_value = static_cast<uint32_t>(t_value);
  return true;
}

bool KyNumberParsePair(const KyStringSlice &p_text, int16_t &r_a, int16_t &r_b) {
  int16_t t_values[2];
  if (!ParseIntegerList(p_text, 2, t_values)) return false;
  r_a = t_values[0];
  r_b = t_values[1];
  return true;
}

bool KyNumberParseQuad(const KyStringSlice &p_text, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d) {
  int16_t t_values[4];
  if (!ParseIntegerList(p_text, 4, t_values)) return false;
  r_a = t_values[0];
  r_b = t_values[1];
  r_c = t_values[2];
  r_d = t_values[3];
  return true;
}

void KyNumberFormatParse(const KyStringSlice &p_pattern, uint16_t &r_width, uint16_t &r_trailing,
                         uint16_t &r_force) {
  uint32_t t_length = p_pattern.length;
  uint32_t t_width = t_length;
  uint32_t t_trailing = 0;
  uint32_t t_force = 0;

  uint32_t t_point = 0;
  while (t_point < t_length && p_pattern.chars[t_point] != '.') t_point++;
  if (t_point < t_length) {
    if (t_point == t_length - 1) t_width = t_length - 1;
    uint32_t i = t_point + 1;
    while (i < t_length && p_pattern.chars[i] != '#') i++, t_force++;
    t_trailing = t_force;
    while (i < t_length && p_pattern.chars[i] == '#') i++, t_trailing++;
  }

  r_width = ClampField(t_width);
  r_trailing = ClampField(t_trailing);
  r_force = ClampField(t_force);
}

bool KyNumberFormatPatternText(uint16_t p_width, uint16_t p_trailing, uint16_t p_force, char *&r_text,
                               uint32_t &r_length) {
  uint32_t t_zeros;
  if (p_trailing > 0) t_zeros = p_width > p_trailing + 1u ? p_width - p_trailing - 1u : 0;
  else t_zeros = p_width;
  uint32_t t_hashes = p_trailing > p_force ? p_trailing - p_force : 0;
  uint32_t t_length = t_zeros + (p_trailing > 0 ? 1u + p_force + t_hashes : 0);

  char *t_text;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_text)) return false;
  char *t_out = t_text;
  memset(t_out, '0', t_zeros);
  t_out += t_zeros;
  if (p_trailing > 0) {
    *t_out++ = '.';
    memset(t_out, '0', p_force);
    t_out += p_force;
    memset(t_out, '#', t_hashes);
    t_out += t_hashes;
  }
  *t_out = '\0';
  r_text = t_text;
  r_length = t_length;
  return true;
}

// The text "%0*.*f" and trimming give a whole number: the sign, zeros up to
// the field width, the digits, then the point and the forced zeros. Answers
// 0 when the number is not whole or the field is too wide for the buffer,
// leaving it to the printf path.
static uint32_t FormatWholeNumber(char *p_buffer, uint32_t p_capacity, double p_value, uint16_t p_width,
                                  uint16_t p_trailing, uint16_t p_force) {
  if (!(p_value > -1e15 && p_value < 1e15) || p_value != static_cast<double>(static_cast<int64_t>(p_value)))
    return 0;
  if (p_width > 64 || p_trailing > 64 || p_capacity < 160) return 0;
  int64_t t_whole = static_cast<int64_t>(p_value);
  bool t_negative = t_whole < 0;
  uint64_t t_magnitude = t_negative ? static_cast<uint64_t>(-t_whole) : static_cast<uint64_t>(t_whole);
  char t_digits[24];
  uint32_t t_count = 0;
  do {
    t_digits[t_count++] = static_cast<char>('0' + t_magnitude % 10);
    t_magnitude /= 10;
  } while (t_magnitude != 0);
  uint32_t t_printed = (t_negative ? 1 : 0) + t_count + (p_trailing > 0 ? 1u + p_trailing : 0u);
  uint32_t t_pad = p_width > t_printed ? p_width - t_printed : 0;
  uint32_t t_forced = p_trailing > 0 ? (p_force < p_trailing ? p_force : p_trailing) : 0;
  char *t_out = p_buffer;
  if (t_negative) *t_out++ = '-';
  for (uint32_t i = 0; i < t_pad; i++) *t_out++ = '0';
  while (t_count > 0) *t_out++ = t_digits[--t_count];
  if (t_forced > 0) {
    *t_out++ = '.';
    for (uint32_t i = 0; i < t_forced; i++) *t_out++ = '0';
  }
  *t_out = '\0';
  return static_cast<uint32_t>(t_out - p_buffer);
}

uint32_t KyNumberFormat(char *&x_buffer, uint32_t &x_capacity, double p_value, uint16_t p_width,
                        uint16_t p_trailing, uint16_t p_force) {
  if (!EnsureCapacity(x_buffer, x_capacity, kKyNumberBufferSize)) return 0;

  if (p_value < 0.0 && p_value >= kNegativeZeroTolerance) p_value = 0.0;

  // Whole numbers are most of what scripts print (counters, indices); they
  // are written directly, to the same text the printf path gives.
  uint32_t t_direct = FormatWholeNumber(x_buffer, x_capacity, p_value, p_width, p_trailing, p_force);
  if (t_direct != 0) return t_direct;

  // Wide fields and long fractions need more than the usual buffer: measure,
  // grow, print again.
  int t_printed = FormatFixed(x_buffer, x_capacity, p_value, p_width, p_trailing);
  if (t_printed < 0) return 0;
  if (static_cast<uint32_t>(t_printed) >= x_capacity) {
    if (!EnsureCapacity(x_buffer, x_capacity, static_cast<uint32_t>(t_printed) + 1)) return 0;
    t_printed = FormatFixed(x_buffer, x_capacity, p_value, p_width, p_trailing);
    if (t_printed < 0 || static_cast<uint32_t>(t_printed) >= x_capacity) return 0;
  }

  KyNumberFormatTrim(x_buffer, p_trailing, p_force);

  // "-0", "-0.00": a negative sign on a zero text says nothing.
  if (x_buffer[0] == '-') {
    uint32_t i = 1;
    while (x_buffer[i] == '0' || x_buffer[i] == '.') i++;
    if (x_buffer[i] == '\0' || x_buffer[i] == 'e' || x_buffer[i] == 'E')
      memmove(x_buffer, x_buffer + 1, strlen(x_buffer + 1) + 1);
  }
  return static_cast<uint32_t>(strlen(x_buffer));
}

void KyNumberFormatTrim(char *x_string, uint16_t p_precision, uint16_t p_force) {
  if (p_precision == 0 || x_string == nullptr) return;
  char *t_point = strchr(x_string, '.');
  if (t_point == nullptr) return;
  size_t t_point_index = static_cast<size_t>(t_point - x_string);
  size_t t_length = strlen(x_string);
  // A zero at the end is never the point itself, so it lies after it.
  while (t_length != 0 && x_string[t_length - 1] == '0' && t_length - 1 - t_point_index > p_force) {
    t_length--;
    if (x_string[t_length - 1] == '.') {
      t_length--;
      break;
    }
  }
  x_string[t_length] = '\0';
}

double KyNumberWrap(double p_x, double p_n) {
  double t_m = fabs(p_n);
  if (p_x >= 0.0) return fmod(p_x - 1.0, t_m) + 1.0;
  return -(fmod(-p_x - 1.0, t_m) + 1.0);
}
