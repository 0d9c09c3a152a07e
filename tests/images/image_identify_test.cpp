// Recognising image data by content and measuring pictures: the order of
// the comparisons, where the stream is left, and the picture sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "images/image_loader.h"
#include "support/stream_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies every character of the string, zero bytes included. A plain literal still ends at its
// first zero byte, which is why the BMP case builds its string with an explicit length of 8.
Bytes Text(const std::string &p_text) { return Bytes(p_text.begin(), p_text.end()); }

// Stores the low 16 bits, low byte first: 1440 is 0x05A0 and becomes A0 05. A negative coordinate
// would keep its two's complement bits. Nothing here checks bounds, so p_at + 1 must lie inside
// the vector.
void PutLittle16(Bytes &x_bytes, size_t p_at, int32_t p_value) {
  x_bytes[p_at] = static_cast<uint8_t>(p_value & 0xFF);
  x_bytes[p_at + 1] = static_cast<uint8_t>((p_value >> 8) & 0xFF);
}
void PutLittle32(Bytes &x_bytes, size_t p_at, uint32_t p_value) {
  for (int i = 0; i < 4; i++) x_bytes[p_at + i] = static_cast<uint8_t>(p_value >> (8 * i));
}
// The casts drop everything above 16 bits, and the high byte goes first: 220 becomes 00 DC.
void PutBig16(Bytes &x_bytes, size_t p_at, uint32_t p_value) {
  x_bytes[p_at] = static_cast<uint8_t>(p_value >> 8);
  x_bytes[p_at + 1] = static_cast<uint8_t>(p_value);
}

// A placeable WMF header: the four key bytes, the bounds from offset 6 and the units per inch at
// 14. The rest stays zero, the header's checksum included, so the cases that accept these bytes do
// not depend on a valid checksum.
Bytes Wmf(int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom, int32_t p_inch) {
  Bytes t_bytes(64, 0);
  t_bytes[0] = 0xD7, t_bytes[1] = 0xCD, t_bytes[2] = 0xC6, t_bytes[3] = 0x9A;
  PutLittle16(t_bytes, 6, p_left);
  PutLittle16(t_bytes, 8, p_top);
  PutLittle16(t_bytes, 10, p_right);
  PutLittle16(t_bytes, 12, p_bottom);
  PutLittle16(t_bytes, 14, p_inch);
  return t_bytes;
}

// The first record's type 1, the signature at offset 40 and the device size at 72 and 76. The
// bounds and frame before the signature stay zero, so a measured 640 x 480 can only have come from
// the last two fields.
Bytes Emf(uint32_t p_width, uint32_t p_height) {
  Bytes t_bytes(100, 0);
  t_bytes[0] = 1;
  t_bytes[40] = ' ', t_bytes[41] = 'E', t_bytes[42] = 'M', t_bytes[43] = 'F';
  PutLittle32(t_bytes, 72, p_width);
  PutLittle32(t_bytes, 76, p_height);
  return t_bytes;
}

// PICT picture data (size word, frame, version 2 opcode), after p_preamble
// bytes of zeros.
Bytes Pict(size_t p_preamble, uint32_t p_top, uint32_t p_left, uint32_t p_bottom, uint32_t p_right) {
  Bytes t_bytes(p_preamble + 60, 0);
  size_t t_at = p_preamble;
  t_bytes[t_at] = 0x12, t_bytes[t_at + 1] = 0x34;
  // The frame is stored as top, left, bottom, right, in big-endian words, so Pict(0, 10, 20, 110,
  // 220) is 220 - 20 = 200 wide and 110 - 10 = 100 high.
  PutBig16(t_bytes, t_at + 2, p_top);
  PutBig16(t_bytes, t_at + 4, p_left);
  PutBig16(t_bytes, t_at + 6, p_bottom);
  PutBig16(t_bytes, t_at + 8, p_right);
  t_bytes[t_at + 10] = 0x00, t_bytes[t_at + 11] = 0x11, t_bytes[t_at + 12] = 0x02, t_bytes[t_at + 13] = 0xFF;
  return t_bytes;
}

// ok and format answer different questions: plain text gives ok with kKyImageFormatUnknown, while
// ok is false when there are too few bytes to compare.
struct Identified {
  bool ok;
  KyImageFormat format;
  int64_t position;  // after identification
};

// Identifies the bytes from p_offset on.
Identified Identify(const Bytes &p_bytes, int64_t p_offset = 0) {
  KyStream *t_stream = StreamOnBytes(p_bytes);
  KyStreamSeekAbsolute(t_stream, p_offset);
  Identified t_out{false, kKyImageFormatUnknown, 0};
  t_out.ok = KyImageLoaderIdentify(t_stream, t_out.format);
  // The position has to be read before the stream is closed, and it is read after a failed
  // identification as well.
  t_out.position = KyStreamTell(t_stream);
  KyStreamClose(t_stream);
  return t_out;
}

