// KyEvalContext: the record every evaluation, command and property access
// receives. It says where execution stands (object, behavior use, handler
// list, handler), holds the current value and carries the handler-local
// settings that steer conversions and the splitting of text.
//
// The value is empty, a string, a number, both (string and number describe
// the same value) or an array. Conversions are lazy: a number gets its text
// only when text is asked for (through the numberFormat), a string its number
// only when a number is asked for.
//
// Invariants:
// - format string or both: the slice is valid; it points into the own buffer
//   or at text someone else keeps alive (a variable, a name, a constant);
// - format number or both: the number is valid;
// - the own buffer is freed with the context, and so is the array when the
//   owns-array flag is set; a borrowed array belongs to a variable;
// - the number kKyNoNumber (the largest finite double) is never given text;
// - lengths count bytes, two per unit when the caller holds UTF-16 text.
//
// Main thread only.
#ifndef KY_CORE_EVAL_CONTEXT_H
#define KY_CORE_EVAL_CONTEXT_H

#include <cstdint>
#include <memory>

#include "core/assert.h"
#include "core/memory.h"
#include "core/string_slice.h"

class KyObject;
class KyParentScriptUse;
class KyHandlerList;
class KyHandler;
class KyVariableValue;
class KyVariableExpression;
struct KyName;
struct KyRectangle;
struct KyColor;

enum KyValueFormat : uint32_t {
  kKyValueFormatEmpty = 0,
  kKyValueFormatString = 1,
  kKyValueFormatNumber = 2,
  kKyValueFormatBoth = 3,
  kKyValueFormatArray = 4,
};

// What KyEvalContext::concat puts before the appended text. Comma is always
// the byte ",", never the itemDelimiter.
enum KyConcatDelimiter : uint32_t {
  kKyConcatDelimiterNone = 0,
  kKyConcatDelimiterSpace = 1,
  kKyConcatDelimiterComma = 2,
  kKyConcatDelimiterNul = 3,
  kKyConcatDelimiterLineFeed = 4,
  kKyConcatDelimiterTab = 5,
};

// The no-number sentinel.
constexpr double kKyNoNumber = 1.7976931348623157e308;

// Execution errors raised here.
enum : uint16_t {
  kKyErrorBadDelimiter = 621,
  kKyErrorNotANumber = 622,
};

void KyVariableValueFree(KyVariableValue *p_value);

class KyEvalContext {
 public:
  // Inline, as is the destructor: every operator and statement makes
  // temporaries.
  KyEvalContext() : KyEvalContext(nullptr, nullptr, nullptr) {}
  KyEvalContext(KyObject *p_object, KyHandlerList *p_handler_list, KyHandler *p_handler)
      : m_object(p_object),
        m_parentscript_use(nullptr),
        m_handler_list(p_handler_list),
        m_handler(p_handler),
        m_array(nullptr),
        m_buffer(nullptr),
        m_capacity(0),
        m_string(KyStringSliceMake("", 0)),
        m_number(0),
        m_format(kKyValueFormatEmpty),
        m_nf_width(8),
        m_nf_trailing(6),
        m_nf_force(0),
        m_century_cutoff(35),
        m_convert_octals(false),
        m_case_sensitive(false),
        m_whole_matches(false),
        m_use_system_date(false),
        m_use_unicode(false),
        m_owns_array(false),
        m_item_delimiter(','),
        m_column_delimiter('\t'),
        m_line_delimiter('\n'),
        m_row_delimiter('\n') {}
  ~KyEvalContext() {
    if (m_owns_array) KyVariableValueFree(m_array);
  }
  KyEvalContext(const KyEvalContext &) = delete;
  KyEvalContext &operator=(const KyEvalContext &) = delete;
  // Moves take every field, the buffer and the array with their ownership;
  // the source is left empty, owning nothing, with its settings.
  KyEvalContext(KyEvalContext &&x_source);
  KyEvalContext &operator=(KyEvalContext &&x_source);

  // Frees what this context owns, then takes every field of the source except
  // buffer, capacity, array and owns-array flag: a string value then borrows
  // the source's text.
  void copyvalue(const KyEvalContext &p_source);
  // Frees what this context owns and takes the source's position and
  // settings; the value becomes the empty text.
  void freshfrom(const KyEvalContext &p_source) {
    if (m_buffer != nullptr || m_owns_array) dropownedvalue();
    m_array = nullptr;
    m_string = KyStringSliceMake("", 0);
    m_format = kKyValueFormatString;
    copysettings(p_source);
  }

