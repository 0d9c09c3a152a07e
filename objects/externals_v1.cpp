// The interface record form of plug-in libraries: handlers take and answer
// engine values, and the library reaches the engine through the callbacks
// of Kyexternalinterface, each answering a status code.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/notify.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "include/ky_external.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/externals.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/expression.h"
#include "script/global_properties.h"
#include "script/handler.h"
#include "script/keyword_codes.h"
#include "script/keywords.h"
#include "script/object_text.h"

namespace {

// The flags byte of values handed to libraries.
enum : uint8_t { kCallValue = 0x04 };

// A value made by NewValue: counted, freed at its last release.
struct Temporary : KyVariableValue {
  // The count starts at one for the reference NewValue hands out. RetainValue raises it, and
  // ReleaseValue deletes the value when it reaches zero.
  uint32_t references = 1;
};

// Libraries see values and objects as opaque references, which are simply the addresses of the
// engine's own records. The casts check nothing, so each callback tests a reference for null
// before it goes through V or H.
KyVariableValue *V(KyExternalValueRef p_value) { return reinterpret_cast<KyVariableValue *>(p_value); }
KyExternalValueRef R(KyVariableValue *p_value) { return reinterpret_cast<KyExternalValueRef>(p_value); }
KyObjectHandle *H(KyExternalObjectRef p_object) { return reinterpret_cast<KyObjectHandle *>(p_object); }
KyExternalObjectRef R(KyObjectHandle *p_handle) { return reinterpret_cast<KyExternalObjectRef>(p_handle); }

// The flag is what permits the downcast to Temporary. RetainValue, ReleaseValue and QueryValue
// touch the reference count only after this test, since a plain KyVariableValue has no such field
// behind it.
bool IsTemporary(const KyVariableValue *p_value) { return (p_value->getflags() & kKyValueFlagTemporary) != 0; }

uint32_t TypeOf(uint32_t p_options) { return p_options & kKyExternalOptionTypeMask; }

// The calling handler's settings in a context of their own; false when no
// plug-in handler is running.
bool CallerSettings(KyEvalContext &r_context) {
  // Kyexternalexecpoint is the context of the plug-in call in progress. Callers of this function
  // report its absence as kKyExternalErrorOutOfMemory, so that status does not always mean a lack
  // of memory.
  if (Kyexternalexecpoint == nullptr) return false;
  r_context.freshfrom(*Kyexternalexecpoint);
  return true;
}

// A number as text by bits 26-27 of the options.
KyExternalError FormatNumber(double p_number, uint32_t p_options, KyEvalContext &r_text) {
  // The format is picked by the two option bits. The first entry is a placeholder, because form 0
  // returns before the table is read. The number 2.5 gives 2.500000 for form 1, 2.500000e+00 for
  // form 2 and 2.5 for form 3.
  static const char *const kFormats[] = {nullptr, "%f", "%e", "%0.16g"};
  uint32_t t_form = (p_options >> kKyExternalOptionNumberFormatShift) & 3;
  if (t_form == 0) {
    // Form 0 follows the calling handler's own number format, so it needs a running handler. The
    // three explicit forms work without one.
    if (!CallerSettings(r_text)) return kKyExternalErrorOutOfMemory;
    r_text.setnumber(p_number);
    return r_text.numtostring() ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
  }
  return r_text.setformat(kFormats[t_form], p_number) ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
}

// Whether leading zeros make octal: bits 28-29, 0 the caller's setting.
KyExternalError OctalOption(uint32_t p_options, bool &r_octal) {
  // Form 1 turns octal on, and forms 2 and 3 turn it off. Form 0 copies the caller's setting and
  // fails when no plug-in handler is running, leaving r_octal as it was.
  uint32_t t_form = (p_options >> kKyExternalOptionOctalShift) & 3;
  if (t_form == 0) {
    if (Kyexternalexecpoint == nullptr) return kKyExternalErrorOutOfMemory;
    r_octal = Kyexternalexecpoint->getconvertoctals();
  } else {
    r_octal = t_form == 1;
  }
  return kKyExternalErrorNone;
}

// A context whose case sensitivity is bits 30-31's, for element keys.
KyExternalError CaseOption(uint32_t p_options, KyEvalContext &r_context) {
  // Form 1 compares with case and form 2 without it. Form 3 has no meaning here and is refused,
  // unlike the third form of the octal bits.
  uint32_t t_form = (p_options >> kKyExternalOptionCaseShift) & 3;
  if (t_form == 3) return kKyExternalErrorBadCase;
  if (t_form == 0) {
    if (Kyexternalexecpoint == nullptr) return kKyExternalErrorOutOfMemory;
    r_context.setcasesensitive(Kyexternalexecpoint->getcasesensitive());
  } else {
    r_context.setcasesensitive(t_form == 1);
  }
  return kKyExternalErrorNone;
}

// The sign and range of a 32-bit integer of either kind.
KyExternalError StoreInteger(bool p_negative, uint64_t p_magnitude, bool p_signed, void *r_destination) {
  if (p_signed) {
    // The negative range reaches one further than the positive one: a magnitude of 2147483648 is
    // accepted with a minus sign and refused without it. The negation is done in 64 bits, because
    // that magnitude does not fit a positive int32_t.
    if (p_magnitude > (p_negative ? 2147483648ull : 2147483647ull)) return kKyExternalErrorOutOfRange;
    int64_t t_value = p_negative ? -static_cast<int64_t>(p_magnitude) : static_cast<int64_t>(p_magnitude);
    *static_cast<int32_t *>(r_destination) = static_cast<int32_t>(t_value);
    return kKyExternalErrorNone;
  }
  // An unsigned destination refuses a set sign whatever the magnitude. The destination is written
  // only after the range test, so an error leaves it unchanged.
  if (p_negative || p_magnitude > 4294967295ull) return kKyExternalErrorOutOfRange;
  *static_cast<uint32_t *>(r_destination) = static_cast<uint32_t>(p_magnitude);
  return kKyExternalErrorNone;
}

// The space is the one character skipped around numbers. A tab or line break next to the digits of
// an integer text makes it no number.
bool IsSpace(char p_char) { return p_char == ' '; }

// The digits of an integer text from p_at on; the magnitude saturates past
// 32 bits so that range is told from the result.
KyExternalError ParseInteger(const char *p_chars, uint32_t p_length, uint32_t &x_at, bool p_octal,
                             uint64_t &r_magnitude) {
  // The caller has already taken spaces and sign. On success x_at rests on the first character
  // that is not part of the number, and the caller must check what follows, since stopping early
  // is not an error here.
  uint64_t t_value = 0;
  auto t_add = [&](uint32_t p_base, uint32_t p_digit) {
    t_value = t_value * p_base + p_digit;
    // The cap of 8589934591 lies above both 32-bit ranges, so StoreInteger still refuses a capped
    // value. It is also small enough that another step, at most times 16 plus 15, cannot overflow
    // 64 bits. Without it a long run of digits could wrap round to a small number that looks
    // valid.
    if (t_value > 0x1ffffffffull) t_value = 0x1ffffffffull;
  };
  uint32_t t_start = x_at;
  // The hexadecimal prefix is recognised whether or not octal is asked for. With "0x1F" the digits
  // 1 and 15 give 1 * 16 + 15 = 31.
  if (x_at + 1 < p_length && p_chars[x_at] == '0' && (p_chars[x_at + 1] == 'x' || p_chars[x_at + 1] == 'X')) {
    x_at += 2;
    t_start = x_at;
    for (; x_at < p_length; x_at++) {
      char c = p_chars[x_at];
      if (c >= '0' && c <= '9') t_add(16, static_cast<uint32_t>(c - '0'));
      else if (c >= 'a' && c <= 'f') t_add(16, static_cast<uint32_t>(c - 'a' + 10));
      else if (c >= 'A' && c <= 'F') t_add(16, static_cast<uint32_t>(c - 'A' + 10));
      else break;
    }
    // A bare "0x" has a prefix but no digits, so the position has not moved since the prefix and
    // the text is refused.
    if (x_at == t_start) return kKyExternalErrorNotANumber;
  } else if (p_octal && x_at < p_length && p_chars[x_at] == '0') {
    // The leading zero is read as a digit itself, so "0" alone gives zero and "017" gives 1 * 8 +
    // 7 = 15. In "08" the loop stops at the 8, and the caller then refuses the text for its unread
    // end.
    for (; x_at < p_length && p_chars[x_at] >= '0' && p_chars[x_at] <= '7'; x_at++)
      t_add(8, static_cast<uint32_t>(p_chars[x_at] - '0'));
  } else {
    for (; x_at < p_length && p_chars[x_at] >= '0' && p_chars[x_at] <= '9'; x_at++)
      t_add(10, static_cast<uint32_t>(p_chars[x_at] - '0'));
    // At least one digit must stand before any point, so ".0" is refused.
    if (x_at == t_start) return kKyExternalErrorNotANumber;
    // A fraction is allowed when it consists of zeros: "12.00" and "12." both give 12, while
    // "12.5" is a number but not an integer and gets its own status.
    if (x_at < p_length && p_chars[x_at] == '.') {
      for (x_at++; x_at < p_length && p_chars[x_at] >= '0' && p_chars[x_at] <= '9'; x_at++)
        if (p_chars[x_at] != '0') return kKyExternalErrorNotAnInteger;
    }
  }
  r_magnitude = t_value;
  return kKyExternalErrorNone;
}

// Takes spaces, one optional sign, the digits and spaces again. For " -12 " the sign sets
// t_negative, ParseInteger gives 12, the last space is skipped and StoreInteger writes -12. A
// space between sign and digits, as in "- 5", is refused because ParseInteger finds no digit
// there.
KyExternalError IntegerFromText(const KyStringSlice &p_text, bool p_octal, bool p_signed, void *r_destination) {
  uint32_t t_at = 0;
  while (t_at < p_text.length && IsSpace(p_text.chars[t_at])) t_at++;
  bool t_negative = false;
  if (t_at < p_text.length && (p_text.chars[t_at] == '-' || p_text.chars[t_at] == '+'))
    t_negative = p_text.chars[t_at++] == '-';
  uint64_t t_magnitude = 0;
  KyExternalError t_error = ParseInteger(p_text.chars, p_text.length, t_at, p_octal, t_magnitude);
  if (t_error != kKyExternalErrorNone) return t_error;
  while (t_at < p_text.length && IsSpace(p_text.chars[t_at])) t_at++;
  // The end of the text is checked before the range, so "99999999999" is out of range while
  // "99999999999x" is not a number.
  if (t_at != p_text.length) return kKyExternalErrorNotANumber;
  return StoreInteger(t_negative, t_magnitude, p_signed, r_destination);
}

// Accepts a number that misses a whole one by no more than rounding noise. 2.9999999999999996 has
// a floor of 2 and a fraction just below 1, so it is raised to 3. 3.0000000000000004 has a
// fraction under kEpsilon and also gives 3, while 2.5 is refused.
KyExternalError IntegerFromNumber(double p_number, bool p_signed, void *r_destination) {
  const double kEpsilon = 2.220446049250313e-15;
  // NaN has to be caught first. Its comparisons are false, so it would pass the tests below and
  // reach the cast to uint64_t, whose result is undefined for it.
  if (std::isnan(p_number)) return kKyExternalErrorNotANumber;
  double t_magnitude = fabs(p_number);
  double t_whole = floor(t_magnitude);
  double t_fraction = t_magnitude - t_whole;
  if (t_fraction > 1 - kEpsilon)
    t_whole += 1;
  else if (t_fraction >= kEpsilon)
    return kKyExternalErrorNotAnInteger;
  // This limit comes before the cast because converting a double too large for uint64_t is
  // undefined. Infinity also ends here: its fraction is NaN, which passes both fraction tests, and
  // its whole part exceeds the limit. Exactly 4294967296 goes on and is refused by StoreInteger.
  if (t_whole > 4294967296.0) return kKyExternalErrorOutOfRange;
  // The sign is dropped when the whole part is zero, so a tiny negative such as -1e-16 counts as
  // plain 0 and can be stored as an unsigned integer too.
  return StoreInteger(p_number < 0 && t_whole != 0, static_cast<uint64_t>(t_whole), p_signed, r_destination);
}

KyExternalError RealFromText(const KyStringSlice &p_text, bool p_octal, double &r_real) {
  uint32_t t_at = 0;
  while (t_at < p_text.length && IsSpace(p_text.chars[t_at])) t_at++;
  uint32_t t_sign = t_at;
  if (t_at < p_text.length && (p_text.chars[t_at] == '-' || p_text.chars[t_at] == '+')) t_at++;
  // Hexadecimal and octal texts are read by ParseInteger, with the same rules as integers, and
  // only other texts go to strtod. "-0x10" gives a magnitude of 16 and then -16.
  bool t_hex = t_at + 1 < p_text.length && p_text.chars[t_at] == '0' &&
               (p_text.chars[t_at + 1] == 'x' || p_text.chars[t_at + 1] == 'X');
  if (t_hex || (p_octal && t_at < p_text.length && p_text.chars[t_at] == '0')) {
    // The position moved past t_sign only if a sign was there, so an unsigned text never has its
    // first digit tested as one.
    bool t_negative = t_at > t_sign && p_text.chars[t_sign] == '-';
    uint64_t t_magnitude = 0;
    KyExternalError t_error = ParseInteger(p_text.chars, p_text.length, t_at, p_octal, t_magnitude);
    if (t_error != kKyExternalErrorNone) return t_error;
    while (t_at < p_text.length && IsSpace(p_text.chars[t_at])) t_at++;
    if (t_at != p_text.length) return kKyExternalErrorNotANumber;
    r_real = t_negative ? -static_cast<double>(t_magnitude) : static_cast<double>(t_magnitude);
    return kKyExternalErrorNone;
  }
  // strtod needs a terminating NUL, which a slice with a length does not promise, so the text is
  // copied from the sign on. At most 383 characters fit beside the NUL; a longer text is reported
  // as not a number.
  char t_buffer[384];
  uint32_t t_length = p_text.length - t_sign;
  // A length of zero means that the text was empty or held nothing but spaces.
  if (t_length == 0 || t_length >= sizeof(t_buffer)) return kKyExternalErrorNotANumber;
  memcpy(t_buffer, p_text.chars + t_sign, t_length);
  t_buffer[t_length] = '\0';
  char *t_end = nullptr;
  // r_real is assigned before the rest of the text is checked, so it may already have changed when
  // the status is an error. The status decides whether it may be used.
  r_real = strtod(t_buffer, &t_end);
  // When strtod converts nothing it sets the end to the start of the buffer. Its result of 0 would
  // otherwise pass for a real zero.
  if (t_end == t_buffer) return kKyExternalErrorNotANumber;
  while (*t_end == ' ') t_end++;
  return *t_end == '\0' ? kKyExternalErrorNone : kKyExternalErrorNotANumber;
}

// A source of the option's type as text into r_text: the key of lookups and
// the tail of appends. Types 1 to 6; others 8.
KyExternalError SourceText(uint32_t p_options, const void *p_source, KyEvalContext &r_text) {
  switch (TypeOf(p_options)) {
    case kKyExternalOptionAsBoolean:
      r_text.setstaticcstring(*static_cast<const bool *>(p_source) ? "true" : "false");
      return kKyExternalErrorNone;
    case kKyExternalOptionAsInteger:
      return r_text.setformat("%d", *static_cast<const int32_t *>(p_source)) ? kKyExternalErrorNone
                                                                                : kKyExternalErrorOutOfMemory;
    case kKyExternalOptionAsCardinal:
      return r_text.setformat("%u", *static_cast<const uint32_t *>(p_source)) ? kKyExternalErrorNone
                                                                                 : kKyExternalErrorOutOfMemory;
    // A string source points to a record of buffer and length, so its text may contain NUL
    // characters. A C string source is the character pointer itself, not a pointer to it.
    case kKyExternalOptionAsString: {
      const KyExternalString &t_string = *static_cast<const KyExternalString *>(p_source);
      r_text.setstaticchars(t_string.buffer, t_string.length);
      return kKyExternalErrorNone;
    }
    case kKyExternalOptionAsCString:
      r_text.setstaticcstring(static_cast<const char *>(p_source));
      return kKyExternalErrorNone;
    // Values and reals also end here, as they have no case above. KeyText handles both before
    // calling, while AppendValue sends values to ValueText and refuses reals.
    default: return kKyExternalErrorUnknownType;
  }
}

// An engine value's text for a key or an append: its number formatted when
// it has one, else its text, else nothing.
KyExternalError ValueText(const KyVariableValue &p_value, uint32_t p_options, KyEvalContext &r_text) {
  // The number wins over the text when a value has both, so the format bits take effect. KeyText
  // prefers the text instead. An array has neither and counts as empty text.
  if (p_value.hasnumber()) return FormatNumber(p_value.getrawnumber(), p_options, r_text);
  if (p_value.hasstring()) {
    r_text.setstaticslice(p_value.getstring());
    return kKyExternalErrorNone;
  }
  r_text.setstaticcstring("");
  return kKyExternalErrorNone;
}

// ---------------------------------------------------------------------------
// The callbacks

KyExternalError RunOnMainThread(KyExternalThreadCallback p_callback, void *p_state, uint32_t p_options) {
  // Either run-now bit calls the callback at once in the calling thread, and it has finished when
  // this returns. No other option may be combined with these bits.
  if ((p_options & (kKyExternalRunNow | kKyExternalRunNowToo)) != 0) {
    if ((p_options & ~static_cast<uint32_t>(kKyExternalRunNow | kKyExternalRunNowToo)) != 0)
      return kKyExternalErrorNotImplemented;
    p_callback(p_state);
    return kKyExternalErrorNone;
  }
  // Waiting and the safe point are the defaults, which the options switch off. Options of 0 ask
  // for both and are refused below, so a library must set kKyExternalRunDontWait or
  // kKyExternalRunUnsafe to have a callback queued.
  bool t_wait = (p_options & kKyExternalRunDontWait) == 0;
  bool t_safe = (p_options & kKyExternalRunUnsafe) == 0;
  // The main thread's safe point cannot be waited for from outside it.
  if (t_wait && t_safe) return kKyExternalErrorNotImplemented;
  return KyNotifyPush(reinterpret_cast<KyNotifyCallback>(p_callback), p_state, t_wait, t_safe,
                      (p_options & kKyExternalRunWithCancelled) != 0)
             ? kKyExternalErrorNone
             : kKyExternalErrorOutOfMemory;
}

KyExternalError HandleOut(KyObject *p_object, void *r_result) {
  // A null object is reported as a missing default stack, whichever object was asked for.
  // QueryContext therefore tests the target and the calling object itself before it comes here.
  if (p_object == nullptr) return kKyExternalErrorNoDefaultStack;
  KyObjectHandle *t_handle = p_object->gethandle();
  if (t_handle == nullptr) return kKyExternalErrorOutOfMemory;
  *static_cast<KyExternalObjectRef *>(r_result) = R(t_handle);
  return kKyExternalErrorNone;
}

// Works in two passes. The first switch answers what does not depend on a calling handler and
// rejects unknown codes, so these behave the same with or without a handler. The second switch
// runs once the caller is known to exist. The type written to r_result depends on the code: a
// reference, a bool or an int32_t.
KyExternalError QueryContext(uint32_t p_code, void *r_result) {
  if (r_result == nullptr) return kKyExternalErrorNoOtherValue;
  KyEvalContext *t_caller = Kyexternalexecpoint;
  switch (p_code) {
    case kKyExternalContextTarget:
      if (Kytarget == nullptr) return kKyExternalErrorOutOfMemory;
      return HandleOut(Kytarget, r_result);
    case kKyExternalContextResult:
      // The reference is to the engine's live result value, not to a copy. It shows a new result
      // once KyExternalV1::handle has exchanged one in.
      if (Kyresult == nullptr) return kKyExternalErrorOutOfMemory;
      *static_cast<KyExternalValueRef *>(r_result) = R(&Kyresult->getvalue());
      return kKyExternalErrorNone;
    case kKyExternalContextDefaultStack: return HandleOut(Kydefaultstack, r_result);
    case kKyExternalContextDefaultCard:
      if (Kydefaultstack == nullptr) return kKyExternalErrorNoDefaultStack;
      return HandleOut(Kydefaultstack->getcurrentcard(), r_result);
    case kKyExternalContextThis:
    case kKyExternalContextIt:
    case kKyExternalContextCaseSensitive:
    case kKyExternalContextConvertOctals:
    case kKyExternalContextItemDelimiter:
    case kKyExternalContextLineDelimiter:
    case kKyExternalContextColumnDelimiter:
    case kKyExternalContextRowDelimiter:
    case kKyExternalContextWholeMatches: break;
    default: return kKyExternalErrorUnknownContextQuery;
  }
  // The rest read the calling handler's context.
  if (t_caller == nullptr) return kKyExternalErrorOutOfMemory;
  switch (p_code) {
    case kKyExternalContextThis:
      if (t_caller->getobject() == nullptr) return kKyExternalErrorOutOfMemory;
      return HandleOut(t_caller->getobject(), r_result);
    // A caller without a handler, or a handler without this variable, gives a null reference with
    // a status of success, so the library must test the reference as well.
    case kKyExternalContextIt: {
      KyVariable *t_it = t_caller->gethandler() != nullptr ? t_caller->gethandler()->getitvariable() : nullptr;
      *static_cast<KyExternalValueRef *>(r_result) = t_it != nullptr ? R(&t_it->getvalue()) : nullptr;
      return kKyExternalErrorNone;
    }
    case kKyExternalContextCaseSensitive: *static_cast<bool *>(r_result) = t_caller->getcasesensitive(); break;
    case kKyExternalContextConvertOctals: *static_cast<bool *>(r_result) = t_caller->getconvertoctals(); break;
    case kKyExternalContextWholeMatches: *static_cast<bool *>(r_result) = t_caller->getwholematches(); break;
    case kKyExternalContextItemDelimiter: *static_cast<int32_t *>(r_result) = t_caller->getitemdelimiter(); break;
    case kKyExternalContextLineDelimiter: *static_cast<int32_t *>(r_result) = t_caller->getlinedelimiter(); break;
    case kKyExternalContextColumnDelimiter:
      *static_cast<int32_t *>(r_result) = t_caller->getcolumndelimiter();
      break;
    // The first switch lets only the listed codes through, so the row delimiter is the one left
    // for this branch. A code added to that list needs a case here, or it would be answered with
    // the row delimiter.
    default: *static_cast<int32_t *>(r_result) = t_caller->getrowdelimiter(); break;
  }
  return kKyExternalErrorNone;
}

KyExternalError NewValue(KyExternalValueRef *r_value) {
  if (r_value == nullptr) return kKyExternalErrorNoValue;
  // The plain new would throw on failure, but a library expects a status code, so the form that
  // returns null is used here.
  Temporary *t_value = new (std::nothrow) Temporary();
  if (t_value == nullptr) return kKyExternalErrorOutOfMemory;
  // Without this flag ReleaseValue would take the value for one of the engine's own and never free
  // it.
  t_value->setflags(kKyValueFlagTemporary);
  *r_value = R(t_value);
  return kKyExternalErrorNone;
}

KyExternalError RetainValue(KyExternalValueRef p_value) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  // Values of variables, arguments and array elements are not counted. Retaining one succeeds but
  // does not prolong its life, so a library that needs the content later must copy it into a value
  // from NewValue.
  if (IsTemporary(V(p_value))) static_cast<Temporary *>(V(p_value))->references++;
  return kKyExternalErrorNone;
}

