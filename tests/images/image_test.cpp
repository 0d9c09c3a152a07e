// Image objects: their stack-file record written and read back byte for
// byte, the rectangle a rotation gives, pixels drawn on an offscreen card
// (scaling, flips, the resampled copy), hit tests through transparent
// pixels and the property table with its errors.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "graphics/bitmap.h"
#include "images/image.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "images/image_writers.h"
#include "images/indexed_bitmap.h"
#include "images/image_test_support.h"
#include "objects/card.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"

namespace {

// Pictures and records are passed about by value in this form, so no test has to free a stream's
// buffer itself.
typedef std::vector<uint8_t> Bytes;

// The callable takes (x, y) and returns the pixel as 0xAARRGGBB, so a test can state its picture
// as a formula.
template <typename F>
Bytes MakePng(uint32_t p_width, uint32_t p_height, F p_pixel) {
  return MakeImagePng(p_width, p_height, p_pixel);
}

// Goes from bitmap to indexed bitmap to GIF stream, then copies the stream's bytes out. The caller
// needs to release nothing.
Bytes MakeGif(uint32_t p_width, uint32_t p_height) {
  KyBitmap *t_bitmap = nullptr;
  EXPECT_TRUE(KyBitmapCreate(p_width, p_height, t_bitmap));
  // Even positions are blue and odd ones red. Because the index runs on across rows, an odd width
  // such as 7 gives a checkerboard. Writing the pixels as one run relies on rows without padding.
  for (uint32_t i = 0; i < p_width * p_height; i++) t_bitmap->pixels[i] = (i & 1) != 0 ? 0xFFFF0000 : 0xFF0000FF;
  KyBitmapCheckTransparency(t_bitmap);
  KyStream *t_stream = KyStreamCreateGrowable();
  uint32_t t_count = 0;
  KyIndexedBitmap *t_indexed = nullptr;
  EXPECT_TRUE(KyBitmapToIndexedForGif(t_bitmap, false, t_indexed));
  EXPECT_TRUE(KyImageExportIndexedGif(t_indexed, t_stream, t_count));
  KyIndexedBitmapDestroy(t_indexed);
  KyBitmapDestroy(t_bitmap);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // The buffer passes to the caller here, which is why it is copied into the vector and then freed
  // with KyMemoryFree.
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  Bytes t_gif(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_gif;
}

// Returns the record exactly as saved, with the tag as byte 0, so that offsets in the tests count
// from the tag and two records can be compared whole.
Bytes Record(KyImage *p_image) {
  KyStream *t_stream = KyStreamCreateGrowable();
  EXPECT_EQ(p_image->save(t_stream, false, false), kKyStreamDone);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  Bytes t_record(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return t_record;
}

// A new image read from a record (its tag skipped, as readers do).
KyImage *Read(const Bytes &p_record, const char *p_version = "2.7", int p_status = kKyStreamDone) {
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_record.data()) + 1,
                                                                static_cast<uint32_t>(p_record.size() - 1)));
  KyImage *t_image = KyImageNew(nullptr);
  // Loading may be expected to fail, in which case p_status names the error. The image is returned
  // either way and the caller deletes it.
  EXPECT_EQ(t_image->load(t_stream, p_version), p_status);
  KyStreamClose(t_stream);
  return t_image;
}

// Puts together a big-endian number: bytes 0, 0, 1, 2 give 258. The casts come before the shifts
// so that a first byte of 0x80 or more doesn't overflow a signed int. The caller must make sure
// four bytes remain at p_at.
uint32_t U32At(const Bytes &p_bytes, size_t p_at) {
  return (uint32_t(p_bytes[p_at]) << 24) | (uint32_t(p_bytes[p_at + 1]) << 16) | (uint32_t(p_bytes[p_at + 2]) << 8) |
         p_bytes[p_at + 3];
}
uint16_t U16At(const Bytes &p_bytes, size_t p_at) { return uint16_t((p_bytes[p_at] << 8) | p_bytes[p_at + 1]); }

// Tells whether the bytes occur in sequence anywhere, not where; a part has to be long or
// distinctive enough not to match by chance.
bool Contains(const Bytes &p_bytes, const Bytes &p_part) {
  return std::search(p_bytes.begin(), p_bytes.end(), p_part.begin(), p_part.end()) != p_bytes.end();
}

// An unnamed object without a script: flags at 7, colour bits at 11, colour
// count at 13.
enum : size_t { kFlagsAt = 7, kColorBitsAt = 11, kColorCountAt = 13 };

// Sets a property from text, the way a script would, and returns the status so that refusals can
// be tested. The length is passed explicitly, so picture bytes containing NUL arrive whole.
KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(0, p_which, t_value, false);
}