  // Frees this context's value, then takes the source's value (text, number,
  // array, buffer and their ownership); the source is left empty. The
  // settings of both stay as they are.
  void takevalue(KyEvalContext &x_source);
  // The own buffer (null when none), which the caller frees; the value
  // becomes empty.
  char *takebuffer();

  // Where execution stands.
  KyObject *getobject() const { return m_object; }
  void setobject(KyObject *p_object) { m_object = p_object; }
  KyParentScriptUse *getparentscriptuse() const { return m_parentscript_use; }
  void setparentscriptuse(KyParentScriptUse *p_use) { m_parentscript_use = p_use; }
  KyHandlerList *gethandlerlist() const { return m_handler_list; }
  void sethandlerlist(KyHandlerList *p_list) { m_handler_list = p_list; }
  KyHandler *gethandler() const { return m_handler; }
  void sethandler(KyHandler *p_handler) { m_handler = p_handler; }

  // The handler-local settings.
  uint16_t getnumberformatwidth() const { return m_nf_width; }
  uint16_t getnumberformattrailing() const { return m_nf_trailing; }
  uint16_t getnumberformatforce() const { return m_nf_force; }
  void setnumberformatfields(uint16_t p_width, uint16_t p_trailing, uint16_t p_force) {
    m_nf_width = p_width;
    m_nf_trailing = p_trailing;
    m_nf_force = p_force;
  }
  uint16_t getcenturycutoff() const { return m_century_cutoff; }
  void setcenturycutoff(uint16_t p_cutoff) { m_century_cutoff = p_cutoff; }
  bool getconvertoctals() const { return m_convert_octals; }
  void setconvertoctals(bool p_flag) { m_convert_octals = p_flag; }
  bool getcasesensitive() const { return m_case_sensitive; }
  void setcasesensitive(bool p_flag) { m_case_sensitive = p_flag; }
  bool getwholematches() const { return m_whole_matches; }
  void setwholematches(bool p_flag) { m_whole_matches = p_flag; }
  bool getusesystemdate() const { return m_use_system_date; }
  void setusesystemdate(bool p_flag) { m_use_system_date = p_flag; }
  bool getuseunicode() const { return m_use_unicode; }
  void setuseunicode(bool p_flag) { m_use_unicode = p_flag; }
  char getitemdelimiter() const { return m_item_delimiter; }
  char getcolumndelimiter() const { return m_column_delimiter; }
  char getlinedelimiter() const { return m_line_delimiter; }
  char getrowdelimiter() const { return m_row_delimiter; }
  // Raw setters, for code that copies settings; scripts go through the
  // checking setters further down.
  void setitemdelimiterchar(char p_char) { m_item_delimiter = p_char; }
  void setcolumndelimiterchar(char p_char) { m_column_delimiter = p_char; }
  void setlinedelimiterchar(char p_char) { m_line_delimiter = p_char; }
  void setrowdelimiterchar(char p_char) { m_row_delimiter = p_char; }

  // The value as it stands, without conversion.
  KyValueFormat getformat() const { return m_format; }
  double getnumber() const {
    KY_ASSERT(m_format == kKyValueFormatNumber || m_format == kKyValueFormatBoth);
    return m_number;
  }
  KyVariableValue *getarray() const { return m_format == kKyValueFormatArray ? m_array : nullptr; }
  bool ownsarrayflag() const { return m_owns_array; }
  const char *getbufferpointer() const { return m_buffer.get(); }
  uint32_t getcapacity() const { return m_capacity; }

  // Reading.
  bool isempty() const;
  bool ensurestring();
  KyStringSlice getstring();
  // The text for an error token or an output: a number through the
  // numberFormat, empty text for an array or a value never set.
  KyStringSlice gettextorempty();
  bool numtostring();
  bool stringtonumber();
  // A text value becomes a number (false when it is not one); a number is
  // true at once; an array is false.
  bool ensurenumber();
  // The number plus 0.5, truncated; a negative number gives 0.
  uint32_t roundtouint() const;
  // The number rounded half away from zero, held to the signed 32-bit range.
  int32_t roundtoint() const;
  // The numeric getters add 622 and then p_error at the line and column (the
  // text as token) when the text is not a number, and leave the value alone.
  bool getreal(double &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error);
  bool getuint16(uint16_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error);
  bool getint32(int32_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error);
  bool getuint32(uint32_t &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error);
  bool getboolean(bool &r_value, uint16_t p_line, uint16_t p_column, uint16_t p_error);
  // The text NUL-terminated inside the own buffer; null when out of memory or
  // when the value is an array.
  const char *getcstring();
  // One new reference, released by the caller.
  bool copyasname(KyName *&r_name);
  // A variable-reference expression for the name in the running handler or,
  // without one, in the handler list, owned by the caller. False when the
  // name is not found, and always before the script language is linked in.
  bool findvariable(KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);
  bool ownsstring() const;
  // True when the value is text lying in the given block (someone else's
  // buffer that is about to change).
  bool hasborrowedtextin(const char *p_block, uint32_t p_size) const;
  // The NUL-terminated text already in the own buffer becomes the string.
  void usebuffertext();

