// An image object holding a 4000 x 3000 PNG drawn scaled into a 1280 x 800
// card at each resizeQuality: the first draw (decode, and for best the
// resampled copy) and cached draws, beside the graphics library alone
// painting the same decoded picture onto the same surface with the same
// filter.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/threads.h"
#include "graphics/bitmap.h"
#include "graphics/gfx.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_image.h"
#include "images/image.h"
#include "images/image_rep.h"
#include "images/image_writers.h"

namespace {

constexpr uint32_t kPictureWidth = 4000;
constexpr uint32_t kPictureHeight = 3000;
// The card's shape differs from the picture's, so the two sides shrink by different factors: 4000
// / 1280 = 3.125 across and 3000 / 800 = 3.75 down.
constexpr uint16_t kCardWidth = 1280;
constexpr uint16_t kCardHeight = 800;
// The position is the benchmark's argument, 0 to 2. BM_LibraryAloneDraw passes that same number on
// as the quality's value, so the order here must agree with KyImageResizeQualityToFilter for the
// rows to be comparable.
const char *const kQualities[] = {"normal", "good", "best"};

// Each benchmark calls this first, and the library may enter a benchmark function several times
// while it looks for an iteration count, so the flag lets the initialising calls run once.
void Setup() {
  static bool s_done = false;
  if (s_done) return;
  s_done = true;
  KyGfxInitialize();
  KyRenderLocksCreate();
  KyImageRepCacheInitialize();
}

const std::vector<uint8_t> &Png();

// A smooth picture with detail, as a photograph has.
const std::vector<uint8_t> &Png() {
  // Built on the first call and kept for the rest of the process. If the bitmap can't be made the
  // vector stays empty, and the next call tries again.
  static std::vector<uint8_t> s_png;
  if (!s_png.empty()) return s_png;
  KyBitmap *t_bitmap = nullptr;
  if (!KyBitmapCreate(kPictureWidth, kPictureHeight, t_bitmap)) return s_png;
  // The stride is in bytes and a pixel takes four, hence the division by 4. Red and green are slow
  // ramps, and x ^ y in blue supplies the detail.
  for (uint32_t y = 0; y < kPictureHeight; y++)
    for (uint32_t x = 0; x < kPictureWidth; x++)
      t_bitmap->pixels[y * (t_bitmap->stride / 4) + x] =
          0xFF000000u | ((x * 255 / kPictureWidth) << 16) | ((y * 255 / kPictureHeight) << 8) | ((x ^ y) & 0xFF);
  KyBitmapCheckTransparency(t_bitmap);
  KyStream *t_stream = KyStreamCreateGrowable();
  uint32_t t_count = 0;
  KyImageExportPng(t_bitmap, nullptr, t_stream, t_count);
  KyBitmapDestroy(t_bitmap);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // The buffer belongs to this function once taken, so its bytes are copied into the vector and it
  // is freed below.
  if (KyStreamTakeBuffer(t_stream, t_bytes, t_length) == kKyStreamDone)
    s_png.assign(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  return s_png;
}

// Makes an image object that fills the card and holds the shared PNG. The caller owns it and
// deletes it.
KyImage *NewImage(const char *p_quality) {
  KyImage *t_image = KyImageNew(nullptr);
  t_image->setflag(true, kKyObjectFlagLockLocation);
  t_image->setrect({0, 0, kCardWidth, kCardHeight});
  t_image->setdata(Png().data(), static_cast<uint32_t>(Png().size()));
  KyEvalContext t_value;
  t_value.setstaticcstring(p_quality);
  t_image->setprop(0, kKyPropertyResizeQuality, t_value, false);
  return t_image;
}

const KyRectangle kCard = {0, 0, kCardWidth, kCardHeight};

void BM_ImageFirstDraw(benchmark::State &state) {
  Setup();
  Png();  // made once, outside the timing
  // Declared before the context that draws into it, so it is destroyed after it. Rows are 1280 * 4
  // = 5120 bytes.
  std::vector<uint32_t> t_pixels(size_t{kCardWidth} * kCardHeight, 0xFFFFFFFFu);
  KyGfxDrawContext t_context(kCardWidth, kCardHeight, kCardWidth * 4, t_pixels.data(), true);
  for (auto _ : state) {
    // A new object for each iteration, so that nothing kept in the object carries over. Its
    // creation and deletion are part of the time.
    KyImage *t_image = NewImage(kQualities[state.range(0)]);
    t_image->draw(&t_context, kCard, false, false);
    delete t_image;
    benchmark::DoNotOptimize(t_pixels.data());
  }
  state.SetLabel(kQualities[state.range(0)]);
}
BENCHMARK(BM_ImageFirstDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ImageCachedDraw(benchmark::State &state) {
  Setup();
  std::vector<uint32_t> t_pixels(size_t{kCardWidth} * kCardHeight, 0xFFFFFFFFu);
  KyGfxDrawContext t_context(kCardWidth, kCardHeight, kCardWidth * 4, t_pixels.data(), true);
  KyImage *t_image = NewImage(kQualities[state.range(0)]);
  // This draw is outside the timing and does the first-time work, so the loop measures repeats
  // only.
  t_image->draw(&t_context, kCard, false, false);
  for (auto _ : state) {
    t_image->draw(&t_context, kCard, false, false);
    benchmark::DoNotOptimize(t_pixels.data());
  }
  delete t_image;
  state.SetLabel(kQualities[state.range(0)]);
}
BENCHMARK(BM_ImageCachedDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The library alone: the decoded frame painted scaled with the filter the
// quality names.
void BM_LibraryAloneDraw(benchmark::State &state) {
  Setup();
  std::vector<uint32_t> t_pixels(size_t{kCardWidth} * kCardHeight, 0xFFFFFFFFu);
  // Needed only as the source of the decoded frame. Its own quality plays no part, since the
  // filter below comes from the benchmark's argument.
  KyImage *t_image = NewImage("normal");
  KyImageFrame t_frame{};
  // The frame stays locked for the whole loop, which keeps decoding out of the timing.
  if (!t_image->getrep()->lockframe(0, 1.0f, t_frame)) {
    state.SkipWithError("no frame");
    delete t_image;
    return;
  }
  KyGfxContext *t_context = nullptr;
  KyGfxContextCreateWithPixels(kCardWidth, kCardHeight, kCardWidth * 4, t_pixels.data(), true, t_context);
  const uint32_t t_filter = KyImageResizeQualityToFilter(static_cast<uint8_t>(state.range(0)));
  for (auto _ : state) {
    KyGfxContextDrawImage(t_context, t_frame.image, {0, 0, float(kCardWidth), float(kCardHeight)}, t_filter);
    benchmark::DoNotOptimize(t_pixels.data());
  }
  // Undone in the reverse order: the context, then the lock on the frame, and last the image
  // through which the frame is unlocked.
  KyGfxContextRelease(t_context);
  t_image->getrep()->unlockframe(0, t_frame);
  delete t_image;
  state.SetLabel(kQualities[state.range(0)]);
}
BENCHMARK(BM_LibraryAloneDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
