// KyParseStatus: what every parse operation of the script language answers.
#ifndef KY_SCRIPT_PARSE_STATUS_H
#define KY_SCRIPT_PARSE_STATUS_H

#include <cstdint>

enum KyParseStatus : uint32_t {
  kKyParseStatusError = 0,      // a parse error has been added
  kKyParseStatusNormal = 1,
  kKyParseStatusEndOfLine = 2,  // also at ";"
  kKyParseStatusEndOfScript = 3,
  kKyParseStatusNoMatch = 4,    // the token was given back
  kKyParseStatusOperatorComplete = 5,
};

#endif
