/*
 * Checks the MD5, SHA-1 and UUID routines against known answers and against one another. The
 * digest tests feed bytes through a context in the order init, update, final and compare the
 * digest as hex text, either with a table or with the result of a single call. The UUID tests use
 * a formatting and a parsing helper that carry expectations of their own, so a missing terminator
 * or a refused text is reported even when the calling test does not look for it. The tests share
 * only constant data and do not depend on their order.
 */
#include "builtins/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The high four bits come first, so 0xd4 gives "d4" and 0x0f keeps its leading zero as "0f": two
// characters per byte, whatever the value.
std::string Hex(const uint8_t *p_bytes, size_t p_count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string t_text;
  for (size_t i = 0; i < p_count; i++) {
    t_text += kDigits[p_bytes[i] >> 4];
    t_text += kDigits[p_bytes[i] & 15];
  }
  return t_text;
}

// Uses the one-call form, so the piecewise test compares it with a separate init, update and
// final. The length is passed as a signed 32-bit number, which the longest input here, a million
// bytes, fits easily.
std::string Md5Hex(const std::string &p_input) {
  uint8_t t_digest[16];
  KyMd5Compute(p_input.data(), int32_t(p_input.size()), t_digest);
  return Hex(t_digest, 16);
}

// Goes through the context with exactly one update, which makes it the reference for the test that
// splits the same input into many.
std::string Sha1Hex(const std::string &p_input) {
  KySha1Context t_state;
  KySha1Init(t_state);
  KySha1Update(t_state, p_input.data(), uint32_t(p_input.size()));
  uint8_t t_digest[20];
  KySha1Final(t_state, t_digest);
  return Hex(t_digest, 20);
}

// Either digest may be null, not just the SHA-1 one: the 56-byte two-block message has no MD5
// entry. Rows are skipped per digest, so a new row needs only one of them.
struct Vector {
  std::string input;
  const char *md5;
  const char *sha1;  // null when the published suite gives none
};

// RFC 1321's suite, FIPS 180's "abc" and two-block message, and inputs whose
// lengths sit on either side of the padding boundaries (55/56 and 119/120
// bytes need one more block for the length, 64 fills one exactly).
const std::vector<Vector> &Vectors() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid and the million-byte input is not made again.
  static const std::vector<Vector> t_vectors = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", nullptr},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", nullptr},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", nullptr},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", nullptr},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", nullptr},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", nullptr, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435", "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613", "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537", "f34c1488385346a55709ba056ddd08280dd4c6d6"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  return t_vectors;
}

TEST(DigestTest, PublishedVectors) {
  for (const Vector &t_vector : Vectors()) {
    // Length 56 names two rows, the two-block message and the run of 56 'a's; the digest in the
    // failure tells them apart.
    SCOPED_TRACE("input length " + std::to_string(t_vector.input.size()));
    if (t_vector.md5 != nullptr) {
      EXPECT_EQ(Md5Hex(t_vector.input), t_vector.md5);
    }
    if (t_vector.sha1 != nullptr) {
      EXPECT_EQ(Sha1Hex(t_vector.input), t_vector.sha1);
    }
  }
}

// Splitting the input at awkward places must not change the digest: pieces
// that straddle, fill and overfill the block buffer.
TEST(DigestTest, PiecewiseUpdatesMatchOneUpdate) {
  std::string t_input;
  // The value wraps at 256: i = 36 gives 255 and i = 37 gives 6. As 7 is odd, the pattern repeats
  // only after 256 bytes, so neighbouring 64-byte blocks differ and a swapped or repeated block
  // would change the digest.
  for (int i = 0; i < 1000; i++) t_input += char(i * 7 + 3);
  const size_t kPieces[] = {1, 3, 55, 63, 64, 65, 127, 200};

  for (size_t t_piece : kPieces) {
    SCOPED_TRACE("piece " + std::to_string(t_piece));
    KyMd5Context t_md5;
    KySha1Context t_sha1;
    KyMd5Init(t_md5);
    KySha1Init(t_sha1);
    for (size_t t_at = 0; t_at < t_input.size(); t_at += t_piece) {
      // The last piece may be short: pieces of 63 leave 1000 - 945 = 55 bytes. Without the minimum
      // the update would read past the end of the input.
      size_t t_count = std::min(t_piece, t_input.size() - t_at);
      KyMd5Update(t_md5, t_input.data() + t_at, int32_t(t_count));
      KySha1Update(t_sha1, t_input.data() + t_at, uint32_t(t_count));
    }
    uint8_t t_md5_digest[16], t_sha1_digest[20];
    KyMd5Final(t_md5, t_md5_digest);
    KySha1Final(t_sha1, t_sha1_digest);
    EXPECT_EQ(Hex(t_md5_digest, 16), Md5Hex(t_input));
    EXPECT_EQ(Hex(t_sha1_digest, 20), Sha1Hex(t_input));
  }
}

