// Image files read into image objects: stored formats keep their bytes,
// decoded ones take the loader's hot spot and name, an unnamed image is
// named after the file, a netpbm mask punches transparency, and a stream
// of unknown length is read whole.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "images/image.h"
#include "images/image_import.h"
#include "images/image_rep.h"
#include "images/image_rep_kinds.h"
#include "images/import_fixtures.h"
#include "support/script_harness.h"

namespace {

using namespace import_fixtures;

// Gives "<error>" when the property cannot be read or has no string form, so that a failure cannot
// pass for an empty value. The result is built with its length because binary properties such as
// the alpha data contain zero bytes.
std::string Get(KyObject *p_object, KyPropertyCode p_which) {
  KyEvalContext t_value;
  if (p_object->getprop(0, p_which, t_value, false) != kKyExecStatusNormal || !t_value.ensurestring())
    return "<error>";
  return std::string(t_value.getstring().chars, t_value.getstring().length);
}

// The length is passed along with the characters, so whole image files can be set as a property,
// zero bytes included.
KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return p_object->setprop(0, p_which, t_value, false);
}

// The slice is made from the string's own storage, so p_bytes has to outlive the stream. Import
// keeps to this by closing its streams before it returns.
KyStream *Over(const std::string &p_bytes) {
  return KyStreamCreateOnMemory(KyStringSliceMake(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
}

// importfromstream over memory streams; the mask may be empty (none).
int Import(KyImage *p_image, const char *p_path, const std::string &p_bytes, const std::string &p_mask = "") {
  // The streams are closed here whatever the status, since importfromstream leaves that to its
  // caller. The tests expect 0 for success and 2 for bytes or a mask that cannot be used.
  KyStream *t_stream = Over(p_bytes);
  KyStream *t_mask = p_mask.empty() ? nullptr : Over(p_mask);
  const int t_status = p_image->importfromstream(p_path, t_stream, t_mask);
  KyStreamClose(t_stream);
  if (t_mask != nullptr) KyStreamClose(t_mask);
  return t_status;
}

std::string StoredBytes(KyImage *p_image) {
  KyImageRep *t_rep = p_image->getrep();
  // The type has to be checked before the cast below: an image that was decoded has no data
  // representation, and one without content has none at all. Both give a text that equals no image
  // file.
  if (t_rep == nullptr || t_rep->gettype() != kKyImageRepTypeData) return "<not stored>";
  const KyImageRepBytes &t_bytes = static_cast<KyDataImageRep *>(t_rep)->getbytes();
  return std::string(reinterpret_cast<const char *>(t_bytes.data()), t_bytes.length());
}

class ImageImportTest : public ::testing::Test {
 protected:
  // Each call destroys the image handed out before, so a test must be done with one image before
  // it asks for the next.
  KyImage *fresh() {
    m_image.reset(KyImageNew(nullptr));
    return m_image.get();
  }
  // Declared before the image so that it is destroyed after it: members go in reverse order, and
  // the image is deleted while the harness still stands.
  KyScriptHarness m_harness;
  std::unique_ptr<KyImage> m_image;
};

TEST_F(ImageImportTest, EachFormatIsStoredOrDecodedWithItsHotSpotNameAndSize) {
  struct Case {
    const char *what;
    std::string bytes;
    const char *path;
    uint32_t compression;
    const char *hot_spot;
    const char *name;
    uint16_t width, height;
  } const t_cases[] = {
      {"GIF keeps its bytes", StillGif(), "/x/still.gif", kKyImageCompressionGif, "1,1", "still.gif", 1, 1},
      {"BMP reserved fields", HotSpotBmp(3, 7), "h.bmp", kKyImageCompressionNone, "3,7", "h.bmp", 2, 2},
      {"XBM centre and own name", CentreXbm(), "/x/s.xbm", kKyImageCompressionNone, "3,2", "spot", 6, 4},
      {"last path component", QuarterPpm(), "/a/pic.ppm", kKyImageCompressionNone, "0,0", "pic.ppm", 2, 2},
      {"placeable WMF in points", PlaceableWmf(), "w.wmf", kKyImageCompressionPicture, "1,1", "w.wmf", 72, 36},
  };
  for (const Case &t_case : t_cases) {
    KyImage *t_image = fresh();
    // Starts from a size that no case has, at a place away from the origin, to show that an import
    // replaces the size and leaves the position.
    t_image->setrect(KyRectangle{5, 6, 100, 100});
    ASSERT_EQ(Import(t_image, t_case.path, t_case.bytes), 0) << t_case.what;
    // The compression shares the flags word with other bits, so it is masked out before comparing.
    EXPECT_EQ(t_image->getflags() & kKyImageFlagCompressionMask, t_case.compression) << t_case.what;
    // The XBM is 6 x 4, so its centre is 3,2. It also brings a name of its own, which wins over
    // the file's, while the others get the last component of the path.
    EXPECT_EQ(Get(t_image, kKyPropertyHotSpot), t_case.hot_spot) << t_case.what;
    EXPECT_EQ(Get(t_image, kKyPropertyShortName), t_case.name) << t_case.what;
    const KyRectangle r = t_image->getrect();
    EXPECT_EQ(r.x, 5) << t_case.what;
    EXPECT_EQ(r.width, t_case.width) << t_case.what;
    EXPECT_EQ(r.height, t_case.height) << t_case.what;
  }
  KyImage *t_gif = fresh();
  ASSERT_EQ(Import(t_gif, "g.gif", StillGif()), 0);
  EXPECT_EQ(StoredBytes(t_gif), StillGif());
  EXPECT_EQ(Get(t_gif, kKyPropertyRepeatCount), "0") << "a still GIF does not animate";
  // A named image keeps its name; lockLoc keeps the rectangle.
  KyImage *t_named = fresh();
  t_named->setname("Kept");
  t_named->setrect(KyRectangle{0, 0, 50, 40});
  // Set only after the rectangle, which is then 50 x 40 while the picture is 2 x 2; without the
  // lock the import would shrink it.
  t_named->setflag(true, kKyObjectFlagLockLocation);
  ASSERT_EQ(Import(t_named, "/a/pic.ppm", QuarterPpm()), 0);
  EXPECT_EQ(Get(t_named, kKyPropertyShortName), "Kept");
  EXPECT_EQ(t_named->getrect().width, 50);
  EXPECT_EQ(t_named->getrect().height, 40);
}

TEST_F(ImageImportTest, APbmMaskMakesBlackPixelsTransparentAndAnotherSizeFails) {
  KyImage *t_image = fresh();
  // In a PBM a 1 is black. The mask "1 0 / 0 1" therefore clears the pixels (0, 0) and (1, 1), and
  // the alpha bytes, row by row, are 00 FF FF 00.
  ASSERT_EQ(Import(t_image, "q.ppm", QuarterPpm(), Pbm(2, 2, "1 0\n0 1")), 0);
  const std::string t_alpha = Get(t_image, kKyPropertyAlphaData);
  ASSERT_EQ(t_alpha.size(), 4u);
  // The expected string needs its length of 4, because it begins with a zero byte and would
  // otherwise be empty.
  EXPECT_EQ(t_alpha, std::string("\x00\xFF\xFF\x00", 4));
  const std::string t_pixels = Get(t_image, kKyPropertyImageData);
  ASSERT_EQ(t_pixels.size(), 16u);
  // The image data has four bytes a pixel, 2 x 2 x 4 = 16, so the pixel at (1, 0) starts at byte
  // 4, and its green is the third of the four.
  EXPECT_EQ(t_pixels.substr(4, 4), std::string("\xFF\x00\xFF\x00", 4)) << "green at (1, 0) stays opaque";

  EXPECT_EQ(Import(fresh(), "q.ppm", QuarterPpm(), Pbm(3, 2, "1 0 1\n0 1 0")), 2);
  EXPECT_EQ(Import(fresh(), "q.ppm", QuarterPpm(), "not a netpbm file"), 2);
  // Only netpbm files take a mask; any other ignores it.
  KyImage *t_bmp = fresh();
  // This 3 x 2 mask made the 2 x 2 PPM fail above. Here the same mismatch does no harm, and all
  // four pixels stay opaque.
  ASSERT_EQ(Import(t_bmp, "h.bmp", HotSpotBmp(1, 1), Pbm(3, 2, "1 0 1\n0 1 0")), 0);
  EXPECT_EQ(Get(t_bmp, kKyPropertyAlphaData), std::string(4, '\xFF'));
}

TEST_F(ImageImportTest, TextSetToFileBytesReadsThemAsAnImportWould) {
  KyImage *t_image = fresh();
  t_image->setrect(KyRectangle{0, 0, 30, 30});
  // The bitmap is 2 x 2, so the width falling from 30 to 2 shows that the bytes were taken as an
  // image and the rectangle followed.
  ASSERT_EQ(Set(t_image, kKyPropertyText, HotSpotBmp(3, 7)), kKyExecStatusNormal);
  EXPECT_EQ(t_image->getrect().width, 2);
  EXPECT_EQ(Get(t_image, kKyPropertyImageData).substr(0, 4), std::string("\xFF\x00\xFF\x00", 4));
  ASSERT_EQ(Set(t_image, kKyPropertyText, StillGif()), kKyExecStatusNormal);
  EXPECT_EQ(StoredBytes(t_image), StillGif());
  // Bytes that are no image leave it as it was.
  ASSERT_EQ(Set(t_image, kKyPropertyText, "no image"), kKyExecStatusNormal);
  EXPECT_EQ(StoredBytes(t_image), StillGif());

  // A button's built-in image: GIF bytes, or none, and id 1 either way.
  KyImage *t_builtin = fresh();
  const std::string t_gif = StillGif();
  t_builtin->setgifdata(reinterpret_cast<const uint8_t *>(t_gif.data()), uint32_t(t_gif.size()));
  EXPECT_EQ(StoredBytes(t_builtin), t_gif);
  EXPECT_EQ(t_builtin->getid(), 1u);
  // Empty data removes the representation, yet the compression bits go on saying GIF. Those bits
  // alone do not tell whether the image has content.
  t_builtin->setgifdata(nullptr, 0);
  EXPECT_EQ(t_builtin->getrep(), nullptr);
  EXPECT_EQ(t_builtin->getflags() & kKyImageFlagCompressionMask, kKyImageCompressionGif);
}

// A GIF cut short is still kept as bytes, but its size cannot be read.
TEST_F(ImageImportTest, WhatIsNoImageFails) {
  for (const std::string &t_bytes : {std::string("just some text, not an image at all"), std::string("GIF89a"),
                                     StillGif().substr(0, 20), HotSpotBmp(1, 1).substr(0, 30)}) {
    KyImage *t_image = fresh();
    // The size in the message tells which of the four inputs failed, since the bytes themselves
    // may not be printable.
    EXPECT_EQ(Import(t_image, "x", t_bytes), 2) << t_bytes.size();
  }
}

// Over a string, telling no size: a pipe as far as the reader can tell.
struct UnsizedSource {
  std::string bytes;
  // The read position shared by the callbacks. It stays between 0 and the size of bytes, so the
  // subtraction in the read callback cannot wrap around.
  size_t at = 0;
};

TEST_F(ImageImportTest, AStreamOfUnknownLengthIsReadWhole) {
  // Bytes past the first read chunk, so that the block has to grow.
  std::string t_gif = StillGif() + std::string(200 * 1024, 'z');
  UnsizedSource t_source{t_gif};
  // The callbacks read, tell, seek to an offset and seek by a distance, in that order. As lambdas
  // without captures they convert to plain function pointers, so their state has to come through
  // p_context.
  static const KyStreamCallbacks kCallbacks = {
      [](void *p_context, void *r_bytes, size_t p_count, size_t &r_delivered) -> int {
        UnsizedSource &s = *static_cast<UnsizedSource *>(p_context);
        const size_t t_left = s.bytes.size() - s.at;
        // Near the end fewer bytes are delivered than asked for, and at the end none, still with
        // kKyStreamDone: running out of data is not an error.
        r_delivered = p_count < t_left ? p_count : t_left;
        memcpy(r_bytes, s.bytes.data() + s.at, r_delivered);
        s.at += r_delivered;
        return kKyStreamDone;
      },
      [](void *p_context) -> int64_t { return static_cast<int64_t>(static_cast<UnsizedSource *>(p_context)->at); },
      [](void *p_context, int64_t p_offset) -> int {
        UnsizedSource &s = *static_cast<UnsizedSource *>(p_context);
        // An offset equal to the size is allowed, as the position after the last byte. Anything
        // else outside is refused before the position changes.
        if (p_offset < 0 || p_offset > int64_t(s.bytes.size())) return kKyStreamError;
        s.at = size_t(p_offset);
        return kKyStreamDone;
      },
      [](void *p_context, int64_t p_offset) -> int {
        UnsizedSource &s = *static_cast<UnsizedSource *>(p_context);
        // Computed as signed, so that a step back past the start shows as a negative number
        // instead of a huge unsigned one.
        const int64_t t_to = int64_t(s.at) + p_offset;
        if (t_to < 0 || t_to > int64_t(s.bytes.size())) return kKyStreamError;
        s.at = size_t(t_to);
        return kKyStreamDone;
      }};
  KyStream *t_stream = KyStreamCreateOnCallbacks(&kCallbacks, &t_source);
  ASSERT_NE(t_stream, nullptr);
  uint64_t t_remaining = 0;
  // If the stream did know its length, the import could read it in one go and the test would pass
  // without trying the growing block.
  ASSERT_FALSE(KyStreamGetRemaining(t_stream, t_remaining)) << "the test needs a stream of unknown length";
  KyImage *t_image = fresh();
  EXPECT_EQ(t_image->importfromstream("g.gif", t_stream, nullptr), 0);
  KyStreamClose(t_stream);
  EXPECT_EQ(StoredBytes(t_image), t_gif);
}

TEST_F(ImageImportTest, AnAnimatedGifPlaysForEverUnlessARepeatCountWasGiven) {
  CodecScratch t_scratch;
  if (!WriteAnimatedGif(t_scratch, 4, {0xFF0000, 0x00FF00, 0x0000FF}, {10, 20, 30}))
    GTEST_SKIP() << "gifsicle and ppmtogif are needed";
  const std::string t_gif = t_scratch.read("anim.gif");
  KyImage *t_image = fresh();
  ASSERT_EQ(Import(t_image, "anim.gif", t_gif), 0);
  EXPECT_EQ(StoredBytes(t_image), t_gif);
  EXPECT_EQ(Get(t_image, kKyPropertyFrameCount), "3");
  // -1 stands for playing without end. Nothing set it here, so it comes from the import finding
  // more than one frame; the still GIF above stays at 0.
  EXPECT_EQ(Get(t_image, kKyPropertyRepeatCount), "-1");
  EXPECT_TRUE(t_image->getstate(kKyImageStateStartAnimation));

  KyImage *t_counted = fresh();
  // The count is given before the import, which must then leave it at 2 instead of putting -1
  // there.
  ASSERT_EQ(Set(t_counted, kKyPropertyRepeatCount, "2"), kKyExecStatusNormal);
  ASSERT_EQ(Import(t_counted, "anim.gif", t_gif), 0);
  EXPECT_EQ(Get(t_counted, kKyPropertyRepeatCount), "2");
}

}  // namespace