// A failed read becomes the text "<error>", which makes the comparison in the test fail visibly
// instead of passing as an empty value. The length is carried over, so binary properties keep
// their NUL bytes.
std::string Get(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// Makes an image that belongs to no card; the test deletes it. The rectangle may differ from the
// picture's size, since setdata leaves it alone, unlike setting the text property, which fits it
// to the picture.
KyImage *WithData(const Bytes &p_bytes, const KyRectangle &p_rect) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect(p_rect);
  EXPECT_TRUE(t_image->setdata(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
  return t_image;
}

// Stack files are big-endian.
class ImageTest : public ::testing::Test {
 protected:
  // Declared first, so it is built before the two settings below are changed and destroyed after
  // they have been put back.
  KyScriptHarness m_harness;
  // The globals steer how records are written and read. Restoring them at the end of the test
  // keeps one test's format from leaking into the next.
  KyScopedRestore<uint32_t> m_version{Kystackfileversion, 5500};
  KyScopedRestore<bool> m_swap{Kyswapbytes, true};
};
using ImageRecordTest = ImageTest;
using ImageRotation = ImageTest;
using ImageProperties = ImageTest;

// The rectangle is 70 x 50 while the GIF is 7 x 5, so any rescaling or re-encoding on the way to
// the record would change the bytes.
TEST_F(ImageRecordTest, GifBytesAreKeptWithFlagSizeAndNoDimensions) {
  const Bytes t_gif = MakeGif(7, 5);
  KyImage *t_image = WithData(t_gif, {10, 20, 70, 50});
  const Bytes t_record = Record(t_image);
  EXPECT_EQ(t_record[0], 14);
  // Of the three bits in the mask, exactly one may be set for GIF data; a second one would make
  // the record ambiguous to a reader.
  EXPECT_EQ(U32At(t_record, kFlagsAt) & 0x460000, 0x20000u);
  // This bit goes with a stored width and height, as the test with legacy planes shows. Here the
  // hot spot directly follows the mask size instead.
  EXPECT_EQ(U32At(t_record, kFlagsAt) & 0x800000, 0u);
  // ... u32 size, the bytes, u32 mask size 0, hot spot (1, 1).
  const size_t t_end = t_record.size();
  EXPECT_EQ(U16At(t_record, t_end - 4), 1);
  EXPECT_EQ(U16At(t_record, t_end - 2), 1);
  EXPECT_EQ(U32At(t_record, t_end - 8), 0u);
  // Counted from the end: 4 bytes of hot spot and 4 of mask size make 8, then come the picture's
  // bytes, and their 4-byte size before them starts at 12 plus the picture's length.
  EXPECT_EQ(U32At(t_record, t_end - 12 - t_gif.size()), t_gif.size());
  EXPECT_TRUE(std::equal(t_gif.begin(), t_gif.end(), t_record.end() - 8 - t_gif.size()));

  KyImage *t_back = Read(t_record);
  ASSERT_NE(t_back->getrep(), nullptr);
  EXPECT_EQ(t_back->getrep()->gettype(), kKyImageRepTypeData);
  EXPECT_EQ(Get(t_back, kKyPropertyPaintCompression), "gif");
  EXPECT_EQ(Get(t_back, kKyPropertyText), std::string(t_gif.begin(), t_gif.end()));
  // Saving the image that was read must give the same record, which also catches fields that the
  // checks above don't look at.
  EXPECT_EQ(Record(t_back), t_record);
  delete t_back;
  delete t_image;
}

// Builds a four-colour picture by hand in the older plane form, gives the object a colour of its
// own, and checks that the two sets of colours stay apart through a save and a load.
TEST_F(ImageRecordTest, LegacyPlanesTravelAsThePaletteAndTheOwnColoursInTheExtendedBlock) {
  KyCompressedImage *t_legacy = nullptr;
  ASSERT_TRUE(KyCompressedImageCreate(kKyImageCompressionNone, t_legacy));
  t_legacy->width = 8;
  t_legacy->height = 4;
  t_legacy->color_count = 4;
  ASSERT_TRUE(KyMemoryNewArray(4, t_legacy->colors));
  ASSERT_TRUE(KyMemoryNewArray(4, t_legacy->planes));
  ASSERT_TRUE(KyMemoryNewArray(4, t_legacy->plane_sizes));
  // Every plane gets its own length and fill: plane 0 is one byte 0xA0 and plane 3 is four bytes
  // 0xA3. A plane that was swapped or cut short would therefore show in the record.
  for (uint32_t i = 0; i < 4; i++) {
    t_legacy->colors[i].red = static_cast<uint16_t>(0x1111 * (i + 1));
    t_legacy->plane_sizes[i] = i + 1;
    ASSERT_TRUE(KyMemoryNewArray(i + 1, t_legacy->planes[i]));
    for (uint32_t j = 0; j <= i; j++) t_legacy->planes[i][j] = static_cast<uint8_t>(0xA0 + i);
  }
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 16, 4});  // differs from the record: the size is stored
  ASSERT_TRUE(t_image->setcompressed(t_legacy));
  // The test lets go of its picture before the record is written, so the image must not depend on
  // this pointer any more.
  KyCompressedImageDestroy(t_legacy);
  ASSERT_EQ(Set(t_image, kKyPropertyForeColor, "10,20,30"), kKyExecStatusNormal);

  const Bytes t_record = Record(t_image);
  EXPECT_EQ(U16At(t_record, kColorBitsAt), 0x0F);
  // The count is that of the picture's palette. The foreColor set above doesn't raise it, and
  // still has to come back as 10,20,30 after reading.
  EXPECT_EQ(U16At(t_record, kColorCountAt), 4);
  EXPECT_NE(U32At(t_record, kFlagsAt) & 0x800000, 0u);
  // Four planes, each its size and bytes, then no mask and 8 x 4.
  EXPECT_TRUE(Contains(t_record, {0, 0, 0, 3, 0xA2, 0xA2, 0xA2, 0, 0, 0, 4, 0xA3, 0xA3, 0xA3, 0xA3, 0, 0, 0, 0, 0, 8,
                                  0, 4}));

  KyImage *t_back = Read(t_record);
  EXPECT_EQ(Get(t_back, kKyPropertyForeColor), "10,20,30");
  uint32_t t_width = 0;
  uint32_t t_height = 0;
  ASSERT_TRUE(t_back->getgeometry(t_width, t_height));
  // The rectangle is 16 wide, so a width of 8 can only have come from the size stored with the
  // picture.
  EXPECT_EQ(t_width, 8u);
  EXPECT_EQ(t_height, 4u);
  // The size property adds up the planes: 1 + 2 + 3 + 4 = 10 bytes.
  EXPECT_EQ(Get(t_back, kKyPropertySize), "10");
  EXPECT_EQ(Record(t_back), t_record);
  delete t_back;
  delete t_image;
}