// Some cases guard the limits of a comparison. The JPEG one goes on with the starts of BMP and
// XBM, so its two marker bytes must decide first. P0 and P7 lie just outside the netpbm digits.
// The 600 zeros reach past offset 522, where a PICT with a preamble would have its opcode, and
// must not pass for one.
TEST(ImageIdentify, FormatsAreRecognisedInOrderAndThePositionIsKept) {
  // An array of characters has no terminating zero, so sizeof is exactly the eight signature
  // bytes.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  struct Case {
    const char *name;
    Bytes bytes;
    KyImageFormat format;
  } t_cases[] = {
      {"GIF87a", Text("GIF87a\x01\x02"), kKyImageFormatGif},
      {"GIF89a", Text("GIF89a\x01\x02"), kKyImageFormatGif},
      {"PNG", Bytes(kPng, kPng + sizeof kPng), kKyImageFormatPng},
      {"JPEG whatever follows", Text("\xFF\xD8" "BM#defi"), kKyImageFormatJpeg},
      {"BMP", Text(std::string("BM\x36\0\0\0\0\0", 8)), kKyImageFormatBmp},
      {"XBM", Text("#define x_width 8\n"), kKyImageFormatXbm},
      {"XPM", Text("/* XPM */\n"), kKyImageFormatXpm},
      {"PBM", Text("P1\n1 1\n1\n"), kKyImageFormatNetpbm},
      {"PPM raw", Text("P6\n1 1\n255\n"), kKyImageFormatNetpbm},
      {"P7 text", Text("P7 is no netpbm"), kKyImageFormatUnknown},
      {"P0 text", Text("P0 is no netpbm"), kKyImageFormatUnknown},
      {"plain text", Text("hello, world"), kKyImageFormatUnknown},
      {"WMF", Wmf(0, 0, 1440, 720, 1440), kKyImageFormatPicture},
      {"WMF without units", Wmf(0, 0, 1440, 720, 0), kKyImageFormatUnknown},
      {"EMF", Emf(640, 480), kKyImageFormatPicture},
      {"PICT", Pict(0, 0, 0, 20, 30), kKyImageFormatPicture},
      {"zeros without a PICT", Bytes(600, 0), kKyImageFormatUnknown},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    // From a position past some leading bytes, which must be where it stays.
    Bytes t_bytes = Text("xyz");
    // With three bytes in front, an identifier that compares from the start of the stream, or
    // rewinds to 0 instead of to where it began, fails here.
    t_bytes.insert(t_bytes.end(), t_case.bytes.begin(), t_case.bytes.end());
    Identified t_got = Identify(t_bytes, 3);
    EXPECT_TRUE(t_got.ok);
    EXPECT_EQ(t_got.format, t_case.format);
    EXPECT_EQ(t_got.position, 3);
  }
}

// The first text holds a complete GIF signature but only seven bytes; one more byte makes the same
// start acceptable. The minimum therefore holds even when fewer bytes would settle the format.
TEST(ImageIdentify, FewerThanEightBytesAreNotIdentified) {
  EXPECT_FALSE(Identify(Text("GIF89a\x01")).ok);
  EXPECT_FALSE(Identify(Text("")).ok);
  EXPECT_TRUE(Identify(Text("GIF89a\x01\x02")).ok);
}

// The one case here where identification moves the stream: it starts at 0 and ends at 512, past
// the preamble, so that whoever reads next begins at the size word.
TEST(ImageIdentify, APictAfterItsPreambleLeavesTheStreamAtThePictureData) {
  Bytes t_bytes = Pict(512, 0, 0, 20, 30);
  // Checks the fixture itself first: the opcode starts 10 bytes into the picture data, at 512 + 10
  // = 522, and ends at 525.
  ASSERT_EQ(t_bytes[522], 0x00);
  ASSERT_EQ(t_bytes[525], 0xFF);
  Identified t_got = Identify(t_bytes);
  EXPECT_TRUE(t_got.ok);
  EXPECT_EQ(t_got.format, kKyImageFormatPicture);
  EXPECT_EQ(t_got.position, 512);
}

