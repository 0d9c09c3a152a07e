/*
 * Computes MD5 and SHA-1 over input fed in pieces, and makes, writes and reads UUIDs. A digest
 * runs Init, any number of Updates, then Final. Both kinds share FeedBlocks, which gathers bytes
 * into 64-byte blocks for the matching Transform, and PadLength, which Final uses to close the
 * last block. The name-based UUIDs hash a namespace and a name, then take their fields from the
 * digest; the random one takes them from random bytes. In each case the version is stamped last,
 * over whatever bits were there.
 */
#include "builtins/digest.h"

#include <cstdio>
#include <cstring>

#include "builtins/random_bytes.h"

namespace {

// The count must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value. The callers here pass constants or kMd5Shifts entries, all within that range.
inline uint32_t RotateLeft(uint32_t p_value, unsigned p_count) {
  return (p_value << p_count) | (p_value >> (32 - p_count));
}

// Builds the word byte by byte, so the result does not depend on the host's byte order or on
// alignment. Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 as
// a signed int would overflow.
inline uint32_t ReadLittle32(const uint8_t *p_bytes) {
  return uint32_t(p_bytes[0]) | (uint32_t(p_bytes[1]) << 8) | (uint32_t(p_bytes[2]) << 16) |
         (uint32_t(p_bytes[3]) << 24);
}

inline void WriteLittle32(uint32_t p_value, uint8_t *r_bytes) {
  r_bytes[0] = uint8_t(p_value);
  r_bytes[1] = uint8_t(p_value >> 8);
  r_bytes[2] = uint8_t(p_value >> 16);
  r_bytes[3] = uint8_t(p_value >> 24);
}

inline uint32_t ReadBig32(const uint8_t *p_bytes) {
  return (uint32_t(p_bytes[0]) << 24) | (uint32_t(p_bytes[1]) << 16) | (uint32_t(p_bytes[2]) << 8) |
         uint32_t(p_bytes[3]);
}

inline void WriteBig32(uint32_t p_value, uint8_t *r_bytes) {
  r_bytes[0] = uint8_t(p_value >> 24);
  r_bytes[1] = uint8_t(p_value >> 16);
  r_bytes[2] = uint8_t(p_value >> 8);
  r_bytes[3] = uint8_t(p_value);
}

// The sines table of RFC 1321: floor(|sin(i + 1)| * 2^32).
const uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The left rotation for each of the 64 steps, four values repeating through each group of sixteen.
const uint8_t kMd5Shifts[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// The bytes after the first are zero. Its 64 bytes match the largest count PadLength can return.
const uint8_t kPadding[64] = {0x80};

// Adds p_count bytes to a 64-bit bit count kept as two 32-bit halves.
inline void AddBits(uint32_t &x_low, uint32_t &x_high, uint32_t p_count) {
  // The shift drops the top three bits of the byte count; they are added to the high half below.
  // For 0x20000000 bytes the low part is 0 and the high half gains 1.
  uint32_t t_bits = p_count << 3;
  x_low += t_bits;
  // An unsigned sum smaller than what was added has wrapped. Example: 0xfffffff8 plus 16 bits
  // gives 8, which is less than 16, so one is carried.
  if (x_low < t_bits) x_high += 1;
  x_high += p_count >> 29;
}

// Both digests take their input in 64-byte blocks: fill the context's
// buffer, run every whole block, keep the rest for later.
template <typename Context, typename Transform>
void FeedBlocks(Context &x_state, const uint8_t *p_bytes, uint32_t p_length, Transform p_transform) {
  // The bit count also tells how full the buffer is, so this must be read before AddBits changes
  // it. Between calls the buffer holds 0 to 63 bytes, never a full block.
  uint32_t t_index = (x_state.bit_count_low >> 3) & 63;
  AddBits(x_state.bit_count_low, x_state.bit_count_high, p_length);
  uint32_t t_room = 64 - t_index;
  uint32_t t_done = 0;
  // Example: with 60 bytes buffered and 10 arriving, 4 complete the block and it is run, no
  // further whole block is left, and the last 6 go to the start of the buffer. Input too short to
  // fill the buffer is just appended at t_index.
  if (p_length >= t_room) {
    memcpy(x_state.buffer + t_index, p_bytes, t_room);
    p_transform(x_state.state, x_state.buffer);
    // Whole blocks are run straight from the caller's bytes without passing through the buffer.
    for (t_done = t_room; t_done + 64 <= p_length; t_done += 64) p_transform(x_state.state, p_bytes + t_done);
    t_index = 0;
  }
  memcpy(x_state.buffer + t_index, p_bytes + t_done, p_length - t_done);
}

// How many padding bytes bring the message to 56 bytes past a block's start,
// where the 8 bytes of its bit count go.
uint32_t PadLength(uint32_t p_bit_count_low) {
  // The result is 1 to 64, never 0, because the 0x80 marker must always be added. With 55 bytes in
  // the block it is 1; with 56 the count no longer fits, so it is 64 and the padding runs into
  // another block.
  uint32_t t_index = (p_bit_count_low >> 3) & 63;
  return t_index < 56 ? 56 - t_index : 120 - t_index;
}

}  // namespace

// ---------------------------------------------------------------------------
// MD5

void KyMd5Init(KyMd5Context &x_state) {
  x_state.bit_count_low = 0;
  x_state.bit_count_high = 0;
  x_state.state[0] = 0x67452301;
  x_state.state[1] = 0xefcdab89;
  x_state.state[2] = 0x98badcfe;
  x_state.state[3] = 0x10325476;
  memset(x_state.buffer, 0, sizeof(x_state.buffer));
}

// Mixes one block into the four state words. It keeps no count and does no buffering, so callers
// must pass exactly 64 bytes.
void KyMd5Transform(uint32_t x_state[4], const uint8_t p_block[64]) {
  uint32_t t_words[16];
  for (int i = 0; i < 16; i++) t_words[i] = ReadLittle32(p_block + 4 * i);

  uint32_t a = x_state[0], b = x_state[1], c = x_state[2], d = x_state[3];
  for (int i = 0; i < 64; i++) {
    uint32_t f;
    int g;
    if (i < 16) {
      // Each group of sixteen steps has its own mixing function and its own order of reading the
      // words. Masking with 15 keeps the index in range: step 16 reads word 81 & 15 = 1, step 32
      // reads word 101 & 15 = 5.
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old a must be taken in before the words shift along, and c must receive b before b
    // changes.
    f += a + kMd5Sines[i] + t_words[g];
    a = d;
    d = c;
    c = b;
    b += RotateLeft(f, kMd5Shifts[i]);
  }
  // The block's result is added to the earlier state rather than replacing it, which chains each
  // block to all those before it.
  x_state[0] += a;
  x_state[1] += b;
  x_state[2] += c;
  x_state[3] += d;
}

void KyMd5Update(KyMd5Context &x_state, const void *p_bytes, int32_t p_length) {
  if (p_length <= 0) return;
  FeedBlocks(x_state, static_cast<const uint8_t *>(p_bytes), uint32_t(p_length), KyMd5Transform);
}

void KyMd5UpdateAll(KyMd5Context &x_state, const void *p_bytes, size_t p_length) {
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  while (p_length > 0) {
    // A piece is at most 1 GiB, which fits the signed length; 3 GiB goes in as three pieces.
    size_t t_piece = p_length > 0x40000000u ? 0x40000000u : p_length;
    KyMd5Update(x_state, t_bytes, static_cast<int32_t>(t_piece));
    t_bytes += t_piece;
    p_length -= t_piece;
  }
}

void KyMd5Final(KyMd5Context &x_state, uint8_t r_digest[16]) {
  uint8_t t_bits[8];
  // The count is saved before padding, because the Updates below add to it and the digest must
  // cover the message length alone. MD5 stores the low half first, each half little-endian.
  WriteLittle32(x_state.bit_count_low, t_bits);
  WriteLittle32(x_state.bit_count_high, t_bits + 4);

  uint32_t t_pad = PadLength(x_state.bit_count_low);
  KyMd5Update(x_state, kPadding, int32_t(t_pad));
  // These 8 bytes end exactly on a block boundary, so the last block is run here and the state
  // words are final.
  KyMd5Update(x_state, t_bits, 8);

  for (int i = 0; i < 4; i++) WriteLittle32(x_state.state[i], r_digest + 4 * i);
  // Zeros are not the starting values, so the context needs KyMd5Init before it is used again.
  memset(&x_state, 0, sizeof(x_state));
}

void KyMd5FinalCopy(const KyMd5Context &p_state, uint8_t r_digest[16]) {
  // Padding and clearing happen to the copy, so the caller can go on adding bytes.
  KyMd5Context t_copy = p_state;
  KyMd5Final(t_copy, r_digest);
}

void KyMd5Compute(const void *p_bytes, int32_t p_length, uint8_t r_digest[16]) {
  KyMd5Context t_state;
  KyMd5Init(t_state);
  KyMd5Update(t_state, p_bytes, p_length);
  KyMd5Final(t_state, r_digest);
}

// ---------------------------------------------------------------------------
// SHA-1

void KySha1Init(KySha1Context &x_state) {
  x_state.state[0] = 0x67452301;
  x_state.state[1] = 0xefcdab89;
  x_state.state[2] = 0x98badcfe;
  x_state.state[3] = 0x10325476;
  x_state.state[4] = 0xc3d2e1f0;
  x_state.bit_count_low = 0;
  x_state.bit_count_high = 0;
  memset(x_state.buffer, 0, sizeof(x_state.buffer));
}

void KySha1Transform(uint32_t x_state[5], const uint8_t p_block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = ReadBig32(p_block + 4 * i);
  // Stretches the 16 message words to 80, each made from four earlier ones, so the loop must run
  // upwards.
  for (int i = 16; i < 80; i++) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = x_state[0], b = x_state[1], c = x_state[2], d = x_state[3], e = x_state[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    // Computed from the old five words before they shift along; b is also rotated by 30 on its way
    // into c.
    uint32_t t = RotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = RotateLeft(b, 30);
    b = a;
    a = t;
  }
  x_state[0] += a;
  x_state[1] += b;
  x_state[2] += c;
  x_state[3] += d;
  x_state[4] += e;
}

void KySha1Update(KySha1Context &x_state, const void *p_bytes, uint32_t p_count) {
  if (p_count == 0) return;
  FeedBlocks(x_state, static_cast<const uint8_t *>(p_bytes), p_count, KySha1Transform);
}

void KySha1Final(KySha1Context &x_state, uint8_t r_digest[20]) {
  uint8_t t_bits[8];
  // Unlike MD5, the high half goes first and the bytes are big-endian. As there, the count is
  // saved before padding changes it.
  WriteBig32(x_state.bit_count_high, t_bits);
  WriteBig32(x_state.bit_count_low, t_bits + 4);

  uint32_t t_pad = PadLength(x_state.bit_count_low);
  KySha1Update(x_state, kPadding, t_pad);
  KySha1Update(x_state, t_bits, 8);

  for (int i = 0; i < 5; i++) WriteBig32(x_state.state[i], r_digest + 4 * i);
  memset(&x_state, 0, sizeof(x_state));
}

// ---------------------------------------------------------------------------
// UUIDs

namespace {

// Stamps the version into the top nibble of time_hi_and_version and the
// binary-10 variant into clock_seq_hi_and_reserved.
void StampVersion(KyUuidRecord &x_uuid, uint16_t p_version) {
  // Example: 0xabcd with version 4 becomes 0x4bcd, and a clock byte of 0xff becomes 0xbf.
  x_uuid.time_hi_and_version = uint16_t((x_uuid.time_hi_and_version & 0x0fff) | (p_version << 12));
  x_uuid.clock_seq_hi_and_reserved = uint8_t((x_uuid.clock_seq_hi_and_reserved & 0x3f) | 0x80);
}

// Returns -1 for anything but a hex digit, which KyUuidParse relies on to refuse a text.
int HexValue(char p_char) {
  if (p_char >= '0' && p_char <= '9') return p_char - '0';
  if (p_char >= 'a' && p_char <= 'f') return p_char - 'a' + 10;
  if (p_char >= 'A' && p_char <= 'F') return p_char - 'A' + 10;
  return -1;
}

// Reads p_digits hexadecimal digits (already validated).
uint32_t HexField(const char *p_text, int p_digits) {
  uint32_t t_value = 0;
  for (int i = 0; i < p_digits; i++) t_value = (t_value << 4) | uint32_t(HexValue(p_text[i]));
  return t_value;
}

}  // namespace

bool KyUuidGenerateRandom(KyUuidRecord &r_uuid) {
  uint8_t t_bytes[16];
  // On failure r_uuid is left as it was.
  if (!KyRandomGetBytes(sizeof(t_bytes), t_bytes)) return false;
  KyUuidFromBytes(t_bytes, r_uuid);
  StampVersion(r_uuid, 4);
  return true;
}

void KyUuidGenerateMd5(const KyUuidRecord &p_namespace, const void *p_name, uint32_t p_length, KyUuidRecord &r_uuid) {
  uint8_t t_namespace[16];
  // The namespace is hashed in its network-order bytes, so the same namespace and name give the
  // same UUID on every host.
  KyUuidToBytes(p_namespace, t_namespace);

  KyMd5Context t_state;
  KyMd5Init(t_state);
  KyMd5Update(t_state, t_namespace, 16);
  KyMd5UpdateAll(t_state, p_name, p_length);
  uint8_t t_digest[16];
  KyMd5Final(t_state, t_digest);

  KyUuidFromBytes(t_digest, r_uuid);
  StampVersion(r_uuid, 3);
}

void KyUuidGenerateSha1(const KyUuidRecord &p_namespace, const void *p_name, uint32_t p_length, KyUuidRecord &r_uuid) {
  uint8_t t_namespace[16];
  KyUuidToBytes(p_namespace, t_namespace);

  KySha1Context t_state;
  KySha1Init(t_state);
  KySha1Update(t_state, t_namespace, 16);
  KySha1Update(t_state, p_name, p_length);
  uint8_t t_digest[20];
  KySha1Final(t_state, t_digest);

  // Takes the first 16 of the 20 digest bytes; the last 4 are unused.
  KyUuidFromBytes(t_digest, r_uuid);
  StampVersion(r_uuid, 5);
}

void KyUuidFormat(const KyUuidRecord &p_uuid, char r_text[kKyUuidTextLength + 1]) {
  snprintf(r_text, kKyUuidTextLength + 1, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           static_cast<unsigned long>(p_uuid.time_low), unsigned(p_uuid.time_mid), unsigned(p_uuid.time_hi_and_version),
           unsigned(p_uuid.clock_seq_hi_and_reserved), unsigned(p_uuid.clock_seq_low), unsigned(p_uuid.node[0]),
           unsigned(p_uuid.node[1]), unsigned(p_uuid.node[2]), unsigned(p_uuid.node[3]), unsigned(p_uuid.node[4]),
           unsigned(p_uuid.node[5]));
}

bool KyUuidParse(const char *p_text, uint32_t p_length, KyUuidRecord &r_uuid) {
  if (p_text == nullptr || p_length != kKyUuidTextLength) return false;
  // The whole text is checked before any field is written, so a refused text leaves r_uuid
  // unchanged. Version and variant bits are not checked.
  for (uint32_t i = 0; i < kKyUuidTextLength; i++) {
    bool t_hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (t_hyphen_place ? p_text[i] != '-' : HexValue(p_text[i]) < 0) return false;
  }

  r_uuid.time_low = HexField(p_text, 8);
  r_uuid.time_mid = uint16_t(HexField(p_text + 9, 4));
  r_uuid.time_hi_and_version = uint16_t(HexField(p_text + 14, 4));
  // The four digits hold two one-byte fields: "8a3f" gives 0x8a and 0x3f.
  uint32_t t_clock_seq = HexField(p_text + 19, 4);
  r_uuid.clock_seq_hi_and_reserved = uint8_t(t_clock_seq >> 8);
  r_uuid.clock_seq_low = uint8_t(t_clock_seq);
  for (int i = 0; i < 6; i++) r_uuid.node[i] = uint8_t(HexField(p_text + 24 + 2 * i, 2));
  return true;
}

bool KyUuidParse(const char *p_text, KyUuidRecord &r_uuid) {
  // Checked here as well because strnlen would read through the pointer.
  if (p_text == nullptr) return false;
  // Looking one byte past the expected length is enough to refuse longer texts.
  size_t t_length = strnlen(p_text, kKyUuidTextLength + 1);
  return KyUuidParse(p_text, uint32_t(t_length), r_uuid);
}

void KyUuidToBytes(const KyUuidRecord &p_uuid, uint8_t r_bytes[16]) {
  WriteBig32(p_uuid.time_low, r_bytes);
  r_bytes[4] = uint8_t(p_uuid.time_mid >> 8);
  r_bytes[5] = uint8_t(p_uuid.time_mid);
  r_bytes[6] = uint8_t(p_uuid.time_hi_and_version >> 8);
  r_bytes[7] = uint8_t(p_uuid.time_hi_and_version);
  r_bytes[8] = p_uuid.clock_seq_hi_and_reserved;
  r_bytes[9] = p_uuid.clock_seq_low;
  memcpy(r_bytes + 10, p_uuid.node, 6);
}

// The exact inverse of KyUuidToBytes; it takes any 16 bytes and leaves the version bits as they
// come.
void KyUuidFromBytes(const uint8_t p_bytes[16], KyUuidRecord &r_uuid) {
  r_uuid.time_low = ReadBig32(p_bytes);
  r_uuid.time_mid = uint16_t((p_bytes[4] << 8) | p_bytes[5]);
  r_uuid.time_hi_and_version = uint16_t((p_bytes[6] << 8) | p_bytes[7]);
  r_uuid.clock_seq_hi_and_reserved = p_bytes[8];
  r_uuid.clock_seq_low = p_bytes[9];
  memcpy(r_uuid.node, p_bytes + 10, 6);
}
