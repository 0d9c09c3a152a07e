// Message digests (MD5, SHA-1) and UUIDs: small self-contained routines shared
// by the capsule reader, the single-instance identity and the script functions
// md5Digest, sha1Digest and uuid.
//
// Both digest states are plain records: copying one gives an independent
// state, which is how a digest of "everything so far" is taken while reading
// goes on.
#ifndef KY_BUILTINS_DIGEST_H
#define KY_BUILTINS_DIGEST_H

#include <cstddef>
#include <cstdint>

struct KyMd5Context {
  uint32_t bit_count_low;
  uint32_t bit_count_high;
  uint32_t state[4];  // A, B, C, D
  uint8_t buffer[64];
};

void KyMd5Init(KyMd5Context &x_state);
// A length of zero or less adds nothing.
void KyMd5Update(KyMd5Context &x_state, const void *p_bytes, int32_t p_length);
// Adds bytes of any length, in pieces the signed count can take.
void KyMd5UpdateAll(KyMd5Context &x_state, const void *p_bytes, size_t p_length);
// Pads and writes the 16-byte digest; the state is used up afterwards.
void KyMd5Final(KyMd5Context &x_state, uint8_t r_digest[16]);
// The digest of what was added so far; the state stays usable.
void KyMd5FinalCopy(const KyMd5Context &p_state, uint8_t r_digest[16]);
void KyMd5Compute(const void *p_bytes, int32_t p_length, uint8_t r_digest[16]);
void KyMd5Transform(uint32_t x_state[4], const uint8_t p_block[64]);

struct KySha1Context {
  uint32_t state[5];  // H0 .. H4
  uint32_t bit_count_low;
  uint32_t bit_count_high;
  uint8_t buffer[64];
};

void KySha1Init(KySha1Context &x_state);
void KySha1Update(KySha1Context &x_state, const void *p_bytes, uint32_t p_count);
// Pads and writes the 20-byte digest (big-endian words); the state is used up.
void KySha1Final(KySha1Context &x_state, uint8_t r_digest[20]);
void KySha1Transform(uint32_t x_state[5], const uint8_t p_block[64]);

// The fields of a UUID in host order.
struct KyUuidRecord {
  uint32_t time_low;
  uint16_t time_mid;
  uint16_t time_hi_and_version;
  uint8_t clock_seq_hi_and_reserved;
  uint8_t clock_seq_low;
  uint8_t node[6];
};

enum : uint32_t { kKyUuidTextLength = 36 };

// Version 4 from 16 random bytes; false when no random bytes could be had.
bool KyUuidGenerateRandom(KyUuidRecord &r_uuid);
// Versions 3 (MD5) and 5 (SHA-1) from a namespace and a name.
void KyUuidGenerateMd5(const KyUuidRecord &p_namespace, const void *p_name, uint32_t p_length, KyUuidRecord &r_uuid);
void KyUuidGenerateSha1(const KyUuidRecord &p_namespace, const void *p_name, uint32_t p_length, KyUuidRecord &r_uuid);
// Writes the 36-character lower-case text and a terminating NUL.
void KyUuidFormat(const KyUuidRecord &p_uuid, char r_text[kKyUuidTextLength + 1]);
// True only for exactly 36 characters: hyphens at 8, 13, 18 and 23, hex digits
// (either case) elsewhere. The text need not be NUL-terminated.
bool KyUuidParse(const char *p_text, uint32_t p_length, KyUuidRecord &r_uuid);
bool KyUuidParse(const char *p_text, KyUuidRecord &r_uuid);
// The 16-byte network-order form and back.
void KyUuidToBytes(const KyUuidRecord &p_uuid, uint8_t r_bytes[16]);
void KyUuidFromBytes(const uint8_t p_bytes[16], KyUuidRecord &r_uuid);

#endif