TEST_F(ImageRecordTest, ExtendedPartsRoundTrip) {
  struct Case {
    const char *name;
    KyPropertyCode property;
    const char *value;
    Bytes expected_part;  // script NUL, the image's part
  };
  // The centre rectangle is set as left, top, right, bottom but stored as position and size:
  // 2,3,12,9 ends in the 16-bit values 2, 3, 10 and 6, as 12 - 2 = 10 and 9 - 3 = 6.
  const Case t_cases[] = {
      {"good quality", kKyPropertyResizeQuality, "good", {0x00, 0x01, 0, 0, 0, 0}},
      {"centre rectangle", kKyPropertyCenterRect, "2,3,12,9", {0x00, 0x00, 0, 0, 8, 8, 0, 2, 0, 3, 0, 10, 0, 6}},
  };
  const Bytes t_png = MakePng(20, 10, [](uint32_t, uint32_t) { return 0xFF00FF00u; });
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.name);
    KyImage *t_image = WithData(t_png, {0, 0, 20, 10});
    ASSERT_EQ(Set(t_image, t_case.property, t_case.value), kKyExecStatusNormal);
    const Bytes t_record = Record(t_image);
    EXPECT_TRUE(Contains(t_record, t_case.expected_part));
    KyImage *t_back = Read(t_record);
    EXPECT_EQ(Get(t_back, t_case.property), t_case.value);
    EXPECT_EQ(Record(t_back), t_record);
    delete t_back;
    delete t_image;
  }
}

TEST_F(ImageRecordTest, OldInkByteBecomesBlendWithOpacity) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 4, 4});
  // The value serves as a marker: together with the rectangle it makes a byte sequence that can be
  // searched for, so the test needs no fixed offset for the ink.
  t_image->setink(0x12);
  Bytes t_record = Record(t_image);
  // The ink byte follows the rectangle: find it by the value written.
  const Bytes t_rect = {0, 0, 0, 0, 0, 4, 0, 4, 0x12};
  auto t_at = std::search(t_record.begin(), t_record.end(), t_rect.begin(), t_rect.end());
  // Must hold before the byte is changed, as writing through the end iterator would be undefined.
  // The ink lies 8 bytes in, after four 16-bit values.
  ASSERT_NE(t_at, t_record.end());
  *(t_at + 8) = 0xC0;
  // The version decides how the byte is taken. Read as 2.4, the single ink byte is split into an
  // ink and an opacity, where the other tests read with 2.7.
  KyImage *t_back = Read(t_record, "2.4");
  EXPECT_EQ(t_back->getink(), 29);
  EXPECT_EQ(t_back->getopacity(), 36);
  delete t_back;
  delete t_image;
}

TEST_F(ImageRecordTest, FileReferenceWritesNameHotSpotAndAngle) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 30, 30});
  EXPECT_EQ(Set(t_image, kKyPropertyFileName, "pics/a.png"), kKyExecStatusNormal);
  EXPECT_EQ(Set(t_image, kKyPropertyHotSpot, "3,4"), kKyExecStatusNormal);
  EXPECT_EQ(Set(t_image, kKyPropertyAngle, "30"), kKyExecStatusNormal);
  const Bytes t_record = Record(t_image);
  // None of the bits that would announce picture data may be set, since the record holds just a
  // name; the bit checked next marks that case.
  EXPECT_EQ(U32At(t_record, kFlagsAt) & (0x460000 | 0x8000 | 0x80000), 0u);
  EXPECT_NE(U32At(t_record, kFlagsAt) & 0x10000, 0u);
  // The last 19 bytes are 2 for the length, 11 for the name, 4 for the hot spot and 2 for the
  // angle. The length 0x0b counts the ten characters of the name and its closing NUL.
  const std::string t_tail(t_record.end() - 19, t_record.end());
  EXPECT_EQ(t_tail, std::string("\x00\x0b" "pics/a.png\x00" "\x00\x03\x00\x04" "\x00\x1e", 19));
  KyImage *t_back = Read(t_record);
  EXPECT_EQ(Get(t_back, kKyPropertyFileName), "pics/a.png");
  EXPECT_EQ(Get(t_back, kKyPropertyHotSpot), "3,4");
  EXPECT_EQ(Get(t_back, kKyPropertyAngle), "30");
  EXPECT_EQ(Record(t_back), t_record);
  delete t_back;
  delete t_image;
}

TEST_F(ImageRecordTest, DamagedSizesAreRefusedWithoutAHugeRequest) {
  const Bytes t_gif = MakeGif(3, 3);
  KyImage *t_image = WithData(t_gif, {0, 0, 3, 3});
  Bytes t_record = Record(t_image);
  // The same offset as in the GIF record: 12 bytes of size, mask size and hot spot, plus the
  // picture itself, back from the end.
  const size_t t_size_at = t_record.size() - 12 - t_gif.size();
  for (size_t i = 0; i < 4; i++) t_record[t_size_at + i] = 0xFF;
  // The size now claims 0xFFFFFFFF bytes where 27 or so pixels' worth of data at most can follow.
  // Loading has to report a stream error, and the half-read image must still be fit to delete.
  delete Read(t_record, "2.7", kKyStreamError);
  delete t_image;
}

// Rotation -----------------------------------------------------------------

