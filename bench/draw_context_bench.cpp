// The drawing context's cost over the graphics library it calls (100,000
// small rectangles filled either way into a 1280 x 800 bitmap), and the span
// combiners of window surfaces per ink over a 1920 x 1080 buffer, reported
// as pixels a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/draw_text_fonts.h"
#include "graphics/gfx.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_draw_context.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_text.h"
#include "graphics/image_descriptor.h"
#include "graphics/surface_combiners.h"
#include "tests/support/seam_override.h"

namespace {

// Measures fills made straight through the graphics library, the same fills through the drawing
// context, a mixed scene of boxes, labels and images, and the surface combiners. The two fill
// benchmarks use the same positions and nearly equal colours, so the difference between them is
// the cost of the drawing context. In the scene, BenchFonts takes the place of the text layer and
// draws through the library's own text calls. Pixel buffers are vectors owned by the benchmark
// functions, filled before the timed loops and kept until any context drawing into them is gone.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 800;
constexpr uint32_t kRectangles = 100000;

// The same rectangles each run, scattered over the bitmap.
KyRectangle RectangleAt(uint32_t p_index) {
  // The product wraps at 32 bits; x comes from the whole value and y from its upper 20 bits, so
  // the two do not move together. Index 1 gives x = 2654435761 % 1264 = 369 and y = 648055 % 784 =
  // 471. The margin of 16 keeps a 12 x 9 rectangle inside the bitmap.
  uint32_t t_hash = p_index * 2654435761u;
  return {static_cast<int16_t>(t_hash % (kWidth - 16)), static_cast<int16_t>((t_hash >> 12) % (kHeight - 16)), 12,
          9};
}

void BM_FillRectanglesThroughTheLibrary(benchmark::State &state) {
  KyGfxInitialize();
  std::vector<uint32_t> t_pixels(size_t{kWidth} * kHeight, 0xFFFFFFFFu);
  KyGfxContext *t_context = nullptr;
  KyGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, t_pixels.data(), true, t_context);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kRectangles; i++) {
      KyRectangle r = RectangleAt(i);
      KyGfxContextSetFillRGBAColor(t_context, (i & 0xFF) / 255.0f, 0.5f, 0.25f, 1);
      KyGfxContextAddRectangle(t_context, {float(r.x), float(r.y), float(r.width), float(r.height)});
      KyGfxContextFill(t_context);
    }
    benchmark::DoNotOptimize(t_pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kRectangles);
  KyGfxContextRelease(t_context);
}
BENCHMARK(BM_FillRectanglesThroughTheLibrary)->Unit(benchmark::kMillisecond);

void BM_FillRectanglesThroughTheDrawingContext(benchmark::State &state) {
  KyGfxInitialize();
  std::vector<uint32_t> t_pixels(size_t{kWidth} * kHeight, 0xFFFFFFFFu);
  KyGfxDrawContext t_context(kWidth, kHeight, kWidth * 4, t_pixels.data(), true);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kRectangles; i++) {
      // Multiplying by 257 repeats the byte in both halves, which spreads 0..255 over the full
      // 16-bit range: 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF. This matches the red of (i &
      // 0xFF) / 255 in the benchmark above.
      uint16_t t_red = static_cast<uint16_t>((i & 0xFF) * 257);
      t_context.setforecolor({0, t_red, 0x8080, 0x4040, 7});
      t_context.fillrect(RectangleAt(i));
    }
    benchmark::DoNotOptimize(t_pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kRectangles);
}
BENCHMARK(BM_FillRectanglesThroughTheDrawingContext)->Unit(benchmark::kMillisecond);

// Text in DejaVu Sans 12 for every font, as the text layer will serve it.
class BenchFonts : public KyDrawTextFonts {
 public:
  explicit BenchFonts(const KyGfxFont &p_font) : m_font(p_font) {}
  float measure(KyFont *, const char *p_text, uint32_t p_length, bool, const KyGfxAffineTransform &p_t) override {
    uint16_t t_text[64];
    uint32_t t_count = widen(p_text, p_length, t_text);
    return KyGfxContextMeasurePlatformText(nullptr, t_text, t_count * 2, m_font, p_t);
  }
  void draw(KyGfxContext *p_context, float p_x, float p_y, const char *p_text, uint32_t p_length, KyFont *,
            bool) override {
    uint16_t t_text[64];
    uint32_t t_count = widen(p_text, p_length, t_text);
    KyGfxContextFillPlatformText(p_context, t_text, t_count * 2, p_x, p_y, m_font);
  }
  int32_t ascent(KyFont *) override { return 11; }
  int32_t descent(KyFont *) override { return 3; }

