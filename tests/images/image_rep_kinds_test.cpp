// The representation kinds: density variants found by file name, the
// density-mapped representation's choice and scales, URLs fetched once on
// the main thread (and "file:" ones read as bytes, within the disk
// category), pictures measured and drawn as pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/engine_start.h"
#include "core/memory.h"
#include "core/paths.h"
#include "core/scoped_restore.h"
#include "core/variable.h"
#include "graphics/gfx_image.h"
#include "images/image_rep_kinds.h"
#include "images/image_rep_support.h"
#include "program/seams/program_seams.h"
#include "services/security.h"
#include "support/recording_context.h"
#include "support/seam_override.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Used both for what a table case expects and for what the split gave. The cases fill it by
// position, so the order of the fields matters.
struct Split {
  std::string base, extension;
  bool has_suffix;
  float scale;
};

// The split hands back two allocated strings. They are copied into the result and freed here, so
// the cases have nothing to release.
Split SplitOf(const char *p_path) {
  char *t_base = nullptr, *t_extension = nullptr;
  Split t_split{"", "", false, 0};
  EXPECT_TRUE(KyImagePathSplitDensity(p_path, t_base, t_extension, t_split.has_suffix, t_split.scale));
  t_split.base = t_base;
  t_split.extension = t_extension;
  KyMemoryFree(t_base);
  KyMemoryFree(t_extension);
  return t_split;
}

// The extension starts at the last dot of the file name, and only then is the last at-sign of what
// remains tried as a suffix: "pic.tar.gz" gives "pic.tar" and ".gz". A text that begins several
// table entries takes one of them: "@extra" gives 0.5 although "@extra-high" is 2.0. Changing the
// table's entries or their order can therefore change these results.
TEST(ImageDensityPath, SuffixesAreSplitByTheTable) {
  struct Case {
    const char *path;
    Split split;
  } t_cases[] = {
      {"/a/b/pic.png", {"/a/b/pic", ".png", false, 1.0f}},
      {"/a/pic@2x.png", {"/a/pic", ".png", true, 2.0f}},
      {"/a/pic@extra-high.png", {"/a/pic", ".png", true, 2.0f}},
      {"/a/pic@ultra-high.png", {"/a/pic", ".png", true, 4.0f}},
      {"/a/pic@medium.png", {"/a/pic", ".png", true, 1.0f}},
      // Two at-signs: the last one's.
      {"/a/p@x@2x.png", {"/a/p@x", ".png", true, 2.0f}},
      // A suffix the table lacks stays in the base.
      {"/a/pic@foo.png", {"/a/pic@foo", ".png", false, 1.0f}},
      {"/a/pic@2X.png", {"/a/pic@2X", ".png", false, 1.0f}},
      // The text is matched as the start of a table suffix.
      {"/a/pic@.png", {"/a/pic", ".png", true, 0.25f}},
      {"/a/pic@extra.png", {"/a/pic", ".png", true, 0.5f}},
      // No extension; dots and at-signs of folders do not count.
      {"/a/pic@low", {"/a/pic", "", true, 0.75f}},
      {"/a.b@2x/pic", {"/a.b@2x/pic", "", false, 1.0f}},
      {"pic.tar.gz", {"pic.tar", ".gz", false, 1.0f}},
      // An at-sign in the extension is no suffix.
      {"/a/pic.x@2x", {"/a/pic", ".x@2x", false, 1.0f}},
  };
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.path);
    Split t_got = SplitOf(t_case.path);
    EXPECT_EQ(t_got.base, t_case.split.base);
    EXPECT_EQ(t_got.extension, t_case.split.extension);
    EXPECT_EQ(t_got.has_suffix, t_case.split.has_suffix);
    // Exact comparison works because 0.25, 0.5, 0.75, 1, 2 and 4 have exact float values.
    EXPECT_EQ(t_got.scale, t_case.split.scale);
  }
}

class ImageRepKindsTest : public ImageFileTest {
 protected:
  // Null when the representation is of another class. gettype cannot tell them apart, since a
  // density map also answers kKyImageRepTypeReferenced.
  static KyReferencedImageRep *Referenced(KyImageRep *p_rep) { return dynamic_cast<KyReferencedImageRep *>(p_rep); }
};

