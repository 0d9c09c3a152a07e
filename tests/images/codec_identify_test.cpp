// The formats' data found by its first bytes and decoded through the
// loaders the identification makes, as the image representations do.
#include <gtest/gtest.h>

#include <functional>

#include "images/image_formats.h"
#include "images/image_writers.h"
#include "tests/images/codec_test_support.h"

namespace {

// Each case encodes the bitmap once and reads the bytes twice. The first pass lets the stream
// choose its loader, which must report the case's format and 16 x 32. The second hands the same
// bytes to KyImageLoadFramesFromMemory, whose frame list the test then has to destroy, and
// compares the pixels.
TEST(ImageCodecIdentify, WrittenFilesAreRecognisedAndDecodeThroughTheirLoaders) {
  CodecImage t_image;
  // Halves of one colour each, which JPEG keeps nearly exact away from where
  // they meet (its upsampling blends the colours of the rows there).
  t_image.width = 16;
  t_image.height = 32;
  // Index 256 is the first pixel of row 16, so rows 0 to 15 are opaque red and rows 16 to 31
  // opaque blue.
  for (uint32_t i = 0; i < 16 * 32; i++) t_image.pixels.push_back(i < 16 * 16 ? 0xFFFF0000u : 0xFF0000FFu);
  KyBitmap *t_bitmap = CodecImageToBitmap(t_image);
  struct Case {
    const char *name;
    KyImageFormat format;
    std::function<bool(KyStream *, uint32_t &)> writer;
    bool exact;
  } kCases[] = {
      {"PNG", kKyImageFormatPng,
       [&](KyStream *s, uint32_t &c) { return KyImageExportPng(t_bitmap, nullptr, s, c); }, true},
      {"GIF", kKyImageFormatGif, [&](KyStream *s, uint32_t &c) { return KyImageExportGif(t_bitmap, s, false, c); },
       true},
      {"JPEG", kKyImageFormatJpeg,
       [&](KyStream *s, uint32_t &c) { return KyImageExportJpeg(t_bitmap, nullptr, s, c); }, false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    bool t_done;
    uint32_t t_count;
    std::string t_bytes = CodecEncode(t_case.writer, t_done, t_count);
    ASSERT_TRUE(t_done);
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bytes.data(), uint32_t(t_bytes.size())));
    KyImageLoader *t_loader = nullptr;
    ASSERT_TRUE(KyImageLoaderCreateForStream(t_stream, t_loader));
    EXPECT_EQ(t_loader->getformat(), t_case.format);
    uint32_t t_width = 0, t_height = 0;
    EXPECT_TRUE(t_loader->getgeometry(t_width, t_height));
    EXPECT_EQ(t_width, 16u);
    EXPECT_EQ(t_height, 32u);
    // The loader was made over the stream, so it goes first and the stream is closed after it.
    delete t_loader;
    KyStreamClose(t_stream);

    KyBitmapFrame *t_frames = nullptr;
    uint32_t t_frame_count = 0;
    ASSERT_TRUE(KyImageLoadFramesFromMemory(reinterpret_cast<const uint8_t *>(t_bytes.data()),
                                            uint32_t(t_bytes.size()), t_frames, t_frame_count));
    ASSERT_EQ(t_frame_count, 1u);
    CodecImage t_decoded = CodecImageFromBitmap(t_frames[0].bitmap);
    for (size_t i = 0; i < t_image.pixels.size(); i++) {
      // i / 16 is the row. The colours meet between rows 15 and 16, so JPEG skips rows 13 to 18,
      // three on each side, and still has 26 rows compared.
      if (!t_case.exact && i / 16 >= 13 && i / 16 <= 18) continue;
      // CodecNear looks at the three colour bytes only, so for JPEG the alpha is not compared; PNG
      // and GIF must match in the whole word.
      EXPECT_TRUE(t_case.exact ? t_decoded.pixels[i] == t_image.pixels[i]
                               : CodecNear(t_decoded.pixels[i], t_image.pixels[i], 4))
          << i << ": " << std::hex << t_decoded.pixels[i];
    }
    KyBitmapFrameListDestroy(t_frames, t_frame_count);
  }
  KyBitmapDestroy(t_bitmap);
}

}  // namespace