KyExternalError ReleaseValue(KyExternalValueRef p_value) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (IsTemporary(V(p_value))) {
    Temporary *t_value = static_cast<Temporary *>(V(p_value));
    // The last release frees the value at once, and the library's reference to it is dead from
    // then on. Each NewValue and each RetainValue on a temporary value calls for one release.
    if (--t_value->references == 0) delete t_value;
  }
  return kKyExternalErrorNone;
}

// Tells whether the keys are exactly 1 to the element count, in whatever order the entries come.
// Keys are distinct, so if each is a plain number from 1 to the count, none can be missing. Keys
// 1, 2 and 4 have a count of 3 and fail at 4. An array without entries passes.
bool IsSequence(const KyArray &p_array) {
  uint32_t t_count = p_array.getcount();
  for (KyArrayEntry *t_entry = p_array.nextbucket(nullptr); t_entry != nullptr; t_entry = p_array.nextbucket(t_entry)) {
    KyStringSlice t_key = t_entry->getkey();
    // A leading zero is refused because "0" lies below the range and "01" is a different key from
    // "1". Ten digits are enough for any 32-bit count and cannot overflow the 64-bit sum.
    if (t_key.length == 0 || t_key.length > 10 || t_key.chars[0] == '0') return false;
    uint64_t t_number = 0;
    for (uint32_t i = 0; i < t_key.length; i++) {
      if (t_key.chars[i] < '0' || t_key.chars[i] > '9') return false;
      t_number = t_number * 10 + static_cast<uint32_t>(t_key.chars[i] - '0');
    }
    if (t_number > t_count) return false;
  }
  return true;
}