TEST_F(ImageRepKindsTest, APlainPathWithA2xFileBesideItIsDensityMapped) {
  std::string t_plain = file("pic.png");
  std::string t_double = file("pic@2x.png");
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateForFile(t_plain.c_str(), t_rep));
  auto *t_mapped = dynamic_cast<KyDensityMappedImageRep *>(t_rep);
  ASSERT_NE(t_mapped, nullptr);
  EXPECT_EQ(t_mapped->gettype(), kKyImageRepTypeReferenced);
  EXPECT_STREQ(t_mapped->getsearchkey(), t_plain.c_str());
  ASSERT_EQ(t_mapped->getvariantcount(), 2u);
  EXPECT_EQ(t_mapped->getvariantscale(0), 1.0f);
  EXPECT_EQ(t_mapped->getvariantscale(1), 2.0f);
  KyReferencedImageRep *t_one = Referenced(t_mapped->getvariant(0));
  KyReferencedImageRep *t_two = Referenced(t_mapped->getvariant(1));
  ASSERT_NE(t_one, nullptr);
  ASSERT_NE(t_two, nullptr);
  EXPECT_EQ(t_one->getpath(), t_plain);
  EXPECT_EQ(t_one->getsearchkey(), path("pic@medium.png"));
  EXPECT_EQ(t_two->getpath(), t_double);
  // The key is built from the table's name for scale 2.0, whatever suffix the file has on disk;
  // getpath keeps the real name.
  EXPECT_EQ(t_two->getsearchkey(), path("pic@extra-high.png"));

  // Asked again while it lives: the same one.
  KyImageRep *t_again = nullptr;
  ASSERT_TRUE(KyImageRepCreateForFile(t_plain.c_str(), t_again));
  EXPECT_EQ(t_again, t_rep);
  // One reference for t_rep and one for t_again; each has to be released.
  EXPECT_EQ(t_rep->getreferencecount(), 2u);
  t_again->release();

  // The 2x file asked for by name is the plain variant the map holds.
  KyImageRep *t_direct = nullptr;
  // The name has a suffix, so no map is made. It leads to the key pic@extra-high.png, under which
  // the map's own variant is already filed.
  ASSERT_TRUE(KyImageRepCreateForFile(t_double.c_str(), t_direct));
  EXPECT_EQ(t_direct, t_two);
  t_direct->release();
  t_rep->release();
}

TEST_F(ImageRepKindsTest, A2xFileAskedForDirectlyIsAPlainReferencedOne) {
  std::string t_double = file("pic@2x.png");
  file("pic.png");
  KyImageRep *t_rep = nullptr;
  // pic.png lies beside it, but a suffix the table knows picks that one file, so the others are
  // not gathered into a map.
  ASSERT_TRUE(KyImageRepCreateForFile(t_double.c_str(), t_rep));
  KyReferencedImageRep *t_referenced = Referenced(t_rep);
  ASSERT_NE(t_referenced, nullptr);
  EXPECT_EQ(t_referenced->getpath(), t_double);
  EXPECT_EQ(t_referenced->getsearchkey(), path("pic@extra-high.png"));
  t_rep->release();
}

TEST_F(ImageRepKindsTest, VariantsAreFoundByWhatExists) {
  // An unmatched suffix: the file itself is the 1.0 variant.
  std::string t_odd = file("pic@foo.png");
  KyImageRep *t_rep = nullptr;
  // The table has no "@foo", so the whole of "pic@foo" is the base name, and the key of the 1.0
  // variant gets "@medium" added after it.
  ASSERT_TRUE(KyImageRepCreateForFile(t_odd.c_str(), t_rep));
  auto *t_mapped = dynamic_cast<KyDensityMappedImageRep *>(t_rep);
  ASSERT_NE(t_mapped, nullptr);
  ASSERT_EQ(t_mapped->getvariantcount(), 1u);
  EXPECT_EQ(Referenced(t_mapped->getvariant(0))->getpath(), t_odd);
  EXPECT_EQ(Referenced(t_mapped->getvariant(0))->getsearchkey(), path("pic@foo@medium.png"));
  t_rep->release();

  // Only the 4x file: one variant of scale 4.
  std::string t_quad = file("only@ultra-high.png");
  // only.png is not on disk. The call still succeeds, because the name is used to look for
  // variants and one is there.
  ASSERT_TRUE(KyImageRepCreateForFile(path("only.png").c_str(), t_rep));
  t_mapped = dynamic_cast<KyDensityMappedImageRep *>(t_rep);
  ASSERT_NE(t_mapped, nullptr);
  ASSERT_EQ(t_mapped->getvariantcount(), 1u);
  EXPECT_EQ(t_mapped->getvariantscale(0), 4.0f);
  EXPECT_EQ(Referenced(t_mapped->getvariant(0))->getpath(), t_quad);
  t_rep->release();

  // No file of the image: nothing, and no failure.
  t_rep = nullptr;
  // True with a null representation means that no file was found. A caller has to look at the
  // pointer as well as the result, or it would use null.
  EXPECT_TRUE(KyImageRepCreateForFile(path("none.png").c_str(), t_rep));
  EXPECT_EQ(t_rep, nullptr);
  EXPECT_TRUE(KyImageRepCreateForFile(path("none@2x.png").c_str(), t_rep));
  EXPECT_EQ(t_rep, nullptr);
}

