// The legacy compressed form: its run-length codes byte for byte, the shape
// the encoder picks for each kind of bitmap, and the decoder on codes that
// are short, damaged or name colours that are not there.
#include "images/compressed_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/memory.h"
#include "tests/graphics/bitmap_maker.h"
#include "tests/support/allocation_failures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr own a record, so that an ASSERT leaving a test early still frees it.
struct RecordDeleter {
  void operator()(KyCompressedImage *p_record) const { KyCompressedImageDestroy(p_record); }
};
using OwnedRecord = std::unique_ptr<KyCompressedImage, RecordDeleter>;

// Copies the code into a vector and frees the encoder's buffer, so callers own nothing. An empty
// input gives an empty vector, as a null pointer with size 0 is a valid empty range.
Bytes EncodeBytes(const Bytes &p_bytes) {
  uint8_t *t_code = nullptr;
  uint32_t t_size = 0;
  EXPECT_TRUE(KyRunLengthEncodeBytes(p_bytes.data(), static_cast<uint32_t>(p_bytes.size()), t_code, t_size));
  Bytes t_result(t_code, t_code + t_size);
  KyMemoryFree(t_code);
  return t_result;
}

// The encoder takes its length in bytes, not pixels: three pixels are passed as 12.
Bytes EncodePixels(const std::vector<uint32_t> &p_pixels) {
  uint8_t *t_code = nullptr;
  uint32_t t_size = 0;
  EXPECT_TRUE(KyRunLengthEncodePixels(p_pixels.data(), static_cast<uint32_t>(p_pixels.size() * 4), t_code, t_size));
  Bytes t_result(t_code, t_code + t_size);
  KyMemoryFree(t_code);
  return t_result;
}

// A failed compression is only recorded here and the owner returned is then null, so a caller that
// reads the record's fields relies on success.
OwnedRecord Compress(const KyBitmap *p_bitmap) {
  KyCompressedImage *t_record = nullptr;
  EXPECT_TRUE(KyCompressedImageCompressLegacy(p_bitmap, t_record));
  return OwnedRecord(t_record);
}

// A legacy record of the given pixel code and nothing else.
OwnedRecord RecordWithData(uint32_t p_width, uint32_t p_height, const Bytes &p_code) {
  KyCompressedImage *t_record = nullptr;
  EXPECT_TRUE(KyCompressedImageCreate(kKyImageCompressionNone, t_record));
  t_record->width = p_width;
  t_record->height = p_height;
  void *t_data = nullptr;
  // The record gets a heap copy of its own, so p_code may be a temporary, as it is in the tests
  // below.
  EXPECT_TRUE(KyMemoryAllocateCopy(p_code.data(), p_code.size(), t_data));
  t_record->data = static_cast<uint8_t *>(t_data);
  t_record->size = static_cast<uint32_t>(p_code.size());
  return OwnedRecord(t_record);
}

// Answers null when the decoder refuses the record, which the damage test compares against.
KyOwnedBitmap Decompress(const KyCompressedImage *p_record) {
  KyBitmap *t_bitmap = nullptr;
  if (!KyCompressedImageDecompress(p_record, t_bitmap)) return nullptr;
  return KyOwnedBitmap(t_bitmap);
}

// What decoding must give back: fully transparent pixels come back as 0.
std::vector<uint32_t> Normalised(std::vector<uint32_t> p_pixels) {
  // The colour under a zero alpha is not kept: 0x00123456 is expected back as 0, while any other
  // alpha leaves the pixel alone.
  for (uint32_t &t_pixel : p_pixels)
    if ((t_pixel >> 24) == 0) t_pixel = 0;
  return p_pixels;
}