bool IsEmptyValue(const KyVariableValue &p_value) {
  // Both the empty format and a text of length zero count as empty. An array without entries does
  // not, as its format is neither of the two.
  return p_value.getformat() == kKyValueFormatEmpty ||
         (p_value.getformat() == kKyValueFormatString && p_value.getstring().length == 0);
}

KyExternalError QueryValue(KyExternalValueRef p_value, uint32_t p_code, void *r_result) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (r_result == nullptr) return kKyExternalErrorNoOtherValue;
  KyVariableValue &t_value = *V(p_value);
  switch (p_code) {
    case kKyExternalValueIsTemporary: *static_cast<bool *>(r_result) = IsTemporary(&t_value); break;
    // The flag marks values made for a single call, namely arguments without a variable and the
    // result. They are destroyed when KyExternalV1::handle returns, so a library must not keep
    // references to them.
    case kKyExternalValueIsTransient: *static_cast<bool *>(r_result) = (t_value.getflags() & kCallValue) != 0; break;
    // The kinds are the value formats: empty, text, number, both, array.
    case kKyExternalValueKind: *static_cast<uint32_t *>(r_result) = t_value.getformat(); break;
    // Values that are not counted report 0, which a live temporary value never has.
    case kKyExternalValueRefCount:
      *static_cast<uint32_t *>(r_result) = IsTemporary(&t_value) ? static_cast<Temporary &>(t_value).references : 0;
      break;
    // Empty counts as an array because CountKeys, IterateKeys and LookupKey accept it as one
    // without elements. The sequence query is stricter and needs a real array, so an empty value
    // answers false there.
    case kKyExternalValueIsAnArray: *static_cast<bool *>(r_result) = t_value.isarray() || IsEmptyValue(t_value); break;
    case kKyExternalValueIsASequence:
      *static_cast<bool *>(r_result) = t_value.isarray() && IsSequence(*t_value.getarray());
      break;
    case kKyExternalValueIsEmpty: *static_cast<bool *>(r_result) = IsEmptyValue(t_value); break;
    default: return kKyExternalErrorUnknownValueQuery;
  }
  return kKyExternalErrorNone;
}

