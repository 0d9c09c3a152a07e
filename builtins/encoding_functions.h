// The functions that turn values into bytes and back: binary packing by a
// format, printf-style formatting, base 64, URL coding, UTF-16 and the
// language character sets, Latin-1 and Mac Roman, character and byte codes,
// number bases, gzip compression, the serialized form of arrays, and
// kyEncrypt.
//
// Byte strings are the text of the context; NUL is an ordinary byte unless
// a function says otherwise. Each eval adds its own execution error at the
// function's line and column (the numbers below) and answers false.
#ifndef KY_BUILTINS_ENCODING_FUNCTIONS_H
#define KY_BUILTINS_ENCODING_FUNCTIONS_H

#include <cstdint>

#include "builtins/functions.h"

enum : uint16_t {
  kKyErrorBinaryDecodeVariable = 45,
  kKyErrorBinaryDecodeLetter = 46,
  kKyErrorBinaryDecodeData = 47,
  kKyErrorBinaryDecodeFormat = 48,
  kKyErrorBinaryEncodeValue = 49,
  kKyErrorBinaryEncodeData = 50,
  kKyErrorBinaryEncodeFormat = 51,
  kKyErrorBase64Decode = 37,
  kKyErrorBase64Encode = 38,
  kKyErrorBaseConvertTo = 39,
  kKyErrorBaseConvertValue = 40,
  kKyErrorBaseConvertFrom = 41,
  kKyErrorBaseConvertDigits = 42,
  kKyErrorCharToNum = 59,
  kKyErrorCompressSource = 114,
  kKyErrorCompressStream = 115,
  kKyErrorDecompressSource = 140,
  kKyErrorDecompressHeader = 141,
  kKyErrorDecompressStream = 142,
  kKyErrorKyEncrypt = 180,
  kKyErrorFormat = 218,
  kKyErrorIsoToMac = 274,
  kKyErrorMacToIso = 296,
  kKyErrorNumToChar = 341,
  kKyErrorUniDecodeLanguage = 608,
  kKyErrorUniDecodeText = 609,
  kKyErrorUniEncodeLanguage = 610,
  kKyErrorUniEncodeText = 611,
  kKyErrorUrlDecode = 614,
  kKyErrorUrlEncode = 615,
  kKyErrorByteToNum = 667,
  kKyErrorNumToByte = 668,
  kKyErrorArrayEncodeSource = 669,
  kKyErrorArrayEncodeFailed = 670,
  kKyErrorArrayDecodeSource = 671,
  kKyErrorArrayDecodeFailed = 672,
};

#define KY_ENCODING_FUNCTION(Name, Frame)                   \
  class Name : public Frame {                               \
   public:                                                  \
    explicit Name(KyFunctionCode p_code) : Frame(p_code) {} \
    bool eval(KyEvalContext &x_context) override;           \
  }

KY_ENCODING_FUNCTION(KyBinaryEncode, KyFunctionList);
KY_ENCODING_FUNCTION(KyBinaryDecode, KyFunctionList);
KY_ENCODING_FUNCTION(KyFormat, KyFunctionList);
KY_ENCODING_FUNCTION(KyBase64EncodeFunc, KyFunctionParams);
KY_ENCODING_FUNCTION(KyBase64DecodeFunc, KyFunctionParams);
KY_ENCODING_FUNCTION(KyUrlEncodeFunc, KyFunctionParams);
KY_ENCODING_FUNCTION(KyUrlDecode, KyFunctionParams);
// uniEncode and uniDecode, told apart by the code.
KY_ENCODING_FUNCTION(KyUniEncode, KyFunctionParams);
// isoToMac and macToIso.
KY_ENCODING_FUNCTION(KyIsoToMac, KyFunctionParams);
KY_ENCODING_FUNCTION(KyCharToNum, KyFunctionParams);
KY_ENCODING_FUNCTION(KyNumToChar, KyFunctionParams);
KY_ENCODING_FUNCTION(KyByteToNum, KyFunctionParams);
KY_ENCODING_FUNCTION(KyNumToByte, KyFunctionParams);
KY_ENCODING_FUNCTION(KyBaseConvert, KyFunctionParams);
KY_ENCODING_FUNCTION(KyCompress, KyFunctionParams);
KY_ENCODING_FUNCTION(KyDecompress, KyFunctionParams);
KY_ENCODING_FUNCTION(KyArrayEncode, KyFunctionParams);
KY_ENCODING_FUNCTION(KyArrayDecode, KyFunctionParams);
KY_ENCODING_FUNCTION(KyKyEncrypt, KyFunctionParams);
KY_ENCODING_FUNCTION(KyCipherNames, KyFunctionNoArgs);

#undef KY_ENCODING_FUNCTION

// Registers the classes above with the function factory.
void KyEncodingFunctionsRegister();

#endif