// A density map over made variants of 10 x 10 at 1.0 and 20 x 20 at 2.0.
class DensityMapTest : public ::testing::Test {
 protected:
  // Variants and scales go together by index and the count is taken from the scales, so both lists
  // need the same length. Here they are given from the least dense to the densest.
  KyImageRep *map(std::vector<MadeImageRep *> p_variants, std::vector<float> p_scales) {
    // Copied into base class pointers, because an array of MadeImageRep pointers cannot be passed
    // as an array of KyImageRep pointers.
    std::vector<KyImageRep *> t_variants(p_variants.begin(), p_variants.end());
    KyImageRep *t_rep = nullptr;
    EXPECT_TRUE(KyDensityMappedImageRepCreate("key", t_variants.data(), p_scales.data(),
                                              static_cast<uint32_t>(p_scales.size()), t_rep));
    // Gives up the references from making the variants, which leaves the map as their owner: they
    // go when it does.
    for (MadeImageRep *t_variant : p_variants) t_variant->release();
    return t_rep;
  }

  // gtest builds a new fixture for each test, so this is renewed each time. The tests compare the
  // cache's global list and byte count with null and zero, which needs a cache without leftovers.
  FreshImageCache m_cache;
};

TEST_F(DensityMapTest, EachDensityGetsTheFirstVariantAtLeastAsDenseAndItsScale) {
  KyImageRep *t_rep = map({MadeImageRep::make(1, 10, 10), MadeImageRep::make(1, 20, 20)}, {1.0f, 2.0f});
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 10u);
  EXPECT_EQ(t_height, 10u);
  struct Case {
    float density;
    uint32_t pixels;
    float scale;
  } t_cases[] = {{0.5f, 10, 1.0f}, {1.0f, 10, 1.0f}, {1.5f, 20, 2.0f}, {2.0f, 20, 2.0f}, {3.0f, 20, 2.0f}};
  // At 1.5 the 1.0 variant is not dense enough, so the 2.0 one is taken; at 3.0 none is, and the
  // densest serves. The scale reported is the variant's own, not the density asked for.
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.density);
    KyImageFrame t_frame = {};
    ASSERT_TRUE(t_rep->lockframe(0, t_case.density, t_frame));
    EXPECT_EQ(KyGfxImageGetWidth(t_frame.image), t_case.pixels);
    EXPECT_EQ(t_frame.x_scale, t_case.scale);
    EXPECT_EQ(t_frame.y_scale, t_case.scale);
    t_rep->unlockframe(0, t_frame);

    KyBitmapFrame *t_bitmap = nullptr;
    ASSERT_TRUE(t_rep->lockbitmapframe(0, t_case.density, t_bitmap));
    EXPECT_EQ(t_bitmap->bitmap->width, t_case.pixels);
    EXPECT_EQ(t_bitmap->x_scale, t_case.scale);
    KyBitmapFrame *t_second = nullptr;
    // A bitmap lock is exclusive: a second one is refused while the first is held, and the refusal
    // leaves the first to be unlocked as usual.
    EXPECT_FALSE(t_rep->lockbitmapframe(0, t_case.density, t_second));
    t_rep->unlockbitmapframe(0, t_bitmap);
  }
  EXPECT_EQ(t_rep->getframecount(), 1u);
  // The map keeps no frames itself. What was decoded belongs to the variants, so counting it here
  // too would count it twice.
  EXPECT_EQ(static_cast<KyCachedImageRep *>(t_rep)->getframebytes(), 0u);
  t_rep->release();
  EXPECT_EQ(Kyimagerepcachehead, nullptr) << "the variants go with the map";
}