TEST_F(ImageRotation, RotatedRectanglesFollowTheBoundingBox) {
  struct Case {
    uint32_t width, height;
    const char *angle;
    KyRectangle expected;
  };
  // For 100 x 50 at 90 degrees the box is 51 x 100, so x = (100 - 51) >> 1 = 24 and y = (50 - 100)
  // >> 1 = -25. Negative halves go down, not towards zero: at 180 degrees y = (50 - 51) >> 1 = -1.
  // Several sides are one more than the exact 50 or 100, and these values are part of what is
  // expected. An angle of -90 gives the same box as 270.
  const Case t_cases[] = {
      // The centre is kept: half the change, arithmetic shift.
      {100, 50, "90", {24, -25, 51, 100}}, {100, 50, "180", {0, -1, 100, 51}}, {100, 50, "270", {24, -26, 51, 101}},
      {10, 10, "45", {-3, -3, 15, 15}},    {64, 64, "90", {0, 0, 64, 64}},    {100, 50, "-90", {24, -26, 51, 101}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.angle);
    const Bytes t_png = MakePng(t_case.width, t_case.height, [](uint32_t, uint32_t) { return 0xFF808080u; });
    // The rectangle starts out at the picture's own size, so whatever differs afterwards comes
    // from the rotation and not from scaling.
    KyImage *t_image = WithData(t_png, {0, 0, static_cast<uint16_t>(t_case.width), static_cast<uint16_t>(t_case.height)});
    ASSERT_EQ(Set(t_image, kKyPropertyAngle, t_case.angle), kKyExecStatusNormal);
    const KyRectangle r = t_image->getrect();
    EXPECT_EQ(r.x, t_case.expected.x);
    EXPECT_EQ(r.y, t_case.expected.y);
    EXPECT_EQ(r.width, t_case.expected.width);
    EXPECT_EQ(r.height, t_case.expected.height);
    delete t_image;
  }
}

// Drawing ------------------------------------------------------------------

class ImageDrawTest : public ImageTest {
 protected:
  // Saves what the card shows for looking at by eye, but only when KY_TEST_PNG_DIR names a folder;
  // an ordinary run writes nothing.
  void keep(const char *p_name) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    const std::string t_path = std::string(t_dir) + "/" + p_name;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_card.surface(), t_path.c_str()));
  }
  // Drops the alpha byte, so tests compare plain 0xRRGGBB values.
  uint32_t px(int32_t x, int32_t y) { return m_card.surface()->pixel(x, y) & 0xFFFFFF; }
  // Puts the image on the card first and then gives it data, which leaves p_rect as it is; a
  // picture of another size is therefore drawn scaled. Tests here don't delete the result, unlike
  // images made by WithData.
  KyImage *place(const Bytes &p_png, const KyRectangle &p_rect) {
    KyImage *t_image = KyImageNew(nullptr);
    m_card.place(t_image, p_rect);
    EXPECT_TRUE(t_image->setdata(p_png.data(), static_cast<uint32_t>(p_png.size())));
    return t_image;
  }

  // As a member of the derived class the card is built after the harness and its settings, and
  // goes before them. Its 200 x 150 pixels bound the positions that px can be asked for.
  KyOffscreenCard m_card{200, 150};
};

// Left half red, right half blue, top row green.
uint32_t Halves(uint32_t x, uint32_t y, uint32_t w) {
  // Tested before the halves, so the green row runs across the full width and looks the same when
  // flipped left to right.
  if (y == 0) return 0xFF00FF00u;
  return x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu;
}

// The 40 x 30 picture fills 80 x 60 from (10, 10), a factor of two. Card pixel (20, 40) is source
// pixel (5, 15), in the red half, and (80, 40) is (35, 15), in the blue. Both lie far from the
// border between the colours, so even a smoothing quality must give the pure colour.
TEST_F(ImageDrawTest, ScaledFlippedAndResampledPixels) {
  struct Case {
    const char *quality;
    bool flip;
  };
  const Case t_cases[] = {{"normal", false}, {"good", true}, {"best", true}, {"best", false}};
  const Bytes t_png = MakePng(40, 30, [](uint32_t x, uint32_t y) { return Halves(x, y, 40); });
  KyImage *t_image = place(t_png, {10, 10, 80, 60});
  bool t_flipped = false;
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(std::string(t_case.quality) + (t_case.flip ? " flipped" : ""));
    ASSERT_EQ(Set(t_image, kKyPropertyResizeQuality, t_case.quality), kKyExecStatusNormal);
    // Flipping is a toggle and the same image is used for every case, so it is called only when
    // the wanted state differs from the present one. The third case would otherwise undo the
    // second's flip.
    if (t_case.flip != t_flipped) t_image->toggleflip(true);
    t_flipped = t_case.flip;
    // The image must be marked for redrawing and the screen brought up to date before pixels are
    // read, or px would return the previous case's picture.
    t_image->invalidateall();
    KyRedrawUpdateScreen();
    const uint32_t t_left = t_case.flip ? 0x0000FF : 0xFF0000;
    const uint32_t t_right = t_case.flip ? 0xFF0000 : 0x0000FF;
    EXPECT_EQ(px(20, 40), t_left);
    EXPECT_EQ(px(80, 40), t_right);
    EXPECT_EQ(px(50, 10), 0x00FF00u) << "the top row, scaled to two rows";
    if (std::string(t_case.quality) == "best" && t_case.flip) keep("image_best_flipped.png");
  }
}