// WMF sizes come out in points, 72 to the inch, with fractions rounded up. In the second case the
// height is 741 - 20 = 721 units, and 721 * 72 / 1440 = 36.05 gives 37. EMF and PICT sizes are
// taken as they are stored.
TEST(ImageIdentify, PicturesAreMeasured) {
  struct Case {
    const char *name;
    Bytes bytes;
    uint32_t width, height;
  } t_cases[] = {
      {"WMF of 1440 units at 1440 an inch", Wmf(0, 0, 1440, 1440, 1440), 72, 72},
      {"WMF rounded up", Wmf(10, 20, 1450, 741, 1440), 72, 37},
      {"WMF at 96 units an inch", Wmf(0, 0, 96, 48, 96), 72, 36},
      {"EMF", Emf(640, 480), 640, 480},
      {"PICT", Pict(0, 10, 20, 110, 220), 200, 100},
      {"PICT after a preamble", Pict(512, 0, 0, 48, 64), 64, 48},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    KyStream *t_stream = StreamOnBytes(t_case.bytes);
    uint32_t t_width = 0, t_height = 0;
    EXPECT_TRUE(KyImageGetPictureSize(t_stream, t_width, t_height));
    EXPECT_EQ(t_width, t_case.width);
    EXPECT_EQ(t_height, t_case.height);
    KyStreamClose(t_stream);
  }
  // Too short for the probe, or no units per inch: no picture.
  Bytes t_short_wmf = Wmf(0, 0, 1440, 1440, 1440);
  // 40 bytes still contain all the header fields that Wmf fills in, so it is the length alone that
  // makes this one fail.
  t_short_wmf.resize(40);
  Bytes t_short_emf = Emf(1, 1);
  // The signature at 40 to 43 survives the cut, but the size fields at 72 and 76 are gone.
  t_short_emf.resize(60);
  for (const Bytes &t_bytes : {t_short_wmf, Wmf(0, 0, 1440, 1440, 0), t_short_emf}) {
    KyStream *t_stream = StreamOnBytes(t_bytes);
    uint32_t t_width = 0, t_height = 0;
    EXPECT_FALSE(KyImageGetPictureSize(t_stream, t_width, t_height));
    // A failed measurement must also leave the stream at its start.
    EXPECT_EQ(KyStreamTell(t_stream), 0);
    KyStreamClose(t_stream);
  }
}

TEST(ImageIdentify, OnlyKeptFormatsHaveACompression) {
  struct Case {
    KyImageFormat format;
    bool kept;
    KyImageCompression compression;
  } t_cases[] = {
      {kKyImageFormatGif, true, kKyImageCompressionGif},         {kKyImageFormatPng, true, kKyImageCompressionPng},
      {kKyImageFormatJpeg, true, kKyImageCompressionJpeg},       {kKyImageFormatPicture, true, kKyImageCompressionPicture},
      {kKyImageFormatUnknown, false, kKyImageCompressionNone},   {kKyImageFormatBmp, false, kKyImageCompressionNone},
      {kKyImageFormatXbm, false, kKyImageCompressionNone},       {kKyImageFormatXpm, false, kKyImageCompressionNone},
      {kKyImageFormatNetpbm, false, kKyImageCompressionNone},    {kKyImageFormatXwd, false, kKyImageCompressionNone},
  };
  for (const Case &t_case : t_cases) {
    KyImageCompression t_compression = kKyImageCompressionNone;
    EXPECT_EQ(KyImageFormatToCompression(t_case.format, t_compression), t_case.kept) << t_case.format;
    // For a format that is not kept only the false result is checked, not what becomes of the
    // output argument.
    if (t_case.kept) {
      EXPECT_EQ(t_compression, t_case.compression) << t_case.format;
    }
  }
}

TEST(ImageIdentify, PicturesAndUnknownFormatsHaveNoLoaderThatDecodes) {
  Bytes t_wmf = Wmf(0, 0, 1440, 1440, 1440);
  KyStream *t_stream = StreamOnBytes(t_wmf);
  KyImageLoader *t_loader = nullptr;
  EXPECT_FALSE(KyImageLoaderCreate(t_stream, kKyImageFormatPicture, t_loader));
  EXPECT_FALSE(KyImageLoaderCreate(t_stream, static_cast<KyImageFormat>(10), t_loader));
  // No format is passed here, so the call has to recognise the WMF by itself and still refuse it.
  EXPECT_FALSE(KyImageLoaderCreateForStream(t_stream, t_loader));
  // One check covers the three calls above, since each was handed the same pointer and none may
  // set it.
  EXPECT_EQ(t_loader, nullptr);
  KyStreamClose(t_stream);

  // Text that is no netpbm goes to the last-resort loader, which fails.
  for (const char *t_text : {"P7 is no netpbm", "P0 is no netpbm either"}) {
    // Going through a string leaves out the literal's terminating zero, so the size counts only
    // the text.
    Bytes t_bytes = Text(t_text);
    KyBitmapFrame *t_frames = nullptr;
    uint32_t t_count = 0;
    EXPECT_FALSE(KyImageLoadFramesFromMemory(t_bytes.data(), static_cast<uint32_t>(t_bytes.size()), t_frames, t_count));
    EXPECT_EQ(t_frames, nullptr);
  }
}

}  // namespace
