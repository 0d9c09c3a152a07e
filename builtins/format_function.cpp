// format: the template's escapes and printf conversions, one value a
// conversion from the parameters that follow it.
#include <cstdio>
#include <cstring>

#include "builtins/encoding_functions.h"
#include "builtins/text_functions.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "script/expression.h"
#include "script/statement.h"

namespace {

// Takes a hex digit in either case, so 'a' and 'A' both give 10. r_value is written only when the
// result is true; ReadEscape depends on this and reads the digit only after a match.
bool HexValue(char p_char, uint32_t &r_value) {
  if (p_char >= '0' && p_char <= '9') r_value = static_cast<uint32_t>(p_char - '0');
  else if (p_char >= 'a' && p_char <= 'f') r_value = static_cast<uint32_t>(p_char - 'a' + 10);
  else if (p_char >= 'A' && p_char <= 'F') r_value = static_cast<uint32_t>(p_char - 'A' + 10);
  else return false;
  return true;
}

// A plain range test also holds for negative char values and in every locale.
bool IsDigit(char p_char) { return p_char >= '0' && p_char <= '9'; }

// One backslash escape from x_at (just past the backslash); the byte it
// gives, and false when the template ends with it.
bool ReadEscape(const KyStringSlice &p_text, uint32_t &x_at, char &r_byte) {
  // The byte is set before the end test because eval appends it even when this returns false: a
  // template ending in a lone backslash puts a NUL at the end of the output.
  r_byte = '\0';
  if (x_at >= p_text.length) return false;
  const char t_char = p_text.chars[x_at++];
  switch (t_char) {
    case 'a': r_byte = 7; return true;
    case 'b': r_byte = 8; return true;
    case 'f': r_byte = 12; return true;
    case 'n': r_byte = 10; return true;
    case 'r': r_byte = 13; return true;
    case 't': r_byte = 9; return true;
    case 'v': r_byte = 11; return true;
    case '\\':
    case '\'':
    case '"':
    case '?': r_byte = t_char; return true;
    case 'x': {
      if (x_at >= p_text.length) return false;
      uint32_t t_value = 0, t_digit;
      if (!HexValue(p_text.chars[x_at], t_digit)) {
        x_at++;  // a NUL, and the character is dropped
        return true;
      }
      // At most two digits are taken, so \x41 gives 65 and in \x414 the last 4 is ordinary text.
      // The first digit is tested again here, having only been looked at above.
      for (uint32_t t_count = 0; t_count < 2 && x_at < p_text.length && HexValue(p_text.chars[x_at], t_digit);
           t_count++, x_at++)
        t_value = t_value * 16 + t_digit;
      r_byte = static_cast<char>(t_value);
      return true;
    }
    default:
      if (IsDigit(t_char)) {
        // Read as octal; 8 and 9 count as the digit values they name.
        uint32_t t_value = static_cast<uint32_t>(t_char - '0');
        // Up to three digits in all: \101 runs 1, 8, 65. A larger total keeps its low byte, so
        // \999 runs 9, 81, 657 and gives 145.
        for (uint32_t t_count = 1; t_count < 3 && x_at < p_text.length && IsDigit(p_text.chars[x_at]);
             t_count++, x_at++)
          t_value = t_value * 8 + static_cast<uint32_t>(p_text.chars[x_at] - '0');
        r_byte = static_cast<char>(t_value);
      }
      // An unknown letter also lands here: it is consumed and the byte stays NUL.
      return true;
  }
}

// The values of the conversions, the parameters after the template.
class ValueSource {
 public:
  ValueSource(KyParameter *p_first, const KyEvalContext &p_settings) : m_next(p_first) {
    KyEvalContextCopySettings(m_value, p_settings);
  }
  // The next value; false when there is none left or it fails.
  bool next() {
    // The list moves on before the evaluation, so a parameter that fails is not tried again. Each
    // call overwrites m_value, which number, integer and text then read.
    if (m_next == nullptr) return false;
    KyParameter *t_param = m_next;
    m_next = m_next->getnext();
    return t_param->eval(m_value);
  }
  // The value as a number (an empty value is 0); 622 and the error with
  // its text when it is not one.
  bool number(double &r_number, uint16_t p_line, uint16_t p_column) {
    if (m_value.isempty()) {
      r_number = 0;
      return true;
    }
    // An array is emptied before the conversion, so its elements play no part in the number.
    if (m_value.getformat() == kKyValueFormatArray) m_value.clear();
    return m_value.getreal(r_number, p_line, p_column, kKyErrorFormat);
  }
  bool integer(int32_t &r_integer, uint16_t p_line, uint16_t p_column) {
    double t_number;
    if (!number(t_number, p_line, p_column)) return false;
    // Rounding goes through a temporary value, which leaves m_value as number() left it.
    KyEvalContext t_rounded;
    t_rounded.setnumber(t_number);
    r_integer = t_rounded.roundtoint();
    return true;
  }
  // An array prints as empty text instead of failing. Use the pointer before the next call of
  // next(), which reuses m_value; eval tests it for null.
  const char *text() { return m_value.getformat() == kKyValueFormatArray ? "" : m_value.getcstring(); }

