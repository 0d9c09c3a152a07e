// The binary format strings of binaryEncode and binaryDecode: items of a
// letter and a count, and the reading of bytes item by item.
//
// An item is a letter followed by decimal digits, by "*" (as many as there
// are) or by nothing (1). Counts saturate at 0xFFFFFFFF, so a long run of
// digits cannot wrap round to a small count.
//
// The decoder owns no variables: it asks its target for the value at a
// position of the variable list, so the script function and the fuzz target
// share one reading of the rules. Positions count every item but those with
// a count of 0; an x item uses up a position without asking for it.
#ifndef KY_BUILTINS_BINARY_FORMAT_H
#define KY_BUILTINS_BINARY_FORMAT_H

#include <cstdint>

#include "core/string_slice.h"

class KyVariableValue;

struct KyBinaryItem {
  char letter;
  bool star;       // "*" was written
  uint32_t count;  // 1 for "*"; the digits' value otherwise
};

// The next item at x_position of the format, which moves past it; false at
// the end of the format.
bool KyBinaryFormatNextItem(const KyStringSlice &p_format, uint32_t &x_position, KyBinaryItem &r_item);

// Bytes a numeric letter takes (c C s S n m i I N M f d), 0 for any other.
uint32_t KyBinaryNumberWidth(char p_letter);

// Whether the letter rounds its numbers as unsigned (C I M S m); the other
// integer letters round as signed.
bool KyBinaryIsUnsigned(char p_letter);
// Writes the number in the width and byte order of the numeric letter:
// f and d take p_real, the integer letters the low bits of p_integer.
// r_bytes holds at least the width.
void KyBinaryWriteNumber(char p_letter, uint32_t p_integer, double p_real, uint8_t *r_bytes);
// The number at p_bytes (at least the width long) as the letter reads it.
double KyBinaryReadNumber(char p_letter, const uint8_t *p_bytes);

// Where binaryDecode puts what it reads.
class KyBinaryDecodeTarget {
 public:
  virtual ~KyBinaryDecodeTarget() = default;
  // The value at a position of the variable list (past the end there is
  // none), or null (the target then reports
  // p_error: 45 for the item's own variable, 47 for further ones and
  // for the emptying at the end).
  virtual KyVariableValue *variable(uint32_t p_position, uint16_t p_error) = 0;
  // How many positions there are.
  virtual uint32_t count() const = 0;
};

enum KyBinaryDecodeOutcome : uint8_t {
  kKyBinaryDecodeDone,
  kKyBinaryDecodeFailed,     // a variable could not be had (the target knows which error)
  kKyBinaryDecodeBadLetter,  // 46
  kKyBinaryDecodeNoMemory,
};

// Reads the data by the format into the target; r_set is the number of
// variables set. Every position from where reading stopped on is emptied.
KyBinaryDecodeOutcome KyBinaryDecodeBytes(const KyStringSlice &p_format, const KyStringSlice &p_data,
                                          KyBinaryDecodeTarget &x_target, uint32_t &r_set);

#endif