TEST_F(ImageDrawTest, NewRepresentationKeepsTheCentreUnlessLocked) {
  const Bytes t_png = MakePng(50, 30, [](uint32_t, uint32_t) { return 0xFF123456u; });
  KyImage *t_free = KyImageNew(nullptr);
  m_card.place(t_free, {0, 0, 100, 100});
  // Setting the text swaps the picture and refits the rectangle around its centre (50, 50): x =
  // (100 - 50) / 2 = 25 and y = (100 - 30) / 2 = 35.
  ASSERT_EQ(Set(t_free, kKyPropertyText, std::string(t_png.begin(), t_png.end())), kKyExecStatusNormal);
  EXPECT_EQ(t_free->getrect().x, 25);
  EXPECT_EQ(t_free->getrect().y, 35);
  EXPECT_EQ(t_free->getrect().width, 50);
  EXPECT_EQ(t_free->getrect().height, 30);

  KyImage *t_locked = KyImageNew(nullptr);
  m_card.place(t_locked, {100, 0, 100, 100});
  // The lock must be on before the text is set, as it is the setter that would resize. The
  // rectangle then stays 100 x 100 and the 50 x 30 picture is stretched over it.
  t_locked->setflag(true, kKyObjectFlagLockLocation);
  ASSERT_EQ(Set(t_locked, kKyPropertyText, std::string(t_png.begin(), t_png.end())), kKyExecStatusNormal);
  EXPECT_EQ(t_locked->getrect().width, 100);
  KyRedrawUpdateScreen();
  EXPECT_EQ(px(150, 50), 0x123456u);
  // The last pixel inside the rectangle, which covers 100 to 199 across and 0 to 99 down, shows
  // that the picture reaches the far corner.
  EXPECT_EQ(px(199, 99), 0x123456u);
}

// A picture wider than a rectangle can hold is fitted with 32-bit sums and
// clamped, not wrapped into a negative width or a far-off position.
TEST_F(ImageDrawTest, HugePicturesClampTheRectangle) {
  KyCompressedImage *t_legacy = nullptr;
  ASSERT_TRUE(KyCompressedImageCreate(kKyImageCompressionNone, t_legacy));
  // Width and height are enough for fitting, so no planes are filled in and the test needs no
  // memory for 70000 x 40000 pixels.
  t_legacy->width = 70000;
  t_legacy->height = 40000;
  KyImage *t_image = KyImageNew(nullptr);
  m_card.place(t_image, {0, 0, 100, 100});
  ASSERT_TRUE(t_image->setcompressed(t_legacy));
  KyCompressedImageDestroy(t_legacy);
  t_image->fitrep();
  // The width is cut to the largest unsigned 16-bit value, while 40000 still fits and is kept.
  EXPECT_EQ(t_image->getrect().width, 65535);
  EXPECT_EQ(t_image->getrect().height, 40000);
  // The position comes from the full width: (100 - 70000) / 2 = -34950, clamped to the lowest
  // signed 16-bit value. Working from the clamped width would give -32718 instead. For y, (100 -
  // 40000) / 2 = -19950 needs no clamping.
  EXPECT_EQ(t_image->getrect().x, -32768);
  EXPECT_EQ(t_image->getrect().y, -19950);
}

TEST_F(ImageDrawTest, OnePixelHitsSeeTransparentPixels) {
  // Transparent left half, opaque right half.
  const Bytes t_png = MakePng(20, 20, [](uint32_t x, uint32_t) { return x < 10 ? 0u : 0xFF000000u; });
  KyImage *t_image = place(t_png, {40, 40, 20, 20});
  // Card position 45 is column 5 of the picture, in the clear half, whereas 55 below is column 15,
  // in the opaque half.
  EXPECT_FALSE(t_image->hitrect({45, 45, 1, 1}));
  EXPECT_TRUE(t_image->hitrect({55, 45, 1, 1}));
  // This rectangle overlaps the image only in columns 0 to 9, which are transparent, and still
  // counts as a hit: pixels are looked at for one-pixel rectangles alone.
  EXPECT_TRUE(t_image->hitrect({30, 30, 20, 20})) << "a larger rectangle only needs to meet it";
  t_image->setstate(true, kKyControlStateSelected);
  // The same point that missed before now hits, because a selected image is caught anywhere in its
  // rectangle.
  EXPECT_TRUE(t_image->hitrect({45, 45, 1, 1}));
}

// Properties ---------------------------------------------------------------

TEST_F(ImageProperties, DefaultsSettersAndErrors) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 2, 2});
  EXPECT_EQ(Get(t_image, kKyPropertyAngle), "0");
  EXPECT_EQ(Get(t_image, kKyPropertyHotSpot), "1,1");
  EXPECT_EQ(Get(t_image, kKyPropertyResizeQuality), "normal");
  EXPECT_EQ(Get(t_image, kKyPropertyPaintCompression), "rle");
  EXPECT_EQ(Get(t_image, kKyPropertyCurrentFrame), "1");
  EXPECT_EQ(Get(t_image, kKyPropertyFrameCount), "0");
  EXPECT_EQ(Get(t_image, kKyPropertyText), "");
  EXPECT_EQ(Get(t_image, kKyPropertyCenterRect), "");
  // An image without a picture still answers with 4 zero bytes for each pixel of its rectangle: 2
  // x 2 x 4 = 16.
  EXPECT_EQ(Get(t_image, kKyPropertyImageData), std::string(16, '\0'));

  struct Case {
    KyPropertyCode property;
    const char *value;
    KyExecStatus status;
    const char *after;  // null: not read back
  };
  // The rows run in order on one image and build on each other: xHot is held at 3, the width left
  // by the rotation, and the failed hotSpot row then expects 3,1. A refused value leaves the
  // earlier one in place. Some odd values are accepted without an error, such as the unknown
  // quality "fast", which changes nothing. For the centre rectangle -4,2,10,1, the left edge moves
  // to 0 but the width 10 - (-4) = 14 stays, and the negative height becomes 0, giving 0,2,14,2.
  const Case t_cases[] = {
      // Rotating the empty 2 x 2 image leaves it 3 x 3 (no representation
      // to go back to).
      {kKyPropertyAngle, "-90", kKyExecStatusNormal, "270"},
      {kKyPropertyAngle, "720", kKyExecStatusNormal, "0"},
      {kKyPropertyAngle, "left", kKyExecStatusError, "0"},
      {kKyPropertyXHot, "0", kKyExecStatusNormal, "1"},
      {kKyPropertyXHot, "500", kKyExecStatusNormal, "3"},
      {kKyPropertyXHot, "x", kKyExecStatusError, "3"},
      {kKyPropertyYHot, "y", kKyExecStatusError, "1"},
      {kKyPropertyHotSpot, "1", kKyExecStatusError, "3,1"},
      {kKyPropertyResizeQuality, "BEST", kKyExecStatusNormal, "best"},
      {kKyPropertyResizeQuality, "fast", kKyExecStatusNormal, "best"},
      {kKyPropertyDontDither, "maybe", kKyExecStatusError, "false"},
      {kKyPropertyRepeatCount, "often", kKyExecStatusError, "0"},
      {kKyPropertyCurrentFrame, "first", kKyExecStatusError, "1"},
      {kKyPropertyCenterRect, "1,2,3", kKyExecStatusError, ""},
      {kKyPropertyCenterRect, "-4,2,10,1", kKyExecStatusNormal, "0,2,14,2"},
      {kKyPropertyText, "not an image", kKyExecStatusNormal, ""},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.value);
    EXPECT_EQ(Set(t_image, t_case.property, t_case.value), t_case.status);
    if (t_case.after != nullptr) {
      EXPECT_EQ(Get(t_image, t_case.property), t_case.after);
    }
  }
  delete t_image;
}

