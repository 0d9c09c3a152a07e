// The GIF loader's compositing against animations gifsicle assembles, and
// the writer against what giftopnm reads back.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"
#include "tests/images/codec_test_support.h"

namespace {

// Checks GIF decoding and encoding on small images whose pixels can be worked out by hand. Input
// comes from gifsicle and ppmtogif through shell commands in a scratch directory, from giflib
// writing into a string, or from the exporters under test. Decoded canvases are compared pixel for
// pixel with arrays built here, and written files with expected bytes, giftopnm's reading or the
// loader's own. Tests that need a command line tool skip when it is absent. A separate table
// checks the decode size limit at its boundary.
constexpr uint32_t kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u, kRed = 0xFFFF0000u;
// Must agree with the rgb:ff/00/ff given to ppmtogif in MakeFrames. If only one of them changes,
// the spot frame comes out opaque.
constexpr uint32_t kKey = 0xFFFF00FFu;  // the colour the frame files mark transparent

// Pixels are stored row by row, so (x, y) sits at y * width + x. A p_pixel of 0 gives a fully
// transparent canvas, the starting point of several expected images. The size_t cast widens the
// product before it is multiplied.
CodecImage Filled(uint32_t p_width, uint32_t p_height, uint32_t p_pixel) {
  CodecImage t_image;
  t_image.width = p_width;
  t_image.height = p_height;
  t_image.pixels.assign(size_t(p_width) * p_height, p_pixel);
  return t_image;
}

CodecDecoded DecodeGif(const std::string &p_bytes) { return CodecDecode(KyGifImageLoaderCreate, p_bytes); }

// The frame files: a 4 x 4 blue square, a 4 x 4 transparent one with a green
// dot at (2, 2), a 2 x 2 red one and a 1 x 1 green one.
void MakeFrames(const CodecScratch &p_scratch) {
  CodecImage t_spot = Filled(4, 4, kKey);
  // Row 2, column 2 of a 4-wide image is index 10, the index the expected images below use for the
  // same dot.
  t_spot.pixels[2 * 4 + 2] = kGreen;
  p_scratch.write("blue.ppm", CodecImageToPpm(Filled(4, 4, kBlue)));
  p_scratch.write("spot.ppm", CodecImageToPpm(t_spot));
  p_scratch.write("red.ppm", CodecImageToPpm(Filled(2, 2, kRed)));
  p_scratch.write("green.ppm", CodecImageToPpm(Filled(1, 1, kGreen)));
  p_scratch.run("for f in blue spot red green; do ppmtogif -transparent =rgb:ff/00/ff $f.ppm > $f.gif 2>/dev/null; "
                "done");
}

TEST(GifLoader, DisposalsAndDelaysOfGifsicleAnimations) {
  SKIP_WITHOUT_TOOL("gifsicle");
  SKIP_WITHOUT_TOOL("ppmtogif");
  CodecScratch t_scratch;
  MakeFrames(t_scratch);
  CodecImage t_blue = Filled(4, 4, kBlue);
  CodecImage t_blue_spot = t_blue;
  t_blue_spot.pixels[10] = kGreen;
  // With disposal 0 on the first frame, the second is expected without any blue: its transparent
  // pixels leave the canvas transparent instead of showing the earlier frame.
  CodecImage t_spot_alone = Filled(4, 4, 0);
  t_spot_alone.pixels[10] = kGreen;
  CodecImage t_red_on_blue = t_blue;
  // A 2 x 2 image placed at 1,1 covers columns 1 and 2 of rows 1 and 2: 1 * 4 + 1 = 5, then 6, 9
  // and 10.
  for (uint32_t t_at : {5u, 6u, 9u, 10u}) t_red_on_blue.pixels[t_at] = kRed;
  // Disposal 2 on the red image empties just its own four pixels before the green dot is drawn at
  // 0,0, so the surrounding blue survives.
  CodecImage t_cleared = t_blue;
  for (uint32_t t_at : {5u, 6u, 9u, 10u}) t_cleared.pixels[t_at] = 0;
  t_cleared.pixels[0] = kGreen;
  // Disposal 3 puts the blue back under the red square, leaving the green dot as the sole
  // difference from the first frame.
  CodecImage t_restored = t_blue;
  t_restored.pixels[0] = kGreen;
  struct Case {
    const char *name;
    const char *frames;
    std::vector<CodecImage> expected;
    // Milliseconds, while gifsicle's -d counts hundredths of a second: -d 7 becomes 70 and -d 3
    // becomes 30.
    std::vector<uint32_t> durations;
  } kCases[] = {
      {"keep shows the first frame through the second", "-d 7 -D 1 blue.gif -d 3 -D 0 spot.gif",
       {t_blue, t_blue_spot}, {70, 30}},
      {"unspecified lets transparent pixels clear", "-d 0 -D 0 blue.gif -D 0 spot.gif", {t_blue, t_spot_alone},
       {0, 0}},
      {"background clears only the previous rectangle",
       "-D 1 blue.gif -D 2 --position 1,1 red.gif -D 0 --position 0,0 green.gif",
       {t_blue, t_red_on_blue, t_cleared}, {0, 0, 0}},
      {"previous brings back what was under the image",
       "-D 1 blue.gif -D 3 --position 1,1 red.gif -D 0 --position 0,0 green.gif",
       {t_blue, t_red_on_blue, t_restored}, {0, 0, 0}},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    ASSERT_TRUE(t_scratch.run(std::string("gifsicle --no-warnings --logical-screen 4x4 ") + t_case.frames +
                              " > anim.gif"));
    CodecDecoded t_decoded = DecodeGif(t_scratch.read("anim.gif"));
    ASSERT_TRUE(t_decoded.frames);
    EXPECT_EQ(t_decoded.width, 4u);
    // Fatal on a mismatch, because the loop below indexes the decoded images by the expected
    // count.
    ASSERT_EQ(t_decoded.images.size(), t_case.expected.size());
    for (size_t i = 0; i < t_case.expected.size(); i++)
      EXPECT_EQ(t_decoded.images[i].pixels, t_case.expected[i].pixels) << "frame " << i;
    EXPECT_EQ(t_decoded.durations, t_case.durations);
  }
}

// gifsicle's optimiser keeps only what changes, over transparency with
// frames kept in place: every frame must come back whole.
TEST(GifLoader, OptimizedAnimationRebuildsEveryFrame) {
  SKIP_WITHOUT_TOOL("gifsicle");
  SKIP_WITHOUT_TOOL("ppmtogif");
  CodecScratch t_scratch;
  static const uint32_t kPalette[4] = {0xFF0A14C8u, 0xFFC81E1Eu, 0xFF1EB43Cu, 0xFFF0F0F0u};
  std::vector<CodecImage> t_frames;
  std::string t_names;
  for (uint32_t f = 0; f < 5; f++) {
    CodecImage t_frame = Filled(24, 16, 0);
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 24; x++) {
        // A 7 x 7 square centred on (4 + 3f, 8), so it spans columns 1 to 7 in frame 0 and 13 to
        // 19 in frame 4. The casts to int matter: unsigned differences would wrap to the left of
        // and above the centre.
        bool t_square = std::abs(int(x) - 4 - int(f) * 3) < 4 && std::abs(int(y) - 8) < 4;
        // The background is tiles of 6 x 4 pixels. The frame number shifts their colours only
        // right of column 12, so the left part changes just where the square moves and the
        // optimiser has unchanged areas to drop. At x = 18, y = 4, f = 1 the index is (3 + 1 + 1)
        // % 4 = 1.
        t_frame.pixels[y * 24 + x] = t_square ? 0xFFFFC800u : kPalette[(x / 6 + y / 4 + f * (x > 12)) % 4];
      }
    std::string t_name = "f" + std::to_string(f);
    t_scratch.write(t_name + ".ppm", CodecImageToPpm(t_frame));
    ASSERT_TRUE(t_scratch.run("ppmtogif " + t_name + ".ppm > " + t_name + ".gif 2>/dev/null"));
    t_names += " " + t_name + ".gif";
    t_frames.push_back(t_frame);
  }
  // The first gifsicle joins the whole frames at 5 hundredths each, hence the 50 ms expected
  // below; the second optimises the finished animation.
  ASSERT_TRUE(t_scratch.run("gifsicle --no-warnings -d 5" + t_names + " | gifsicle --no-warnings -O3 > anim.gif"));
  CodecDecoded t_decoded = DecodeGif(t_scratch.read("anim.gif"));
  ASSERT_TRUE(t_decoded.frames);
  ASSERT_EQ(t_decoded.images.size(), t_frames.size());
  for (size_t i = 0; i < t_frames.size(); i++) {
    EXPECT_EQ(t_decoded.images[i].pixels, t_frames[i].pixels) << "frame " << i;
    EXPECT_EQ(t_decoded.durations[i], 50u);
  }
}