// A packet opens with a count byte. With the high bit set, the low seven bits count a run and one
// value follows; with it clear, that many literal values follow. Seven bits reach 127, so 200
// equal bytes split into 0xFF (127) and 0xC9 (73).
TEST(RunLengthCode, BytesEncodeAsTheTableSays) {
  const uint8_t A = 0x41, B = 0x42, C = 0x43;
  struct Case {
    Bytes input, code;
  } t_cases[] = {
      {{A, A, A, B, C, C}, {0x83, A, 0x01, B, 0x82, C}},
      {Bytes(200, A), {0xFF, A, 0xC9, A}},
      {{A, B}, {0x02, A, B}},
      // The worst case: one byte takes two.
      {{A}, {0x01, A}},
      {{A, B, B}, {0x01, A, 0x82, B}},
      {{}, {}},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_EQ(EncodeBytes(t_case.input), t_case.code);
    // One byte longer than the capacity passed below, so a write past the end would change the
    // 0xEE guard. It also gives the empty case a real buffer.
    Bytes t_back(t_case.input.size() + 1, 0xEE);
    ASSERT_TRUE(KyRunLengthDecodeBytes(t_case.code.data(), static_cast<uint32_t>(t_case.code.size()),
                                       t_back.data(), static_cast<uint32_t>(t_case.input.size())));
    // Exactly the decoded bytes are written.
    EXPECT_EQ(Bytes(t_back.begin(), t_back.end() - 1), t_case.input);
    EXPECT_EQ(t_back.back(), 0xEE);
  }
}

