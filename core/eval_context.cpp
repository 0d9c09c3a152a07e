// The evaluation context. Buffer growth: an operation that must fit n bytes
// and finds the capacity smaller makes it (n + 256) rounded down to a multiple
// of 256. Whenever a new buffer replaces the old one, the new text is built
// before the old buffer is freed, so arguments that point into the context's
// own text stay valid.
#include "core/eval_context.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/error_add.h"
#include "core/error_list.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/seam.h"
#include "core/screen_types.h"
#include "core/text_encoding.h"
#include "core/unicode.h"
#include "core/variable_value.h"
#include "platform/host/charclass.h"


// The event loop owns this flag; the weak definition serves until it is
// linked in.
__attribute__((weak)) bool Kyabortrequested = false;

namespace {

// The largest size RoundedSize accepts: adding 256 gives 0xFFFFFF00, which still fits 32 bits.
const uint32_t kMaxBuffer = 0xFFFFFE00u;

// The result is at least one byte more than p_need, so 0 and 255 give 256 while 256 gives 512.
// That spare byte lets getcstring add its NUL without another block.
bool RoundedSize(uint64_t p_need, uint32_t &r_size) {
  if (p_need > kMaxBuffer) return false;
  r_size = static_cast<uint32_t>((p_need + 256) & ~static_cast<uint64_t>(255));
  return true;
}

// Half open: the byte at p_start + p_length is outside. The addresses are compared as integers
// because C++ leaves the order of pointers into different blocks unspecified.
bool InRange(const char *p_pointer, const char *p_start, uint32_t p_length) {
  if (p_pointer == nullptr || p_start == nullptr) return false;
  uintptr_t t_pointer = reinterpret_cast<uintptr_t>(p_pointer);
  uintptr_t t_start = reinterpret_cast<uintptr_t>(p_start);
  return t_pointer >= t_start && t_pointer < t_start + p_length;
}

// The low 32 bits of a number rounded half away from zero.
uint32_t RoundToLow32(double p_value) {
  // Infinity and NaN have no low bits and answer 0; casting them would be undefined. Finite values
  // wrap: -1 becomes 4294967295 and 4294967297 becomes 1, after rounding that takes 2.5 to 3 and
  // -2.5 to -3.
  if (!std::isfinite(p_value)) return 0;
  double t_rounded = std::trunc(p_value < 0 ? p_value - 0.5 : p_value + 0.5);
  double t_low = std::fmod(t_rounded, 4294967296.0);
  if (t_low < 0) t_low += 4294967296.0;
  return static_cast<uint32_t>(t_low);
}

const KyStringSlice kEmptySlice = {"", 0};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and copying

KyEvalContext::KyEvalContext(KyEvalContext &&x_source) : KyEvalContext() { *this = std::move(x_source); }

// Moves settings and value. The old array is freed before copyfields overwrites its pointer, and
// the source is detached after the copy, so that the array has one owner. The source's slice is
// emptied too, since it may point into the buffer that has moved here.
KyEvalContext &KyEvalContext::operator=(KyEvalContext &&x_source) {
  if (&x_source == this) return *this;
  m_buffer = std::move(x_source.m_buffer);
  if (m_owns_array) KyVariableValueFree(m_array);
  copyfields(x_source);
  m_capacity = x_source.m_capacity;
  x_source.detach();
  x_source.m_string = kEmptySlice;
  x_source.m_format = kKyValueFormatEmpty;
  return *this;
}

// Like the move assignment but without copysettings: the value comes over with its buffer and
// array, while this context keeps its own settings.
void KyEvalContext::takevalue(KyEvalContext &x_source) {
  if (&x_source == this) return;
  m_buffer = std::move(x_source.m_buffer);
  if (m_owns_array) KyVariableValueFree(m_array);
  m_array = x_source.m_array;
  m_owns_array = x_source.m_owns_array;
  m_capacity = x_source.m_capacity;
  m_string = x_source.m_string;
  m_number = x_source.m_number;
  m_format = x_source.m_format;
  x_source.detach();
  x_source.m_string = kEmptySlice;
  x_source.m_format = kKyValueFormatEmpty;
}

// Hands the block to the caller, who must free it; null when there is none. Release comes first
// because detach would free the block. The block is given whole: text shortened by tail starts at
// an offset inside it.
char *KyEvalContext::takebuffer() {
  char *t_buffer = m_buffer.release();
  detach();
  clear();
  return t_buffer;
}

// Copies pointers, not what they point to. Until one side calls detach, both contexts claim an
// owned array and would free it twice.
void KyEvalContext::copyfields(const KyEvalContext &p_source) {
  copysettings(p_source);
  m_array = p_source.m_array;
  m_string = p_source.m_string;
  m_number = p_source.m_number;
  m_format = p_source.m_format;
  m_owns_array = p_source.m_owns_array;
}

void KyEvalContext::detach() {
  // Every caller has moved or freed the buffer by now.
  m_buffer.reset();
  m_capacity = 0;
  m_array = nullptr;
  m_owns_array = false;
  if (m_format == kKyValueFormatArray) {
    m_format = kKyValueFormatEmpty;
    m_string = kEmptySlice;
  }
}

void KyEvalContext::dropownedvalue() {
  m_buffer.reset();
  if (m_owns_array) KyVariableValueFree(m_array);
  detach();
}

// The text is not copied: m_string still points where the source's does, perhaps into the source's
// buffer. It is valid only while that memory stays unchanged; ownstring or grab makes it
// independent.
void KyEvalContext::copyvalue(const KyEvalContext &p_source) {
  if (&p_source == this) return;
  m_buffer.reset();
  if (m_owns_array) KyVariableValueFree(m_array);
  copyfields(p_source);
  // An array pointer is not carried over, so an array value reads as empty
  // rather than as an array with no table.
  detach();
}

// ---------------------------------------------------------------------------
// Reading

bool KyEvalContext::isempty() const {
  switch (m_format) {
    case kKyValueFormatEmpty:
      return true;
    case kKyValueFormatNumber:
    case kKyValueFormatArray:
      return false;
    default:
      return m_string.length == 0;
  }
}

bool KyEvalContext::ensurestring() {
  if (m_format == kKyValueFormatArray) return false;
  if (m_format == kKyValueFormatNumber) numtostring();
  return true;
}

// Formats a bare number once and keeps both forms, so later calls answer the stored text even if
// the number format has changed since.
KyStringSlice KyEvalContext::getstring() {
  if (m_format == kKyValueFormatNumber) numtostring();
  return m_string;
}

KyStringSlice KyEvalContext::gettextorempty() {
  if (m_format == kKyValueFormatArray || m_format == kKyValueFormatEmpty) return kEmptySlice;
  return getstring();
}

bool KyEvalContext::numtostring() {
  if (m_format != kKyValueFormatNumber) return m_format == kKyValueFormatString || m_format == kKyValueFormatBoth;
  // The sentinel has no text. The format stays number, which is how copyasname and getboolean tell
  // that there is nothing to read.
  if (m_number == kKyNoNumber) return false;
  // The formatter grows the buffer in place through a raw reference.
  char *t_buffer = m_buffer.release();
  uint32_t t_length = KyNumberFormat(t_buffer, m_capacity, m_number, m_nf_width, m_nf_trailing, m_nf_force);
  m_buffer.reset(t_buffer);
  if (t_length == 0) return false;
  m_string = KyStringSliceMake(m_buffer.get(), t_length);
  m_format = kKyValueFormatBoth;
  return true;
}

// Adds the number to the text without dropping the text. Empty text counts as 0; text that does
// not parse answers false and leaves the value as it was. An array has no number.
bool KyEvalContext::stringtonumber() {
  switch (m_format) {
    case kKyValueFormatNumber:
    case kKyValueFormatBoth:
      return true;
    case kKyValueFormatArray:
      return false;
    case kKyValueFormatEmpty:
      m_string = KyStringSliceMake(m_buffer.get() != nullptr ? m_buffer.get() : "", 0);
      m_number = 0;
      m_format = kKyValueFormatBoth;
      return true;
    default:
      break;
  }
  double t_number = 0;
  if (m_string.length != 0 && !KyNumberParseReal(m_string, t_number, m_convert_octals)) return false;
  m_number = t_number;
  m_format = kKyValueFormatBoth;
  return true;
}

bool KyEvalContext::ensurenumber() {
  if (m_format == kKyValueFormatArray) return false;
  return stringtonumber();
}

uint32_t KyEvalContext::roundtouint() const {
  KY_ASSERT(m_format == kKyValueFormatNumber || m_format == kKyValueFormatBoth);
  // Written as a negated test so that NaN is caught along with negative numbers. Above the range
  // the result sticks at the maximum instead of wrapping as getuint32 does: 4294967296 gives
  // 4294967295 here and 0 there.
  if (!(m_number >= 0)) return 0;
  double t_value = m_number + 0.5;
  if (t_value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(t_value);
}

int32_t KyEvalContext::roundtoint() const {
  KY_ASSERT(m_format == kKyValueFormatNumber || m_format == kKyValueFormatBoth);
  if (std::isnan(m_number)) return 0;
  // Halves go away from zero: 2.5 gives 3, -2.5 gives -3. Values past either end stop at that end,
  // as casting them would be undefined.
  double t_value = std::trunc(m_number < 0 ? m_number - 0.5 : m_number + 0.5);
  if (t_value >= 2147483647.0) return INT32_MAX;
  if (t_value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(t_value);
}

bool KyEvalContext::failnotanumber(uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  KyExecErrorAdd(kKyErrorNotANumber, p_line, p_column, m_string);
  KyExecErrorAdd(p_error, p_line, p_column, m_string);
  return false;
}

bool KyEvalContext::getreal(double &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  // Parses text once and stores the result, so a second read finds both forms. Empty text reads as
  // 0. On failure r_value is untouched.
  if (m_format == kKyValueFormatString) {
    double t_number = 0;
    if (m_string.length != 0 && !KyNumberParseReal(m_string, t_number, m_convert_octals))
      return failnotanumber(p_line, p_column, p_error);
    m_number = t_number;
    m_format = kKyValueFormatBoth;
  }
  r_value = m_number;
  return true;
}

bool KyEvalContext::getuint16(uint16_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  double t_number;
  if (!getreal(t_number, p_line, p_column, p_error)) return false;
  // Wraps to 16 bits rather than failing: 65537 gives 1 and -1 gives 65535.
  r_value = static_cast<uint16_t>(RoundToLow32(t_number) & 0xFFFF);
  return true;
}

bool KyEvalContext::getint32(int32_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  double t_number;
  if (!getreal(t_number, p_line, p_column, p_error)) return false;
  r_value = static_cast<int32_t>(RoundToLow32(t_number));
  return true;
}

bool KyEvalContext::getuint32(uint32_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  double t_number;
  if (!getreal(t_number, p_line, p_column, p_error)) return false;
  r_value = RoundToLow32(t_number);
  return true;
}

// Accepts just the words true and false, in upper or lower case, with no blanks around them; 1 and
// 0 are errors. Empty values and numbers are first turned into text so that the error can carry
// it; an array, or a number without text, is reported with an empty token.
bool KyEvalContext::getboolean(bool &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error) {
  if (m_format == kKyValueFormatEmpty) {
    m_string = KyStringSliceMake(m_buffer.get() != nullptr ? m_buffer.get() : "", 0);
    m_format = kKyValueFormatString;
  } else if (m_format == kKyValueFormatNumber) {
    numtostring();
  }
  if (m_format == kKyValueFormatString || m_format == kKyValueFormatBoth) {
    if (m_string.length == 4 && KyMemoryCompareCaseless(m_string.chars, "true", 4) == 0) {
      r_value = true;
      return true;
    }
    if (m_string.length == 5 && KyMemoryCompareCaseless(m_string.chars, "false", 5) == 0) {
      r_value = false;
      return true;
    }
    KyExecErrorAdd(p_error, p_line, p_column, m_string);
  } else {
    KyExecErrorAdd(p_error, p_line, p_column, kEmptySlice);
  }
  return false;
}

// Tells whether the text may be changed in place. It can start anywhere in the buffer, since
// substring and tail move just the start, so comparing with the buffer's first byte would not do.
bool KyEvalContext::ownsstring() const {
  if (m_buffer.get() == nullptr) return false;
  if (InRange(m_string.chars, m_buffer.get(), m_capacity)) return true;
  // An empty string at the end of a full buffer is still in it.
  return m_string.chars == m_buffer.get() + m_capacity && m_string.length == 0 && m_capacity != 0;
}

bool KyEvalContext::hasborrowedtextin(const char *p_block, uint32_t p_size) const {
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) return false;
  return m_string.length != 0 && InRange(m_string.chars, p_block, p_size);
}

// The pointer stays good until the value next changes or the context goes. Arrays and failed
// allocations answer null. A NUL inside the text is not removed, so a C reader would stop there.
const char *KyEvalContext::getcstring() {
  if (m_format == kKyValueFormatArray) return nullptr;
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format == kKyValueFormatEmpty) {
    m_string = KyStringSliceMake(m_buffer.get() != nullptr ? m_buffer.get() : "", 0);
    m_format = kKyValueFormatString;
  }
  if (ownsstring()) {
    uint32_t t_offset = static_cast<uint32_t>(m_string.chars - m_buffer.get());
    // Strictly below, because the NUL goes one past the text: 255 characters at offset 0 fit a
    // buffer of 256, while 256 characters go into a new one of 512. Borrowed text is not written
    // to and is copied below.
    if (static_cast<uint64_t>(t_offset) + m_string.length < m_capacity) {
      m_buffer[t_offset + m_string.length] = '\0';
      return m_string.chars;
    }
  }
  uint32_t t_size;
  if (!RoundedSize(static_cast<uint64_t>(m_string.length) + 1, t_size)) return nullptr;
  char *t_block;
  if (!KyMemoryAllocate(t_size, t_block)) return nullptr;
  if (m_string.length != 0) memcpy(t_block, m_string.chars, m_string.length);
  t_block[m_string.length] = '\0';
  m_buffer.reset(t_block);
  m_capacity = t_size;
  m_string.chars = t_block;
  return t_block;
}

bool KyEvalContext::copyasname(KyName *&r_name) {
  KyStringSlice t_text = kEmptySlice;
  if (m_format != kKyValueFormatArray && m_format != kKyValueFormatEmpty) t_text = getstring();
  if (m_format == kKyValueFormatNumber) t_text = kEmptySlice;  // the no-number sentinel
  return KyNameCreateWithSlice(t_text, r_name);
}

bool KyEvalContext::findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference) {
  if (p_name == nullptr) return false;
  if (m_handler == nullptr && m_handler_list == nullptr) return false;
  return KySeam<KyVariableFinder>().findvariable(m_handler, m_handler_list, p_name, r_reference);
}

