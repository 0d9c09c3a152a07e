// Unpacking of HyperCard card and background pictures: the mask and the
// image of a BMAP block each come packed with a byte-oriented opcode code
// and unpack into 1-bit rows (bit set = black, most significant bit first,
// each row (width + 31) / 32 * 4 bytes).
#ifndef KY_IMPORT_HYPERCARD_HC_BITMAP_H
#define KY_IMPORT_HYPERCARD_HC_BITMAP_H

#include <cstdint>

#include "core/memory.h"

// The eight-byte fill pattern opcode 0x83 writes into; it carries over from
// one picture to the next of the same file.
struct KyHyperCardPatterns {
  uint8_t bytes[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
};

inline uint32_t KyHyperCardRowBytes(uint32_t p_width) { return (p_width + 31) / 32 * 4; }

// Decodes p_size bytes of p_data into new rows for a p_width by p_height
// picture (height + 64 rows, zeroed, so the output of a last opcode that
// runs past the end has room). Never reads outside p_data nor writes outside
// the rows. Decoding faults add a line to hcImportStat and keep what was
// decoded; false only when the rows cannot be allocated.
bool KyHyperCardDecodeBitmap(const uint8_t *p_data, uint32_t p_size, uint32_t p_width, uint32_t p_height,
                             KyHyperCardPatterns &x_patterns, KyOwnedBlock<uint8_t> &r_rows);

#endif