TEST(GifLoader, FrameCountComesFromDecodingAndFlagsFromTheCanvas) {
  SKIP_WITHOUT_TOOL("gifsicle");
  SKIP_WITHOUT_TOOL("ppmtogif");
  CodecScratch t_scratch;
  MakeFrames(t_scratch);
  ASSERT_TRUE(t_scratch.run("gifsicle --no-warnings blue.gif spot.gif spot.gif > anim.gif"));
  std::string t_gif = t_scratch.read("anim.gif");
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_gif.data(), uint32_t(t_gif.size())));
  KyImageLoader *t_loader = nullptr;
  ASSERT_TRUE(KyGifImageLoaderCreate(t_stream, t_loader));
  uint32_t t_count = 0;
  // Asked before getframes, so the count has to be right without the frames having been requested.
  EXPECT_TRUE(t_loader->getframecount(t_count));
  EXPECT_EQ(t_count, 3u);
  const KyBitmapFrame *t_frames;
  ASSERT_TRUE(t_loader->getframes(t_frames, t_count));
  // The blue canvas is opaque. The spot canvas has holes but no partly transparent pixels, so it
  // reports transparency without alpha.
  EXPECT_EQ(t_frames[0].bitmap->has_transparency, 0);
  EXPECT_EQ(t_frames[1].bitmap->has_transparency, 1);
  EXPECT_EQ(t_frames[1].bitmap->has_alpha, 0);
  EXPECT_EQ(t_frames[2].x_scale, 1.0f);
  // The frames are read before this point, and the loader goes before the stream it was created
  // on.
  delete t_loader;
  KyStreamClose(t_stream);
}