 private:
  KyParameter *m_next;
  KyEvalContext m_value;
};

// printf of one conversion, appended up to its first NUL.
template <typename T>
bool AppendConversion(KyEvalContext &x_out, const char *p_conversion, bool p_width, int32_t p_width_value,
                      bool p_precision, int32_t p_precision_value, T p_value) {
  // The first pass only measures, the second writes. Both need the same branches, because the
  // arguments passed must match the '*' marks in p_conversion exactly: width first, then
  // precision, then the value.
  int t_length;
  if (p_width && p_precision)
    t_length = snprintf(nullptr, 0, p_conversion, p_width_value, p_precision_value, p_value);
  else if (p_width)
    t_length = snprintf(nullptr, 0, p_conversion, p_width_value, p_value);
  else if (p_precision)
    t_length = snprintf(nullptr, 0, p_conversion, p_precision_value, p_value);
  else
    t_length = snprintf(nullptr, 0, p_conversion, p_value);
  if (t_length < 0) return false;
  char *t_text;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_text)) return false;
  KyOwnedBlock<char> t_owned(t_text);
  if (p_width && p_precision)
    snprintf(t_text, t_length + 1, p_conversion, p_width_value, p_precision_value, p_value);
  else if (p_width)
    snprintf(t_text, t_length + 1, p_conversion, p_width_value, p_value);
  else if (p_precision)
    snprintf(t_text, t_length + 1, p_conversion, p_precision_value, p_value);
  else
    snprintf(t_text, t_length + 1, p_conversion, p_value);
  // strlen rather than t_length makes the first NUL end the text. A %c of 0 with width 5 produces
  // four spaces and a NUL, and only the spaces are appended.
  return x_out.appendchars(t_text, static_cast<uint32_t>(strlen(t_text)));
}

// A decimal count of the template, held below 2^31.
int32_t ReadCount(const KyStringSlice &p_text, uint32_t &x_at) {
  int64_t t_value = 0;
  while (x_at < p_text.length && IsDigit(p_text.chars[x_at])) {
    t_value = t_value * 10 + (p_text.chars[x_at++] - '0');
    // Clamping after each digit keeps the next multiplication within 64 bits however long the run
    // of digits is. No digits at all gives 0.
    if (t_value > 0x7FFFFFFF) t_value = 0x7FFFFFFF;
  }
  return static_cast<int32_t>(t_value);
}

}  // namespace