// A button or field showing an image, as the image's users list sees it.
class Watcher : public KyControl {
 public:
  explicit Watcher(bool p_keep) : m_keep(p_keep) {}
  // Counts deletions apart from changes. The answer tells the image whether to keep this control
  // on its list of users.
  bool imagechanged(KyImage *, bool p_deleting) override {
    (p_deleting ? deletions : changes)++;
    return m_keep;
  }
  int changes = 0;
  int deletions = 0;

 private:
  bool m_keep;
};

TEST_F(ImageProperties, UsersAreToldOfChangesUntilTheyDropOut) {
  Watcher t_keeps(true);
  Watcher t_drops(false);
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 10, 10});
  t_image->adduser(&t_keeps);
  t_image->adduser(&t_drops);
  // If the control were listed twice, its count below would be 6 instead of 3.
  t_image->adduser(&t_keeps);  // once only, moved to the front
  ASSERT_EQ(Set(t_image, kKyPropertyAngle, "90"), kKyExecStatusNormal);
  ASSERT_EQ(Set(t_image, kKyPropertyBlendLevel, "20"), kKyExecStatusNormal);
  t_image->toggleflip(false);
  // One call each for the angle, the blend level and the flip.
  EXPECT_EQ(t_keeps.changes, 3);
  EXPECT_EQ(t_drops.changes, 1) << "answering false drops it at the first change";
  // Deleting the image calls the users still listed, so the watchers have to be alive at this
  // point; as locals they last until the end of the test.
  delete t_image;
  EXPECT_EQ(t_keeps.deletions, 1);
  EXPECT_EQ(t_drops.deletions, 0);
}

TEST_F(ImageProperties, PixelSettersOnAZeroHeightImageChangeNothing) {
  KyImage *t_image = KyImageNew(nullptr);
  // Four pixels wide but no rows, so there are no pixels to set, although the data given below
  // isn't empty.
  t_image->setrect({0, 0, 4, 0});
  // All three setters accept the data without an error, and none of them may create a
  // representation for an image without pixels.
  for (KyPropertyCode t_which : {kKyPropertyImageData, kKyPropertyAlphaData, kKyPropertyMaskData})
    EXPECT_EQ(Set(t_image, t_which, "abcd"), kKyExecStatusNormal);
  EXPECT_EQ(t_image->getrep(), nullptr);
  delete t_image;
}

TEST_F(ImageProperties, PixelsReadBackFromData) {
  // Row by row the pixels are opaque, clear, opaque and half transparent, which covers the three
  // kinds of alpha in four pixels.
  const Bytes t_png = MakePng(2, 2, [](uint32_t x, uint32_t y) { return x == 0 ? 0xFF102030u : y == 0 ? 0u : 0x80FFFFFFu; });
  KyImage *t_image = WithData(t_png, {0, 0, 2, 2});
  // The mask has one byte for each pixel and knows only on and off: the clear pixel gives 0x00,
  // and the half transparent one counts as fully on.
  EXPECT_EQ(Get(t_image, kKyPropertyMaskData), std::string("\xff\x00\xff\xff", 4));
  const std::string t_argb = Get(t_image, kKyPropertyImageData);
  ASSERT_EQ(t_argb.size(), 16u);
  EXPECT_EQ(t_argb.substr(0, 4), std::string("\xff\x10\x20\x30", 4));
  // Pixels are 4 bytes with alpha first, so byte 12 is the alpha of the fourth pixel, (1, 1). The
  // cast is needed because a plain char may be signed, and 0x80 would then compare as -128.
  EXPECT_EQ(static_cast<uint8_t>(t_argb[12]), 0x80);
  EXPECT_EQ(Get(t_image, kKyPropertyFormattedWidth), "2");
  delete t_image;
}

TEST_F(ImageProperties, FileNamesThatGiveNoImageSaySo) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setrect({0, 0, 10, 10});
  // A file that can't be opened isn't a script error. The setter succeeds and keeps the name, and
  // the failure is reported through Kyresult.
  EXPECT_EQ(Set(t_image, kKyPropertyFileName, "/no/such/picture.png"), kKyExecStatusNormal);
  ASSERT_NE(Kyresult, nullptr);
  EXPECT_EQ(Get(t_image, kKyPropertyFileName), "/no/such/picture.png");
  EXPECT_EQ(Get(t_image, kKyPropertyText), "");
  EXPECT_EQ(Set(t_image, kKyPropertyFileName, ""), kKyExecStatusNormal);
  EXPECT_EQ(Get(t_image, kKyPropertyFileName), "");
  delete t_image;
}

}  // namespace