// A GIF made with the library itself, for what the tools will not write:
// indices past the colour table and an image reaching past the screen.
std::string LibraryGif(const std::vector<std::vector<int>> &p_images) {
  std::string t_bytes;
  // giflib's output callback: it appends to the string held in UserData and returns the full
  // length, since a shorter count would tell the library that the write failed.
  auto t_write = [](GifFileType *p_file, const GifByteType *p_data, int p_length) {
    static_cast<std::string *>(p_file->UserData)->append(reinterpret_cast<const char *>(p_data), size_t(p_length));
    return p_length;
  };
  int t_error;
  GifFileType *t_file = EGifOpen(&t_bytes, t_write, &t_error);
  GifColorType t_colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject *t_map = GifMakeMapObject(2, t_colors);
  EGifPutScreenDesc(t_file, 4, 4, 1, 0, t_map);
  for (const std::vector<int> &t_image : p_images) {
    // left, top, width, height, then the indices
    EGifPutImageDesc(t_file, t_image[0], t_image[1], t_image[2], t_image[3], false, nullptr);
    // All rows go to EGifPutLine in one call, as giflib counts pixels, not rows. The number of
    // indices must therefore equal width * height. Indices 2 and 3 can be stored despite the
    // two-entry table because GIF codes pixels with at least 2 bits.
    std::vector<GifPixelType> t_line(t_image.begin() + 4, t_image.end());
    EGifPutLine(t_file, t_line.data(), int(t_line.size()));
  }
  EGifCloseFile(t_file, &t_error);
  GifFreeMapObject(t_map);
  return t_bytes;
}

