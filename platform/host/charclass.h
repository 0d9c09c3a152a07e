// Character classes and case mapping of 8-bit native text.
//
// The engine's native text is Windows-1252. The C library on Linux cannot
// classify bytes above 0x7F that way (a UTF-8 locale leaves them
// unclassified), so every caseless comparison, hash, keyword lowering and
// white-space test goes through this one table, which answers what a
// Western locale answers for that code page.
#ifndef KY_PLATFORM_HOST_CHARCLASS_H
#define KY_PLATFORM_HOST_CHARCLASS_H

#include <cstdint>

enum : uint8_t {
  kKyCharUpper = 0x01,
  kKyCharLower = 0x02,
  kKyCharDigit = 0x04,
  kKyCharSpace = 0x08,
  kKyCharPunct = 0x10,
  kKyCharControl = 0x20,
  kKyCharHexDigit = 0x40,
  kKyCharAlpha = 0x80,  // letters, including those with no case (ª º ß)
};

extern uint8_t Kynativecharclasses[256];
extern const uint8_t Kynativecharlower[256];
extern const uint8_t Kynativecharupper[256];

inline bool KyCharIsUpper(uint8_t c) { return (Kynativecharclasses[c] & kKyCharUpper) != 0; }
inline bool KyCharIsLowerCase(uint8_t c) { return (Kynativecharclasses[c] & kKyCharLower) != 0; }
inline bool KyCharIsAlpha(uint8_t c) { return (Kynativecharclasses[c] & kKyCharAlpha) != 0; }
inline bool KyCharIsDigit(uint8_t c) { return (Kynativecharclasses[c] & kKyCharDigit) != 0; }
inline bool KyCharIsHexDigit(uint8_t c) { return (Kynativecharclasses[c] & kKyCharHexDigit) != 0; }
inline bool KyCharIsAlnum(uint8_t c) { return (Kynativecharclasses[c] & (kKyCharAlpha | kKyCharDigit)) != 0; }
inline bool KyCharIsSpace(uint8_t c) { return (Kynativecharclasses[c] & kKyCharSpace) != 0; }
inline bool KyCharIsPunct(uint8_t c) { return (Kynativecharclasses[c] & kKyCharPunct) != 0; }
inline bool KyCharIsControl(uint8_t c) { return (Kynativecharclasses[c] & kKyCharControl) != 0; }

// The lower-case form of a byte the table flags as upper case; every other
// byte is its own lower case.
inline uint8_t KyCharFold(uint8_t c) { return Kynativecharlower[c]; }
inline uint8_t KyCharFoldUpper(uint8_t c) { return Kynativecharupper[c]; }

// The system layer's start-up takes the no-break space (0xA0) out of the
// space class; this puts the class table back as a Western locale has it.
void KyCharClassReset();
void KyCharClassSetSpace(uint8_t c, bool space);

#endif