KyExternalError ClearValue(KyExternalValueRef p_value) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  V(p_value)->clear();
  return kKyExternalErrorNone;
}

KyExternalError ExchangeValues(KyExternalValueRef p_first, KyExternalValueRef p_second) {
  if (p_first == nullptr || p_second == nullptr) return kKyExternalErrorNoValue;
  V(p_first)->exchange(*V(p_second));
  return kKyExternalErrorNone;
}

KyExternalError StoreValue(KyExternalValueRef p_value, uint32_t p_options, const void *p_source) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (p_source == nullptr) return kKyExternalErrorNoOtherValue;
  KyVariableValue &t_value = *V(p_value);
  bool t_done = true;
  switch (TypeOf(p_options)) {
    case kKyExternalOptionAsValue:
      // For this type the source is the value reference itself, not a pointer to one. FetchValue
      // treats its destination the same way.
      t_done = t_value.assign(*static_cast<const KyVariableValue *>(p_source));
      break;
    // Booleans are kept as the words true and false, the same two that FetchValue compares
    // against.
    case kKyExternalOptionAsBoolean: {
      const char *t_word = *static_cast<const bool *>(p_source) ? "true" : "false";
      t_done = t_value.setstring(KyStringSliceMake(t_word, static_cast<uint32_t>(strlen(t_word))));
      break;
    }
    // A double holds every 32-bit integer exactly, signed or not, so such numbers lose nothing
    // when they are stored as the value's number.
    case kKyExternalOptionAsInteger: t_value.setnumber(*static_cast<const int32_t *>(p_source)); break;
    case kKyExternalOptionAsCardinal: t_value.setnumber(*static_cast<const uint32_t *>(p_source)); break;
    case kKyExternalOptionAsReal: t_value.setnumber(*static_cast<const double *>(p_source)); break;
    case kKyExternalOptionAsString: {
      const KyExternalString &t_string = *static_cast<const KyExternalString *>(p_source);
      t_done = t_value.setstring(KyStringSliceMake(t_string.buffer, t_string.length));
      break;
    }
    case kKyExternalOptionAsCString: {
      const char *t_text = static_cast<const char *>(p_source);
      t_done = t_value.setstring(KyStringSliceMake(t_text, static_cast<uint32_t>(strlen(t_text))));
      break;
    }
    default: return kKyExternalErrorUnknownType;
  }
  return t_done ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
}

// A number value's text by bits 26-27, kept as the value's own text.
KyExternalError GiveText(KyVariableValue &x_value, uint32_t p_options) {
  // Only a value that is purely a number needs a text. One that already has a text keeps it, so
  // the format bits have no effect on it, including a text given by an earlier fetch.
  if (x_value.getformat() != kKyValueFormatNumber) return kKyExternalErrorNone;
  KyEvalContext t_text;
  KyExternalError t_error = FormatNumber(x_value.getrawnumber(), p_options, t_text);
  if (t_error != kKyExternalErrorNone) return t_error;
  // The text must live in the value because FetchValue hands out a pointer to it, and t_text ends
  // with this function. The number is stored alongside, so later numeric fetches keep full
  // precision.
  return x_value.setstringandnumber(t_text.getstring(), x_value.getrawnumber()) ? kKyExternalErrorNone
                                                                                 : kKyExternalErrorOutOfMemory;
}

// Converts a value to the type asked for and writes it to r_destination, which must point to
// storage of that type. Numeric types use the stored number when there is one and parse the text
// otherwise. The text types may change the value itself, by giving it a text or a terminating NUL.
KyExternalError FetchValue(KyExternalValueRef p_value, uint32_t p_options, void *r_destination) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (r_destination == nullptr) return kKyExternalErrorNoOtherValue;
  KyVariableValue &t_value = *V(p_value);
  uint32_t t_type = TypeOf(p_options);
  switch (t_type) {
    case kKyExternalOptionAsValue:
      return static_cast<KyVariableValue *>(r_destination)->assign(t_value) ? kKyExternalErrorNone
                                                                             : kKyExternalErrorOutOfMemory;
    case kKyExternalOptionAsBoolean: {
      // Only the exact lower-case words are booleans. "TRUE", " true" and a number without text
      // are all refused.
      if (!t_value.hasstring()) return kKyExternalErrorNotABoolean;
      KyStringSlice t_text = t_value.getstring();
      bool t_true = t_text.length == 4 && memcmp(t_text.chars, "true", 4) == 0;
      if (!t_true && !(t_text.length == 5 && memcmp(t_text.chars, "false", 5) == 0))
        return kKyExternalErrorNotABoolean;
      *static_cast<bool *>(r_destination) = t_true;
      return kKyExternalErrorNone;
    }
    case kKyExternalOptionAsInteger:
    case kKyExternalOptionAsCardinal: {
      bool t_signed = t_type == kKyExternalOptionAsInteger;
      if (t_value.hasnumber()) return IntegerFromNumber(t_value.getrawnumber(), t_signed, r_destination);
      if (!t_value.hasstring()) return kKyExternalErrorNotANumber;
      bool t_octal = false;
      // The octal option matters only when text is parsed. A value with a number has already been
      // answered, so that path needs no running handler.
      KyExternalError t_error = OctalOption(p_options, t_octal);
      if (t_error != kKyExternalErrorNone) return t_error;
      return IntegerFromText(t_value.getstring(), t_octal, t_signed, r_destination);
    }
    case kKyExternalOptionAsReal: {
      if (t_value.hasnumber()) {
        *static_cast<double *>(r_destination) = t_value.getrawnumber();
        return kKyExternalErrorNone;
      }
      if (!t_value.hasstring()) return kKyExternalErrorNotANumber;
      bool t_octal = false;
      KyExternalError t_error = OctalOption(p_options, t_octal);
      if (t_error != kKyExternalErrorNone) return t_error;
      return RealFromText(t_value.getstring(), t_octal, *static_cast<double *>(r_destination));
    }
    case kKyExternalOptionAsString:
    case kKyExternalOptionAsCString: {
      // The empty format has no text to point to and is refused like an array. A text of length
      // zero is a different format and gives a string of length 0.
      if (t_value.isarray() || t_value.getformat() == kKyValueFormatEmpty) return kKyExternalErrorNotAString;
      KyExternalError t_error = GiveText(t_value, p_options);
      if (t_error != kKyExternalErrorNone) return t_error;
      KyStringSlice t_text = t_value.getstring();
      // The buffer handed out belongs to the value and is not a copy. The library must neither
      // free it nor use it after the value has been changed or released.
      if (t_type == kKyExternalOptionAsString) {
        *static_cast<KyExternalString *>(r_destination) = KyExternalString{t_text.chars, t_text.length};
        return kKyExternalErrorNone;
      }
      // A NUL inside the text would make a C string end early without notice, so such a value can
      // be fetched only as a string with a length.
      if (memchr(t_text.chars, '\0', t_text.length) != nullptr) return kKyExternalErrorNulInString;
      // The text is fetched again after this call instead of using t_text, so the pointer handed
      // out is the one that is valid after termination.
      if (!t_value.terminate()) return kKyExternalErrorOutOfMemory;
      *static_cast<const char **>(r_destination) = t_value.getstring().chars;
      return kKyExternalErrorNone;
    }
    default: return kKyExternalErrorUnknownType;
  }
}