TEST_F(DensityMapTest, TheLogicalSizeIsTruncatedButNeverZero) {
  // 10 / 4 = 2.5 gives 2 and 7 / 4 = 1.75 gives 1.
  KyImageRep *t_rep = map({MadeImageRep::make(1, 10, 7)}, {4.0f});
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 2u);
  EXPECT_EQ(t_height, 1u);
  t_rep->release();

  // 2 / 4 and 3 / 4 both truncate to 0 and are raised to 1, so that dividing by the logical size
  // stays possible.
  t_rep = map({MadeImageRep::make(1, 2, 3)}, {4.0f});
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 1u);
  EXPECT_EQ(t_height, 1u);
  KyImageFrame t_frame = {};
  ASSERT_TRUE(t_rep->lockframe(0, 4.0f, t_frame));
  // The scale is worked out again from pixels over logical size and does not repeat the 4.0 given:
  // 2 / 1 across and 3 / 1 down. The two can differ, so code that uses a frame needs both.
  EXPECT_EQ(t_frame.x_scale, 2.0f);
  EXPECT_EQ(t_frame.y_scale, 3.0f);
  t_rep->unlockframe(0, t_frame);
  t_rep->release();
}

// An EMF header with a CR LF early on: read as text it would shift, and
// would no longer be recognised.
Bytes EmfWithLineEnd() {
  Bytes t_bytes(100, 0);
  t_bytes[0] = 1;
  // The CR LF stands before the " EMF" mark at byte 40. Turned into a single line end it would
  // take one byte away and move the mark to 39.
  t_bytes[4] = '\r', t_bytes[5] = '\n';
  t_bytes[40] = ' ', t_bytes[41] = 'E', t_bytes[42] = 'M', t_bytes[43] = 'F';
  t_bytes[72] = 64, t_bytes[76] = 48;
  return t_bytes;
}

// The URL layer as the program wires it, counting what reaches it; a
// fetch over the network answers p_answer as the URL library would.
struct CountingUrlServices : KyProgramUrlServices {
  // Counts the call and passes it on, so the file is really read and the disk category is still
  // checked behind the counter.
  void readfile(KyEvalContext &x_context, bool p_binary) override {
    reads += 1;
    binary = p_binary;
    KyProgramUrlServices::readfile(x_context, p_binary);
  }
  // Does not call the base class, so no request leaves the test. An empty answer stores nothing,
  // which is how a failed fetch looks to the caller.
  void sendget(KyObject *, const KyStringSlice &) override {
    gets += 1;
    // Runs before the answer is stored, so whatever it does happens in the middle of the fetch.
    if (during) during();
    if (Kyurlresult != nullptr && !answer.empty())
      Kyurlresult->getvalue().setstring(KyStringSliceMake(answer.data(), static_cast<uint32_t>(answer.size())));
  }
  int reads = 0, gets = 0;
  // Holds the mode of the latest read only.
  bool binary = false;
  std::string answer;
  // What the getURL handler does besides.
  std::function<void()> during;
};

TEST_F(ImageRepKindsTest, AUrlIsFetchedOnceByPrepareAndNeverByALoad) {
  CountingUrlServices t_urls;
  KySeamOverride<KyUrlServices> t_use(t_urls);
  KyImageRep *t_rep = nullptr;
  // Making the representation fetches nothing; the URL is just its key and source.
  ASSERT_TRUE(KyImageRepGetReferenced("http://127.0.0.1:9/none.png", t_rep));

  // Loads before the fetch fail without fetching, as on a render thread.
  uint32_t t_width, t_height;
  KyImageFrame t_frame = {};
  // Neither the size nor a frame can be had before the fetch, and asking for them must not start
  // one: the count of gets is still 0 afterwards.
  EXPECT_FALSE(t_rep->getgeometry(t_width, t_height));
  EXPECT_FALSE(t_rep->lockframe(0, 1.0f, t_frame));
  EXPECT_EQ(t_urls.gets, 0);

  // The fetch fails once, and is not tried again.
  t_rep->prepare();
  // The first attempt is remembered even though it brought no bytes, so this second call does
  // nothing and the count stays at 1.
  t_rep->prepare();
  EXPECT_EQ(t_urls.gets, 1);
  EXPECT_FALSE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionNone);

  // The same URL while it lives is the same representation.
  KyImageRep *t_again = nullptr;
  ASSERT_TRUE(KyImageRepGetReferenced("http://127.0.0.1:9/none.png", t_again));
  EXPECT_EQ(t_again, t_rep);
  t_again->release();
  t_rep->release();
}

