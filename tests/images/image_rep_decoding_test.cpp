// Representations over real image files, decoded by the format loaders:
// kept bytes, files, "file:" URLs, density variants of one image, and
// resampled copies. PNG fixtures are written with libpng; the animated GIF
// comes from ImageMagick, and its tests skip without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/variable.h"
#include "graphics/gfx_image.h"
#include "images/image_loader.h"
#include "images/image_rep_kinds.h"
#include "images/image_rep_support.h"
#include "support/png_write.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A colour for each point that tells the points apart.
uint32_t Colour(uint32_t p_x, uint32_t p_y) { return (p_x * 40) << 16 | (p_y * 40) << 8 | 0x80; }

// Tests write real files into the fixture's scratch folder, make a representation over them and
// look at its frames through Draw, which leaves no lock behind. Colour keeps x and y in bytes of
// their own up to 6 (6 * 40 = 240); at 7 the product, 280, spills into the next byte, so the
// larger RGB fixtures are checked by size and scale, not by colour.
class ImageRepDecodingTest : public ImageFileTest {
 protected:
  std::string png(const std::string &p_name, uint32_t p_width, uint32_t p_height) {
    std::string t_path = path(p_name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns a string. A failed write is reported and the test goes on with the path.
    EXPECT_TRUE(KyWriteRgbPng(t_path.c_str(), p_width, p_height, Colour));
    return t_path;
  }
  static Bytes Read(const std::string &p_path) {
    // Binary mode and istreambuf_iterator keep every byte, white space included. A file that
    // cannot be opened gives an empty vector.
    std::ifstream t_file(p_path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(t_file), std::istreambuf_iterator<char>());
  }
  // Three frames of 8 x 6 (red, green, blue) shown 100, 200 and 300 ms;
  // empty without ImageMagick.
  std::string animatedgif() {
    if (access("/usr/bin/convert", X_OK) != 0) return "";
    std::string t_path = path("anim.gif");
    // ImageMagick counts -delay in hundredths of a second, so 10 is 100 ms, and applies it to the
    // images named after it. The colour is lime because its "green" is the darker 008000.
    std::string t_command = "/usr/bin/convert -size 8x6 -delay 10 xc:red -delay 20 xc:lime -delay 30 xc:blue '" +
                            t_path + "' 2>/dev/null";
    // A convert that fails also gives the empty string, so the tests skip then as well.
    return system(t_command.c_str()) == 0 ? t_path : "";
  }

  struct Drawn {
    bool locked;
    uint32_t width, height, pixel;
    float x_scale;
    uint32_t duration;
  };
  // Copies what the tests compare out of a locked frame and unlocks it before returning. A refused
  // lock comes back as locked == false with the rest zero. The point is in pixels of the frame,
  // not in logical units, so the default (1, 2) needs a frame of at least 2 x 3.
  static Drawn Draw(KyImageRep *p_rep, uint32_t p_index, float p_density, uint32_t p_x = 1, uint32_t p_y = 2) {
    Drawn t_drawn = {false, 0, 0, 0, 0, 0};
    KyImageFrame t_frame = {};
    t_drawn.locked = p_rep->lockframe(p_index, p_density, t_frame);
    if (!t_drawn.locked) return t_drawn;
    t_drawn.width = KyGfxImageGetWidth(t_frame.image);
    t_drawn.height = KyGfxImageGetHeight(t_frame.image);
    KyGfxImageGetPixel(t_frame.image, p_x, p_y, t_drawn.pixel);
    t_drawn.x_scale = t_frame.x_scale;
    t_drawn.duration = t_frame.duration;
    p_rep->unlockframe(p_index, t_frame);
    return t_drawn;
  }

};

TEST_F(ImageRepDecodingTest, KeptPngBytesDecodeToTheirPixels) {
  Bytes t_png = Read(png("pic.png", 7, 5));
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateWithData(t_png.data(), static_cast<uint32_t>(t_png.size()), t_rep));
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPng);
  EXPECT_EQ(t_rep->getframecount(), 1u);
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 7u);
  EXPECT_EQ(t_height, 5u);

  Drawn t_drawn = Draw(t_rep, 0, 1.0f);
  ASSERT_TRUE(t_drawn.locked);
  // The PNG has no alpha, so its pixels decode as opaque: Colour(1, 2) is 0x285080 and the pixel
  // 0xFF285080.
  EXPECT_EQ(t_drawn.pixel, 0xFF000000u | Colour(1, 2));
  EXPECT_EQ(t_drawn.x_scale, 1.0f) << "a single frame is drawn at scale 1";
  // Draw has already unlocked the frame, yet its bytes still count: an unlocked frame stays in the
  // cache. The equality needs a cache that holds no other representation's frames.
  EXPECT_EQ(Kyimagecacheusage, static_cast<KyCachedImageRep *>(t_rep)->getframebytes());
  // 7 * 4 * 5 is 140 bytes of pixels, and 36 more make 176. It is a lower bound, so longer rows
  // would pass too.
  EXPECT_GE(Kyimagecacheusage, uint64_t{7 * 4 * 5 + 36});
  // An index past the last frame is refused, not brought back to the last one.
  EXPECT_FALSE(Draw(t_rep, 1, 1.0f).locked);

  KyBitmapFrame *t_edit = nullptr;
  ASSERT_TRUE(t_rep->lockbitmapframe(0, 1.0f, t_edit));
  EXPECT_EQ(KyBitmapGetPixel(t_edit->bitmap, 3, 4), 0xFF000000u | Colour(3, 4));
  t_rep->unlockbitmapframe(0, t_edit);
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, AFileIsReadAgainForEachLoad) {
  std::string t_path = png("pic.png", 4, 4);
  KyImageRep *t_rep = nullptr;
  // The path is given twice because it serves both as the file to read and as the key the
  // representation is found by.
  ASSERT_TRUE(KyImageRepCreateReferenced(t_path.c_str(), t_path.c_str(), t_rep));
  uint32_t t_width = 0, t_height = 0;
  // Must come before the unlink: it loads the header while the file is still there, and the later
  // getgeometry is answered from what was kept.
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPng);
  // Gone before its frames were needed: the header stays, the frames fail.
  ASSERT_EQ(unlink(t_path.c_str()), 0);
  EXPECT_FALSE(Draw(t_rep, 0, 1.0f).locked);
  EXPECT_TRUE(t_rep->getgeometry(t_width, t_height));
  // Back again: decoded at the next lock.
  png("pic.png", 4, 4);
  // The failed load above was not final. The new file has the old one's size, so it agrees with
  // the header already kept.
  EXPECT_TRUE(Draw(t_rep, 0, 1.0f).locked);
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, AFileUrlDecodesOnceFetched) {
  std::string t_url = "file:" + png("pic.png", 6, 3);
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepGetReferenced(t_url.c_str(), t_rep));
  EXPECT_FALSE(Draw(t_rep, 0, 1.0f).locked) << "not fetched yet";
  // Only prepare fetches here; the lock before it failed without starting a fetch. The same lock
  // works afterwards because the bytes are now held.
  t_rep->prepare();
  Drawn t_drawn = Draw(t_rep, 0, 1.0f, 5, 2);
  ASSERT_TRUE(t_drawn.locked);
  EXPECT_EQ(t_drawn.width, 6u);
  EXPECT_EQ(t_drawn.pixel, 0xFF000000u | Colour(5, 2));
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, DensityVariantsGiveTheLogicalSizeAndTheirScale) {
  std::string t_plain = png("pic.png", 10, 8);
  png("pic@2x.png", 20, 16);
  KyImageRep *t_rep = nullptr;
  // Only the plain name is given; the 2x file is found beside it.
  ASSERT_TRUE(KyImageRepCreateForFile(t_plain.c_str(), t_rep));
  ASSERT_NE(t_rep, nullptr);
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  // The logical size is the same from either file: 10 x 8 at scale 1, or 20 x 16 divided by 2.
  EXPECT_EQ(t_width, 10u);
  EXPECT_EQ(t_height, 8u);
  Drawn t_one = Draw(t_rep, 0, 1.0f);
  EXPECT_EQ(t_one.width, 10u);
  EXPECT_EQ(t_one.x_scale, 1.0f);
  // A denser request gets more pixels, not a larger image: x_scale is 20 pixels over 10 logical
  // units, which is 2.
  Drawn t_two = Draw(t_rep, 0, 2.0f);
  EXPECT_EQ(t_two.width, 20u);
  EXPECT_EQ(t_two.x_scale, 2.0f);
  t_rep->release();

  // Only a 4x file: a quarter of its pixels, truncated.
  png("big@ultra-high.png", 42, 17);
  // big.png itself does not exist; the name stands for its variants. 42 / 4 = 10.5 gives 10 and 17
  // / 4 = 4.25 gives 4.
  ASSERT_TRUE(KyImageRepCreateForFile(path("big.png").c_str(), t_rep));
  ASSERT_NE(t_rep, nullptr);
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 10u);
  EXPECT_EQ(t_height, 4u);
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, AnAnimatedGifKeepsItsFramesAndTimes) {
  std::string t_gif = animatedgif();
  if (t_gif.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  Bytes t_bytes = Read(t_gif);
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateWithData(t_bytes.data(), static_cast<uint32_t>(t_bytes.size()), t_rep));
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionGif);
  EXPECT_EQ(t_rep->getframecount(), 3u);
  const uint32_t kColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (uint32_t i = 0; i < 3; i++) {
    Drawn t_drawn = Draw(t_rep, i, 1.0f);
    ASSERT_TRUE(t_drawn.locked) << i;
    EXPECT_EQ(t_drawn.pixel, kColours[i]) << i;
    EXPECT_EQ(t_drawn.duration, 100 * (i + 1)) << i;
  }
  // Each frame takes 8 * 4 * 6 + 36 = 228 bytes, so three take 684. They are counted after their
  // unlocks, as the loop has drawn all three and the cache keeps them.
  EXPECT_EQ(static_cast<KyCachedImageRep *>(t_rep)->getframebytes(), 3 * uint64_t{8 * 4 * 6 + 36});
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, AResampledCopyHasTheSizeAskedForAndTheSourcesTimes) {
  std::string t_gif = animatedgif();
  if (t_gif.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  Bytes t_bytes = Read(t_gif);
  KyImageRep *t_source = nullptr;
  ASSERT_TRUE(KyImageRepCreateWithData(t_bytes.data(), static_cast<uint32_t>(t_bytes.size()), t_source));
  KyImageRep *t_rep = nullptr;
  // Twice the width and half the height of the 8 x 6 source, so swapped or ignored sizes would
  // show. The frames are of one colour, so the flip asked for by the first flag cannot change a
  // pixel.
  ASSERT_TRUE(KyImageRepCreateResampled(16, 3, true, false, t_source, t_rep));
  EXPECT_TRUE(static_cast<KyResampledImageRep *>(t_rep)->matches(16, 3, true, false, t_source));
  EXPECT_FALSE(static_cast<KyResampledImageRep *>(t_rep)->matches(16, 3, false, false, t_source));
  // The copy holds its own reference to the source, so the test can drop its own before any frame
  // has been resampled.
  t_source->release();
  EXPECT_EQ(t_rep->gettype(), kKyImageRepTypeResampled);
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionGif);
  EXPECT_EQ(t_rep->getframecount(), 3u);
  const uint32_t kColours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (uint32_t i = 0; i < 3; i++) {
    // (15, 2) is the last pixel of a 16 x 3 frame and lies outside the 8 x 6 source.
    Drawn t_drawn = Draw(t_rep, i, 1.0f, 15, 2);
    ASSERT_TRUE(t_drawn.locked) << i;
    EXPECT_EQ(t_drawn.width, 16u);
    EXPECT_EQ(t_drawn.height, 3u);
    EXPECT_EQ(t_drawn.pixel, kColours[i]) << i;
    EXPECT_EQ(t_drawn.duration, 100 * (i + 1)) << i;
  }
  t_rep->release();
}

