// base64, URL coding, character sets, character and byte codes, number
// bases, compress and decompress, arrayEncode and arrayDecode, kyEncrypt,
// cipherNames; and the registration of the whole group.
#include "builtins/encoding_functions.h"

#include "builtins/gzip.h"
#include "builtins/statement_classes.h"
#include "builtins/text_functions.h"
#include "core/charsets.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "core/variable_value.h"
#include "script/factories.h"
#include "script/statement.h"
#include "services/ciphers.h"

namespace {

// Evaluates parameter p_index into the context; false when it is missing or
// fails.
bool EvalParam(KyFunctionParams &p_function, uint32_t p_index, KyEvalContext &x_context) {
  // The result replaces whatever the context held. Functions with several parameters therefore
  // evaluate the main one last, or use a second context for the others.
  KyExpression *t_param = p_function.getparam(p_index);
  return t_param != nullptr && t_param->eval(x_context);
}

// The context's text as bytes (an array counts as empty).
const uint8_t *Bytes(const KyStringSlice &p_text) { return reinterpret_cast<const uint8_t *>(p_text.chars); }

// Letters count in either case, so "f" and "F" are both 15 and "z" is 35. The value 99 for
// anything else is above the largest base, 36, so the caller's single comparison with the base
// rejects it too.
int DigitValue(char p_char) {
  if (p_char >= '0' && p_char <= '9') return p_char - '0';
  if (p_char >= 'a' && p_char <= 'z') return p_char - 'a' + 10;
  if (p_char >= 'A' && p_char <= 'Z') return p_char - 'A' + 10;
  return 99;
}

// A base parameter: a number from 2 to 36.
bool EvalBase(KyFunctionParams &p_function, uint32_t p_index, KyEvalContext &x_scratch, uint32_t &r_base) {
  // The range test is written in the negative so that a NaN, which fails every comparison, is
  // refused as well. It runs before the fraction is cut off: 16.9 becomes base 16, but 36.5 and
  // 1.9 are refused.
  if (!EvalParam(p_function, p_index, x_scratch) || !x_scratch.ensurenumber()) return false;
  double t_base = x_scratch.getnumber();
  if (!(t_base >= 2 && t_base <= 36)) return false;
  r_base = static_cast<uint32_t>(t_base);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// base64 and URL coding

bool KyBase64EncodeFunc::eval(KyEvalContext &x_context) {
  // The conversion works on the context itself, from source text to result. A missing parameter,
  // one that fails and a failed conversion all give the same error; the three functions that
  // follow keep to this pattern.
  if (!EvalParam(*this, 0, x_context) || !KyBase64Encode(x_context)) {
    adderror(kKyErrorBase64Encode);
    return false;
  }
  return true;
}

bool KyBase64DecodeFunc::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context) || !KyBase64Decode(x_context)) {
    adderror(kKyErrorBase64Decode);
    return false;
  }
  return true;
}

bool KyUrlEncodeFunc::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context) || !KyUrlEncode(x_context)) {
    adderror(kKyErrorUrlEncode);
    return false;
  }
  return true;
}