TEST_F(ImageRepKindsTest, AFetchOutlivesTheImageDroppedByTheHandler) {
  CountingUrlServices t_urls;
  KySeamOverride<KyUrlServices> t_use(t_urls);
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepGetReferenced("http://127.0.0.1:9/gone.png", t_rep));
  // Drops the only reference while prepare is still running on the object, so prepare has to hold
  // one of its own until it is done. After that call t_rep points to nothing usable, which is why
  // the test does not release it at the end.
  t_urls.during = [t_rep] { t_rep->release(); };
  t_rep->prepare();
  EXPECT_EQ(t_urls.gets, 1);
  EXPECT_EQ(Kyimagerepcachehead, nullptr) << "gone once the fetch is over";
}

TEST_F(ImageRepKindsTest, FetchedBytesAreTheSource) {
  // The answer travels through the global Kyurlresult, and sendget stores nothing while that is
  // null. The test makes the variable only if there is none, and remembers that so as to free only
  // its own.
  bool t_made_url_result = Kyurlresult == nullptr;
  if (t_made_url_result) {
    ASSERT_TRUE(KyVariableCreate(Kyurlresult));
  }
  CountingUrlServices t_urls;
  Bytes t_emf = EmfWithLineEnd();
  // Assigned by range, because the bytes contain zeros and a copy from a C string would stop at
  // the first one.
  t_urls.answer.assign(t_emf.begin(), t_emf.end());
  KySeamOverride<KyUrlServices> t_use(t_urls);
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepGetReferenced("http://127.0.0.1:9/picture.emf", t_rep));
  // No bytes yet, so the compression is unknown; asking now must not fix that answer, as the same
  // question after prepare gives the picture.
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionNone);
  t_rep->prepare();
  EXPECT_EQ(t_urls.gets, 1);
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPicture);
  t_rep->release();
  if (t_made_url_result) {
    KyVariableFree(Kyurlresult);
    // Set back to null so that later tests find it missing, as this one did, and not pointing at
    // freed memory.
    Kyurlresult = nullptr;
  }
}

TEST_F(ImageRepKindsTest, AFileUrlIsReadAsBytesWithinTheDiskCategory) {
  CountingUrlServices t_urls;
  KySeamOverride<KyUrlServices> t_use(t_urls);
  std::string t_url = "file:" + file("picture.emf", EmfWithLineEnd());

  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepGetReferenced(t_url.c_str(), t_rep));
  t_rep->prepare();
  EXPECT_EQ(t_urls.reads, 1);
  // Read as text, the CR LF in the header could be changed and the mark moved, so the picture
  // would not be recognised.
  EXPECT_TRUE(t_urls.binary);
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPicture);
  t_rep->release();

  // Without the disk category nothing is read, and nothing is tried again.
  KyScopedRestore<uint32_t> t_mask(Kysecuritymask, Kysecuritymask | KySecurityBit(kKySecurityDisk));
  // The earlier representation has been released, so this is a new one for the same URL, without
  // the bytes fetched before.
  ASSERT_TRUE(KyImageRepGetReferenced(t_url.c_str(), t_rep));
  t_rep->prepare();
  t_rep->prepare();
  // One read from the first part and one from here: the request reaches the counter and is refused
  // behind it. The second prepare adds none, since a refused fetch also counts as tried.
  EXPECT_EQ(t_urls.reads, 2);
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionNone);
  t_rep->release();
}