  // Setting the value. Each replaces the previous one; text goes into the own
  // buffer unless the operation says it borrows. The bool setters answer
  // false only when out of memory, leaving the empty string.
  void setempty();
  void clear();
  void setnumber(double p_number) {
    m_number = p_number;
    m_string = KyStringSliceMake("", 0);
    m_format = kKyValueFormatNumber;
  }
  bool setint(int32_t p_value);
  bool setuint(uint32_t p_value);
  bool setint64(int64_t p_value);
  bool setuint64(uint64_t p_value);
  void setuintnumber(uint32_t p_value);
  bool setreal(double p_value, uint16_t p_width, uint16_t p_precision, uint16_t p_force);
  void setboolean(bool p_value);
  bool setpoint(int16_t p_x, int16_t p_y);
  bool setrectangle(const KyRectangle &p_rect);
  bool setrectangle32(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height);
  bool setrectanglecoords(int32_t p_a, int32_t p_b, int32_t p_c, int32_t p_d);
  bool setrgb(uint32_t p_red, uint32_t p_green, uint32_t p_blue);
  bool setpixel(uint32_t p_pixel);
  bool setcolor(const KyColor &p_color);
  bool setcolorname(const KyColor &p_color, const char *p_name);
  bool setformat(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
  void setname(KyName *p_name);
  void setstaticcstring(const char *p_string);
  void setstaticchars(const char *p_chars, uint32_t p_length) {
    m_string = KyStringSliceMake(p_length != 0 ? p_chars : "", p_length);
    m_format = kKyValueFormatString;
  }
  void setstaticslice(const KyStringSlice &p_slice) { setstaticchars(p_slice.chars, p_slice.length); }
  // Borrowed text and its number: both.
  void setstaticsliceandnumber(const KyStringSlice &p_slice, double p_number) {
    setstaticchars(p_slice.chars, p_slice.length);
    m_number = p_number;
    m_format = kKyValueFormatBoth;
  }
  bool copychars(const char *p_chars, uint32_t p_length);
  bool copybytes(const void *p_bytes, uint32_t p_length);
  bool copycstring(const char *p_string);
  bool copycstringtext(const char *p_string);
  bool copyslice(const KyStringSlice &p_slice);
  bool copychar(char p_char);
  // Adopts a block from the core memory helpers as buffer and string.
  void grabbuffer(char *p_block, uint32_t p_length);
  // p_value is a KyVariableValue of format array; with p_owned the context
  // frees it (KyVariableValueFree).
  void setarray(KyVariableValue *p_value, bool p_owned);

  // Changing the string in place.
  char *getbuffer(uint32_t p_size);
  bool ownstring();
  bool grab();
  bool ownarray();
  void substring(uint32_t p_start, uint32_t p_end);
  void tail(uint32_t p_count);
  char *pad(char p_byte, uint32_t p_count);
  bool insert(uint32_t p_offset, char p_byte, uint32_t p_count);
  // [p_start, p_end) of the text becomes the slice: in place when the own
  // buffer holds the result, else in a new block (the slice may lie in the
  // text). False when out of memory, the value unchanged.
  bool replace(const KyStringSlice &p_slice, uint32_t p_start, uint32_t p_end);
  bool replacechar(char p_from, char p_to);
  bool lower();
  bool upper();
  bool crlftolf();
  bool lftocrlf();
  void setnumberformat();
  bool setitemdelimiter(uint16_t p_line, uint16_t p_column);
  bool setcolumndelimiter(uint16_t p_line, uint16_t p_column);
  bool setlinedelimiter(uint16_t p_line, uint16_t p_column);
  bool setrowdelimiter(uint16_t p_line, uint16_t p_column);

  // Appending. On failure (out of memory) the value is as it was.
  bool concat(const KyStringSlice &p_slice, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatslice(const KyStringSlice &p_slice, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatchars(const char *p_chars, uint32_t p_length, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatcstring(const char *p_string, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatname(KyName *p_name, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatuint(uint32_t p_value, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatint(int32_t p_value, KyConcatDelimiter p_delimiter, bool p_first);
  bool concatreal(double p_value, KyConcatDelimiter p_delimiter, bool p_first);
  bool appendslice(const KyStringSlice &p_slice);
  bool appendchars(const char *p_chars, uint32_t p_length);
  bool appendcstring(const char *p_string);
  bool appendchar(char p_char);
  bool appenduint(uint32_t p_value);
  bool appendint(int32_t p_value);
  bool appendformat(const char *p_format, ...) __attribute__((format(printf, 2, 3)));
  bool appendnewline();

  // Unicode and native text. p_native_side chooses Windows-1252 (set) or
  // UTF-8 (clear) as the 8-bit side; p_to_unicode the direction.
  bool convertunicode(bool p_native_side, bool p_to_unicode);
  bool nativetounicode();
  bool unicodetonative();
  bool setunicode(bool p_old, bool p_new);
  bool trynative();

 private:
  // The position and the handler-local settings.
  void copysettings(const KyEvalContext &p_source) {
    m_object = p_source.m_object;
    m_parentscript_use = p_source.m_parentscript_use;
    m_handler_list = p_source.m_handler_list;
    m_handler = p_source.m_handler;
    m_nf_width = p_source.m_nf_width;
    m_nf_trailing = p_source.m_nf_trailing;
    m_nf_force = p_source.m_nf_force;
    m_century_cutoff = p_source.m_century_cutoff;
    m_convert_octals = p_source.m_convert_octals;
    m_case_sensitive = p_source.m_case_sensitive;
    m_whole_matches = p_source.m_whole_matches;
    m_use_system_date = p_source.m_use_system_date;
    m_use_unicode = p_source.m_use_unicode;
    m_item_delimiter = p_source.m_item_delimiter;
    m_column_delimiter = p_source.m_column_delimiter;
    m_line_delimiter = p_source.m_line_delimiter;
    m_row_delimiter = p_source.m_row_delimiter;
  }
  void freeownedarray();
  // Frees the own buffer and an owned array, leaving neither.
  void dropownedvalue();
  // Every field, pointers included; the callers settle the ownership.
  void copyfields(const KyEvalContext &p_source);
  // Drops the own buffer and the array pointer without freeing them; an
  // array value becomes empty.
  void detach();
  bool reservefresh(uint32_t p_need, uint32_t p_small_size);
  bool ensurecapacitykeep(uint32_t p_size);
  bool setfixed(uint32_t p_need, const char *p_format, ...) __attribute__((format(printf, 3, 4)));
  bool concatbytes(const char *p_chars, uint32_t p_length, const char *p_prefix, uint32_t p_prefix_length);
  bool setdelimiter(char &r_delimiter, uint16_t p_line, uint16_t p_column);
  bool failnotanumber(uint16_t p_line, uint16_t p_column, uint16_t p_error);

  KyObject *m_object;
  KyParentScriptUse *m_parentscript_use;
  KyHandlerList *m_handler_list;
  KyHandler *m_handler;
  KyVariableValue *m_array;
  KyOwnedBlock<char[]> m_buffer;
  uint32_t m_capacity;
  KyStringSlice m_string;
  double m_number;
  KyValueFormat m_format;
  uint16_t m_nf_width;
  uint16_t m_nf_trailing;
  uint16_t m_nf_force;
  uint16_t m_century_cutoff;
  bool m_convert_octals;
  bool m_case_sensitive;
  bool m_whole_matches;
  bool m_use_system_date;
  bool m_use_unicode;
  bool m_owns_array;
  char m_item_delimiter;
  char m_column_delimiter;
  char m_line_delimiter;
  char m_row_delimiter;
};

// Writes the pattern text of a numberFormat ("0.######") into the context as
// its string. False when out of memory.
bool KyNumberFormatToString(KyEvalContext &r_context, uint16_t p_width, uint16_t p_trailing, uint16_t p_force);

// KyVariableFinder: the variables a running script can name, which the
// script language knows (handlers and handler lists); the program registers
// the one implementation (core/seam.h). Main thread only.
// - findvariable: a reference to the variable p_name in the handler's
//   scope (else the handler list's, when no handler runs); false when none
//   is found. Only one of p_handler and p_handler_list need be set.
class KyVariableFinder {
 public:
  virtual ~KyVariableFinder() = default;
  virtual bool findvariable(KyHandler *p_handler, KyHandlerList *p_handler_list, KyName *p_name,
                            std::unique_ptr<KyVariableExpression> &r_reference) = 0;
};

// Set when an out-of-memory error has asked the running script to stop; the
// event loop lowers it every iteration.
extern bool Kyabortrequested;

#endif