// Taking a digest midway must not pad or close the running state. After "abc" the other 23 letters
// are added, and the end result has to be the digest of the whole 26-letter alphabet.
TEST(DigestTest, Md5FinalCopyLeavesTheStateUsable) {
  KyMd5Context t_state;
  KyMd5Init(t_state);
  KyMd5Update(t_state, "abc", 3);

  uint8_t t_so_far[16];
  KyMd5FinalCopy(t_state, t_so_far);
  EXPECT_EQ(Hex(t_so_far, 16), "900150983cd24fb0d6963f7d28e17f72");

  KyMd5Update(t_state, "defghijklmnopqrstuvwxyz", 23);
  uint8_t t_final[16];
  KyMd5Final(t_state, t_final);
  EXPECT_EQ(Hex(t_final, 16), "c3fcd3d76192e4007dfb496cca67e13b");
}

// The MD5 length is signed, so a negative one can be passed. Both updates must leave the state
// untouched, which gives the digest of empty input.
TEST(DigestTest, Md5IgnoresLengthsOfZeroOrLess) {
  KyMd5Context t_state;
  KyMd5Init(t_state);
  KyMd5Update(t_state, "abc", 0);
  KyMd5Update(t_state, "abc", -5);
  uint8_t t_digest[16];
  KyMd5Final(t_state, t_digest);
  EXPECT_EQ(Hex(t_digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

// ---------------------------------------------------------------------------

std::string Format(const KyUuidRecord &p_uuid) {
  char t_text[kKyUuidTextLength + 1];
  // Filling with 'x' first means the zero found at the end can only have been written by the
  // formatter, not left over on the stack.
  memset(t_text, 'x', sizeof(t_text));
  KyUuidFormat(p_uuid, t_text);
  EXPECT_EQ(t_text[kKyUuidTextLength], '\0');
  return t_text;
}

// Uses EXPECT because gtest's ASSERT macros work only in functions that return void. After a
// refused text the caller still gets a record, whose fields then mean nothing.
KyUuidRecord Parse(const char *p_text) {
  KyUuidRecord t_uuid;
  EXPECT_TRUE(KyUuidParse(p_text, t_uuid)) << p_text;
  return t_uuid;
}

const char kDnsNamespace[] = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// The first digit of the third group shows the version, 3 for the MD5 form ("3369") and 5 for the
// SHA-1 form ("5f55"). The name's length leaves out the terminating zero, which would otherwise be
// hashed too.
TEST(UuidTest, NameBasedVectors) {
  struct Case {
    const char *name;
    const char *md5;
    const char *sha1;
  };
  const Case kCases[] = {
      {"abc", "5bd670ce-29c8-3369-a8a1-10ce44c7259e", "6cb8e707-0fc5-5f55-88d4-d4fed43e64a8"},
      {"www.example.com", "5df41881-3aed-3515-88a7-2f4a814cf09e", "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
  };
  KyUuidRecord t_namespace = Parse(kDnsNamespace);
  for (const Case &t_case : kCases) {
    KyUuidRecord t_uuid;
    KyUuidGenerateMd5(t_namespace, t_case.name, uint32_t(strlen(t_case.name)), t_uuid);
    EXPECT_EQ(Format(t_uuid), t_case.md5);
    KyUuidGenerateSha1(t_namespace, t_case.name, uint32_t(strlen(t_case.name)), t_uuid);
    EXPECT_EQ(Format(t_uuid), t_case.sha1);
  }
}

TEST(UuidTest, RandomUuidsCarryVersionFourAndTheVariant) {
  std::string t_previous;
  for (int i = 0; i < 64; i++) {
    KyUuidRecord t_uuid;
    // Asserts, so that the fields of a record that was never filled are not examined.
    ASSERT_TRUE(KyUuidGenerateRandom(t_uuid));
    EXPECT_EQ(t_uuid.time_hi_and_version >> 12, 4);
    // The top two bits must be 10, so the fourth group of the text begins with 8, 9, a or b.
    EXPECT_EQ(t_uuid.clock_seq_hi_and_reserved & 0xc0, 0x80);
    std::string t_text = Format(t_uuid);
    // Index 14 is the start of the third group: eight digits, a hyphen, four digits and a hyphen
    // come before it.
    EXPECT_EQ(t_text[14], '4');
    EXPECT_NE(t_text, t_previous);
    t_previous = t_text;
  }
}

TEST(UuidTest, TextIsLowerCaseAndParsingAcceptsEitherCase) {
  KyUuidRecord t_upper = Parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(Format(t_upper), kDnsNamespace);
  EXPECT_EQ(t_upper.time_low, 0x6ba7b810u);
  EXPECT_EQ(t_upper.time_mid, 0x9dad);
  EXPECT_EQ(t_upper.time_hi_and_version, 0x11d1);
  EXPECT_EQ(t_upper.clock_seq_hi_and_reserved, 0x80);
  EXPECT_EQ(t_upper.clock_seq_low, 0xb4);
  EXPECT_EQ(t_upper.node[0], 0x00);
  EXPECT_EQ(t_upper.node[5], 0xc8);
}

TEST(UuidTest, ParseRefusesMalformedTexts) {
  const char *kBad[] = {
      "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 35 characters
      "6ba7b810-9dad-11d1-80b4-00c04fd430c8a",  // 37
      "6ba7b81-09dad-11d1-80b4-00c04fd430c8",   // hyphen one place early
      "6ba7b810-9dad1-1d1-80b4-00c04fd430c8",   // hyphen one place late
      "6ba7b810-9dad-11d1-80b4-00c04fd430cg",   // not a hex digit
      "6ba7b810-9dad-11d1-80b4+00c04fd430c8",   // wrong separator
      " 6ba7b810-9dad-11d1-80b4-00c04fd430c",   // blank counts as a character
      "",
  };
  for (const char *t_text : kBad) {
    KyUuidRecord t_uuid;
    EXPECT_FALSE(KyUuidParse(t_text, t_uuid)) << t_text;
  }
  KyUuidRecord t_uuid;
  EXPECT_FALSE(KyUuidParse(nullptr, t_uuid));
  // The counted form looks only at its own bytes.
  std::string t_padded = std::string(kDnsNamespace) + "junk";
  EXPECT_TRUE(KyUuidParse(t_padded.data(), kKyUuidTextLength, t_uuid));
  // One byte more takes in the 'j' of "junk". The counted form needs exactly the length of a UUID
  // text and does not stop at a valid beginning.
  EXPECT_FALSE(KyUuidParse(t_padded.data(), kKyUuidTextLength + 1, t_uuid));
}

TEST(UuidTest, TextAndByteFormsRoundTrip) {
  // Nearly every byte differs, so a wrong order shows: the first field must come out as fe dc ba
  // 98, highest byte first, whatever the machine's own byte order.
  KyUuidRecord t_uuid = {0xfedcba98u, 0x7654, 0x3210, 0x8f, 0x01, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xff}};

  uint8_t t_bytes[16];
  KyUuidToBytes(t_uuid, t_bytes);
  EXPECT_EQ(Hex(t_bytes, 16), "fedcba98765432108f01001122aabbff");

  KyUuidRecord t_back;
  KyUuidFromBytes(t_bytes, t_back);
  EXPECT_EQ(memcmp(&t_back, &t_uuid, sizeof(t_uuid)), 0);

  KyUuidRecord t_parsed = Parse(Format(t_uuid).c_str());
  EXPECT_EQ(Format(t_parsed), "fedcba98-7654-3210-8f01-001122aabbff");
  EXPECT_EQ(memcmp(&t_parsed, &t_uuid, sizeof(t_uuid)), 0);
}

}  // namespace