TEST_F(ImageRepKindsTest, AFileOutsideTheDiskCategoryIsNoSource) {
  Bytes t_emf = EmfWithLineEnd();
  std::string t_path = file("picture.emf", t_emf);
  KyImageRep *t_rep = nullptr;
  {
    // Setting the bit takes the disk category away. The old mask comes back at the end of this
    // block, while t_rep lives on past it.
    KyScopedRestore<uint32_t> t_mask(Kysecuritymask, Kysecuritymask | KySecurityBit(kKySecurityDisk));
    CountingUrlServices t_urls;
    KySeamOverride<KyUrlServices> t_use(t_urls);
    // Making the representation succeeds without the category, because the file is not opened
    // until something is asked of it.
    ASSERT_TRUE(KyImageRepCreateReferenced(t_path.c_str(), t_path.c_str(), t_rep));
    t_rep->prepare();
    EXPECT_EQ(t_urls.gets + t_urls.reads, 0) << "a plain path is no URL to fetch";
    EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionNone);
  }
  // The same object now recognises its file. A refused file is tried again at the next question,
  // unlike a URL, which is fetched once.
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPicture);
  t_rep->release();
}

// What a representation reports of itself.
void ExpectReports(KyImageRep *p_rep, KyImageRepType p_type, KyImageCompression p_compression, uint32_t p_frames,
                   uint32_t p_width, uint32_t p_height) {
  EXPECT_EQ(p_rep->gettype(), p_type);
  EXPECT_EQ(p_rep->getcompression(), p_compression);
  EXPECT_EQ(p_rep->getframecount(), p_frames);
  uint32_t t_width = 0, t_height = 0;
  EXPECT_TRUE(p_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, p_width);
  EXPECT_EQ(t_height, p_height);
}

Bytes Wmf72By36() {
  // The header fills the first 16 of the 64 bytes and the rest stay zero. 64 is also the length
  // the drawing log reports in the test below.
  Bytes t_bytes(64, 0);
  const uint8_t kHeader[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0xD0, 0x02, 0xA0, 0x05};
  std::copy(kHeader, kHeader + sizeof kHeader, t_bytes.begin());
  return t_bytes;
}

TEST_F(ImageRepKindsTest, APictureIsMeasuredAndDrawnAsAPictureButNeverDecoded) {
  Bytes t_wmf = Wmf72By36();
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreatePicture(t_wmf.data(), static_cast<uint32_t>(t_wmf.size()), t_rep));
  // The size comes from the header alone, without any drawing.
  ExpectReports(t_rep, kKyImageRepTypePicture, kKyImageCompressionPicture, 1, 72, 36);
  KyImageFrame t_frame = {};
  // A picture has no pixels to hand out, so both kinds of lock are refused and nothing is added to
  // the cache.
  EXPECT_FALSE(t_rep->lockframe(0, 1.0f, t_frame));
  KyBitmapFrame *t_bitmap = nullptr;
  EXPECT_FALSE(t_rep->lockbitmapframe(0, 1.0f, t_bitmap));
  EXPECT_EQ(Kyimagecacheusage, 0u);

  KyRecordingContext t_context;
  KyRectangle t_source = {0, 0, 72, 36};
  KyRectangle t_target = {10, 20, 144, 72};
  // Drawing goes straight to the context and needs no lock. The log shows the 64 bytes of the
  // picture and the target rectangle, here twice the source's width and height.
  EXPECT_TRUE(static_cast<KyPictureImageRep *>(t_rep)->draw(t_context, true, t_source, t_target));
  EXPECT_EQ(t_context.log(), "drawpicture 64 10,20,144,72\n");
  t_rep->release();
}

TEST_F(ImageRepKindsTest, DataIsKeptAsACopyAndIdentifiedBeforeItsHeaderLoads) {
  // The PNG signature and the first four bytes of what follows: enough to tell the format, too
  // little to load a header from.
  Bytes t_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateWithData(t_png.data(), static_cast<uint32_t>(t_png.size()), t_rep));
  // Overwrites the caller's bytes before anything is asked. Had the representation kept only the
  // pointer, it would now find zeros and no PNG.
  t_png.assign(t_png.size(), 0);
  EXPECT_EQ(t_rep->gettype(), kKyImageRepTypeData);
  EXPECT_EQ(t_rep->getcompression(), kKyImageCompressionPng);
  t_rep->release();
}