bool KyUrlDecode::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context) || !KyUrlDecodeText(x_context)) {
    adderror(kKyErrorUrlDecode);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// uniEncode and uniDecode

bool KyUniEncode::eval(KyEvalContext &x_context) {
  // One class serves both directions, and m_code decides which conversion runs and which error
  // codes are used.
  const bool t_encode = m_code == kKyFunctionUniEncode;
  uint8_t t_charset = kKyCharsetAnsi;
  // The language is evaluated into its own context and before the text, so x_context is free to
  // hold the text through both conversion passes. Without a second parameter the ANSI character
  // set is used.
  if (getparam(1) != nullptr) {
    KyEvalContext t_language;
    KyEvalContextCopySettings(t_language, x_context);
    const char *t_name = EvalParam(*this, 1, t_language) ? t_language.getcstring() : nullptr;
    if (t_name == nullptr) {
      adderror(t_encode ? kKyErrorUniEncodeLanguage : kKyErrorUniDecodeLanguage);
      return false;
    }
    t_charset = KyCharsetFromLanguage(t_name);
  }
  if (!EvalParam(*this, 0, x_context)) {
    adderror(t_encode ? kKyErrorUniEncodeText : kKyErrorUniDecodeText);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  // Measure, then convert into a block of that size.
  uint32_t t_size;
  if (t_encode)
    t_size = KyNativeToWide(t_text.chars, t_text.length, nullptr, 0, t_charset);
  else
    t_size = KyWideToNative(reinterpret_cast<const uint16_t *>(t_text.chars), t_text.length, nullptr, 0, t_charset);
  // Nothing to convert, so the empty result is set directly and no block of size zero is
  // requested.
  if (t_size == 0) {
    x_context.setstaticchars("", 0);
    return true;
  }
  char *t_block;
  if (!KyMemoryAllocate(t_size, t_block)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  uint32_t t_made;
  if (t_encode)
    t_made = KyNativeToWide(t_text.chars, t_text.length, reinterpret_cast<uint16_t *>(t_block), t_size, t_charset);
  else
    t_made = KyWideToNative(reinterpret_cast<const uint16_t *>(t_text.chars), t_text.length, t_block, t_size,
                            t_charset);
  // The context takes over the block, so it is not freed here. This must come after the
  // conversion, because t_text may still point into the value that is being replaced. The length
  // is what the second pass reported.
  x_context.grabbuffer(t_block, t_made);
  return true;
}

// ---------------------------------------------------------------------------
// isoToMac and macToIso

bool KyIsoToMac::eval(KyEvalContext &x_context) {
  const bool t_to_mac = m_code == kKyFunctionIsoToMac;
  // The bytes are remapped in place, so the context must first own its string. Without ownstring
  // the const_cast below could write into characters that belong to another value or to a
  // constant.
  if (!EvalParam(*this, 0, x_context) || !x_context.ensurestring() || !x_context.ownstring()) {
    adderror(t_to_mac ? kKyErrorIsoToMac : kKyErrorMacToIso);
    return false;
  }
  KyStringSlice t_text = x_context.getstring();
  char *t_bytes = const_cast<char *>(t_text.chars);
  if (t_to_mac)
    KyCharsetToMac(t_bytes, t_text.length);
  else
    KyCharsetFromMac(t_bytes, t_text.length);
  return true;
}

// ---------------------------------------------------------------------------
// Character and byte codes

bool KyCharToNum::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorCharToNum);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  const uint8_t *t_bytes = Bytes(t_text);
  // Unicode mode needs two bytes for one character, so a single byte counts as no character. In
  // both modes too little text gives an empty result and not an error.
  if (t_text.length == 0 || (x_context.getuseunicode() && t_text.length < 2)) {
    x_context.clear();
  } else if (x_context.getuseunicode()) {
    // The low byte comes first: bytes 0x41 and 0x01 give 0x0141, which is 321. Reading through
    // unsigned bytes keeps codes above 127 positive.
    x_context.setnumber(t_bytes[0] | static_cast<uint32_t>(t_bytes[1]) << 8);
  } else {
    x_context.setnumber(t_bytes[0]);
  }
  return true;
}

bool KyNumToChar::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context) || !x_context.ensurenumber()) {
    adderror(kKyErrorNumToChar);
    return false;
  }
  // The code is reduced to its low 16 bits, or its low 8 outside Unicode mode. 321 gives the bytes
  // 0x41 and 0x01 in Unicode mode, matching what charToNum reads back, and the single byte 0x41
  // otherwise.
  const uint32_t t_code = static_cast<uint32_t>(x_context.roundtoint());
  const char t_bytes[2] = {static_cast<char>(t_code & 0xFF), static_cast<char>((t_code >> 8) & 0xFF)};
  if (!x_context.copychars(t_bytes, x_context.getuseunicode() ? 2 : 1)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

bool KyByteToNum::eval(KyEvalContext &x_context) {
  // Exactly one byte is required. Empty or longer text is an error, in contrast to charToNum,
  // which answers empty for no text and ignores what follows the first character.
  if (!EvalParam(*this, 0, x_context) || KyTextFunctionText(x_context).length != 1) {
    adderror(kKyErrorByteToNum);
    return false;
  }
  x_context.setnumber(Bytes(x_context.getstring())[0]);
  return true;
}

bool KyNumToByte::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context) || !x_context.ensurenumber()) {
    adderror(kKyErrorNumToByte);
    return false;
  }
  // Numbers beyond a byte wrap around instead of failing: 256 gives byte 0 and 300 gives byte 44.
  const char t_byte = static_cast<char>(x_context.roundtouint() & 0xFF);
  if (!x_context.copychars(&t_byte, 1)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// baseConvert

bool KyBaseConvert::eval(KyEvalContext &x_context) {
  // All three parameters pass through x_context, so the bases are read out into locals first and
  // the value comes last, where it can stay while its digits are parsed. As a consequence, a bad
  // target base is reported before a bad source base or value.
  uint32_t t_to, t_from;
  if (!EvalBase(*this, 2, x_context, t_to)) {
    adderror(kKyErrorBaseConvertTo);
    return false;
  }
  if (!EvalBase(*this, 1, x_context, t_from)) {
    adderror(kKyErrorBaseConvertFrom);
    return false;
  }
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorBaseConvertValue);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  uint32_t i = 0;
  bool t_negative = false;
  if (t_text.length != 0 && (t_text.chars[0] == '+' || t_text.chars[0] == '-')) {
    t_negative = t_text.chars[0] == '-';
    i = 1;
  }
  // Digits accumulate in 32 bits and wrap, as they always have.
  uint32_t t_value = 0;
  bool t_good = t_text.length != 0;
  for (; i < t_text.length && t_good; i++) {
    // "ff" from base 16 gives 15, then 15 * 16 + 15 = 255. The first digit not below the base ends
    // the loop, and the value built up so far is then discarded. As an example of the wrap,
    // "100000000" in base 16 is 2 to the 32nd and comes out as 0.
    int t_digit = DigitValue(t_text.chars[i]);
    t_good = t_digit < static_cast<int>(t_from);
    t_value = t_value * t_from + static_cast<uint32_t>(t_digit);
  }
  if (!t_good) {
    adderror(kKyErrorBaseConvertDigits, t_text);
    return false;
  }
  // Base 2 needs the most room: 32 digits and a sign, which fits in 34. The array is filled from
  // its end because division yields the lowest digit first; 255 to base 2 fills eight places with
  // 1. The loop tests at the bottom so that zero still produces one digit.
  char t_digits[34];
  uint32_t t_at = sizeof(t_digits);
  do {
    t_digits[--t_at] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[t_value % t_to];
    t_value /= t_to;
  } while (t_value != 0);
  if (t_negative) t_digits[--t_at] = '-';
  // The digits lie in a local array, so they have to be copied into the context. The length is
  // passed along, and no terminating zero is written.
  if (!x_context.copychars(t_digits + t_at, sizeof(t_digits) - t_at)) {
    adderror(kKyErrorOutOfMemory);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// compress and decompress

bool KyCompress::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorCompressSource);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  char *t_block;
  uint32_t t_length;
  // The block belongs to this function only when the status is done, and it goes straight to the
  // context. Other statuses than the two named here fail without an error being added in this
  // method.
  switch (KyGzipCompress(Bytes(t_text), t_text.length, t_block, t_length)) {
    case kKyGzipDone:
      x_context.grabbuffer(t_block, t_length);
      return true;
    case kKyGzipStreamFailed:
      adderror(kKyErrorCompressStream);
      return false;
    default:
      return false;
  }
}