// For use after writing to the block from getbuffer: the text is taken up to its first NUL, or the
// whole capacity when there is none.
void KyEvalContext::usebuffertext() {
  if (m_buffer.get() == nullptr || m_capacity == 0) {
    m_string = kEmptySlice;
  } else {
    m_string = KyStringSliceMake(m_buffer.get(), static_cast<uint32_t>(strnlen(m_buffer.get(), m_capacity)));
  }
  m_format = kKyValueFormatString;
}

// ---------------------------------------------------------------------------
// Setting the value

void KyEvalContext::freeownedarray() {
  if (m_owns_array && m_array != nullptr) {
    KyVariableValueFree(m_array);
    // Nulled so that a second call does nothing. A borrowed array is left to its owner.
    m_array = nullptr;
  }
}

void KyEvalContext::setempty() { clear(); }

// Keeps the buffer for the next value and frees an owned array. The result is empty text, not the
// empty format, so isempty answers true while the format reads as string.
void KyEvalContext::clear() {
  freeownedarray();
  m_string = KyStringSliceMake(m_buffer.get() != nullptr ? m_buffer.get() : "", 0);
  m_format = kKyValueFormatString;
}

void KyEvalContext::setuintnumber(uint32_t p_value) { setnumber(static_cast<double>(p_value)); }

