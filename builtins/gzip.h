// The gzip form of compress and decompress: a fixed 10-byte header, a raw
// deflate stream, and a trailer of the CRC-32 and the length modulo 2^32,
// both little-endian.
//
// Inflating trusts nothing the stream claims: the output grows with what
// actually inflates (the trailer's length is only a first guess, held to
// what the input could give), and the stream must end, with the CRC and the
// length of the trailer, or the data is refused rather than handed back in
// part.
#ifndef KY_BUILTINS_GZIP_H
#define KY_BUILTINS_GZIP_H

#include <cstdint>

enum KyGzipOutcome : uint8_t {
  kKyGzipDone,
  kKyGzipNoMemory,
  kKyGzipStreamFailed,  // compress: deflate did not finish
  kKyGzipBadHeader,     // decompress: too short, not gzip, reserved flags, fields past the end
  kKyGzipCorrupt,       // decompress: the stream, its CRC or its length is wrong
};

// A new block (KyMemoryFree) holding the gzip form of the bytes.
KyGzipOutcome KyGzipCompress(const uint8_t *p_bytes, uint32_t p_length, char *&r_block, uint32_t &r_length);
// A new block holding the inflated bytes (null for an empty result).
KyGzipOutcome KyGzipDecompress(const uint8_t *p_bytes, uint32_t p_length, char *&r_block, uint32_t &r_length);

#endif
