// Files of the formats that images always re-encode (BMP, XBM, XPM, netpbm,
// XWD) found by their content and decoded through a file representation,
// as an image that references them is drawn; and the same through the
// loader framework over memory.
#include <gtest/gtest.h>

#include "images/image_formats.h"
#include "images/image_loader.h"
#include "images/image_rep_kinds.h"
#include "images/image_rep_support.h"
#include "tests/images/codec_test_support.h"

namespace {

// The index mixes x / 2, y and x * y, so the top row has runs of two equal pixels and the other
// rows are not all shifted copies of it. At x 3, y 2 it is (1 + 2 + 6) % 6 = 3, white in both
// forms, as the two-colour form makes odd indices white. Every pixel is opaque, as PPM holds no
// alpha.
CodecImage Sample(uint32_t p_width, uint32_t p_height, bool p_two_colours) {
  static const uint32_t kColors[] = {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFF00u};
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  for (uint32_t y = 0; y < p_height; y++)
    for (uint32_t x = 0; x < p_width; x++) {
      uint32_t k = (x / 2 + y + x * y) % 6;
      t_image.pixels.push_back(p_two_colours ? (k % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu) : kColors[k]);
    }
  return t_image;
}

class ImageFormatsRepTest : public ImageFileTest {};

TEST_F(ImageFormatsRepTest, EveryReencodedFormatDecodesThroughAFileRepresentation) {
  SKIP_WITHOUT_TOOL("ppmtobmp");
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  // A width of 11 fills no whole number of bytes at one bit a pixel, so the decoders must skip the
  // padding at the end of each row.
  CodecImage t_colour = Sample(11, 7, false), t_mono = Sample(11, 7, true), t_inverse = t_mono;
  // Only the colour bits flip; alpha stays opaque, so black and white change places.
  for (uint32_t &t_pixel : t_inverse.pixels) t_pixel ^= 0x00FFFFFFu;
  t_scratch.write("c.ppm", CodecImageToPpm(t_colour));
  t_scratch.write("m.ppm", CodecImageToPpm(t_mono));
  struct Case {
    const char *name;
    const char *command;
    KyImageFormat format;
    const CodecImage *expected;
  } kCases[] = {
      {"BMP", "ppmtobmp c.ppm > out 2>/dev/null", kKyImageFormatBmp, &t_colour},
      {"RLE BMP", "convert c.ppm -type Palette -compress RLE bmp3:out", kKyImageFormatBmp, &t_colour},
      // XBM's set bits (netpbm's black) come in white.
      {"XBM", "ppmtopgm m.ppm | pgmtopbm -threshold | pbmtoxbm > out", kKyImageFormatXbm, &t_inverse},
      {"XPM", "ppmtoxpm c.ppm > out 2>/dev/null", kKyImageFormatXpm, &t_colour},
      {"plain PPM", "pnmtopnm -plain c.ppm > out", kKyImageFormatNetpbm, &t_colour},
      {"raw PBM", "ppmtopgm m.ppm | pgmtopbm -threshold > out", kKyImageFormatNetpbm, &t_mono},
      {"XWD", "convert c.ppm xwd:out", kKyImageFormatXwd, &t_colour},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    // Each command replaces the same scratch file, so its bytes are read before the next case
    // runs.
    ASSERT_TRUE(t_scratch.run(t_case.command));
    std::string t_bytes = t_scratch.read("out");
    // Recognised by content (XWD as the last resort).
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_bytes.data(), uint32_t(t_bytes.size())));
    KyImageFormat t_format;
    ASSERT_TRUE(KyImageLoaderIdentify(t_stream, t_format));
    // Identifying XWD succeeds but answers unknown; loading the same bytes below still has to
    // decode them.
    EXPECT_EQ(t_format, t_case.format == kKyImageFormatXwd ? kKyImageFormatUnknown : t_case.format);
    KyStreamClose(t_stream);
    KyBitmapFrame *t_frames = nullptr;
    uint32_t t_count = 0;
    ASSERT_TRUE(KyImageLoadFramesFromMemory(reinterpret_cast<const uint8_t *>(t_bytes.data()),
                                            uint32_t(t_bytes.size()), t_frames, t_count));
    ASSERT_EQ(t_count, 1u);
    EXPECT_EQ(CodecImageFromBitmap(t_frames[0].bitmap).pixels, t_case.expected->pixels);
    KyBitmapFrameListDestroy(t_frames, t_count);

    // The reference is the case's index, so XPM, the fourth, gets "imaged". The names carry no
    // extension, which leaves the content as the only clue to the format, and each case has its
    // own file.
    std::string t_path = path(std::string("image") + char('a' + (&t_case - kCases)));
    // file() is given the bare name, so the folder that path() put in front is cut off.
    file(t_path.substr(t_path.rfind('/') + 1), std::vector<uint8_t>(t_bytes.begin(), t_bytes.end()));
    KyImageRep *t_rep = nullptr;
    ASSERT_TRUE(KyImageRepCreateReferenced(t_path.c_str(), t_path.c_str(), t_rep));
    uint32_t t_width = 0, t_height = 0;
    EXPECT_TRUE(t_rep->getgeometry(t_width, t_height));
    EXPECT_EQ(t_width, 11u);
    EXPECT_EQ(t_height, 7u);
    // Never kept as they are: decoded and re-encoded.
    EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionNone);
    KyBitmapFrame *t_frame = nullptr;
    ASSERT_TRUE(t_rep->lockbitmapframe(0, 1.0f, t_frame));
    // The frame is compared while locked; it goes back to the representation before the
    // representation itself is released.
    EXPECT_EQ(CodecImageFromBitmap(t_frame->bitmap).pixels, t_case.expected->pixels);
    t_rep->unlockbitmapframe(0, t_frame);
    t_rep->release();
  }
}

}  // namespace