// The value as text for appending and editing: numbers formatted, empty the
// empty text, an array refused.
KyExternalError MakeText(KyVariableValue &x_value, uint32_t p_options) {
  if (x_value.isarray()) return kKyExternalErrorIsAnArray;
  if (x_value.getformat() == kKyValueFormatEmpty) {
    x_value.setemptystring();
    return kKyExternalErrorNone;
  }
  if (x_value.hasnumber()) {
    KyEvalContext t_text;
    KyExternalError t_error = FormatNumber(x_value.getrawnumber(), p_options, t_text);
    if (t_error != kKyExternalErrorNone) return t_error;
    // Unlike GiveText, this drops the number and keeps only the text, since the text is about to
    // change and the number would no longer agree with it.
    if (!x_value.setstring(t_text.getstring())) return kKyExternalErrorOutOfMemory;
  }
  return kKyExternalErrorNone;
}

KyExternalError AppendValue(KyExternalValueRef p_value, uint32_t p_options, const void *p_source) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (p_source == nullptr) return kKyExternalErrorNoOtherValue;
  uint32_t t_type = TypeOf(p_options);
  // The type is checked before MakeText, so an unsupported type leaves the value as it was. The
  // comparison relies on kKyExternalOptionAsCString being the highest supported type code.
  if (t_type == kKyExternalOptionAsReal || t_type > kKyExternalOptionAsCString) return kKyExternalErrorUnknownType;
  KyVariableValue &t_value = *V(p_value);
  // The value becomes text first and the tail is built after it. With the %0.16g form, a value of
  // 5 and an integer source of 7 give "5" and "7", joined to "57". If building the tail fails, the
  // value stays converted to text.
  KyExternalError t_error = MakeText(t_value, p_options);
  if (t_error != kKyExternalErrorNone) return t_error;
  KyEvalContext t_tail;
  t_error = t_type == kKyExternalOptionAsValue
                ? ValueText(*static_cast<const KyVariableValue *>(p_source), p_options, t_tail)
                : SourceText(p_options, p_source, t_tail);
  if (t_error != kKyExternalErrorNone) return t_error;
  return t_value.appendtext(t_tail.getstring()) ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
}

KyExternalError PrependValue(KyExternalValueRef, uint32_t, const void *) { return kKyExternalErrorNotImplemented; }

// Editing takes two calls. The first passes both pointers, turns the value into text and gets a
// buffer for p_size with its length. The library writes into that buffer, then calls again with
// both pointers null and p_size as the final length of the text.
KyExternalError EditValue(KyExternalValueRef p_value, uint32_t p_options, uint32_t p_size, void **r_buffer,
                          uint32_t *r_length) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  KyVariableValue &t_value = *V(p_value);
  if (r_buffer != nullptr && r_length != nullptr) {
    KyExternalError t_error = MakeText(t_value, p_options);
    if (t_error != kKyExternalErrorNone) return t_error;
    char *t_buffer = nullptr;
    uint32_t t_length = 0;
    if (!t_value.reservebuffer(p_size, t_buffer, t_length)) return kKyExternalErrorOutOfMemory;
    *r_buffer = t_buffer;
    *r_length = t_length;
    return kKyExternalErrorNone;
  }
  // One pointer without the other belongs to neither step and is refused before the value is
  // touched.
  if (r_buffer != nullptr || r_length != nullptr) return kKyExternalErrorBadCombination;
  if (t_value.getformat() != kKyValueFormatString) return kKyExternalErrorIsAnArray;
  // The final length may not exceed the space the value holds, as the characters past it were
  // never part of the buffer.
  if (p_size > t_value.getcapacity()) return kKyExternalErrorBufferTooSmall;
  return t_value.truncate(p_size) ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
}

KyExternalError CountKeys(KyExternalValueRef p_value, uint32_t *r_count) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (r_count == nullptr) return kKyExternalErrorNoOtherValue;
  KyVariableValue &t_value = *V(p_value);
  // An empty value counts as an array without elements, so a library can count the keys of a fresh
  // variable without a special case.
  if (IsEmptyValue(t_value)) {
    *r_count = 0;
    return kKyExternalErrorNone;
  }
  if (!t_value.isarray()) return kKyExternalErrorNotAnArray;
  *r_count = t_value.getarray()->getcount();
  return kKyExternalErrorNone;
}

// A key handed out as the option's type.
KyExternalError KeyOut(const KyArrayEntry &p_entry, uint32_t p_options, void *r_key) {
  KyStringSlice t_key = p_entry.getkey();
  // Keys are texts, so the boolean and numeric types wrap the key in a local value and let
  // FetchValue convert it. The key "12" fetched as an integer goes through IntegerFromText and
  // gives 12, while a key such as "name" gives the status for not a number.
  KyVariableValue t_text;
  t_text.setstaticstring(t_key);
  switch (TypeOf(p_options)) {
    case kKyExternalOptionAsValue:
      return static_cast<KyVariableValue *>(r_key)->setstring(t_key) ? kKyExternalErrorNone
                                                                      : kKyExternalErrorOutOfMemory;
    // Both string types point at the key inside the array entry, so the pointer lasts no longer
    // than that entry does.
    case kKyExternalOptionAsString:
      *static_cast<KyExternalString *>(r_key) = KyExternalString{t_key.chars, t_key.length};
      return kKyExternalErrorNone;
    case kKyExternalOptionAsCString:
      *static_cast<const char **>(r_key) = p_entry.getkeychars();
      return kKyExternalErrorNone;
    case kKyExternalOptionAsBoolean:
    case kKyExternalOptionAsInteger:
    case kKyExternalOptionAsCardinal:
    case kKyExternalOptionAsReal: return FetchValue(R(&t_text), p_options, r_key);
    default: return kKyExternalErrorUnknownType;
  }
}

// The iterator is the address of the current entry. It starts as 0, must be passed back unchanged,
// and is 0 again after the last entry, which is the sign to stop: another call would begin anew.
// The current entry must not be removed between calls, since the search for the next one starts
// from it.
KyExternalError IterateKeys(KyExternalValueRef p_value, uintptr_t *x_iterator, uint32_t p_options, void *r_key,
                            KyExternalValueRef *r_element) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (x_iterator == nullptr) return kKyExternalErrorNoIterator;
  KyVariableValue &t_value = *V(p_value);
  // An empty value ends the loop at once with success. Other values that are no arrays also reset
  // the iterator but report an error.
  if (!t_value.isarray()) {
    *x_iterator = 0;
    return IsEmptyValue(t_value) ? kKyExternalErrorNone : kKyExternalErrorNotAnArray;
  }
  KyArrayEntry *t_entry = t_value.getarray()->nextbucket(reinterpret_cast<KyArrayEntry *>(*x_iterator));
  *x_iterator = reinterpret_cast<uintptr_t>(t_entry);
  // At the end neither the key nor the element is written, so both still hold what the previous
  // step gave.
  if (t_entry == nullptr) return kKyExternalErrorNone;
  if (r_element != nullptr) *r_element = R(&t_entry->value);
  // The iterator has already moved on by now. If the key cannot be converted, the next call goes
  // on with the following entry instead of repeating this one.
  if (r_key == nullptr) return kKyExternalErrorNone;
  return KeyOut(*t_entry, p_options, r_key);
}

// The key of a lookup as text, and the case its context compares with.
KyExternalError KeyText(uint32_t p_options, const void *p_key, KyEvalContext &r_key) {
  KyExternalError t_error = CaseOption(p_options, r_key);
  if (t_error != kKyExternalErrorNone) return t_error;
  switch (TypeOf(p_options)) {
    case kKyExternalOptionAsValue: {
      const KyVariableValue &t_key = *static_cast<const KyVariableValue *>(p_key);
      // Text is taken before the number, so a key written as "1.0" stays "1.0" and is not
      // formatted again as "1". Only a key without text goes on to ValueText, where an empty value
      // or an array gives the empty key.
      if (t_key.hasstring()) {
        r_key.setstaticslice(t_key.getstring());
        return kKyExternalErrorNone;
      }
      return ValueText(t_key, p_options, r_key);
    }
    case kKyExternalOptionAsReal: return FormatNumber(*static_cast<const double *>(p_key), p_options, r_key);
    default: return SourceText(p_options, p_key, r_key);
  }
}