bool KyDecompress::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorDecompressSource);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  char *t_block;
  uint32_t t_length;
  // A source that does not start as a gzip header is reported apart from one whose contents are
  // damaged, so a script can tell wrong data from broken data. As with compress, the block is
  // taken over only on success.
  switch (KyGzipDecompress(Bytes(t_text), t_text.length, t_block, t_length)) {
    case kKyGzipDone:
      x_context.grabbuffer(t_block, t_length);
      return true;
    case kKyGzipBadHeader:
      adderror(kKyErrorDecompressHeader);
      return false;
    case kKyGzipCorrupt:
      adderror(kKyErrorDecompressStream);
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// arrayEncode and arrayDecode

bool KyArrayEncode::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorArrayEncodeSource);
    return false;
  }
  // A value that is not an array is encoded as an empty value instead of being refused. Decoding
  // such a result gives empty again.
  KyVariableValue t_empty;
  t_empty.setemptystring();
  const KyVariableValue *t_value = x_context.getarray() != nullptr ? x_context.getarray() : &t_empty;
  char *t_bytes;
  uint32_t t_length;
  if (!KyVariableValueEncodeToBytes(*t_value, t_bytes, t_length)) {
    adderror(kKyErrorArrayEncodeFailed);
    return false;
  }
  x_context.grabbuffer(t_bytes, t_length);
  return true;
}

