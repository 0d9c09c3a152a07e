// binaryEncode and binaryDecode over the format items of binary_format.h.
#include "builtins/binary_format.h"
#include "builtins/encoding_functions.h"
#include "builtins/text_functions.h"
#include "core/eval_context.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "script/expression.h"
#include "script/statement.h"

namespace {

// Accepts both cases, and leaves r_value unset when it returns false.
bool IsHexDigit(char p_char, uint8_t &r_value) {
  if (p_char >= '0' && p_char <= '9') r_value = static_cast<uint8_t>(p_char - '0');
  else if (p_char >= 'a' && p_char <= 'f') r_value = static_cast<uint8_t>(p_char - 'a' + 10);
  else if (p_char >= 'A' && p_char <= 'F') r_value = static_cast<uint8_t>(p_char - 'A' + 10);
  else return false;
  return true;
}

// The helper reports no script error itself; KyBinaryEncode::eval turns these outcomes into errors
// in one place.
enum EncodeOutcome { kEncoded, kBadValue, kNoMemory };

// Bits or hexadecimal digits of the text into p_units units (bits or
// nibbles) of new zero bytes.
EncodeOutcome AppendUnits(KyEvalContext &x_out, const KyStringSlice &p_text, char p_letter, uint64_t p_units) {
  const bool t_bits = p_letter == 'b' || p_letter == 'B';
  // A partly filled last byte counts as whole: 9 bits take 2 bytes, 3 nibbles take 2.
  const uint64_t t_bytes = t_bits ? (p_units + 7) / 8 : (p_units + 1) / 2;
  if (t_bytes > 0xFFFFFFFFu) return kNoMemory;
  // The bytes start as zero because the loop only ORs bits in; units without a character therefore
  // stay 0.
  uint8_t *t_at = reinterpret_cast<uint8_t *>(x_out.pad('\0', static_cast<uint32_t>(t_bytes)));
  if (t_at == nullptr) return kNoMemory;
  // Characters beyond the units are ignored, not even checked. "b4" with "101" sets bits 0 and 2
  // and gives 0x05, while "B4" gives 0xA0.
  const uint64_t t_set = p_units < p_text.length ? p_units : p_text.length;
  for (uint64_t i = 0; i < t_set; i++) {
    const char t_char = p_text.chars[i];
    if (t_bits) {
      if (t_char != '0' && t_char != '1') return kBadValue;
      const uint32_t t_bit = p_letter == 'b' ? (i & 7) : 7 - (i & 7);
      if (t_char == '1') t_at[i >> 3] |= static_cast<uint8_t>(1u << t_bit);
    } else {
      uint8_t t_nibble;
      if (!IsHexDigit(t_char, t_nibble)) return kBadValue;
      // The text "1f" becomes 0xF1 with h and 0x1F with H, matching how HexText reads them back.
      const bool t_low = ((i & 1) == 0) == (p_letter == 'h');
      t_at[i >> 1] |= t_low ? t_nibble : static_cast<uint8_t>(t_nibble << 4);
    }
  }
  return kEncoded;
}

// Variables of binaryDecode: the parameters after the data, each evaluated
// as a container when first asked for.
class ParameterTarget : public KyBinaryDecodeTarget {
 public:
  ParameterTarget(KyParameter *p_first, KyEvalContext &p_settings) : m_first(p_first), m_count(0), m_error(0) {
    KyEvalContextCopySettings(m_scratch, p_settings);
    // Counted once here, as the decoder asks for the count on every pass of its emptying loop.
    for (KyParameter *t_param = p_first; t_param != nullptr; t_param = t_param->getnext()) m_count++;
  }