// The entry of a key; r_entry stays null when the value holds no array and
// none is to be made.
KyExternalError FindEntry(KyVariableValue &x_value, uint32_t p_options, const void *p_key, bool p_create,
                          KyArrayEntry *&r_entry) {
  r_entry = nullptr;
  KyEvalContext t_key;
  // The key is converted before the value is touched, so a bad key cannot leave a new, empty array
  // behind.
  KyExternalError t_error = KeyText(p_options, p_key, t_key);
  if (t_error != kKyExternalErrorNone) return t_error;
  if (!x_value.isarray()) {
    // A value with text or a number is never turned into an array, not even when p_create is set.
    // Its content would be lost.
    if (!IsEmptyValue(x_value)) return kKyExternalErrorNotAnArray;
    if (!p_create) return kKyExternalErrorNone;
    if (!x_value.setnewarray(8)) return kKyExternalErrorOutOfMemory;
  }
  if (!x_value.findelement(t_key, t_key.getstring(), p_create, r_entry)) return kKyExternalErrorOutOfMemory;
  return kKyExternalErrorNone;
}

KyExternalError RemoveKey(KyExternalValueRef p_value, uint32_t p_options, const void *p_key) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (p_key == nullptr) return kKyExternalErrorNoOtherValue;
  KyVariableValue &t_value = *V(p_value);
  KyArrayEntry *t_entry = nullptr;
  KyExternalError t_error = FindEntry(t_value, p_options, p_key, false, t_entry);
  // A key that is not there has nothing to remove, and t_error is then the success status.
  if (t_error != kKyExternalErrorNone || t_entry == nullptr) return t_error;
  t_value.removeelement(t_entry);
  // When the last element goes, the value returns to the empty text, so that the emptiness queries
  // see it as empty again. References to the removed element are no longer valid.
  if (t_value.isarray() && t_value.getarray()->getcount() == 0) t_value.setemptystring();
  return kKyExternalErrorNone;
}

KyExternalError LookupKey(KyExternalValueRef p_value, uint32_t p_options, const void *p_key, bool p_create,
                          KyExternalValueRef *r_element) {
  if (p_value == nullptr) return kKyExternalErrorNoValue;
  if (p_key == nullptr) return kKyExternalErrorNoOtherValue;
  KyArrayEntry *t_entry = nullptr;
  KyExternalError t_error = FindEntry(*V(p_value), p_options, p_key, p_create, t_entry);
  if (t_error != kKyExternalErrorNone) return t_error;
  // A missing key is no error: the library gets a null reference with a status of success.
  // r_element may be null when only the creation of the element matters.
  if (r_element != nullptr) *r_element = t_entry != nullptr ? R(&t_entry->value) : nullptr;
  return kKyExternalErrorNone;
}

KyExternalError ResolveObject(const char *p_text, KyExternalObjectRef *r_object) {
  if (p_text == nullptr) return kKyExternalErrorNoObjectText;
  if (r_object == nullptr) return kKyExternalErrorNoOtherValue;
  KyEvalContext t_context;
  // The text is resolved with the calling handler's settings, so this works only while a plug-in
  // handler is running.
  if (!CallerSettings(t_context)) return kKyExternalErrorOutOfMemory;
  bool t_reference = false;
  KyObject *t_object = KyObjectFromReferenceText(
      t_context, KyStringSliceMake(p_text, static_cast<uint32_t>(strlen(p_text))), t_reference);
  // t_reference separates a text that is no object reference at all from a well-formed one that
  // finds no object. The two cases have different status codes.
  if (!t_reference) return kKyExternalErrorMalformedObject;
  if (t_object == nullptr) return kKyExternalErrorBadCase;
  return HandleOut(t_object, r_object);
}

KyExternalError ObjectExists(KyExternalObjectRef p_object, bool *r_exists) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  // A handle can outlive its object, which is why a reference that is not null still needs this
  // question. Callbacks that use the object ask the handle for it and report
  // kKyExternalErrorObjectGone when it has none.
  if (r_exists != nullptr) *r_exists = H(p_object)->exists();
  return kKyExternalErrorNone;
}

KyExternalError RetainObject(KyExternalObjectRef p_object) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  H(p_object)->retain();
  return kKyExternalErrorNone;
}

KyExternalError ReleaseObject(KyExternalObjectRef p_object) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  // Gives up a reference to the handle, not the object itself. It is the counterpart of
  // RetainObject.
  KyObjectHandleRelease(H(p_object));
  return kKyExternalErrorNone;
}

// Script outcomes of properties, evaluate and execute.
KyExternalError ScriptError(KyExecStatus p_status) {
  // Only an error and an exit to top are reported. Other outcomes, such as a message that was
  // passed on or not handled, count as success.
  if (p_status == kKyExecStatusError) return kKyExternalErrorScriptFailed;
  return p_status == kKyExecStatusExitToTop ? kKyExternalErrorScriptExited : kKyExternalErrorNone;
}

KyExternalError SendMessage(KyExternalObjectRef p_object, uint32_t p_kind, const char *p_message,
                            KyExternalValueRef *p_arguments, uint32_t p_count, uint32_t *r_outcome) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  if (p_message == nullptr) return kKyExternalErrorNoMessage;
  if (p_arguments == nullptr && p_count != 0) return kKyExternalErrorNoArguments;
  // The object is looked up before any parameters are built, so a dead object costs nothing.
  KyObject *t_object = H(p_object)->get();
  if (t_object == nullptr) return kKyExternalErrorObjectGone;

  // The parameters form a chain in which each one owns the next, and t_first owns the whole chain.
  // Any return therefore frees it. t_last is a plain pointer to the end, used for appending in the
  // order of the arguments.
  std::unique_ptr<KyParameter> t_first;
  KyParameter *t_last = nullptr;
  for (uint32_t i = 0; i < p_count; i++) {
    std::unique_ptr<KyParameter> t_parameter(new (std::nothrow) KyParameter());
    KyEvalContext t_value;
    if (t_parameter == nullptr || p_arguments[i] == nullptr || !V(p_arguments[i])->fetch(t_value, false) ||
        !t_parameter->setvalue(t_value))
      return kKyExternalErrorNone;
    // The plain pointer has to be taken before the move, because t_parameter is empty afterwards.
    KyParameter *t_raw = t_parameter.get();
    if (t_last == nullptr)
      t_first = std::move(t_parameter);
    else
      t_last->setnext(std::move(t_parameter));
    t_last = t_raw;
  }
  KyName *t_name = nullptr;
  if (!KyNameCreateWithCString(p_message, t_name)) return kKyExternalErrorNone;
  KyExecStatus t_status = t_object->sendexternal(p_kind != 0 ? kKyHandlerKindFunction : kKyHandlerKindMessage, t_name,
                                                 t_first.get());
  KyNameRelease(t_name);
  // What the script did is reported through r_outcome, not through the status. A script error
  // still returns kKyExternalErrorNone, so a library that cares must pass r_outcome.
  if (r_outcome != nullptr) {
    switch (t_status) {
      case kKyExecStatusExitToTop: *r_outcome = kKyExternalSendExited; break;
      case kKyExecStatusNotHandled: *r_outcome = kKyExternalSendNotHandled; break;
      case kKyExecStatusPass: *r_outcome = kKyExternalSendPassed; break;
      case kKyExecStatusError: *r_outcome = kKyExternalSendError; break;
      // A normal end, and any outcome not listed above, is reported as handled.
      default: *r_outcome = kKyExternalSendHandled; break;
    }
  }
  return kKyExternalErrorNone;
}

KyExternalError Wait(void *, uint32_t p_options) {
  // Without a screen there is nothing to wait on, so the call returns at once with success.
  // BreakWait treats a missing screen the same way.
  if (Kyscreen != nullptr) Kyscreen->wait(60.0, (p_options & 1) != 0, true);
  return kKyExternalErrorNone;
}

KyExternalError BreakWait() {
  if (Kyscreen != nullptr) Kyscreen->wakewait();
  return kKyExternalErrorNone;
}

// Divides the property codes: those up to this one are read and written whole, and those above it
// take a key. The split rests on the numbering of KyPropertyCode, so a new code must be placed on
// the right side of it.
enum : uint32_t { kLastPlainProperty = 640 };