// Walks the template once, copying plain characters and drawing values from t_values only when a
// conversion or a '*' asks for one. Too few parameters is an error; surplus ones are never
// evaluated. The result is built in t_out and reaches x_context only at the end.
bool KyFormat::eval(KyEvalContext &x_context) {
  KyParameter *t_param = m_parameters.get();
  KyEvalContext t_template;
  KyEvalContextCopySettings(t_template, x_context);
  if (t_param == nullptr || !t_param->eval(t_template) || !t_template.grab()) {
    adderror(kKyErrorFormat);
    return false;
  }
  const KyStringSlice t_text = KyTextFunctionText(t_template);
  if (t_text.length == 0) {
    x_context.clear();
    return true;
  }
  ValueSource t_values(t_param->getnext(), x_context);
  KyEvalContext t_out;
  t_out.setstaticchars("", 0);
  uint32_t t_at = 0;
  bool t_ok = true;
  // A failed append ends the loop through t_ok, and the out of memory error is added once, below
  // it.
  while (t_at < t_text.length && t_ok) {
    const char t_char = t_text.chars[t_at++];
    if (t_char == '\\') {
      char t_byte;
      bool t_more = ReadEscape(t_text, t_at, t_byte);
      t_ok = t_out.appendchar(t_byte);
      if (!t_more) break;
      continue;
    }
    if (t_char != '%') {
      t_ok = t_out.appendchar(t_char);
      continue;
    }
    if (t_at < t_text.length && t_text.chars[t_at] == '%') {
      t_at++;
      t_ok = t_out.appendchar('%');
      continue;
    }

    // The conversion: flags, width, precision, size and letter.
    char t_conversion[16] = "%";
    // The array holds '%', at most five flags, '*', '.*', 'h', the letter and the NUL: 12 of its
    // 16 bytes. Allowing more flags or size letters means checking this sum again.
    uint32_t t_conversion_length = 1;
    // Each flag once, so the conversion stays short however many are written.
    while (t_at < t_text.length && t_text.chars[t_at] != '\0' && strchr("-#0 +", t_text.chars[t_at]) != nullptr) {
      // The search works because the rest of the array is still zero. "%--5d" therefore keeps one
      // '-' and becomes "%-*d" with width 5.
      if (strchr(t_conversion, t_text.chars[t_at]) == nullptr) t_conversion[t_conversion_length++] = t_text.chars[t_at];
      t_at++;
    }
    int32_t t_width = 0, t_precision = 0;
    if (t_at < t_text.length && t_text.chars[t_at] == '*') {
      t_at++;
      if (!t_values.next()) {
        adderror(kKyErrorFormat);
        return false;
      }
      // No adderror here: number() has already reported a value that is not numeric. Only a failed
      // next() is reported by eval itself.
      if (!t_values.integer(t_width, m_line, m_column)) return false;
    } else {
      t_width = ReadCount(t_text, t_at);
    }
    if (t_at < t_text.length && t_text.chars[t_at] == '.') {
      t_at++;
      if (t_at < t_text.length && t_text.chars[t_at] == '*') {
        t_at++;
        double t_number;
        if (!t_values.next()) {
          adderror(kKyErrorFormat);
          return false;
        }
        if (!t_values.number(t_number, m_line, m_column)) return false;
        KyEvalContext t_rounded;
        t_rounded.setnumber(t_number);
        uint32_t t_unsigned = t_rounded.roundtouint();
        t_precision = t_unsigned > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(t_unsigned);
      } else {
        t_precision = ReadCount(t_text, t_at);
      }
    }
    // Past this a conversion is a mistake, not a layout: printf would build
    // gigabytes of padding (and overflows its count at 2^31).
    constexpr int32_t kMostPadding = 1000000;
    // Only the width needs a lower bound. It may be negative through '*', which printf reads as
    // left alignment, while the precision was clamped to 0 or more above.
    if (t_width < -kMostPadding || t_width > kMostPadding || t_precision > kMostPadding) {
      adderror(kKyErrorFormat);
      return false;
    }
    bool t_short = false;
    if (t_at < t_text.length && (t_text.chars[t_at] == 'l' || t_text.chars[t_at] == 'h')) {
      // An 'l' is read and dropped, since integers are passed as 32-bit values and reals as
      // double, which need no size letter.
      t_short = t_text.chars[t_at] == 'h';
      t_at++;
    }
    // A width or precision of 0 is not handed on.
    const bool t_has_width = t_width != 0, t_has_precision = t_precision != 0;
    if (t_has_width) t_conversion[t_conversion_length++] = '*';
    if (t_has_precision) {
      t_conversion[t_conversion_length++] = '.';
      t_conversion[t_conversion_length++] = '*';
    }
    const char t_letter = t_at < t_text.length ? t_text.chars[t_at++] : '\0';
    // The NUL test comes first because strchr also finds the terminator of its string, which would
    // let a template ending after '%' pass as a conversion.
    const bool t_integer = t_letter != '\0' && strchr("dioxXuc", t_letter) != nullptr;
    const bool t_real = t_letter != '\0' && strchr("eEfgG", t_letter) != nullptr;
    if ((!t_integer && !t_real && t_letter != 's') || !t_values.next()) {
      adderror(kKyErrorFormat);
      return false;
    }
    if (t_short && t_integer && t_letter != 'c') t_conversion[t_conversion_length++] = 'h';
    t_conversion[t_conversion_length++] = t_letter == 'i' ? 'd' : t_letter;
    t_conversion[t_conversion_length] = '\0';
    if (t_integer) {
      int32_t t_value;
      if (!t_values.integer(t_value, m_line, m_column)) return false;
      // Keeps the low 16 bits with their sign, so 40000 under %hd prints as -25536.
      if (t_short) t_value = static_cast<int16_t>(t_value);
      t_ok = AppendConversion(t_out, t_conversion, t_has_width, t_width, t_has_precision, t_precision, t_value);
    } else if (t_real) {
      double t_value;
      if (!t_values.number(t_value, m_line, m_column)) return false;
      t_ok = AppendConversion(t_out, t_conversion, t_has_width, t_width, t_has_precision, t_precision, t_value);
    } else {
      const char *t_string = t_values.text();
      t_ok = t_string != nullptr &&
             AppendConversion(t_out, t_conversion, t_has_width, t_width, t_has_precision, t_precision, t_string);
    }
  }
  if (!t_ok) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  x_context.takevalue(t_out);
  return true;
}
