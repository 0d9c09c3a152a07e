// Every allocation of a decode or an encode failing in turn: the step
// answers false and leaves nothing behind (the sanitizer build checks each
// step for leaks).
#include <gtest/gtest.h>

#include "images/image_formats.h"
#include "images/image_writers.h"
#include "support/allocation_failures.h"
#include "tests/images/codec_test_support.h"

namespace {

// A small picture with transparency, a few colours and a gradient.
KyBitmap *Picture() {
  CodecImage t_image;
  t_image.width = 23;
  t_image.height = 17;
  for (uint32_t y = 0; y < 17; y++)
    for (uint32_t x = 0; x < 23; x++) t_image.pixels.push_back(x == y ? 0u : 0xFF000000u | (x * 11) << 16 | (y * 15));
  return CodecImageToBitmap(t_image);
}

typedef bool (*Writer)(const KyBitmap *, KyStream *, uint32_t &);

std::string Encoded(Writer p_writer, const KyBitmap *p_bitmap) {
  bool t_done;
  uint32_t t_count;
  return CodecEncode([&](KyStream *p_stream, uint32_t &r_count) { return p_writer(p_bitmap, p_stream, r_count); },
                     t_done, t_count);
}

bool WritePng(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_count) {
  return KyImageExportPng(p_bitmap, nullptr, p_stream, r_count);
}
bool WriteJpeg(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_count) {
  return KyImageExportJpeg(p_bitmap, nullptr, p_stream, r_count);
}
bool WriteGif(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_count) {
  return KyImageExportGif(p_bitmap, p_stream, false, r_count);
}

TEST(ImageCodecAllocation, EveryFailingStepOfDecodeAndEncodeAnswersFalse) {
  KyBitmap *t_picture = Picture();
  struct Case {
    const char *name;
    CodecLoaderCreate create;
    Writer writer;
    // PNG and GIF fall back to another palette form (or none) when the
    // exact one cannot be had, so a failing allocation there still writes.
    bool encode_can_fail;
  } kCases[] = {
      {"PNG", KyPngImageLoaderCreate, WritePng, false},
      {"JPEG", KyJpegImageLoaderCreate, WriteJpeg, true},
      {"GIF", KyGifImageLoaderCreate, WriteGif, false},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    std::string t_bytes = Encoded(t_case.writer, t_picture);
    ASSERT_FALSE(t_bytes.empty());
    long t_allocations = KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyStream *t_stream =
          KyStreamCreateOnMemory(KyStringSliceMake(t_bytes.data(), static_cast<uint32_t>(t_bytes.size())));
      KyImageLoader *t_loader = nullptr;
      const KyBitmapFrame *t_frames = nullptr;
      uint32_t t_count = 0;
      bool t_done = x_step.run([&] {
        return t_case.create(t_stream, t_loader) && t_loader->getframes(t_frames, t_count);
      });
      if (t_done) {
        EXPECT_GE(t_count, 1u);
      }
      delete t_loader;
      KyStreamClose(t_stream);
      return t_done;
    });
    EXPECT_GT(t_allocations, 1);
    if (!t_case.encode_can_fail) continue;
    KyForEachAllocationFailure([&](KyAllocationFailureStep &x_step) {
      KyStream *t_stream = KyStreamCreateGrowable();
      uint32_t t_count = 0;
      bool t_done = x_step.run([&] { return t_case.writer(t_picture, t_stream, t_count); });
      KyStreamClose(t_stream);
      return t_done;
    });
  }
  KyBitmapDestroy(t_picture);
}

}  // namespace