// A property of an object through the ordinary, array and custom property
// operations; p_set chooses between reading and writing.
KyExternalError Property(KyExternalObjectRef p_object, const char *p_name, const char *p_key,
                         KyExternalValueRef p_value, bool p_set) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  if (p_name == nullptr) return kKyExternalErrorNoPropertyName;
  if (p_value == nullptr) return kKyExternalErrorNoPropertyValue;
  KyObject *t_object = H(p_object)->get();
  if (t_object == nullptr) return kKyExternalErrorObjectGone;

  char t_lower[64];
  size_t t_length = strlen(p_name);
  const KyKeywordEntry *t_entry = nullptr;
  // The keyword lookup gets a lower-case copy, so "BackColor" is searched as "backcolor". A name
  // too long for the buffer skips the lookup and is treated as a custom property.
  if (t_length < sizeof(t_lower)) {
    // The loop includes the terminating NUL. Only the letters A to Z change, by adding 32; other
    // bytes are copied as they are. Custom properties below use p_name with its case kept.
    for (size_t i = 0; i <= t_length; i++)
      t_lower[i] = static_cast<char>(p_name[i] >= 'A' && p_name[i] <= 'Z' ? p_name[i] + 32 : p_name[i]);
    t_entry = KyKeywordLookup(kKyKeywordClassFactor, KyStringSliceMake(t_lower, static_cast<uint32_t>(t_length)));
    // A keyword that is not a property does not block the name, which then falls through to the
    // custom properties.
    if (t_entry != nullptr && t_entry->type != kKyTokenTypeProperty) t_entry = nullptr;
  }

  KyEvalContext t_context(t_object, nullptr, nullptr);
  KyExecStatus t_status = kKyExecStatusNormal;
  // When writing, the new value is loaded into the context before the object is touched, so a
  // failure here changes nothing.
  if (p_set && !V(p_value)->fetch(t_context, false)) return kKyExternalErrorOutOfMemory;
  if (t_entry != nullptr) {
    KyPropertyCode t_code = static_cast<KyPropertyCode>(t_entry->which);
    if (t_entry->which <= kLastPlainProperty) {
      // A plain property ignores p_key.
      t_status = p_set ? t_object->setprop(0, t_code, t_context, false) : t_object->getprop(0, t_code, t_context, false);
    } else {
      KyName *t_key = nullptr;
      if (!KyNameCreateWithCString(p_key != nullptr ? p_key : "", t_key)) return kKyExternalErrorOutOfMemory;
      t_status = p_set ? t_object->setarrayprop(0, t_code, t_context, t_key, false)
                       : t_object->getarrayprop(0, t_code, t_context, t_key, false);
      // The name is needed only during the call, so it is released whatever the status was.
      KyNameRelease(t_key);
    }
  } else {
    // A custom property: with a key, of the set the name gives; else of the
    // current set.
    KyName *t_set = nullptr;
    // With a key, p_name names the set and p_key the property in it. Without one, t_set stays
    // null, which selects the current set in the calls below, and p_name is the property.
    if (p_key != nullptr && !KyNameCreateWithCString(p_name, t_set)) return kKyExternalErrorOutOfMemory;
    const char *t_property = p_key != nullptr ? p_key : p_name;
    KyVariableValue *t_props = nullptr;
    bool t_found = p_set ? KyObjectGetCustomProps(t_object, t_set, t_set == nullptr, t_props)
                         : KyObjectFindCustomProps(t_object, t_set, t_set == nullptr, t_props);
    KyNameRelease(t_set);
    KyStringSlice t_slice = KyStringSliceMake(t_property, static_cast<uint32_t>(strlen(t_property)));
    if (p_set) {
      if (!t_found || t_props == nullptr || !t_props->storeelement(t_context, t_slice))
        return kKyExternalErrorOutOfMemory;
    } else if (!t_found || t_props == nullptr || !t_props->fetchelement(t_context, t_slice, false)) {
      // Reading a custom property or a set that does not exist gives an empty value and no error,
      // while writing needs the set to be there.
      t_context.clear();
    }
  }
  KyExternalError t_error = ScriptError(t_status);
  // The library's value is written only after a successful read, so a script error leaves its old
  // content in place.
  if (t_error == kKyExternalErrorNone && !p_set && !V(p_value)->store(t_context)) return kKyExternalErrorOutOfMemory;
  return t_error;
}

KyExternalError GetProperty(KyExternalObjectRef p_object, uint32_t, const char *p_name, const char *p_key,
                            KyExternalValueRef p_value) {
  return Property(p_object, p_name, p_key, p_value, false);
}

KyExternalError SetProperty(KyExternalObjectRef p_object, uint32_t, const char *p_name, const char *p_key,
                            KyExternalValueRef p_value) {
  return Property(p_object, p_name, p_key, p_value, true);
}

KyExternalError QueryInterface(uint32_t p_code, void *r_result) {
  // Code 2 is the only query answered here. A Kypixelscale of zero or below is answered as 1.0,
  // which also keeps the division away from zero.
  if (p_code != 2) return kKyExternalErrorUnknownInterfaceQuery;
  if (r_result == nullptr) return kKyExternalErrorNoOtherValue;
  // The relative pixel scale is the pixelScale, the system's being 1.
  *static_cast<double *>(r_result) = Kypixelscale > 0 ? 1.0 / Kypixelscale : 1.0;
  return kKyExternalErrorNone;
}

KyExternalError RedrawObject(KyExternalObjectRef p_object, uint32_t p_options, const int32_t *p_rect) {
  if (p_object == nullptr) return kKyExternalErrorNoObject;
  KyObject *t_object = H(p_object)->get();
  if (t_object == nullptr) return kKyExternalErrorObjectGone;
  // Stacks, cards and the types below them are no controls.
  const uint32_t kLastOtherType = 46;
  // This test has to come before the cast: only an object whose type lies above the limit is a
  // KyControl. Other objects are passed over with success, as there is no control to redraw.
  if (t_object->gettype() <= kLastOtherType) return kKyExternalErrorNone;
  KyControl *t_control = static_cast<KyControl *>(t_object);
  // The lowest option bit says that p_rect is to be used. Without the bit, or without a rectangle,
  // the whole control is redrawn.
  if ((p_options & 1) == 0 || p_rect == nullptr) {
    t_control->invalidateall();
    return kKyExternalErrorNone;
  }
  // p_rect holds left, top, right and bottom relative to the control. For a control at 100, 50 and
  // a rectangle of 10, 5, 30, 25 the area starts at 110, 55 and is 20 wide and 20 high. Right and
  // bottom must not be smaller than left and top, because the differences are stored unsigned.
  const KyRectangle &t_rect = t_control->getrect();
  t_control->invalidaterect(KyRectangle{static_cast<int16_t>(t_rect.x + p_rect[0]),
                                        static_cast<int16_t>(t_rect.y + p_rect[1]),
                                        static_cast<uint16_t>(p_rect[2] - p_rect[0]),
                                        static_cast<uint16_t>(p_rect[3] - p_rect[1])});
  return kKyExternalErrorNone;
}

KyExternalError Evaluate(const char *p_expression, uint32_t, void *, void *, KyExternalValueRef p_result) {
  if (p_expression == nullptr) return kKyExternalErrorNoObjectText;
  if (p_result == nullptr) return kKyExternalErrorNoValue;
  KyEvalContext t_context;
  // CallerSettings is tested first because it fails when Kyexternalexecpoint is null, and the
  // second test reads through that pointer. The expression needs a handler to be evaluated in.
  if (!CallerSettings(t_context) || Kyexternalexecpoint->gethandler() == nullptr) return kKyExternalErrorOutOfMemory;
  if (!t_context.copycstring(p_expression)) return kKyExternalErrorOutOfMemory;
  // The context goes in with the text of the expression and comes back with its result, which is
  // then stored. On failure p_result is not touched.
  if (!Kyexternalexecpoint->gethandler()->evalexpression(t_context)) return kKyExternalErrorScriptFailed;
  return V(p_result)->store(t_context) ? kKyExternalErrorNone : kKyExternalErrorOutOfMemory;
}

KyExternalError Execute(const char *p_script, uint32_t, void *, void *) {
  if (p_script == nullptr) return kKyExternalErrorNoObjectText;
  KyEvalContext t_context;
  if (!CallerSettings(t_context) || Kyexternalexecpoint->gethandler() == nullptr) return kKyExternalErrorOutOfMemory;
  if (!t_context.copycstring(p_script)) return kKyExternalErrorOutOfMemory;
  // The script runs in the calling handler. Unlike Evaluate, this tells an exit to top from an
  // error, so the library can stop its own work in either case.
  return ScriptError(Kyexternalexecpoint->gethandler()->doscript(t_context, 0, 0));
}