TEST(GifLoader, IndicesPastTheTableAreTransparentAndOutsideImagesOnlyRepeat) {
  // The first image fills row 0 with indices 0 to 3, of which only 0 and 1 have colours. The
  // second starts at (3, 3) and would reach column and row 4 of a 4 x 4 screen; none of it is
  // drawn, not even the pixel that lies inside, and its frame repeats the canvas.
  std::string t_gif = LibraryGif({{0, 0, 4, 1, 0, 1, 2, 3}, {3, 3, 2, 2, 1, 1, 1, 1}});
  CodecDecoded t_decoded = DecodeGif(t_gif);
  ASSERT_TRUE(t_decoded.frames);
  ASSERT_EQ(t_decoded.images.size(), 2u);
  CodecImage t_expected = Filled(4, 4, 0);
  t_expected.pixels[0] = 0xFF000000u;
  t_expected.pixels[1] = 0xFFFFFFFFu;
  EXPECT_EQ(t_decoded.images[0].pixels, t_expected.pixels);
  EXPECT_EQ(t_decoded.images[1].pixels, t_expected.pixels);
  EXPECT_EQ(t_decoded.durations, (std::vector<uint32_t>{0, 0}));
}

TEST(GifLoader, AnEmptyImageAddsAFrameAndTheNextStillDecodes) {
  // Before the library's image: one of 0 x 0 pixels whose data holds only
  // the clear and end codes.
  std::string t_gif = LibraryGif({{0, 0, 4, 1, 0, 1, 1, 0}});
  // Offset 19 is the end of the global table: 6 bytes of signature, 7 of screen descriptor and 2 *
  // 3 of colours. The explicit length keeps the zero bytes that would otherwise end the string.
  t_gif.insert(19, std::string(",\0\0\0\0\0\0\0\0\0\x02\x01\x2C\0", 14));
  CodecDecoded t_decoded = DecodeGif(t_gif);
  ASSERT_TRUE(t_decoded.frames);
  ASSERT_EQ(t_decoded.images.size(), 2u);
  EXPECT_EQ(t_decoded.images[0].pixels, Filled(4, 4, 0).pixels);
  EXPECT_EQ(t_decoded.images[1].at(1, 0), 0xFFFFFFFFu);
}

TEST(GifLoader, DamagedFilesAnswerFalse) {
  std::string t_gif = LibraryGif({{0, 0, 4, 1, 0, 1, 1, 0}});
  std::string t_huge = t_gif;
  // Width and height are the two 16-bit fields right after the 6-byte signature.
  t_huge.replace(6, 4, "\xFF\xFF\xFF\xFF");  // a 65535 x 65535 screen: 17 GB of canvas
  struct Case {
    const char *name;
    std::string bytes;
    // Whether loading is expected to get past the header. Cutting the end leaves the header
    // readable and fails the frames, while a cut inside the screen descriptor or an oversized
    // screen fails at once.
    bool header;
  } kCases[] = {
      {"truncated", t_gif.substr(0, t_gif.size() - 4), true},
      {"no trailer", t_gif.substr(0, t_gif.size() - 1), true},
      {"header only", t_gif.substr(0, 8), false},
      {"huge screen", t_huge, false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    CodecDecoded t_decoded = DecodeGif(t_case.bytes);
    EXPECT_EQ(t_decoded.header, t_case.header);
    EXPECT_FALSE(t_decoded.frames);
  }
}

// The largest product accepted is 2^29 pixels over all frames: 16384 * 32768 and 1024 * 1024 * 512
// both hit it exactly. The 0xFFFFFFFF square catches 32-bit arithmetic, where the product would
// wrap to 1 and seem to fit. A zero side makes the product 0, which fits.
TEST(ImageDecodeLimit, BoundsFramesOfACanvasInSixtyFourBits) {
  struct Case {
    uint64_t width, height, frames;
    bool fits;
  } kCases[] = {
      {16384, 32768, 1, true},       {16384, 32769, 1, false}, {65535, 65535, 1, false},
      {0xFFFFFFFF, 0xFFFFFFFF, 1, false}, {1024, 1024, 512, true}, {1024, 1024, 513, false},
      {1, 1, uint64_t(1) << 29, true}, {1, 1, (uint64_t(1) << 29) + 1, false}, {0, 5, 1000, true},
  };
  for (const Case &t_case : kCases)
    EXPECT_EQ(KyImageDecodeSizeFits(t_case.width, t_case.height, t_case.frames), t_case.fits)
        << t_case.width << " x " << t_case.height << " x " << t_case.frames;
}

// A failed export is recorded without stopping the caller, which still receives whatever bytes
// were written.
std::string WriteIndexedGif(const KyIndexedBitmap *p_indexed) {
  bool t_done;
  uint32_t t_count;
  std::string t_gif = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportIndexedGif(p_indexed, p_stream, r_count); },
      t_done, t_count);
  EXPECT_TRUE(t_done);
  return t_gif;
}