bool KyArrayDecode::eval(KyEvalContext &x_context) {
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorArrayDecodeSource);
    return false;
  }
  KyStringSlice t_text = KyTextFunctionText(x_context);
  KyVariableValue *t_value;
  // From here on t_value must be freed or handed over on every path. It is freed when decoding
  // fails and when the decoded value is no array; otherwise setarray is given it and this function
  // no longer frees it.
  if (!KyVariableValueCreate(t_value)) return false;
  if (!KyVariableValueDecodeFromBytes(t_text.chars, t_text.length, *t_value)) {
    KyVariableValueFree(t_value);
    adderror(kKyErrorArrayDecodeFailed);
    return false;
  }
  // Bytes that decode properly but hold something other than an array give an empty result, not an
  // error.
  if (t_value->isarray()) {
    x_context.setarray(t_value, true);
  } else {
    KyVariableValueFree(t_value);
    x_context.clear();
  }
  return true;
}

// ---------------------------------------------------------------------------
// kyEncrypt and cipherNames

bool KyKyEncrypt::eval(KyEvalContext &x_context) {
  // The parameter is evaluated even though no result follows, so that a failing one is reported
  // with its own error.
  if (!EvalParam(*this, 0, x_context)) {
    adderror(kKyErrorKyEncrypt);
    return false;
  }
  // The installer mode has no script encryption: the function fails, and
  // says nothing more.
  return false;
}

bool KyCipherNames::eval(KyEvalContext &x_context) {
  // Takes no parameter and cannot fail: the list is written straight into the context.
  KySslListCiphers(x_context);
  return true;
}

// ---------------------------------------------------------------------------

void KyEncodingFunctionsRegister() {
  // uniEncode and uniDecode share one class, as do isoToMac and macToIso, so those two rely on
  // m_code holding the code the function was made for. The other codes have a class each.
  KyRegisterFunction(kKyFunctionBinaryEncode, KyFunctionMake<KyBinaryEncode>);
  KyRegisterFunction(kKyFunctionBinaryDecode, KyFunctionMake<KyBinaryDecode>);
  KyRegisterFunction(kKyFunctionFormat, KyFunctionMake<KyFormat>);
  KyRegisterFunction(kKyFunctionBase64Encode, KyFunctionMake<KyBase64EncodeFunc>);
  KyRegisterFunction(kKyFunctionBase64Decode, KyFunctionMake<KyBase64DecodeFunc>);
  KyRegisterFunction(kKyFunctionUrlEncode, KyFunctionMake<KyUrlEncodeFunc>);
  KyRegisterFunction(kKyFunctionUrlDecode, KyFunctionMake<KyUrlDecode>);
  KyRegisterFunction(kKyFunctionUniEncode, KyFunctionMake<KyUniEncode>);
  KyRegisterFunction(kKyFunctionUniDecode, KyFunctionMake<KyUniEncode>);
  KyRegisterFunction(kKyFunctionIsoToMac, KyFunctionMake<KyIsoToMac>);
  KyRegisterFunction(kKyFunctionMacToIso, KyFunctionMake<KyIsoToMac>);
  KyRegisterFunction(kKyFunctionCharToNum, KyFunctionMake<KyCharToNum>);
  KyRegisterFunction(kKyFunctionNumToChar, KyFunctionMake<KyNumToChar>);
  KyRegisterFunction(kKyFunctionByteToNum, KyFunctionMake<KyByteToNum>);
  KyRegisterFunction(kKyFunctionNumToByte, KyFunctionMake<KyNumToByte>);
  KyRegisterFunction(kKyFunctionBaseConvert, KyFunctionMake<KyBaseConvert>);
  KyRegisterFunction(kKyFunctionCompress, KyFunctionMake<KyCompress>);
  KyRegisterFunction(kKyFunctionDecompress, KyFunctionMake<KyDecompress>);
  KyRegisterFunction(kKyFunctionArrayEncode, KyFunctionMake<KyArrayEncode>);
  KyRegisterFunction(kKyFunctionArrayDecode, KyFunctionMake<KyArrayDecode>);
  KyRegisterFunction(kKyFunctionKyEncrypt, KyFunctionMake<KyKyEncrypt>);
  KyRegisterFunction(kKyFunctionCipherNames, KyFunctionMake<KyCipherNames>);
}