 private:
  static uint32_t widen(const char *p_text, uint32_t p_length, uint16_t *r_text) {
    // Both callers pass a buffer of 64 units, so longer text is cut there; they double the
    // returned count to get a length in bytes.
    uint32_t t_count = p_length < 64 ? p_length : 64;
    // The unsigned cast keeps bytes from 0x80 up from being sign-extended where char is signed:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (uint32_t i = 0; i < t_count; i++) r_text[i] = static_cast<uint8_t>(p_text[i]);
    return t_count;
  }
  KyGfxFont m_font;
};

// A card's worth of drawing: 500 rectangles, 500 text runs and 50 images of
// 48 x 48 pixels into 1280 x 800; frames a second.
void BM_DrawACard(benchmark::State &state) {
  KyGfxInitialize();
  KyPlatformFontList *t_fonts = nullptr;
  KyPlatformFontListCreate(t_fonts);
  KyPlatformSystemFont t_system = KyPlatformFontListLookup(t_fonts, "DejaVu Sans", 12, 0, false);
  BenchFonts t_bench_fonts({t_system.handle, 12, 0, 0});
  // Declared after t_bench_fonts, so it is destroyed first and does not outlive the fonts object
  // it was given.
  KySeamOverride<KyDrawTextFonts> t_use_fonts(t_bench_fonts);

  std::vector<uint32_t> t_icon(48 * 48);
  // i is a size_t, so the product may exceed 32 bits; the cast drops the excess, and the OR sets
  // alpha to full whatever the upper bits hold.
  for (size_t i = 0; i < t_icon.size(); i++) t_icon[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  KyGfxImage *t_image = nullptr;
  KyGfxImageCreateWithRasterCopy({kKyGfxRasterFormatPremultiplied, 48, 48, 48 * 4, t_icon.data()}, t_image);
  KyImageDescriptor t_descriptor{};
  t_descriptor.image = t_image;

  std::vector<uint32_t> t_pixels(size_t{kWidth} * kHeight);
  KyGfxDrawContext t_context(kWidth, kHeight, kWidth * 4, t_pixels.data(), true);
  for (auto _ : state) {
    t_context.setforecolor({0, 0xFFFF, 0xFFFF, 0xFFFF, 7});
    // Covers everything the previous frame drew, so each frame starts from the same white bitmap.
    t_context.fillrect({0, 0, kWidth, kHeight});
    for (uint32_t i = 0; i < 500; i++) {
      KyRectangle r = RectangleAt(i);
      t_context.setforecolor({0, static_cast<uint16_t>(i * 131), 0x8080, 0x4040, 7});
      t_context.fillrect({r.x, r.y, 60, 24});
      t_context.setforecolor({0, 0, 0, 0, 7});
      t_context.drawtext(r.x, static_cast<int16_t>(r.y + 16), "Label text", 10, nullptr, false, false);
    }
    for (uint32_t i = 0; i < 50; i++) {
      KyRectangle r = RectangleAt(i + 1000);
      t_context.drawimage(t_descriptor, 0, 0, 48, 48, r.x, r.y);
    }
    benchmark::DoNotOptimize(t_pixels.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  KyGfxImageRelease(t_image);
  KyPlatformFontListFree(t_fonts);
}
BENCHMARK(BM_DrawACard)->Unit(benchmark::kMillisecond);

// One ink over a whole 1920 x 1080 opaque buffer at half opacity (full
// opacity for the second argument).
void BM_SurfaceCombiner(benchmark::State &state) {
  constexpr uint32_t kSurfaceWidth = 1920, kSurfaceHeight = 1080;
  const uint32_t t_ink = static_cast<uint32_t>(state.range(0));
  const uint8_t t_opacity = static_cast<uint8_t>(state.range(1));
  std::vector<uint32_t> t_destination(size_t{kSurfaceWidth} * kSurfaceHeight);
  std::vector<uint32_t> t_source(t_destination.size());
  for (size_t i = 0; i < t_source.size(); i++) {
    uint32_t t_alpha = (i * 7) & 0xFF;
    // Colours are premultiplied, so no channel may exceed alpha. At i = 10 alpha is 70 and the
    // channel is 70 * 130 / 255 = 35, giving the grey pixel 0x46232323.
    uint32_t t_colour = (t_alpha * ((i * 13) & 0xFF) / 255) * 0x010101u;
    t_source[i] = t_alpha << 24 | t_colour;
    t_destination[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  }
  for (auto _ : state) {
    Kysurfacecombiners[t_ink](t_destination.data(), kSurfaceWidth * 4, t_source.data(), kSurfaceWidth * 4,
                              kSurfaceWidth, kSurfaceHeight, t_opacity);
    benchmark::DoNotOptimize(t_destination.data());
  }
  state.SetItemsProcessed(state.iterations() * kSurfaceWidth * kSurfaceHeight);
}
// 50 inks times 2 opacities make 100 runs; the first number indexes the combiner table directly,
// so the range must stay within that table.
BENCHMARK(BM_SurfaceCombiner)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 49, 1), {128, 255}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