  KyVariableValue *variable(uint32_t p_position, uint16_t p_error) override {
    KyParameter *t_param = m_first;
    // Walks from the head at each call and evaluates the parameter anew. The decoder asks for
    // rising positions, each at most once, so no parameter is evaluated twice.
    for (uint32_t i = 0; i < p_position && t_param != nullptr; i++) t_param = t_param->getnext();
    KyVariable *t_variable = nullptr;
    KyVariableValue *t_value = nullptr;
    if (t_param == nullptr || !t_param->evalcontainer(m_scratch, t_variable, t_value) || t_value == nullptr) {
      // Kept for KyBinaryDecode::eval, because the decoder's outcome says only that some variable
      // failed, not which error applies.
      m_error = p_error;
      return nullptr;
    }
    // The variable no longer reads as its own name.
    if (t_variable != nullptr) t_variable->clearflag(kKyVariableFlagNameValue);
    return t_value;
  }

  uint32_t count() const override { return m_count; }
  // The error of the variable that could not be had.
  uint16_t geterror() const { return m_error; }

 private:
  // Borrowed from the function's parameter list, which must outlive the target.
  KyParameter *m_first;
  uint32_t m_count;
  uint16_t m_error;
  KyEvalContext m_scratch;
};

}  // namespace

bool KyBinaryEncode::eval(KyEvalContext &x_context) {
  KyParameter *t_param = m_parameters.get();
  KyEvalContext t_format;
  KyEvalContextCopySettings(t_format, x_context);
  // The format is grabbed because t_items points into it for the whole loop, while evaluating
  // later parameters may run other code.
  if (t_param == nullptr || !t_param->eval(t_format) || !t_format.grab()) {
    adderror(kKyErrorBinaryEncodeFormat);
    return false;
  }
  const KyStringSlice t_items = KyTextFunctionText(t_format);
  // The bytes gather here and reach x_context only at the end, so a failing item leaves no partial
  // result there.
  KyEvalContext t_out;
  t_out.setstaticchars("", 0);
  KyEvalContext t_data;
  KyEvalContextCopySettings(t_data, x_context);
  t_param = t_param->getnext();

  uint32_t t_format_at = 0;
  KyBinaryItem t_item;
  while (KyBinaryFormatNextItem(t_items, t_format_at, t_item)) {
    if (!t_item.star && t_item.count == 0) {
      // An item with a count of 0 writes nothing but still uses up its parameter, unevaluated.
      // Decoding differs: there such an item takes no position.
      if (t_param != nullptr) t_param = t_param->getnext();
      continue;
    }
    if (t_param == nullptr || !t_param->eval(t_data)) {
      adderror(kKyErrorBinaryEncodeData);
      return false;
    }
    const char t_letter = t_item.letter;
    const uint32_t t_width = KyBinaryNumberWidth(t_letter);
    EncodeOutcome t_outcome = kEncoded;
    KyStringSlice t_bad = KyStringSliceMake("", 0);
    if (t_width != 0) {
      // "s3" takes three parameters. The first was evaluated above, which is why the loop fetches
      // a new one only from the second number on.
      const uint32_t t_numbers = t_item.star ? 1 : t_item.count;
      for (uint32_t i = 0; i < t_numbers && t_outcome == kEncoded; i++) {
        if (i != 0) {
          t_param = t_param->getnext();
          if (t_param == nullptr || !t_param->eval(t_data)) {
            adderror(kKyErrorBinaryEncodeData);
            return false;
          }
        }
        if (!t_data.ensurenumber()) {
          t_outcome = kBadValue;
          t_bad = t_data.gettextorempty();
          break;
        }
        uint32_t t_integer = 0;
        // f and d are written from the real number, so their integer stays 0 and no rounding takes
        // place.
        if (t_letter != 'f' && t_letter != 'd')
          t_integer = KyBinaryIsUnsigned(t_letter) ? t_data.roundtouint()
                                                    : static_cast<uint32_t>(t_data.roundtoint());
        uint8_t *t_at = reinterpret_cast<uint8_t *>(t_out.pad('\0', t_width));
        if (t_at == nullptr) t_outcome = kNoMemory;
        else KyBinaryWriteNumber(t_letter, t_integer, t_data.getnumber(), t_at);
      }
    } else {
      const KyStringSlice t_text = KyTextFunctionText(t_data);
      switch (t_letter) {
        case 'a':
        case 'A': {
          // "a5" with "abc" keeps 3 characters and pads 2, with zero bytes for a and spaces for A;
          // "a2" keeps "ab".
          uint32_t t_keep = t_item.star || t_item.count > t_text.length ? t_text.length : t_item.count;
          if (!t_out.appendchars(t_text.chars, t_keep) ||
              (!t_item.star && t_item.count > t_keep &&
               t_out.pad(t_letter == 'a' ? '\0' : ' ', t_item.count - t_keep) == nullptr))
            t_outcome = kNoMemory;
          break;
        }
        case 'b':
        case 'B':
        case 'h':
        case 'H':
          t_outcome = AppendUnits(t_out, t_text, t_letter, t_item.star ? t_text.length : t_item.count);
          // Set whatever the outcome, but read only for kBadValue.
          t_bad = t_text;
          break;
        case 'x':
          // The parameter of x supplies no bytes; only its length matters, and only with a star.
          if (t_out.pad('\0', t_item.star ? t_text.length : t_item.count) == nullptr) t_outcome = kNoMemory;
          break;
        default:
          // An unknown letter is found only when its item is reached, after its parameter was
          // evaluated. The empty t_bad selects the error without a text below.
          t_outcome = kBadValue;
          t_bad = KyStringSliceMake("", 0);
          break;
      }
    }
    if (t_outcome == kNoMemory) {
      adderror(kKyErrorOutOfMemory);
      return false;
    }
    if (t_outcome == kBadValue) {
      if (t_bad.length != 0) adderror(kKyErrorBinaryEncodeValue, t_bad);
      else adderror(kKyErrorBinaryEncodeValue);
      return false;
    }
    // Steps past the last parameter the item used. Parameters still left when the format ends are
    // not evaluated.
    t_param = t_param->getnext();
  }
  x_context.takevalue(t_out);
  return true;
}

