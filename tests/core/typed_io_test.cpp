/*
 * Pins down, byte for byte, how core/typed_io.h stores numbers, compact sizes, colours, strings
 * and names, and how it reads them and plain text lines back. Written runs a writer on a growable
 * stream and returns the bytes, while Reader opens a stream on given bytes, so many tests compare
 * the stored form and then read it back. Truncated and oversized input is checked for its status
 * and for what happens to the outputs. Two global switches, Kyswapbytes for byte order and
 * Kyconvertcharset for Mac text, alter the results, so the fixture sets both before each test and
 * clears them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/typed_io.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// What a function writes, byte for byte.
Bytes Written(const std::function<int(KyStream *)> &p_writer, int p_expected_status = kKyStreamDone) {
  KyStream *t_stream = KyStreamCreateGrowable();
  // The status is checked here and the bytes are returned regardless, so a test can also show that
  // a refused write left nothing behind.
  EXPECT_EQ(p_writer(t_stream), p_expected_status);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // Taking the buffer makes this function its owner: it copies the bytes into the result and then
  // frees them.
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  Bytes t_result(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_result;
}

// The slice is only a view of p_bytes, so the vector has to outlive the stream. The caller closes
// the stream.
KyStream *Reader(const Bytes &p_bytes) {
  return KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(p_bytes.data()), static_cast<uint32_t>(p_bytes.size())));
}

Bytes Text(const std::string &p_text) { return Bytes(p_text.begin(), p_text.end()); }

// Long runs are passed as Bytes(254, 'x') with round brackets; braces would make a list of two
// bytes instead.
Bytes Join(std::initializer_list<Bytes> p_parts) {
  Bytes t_all;
  for (const Bytes &t_part : p_parts) t_all.insert(t_all.end(), t_part.begin(), t_part.end());
  return t_all;
}

class TypedIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // On a little-endian machine this puts integers into the stream with the high byte first,
    // which is what the expected bytes below assume.
    Kyswapbytes = true;
    Kyconvertcharset = false;
  }
  void TearDown() override {
    Kyswapbytes = false;
    Kyconvertcharset = false;
  }
};

TEST_F(TypedIo, IntegersAreBigEndianAndRealsAreNot) {
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteUInt32(0x12345678, s); }), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteUInt16(0xABCD, s); }), (Bytes{0xAB, 0xCD}));
  // Negative numbers go out in two's complement: -2 is 0xFFFFFFFE.
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteInt32(-2, s); }), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteInt16(-3, s); }), (Bytes{0xFF, 0xFD}));
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteInt8(-1, s); }), (Bytes{0xFF}));
  // Reals ignore the switch. 1.0 is 0x3FF0000000000000, and in little-endian order its bytes F0 3F
  // come last.
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteReal64(1.0, s); }),
            (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteReal32(1.0f, s); }), (Bytes{0, 0, 0x80, 0x3F}));

  // Nine bytes for four reads of 4, 2, 2 and 1 bytes. The signed reads must keep the sign: 0xFFFF
  // becomes -1 and 0x80 becomes -128.
  Bytes t_data = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xFF, 0xFF, 0x80};
  KyStream *t_stream = Reader(t_data);
  uint32_t t_u32;
  uint16_t t_u16;
  int16_t t_i16;
  int8_t t_i8;
  ASSERT_EQ(KyStreamReadUInt32(t_u32, t_stream), kKyStreamDone);
  ASSERT_EQ(KyStreamReadUInt16(t_u16, t_stream), kKyStreamDone);
  ASSERT_EQ(KyStreamReadInt16(t_i16, t_stream), kKyStreamDone);
  ASSERT_EQ(KyStreamReadInt8(t_i8, t_stream), kKyStreamDone);
  EXPECT_EQ(t_u32, 0x12345678u);
  EXPECT_EQ(t_u16, 0xABCD);
  EXPECT_EQ(t_i16, -1);
  EXPECT_EQ(t_i8, -128);
  KyStreamClose(t_stream);

  // Without the switch the machine order goes to the file.
  Kyswapbytes = false;
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteUInt32(0x12345678, s); }), (Bytes{0x78, 0x56, 0x34, 0x12}));
  uint32_t t_value = 0x11223344;
  // With the switch off, the swap call returns the value unchanged, so callers need not test the
  // switch themselves.
  EXPECT_EQ(KyStreamSwap32(t_value), 0x11223344u);
  Kyswapbytes = true;
  EXPECT_EQ(KyStreamSwap32(t_value), 0x44332211u);
  uint16_t t_short = 0x1122;
  // The swap both returns the result and changes its argument in place, so calling it twice on one
  // variable undoes it.
  EXPECT_EQ(KyStreamSwap16(t_short), 0x2211);
  EXPECT_EQ(t_short, 0x2211);
}

TEST_F(TypedIo, TruncatedValuesAnswerTheEndAndLeaveTheOutputAlone) {
  Bytes t_data = {1, 2, 3};
  KyStream *t_stream = Reader(t_data);
  uint32_t t_value = 77;
  // Three bytes cannot fill four. The reader must not store a partial value, so 77 survives.
  EXPECT_EQ(KyStreamReadUInt32(t_value, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_value, 77u);
  KyStreamClose(t_stream);

  t_stream = Reader(t_data);
  uint8_t t_buffer[4];
  // Unlike the typed readers, which answer kKyStreamEnd, this call treats a short read as an
  // error.
  EXPECT_EQ(KyStreamReadExactly(t_buffer, 4, t_stream), kKyStreamError) << "short is an error here";
  // Back to the start, because the failed read may have used up the bytes.
  KyStreamSetPosition(t_stream, t_stream->start);
  EXPECT_EQ(KyStreamReadExactly(t_buffer, 3, t_stream), kKyStreamDone);
  // The data is used up by now, yet asking for zero bytes still succeeds.
  EXPECT_EQ(KyStreamReadExactly(t_buffer, 0, t_stream), kKyStreamDone);
  KyStreamClose(t_stream);
}

TEST_F(TypedIo, CompactSizes) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  };
  // Values up to 0x3FFF take one big-endian word. Larger ones take two: first the low 15 bits with
  // the top bit set, then the value shifted right by 15. For 0x12345 the low 15 bits are 0x2345,
  // stored as 0xA345, and the second word is 2.
  const Case t_cases[] = {
      {0, {0x00, 0x00}},
      {0x3FFF, {0x3F, 0xFF}},
      {0x4000, {0xC0, 0x00, 0x00, 0x00}},
      {0x7FFF, {0xFF, 0xFF, 0x00, 0x00}},
      {0x8000, {0x80, 0x00, 0x00, 0x01}},
      {0x12345, {0xA3, 0x45, 0x00, 0x02}},
      {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(Written([&](KyStream *s) { return KyStreamWriteCompactUInt(t_case.value, s); }), t_case.bytes)
        << std::hex << t_case.value;
    KyStream *t_stream = Reader(t_case.bytes);
    uint32_t t_read = 0;
    EXPECT_EQ(KyStreamReadCompactUInt(t_read, t_stream), kKyStreamDone);
    EXPECT_EQ(t_read, t_case.value);
    // Checks that the reader used exactly the bytes written, neither stopping after the first word
    // nor going past the second.
    EXPECT_TRUE(KyStreamIsAtEnd(t_stream));
    KyStreamClose(t_stream);
  }

  // One word with the top bit clear is the whole value, whatever its size.
  Bytes t_one = {0x7F, 0xFF};
  KyStream *t_stream = Reader(t_one);
  uint32_t t_read = 0;
  EXPECT_EQ(KyStreamReadCompactUInt(t_read, t_stream), kKyStreamDone);
  EXPECT_EQ(t_read, 0x7FFFu);
  KyStreamClose(t_stream);

  // The set top bit of 0xC000 calls for a second word, but only one byte of it is there.
  Bytes t_cut = {0xC0, 0x00, 0x00};
  t_stream = Reader(t_cut);
  EXPECT_EQ(KyStreamReadCompactUInt(t_read, t_stream), kKyStreamEnd);
  KyStreamClose(t_stream);

  // Two words hold 15 + 16 = 31 bits, so 0x80000000 does not fit. It must be refused before
  // anything is written.
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteCompactUInt(0x80000000u, s); }, kKyStreamError), Bytes{});
}

TEST_F(TypedIo, ColoursAreThreeComponents) {
  // Pixel and flags are given values so that they would show up in the six expected bytes if they
  // were stored.
  KyColor t_color = {0x123456, 0x1234, 0xABCD, 0x00FF, 7};
  Bytes t_bytes = Written([&](KyStream *s) { return KyStreamWriteColor(t_color, s); });
  EXPECT_EQ(t_bytes, (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}));
  KyStream *t_stream = Reader(t_bytes);
  // Pixel and flags start with odd values, which must survive the read.
  KyColor t_read = {0xDEAD, 0, 0, 0, 3};
  ASSERT_EQ(KyStreamReadColor(t_read, t_stream), kKyStreamDone);
  EXPECT_EQ(t_read.red, 0x1234);
  EXPECT_EQ(t_read.green, 0xABCD);
  EXPECT_EQ(t_read.blue, 0x00FF);
  EXPECT_EQ(t_read.pixel, 0xDEADu) << "the pixel is not stored";
  EXPECT_EQ(t_read.flags, 3);
  KyStreamClose(t_stream);
}

TEST_F(TypedIo, StringEncodings) {
  struct Case {
    std::string text;
    bool absent;
    // Size of the length field in bytes. 1, 2 and 4 are valid; for 3 the writer stores nothing and
    // still reports success.
    uint32_t prefix;
    bool terminated;
    Bytes bytes;
  };
  // 300 is too long for a one-byte length but fits a two-byte one, and 70000 is too long for two
  // bytes, so these texts test the cutting.
  std::string t_300(300, 'x');
  std::string t_70000(70000, 'y');
  // The length counts the terminator, so "abc" is stored with 4. Empty and null text give only a
  // zero length, with no terminator after it. Text that is too long is cut so that text and
  // terminator together fit: 254 + 1 = 255 for one byte, 65534 + 1 = 65535 for two. With room, 300
  // + 1 = 301 is 0x012D.
  const Case t_cases[] = {
      {"abc", false, 2, true, {0x00, 0x04, 'a', 'b', 'c', 0x00}},
      {"", false, 2, true, {0x00, 0x00}},
      {"", true, 2, true, {0x00, 0x00}},
      {"abc", false, 1, false, {0x03, 'a', 'b', 'c'}},
      {"ab", false, 4, true, {0x00, 0x00, 0x00, 0x03, 'a', 'b', 0x00}},
      {"", false, 1, true, {0x00}},
      {t_300, false, 1, true, Join({{0xFF}, Bytes(254, 'x'), {0x00}})},
      {t_300, false, 1, false, Join({{0xFF}, Bytes(255, 'x')})},
      {t_300, false, 2, true, Join({{0x01, 0x2D}, Bytes(300, 'x'), {0x00}})},
      {t_70000, false, 2, true, Join({{0xFF, 0xFF}, Bytes(65534, 'y'), {0x00}})},
      {"abc", false, 3, true, {}},
  };
  for (const Case &t_case : t_cases) {
    KyStringSlice t_slice =
        t_case.absent ? KyStringSliceMake(nullptr, 0)
                      : KyStringSliceMake(t_case.text.data(), static_cast<uint32_t>(t_case.text.size()));
    EXPECT_EQ(Written([&](KyStream *s) { return KyStreamWriteString(t_slice, t_case.prefix, t_case.terminated, s); }),
              t_case.bytes)
        << t_case.text.size() << " bytes, prefix " << t_case.prefix;
  }
  // A null C string is written like an empty one. The C string writer always adds the terminator,
  // so "hi" gets length 3.
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteCString(nullptr, 2, s); }), (Bytes{0, 0}));
  EXPECT_EQ(Written([](KyStream *s) { return KyStreamWriteCString("hi", 1, s); }), (Bytes{3, 'h', 'i', 0}));
}

TEST_F(TypedIo, StringsReadBackAndAreAlwaysNulTerminated) {
  struct Case {
    Bytes bytes;
    uint32_t prefix;
    bool terminated;
    int status;
    // Tells a null result from an allocated empty text, which compare equal as text.
    bool null_text;
    std::string text;
  };
  // For terminated text the stored length includes the terminator, so a length of 3 yields two
  // characters, and without a terminator it yields three. A length of 0 gives null, while a length
  // of 1 gives an allocated empty text.
  const Case t_cases[] = {
      {{0x00, 0x04, 'a', 'b', 'c', 0x00}, 2, true, kKyStreamDone, false, "abc"},
      {{0x00, 0x00}, 2, true, kKyStreamDone, true, ""},
      {{0x01, 0x00}, 1, true, kKyStreamDone, false, ""},  // allocated empty text, not null
      {{0x03, 'a', 'b', 'X'}, 1, true, kKyStreamDone, false, "ab"},  // a stored terminator that is not 0
      {{0x03, 'a', 'b', 'c'}, 1, false, kKyStreamDone, false, "abc"},
      {{0x00, 0x00, 0x00, 0x02, 'q', 0}, 4, true, kKyStreamDone, false, "q"},
      {{0x00, 0x09, 'a', 'b'}, 2, true, kKyStreamEnd, true, ""},  // ends inside the text
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 4, true, kKyStreamEnd, true, ""},  // a hostile length
      {{0x00}, 2, true, kKyStreamEnd, true, ""},  // ends inside the length
      {{'z'}, 7, true, kKyStreamDone, true, ""},  // no such prefix: no string, nothing read
  };
  for (const Case &t_case : t_cases) {
    KyStream *t_stream = Reader(t_case.bytes);
    // Both outputs start with wrong values, so the checks show that the reader sets them in every
    // case, failures included.
    char *t_chars = reinterpret_cast<char *>(1);
    uint32_t t_length = 99;
    EXPECT_EQ(KyStreamReadString(t_chars, t_length, t_case.prefix, t_case.terminated, false, t_stream), t_case.status);
    EXPECT_EQ(t_chars == nullptr, t_case.null_text) << t_case.text;
    if (t_chars != nullptr) {
      EXPECT_EQ(std::string(t_chars, t_length), t_case.text);
      // The returned length leaves the terminator out, and this byte must be 0 even when the
      // stream held no terminator or a different byte.
      EXPECT_EQ(t_chars[t_length], '\0');
    } else {
      EXPECT_EQ(t_length, 0u);
    }
    KyMemoryFree(t_chars);
    KyStreamClose(t_stream);
  }
}

// A stream whose size nobody knows, so a hostile length cannot be refused up
// front: the reader must grow with what arrives, not allocate the length.
struct Trickle {
  Bytes bytes;
  size_t position = 0;
  // The biggest single read asked for, which shows how far ahead of the data the reader allocates.
  size_t largest_request = 0;
};

int TrickleRead(void *p_context, void *r_destination, size_t p_count, size_t &r_delivered) {
  Trickle *t_source = static_cast<Trickle *>(p_context);
  if (p_count > t_source->largest_request) t_source->largest_request = p_count;
  size_t t_left = t_source->bytes.size() - t_source->position;
  size_t t_count = p_count < t_left ? p_count : t_left;
  memcpy(r_destination, t_source->bytes.data() + t_source->position, t_count);
  t_source->position += t_count;
  // Success is reported even when fewer bytes, or none, are delivered. The count is the only sign
  // that the data has run out.
  r_delivered = t_count;
  return kKyStreamDone;
}

TEST_F(TypedIo, HostileLengthsOnStreamsOfUnknownSize) {
  const KyStreamCallbacks t_table = {TrickleRead, nullptr, nullptr, nullptr};
  Trickle t_source;
  // The length claims 0xFFFFFFF0 bytes, almost 4 GB, but only 100000 follow.
  t_source.bytes = Join({{0xFF, 0xFF, 0xFF, 0xF0}, Bytes(100000, 'a')});
  KyStream *t_stream = KyStreamCreateOnCallbacks(&t_table, &t_source);
  char *t_chars;
  uint32_t t_length;
  EXPECT_EQ(KyStreamReadString(t_chars, t_length, 4, true, false, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_chars, nullptr);
  // The limit is twice the data that exists, which leaves room for a buffer that doubles but not
  // for one sized by the claimed length.
  EXPECT_LE(t_source.largest_request, 200000u) << "the buffer grew ahead of the data";
  KyStreamClose(t_stream);

  // A long genuine string over the same kind of stream arrives whole.
  Trickle t_long;
  // 0x00030D41 is 200001: the 200000 characters and their terminator.
  t_long.bytes = Join({{0x00, 0x03, 0x0D, 0x41}, Bytes(200000, 'b'), {0x00}});
  t_stream = KyStreamCreateOnCallbacks(&t_table, &t_long);
  ASSERT_EQ(KyStreamReadString(t_chars, t_length, 4, true, false, t_stream), kKyStreamDone);
  EXPECT_EQ(t_length, 200000u);
  EXPECT_EQ(std::string(t_chars, t_length), std::string(200000, 'b'));
  KyMemoryFree(t_chars);
  KyStreamClose(t_stream);
}

TEST_F(TypedIo, MacTextIsTranslatedOnlyWhenAsked) {
  // Length 3 covers two characters and the terminator. 0x8E is the Mac code for a letter whose
  // native code is 0xE9, while 'a' is the same in both.
  Bytes t_data = {0x00, 0x03, 0x8E, 'a', 0x00};
  struct Case {
    bool convert;
    int reader;  // 0 CString, 1 raw, 2 string without translate, 3 unicode as 8-bit
    uint8_t expected;
  };
  // With the switch on, only readers 0 and 3 translate; 1 and 2 must return the stored byte. The
  // last case shows that reader 0 leaves it alone too when the switch is off.
  const Case t_cases[] = {{true, 0, 0xE9}, {true, 1, 0x8E}, {true, 2, 0x8E}, {true, 3, 0xE9}, {false, 0, 0x8E}};
  for (const Case &t_case : t_cases) {
    Kyconvertcharset = t_case.convert;
    KyStream *t_stream = Reader(t_data);
    char *t_chars = nullptr;
    uint32_t t_length;
    int t_status = t_case.reader == 0   ? KyStreamReadCString(t_chars, 2, t_stream)
                   : t_case.reader == 1 ? KyStreamReadStringRaw(t_chars, 2, t_stream)
                   : t_case.reader == 2 ? KyStreamReadString(t_chars, t_length, 2, true, false, t_stream)
                                        : KyStreamReadUnicodeString(t_chars, t_length, false, 2, t_stream);
    ASSERT_EQ(t_status, kKyStreamDone);
    ASSERT_NE(t_chars, nullptr);
    EXPECT_EQ(static_cast<uint8_t>(t_chars[0]), t_case.expected) << "reader " << t_case.reader;
    EXPECT_EQ(t_chars[1], 'a');
    EXPECT_EQ(Kyconvertcharset, t_case.convert) << "the switch is left as it was";
    KyMemoryFree(t_chars);
    KyStreamClose(t_stream);
  }
}

TEST(Charset, TablesFollowTheListedPairs) {
  // source, Mac-to-native result, native-to-Mac result.
  struct Pair {
    uint8_t from;
    uint8_t to;
  };
  // Includes bytes that stay the same, such as 0x41 and 0x0A, so a table that changes too much
  // fails as well.
  const Pair t_from_mac[] = {{0x41, 0x41}, {0x8E, 0xE9}, {0x80, 0xC4}, {0xDB, 0xA4}, {0xD2, 0x93}, {0xCA, 0xA0},
                             {0x01, 0x8A}, {0x15, 0xFE}, {0xAD, 0x0E}, {0xDF, 0x1F}, {0xF0, 0x80}, {0xFF, 0x9E},
                             {0xC4, 0x83}, {0xD9, 0x9F}, {0x0A, 0x0A}, {0x16, 0x16}};
  const Pair t_to_mac[] = {{0x41, 0x41}, {0xE9, 0x8E}, {0xC4, 0x80}, {0xA4, 0xDB}, {0x93, 0xD2}, {0xA0, 0xCA},
                           {0x8A, 0x01}, {0xFE, 0x15}, {0x0E, 0xAD}, {0x1F, 0xDF}, {0x80, 0xF0}, {0x9E, 0xFF},
                           {0x83, 0xC4}, {0x9F, 0xD9}, {0x1A, 0x1A}, {0x01, 0x01}};
  for (const Pair &t_pair : t_from_mac) {
    char t_byte = static_cast<char>(t_pair.from);
    KyCharsetFromMac(&t_byte, 1);
    EXPECT_EQ(static_cast<uint8_t>(t_byte), t_pair.to) << std::hex << int(t_pair.from);
  }
  for (const Pair &t_pair : t_to_mac) {
    char t_byte = static_cast<char>(t_pair.from);
    KyCharsetToMac(&t_byte, 1);
    EXPECT_EQ(static_cast<uint8_t>(t_byte), t_pair.to) << std::hex << int(t_pair.from);
  }
  // Every native byte survives the trip there and back, except the nine low
  // control codes whose Mac places carry native letters.
  for (int b = 0; b < 256; b++) {
    // Mac 0x01, for example, becomes native 0x8A, while native 0x01 stays 0x01 on the way to Mac.
    // The round trip therefore turns 0x01 into 0x8A.
    if ((b >= 0x01 && b <= 0x07) || b == 0x0B || b == 0x0C) continue;
    char t_byte = static_cast<char>(b);
    KyCharsetToMac(&t_byte, 1);
    KyCharsetFromMac(&t_byte, 1);
    EXPECT_EQ(static_cast<uint8_t>(t_byte), b) << std::hex << b;
  }
  // Null with a length of 0 must be accepted.
  KyCharsetToMac(nullptr, 0);
}

TEST_F(TypedIo, Utf16StringsAreBigEndianWithOneNul) {
  uint16_t t_units[2] = {0x0041, 0x00E9};
  char *t_chars = reinterpret_cast<char *>(t_units);
  // The 4 is a length in bytes, not in units. One terminating byte is added, not two, so the
  // stored length is 5.
  Bytes t_bytes = Written([&](KyStream *s) { return KyStreamWriteChars(t_chars, 4, true, 2, s); });
  EXPECT_EQ(t_bytes, (Bytes{0x00, 0x05, 0x00, 0x41, 0x00, 0xE9, 0x00}));
  EXPECT_EQ(t_units[0], 0x0041) << "the caller's text is swapped back";
  EXPECT_EQ(t_units[1], 0x00E9);

  // Switched on so that the read below can show that it has no effect on UTF-16 text: 0xE9 would
  // otherwise be open to translation.
  Kyconvertcharset = true;
  KyStream *t_stream = Reader(t_bytes);
  char *t_read = nullptr;
  uint32_t t_length = 0;
  ASSERT_EQ(KyStreamReadUnicodeString(t_read, t_length, true, 2, t_stream), kKyStreamDone);
  ASSERT_EQ(t_length, 4u);
  uint16_t t_back[2];
  // Copied into real 16-bit units instead of reading the char buffer through a cast pointer.
  memcpy(t_back, t_read, 4);
  EXPECT_EQ(t_back[0], 0x0041);
  EXPECT_EQ(t_back[1], 0x00E9) << "UTF-16 text is never translated";
  KyMemoryFree(t_read);
  KyStreamClose(t_stream);

  // 8-bit text through the same writer is written as it is.
  char t_plain[] = "ok";
  EXPECT_EQ(Written([&](KyStream *s) { return KyStreamWriteChars(t_plain, 2, false, 1, s); }),
            (Bytes{3, 'o', 'k', 0}));
}

class TypedIoNames : public TypedIo {
 protected:
  void SetUp() override {
    TypedIo::SetUp();
    ASSERT_TRUE(KyNameTableInitialize());
  }
  void TearDown() override {
    // Torn down in reverse order of SetUp: the name table first, then the switches.
    KyNameTableFinalize();
    TypedIo::TearDown();
  }
};

TEST_F(TypedIoNames, NamesRoundTripAsInternedRecords) {
  KyName *t_name = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("Hello", t_name));
  Bytes t_bytes = Written([&](KyStream *s) { return KyStreamWriteName(t_name, 2, s); });
  EXPECT_EQ(t_bytes, (Bytes{0x00, 0x06, 'H', 'e', 'l', 'l', 'o', 0x00}));
  KyStream *t_stream = Reader(t_bytes);
  KyName *t_read = nullptr;
  ASSERT_EQ(KyStreamReadName(t_read, 2, t_stream), kKyStreamDone);
  // Names are interned, so equal text gives the same record and comparing pointers is enough. The
  // read adds a reference of its own, which is released separately from t_name.
  EXPECT_EQ(t_read, t_name);
  KyNameRelease(t_read);
  KyStreamClose(t_stream);

  KyName *t_empty = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("", t_empty));
  EXPECT_EQ(Written([&](KyStream *s) { return KyStreamWriteName(t_empty, 2, s); }), (Bytes{0x00, 0x00}));
  Bytes t_none = {0x00, 0x00};
  t_stream = Reader(t_none);
  t_read = nullptr;
  ASSERT_EQ(KyStreamReadName(t_read, 2, t_stream), kKyStreamDone);
  // A zero length reads back as the record of the empty name, not as null.
  EXPECT_EQ(t_read, t_empty);
  KyNameRelease(t_read);
  KyStreamClose(t_stream);

  Bytes t_cut = {0x00, 0x06, 'H', 'e'};
  t_stream = Reader(t_cut);
  // Serves only as a marker for the failed read. It holds no extra reference, so t_read is not
  // released afterwards.
  t_read = t_name;
  EXPECT_EQ(KyStreamReadName(t_read, 2, t_stream), kKyStreamEnd);
  EXPECT_EQ(t_read, t_name) << "untouched on failure";
  KyStreamClose(t_stream);

  KyNameRelease(t_empty);
  KyNameRelease(t_name);
}

TEST_F(TypedIo, ReadLine) {
  struct Case {
    std::string data;
    uint32_t size;
    std::vector<std::string> lines;  // successive reads until the end
  };
  // The newline stays in the line, and a newline at the very start does not end it, so "\nabc\n"
  // is one line. Size includes the NUL: with size 4, "abc" fills the buffer and 'd' is lost, then
  // "efg" and 'h' is lost, then the newline alone. With size 3 the byte lost at each cut is the
  // newline itself.
  const Case t_cases[] = {
      {"abc\ndef", 100, {"abc\n", "def"}},
      {"\nabc\nx", 100, {"\nabc\n", "x"}},
      {"a\r\nb\n", 100, {"a\r\n", "b\n"}},
      {"abcdefgh\n", 4, {"abc", "efg", "\n"}},  // the byte at each cut is consumed
      {"ab\ncd\n", 3, {"ab", "cd"}},
      {"", 10, {}},
  };
  for (const Case &t_case : t_cases) {
    Bytes t_data = Text(t_case.data);
    KyStream *t_stream = Reader(t_data);
    std::vector<std::string> t_lines;
    std::vector<char> t_buffer(t_case.size);
    // A limit on the reads, so a reader that never reports the end fails the comparison instead of
    // looping forever.
    for (int t_guard = 0; t_guard < 10; t_guard++) {
      int t_status = KyStreamReadLine(t_buffer.data(), t_case.size, t_stream);
      ASSERT_NE(t_status, kKyStreamError);
      if (t_status == kKyStreamEnd) {
        EXPECT_EQ(t_buffer[0], '\0') << "nothing left gives the empty text";
        break;
      }
      // Copies up to the NUL, so each line must be terminated even when the buffer is full.
      t_lines.push_back(t_buffer.data());
    }
    EXPECT_EQ(t_lines, t_case.lines) << t_case.data;
    KyStreamClose(t_stream);
  }
  char t_byte;
  // A size of 0 leaves no room even for the NUL, so the call must answer with an error.
  EXPECT_EQ(KyStreamReadLine(&t_byte, 0, nullptr), kKyStreamError);
}

TEST_F(TypedIo, SetPositionIsClampedToTheData) {
  Bytes t_data = Text("0123456789");
  KyStream *t_stream = Reader(t_data);
  KyStreamSetPosition(t_stream, t_stream->start + 4);
  EXPECT_EQ(KyStreamTell(t_stream), 4);
  // Positions past the data stop at its end, here 10, and null below goes to the start.
  KyStreamSetPosition(t_stream, t_stream->start + 400);
  EXPECT_EQ(KyStreamTell(t_stream), 10);
  KyStreamSetPosition(t_stream, nullptr);
  EXPECT_EQ(KyStreamTell(t_stream), 0);
  KyStreamClose(t_stream);
}

TEST_F(TypedIo, ReadRestTakesEverythingLeft) {
  Bytes t_data = Text("hello world");
  KyStream *t_stream = Reader(t_data);
  // Skips "hel", leaving 8 of the 11 bytes.
  ASSERT_EQ(KyStreamSeekAbsolute(t_stream, 3), kKyStreamDone);
  KyEvalContext t_context;
  ASSERT_EQ(KyStreamReadRest(t_stream, t_context), kKyStreamDone);
  KyStringSlice t_text = t_context.getstring();
  // Built from pointer and length, without relying on a NUL after the text. It is compared before
  // the next read stores a new result in the context.
  EXPECT_EQ(std::string(t_text.chars, t_text.length), "lo world");
  EXPECT_TRUE(KyStreamIsAtEnd(t_stream));
  // With nothing left the call still succeeds and gives an empty string rather than kKyStreamEnd,
  // so callers need no special case for an exhausted stream.
  ASSERT_EQ(KyStreamReadRest(t_stream, t_context), kKyStreamDone);
  EXPECT_EQ(t_context.getstring().length, 0u);
  EXPECT_EQ(t_context.getformat(), kKyValueFormatString);
  KyStreamClose(t_stream);
}

}  // namespace