TEST_F(ImageRepKindsTest, ALegacyRecordDecodesToItsBitmap) {
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(5, 3, t_bitmap));
  // A chequerboard: red where x + y is odd, blue where it is even. Neighbouring pixels differ, so
  // a shift by one column or row would show.
  for (uint32_t y = 0; y < 3; y++)
    for (uint32_t x = 0; x < 5; x++) KyBitmapSetPixel(t_bitmap, x, y, (x + y) % 2 ? 0xFFFF0000 : 0xFF0000FF);
  KyCompressedImage *t_record = nullptr;
  ASSERT_TRUE(KyCompressedImageCompressLegacy(t_bitmap, t_record));
  KyBitmapDestroy(t_bitmap);

  KyImageRep *t_rep = nullptr;
  ASSERT_TRUE(KyImageRepCreateCompressed(t_record, t_rep));
  // Destroyed before the first decode, so the frames below cannot depend on the caller's record.
  KyCompressedImageDestroy(t_record);
  ExpectReports(t_rep, kKyImageRepTypeCompressed, kKyImageCompressionNone, 1, 5, 3);

  KyImageFrame t_frame = {};
  ASSERT_TRUE(t_rep->lockframe(0, 1.0f, t_frame));
  EXPECT_EQ(t_frame.x_scale, 1.0f);
  uint32_t t_pixel = 0;
  ASSERT_TRUE(KyGfxImageGetPixel(t_frame.image, 1, 0, t_pixel));
  // At (1, 0) the sum is 1, which is odd, so red; (0, 0), read through the bitmap lock further
  // down, is blue.
  EXPECT_EQ(t_pixel, 0xFFFF0000u);
  t_rep->unlockframe(0, t_frame);
  EXPECT_GT(Kyimagecacheusage, 0u);

  KyBitmapFrame *t_edit = nullptr;
  ASSERT_TRUE(t_rep->lockbitmapframe(0, 1.0f, t_edit));
  EXPECT_EQ(KyBitmapGetPixel(t_edit->bitmap, 0, 0), 0xFF0000FFu);
  t_rep->unlockbitmapframe(0, t_edit);
  t_rep->release();
  // Releasing the last reference also gives back the cached frame's bytes, though no lock has
  // asked for that.
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

TEST_F(DensityMapTest, AResampledCopyTakesEachFrameFromAFreshDecodeOfItsSource) {
  MadeImageRep *t_source = MadeImageRep::make(3, 10, 10);
  KyImageRep *t_rep = nullptr;
  // The copy is 4 x 2 over a source of 10 x 10 with three frames. matches compares sizes, flips
  // and source, so a different flip or height, as tried below, means that this copy cannot be used
  // again.
  ASSERT_TRUE(KyImageRepCreateResampled(4, 2, true, false, t_source, t_rep));
  auto *t_resampled = static_cast<KyResampledImageRep *>(t_rep);
  EXPECT_TRUE(t_resampled->matches(4, 2, true, false, t_source));
  EXPECT_FALSE(t_resampled->matches(4, 2, false, false, t_source));
  EXPECT_FALSE(t_resampled->matches(4, 3, true, false, t_source));
  EXPECT_EQ(t_rep->gettype(), kKyImageRepTypeResampled);
  EXPECT_EQ(t_rep->getframecount(), 3u);
  uint32_t t_width = 0, t_height = 0;
  ASSERT_TRUE(t_rep->getgeometry(t_width, t_height));
  EXPECT_EQ(t_width, 4u);

  for (uint32_t i = 0; i < 3; i++) {
    KyImageFrame t_frame = {};
    ASSERT_TRUE(t_rep->lockframe(i, 1.0f, t_frame));
    EXPECT_EQ(KyGfxImageGetWidth(t_frame.image), 4u);
    EXPECT_EQ(KyGfxImageGetHeight(t_frame.image), 2u);
    EXPECT_EQ(t_frame.duration, 10 * (i + 1));
    uint32_t t_pixel = 0;
    KyGfxImageGetPixel(t_frame.image, 3, 1, t_pixel);
    // The made source colours its frames by the number of the decode. Locking frame 0 of the copy
    // causes decode 1, frame 1 decode 2 and frame 2 decode 3, so a frame taken from an earlier
    // decode would show the wrong colour.
    EXPECT_EQ(t_pixel, MadeImageRep::colorof(i + 1)) << "frame " << i << " from decode " << i + 1;
    t_rep->unlockframe(i, t_frame);
  }
  EXPECT_EQ(t_source->decodes, 3u);
  // The source holds a reference no longer than the copy does.
  EXPECT_EQ(t_source->getreferencecount(), 2u);
  t_source->release();
  t_rep->release();
  EXPECT_EQ(Kyimagecacheusage, 0u);
}

}  // namespace
