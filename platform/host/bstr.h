// Our stand-in for the platform's length-prefixed 16-bit strings (used by
// the script host and COM-style interfaces): a 32-bit byte count stored just
// before the units, the units NUL-terminated.
#ifndef KY_PLATFORM_HOST_BSTR_H
#define KY_PLATFORM_HOST_BSTR_H

#include <cstdint>

typedef uint16_t *KyBSTR;

// A string of p_units units (plus the terminator), zero-filled; null when
// out of memory.
KyBSTR KyBSTRAllocate(uint32_t p_units);
void KyBSTRFree(KyBSTR p_bstr);
uint32_t KyBSTRLength(KyBSTR p_bstr);  // units, without the terminator

#endif