TEST(GifWriter, TablesOfTwoAndFourEntriesByteForByte) {
  KyIndexedBitmap *t_two = CodecIndexed(3, 2, {0xFFFF0000u, 0xFF0000FFu}, kKyIndexedNoTransparency);
  std::string t_gif = WriteIndexedGif(t_two);
  // Header, screen 3 x 2, global table of 2 entries at resolution 1,
  // background 0, aspect 0, the table, then the image at once.
  EXPECT_EQ(t_gif.substr(0, 25), std::string("GIF87a\x03\0\x02\0\x80\0\0\xFF\0\0\0\0\xFF,\0\0\0\0\x03\0", 25));
  KyIndexedBitmapDestroy(t_two);

  // GIF tables hold a power of two entries, so three colours need a table of four. Having a
  // transparent index also changes the signature from GIF87a to GIF89a.
  KyIndexedBitmap *t_three = CodecIndexed(3, 2, {0xFF102030u, 0xFF405060u, 0xFF708090u}, 1);
  t_gif = WriteIndexedGif(t_three);
  // Four entries at resolution 2, the transparent one white, the spare one
  // black, then the control extension naming index 1.
  EXPECT_EQ(t_gif.substr(0, 34), std::string("GIF89a\x03\0\x02\0\x91\0\0"
                                             "\x10\x20\x30\xFF\xFF\xFF\x70\x80\x90\0\0\0"
                                             "!\xF9\x04\x01\0\0\x01\0,",
                                             34));
  // The stream is checked: a write that fails fails the export.
  EXPECT_FALSE(CodecEncodeToFullDevice(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportIndexedGif(t_three, p_stream, r_count); }));
  KyIndexedBitmapDestroy(t_three);
}

TEST(GifWriter, GiftopnmReadsBackThePixels) {
  SKIP_WITHOUT_TOOL("giftopnm");
  CodecScratch t_scratch;
  std::vector<uint32_t> t_colors;
  // The low byte equals k, so all 200 colours differ. Larger products spill past 24 bits, but only
  // into alpha bits that are already set: k = 199 gives 0xFFE555C7.
  for (uint32_t k = 0; k < 200; k++) t_colors.push_back(0xFF000000u | k * 0x050301u);
  KyIndexedBitmap *t_indexed = CodecIndexed(37, 11, t_colors, kKyIndexedNoTransparency);
  t_scratch.write("ours.gif", WriteIndexedGif(t_indexed));
  ASSERT_TRUE(t_scratch.run("giftopnm ours.gif > ours.ppm"));
  CodecImage t_read;
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("ours.ppm"), t_read));
  ASSERT_EQ(t_read.pixels.size(), size_t(37 * 11));
  // The 407 pixels run through the palette in order and start again after 200, so each colour is
  // checked at least twice.
  for (uint32_t i = 0; i < 37 * 11; i++) EXPECT_EQ(t_read.pixels[i], t_colors[i % 200] | 0xFF000000u) << i;
  KyIndexedBitmapDestroy(t_indexed);
}

TEST(GifWriter, BitmapRoundTripsAndAFailingStreamFails) {
  CodecImage t_image = Filled(5, 3, kBlue);
  // One transparent pixel at (4, 0) and one red at (2, 1) on blue: the round trip must bring the
  // hole back as 0, not as some opaque colour.
  t_image.pixels[4] = 0;
  t_image.pixels[7] = kRed;
  KyBitmap *t_bitmap = CodecImageToBitmap(t_image);
  bool t_done;
  uint32_t t_count;
  std::string t_gif = CodecEncode(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportGif(t_bitmap, p_stream, false, r_count); },
      t_done, t_count);
  ASSERT_TRUE(t_done);
  CodecDecoded t_decoded = DecodeGif(t_gif);
  ASSERT_TRUE(t_decoded.frames);
  EXPECT_EQ(t_decoded.images.at(0).pixels, t_image.pixels);
  EXPECT_FALSE(CodecEncodeToFullDevice(
      [&](KyStream *p_stream, uint32_t &r_count) { return KyImageExportGif(t_bitmap, p_stream, false, r_count); }));
  KyBitmapDestroy(t_bitmap);
}

}  // namespace