// The entries are matched to the fields of KyExternalInterface by position, and libraries call
// through that layout. A callback therefore has to stay in its place here and in the declaration
// alike. The table is constant and lasts as long as the program, so a library may keep its
// address.
const KyExternalInterface Kyexternalinterface = {
    kKyExternalInterfaceVersion,
    RunOnMainThread, QueryContext, NewValue,     RetainValue,  ReleaseValue,   QueryValue,   ClearValue,
    ExchangeValues,  StoreValue,   FetchValue,   AppendValue,  PrependValue,   EditValue,    CountKeys,
    IterateKeys,     RemoveKey,    LookupKey,    ResolveObject, ObjectExists,  RetainObject, ReleaseObject,
    SendMessage,     Wait,         BreakWait,    GetProperty,  SetProperty,    QueryInterface, RedrawObject,
    Evaluate,        Execute,
};

// ---------------------------------------------------------------------------
// The plug-in

class KyExternalV1 : public KyExternal {
 public:
  // m_info stays null until prepare has run. The name, handler list and call methods read through
  // it without a test, so they may be used only after prepare has succeeded.
  explicit KyExternalV1(void *p_module) : KyExternal(p_module), m_info(nullptr) {}

  const char *getname() const override { return m_info->name != nullptr ? m_info->name : ""; }
  uint32_t gethandlertype(uint32_t p_index) const override {
    // Any row type other than a command is shown as a function. The end row of type 0 is not meant
    // to reach this, and listhandlers stops before it.
    return m_info->handlers[p_index].type == kKyExternalHandlerCommand ? kKyExternalCommand : kKyExternalFunction;
  }
  bool listhandlers(KyExternalHandlerVisitor &p_visitor) const override {
    // The rows end at the first one of type 0. A row without a name is skipped but still counts,
    // because the index passed to the visitor is the row number that handle later uses. A visitor
    // that returns false ends the listing, and so does this method.
    for (uint32_t i = 0; m_info->handlers != nullptr && m_info->handlers[i].type != 0; i++)
      if (m_info->handlers[i].name != nullptr && !p_visitor.visit(gethandlertype(i), m_info->handlers[i].name, i))
        return false;
    return true;
  }
  KyExecStatus handle(KyObject *p_target, KyHandlerKind p_kind, uint32_t p_index,
                      KyParameter *p_parameters) override;
  bool prepare() override {
    auto t_describe = reinterpret_cast<KyExternalDescribeFunction>(dlsym(getmodule(), "KyExternalDescribe"));
    // The record belongs to the library: it is kept by pointer and never freed here, so it must
    // stay unchanged in place while this object is in use.
    m_info = t_describe();
    // Without handler rows there is nothing to answer; the library is refused.
    return m_info != nullptr && m_info->handlers != nullptr;
  }
  bool initialize() override {
    auto t_initialize = reinterpret_cast<KyExternalInitializeFunction>(dlsym(getmodule(), "KyExternalInitialize"));
    // The initialize function is optional, and a library without one counts as ready. One that
    // returns false makes this method fail.
    return t_initialize == nullptr || t_initialize(&Kyexternalinterface);
  }
  void finalize() override {
    auto t_finalize = reinterpret_cast<KyExternalFinalizeFunction>(dlsym(getmodule(), "KyExternalFinalize"));
    // This function is optional too; a library without it is simply not told.
    if (t_finalize != nullptr) t_finalize();
  }

 private:
  const KyExternalInfo *m_info;
};

// The values of one call: each parameter bound to a variable passes that
// variable's own value, any other a call value of its own. Short lists stay
// in place; longer ones take blocks of their own.
class CallValues {
 public:
  // Both lists start in the inline arrays. The destructor compares against these addresses to tell
  // whether a block was allocated and has to be freed.
  CallValues() : m_values(m_inline_values), m_owned(m_inline_owned), m_count(0) {}
  ~CallValues() {
    // Entries bound to variables are null here, and deleting null does nothing, so the variables
    // keep their values. m_count covers only entries already filled in, which makes this correct
    // after a make that stopped halfway.
    for (uint32_t i = 0; i < m_count; i++) delete m_owned[i];
    if (m_values != m_inline_values) KyMemoryFree(m_values);
    if (m_owned != m_inline_owned) KyMemoryFree(m_owned);
  }
  // A copy would point into the other object's inline arrays and delete the same values a second
  // time.
  CallValues(const CallValues &) = delete;
  CallValues &operator=(const CallValues &) = delete;

  // Fills the lists in parameter order. It is meant to be called once on a new object. When it
  // returns false the lists are incomplete and must not be passed on, but the destructor still
  // frees what was made.
  bool make(KyParameter *p_parameters) {
    uint32_t t_count = 0;
    for (KyParameter *t_p = p_parameters; t_p != nullptr; t_p = t_p->getnext()) t_count++;
    // Up to eight parameters need no allocation; a ninth moves both lists to blocks of their own.
    if (t_count > kInline) {
      void *t_values = nullptr;
      void *t_owned = nullptr;
      if (!KyMemoryNewArray(t_count, sizeof(KyExternalValueRef), t_values)) return false;
      // Each block is stored in its member as soon as it exists, so if the second allocation fails
      // the destructor still frees the first.
      m_values = static_cast<KyExternalValueRef *>(t_values);
      if (!KyMemoryNewArray(t_count, sizeof(KyVariableValue *), t_owned)) return false;
      m_owned = static_cast<KyVariableValue **>(t_owned);
    }
    for (KyParameter *t_p = p_parameters; t_p != nullptr; t_p = t_p->getnext()) {
      m_owned[m_count] = nullptr;
      if (t_p->getvariable() != nullptr) {
        // The library gets the variable's own value, so whatever it stores there changes the
        // variable directly.
        m_values[m_count++] = R(&t_p->getvariable()->getvalue());
        continue;
      }
      KyVariableValue *t_value = new (std::nothrow) KyVariableValue();
      if (t_value == nullptr) return false;
      // The new value is entered in both lists before its parameter is evaluated. If the
      // evaluation fails, the destructor finds it and frees it.
      m_owned[m_count] = t_value;
      m_values[m_count++] = R(t_value);
      // This marks the value as transient, not temporary, so a library's ReleaseValue leaves it
      // alone and the destructor remains the only one to delete it.
      t_value->setflags(kCallValue);
      KyEvalContext t_context;
      if (!t_p->eval(t_context) || !t_value->store(t_context)) return false;
    }
    return true;
  }
  KyExternalValueRef *get() const { return m_values; }
  uint32_t count() const { return m_count; }

 private:
  enum : uint32_t { kInline = 8 };
  KyExternalValueRef m_inline_values[kInline];
  KyVariableValue *m_inline_owned[kInline];
  KyExternalValueRef *m_values;
  KyVariableValue **m_owned;
  uint32_t m_count;
};

KyExecStatus KyExternalV1::handle(KyObject *, KyHandlerKind p_kind, uint32_t p_index, KyParameter *p_parameters) {
  const KyExternalHandlerInfo &t_row = m_info->handlers[p_index];
  uint32_t t_wanted = p_kind == kKyHandlerKindFunction ? kKyExternalHandlerFunction : kKyExternalHandlerCommand;
  // A command called as a function, or the reverse, counts as not handled instead of as an error.
  // The arguments have not been evaluated at this point, so a mismatch has no side effects.
  if (t_row.type != t_wanted || t_row.handler == nullptr) return kKyExecStatusNotHandled;

  CallValues t_arguments;
  // All arguments are evaluated before the library is entered, and a failing one means that the
  // handler is not called.
  if (!t_arguments.make(p_parameters)) return kKyExecStatusError;
  KyVariableValue t_result;
  t_result.setflags(kCallValue);
  // The result starts as the empty text, so a handler that stores nothing gives an empty result
  // and not the one left by an earlier call.
  t_result.setemptystring();
  bool t_done;
  {
    // The scope object covers only the library's handler. It ends with the braces, before the
    // error or the result is dealt with.
    KyExternalCallScope t_scope;
    t_done = t_row.handler(t_arguments.get(), t_arguments.count(), R(&t_result));
  }
  if (!t_done) {
    // A handler that fails can leave a message in its result, which becomes the detail of the
    // script error. A result without text, such as a plain number, gives an empty detail.
    KyStringSlice t_text = t_result.hasstring() ? t_result.getstring() : KyStringSliceMake("", 0);
    KyExecErrorAdd(kKyErrorExternalHandler, 0, 0, t_text);
    return kKyExecStatusError;
  }
  // The contents change places instead of being copied. The previous result ends up in t_result
  // and is destroyed on return. Commands and functions both deliver their value this way, and a
  // failed call leaves the old result alone.
  if (Kyresult != nullptr) Kyresult->getvalue().exchange(t_result);
  return kKyExecStatusNormal;
}

}  // namespace

// Gives null when memory runs out. The new object holds only the module until prepare has read the
// library's description.
KyExternal *KyExternalCreateInterfaceRecordForm(void *p_module) { return new (std::nothrow) KyExternalV1(p_module); }