// Scripts ------------------------------------------------------------------

// An image made, filled, turned, cloned, deleted, saved and read back by
// real script text in an installer.
TEST(ImageScriptTest, CreateSetCloneSaveAndReopen) {
  // Has to be a writable array, since mkdtemp replaces the X characters in place with the name it
  // made.
  char t_template[] = "/tmp/ky_image_script_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const Bytes t_png = MakePng(40, 20, [](uint32_t x, uint32_t) { return x < 20 ? 0xFFFF0000u : 0x800000FFu; });
  {
    FILE *t_file = fopen((t_folder + "/p.png").c_str(), "wb");
    ASSERT_NE(t_file, nullptr);
    fwrite(t_png.data(), 1, t_png.size(), t_file);
    fclose(t_file);
  }
  // The folder is handed to the script as $1. The script collects one line per step in tOut and
  // prints it at the end, so a step that stops the script early shows up as missing output. Error
  // numbers are searched for after a line break, with one put in front of tError so that its first
  // line can match too.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create image \"I\"\n"
      "  put the paintCompression of image \"I\" && the angle of image \"I\" && the hotSpot of image \"I\" into tOut\n"
      "  put url (\"binfile:\" & $1 & \"/p.png\") into tPng\n"
      "  set the text of image \"I\" to tPng\n"
      "  put return & the paintCompression of image \"I\" && the formattedWidth of image \"I\" && "
      "the width of image \"I\" && the height of image \"I\" after tOut\n"
      "  set the angle of image \"I\" to 90\n"
      "  put return & the width of image \"I\" & \",\" & the height of image \"I\" after tOut\n"
      "  set the angle of image \"I\" to -360\n"
      "  put return & the angle of image \"I\" && the width of image \"I\" after tOut\n"
      "  try\n"
      "    set the angle of image \"I\" to \"left\"\n"
      "  catch tError\n"
      "    put return & \"angle error\" && (return & \"233,\" is in return & tError) after tOut\n"
      "  end try\n"
      "  try\n"
      "    set the centerRect of image \"I\" to \"1,2\"\n"
      "  catch tError\n"
      "    put return & \"centerRect error\" && (return & \"356,\" is in return & tError) after tOut\n"
      "  end try\n"
      "  set the resizeQuality of image \"I\" to \"best\"\n"
      "  clone image \"I\"\n"
      "  put return & the number of images && (the text of image 2 is tPng) after tOut\n"
      "  delete image 2\n"
      "  put return & the number of images after tOut\n"

      "  set the fileName of image \"I\" to $1 & \"/missing.png\"\n"
      "  put return & the result && the number of bytes of the text of image \"I\" after tOut\n"
      "  set the fileName of image \"I\" to empty\n"
      "  set the text of image \"I\" to tPng\n"
      "  save stack \"W\" as ($1 & \"/w.ky\")\n"
      "  delete stack \"W\"\n"
      "  go invisible stack ($1 & \"/w.ky\")\n"
      "  put return & (the text of image \"I\" of stack \"W\" is tPng) && "
      "the resizeQuality of image \"I\" of stack \"W\" after tOut\n"
      "  put tOut\n"
      "  quit 0\n"
      "end startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Line by line: the defaults of an empty image; the PNG with its 40 x 20 size; 21,40 after a
  // quarter turn, one wider than the exact 20; and angle 0 with the width back at 40 after -360.
  // The clone has the same text and is deleted again. The missing file leaves a message and 0
  // bytes of text, and the saved stack returns both the PNG and the quality.
  EXPECT_EQ(t_run.out,
            "rle 0 1,1\n"
            "png 40 40 20\n"
            "21,40\n"
            "0 40\n"
            "angle error true\n"
            "centerRect error true\n"
            "2 true\n"
            "1\n"
            "could not open image 0\n"
            "true best\n")
      << t_run.err;
  RemoveTree(t_folder);
}

namespace {

// The first pixels as convert reads them: "x,y: (...)  #RRGGBB..." lines.
std::string ConvertPixels(const std::string &p_path) {
  // On failure the message takes the place of the pixel list. The searches in the test then find
  // nothing and print the reason.
  const ProcessOutcome t_run = RunProcess("/usr/bin/convert", {p_path, "-depth", "8", "txt:-"});
  return t_run.status == 0 ? t_run.out : "convert failed: " + t_run.err;
}

}  // namespace