// Counts are in pixels and each pixel is stored high byte first. Where the byte code writes two
// different bytes as one literal of 2, the pixel code closes the literal before the last pixel: P,
// Q become two literals of 1, and P, Q, R a literal of 2 and one of 1. Runs still take in the last
// pixel, as 0x83 shows.
TEST(RunLengthCode, PixelsNeverJoinTheLastPixelToALiteral) {
  const uint32_t P = 0x11223344, Q = 0xFF000000, R = 0x00000001;
  EXPECT_EQ(EncodePixels({P, Q}), (Bytes{0x01, 0x11, 0x22, 0x33, 0x44, 0x01, 0xFF, 0, 0, 0}));
  EXPECT_EQ(EncodePixels({P, Q, R}), (Bytes{0x02, 0x11, 0x22, 0x33, 0x44, 0xFF, 0, 0, 0, 0x01, 0, 0, 0, 1}));
  EXPECT_EQ(EncodePixels({P, P, P}), (Bytes{0x83, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(EncodePixels({R}), (Bytes{0x01, 0, 0, 0, 1}));
}

// The fixed seed makes every run of the test use the same data. Lengths go from 0 to 699, beyond
// the 127 values one packet can count, so long runs have to be split and joined again.
TEST(RunLengthCode, RandomDataRoundTripsInBothFlavours) {
  std::mt19937 t_random(7);
  for (int t_round = 0; t_round < 400; t_round++) {
    uint32_t t_length = t_random() % 700, t_alphabet = 1 + t_random() % 4;
    Bytes t_bytes(t_length);
    std::vector<uint32_t> t_pixels(t_length);
    // Few values, sometimes repeated at length, give runs of every size.
    uint32_t t_value = 0;
    for (uint32_t i = 0; i < t_length; i++) {
      // One step in three keeps the previous value, and a new draw may repeat it too. With an
      // alphabet of 1 the whole input is a single run of zeros.
      if (t_random() % 3 != 0) t_value = t_random() % t_alphabet;
      t_bytes[i] = static_cast<uint8_t>(t_value * 0x51);
      t_pixels[i] = t_value * 0x01010101u;
    }
    Bytes t_code = EncodeBytes(t_bytes);
    Bytes t_back(t_length);
    // The capacity is exactly the original length, so a code that decodes to more would fail here;
    // one that decodes to less would leave zeros for the comparison to find.
    ASSERT_TRUE(KyRunLengthDecodeBytes(t_code.data(), static_cast<uint32_t>(t_code.size()), t_back.data(), t_length));
    ASSERT_EQ(t_back, t_bytes);

    t_code = EncodePixels(t_pixels);
    std::vector<uint32_t> t_pixels_back(t_length);
    ASSERT_TRUE(KyRunLengthDecodePixels(t_code.data(), static_cast<uint32_t>(t_code.size()), t_pixels_back.data(),
                                        t_length * 4));
    ASSERT_EQ(t_pixels_back, t_pixels);
  }
}

// Decoding fails when a packet would write past the capacity or lacks its data, but not when the
// code ends early. In the count-of-0 case the run still consumes its value byte: were the 9 read
// as a count, it would be a literal of nine with too little data.
TEST(RunLengthCode, PacketsThatOverrunOrAreCutShortFail) {
  struct Case {
    Bytes code;
    uint32_t capacity;
    bool decodes;
  } t_cases[] = {
      {{0x83, 7}, 3, true},    {{0x84, 7}, 3, false},  // a run past the end
      {{0x03, 1, 2, 3}, 3, true}, {{0x03, 1, 2}, 3, false},  // a literal cut short
      {{0x82}, 3, false},                                     // a run without its byte
      {{0x80, 9, 0x00}, 0, true},                             // counts of 0
      {{0x01, 5}, 3, true},                                   // a short code is no fault
  };
  for (const Case &t_case : t_cases) {
    Bytes t_out(4, 0);
    EXPECT_EQ(KyRunLengthDecodeBytes(t_case.code.data(), static_cast<uint32_t>(t_case.code.size()), t_out.data(),
                                     t_case.capacity),
              t_case.decodes)
        << int(t_case.code[0]);
  }
  // A pixel literal needs four bytes an item.
  Bytes t_code = {0x01, 0xFF, 0, 0};
  uint32_t t_pixel = 0;
  // The literal announces one pixel but only three of its four bytes follow, so it fails although
  // the output has room.
  EXPECT_FALSE(KyRunLengthDecodePixels(t_code.data(), 4, &t_pixel, 4));
}

// The row encoder adds zeros up to a multiple of four, so rows of 3 are coded as rows of 4. The
// plain byte decoder shows the padding; the row decoder drops it, and its capacity counts the
// unpadded 6 bytes.
TEST(RunLengthCode, RowsArePaddedToFourBytes) {
  Bytes t_rows = {1, 2, 3, 4, 5, 6};  // two rows of 3
  uint8_t *t_code = nullptr;
  uint32_t t_size = 0;
  ASSERT_TRUE(KyRunLengthEncodeRows(t_rows.data(), 3, 2, t_code, t_size));
  Bytes t_padded(8);
  EXPECT_TRUE(KyRunLengthDecodeBytes(t_code, t_size, t_padded.data(), 8));
  EXPECT_EQ(t_padded, (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
  Bytes t_back(6);
  EXPECT_TRUE(KyRunLengthDecodeRows(t_code, t_size, 3, 2, t_back.data(), 6));
  EXPECT_EQ(t_back, t_rows);
  KyMemoryFree(t_code);
}

// The flag says which end of a byte the first sample takes. At 4 bits, 1 and 2 pack to 0x21 from
// the low end and 0x12 from the high end. At 2 bits from the low end, 3, 0, 1, 2 give 3 + 0 + 16 +
// 128 = 0x93. Unused bits of the last byte are 0.
TEST(Samples, PackAndUnpackFromEitherEnd) {
  struct Case {
    uint32_t bits;
    bool high_first;
    Bytes samples, packed;
  } t_cases[] = {
      {4, false, {1, 2, 3}, {0x21, 0x03}},
      {4, true, {1, 2, 3}, {0x12, 0x30}},
      {1, true, {1, 0, 1, 1, 0, 0, 0, 0, 1}, {0xB0, 0x80}},
      {2, false, {3, 0, 1, 2, 1}, {0x93, 0x01}},
      {8, true, {9, 8}, {9, 8}},
  };
  for (const Case &t_case : t_cases) {
    uint32_t t_count = static_cast<uint32_t>(t_case.samples.size());
    Bytes t_packed(t_case.packed.size());
    KyPackSamples(t_case.bits, t_case.samples.data(), t_packed.data(), t_count, t_case.high_first);
    EXPECT_EQ(t_packed, t_case.packed);
    // In place, as the decoder expands rows.
    Bytes t_buffer(t_count, 0);
    std::copy(t_packed.begin(), t_packed.end(), t_buffer.begin());
    // Source and destination are one buffer, so the unpacking must not overwrite packed samples it
    // still needs. At 4 bits, storing sample 0 first would destroy sample 1, which shares byte 0.
    KyUnpackSamples(t_buffer.data(), t_buffer.data(), t_count, t_case.bits, t_case.high_first);
    EXPECT_EQ(t_buffer, t_case.samples);
  }
}

// Bitmaps of a chosen number of colours, some pixels transparent or not.
std::vector<uint32_t> RandomPixels(std::mt19937 &x_random, uint32_t p_count, uint32_t p_colors, bool p_transparent) {
  // Every colour appears only if p_count is at least p_colors.
  std::vector<uint32_t> t_pixels(p_count);
  uint32_t t_color = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    // Every colour appears: the first ones in order, then at random in runs.
    t_color = i < p_colors ? i : x_random() % 4 == 0 ? x_random() % p_colors : t_color;
    // The low 16 bits hold the colour number itself, so different numbers give different pixels
    // whatever the red byte is: number 1 is 0xFF000001 and number 2 is 0xFF010002.
    t_pixels[i] = 0xFF000000u | (t_color * 0x9E37u & 0xFF0000u) | (t_color & 0xFFFF);
    // The first p_colors pixels stay opaque so that no colour is lost. Later ones turn transparent
    // about one time in five, as 0 or as 0x00123456, two words that must count as the same
    // transparent colour.
    if (i >= p_colors && p_transparent && x_random() % 5 == 0) t_pixels[i] = x_random() % 2 == 0 ? 0 : 0x00123456u;
  }
  return t_pixels;
}

// The shape follows the number of colours: up to 8 give one plane a colour, the cases from 12 to
// 256 give index data, and 300 gives whole 32-bit pixels with a colour count of 0. Transparency
// adds a mask in each shape.
TEST(LegacyForm, EveryShapeRoundTripsThroughTheRecord) {
  struct Case {
    uint32_t colors, width, height, color_count;  // the record's colour count
    bool planes, data;
  } t_cases[] = {
      {1, 5, 3, 1, true, false},      {3, 9, 4, 3, true, false},      {8, 33, 5, 8, true, false},
      {12, 7, 6, 12, false, true},    {16, 8, 9, 16, false, true},    {100, 31, 9, 100, false, true},
      {256, 40, 10, 256, false, true}, {300, 50, 12, 0, false, true},
  };
  std::mt19937 t_random(11);
  for (const Case &t_case : t_cases)
    for (bool t_transparent : {false, true}) {
      SCOPED_TRACE(testing::Message() << t_case.colors << " colours, transparent " << t_transparent);
      uint32_t t_count = t_case.width * t_case.height;
      std::vector<uint32_t> t_pixels = RandomPixels(t_random, t_count, t_case.colors, t_transparent);
      KyOwnedBitmap t_bitmap = KyTestBitmap(t_case.width, t_pixels);
      // 256 colours leave no room for a transparent entry.
      bool t_indexed = t_case.colors + (t_bitmap->has_transparency ? 1 : 0) <= 256;
      OwnedRecord t_record = Compress(t_bitmap.get());
      ASSERT_NE(t_record, nullptr);
      EXPECT_EQ(t_record->compression, kKyImageCompressionNone);
      // The transparent entry takes a table slot but is not counted: 100 colours with transparency
      // are still recorded as 100. With 256 colours it would be entry 257, so the record falls
      // back to pixels, with count 0 and depth 32.
      EXPECT_EQ(t_record->color_count, t_indexed ? t_case.color_count : 0);
      EXPECT_EQ(t_record->depth, t_indexed ? 8u : 32u);
      EXPECT_EQ(t_record->planes != nullptr, t_case.planes);
      EXPECT_EQ(t_record->data != nullptr, t_case.data || !t_indexed);
      // The bitmap's own flag decides, not t_transparent, since a random draw may leave a small
      // picture without a transparent pixel.
      EXPECT_EQ(t_record->mask != nullptr, t_bitmap->has_transparency != 0);
      KyOwnedBitmap t_back = Decompress(t_record.get());
      ASSERT_NE(t_back, nullptr);
      EXPECT_EQ(KyTestPixels(t_back.get()), Normalised(t_pixels));
      EXPECT_EQ(t_back->has_transparency, t_bitmap->has_transparency);
      EXPECT_FALSE(t_back->has_alpha);
    }
}

// Ten pixels take two bytes of mask, padded to four, so three rows make the 12 zero bytes. The
// record still counts one colour although no pixel shows, and that colour's plane is coded exactly
// like the mask.
TEST(LegacyForm, AFullyTransparentBitmapIsOnePlaneAndAMaskOfZeros) {
  KyOwnedBitmap t_bitmap = KyTestBitmap(10, std::vector<uint32_t>(30, 0x00FF0000u));
  OwnedRecord t_record = Compress(t_bitmap.get());
  ASSERT_EQ(t_record->color_count, 1u);
  ASSERT_NE(t_record->mask, nullptr);
  Bytes t_rows(4 * 3, 0xEE);
  ASSERT_TRUE(KyRunLengthDecodeBytes(t_record->mask, t_record->mask_size, t_rows.data(), 12));
  EXPECT_EQ(t_rows, Bytes(12, 0));
  EXPECT_EQ(Bytes(t_record->planes[0], t_record->planes[0] + t_record->plane_sizes[0]),
            Bytes(t_record->mask, t_record->mask + t_record->mask_size));
  KyOwnedBitmap t_back = Decompress(t_record.get());
  EXPECT_EQ(KyTestPixels(t_back.get()), std::vector<uint32_t>(30, 0));
  EXPECT_TRUE(t_back->has_transparency);
}

// By first appearance the entries are A, transparent, B, C. Moving the transparent one behind the
// counted colours swaps it with C, which gives A, C, B and then the transparent entry in slot 3,
// the index equal to color_count.
TEST(LegacyForm, TheTransparentEntryMovesToTheEndOfTheTable) {
  const uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF708090;
  // The transparent entry first appears second: the last colour takes its
  // slot, plane and all.
  std::vector<uint32_t> t_pixels = {A, 0, B, C, C, 0, A, B};
  KyOwnedBitmap t_bitmap = KyTestBitmap(4, t_pixels);
  OwnedRecord t_record = Compress(t_bitmap.get());
  ASSERT_EQ(t_record->color_count, 3u);
  ASSERT_NE(t_record->planes, nullptr);
  ASSERT_NE(t_record->mask, nullptr);
  EXPECT_EQ(t_record->colors[0].pixel, A);
  EXPECT_EQ(t_record->colors[1].pixel, C);
  EXPECT_EQ(t_record->colors[2].pixel, B);
  // This slot lies just past the counted colours, so the table holds one entry more than
  // color_count when there is transparency. It is white with a zero alpha.
  EXPECT_EQ(t_record->colors[3].pixel, 0x00FFFFFFu);
  EXPECT_EQ(t_record->colors[3].red, 0xFFFF);
  // Plane 1 is C's: columns 3 and 0 of the two rows.
  Bytes t_plane(8);
  ASSERT_TRUE(KyRunLengthDecodeRows(t_record->planes[1], t_record->plane_sizes[1], 4, 2, t_plane.data(), 8));
  // The first pixel of a row is the high bit: column 3 is 0x10 and column 0 is 0x80. The other
  // three bytes of each row are padding.
  EXPECT_EQ(t_plane, (Bytes{0x10, 0, 0, 0, 0x80, 0, 0, 0}));
  EXPECT_EQ(KyTestPixels(Decompress(t_record.get()).get()), t_pixels);
}

// Twelve colours fit four-bit indices. Pixels 0 and 1 have indices 0 and 1 and share byte 0x10;
// the thirteenth, index 1, sits alone in the low nibble of the last byte.
TEST(LegacyForm, FourBitIndicesPutTheFirstPixelInTheLowNibble) {
  std::vector<uint32_t> t_pixels;
  for (uint32_t i = 0; i < 12; i++) t_pixels.push_back(0xFF000000u | i);
  t_pixels.push_back(0xFF000001u);  // 13 pixels, one row of odd width
  KyOwnedBitmap t_bitmap = KyTestBitmap(13, t_pixels);
  OwnedRecord t_record = Compress(t_bitmap.get());
  ASSERT_EQ(t_record->color_count, 12u);
  Bytes t_row(7);
  // The capacity is the 7 bytes that 13 nibbles need. Success shows that index rows are not padded
  // to four as mask and plane rows are, since an eighth byte would make the decoder fail.
  ASSERT_TRUE(KyRunLengthDecodeBytes(t_record->data, t_record->size, t_row.data(), 7));
  EXPECT_EQ(t_row, (Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0x01}));
}

TEST(LegacyForm, ManyColoursWithTransparencyGetAMaskOfTheShownPixels) {
  std::mt19937 t_random(3);
  std::vector<uint32_t> t_pixels = RandomPixels(t_random, 20 * 20, 300, true);
  KyOwnedBitmap t_bitmap = KyTestBitmap(20, t_pixels);
  OwnedRecord t_record = Compress(t_bitmap.get());
  ASSERT_EQ(t_record->color_count, 0u);
  EXPECT_EQ(t_record->depth, 32u);
  Bytes t_mask(4 * 20);
  // Twenty pixels need three bytes, padded to four. Asking for rows of 4 keeps the padding, so the
  // row stride below is 4.
  ASSERT_TRUE(KyRunLengthDecodeRows(t_record->mask, t_record->mask_size, 4, 20, t_mask.data(), 80));
  // A set bit marks a pixel that shows. Pixel 29 is row 1, column 9: byte 1 * 4 + 1 = 5, shifted
  // down by 7 - 1 = 6.
  for (uint32_t i = 0; i < 400; i++)
    EXPECT_EQ((t_mask[i / 20 * 4 + i % 20 / 8] >> (7 - i % 20 % 8)) & 1, t_pixels[i] >> 24 != 0 ? 1 : 0) << i;
}

TEST(LegacyForm, DamagedCodesFailAndShortOnesLeaveTheRestTransparent) {
  const uint32_t A = 0xFF102030, B = 0xFF405060, C = 0xFF708090;
  KyOwnedBitmap t_bitmap = KyTestBitmap(4, {A, 0, B, C, C, 0, A, B});
  OwnedRecord t_record = Compress(t_bitmap.get());
  // The last byte of a code is always a packet's data.
  t_record->plane_sizes[1]--;
  // One damaged plane is enough to refuse the whole record; no partly decoded bitmap comes back.
  EXPECT_EQ(Decompress(t_record.get()), nullptr);

  // Two pixels of a 2 x 2 image without a mask.
  OwnedRecord t_short = RecordWithData(2, 2, {0x82, 0x00, 0x11, 0x22, 0x33});
  KyOwnedBitmap t_back = Decompress(t_short.get());
  ASSERT_NE(t_back, nullptr);
  // Old pixel data may have no alpha: what the code reaches is opaque.
  EXPECT_EQ(KyTestPixels(t_back.get()), (std::vector<uint32_t>{0xFF112233, 0xFF112233, 0, 0}));
  EXPECT_TRUE(t_back->has_transparency);
}

TEST(LegacyForm, IndicesPastTheColourCountBecomeTransparent) {
  // The rest of the row is not reached.
  OwnedRecord t_record = RecordWithData(20, 1, {0x02, 5, 200});
  // Above 16 colours an index takes a whole byte, so the literal holds the two indices 5 and 200.
  // Index 200 is outside the table and must not be looked up.
  t_record->color_count = 20;
  ASSERT_TRUE(KyMemoryNewArray(20, t_record->colors));
  // Only the 16-bit blue channel is filled in, so the expected colour has to come from it: entry 5
  // holds 15 * 257 = 0x0F0F, whose 8-bit value is 0x0F.
  for (uint16_t i = 0; i < 20; i++) t_record->colors[i].blue = static_cast<uint16_t>(i * 3 * 257);
  KyOwnedBitmap t_back = Decompress(t_record.get());
  ASSERT_NE(t_back, nullptr);
  std::vector<uint32_t> t_expected(20, 0);
  t_expected[0] = 0xFF00000Fu;
  EXPECT_EQ(KyTestPixels(t_back.get()), t_expected);
  EXPECT_TRUE(t_back->has_transparency);
}

// Two colours and a transparent pixel give a record with both planes and a mask, so the copy has
// nested arrays to duplicate, and an allocation failing at any of them must make it answer false.
TEST(CompressedImageRecord, ACopyIsDeepAndFailsCleanly) {
  const uint32_t A = 0xFF102030, B = 0xFF405060;
  OwnedRecord t_record = Compress(KyTestBitmap(3, {A, 0, B, B, A, 0}).get());
  KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
    KyCompressedImage *t_copy = nullptr;
    bool t_copied = x_step.run([&] { return KyCompressedImageCopy(t_record.get(), t_copy); });
    // Nothing is freed on this path: a failed copy has to have released its own parts already.
    if (!t_copied) return false;
    OwnedRecord t_owned(t_copy);
    EXPECT_NE(t_copy->planes, t_record->planes);
    EXPECT_NE(t_copy->mask, t_record->mask);
    // Changing the original leaves the copy as it was.
    t_record->planes[0][1] ^= 0xFF;
    EXPECT_NE(t_copy->planes[0][1], t_record->planes[0][1]);
    // The same XOR restores the byte, which the comparison below and the later rounds on this
    // shared record depend on.
    t_record->planes[0][1] ^= 0xFF;
    EXPECT_EQ(KyTestPixels(Decompress(t_copy).get()), KyTestPixels(Decompress(t_record.get()).get()));
    return true;
  });
  // Destroying a null record must be harmless.
  KyCompressedImageDestroy(nullptr);
}

TEST(LegacyForm, EncodingAndDecodingFailCleanlyWhenMemoryRunsOut) {
  std::mt19937 t_random(5);
  for (uint32_t t_colors : {3u, 12u, 300u}) {
    KyOwnedBitmap t_bitmap = KyTestBitmap(9, RandomPixels(t_random, 9 * 7, t_colors, true));
    OwnedRecord t_good = Compress(t_bitmap.get());
    // When the indexed form runs out of memory the pixel form may still
    // fit: a record made is always a right one.
    for (long t_step = 0;; t_step++) {
      KyCompressedImage *t_record = nullptr;
      // Arms the failure for this round only; each round moves it one allocation further.
      KyMemoryFailAt(t_step);
      bool t_made = KyCompressedImageCompressLegacy(t_bitmap.get(), t_record);
      bool t_injected = KyMemoryFailureInjected();
      // Injection ends before anything else allocates, or the decoding in the checks below could
      // be hit as well. Whether it struck is read first.
      KyMemoryFailNever();
      OwnedRecord t_owned(t_record);
      if (t_made) {
        // Pixels are compared, not codes, because a record made after a failure may have another
        // shape than t_good.
        EXPECT_EQ(KyTestPixels(Decompress(t_record).get()), KyTestPixels(Decompress(t_good.get()).get()));
      }
      // The first round in which no failure struck has gone past the last allocation: it must
      // succeed, and it ends the loop.
      if (!t_injected) {
        EXPECT_TRUE(t_made);
        break;
      }
    }
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyBitmap *t_back = nullptr;
      if (!x_step.run([&] { return KyCompressedImageDecompress(t_good.get(), t_back); })) return false;
      // A successful decode hands over a bitmap, which is freed here in each round.
      KyBitmapDestroy(t_back);
      return true;
    });
  }
}

}  // namespace