TEST_F(ImageRepDecodingTest, KeptJpegBytesAreKeptAsJpeg) {
  if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  std::string t_path = path("pic.jpg");
  // Here a convert that is installed but fails is a failed test, where animatedgif would lead to a
  // skip.
  ASSERT_EQ(system(("/usr/bin/convert -size 9x4 xc:red '" + t_path + "' 2>/dev/null").c_str()), 0);
  Bytes t_jpeg = Read(t_path);
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateWithData(t_jpeg.data(), static_cast<uint32_t>(t_jpeg.size()), t_rep));
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionJpeg);
  Drawn t_drawn = Draw(t_rep, 0, 1.0f);
  // Only the size is compared after this, not the colour, since JPEG is lossy and red may come
  // back slightly changed.
  ASSERT_TRUE(t_drawn.locked);
  EXPECT_EQ(t_drawn.width, 9u);
  EXPECT_EQ(t_drawn.height, 4u);
  t_rep->release();
}

// A picture for a person under $KY_TEST_PNG_DIR: a PNG's frame beside its
// copy resampled to twice the width and flipped left to right.
TEST_F(ImageRepDecodingTest, AResampledFlippedCopyLooksLikeItsSourceMirrored) {
  std::string t_path = path("arrow.png");
  // A dark arrow pointing right on a light ground.
  ASSERT_TRUE(KyWriteRgbPng(t_path.c_str(), 40, 30, [](uint32_t x, uint32_t y) -> uint32_t {
    // Subtracted the way round that stays positive, because the coordinates are unsigned. On row
    // 15 the distance is 0 and the arrow covers x 5 to 35; on row 0 it is 15 and the arrow ends at
    // 20.
    uint32_t t_distance = y > 15 ? y - 15 : 15 - y;
    return x >= 5 && x <= 35 - t_distance ? 0x203060 : 0xE0E0D0;
  }));
  KyImageRep *t_source = nullptr;
  ASSERT_TRUE(KyImageRepCreateReferenced(t_path.c_str(), t_path.c_str(), t_source));
  KyImageRep *t_copy = nullptr;
  ASSERT_TRUE(KyImageRepCreateResampled(80, 30, true, false, t_source, t_copy));

  KyImageFrame t_left = {}, t_right = {};
  // Both frames stay locked until the picture is written, because t_pixel reads from both images.
  ASSERT_TRUE(t_source->lockframe(0, 1.0f, t_left));
  ASSERT_TRUE(t_copy->lockframe(0, 1.0f, t_right));
  // Lays both images on one canvas 130 wide: the source at 0 to 39, a white gap at 40 to 49, the
  // copy from 50 to 129. The checks and the PNG writer share it, so the picture shows the pixels
  // that were tested.
  auto t_pixel = [&](uint32_t x, uint32_t y) -> uint32_t {
    uint32_t t_value = 0xFFFFFF;
    if (x < 40) KyGfxImageGetPixel(t_left.image, x, y, t_value);
    if (x >= 50) KyGfxImageGetPixel(t_right.image, x - 50, y, t_value);
    return t_value & 0xFFFFFF;
  };
  // Away from the edges (which the cubic filter softens): the arrow's body
  // and the ground beyond its tip, mirrored in the copy.
  EXPECT_EQ(t_pixel(20, 15), 0x203060u);
  // Source column x lands at 79 - 2x in the doubled, mirrored copy: 20 goes to 39, which is 89 on
  // the canvas.
  EXPECT_EQ(t_pixel(50 + 79 - 2 * 20, 15), 0x203060u);
  EXPECT_EQ(t_pixel(30, 0), 0xE0E0D0u);
  EXPECT_EQ(t_pixel(50 + 79 - 2 * 30, 0), 0xE0E0D0u);
  if (const char *t_folder = getenv("KY_TEST_PNG_DIR")) {
    EXPECT_TRUE(KyWriteRgbPng((std::string(t_folder) + "/image_rep_resampled_flip.png").c_str(), 130, 30, t_pixel));
  }
  t_source->unlockframe(0, t_left);
  t_copy->unlockframe(0, t_right);
  t_copy->release();
  t_source->release();
}

TEST_F(ImageRepDecodingTest, FramesLoadFromMemoryThroughTheFormatsLoader) {
  Bytes t_png = Read(png("pic.png", 3, 2));
  KyBitmapFrame *t_frames = nullptr;
  uint32_t t_count = 0;
  ASSERT_TRUE(KyImageLoadFramesFromMemory(t_png.data(), static_cast<uint32_t>(t_png.size()), t_frames, t_count));
  ASSERT_EQ(t_count, 1u);
  EXPECT_EQ(t_frames[0].bitmap->width, 3u);
  EXPECT_EQ(KyBitmapGetPixel(t_frames[0].bitmap, 2, 1), 0xFF000000u | Colour(2, 1));
  // The loader hands over the frames with no representation to own them, so the caller frees the
  // list, giving the count it was told.
  KyBitmapFrameListDestroy(t_frames, t_count);
}

}  // namespace