bool KyBinaryDecode::eval(KyEvalContext &x_context) {
  KyParameter *t_format_param = m_parameters.get();
  KyEvalContext t_format;
  KyEvalContextCopySettings(t_format, x_context);
  if (t_format_param == nullptr || !t_format_param->eval(t_format) || !t_format.grab()) {
    adderror(kKyErrorBinaryDecodeFormat);
    return false;
  }
  // The data is owned here: the variables it fills may be the one it came
  // from.
  KyParameter *t_data_param = t_format_param->getnext();
  KyEvalContext t_data;
  KyEvalContextCopySettings(t_data, x_context);
  if (t_data_param == nullptr || !t_data_param->eval(t_data) || !t_data.grab()) {
    adderror(kKyErrorBinaryDecodeData);
    return false;
  }
  // The format and data are both evaluated before any variable is touched; whatever parameters
  // follow the data become the variables, possibly none.
  ParameterTarget t_target(t_data_param->getnext(), x_context);
  uint32_t t_set = 0;
  switch (KyBinaryDecodeBytes(KyTextFunctionText(t_format), KyTextFunctionText(t_data), t_target, t_set)) {
    case kKyBinaryDecodeDone:
      // The result counts the variables given a value, not those emptied: "s3" over five bytes
      // returns 2.
      x_context.setnumber(t_set);
      return true;
    // Variables filled before a failure keep their new values, here and in the cases below.
    case kKyBinaryDecodeBadLetter:
      adderror(kKyErrorBinaryDecodeLetter);
      return false;
    case kKyBinaryDecodeNoMemory:
      adderror(kKyErrorOutOfMemory);
      return false;
    default:
      // Reached when a variable could not be had, so the target holds 45 or 47 from that request.
      adderror(t_target.geterror());
      return false;
  }
}