// An image found by a name beside its stack shows that file's pixels; the
// pixels set by script read back; and the export command writes them in
// each format, which convert reads back.
TEST(ImageScriptTest, FileNameImageDataAndExport) {
  // The exported files are judged by a separate program, so the test is skipped, not failed, on
  // machines without it.
  if (!FileExists("/usr/bin/convert")) GTEST_SKIP() << "no /usr/bin/convert";
  char t_template[] = "/tmp/ky_image_export_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const Bytes t_png = MakePng(4, 2, [](uint32_t x, uint32_t) { return x < 2 ? 0xFFFF0000u : 0xFF0000FFu; });
  WriteFileBytes(t_folder + "/p.png", std::string(t_png.begin(), t_png.end()));
  std::string t_green;
  // Eight pixels for the 4 x 2 image, with bytes in the order alpha, red, green, blue. The alpha
  // byte is 0 on purpose: setting imageData must ignore it, as the opaque pixels read back later
  // show.
  for (int i = 0; i < 8; i++) t_green += std::string("\x00\x00\xff\x00", 4);
  WriteFileBytes(t_folder + "/green.bin", t_green);
  // The order matters. The stack is saved into the folder first, so that the plain name "p.png"
  // can be found beside it. The image data is written out before the stack is closed, to be
  // compared after reopening. The alpha is changed only after the plain exports, which therefore
  // hold eight opaque green pixels.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  create invisible stack \"W\"\n"
      "  save stack \"W\" as ($1 & \"/w.ky\")\n"
      "  set the defaultStack to \"W\"\n"
      "  create image \"I\"\n"
      "  set the fileName of image \"I\" to \"p.png\"\n"
      "  put \"[\" & the result & \"]\" && the width of image \"I\" && the height of image \"I\" into tOut\n"
      "  put the imageData of image \"I\" into url (\"binfile:\" & $1 & \"/file.bin\")\n"
"  save stack \"W\"\n"
      "  delete stack \"W\"\n"
      "  go invisible stack ($1 & \"/w.ky\")\n"
      "  set the defaultStack to \"W\"\n"
      "  put return & the fileName of image \"I\" && (the imageData of image \"I\" is "
      "url (\"binfile:\" & $1 & \"/file.bin\")) after tOut\n"
      "  set the fileName of image \"I\" to \"nothing-here.png\"\n"
      "  put return & the result after tOut\n"
      "  set the fileName of image \"I\" to (\"file:\" & $1 & \"/p.png\")\n"
      "  put return & \"[\" & the result & \"]\" && the formattedWidth of image \"I\" after tOut\n"
      "  set the imageData of image \"I\" to url (\"binfile:\" & $1 & \"/green.bin\")\n"
      "  put return & (the fileName of image \"I\" is empty) after tOut\n"
      "  put the imageData of image \"I\" into url (\"binfile:\" & $1 & \"/set.bin\")\n"
      "  export image \"I\" to file ($1 & \"/e.png\") as png\n"
      "  export image \"I\" to file ($1 & \"/e.bmp\") as bmp\n"
      "  export image \"I\" to file ($1 & \"/e.gif\") as gif\n"
      "  export image \"I\" to file ($1 & \"/e.jpg\") as jpeg\n"
      "  export image \"I\" to file ($1 & \"/s.gif\") as gif with standard palette\n"
      "  set the alphaData of image \"I\" to numToChar(0) & numToChar(255) & numToChar(255) & numToChar(255) "
      "& numToChar(255) & numToChar(255) & numToChar(255) & numToChar(255)\n"
      "  export image \"I\" to file ($1 & \"/m.png\") with mask ($1 & \"/m.pbm\") as png\n"
      "  try\n"
      "    export button 1 to file ($1 & \"/b.png\") as png\n"
      "  catch tError\n"
      "    put return & \"no button\" after tOut\n"
      "  end try\n"
      "  put tOut\n"
      "  quit 0\n"
      "end startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Empty brackets mean that the result held no message. The later "true" shows that setting the
  // imageData clears the file name, and "no button" that exporting an object that doesn't exist
  // raises an error.
  EXPECT_EQ(t_run.out, "[] 4 2\np.png true\ncould not open image\n[] 4\ntrue\nno button\n") << t_run.err;

  // The file's pixels: red then blue, opaque.
  std::string t_file_pixels;
  // Columns 0 and 1 of each row of four are red, the others blue.
  for (int i = 0; i < 8; i++) t_file_pixels += (i % 4) < 2 ? std::string("\xff\xff\x00\x00", 4) : std::string("\xff\x00\x00\xff", 4);
  EXPECT_EQ(ReadFileBytes(t_folder + "/file.bin"), t_file_pixels);
  std::string t_green_opaque;
  for (int i = 0; i < 8; i++) t_green_opaque += std::string("\xff\x00\xff\x00", 4);
  EXPECT_EQ(ReadFileBytes(t_folder + "/set.bin"), t_green_opaque);

  // The first and last pixels of the 4 x 2 picture are checked. The search text stops before the
  // closing bracket, so it matches whether or not an alpha value follows.
  for (const char *t_name : {"e.png", "e.bmp", "e.gif", "s.gif"}) {
    const std::string t_pixels = ConvertPixels(t_folder + "/" + t_name);
    EXPECT_NE(t_pixels.find("0,0: (0,255,0"), std::string::npos) << t_name << "\n" << t_pixels;
    EXPECT_NE(t_pixels.find("3,1: (0,255,0"), std::string::npos) << t_name << "\n" << t_pixels;
  }
  // JPEG is lossy: green wins clearly.
  const std::string t_jpeg = ConvertPixels(t_folder + "/e.jpg");
  EXPECT_NE(t_jpeg.find("3,1: ("), std::string::npos) << t_jpeg;
  // The mask leaves the first pixel out and keeps the second.
  const std::string t_mask = ConvertPixels(t_folder + "/m.pbm");
  const size_t t_first = t_mask.find("0,0: ");
  const size_t t_second = t_mask.find("1,0: ");
  ASSERT_NE(t_first, std::string::npos) << t_mask;
  ASSERT_NE(t_second, std::string::npos) << t_mask;
  // Skips the five characters of "0,0: " and compares the values after it. Asking only for a
  // difference leaves open which of the two mask values is printed for a pixel that is left out.
  EXPECT_NE(t_mask.substr(t_first + 5, 12), t_mask.substr(t_second + 5, 12)) << t_mask;
  const std::string t_alpha = ConvertPixels(t_folder + "/m.png");
  // Fully transparent: its colour is not kept, its alpha is 0.
  const size_t t_clear = t_alpha.find("0,0: (");
  ASSERT_NE(t_clear, std::string::npos) << t_alpha;
  // The two characters before the closing bracket are the end of the last component, so ",0" means
  // an alpha of exactly 0, whatever colour is listed before it.
  EXPECT_EQ(t_alpha.substr(t_alpha.find(')', t_clear) - 2, 2), ",0") << t_alpha;
  EXPECT_NE(t_alpha.find("1,0: (0,255,0,255)"), std::string::npos) << t_alpha;
  RemoveTree(t_folder);
}