// A fresh buffer of p_small_size bytes when the capacity is under p_need; the
// old text is dropped.
bool KyEvalContext::reservefresh(uint32_t p_need, uint32_t p_small_size) {
  // Success does not set m_string, even when the block is replaced below, so the caller must set
  // it before anything reads it: it may still point into the old block.
  if (m_capacity >= p_need) return true;
  char *t_block;
  if (!KyMemoryAllocate(p_small_size, t_block)) {
    m_string = kEmptySlice;
    m_format = kKyValueFormatString;
    return false;
  }
  m_buffer.reset(t_block);
  m_capacity = p_small_size;
  return true;
}

// p_need must cover the longest text and its NUL: -2147483648 takes 12 bytes of the 16 that setint
// asks for. The arguments must not point into this context's buffer, which may be replaced before
// they are read.
bool KyEvalContext::setfixed(uint32_t p_need, const char *p_format, ...) {
  if (!reservefresh(p_need, 256)) return false;
  va_list t_args;
  va_start(t_args, p_format);
  int t_length = vsnprintf(m_buffer.get(), m_capacity, p_format, t_args);
  va_end(t_args);
  if (t_length < 0) t_length = 0;
  if (static_cast<uint32_t>(t_length) >= m_capacity) t_length = static_cast<int>(m_capacity - 1);
  m_string = KyStringSliceMake(m_buffer.get(), static_cast<uint32_t>(t_length));
  m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::setint(int32_t p_value) {
  if (!setfixed(16, "%d", p_value)) return false;
  m_number = p_value;
  m_format = kKyValueFormatBoth;
  return true;
}

bool KyEvalContext::setuint(uint32_t p_value) {
  if (!setfixed(16, "%u", p_value)) return false;
  m_number = p_value;
  m_format = kKyValueFormatBoth;
  return true;
}

bool KyEvalContext::setint64(int64_t p_value) {
  if (!setfixed(32, "%lld", static_cast<long long>(p_value))) return false;
  // A double holds whole numbers exactly up to 2 to the power 53. Beyond that the text keeps all
  // digits and the number is rounded: 9007199254740993 is stored as 9007199254740992.
  m_number = static_cast<double>(p_value);
  m_format = kKyValueFormatBoth;
  return true;
}

bool KyEvalContext::setuint64(uint64_t p_value) {
  if (!setfixed(32, "%llu", static_cast<unsigned long long>(p_value))) return false;
  m_number = static_cast<double>(p_value);
  m_format = kKyValueFormatBoth;
  return true;
}

// Keeps the exact number next to its rounded text: 3.14159 with width 5 and precision 2 is printed
// as 03.14 before trimming, while m_number stays 3.14159.
bool KyEvalContext::setreal(double p_value, uint16_t p_width, uint16_t p_precision, uint16_t p_force) {
  if (!reservefresh(384, 512)) return false;
  int t_length = snprintf(m_buffer.get(), m_capacity, "%0*.*f", static_cast<int>(p_width), static_cast<int>(p_precision),
                          p_value);
  if (t_length < 0) t_length = 0;
  if (static_cast<uint32_t>(t_length) >= m_capacity) {
    // Wide patterns or huge numbers: make room for the whole text.
    uint32_t t_size;
    char *t_block;
    if (!RoundedSize(static_cast<uint64_t>(t_length) + 1, t_size) || !KyMemoryAllocate(t_size, t_block)) {
      m_string = KyStringSliceMake(m_buffer.get(), 0);
      m_format = kKyValueFormatString;
      return false;
    }
    m_buffer.reset(t_block);
    m_capacity = t_size;
    snprintf(m_buffer.get(), m_capacity, "%0*.*f", static_cast<int>(p_width), static_cast<int>(p_precision), p_value);
  }
  KyNumberFormatTrim(m_buffer.get(), p_precision, p_force);
  m_string = KyStringSliceMake(m_buffer.get(), static_cast<uint32_t>(strlen(m_buffer.get())));
  m_number = p_value;
  m_format = kKyValueFormatBoth;
  return true;
}

void KyEvalContext::setboolean(bool p_value) { setstaticcstring(p_value ? "true" : "false"); }

bool KyEvalContext::setpoint(int16_t p_x, int16_t p_y) { return setfixed(18, "%d,%d", p_x, p_y); }

// The text holds edges, not sizes: x 10, y 20, width 30, height 40 gives 10,20,40,60.
bool KyEvalContext::setrectangle(const KyRectangle &p_rect) {
  return setfixed(68, "%d,%d,%d,%d", p_rect.x, p_rect.y, p_rect.x + p_rect.width, p_rect.y + p_rect.height);
}

bool KyEvalContext::setrectangle32(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) {
  // 32-bit sums wrap as the fields do.
  int32_t t_right = static_cast<int32_t>(static_cast<uint32_t>(p_x) + static_cast<uint32_t>(p_width));
  // Added as unsigned because signed overflow is undefined in C++; 2147483647 plus 1 comes out as
  // -2147483648.
  int32_t t_bottom = static_cast<int32_t>(static_cast<uint32_t>(p_y) + static_cast<uint32_t>(p_height));
  return setfixed(68, "%d,%d,%d,%d", p_x, p_y, t_right, t_bottom);
}

bool KyEvalContext::setrectanglecoords(int32_t p_a, int32_t p_b, int32_t p_c, int32_t p_d) {
  return setfixed(68, "%d,%d,%d,%d", p_a, p_b, p_c, p_d);
}

bool KyEvalContext::setrgb(uint32_t p_red, uint32_t p_green, uint32_t p_blue) {
  return setfixed(27, "%u,%u,%u", p_red & 0xFF, p_green & 0xFF, p_blue & 0xFF);
}

bool KyEvalContext::setpixel(uint32_t p_pixel) {
  // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and higher bits are ignored:
  // 0xFF8000 gives 255,128,0.
  return setrgb((p_pixel >> 16) & 0xFF, (p_pixel >> 8) & 0xFF, p_pixel & 0xFF);
}

bool KyEvalContext::setcolor(const KyColor &p_color) {
  return setrgb(p_color.red >> 8, p_color.green >> 8, p_color.blue >> 8);
}

bool KyEvalContext::setcolorname(const KyColor &p_color, const char *p_name) {
  if (p_name != nullptr) return copycstring(p_name);
  return setcolor(p_color);
}

bool KyEvalContext::setformat(const char *p_format, ...) {
  va_list t_args;
  va_start(t_args, p_format);
  va_list t_measure;
  va_copy(t_measure, t_args);
  int t_length = vsnprintf(nullptr, 0, p_format, t_measure);
  va_end(t_measure);
  if (t_length < 0) t_length = 0;
  uint32_t t_need = static_cast<uint32_t>(t_length);
  char *t_target = m_buffer.get();
  uint32_t t_capacity = m_capacity;
  bool t_new = false;
  // The arguments may point into the own buffer: format into a new one.
  if (t_capacity < t_need + 1 || ownsstring()) {
    if (!RoundedSize(static_cast<uint64_t>(t_need) + 1, t_capacity) ||
        !KyMemoryAllocate(t_capacity, t_target)) {
      va_end(t_args);
      clear();
      return false;
    }
    t_new = true;
  }
  vsnprintf(t_target, t_capacity, p_format, t_args);
  va_end(t_args);
  if (t_new) {
    m_buffer.reset(t_target);
    m_capacity = t_capacity;
  }
  m_string = KyStringSliceMake(m_buffer.get(), t_need);
  m_format = kKyValueFormatString;
  return true;
}

void KyEvalContext::setname(KyName *p_name) {
  if (p_name == nullptr) {
    setstaticslice(kEmptySlice);
    return;
  }
  setstaticslice(KyNameGetSlice(p_name));
}

void KyEvalContext::setstaticcstring(const char *p_string) {
  if (p_string == nullptr) {
    setstaticchars("", 0);
    return;
  }
  setstaticchars(p_string, static_cast<uint32_t>(strlen(p_string)));
}

// p_chars may point into this context's own buffer, hence memmove when the block is reused. No NUL
// is written; getcstring adds one on request. On failure the value is empty text.
bool KyEvalContext::copychars(const char *p_chars, uint32_t p_length) {
  if (p_length == 0) {
    m_string = KyStringSliceMake(m_buffer.get() != nullptr ? m_buffer.get() : "", 0);
    m_format = kKyValueFormatString;
    return true;
  }
  if (m_capacity >= p_length) {
    memmove(m_buffer.get(), p_chars, p_length);
  } else {
    uint32_t t_size;
    char *t_block;
    if (!RoundedSize(p_length, t_size) || !KyMemoryAllocate(t_size, t_block)) {
      clear();
      return false;
    }
    memcpy(t_block, p_chars, p_length);
    m_buffer.reset(t_block);
    m_capacity = t_size;
  }
  m_string = KyStringSliceMake(m_buffer.get(), p_length);
  m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::copybytes(const void *p_bytes, uint32_t p_length) {
  return copychars(static_cast<const char *>(p_bytes), p_length);
}

bool KyEvalContext::copycstring(const char *p_string) {
  if (p_string == nullptr) return copychars("", 0);
  return copychars(p_string, static_cast<uint32_t>(strlen(p_string)));
}

bool KyEvalContext::copycstringtext(const char *p_string) { return copycstring(p_string); }

bool KyEvalContext::copyslice(const KyStringSlice &p_slice) { return copychars(p_slice.chars, p_slice.length); }

bool KyEvalContext::copychar(char p_char) { return copychars(&p_char, 1); }

// Takes over the block, which must be one that m_buffer may free, such as KyMemoryAllocate gives.
// p_length is both capacity and text length, so there is no spare byte and getcstring has to copy
// the text as it stands.
void KyEvalContext::grabbuffer(char *p_block, uint32_t p_length) {
  // Resetting to the block already held would free it and then keep the dead pointer.
  if (p_block != m_buffer.get()) m_buffer.reset(p_block);
  freeownedarray();
  m_capacity = p_length;
  m_string = KyStringSliceMake(p_block != nullptr ? p_block : "", p_block != nullptr ? p_length : 0);
  m_format = kKyValueFormatString;
}

// The record is not copied. With p_owned the context frees it later; otherwise the caller's record
// must outlive its use here, unless ownarray makes a copy.
void KyEvalContext::setarray(KyVariableValue *p_value, bool p_owned) {
  KY_ASSERT(p_value == nullptr || p_value->isarray());
  if (p_value != nullptr && p_value == m_array) {
    // The same record again: keep it, owned if either says so.
    m_owns_array = m_owns_array || p_owned;
  } else {
    clear();
    m_array = p_value;
    m_owns_array = p_owned;
  }
  m_string = kEmptySlice;
  m_format = kKyValueFormatArray;
}

// ---------------------------------------------------------------------------
// Changing the string in place

char *KyEvalContext::getbuffer(uint32_t p_size) {
  if (m_capacity < p_size) {
    uint32_t t_size;
    char *t_block;
    if (!RoundedSize(p_size, t_size) || !KyMemoryAllocate(t_size, t_block)) return nullptr;
    // Asked before the reset, since ownsstring compares with the old block's address and capacity.
    bool t_owned = ownsstring();
    m_buffer.reset(t_block);
    m_capacity = t_size;
    // The old text is gone; a string that lived in it must not point there.
    if (t_owned) m_string = KyStringSliceMake(m_buffer.get(), 0);
  }
  return m_buffer.get();
}

// Makes the string owned, starting at some offset of the own buffer with room
// for p_size bytes from that offset.
bool KyEvalContext::ensurecapacitykeep(uint32_t p_size) {
  if (ownsstring()) {
    uint32_t t_offset = static_cast<uint32_t>(m_string.chars - m_buffer.get());
    // Three ways to find room, the cheapest first: enough behind the text already, enough once the
    // text slides to the front, or a new block. With capacity 256, offset 200 and p_size 100, 300
    // does not fit but 100 does, so the text slides. p_size must be at least the text length, as
    // the whole text is copied.
    if (static_cast<uint64_t>(t_offset) + p_size <= m_capacity) return true;
    if (p_size <= m_capacity) {
      memmove(m_buffer.get(), m_string.chars, m_string.length);
      m_string.chars = m_buffer.get();
      return true;
    }
  } else if (p_size <= m_capacity && m_buffer.get() != nullptr) {
    if (m_string.length != 0) memmove(m_buffer.get(), m_string.chars, m_string.length);
    m_string.chars = m_buffer.get();
    return true;
  }
  uint32_t t_size;
  char *t_block;
  if (!RoundedSize(p_size, t_size) || !KyMemoryAllocate(t_size, t_block)) return false;
  if (m_string.length != 0) memcpy(t_block, m_string.chars, m_string.length);
  m_buffer.reset(t_block);
  m_capacity = t_size;
  m_string.chars = t_block;
  return true;
}

// After true the text can be written through m_string.chars, for the length it has. Values without
// text, and empty text, pass without a buffer because there is no byte to write.
bool KyEvalContext::ownstring() {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) return true;
  if (ownsstring() || m_string.length == 0) return true;
  return ensurecapacitykeep(m_string.length);
}

// Cuts the ties to memory held by others, as after copyvalue. Empty values and bare numbers have
// no text or table to bring over.
bool KyEvalContext::grab() {
  if (m_format == kKyValueFormatArray) return ownarray();
  if (m_format == kKyValueFormatString || m_format == kKyValueFormatBoth) return ownstring();
  return true;
}

bool KyEvalContext::ownarray() {
  if (m_format != kKyValueFormatArray || m_owns_array || m_array == nullptr) return true;
  KyVariableValue *t_copy;
  if (!KyVariableValueCreate(t_copy)) return false;
  // The borrowed record stays in place until the copy is complete, so a failure leaves the value
  // as it was. It is not freed, since it belongs to someone else.
  if (!t_copy->copyfrom(*m_array)) {
    KyVariableValueFree(t_copy);
    return false;
  }
  m_array = t_copy;
  m_owns_array = true;
  return true;
}

// Positions count from 0 and the end is exclusive: 2 and 4 of abcdef give cd. Positions past the
// end are cut to it. No byte is copied, so this works on borrowed text; a bare number has to be
// turned into text first.
void KyEvalContext::substring(uint32_t p_start, uint32_t p_end) {
  if (p_end > m_string.length) p_end = m_string.length;
  if (p_start > p_end) p_start = p_end;
  m_string.chars += p_start;
  m_string.length = p_end - p_start;
  m_format = kKyValueFormatString;
}

// Drops the first p_count characters: 2 of abcdef leaves cdef. In an owned buffer the space before
// the text stays unused until ensurecapacitykeep slides it back.
void KyEvalContext::tail(uint32_t p_count) {
  if (p_count > m_string.length) p_count = m_string.length;
  m_string.chars += p_count;
  m_string.length -= p_count;
  m_format = kKyValueFormatString;
}

// Appends p_count copies of p_byte and answers where they start, so the caller can write over
// them; null when there is no room. The pointer holds until the next change.
char *KyEvalContext::pad(char p_byte, uint32_t p_count) {
  uint64_t t_need = static_cast<uint64_t>(m_string.length) + p_count;
  // The limit is checked in 64 bits before the cast, which would otherwise cut a huge sum to a
  // small one.
  if (t_need > kMaxBuffer || !ensurecapacitykeep(static_cast<uint32_t>(t_need))) return nullptr;
  char *t_start = const_cast<char *>(m_string.chars) + m_string.length;
  memset(t_start, p_byte, p_count);
  m_string.length += p_count;
  m_format = kKyValueFormatString;
  return t_start;
}

// Opens a gap and fills it: 3 dashes at offset 2 of abcd give ab---cd. An offset past the end
// appends.
bool KyEvalContext::insert(uint32_t p_offset, char p_byte, uint32_t p_count) {
  if (p_offset > m_string.length) p_offset = m_string.length;
  uint64_t t_need = static_cast<uint64_t>(m_string.length) + p_count;
  if (t_need > kMaxBuffer || !ensurecapacitykeep(static_cast<uint32_t>(t_need))) return false;
  char *t_chars = const_cast<char *>(m_string.chars);
  memmove(t_chars + p_offset + p_count, t_chars + p_offset, m_string.length - p_offset);
  memset(t_chars + p_offset, p_byte, p_count);
  m_string.length += p_count;
  m_format = kKyValueFormatString;
  return true;
}

// Replaces the characters from p_start up to but not including p_end; equal positions insert. In
// hello, XYZ over 1 to 3 gives 5 - 2 + 3 = 6 characters, hXYZlo.
bool KyEvalContext::replace(const KyStringSlice &p_slice, uint32_t p_start, uint32_t p_end) {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (p_end > m_string.length) p_end = m_string.length;
  if (p_start > p_end) p_start = p_end;
  uint64_t t_new_length = static_cast<uint64_t>(m_string.length) - (p_end - p_start) + p_slice.length;
  // In place when the own buffer holds the result, unless the slice lies in
  // that buffer (it would move under the memmove).
  if (ownsstring() && t_new_length <= kMaxBuffer &&
      static_cast<uint64_t>(m_string.chars - m_buffer.get()) + t_new_length <= m_capacity &&
      (p_slice.length == 0 || !InRange(p_slice.chars, m_buffer.get(), m_capacity))) {
    char *t_chars = const_cast<char *>(m_string.chars);
    // The tail moves before the slice goes in, or a longer slice would overwrite it. When XYZ
    // replaces 1 to 3 of hello, lo moves from 3 to 4. Equal lengths need no move.
    if (p_slice.length != p_end - p_start && p_end != m_string.length)
      memmove(t_chars + p_start + p_slice.length, t_chars + p_end, m_string.length - p_end);
    if (p_slice.length != 0) memcpy(t_chars + p_start, p_slice.chars, p_slice.length);
    m_string.length = static_cast<uint32_t>(t_new_length);
    m_format = kKyValueFormatString;
    return true;
  }
  uint32_t t_size;
  char *t_block;
  // Otherwise a new block, built before the old one goes (the slice may lie
  // in the text being replaced).
  if (!RoundedSize(t_new_length, t_size) || !KyMemoryAllocate(t_size, t_block)) return false;
  if (p_start != 0) memcpy(t_block, m_string.chars, p_start);
  if (p_slice.length != 0) memcpy(t_block + p_start, p_slice.chars, p_slice.length);
  if (m_string.length != p_end)
    memcpy(t_block + p_start + p_slice.length, m_string.chars + p_end, m_string.length - p_end);
  m_buffer.reset(t_block);
  m_capacity = t_size;
  m_string = KyStringSliceMake(t_block, static_cast<uint32_t>(t_new_length));
  m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::replacechar(char p_from, char p_to) {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (!ownstring()) return false;
  char *t_chars = const_cast<char *>(m_string.chars);
  for (uint32_t i = 0; i < m_string.length; i++)
    if (t_chars[i] == p_from) t_chars[i] = p_to;
  // Changed text may no longer match the stored number, which is dropped.
  if (m_format == kKyValueFormatBoth && p_from != p_to) m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::lower() {
  if (!ownstring()) return false;
  char *t_chars = const_cast<char *>(m_string.chars);
  // Each byte goes through uint8_t because char may be signed and a byte above 127 would turn
  // negative. One byte maps to one, so the length stays.
  for (uint32_t i = 0; i < m_string.length; i++)
    t_chars[i] = static_cast<char>(KyCharFold(static_cast<uint8_t>(t_chars[i])));
  if (m_format == kKyValueFormatBoth) m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::upper() {
  if (!ownstring()) return false;
  char *t_chars = const_cast<char *>(m_string.chars);
  for (uint32_t i = 0; i < m_string.length; i++)
    t_chars[i] = static_cast<char>(KyCharFoldUpper(static_cast<uint8_t>(t_chars[i])));
  if (m_format == kKyValueFormatBoth) m_format = kKyValueFormatString;
  return true;
}

// Turns CR LF and a lone CR into LF, and NUL into a blank: a, CR, LF, b, CR, c shrinks from 6 to 5
// characters. It works in place because t_out never runs ahead of i, so no unread character is
// overwritten.
bool KyEvalContext::crlftolf() {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (!ownstring()) return false;
  char *t_chars = const_cast<char *>(m_string.chars);
  uint32_t t_out = 0;
  for (uint32_t i = 0; i < m_string.length; i++) {
    char t_char = t_chars[i];
    if (t_char == '\r') {
      t_chars[t_out++] = '\n';
      if (i + 1 < m_string.length && t_chars[i + 1] == '\n') i++;
    } else if (t_char == '\0') {
      t_chars[t_out++] = ' ';
    } else {
      t_chars[t_out++] = t_char;
    }
  }
  m_string.length = t_out;
  m_format = kKyValueFormatString;
  return true;
}

// Expects bare LFs: a CR already in front is not looked at, so CR LF would become CR CR LF. Text
// without an LF is left as it is, with its number if it has one.
bool KyEvalContext::lftocrlf() {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) return true;
  uint32_t t_count = 0;
  for (uint32_t i = 0; i < m_string.length; i++)
    if (m_string.chars[i] == '\n') t_count++;
  if (t_count == 0) return true;
  // Each LF adds one byte, so counting first gives the exact size: a, LF, b needs 3 + 1 = 4. The
  // block has no spare byte for a NUL.
  uint64_t t_length = static_cast<uint64_t>(m_string.length) + t_count;
  char *t_block;
  if (t_length > kMaxBuffer || !KyMemoryAllocate(static_cast<size_t>(t_length), t_block)) return false;
  uint32_t t_out = 0;
  for (uint32_t i = 0; i < m_string.length; i++) {
    if (m_string.chars[i] == '\n') t_block[t_out++] = '\r';
    t_block[t_out++] = m_string.chars[i];
  }
  m_buffer.reset(t_block);
  m_capacity = static_cast<uint32_t>(t_length);
  m_string = KyStringSliceMake(t_block, static_cast<uint32_t>(t_length));
  m_format = kKyValueFormatString;
  return true;
}

// Reads the current value as a pattern and sets the three fields that numtostring and concatreal
// format with. Numbers already turned into text keep that text.
void KyEvalContext::setnumberformat() {
  KyStringSlice t_pattern = m_format == kKyValueFormatArray ? kEmptySlice : getstring();
  KyNumberFormatParse(t_pattern, m_nf_width, m_nf_trailing, m_nf_force);
}

bool KyEvalContext::setdelimiter(char &r_delimiter, uint16_t p_line, uint16_t p_column) {
  KyStringSlice t_text = kEmptySlice;
  if (m_format != kKyValueFormatArray && m_format != kKyValueFormatEmpty) t_text = getstring();
  if (t_text.length != 1) {
    KyExecErrorAdd(kKyErrorBadDelimiter, p_line, p_column, t_text);
    return false;
  }
  r_delimiter = t_text.chars[0];
  return true;
}

bool KyEvalContext::setitemdelimiter(uint16_t p_line, uint16_t p_column) {
  return setdelimiter(m_item_delimiter, p_line, p_column);
}

bool KyEvalContext::setcolumndelimiter(uint16_t p_line, uint16_t p_column) {
  return setdelimiter(m_column_delimiter, p_line, p_column);
}

bool KyEvalContext::setlinedelimiter(uint16_t p_line, uint16_t p_column) {
  return setdelimiter(m_line_delimiter, p_line, p_column);
}

bool KyEvalContext::setrowdelimiter(uint16_t p_line, uint16_t p_column) {
  return setdelimiter(m_row_delimiter, p_line, p_column);
}

// ---------------------------------------------------------------------------
// Appending

bool KyEvalContext::concatbytes(const char *p_chars, uint32_t p_length, const char *p_prefix,
                                uint32_t p_prefix_length) {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) m_string = kEmptySlice;
  uint64_t t_total = static_cast<uint64_t>(m_string.length) + p_prefix_length + p_length;
  if (t_total > kMaxBuffer) return false;
  if (ownsstring()) {
    uint32_t t_offset = static_cast<uint32_t>(m_string.chars - m_buffer.get());
    uint64_t t_need = t_offset + t_total;
    if (t_need > m_capacity) {
      // The appended text may itself lie in the buffer: keep its offset
      // across the reallocation.
      bool t_inside = InRange(p_chars, m_buffer.get(), m_capacity);
      uintptr_t t_source_offset = t_inside ? static_cast<uintptr_t>(p_chars - m_buffer.get()) : 0;
      // Grown by half again at least, so text built by appending piece by
      // piece costs linear, not quadratic, copying.
      uint64_t t_grown = uint64_t(m_capacity) + m_capacity / 2;
      if (t_grown > kMaxBuffer - 256) t_grown = kMaxBuffer - 256;
      // Capacity 1024 and a need of 1100 give 1536, rounded up to 1792; a need above 1536 is taken
      // itself.
      if (t_grown > t_need) t_need = t_grown;
      uint32_t t_size;
      char *t_block;
      if (!RoundedSize(t_need, t_size) || !KyMemoryReallocate(m_buffer, t_size)) return false;
      t_block = m_buffer.get();
      m_capacity = t_size;
      // Reallocation may move the block, so the pointers into it are set again from their offsets.
      m_string.chars = t_block + t_offset;
      if (t_inside) p_chars = t_block + t_source_offset;
    }
    char *t_end = m_buffer.get() + t_offset + m_string.length;
    if (p_prefix_length != 0) memcpy(t_end, p_prefix, p_prefix_length);
    if (p_length != 0) memmove(t_end + p_prefix_length, p_chars, p_length);
  } else {
    uint32_t t_size;
    char *t_block;
    // Borrowed text is joined into a new block, leaving the lender's memory untouched. Later
    // appends then find owned text and can grow it.
    if (!RoundedSize(t_total, t_size) || !KyMemoryAllocate(t_size, t_block)) return false;
    if (m_string.length != 0) memcpy(t_block, m_string.chars, m_string.length);
    if (p_prefix_length != 0) memcpy(t_block + m_string.length, p_prefix, p_prefix_length);
    if (p_length != 0) memcpy(t_block + m_string.length + p_prefix_length, p_chars, p_length);
    m_buffer.reset(t_block);
    m_capacity = t_size;
    m_string.chars = t_block;
  }
  m_string.length = static_cast<uint32_t>(t_total);
  m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::concat(const KyStringSlice &p_slice, KyConcatDelimiter p_delimiter, bool p_first) {
  // Indexed by KyConcatDelimiter, so the order must follow that enum, and kKyConcatDelimiterTab
  // must stay the last index the check below lets through.
  static const char kDelimiters[] = {'\0', ' ', ',', '\0', '\n', '\t'};
  uint32_t t_prefix_length = 0;
  const char *t_prefix = nullptr;
  // p_first drops the delimiter for the first item of a list: with the comma, a then b gives a,b
  // and no leading comma.
  if (!p_first && p_delimiter != kKyConcatDelimiterNone && p_delimiter <= kKyConcatDelimiterTab) {
    t_prefix = &kDelimiters[p_delimiter];
    t_prefix_length = 1;
  }
  return concatbytes(p_slice.chars, p_slice.length, t_prefix, t_prefix_length);
}

bool KyEvalContext::concatslice(const KyStringSlice &p_slice, KyConcatDelimiter p_delimiter, bool p_first) {
  return concat(p_slice, p_delimiter, p_first);
}

bool KyEvalContext::concatchars(const char *p_chars, uint32_t p_length, KyConcatDelimiter p_delimiter,
                                bool p_first) {
  return concat(KyStringSliceMake(p_chars, p_length), p_delimiter, p_first);
}

bool KyEvalContext::concatcstring(const char *p_string, KyConcatDelimiter p_delimiter, bool p_first) {
  // Null adds empty text, yet a delimiter is still written when p_first is false.
  if (p_string == nullptr) p_string = "";
  return concat(KyStringSliceMake(p_string, static_cast<uint32_t>(strlen(p_string))), p_delimiter, p_first);
}

bool KyEvalContext::concatname(KyName *p_name, KyConcatDelimiter p_delimiter, bool p_first) {
  return concat(p_name != nullptr ? KyNameGetSlice(p_name) : kEmptySlice, p_delimiter, p_first);
}

bool KyEvalContext::concatuint(uint32_t p_value, KyConcatDelimiter p_delimiter, bool p_first) {
  char t_text[16];
  int t_length = snprintf(t_text, sizeof(t_text), "%u", p_value);
  return concat(KyStringSliceMake(t_text, static_cast<uint32_t>(t_length)), p_delimiter, p_first);
}

bool KyEvalContext::concatint(int32_t p_value, KyConcatDelimiter p_delimiter, bool p_first) {
  char t_text[16];
  int t_length = snprintf(t_text, sizeof(t_text), "%d", p_value);
  return concat(KyStringSliceMake(t_text, static_cast<uint32_t>(t_length)), p_delimiter, p_first);
}

bool KyEvalContext::concatreal(double p_value, KyConcatDelimiter p_delimiter, bool p_first) {
  // Starts from no buffer, so the formatter has to allocate one; t_owned_text frees it after
  // concat has copied the digits.
  char *t_text = nullptr;
  uint32_t t_capacity = 0;
  uint32_t t_length = KyNumberFormat(t_text, t_capacity, p_value, m_nf_width, m_nf_trailing, m_nf_force);
  KyOwnedBlock<char> t_owned_text(t_text);
  return t_length != 0 && concat(KyStringSliceMake(t_text, t_length), p_delimiter, p_first);
}

bool KyEvalContext::appendslice(const KyStringSlice &p_slice) {
  return concat(p_slice, kKyConcatDelimiterNone, true);
}

bool KyEvalContext::appendchars(const char *p_chars, uint32_t p_length) {
  return concat(KyStringSliceMake(p_chars, p_length), kKyConcatDelimiterNone, true);
}

bool KyEvalContext::appendcstring(const char *p_string) {
  return concatcstring(p_string, kKyConcatDelimiterNone, true);
}

bool KyEvalContext::appendchar(char p_char) { return appendchars(&p_char, 1); }

bool KyEvalContext::appenduint(uint32_t p_value) { return concatuint(p_value, kKyConcatDelimiterNone, true); }

bool KyEvalContext::appendint(int32_t p_value) { return concatint(p_value, kKyConcatDelimiterNone, true); }

// Formats outside the own buffer, so arguments may point into this context's text. The 256-byte
// local buffer serves up to 255 characters; longer text is formatted again into a heap block of
// the length now known.
bool KyEvalContext::appendformat(const char *p_format, ...) {
  char t_local[256];
  va_list t_args;
  va_start(t_args, p_format);
  va_list t_again;
  // The first pass uses up t_args, so the copy is kept for a second one and must be ended on each
  // way out.
  va_copy(t_again, t_args);
  int t_length = vsnprintf(t_local, sizeof(t_local), p_format, t_args);
  va_end(t_args);
  if (t_length < 0) {
    va_end(t_again);
    return false;
  }
  if (static_cast<uint32_t>(t_length) < sizeof(t_local)) {
    va_end(t_again);
    return appendchars(t_local, static_cast<uint32_t>(t_length));
  }
  char *t_block;
  if (!KyMemoryAllocate(static_cast<size_t>(t_length) + 1, t_block)) {
    va_end(t_again);
    return false;
  }
  KyOwnedBlock<char> t_owned_block(t_block);
  vsnprintf(t_block, static_cast<size_t>(t_length) + 1, p_format, t_again);
  va_end(t_again);
  return appendchars(t_block, static_cast<uint32_t>(t_length));
}

bool KyEvalContext::appendnewline() { return appendchar('\n'); }

// ---------------------------------------------------------------------------
// Unicode and native text

namespace {

// Native-side conversion of one UTF-16 unit: Latin-1 passes, the 27
// characters of 0x80-0x9F through the table, the rest become "?" as the
// platform's conversion without a default character gives.
uint8_t UnitToNative(uint16_t p_unit) {
  uint8_t t_byte;
  // The table goes first, as its characters lie above 0xFF in Unicode: the euro sign U+20AC
  // becomes 0x80. A unit from 0x80 to 0x9F that the table does not take falls through to the
  // question mark.
  if (KyUnicodeToWindows1252(p_unit, t_byte)) return t_byte;
  if (p_unit < 0x80 || (p_unit >= 0xA0 && p_unit < 0x100)) return static_cast<uint8_t>(p_unit);
  return '?';
}

}  // namespace

// Converts between UTF-16 units in memory order and either native bytes or UTF-8. The size is
// found first, for UTF-8 by a call with no target, then the text is converted into a new block.
// Going from UTF-16, an odd last byte is dropped. Failure leaves the old text.
bool KyEvalContext::convertunicode(bool p_native_side, bool p_to_unicode) {
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) return true;
  const char *t_chars = m_string.chars;
  uint32_t t_length = m_string.length;
  uint64_t t_result_length = 0;
  if (p_to_unicode) {
    if (p_native_side)
      t_result_length = static_cast<uint64_t>(t_length) * 2;
    else
      t_result_length = KyUtf8Decode(t_chars, t_length, nullptr, 0);
  } else {
    if (p_native_side)
      t_result_length = t_length / 2;
    else
      t_result_length = KyUtf8Encode(reinterpret_cast<const uint16_t *>(t_chars), t_length & ~1u, nullptr, 0);
  }
  uint32_t t_size;
  char *t_block;
  if (!RoundedSize(t_result_length, t_size) || !KyMemoryAllocate(t_size, t_block)) return false;
  uint32_t t_written = static_cast<uint32_t>(t_result_length);
  if (p_to_unicode) {
    if (p_native_side) {
      for (uint32_t i = 0; i < t_length; i++) {
        uint8_t t_byte = static_cast<uint8_t>(t_chars[i]);
        uint16_t t_unit = (t_byte >= 0x80 && t_byte <= 0x9F) ? static_cast<uint16_t>(KyWindows1252ToUnicode(t_byte))
                                                             : t_byte;
        memcpy(t_block + i * 2, &t_unit, 2);
      }
    } else {
      t_written = KyUtf8Decode(t_chars, t_length, reinterpret_cast<uint16_t *>(t_block), t_size);
    }
  } else {
    if (p_native_side) {
      for (uint32_t i = 0; i < t_length / 2; i++) {
        uint16_t t_unit;
        // Read with memcpy, because text moved by tail may start at an odd address, where a direct
        // 16-bit read is undefined.
        memcpy(&t_unit, t_chars + i * 2, 2);
        t_block[i] = static_cast<char>(UnitToNative(t_unit));
      }
    } else {
      t_written = KyUtf8Encode(reinterpret_cast<const uint16_t *>(t_chars), t_length & ~1u, t_block, t_size);
    }
  }
  m_buffer.reset(t_block);
  m_capacity = t_size;
  m_string = KyStringSliceMake(t_block, t_written);
  m_format = kKyValueFormatString;
  return true;
}

bool KyEvalContext::nativetounicode() { return convertunicode(true, true); }

bool KyEvalContext::unicodetonative() { return convertunicode(true, false); }

bool KyEvalContext::setunicode(bool p_old, bool p_new) {
  if (p_old == p_new) return true;
  return p_new ? nativetounicode() : unicodetonative();
}

// Succeeds on text only if each unit comes back unchanged from the native form. A unit replaced by
// ? comes back as 0x3F and fails, while a real ? passes. An odd length fails too, and on failure
// the UTF-16 text stays.
bool KyEvalContext::trynative() {
  if (m_format == kKyValueFormatEmpty) return true;
  if (m_format == kKyValueFormatNumber) numtostring();
  if (m_format != kKyValueFormatString && m_format != kKyValueFormatBoth) return false;
  if (m_string.length == 0) return true;
  uint32_t t_units = m_string.length / 2;
  char *t_native;
  if (!KyMemoryAllocate(t_units != 0 ? t_units : 1, t_native)) return false;
  KyOwnedBlock<char> t_owned_native(t_native);
  bool t_same = (m_string.length & 1) == 0;
  for (uint32_t i = 0; i < t_units && t_same; i++) {
    uint16_t t_unit;
    memcpy(&t_unit, m_string.chars + i * 2, 2);
    uint8_t t_byte = UnitToNative(t_unit);
    t_native[i] = static_cast<char>(t_byte);
    uint16_t t_back = (t_byte >= 0x80 && t_byte <= 0x9F) ? static_cast<uint16_t>(KyWindows1252ToUnicode(t_byte))
                                                         : t_byte;
    t_same = t_back == t_unit;
  }
  if (!t_same) return false;
  grabbuffer(t_owned_native.release(), t_units);
  return true;
}

// ---------------------------------------------------------------------------

bool KyNumberFormatToString(KyEvalContext &r_context, uint16_t p_width, uint16_t p_trailing, uint16_t p_force) {
  char *t_text;
  uint32_t t_length;
  if (!KyNumberFormatPatternText(p_width, p_trailing, p_force, t_text, t_length)) return false;
  // Reached just when the pattern text was made; ownership of the block passes to the context,
  // which is untouched on failure.
  r_context.grabbuffer(t_text, t_length);
  return true;
}
