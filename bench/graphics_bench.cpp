// The graphics library against Cairo alone doing the same work: filling and
// stroking 100,000 antialiased paths, a 1920x1080 image scaled with each
// filter, a drop shadow on a 1000x1000 layer, and measuring short text runs
// with and without the text-width cache. Each Library row has a Cairo row
// beside it; the library's overhead is the ratio of the two.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gfx.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_font.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_layer.h"
#include "graphics/gfx_path.h"
#include "graphics/gfx_text.h"

namespace {

// Runs pairs of benchmarks on matching work, one through KyGfx calls and one through Cairo or
// Pango; PathPlace(), Picture() and Distinct() feed both sides of their pairs. The drawing rows
// make a target bitmap, a context and any reusable path or image before the timed loop and release
// them after it. The KyGfx rows call Start() first. The picture, the words and the font list are
// made on first use and kept for later rows.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// KY_BENCH_PATHS asks for fewer paths on a slow machine.
const int kPaths = getenv("KY_BENCH_PATHS") != nullptr ? atoi(getenv("KY_BENCH_PATHS")) : 100000;

void Start() {
  static bool s_started = false;
  if (!s_started) KyGfxInitialize();
  s_started = true;
}

// Both kinds of context draw straight into this vector, so a Target has to outlive them. Each call
// of surface() makes a new surface, which the caller destroys.
struct Target {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
  cairo_surface_t *surface() {
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32,
                                               kWidth, kHeight, kWidth * 4);
  }
};

// A small ellipse somewhere on the target, the same for both sides.
void PathPlace(int i, float &x, float &y) {
  // Multiplying by a prime scatters neighbouring indices: i = 1 gives 7919 % 1880 + 20 = 419 and
  // 104729 % 1040 + 20 = 749. Large products wrap, which is well defined for uint32_t. The margin
  // of 20 holds the ellipse and its stroke inside the target.
  x = float((uint32_t(i) * 7919u) % (kWidth - 40) + 20);
  y = float((uint32_t(i) * 104729u) % (kHeight - 40) + 20);
}

void BM_PathsLibrary(benchmark::State &state) {
  Start();
  Target t_target;
  KyGfxContext *t_context;
  KyGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, t_target.pixels.data(), true, t_context);
  KyGfxContextSetShouldAntialias(t_context, true);
  KyGfxContextSetStrokeWidth(t_context, 2);
  KyGfxContextSetFillRGBAColor(t_context, 0.2f, 0.5f, 0.8f, 0.8f);
  KyGfxPath *t_path;
  KyGfxPathCreateMutable(t_path);
  KyGfxPathAddArc(t_path, 0, 0, 24, 16, 0, 0, 360);
  for (auto _ : state) {
    for (int i = 0; i < kPaths; i++) {
      float x, y;
      PathPlace(i, x, y);
      // Without the save and restore the translations would add up from one ellipse to the next.
      KyGfxContextSave(t_context);
      KyGfxContextTranslateCTM(t_context, x, y);
      KyGfxContextAddPath(t_context, t_path);
      KyGfxContextFill(t_context);
      KyGfxContextAddPath(t_context, t_path);
      KyGfxContextStroke(t_context);
      KyGfxContextRestore(t_context);
    }
  }
  KyGfxPathRelease(t_path);
  KyGfxContextRelease(t_context);
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_PathsLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PathsCairo(benchmark::State &state) {
  Target t_target;
  cairo_surface_t *t_surface = t_target.surface();
  cairo_t *t_cr = cairo_create(t_surface);
  cairo_set_antialias(t_cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_line_width(t_cr, 2);
  // The path is made under a 12 x 8 scale and copied after the restore, so the copy holds an
  // ellipse 24 by 16 in plain units. It can then be appended under a translation alone, and the
  // pen is not stretched.
  cairo_save(t_cr);
  cairo_scale(t_cr, 12, 8);
  cairo_arc(t_cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(t_cr);
  cairo_path_t *t_path = cairo_copy_path(t_cr);
  // cairo_copy_path leaves the current path in place; without this the first fill would include an
  // extra ellipse.
  cairo_new_path(t_cr);
  for (auto _ : state) {
    for (int i = 0; i < kPaths; i++) {
      float x, y;
      PathPlace(i, x, y);
      cairo_save(t_cr);
      cairo_translate(t_cr, x, y);
      cairo_set_source_rgba(t_cr, 0.2, 0.5, 0.8, 0.8);
      cairo_append_path(t_cr, t_path);
      cairo_fill(t_cr);
      // Cairo has one source for fill and stroke, so the colour is set before each. cairo_fill
      // also empties the path, hence the second append.
      cairo_set_source_rgba(t_cr, 0, 0, 0, 1);
      cairo_append_path(t_cr, t_path);
      cairo_stroke(t_cr);
      cairo_restore(t_cr);
    }
  }
  cairo_path_destroy(t_path);
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_surface);
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_PathsCairo)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<uint32_t> &Picture() {
  static std::vector<uint32_t> t_pixels = [] {
    std::vector<uint32_t> t_made(size_t(kWidth) * kHeight);
    // Bits 8 to 31 of the product become the colour and the alpha is forced to 255: pixel 1 is
    // 2654435761 >> 8 = 0x9E3779, stored as 0xFF9E3779. Being opaque, the pixels are the same
    // premultiplied or not.
    for (size_t i = 0; i < t_made.size(); i++) t_made[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    return t_made;
  }();
  return t_pixels;
}

// Scaled to two thirds: 1280x720.
void BM_ImageScaledLibrary(benchmark::State &state) {
  Start();
  Target t_target;
  KyGfxContext *t_context;
  KyGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, t_target.pixels.data(), true, t_context);
  KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, kWidth, kHeight, kWidth * 4, Picture().data()};
  KyGfxImage *t_image;
  KyGfxImageCreateWithRasterNoCopy(t_raster, t_image);
  // The benchmark argument, 0 to 3, is the filter; the Cairo row uses the same number as an index
  // into kFilters.
  for (auto _ : state) KyGfxContextDrawImage(t_context, t_image, {0, 0, 1280, 720}, uint32_t(state.range(0)));
  KyGfxImageRelease(t_image);
  KyGfxContextRelease(t_context);
}
BENCHMARK(BM_ImageScaledLibrary)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ImageScaledCairo(benchmark::State &state) {
  Target t_target;
  cairo_surface_t *t_surface = t_target.surface();
  cairo_t *t_cr = cairo_create(t_surface);
  cairo_surface_t *t_picture = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(Picture().data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
  static const cairo_filter_t kFilters[] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR, CAIRO_FILTER_GOOD,
                                            CAIRO_FILTER_BEST};
  for (auto _ : state) {
    // The scale must be undone after each pass or it would compound. It is set before the source,
    // because Cairo places a pattern by the matrix in force when it is set; the 1920 x 1080
    // rectangle then comes out as 1280 x 720.
    cairo_save(t_cr);
    cairo_scale(t_cr, 1280.0 / kWidth, 720.0 / kHeight);
    cairo_set_source_surface(t_cr, t_picture, 0, 0);
    // cairo_set_source_surface makes a new pattern each pass, so filter and extend are set again.
    // Padding repeats the border pixels, where the default would blend the edges with
    // transparency.
    cairo_pattern_set_filter(cairo_get_source(t_cr), kFilters[state.range(0)]);
    cairo_pattern_set_extend(cairo_get_source(t_cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(t_cr, 0, 0, kWidth, kHeight);
    cairo_fill(t_cr);
    cairo_restore(t_cr);
  }
  cairo_surface_destroy(t_picture);
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_surface);
}
BENCHMARK(BM_ImageScaledCairo)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A rounded rectangle on a 1000x1000 layer with a drop shadow of size 8.
void BM_DropShadowLibrary(benchmark::State &state) {
  Start();
  Target t_target;
  KyGfxContext *t_context;
  KyGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, t_target.pixels.data(), true, t_context);
  KyGfxContextSetShouldAntialias(t_context, true);
  KyGfxLayerEffects t_effects = {};
  t_effects.flags = kKyGfxLayerEffectDropShadow;
  // Alpha 0xC0 is 192 of 255, about 0.75, the opacity in the Cairo row, and the two sixes match
  // the shadow's offset there.
  t_effects.drop_shadow = {0xC0000000u, kKyGfxBlendModeSourceOver, 8, 0, 6, 6, false};
  KyGfxPath *t_path;
  KyGfxPathCreateMutable(t_path);
  KyGfxPathAddRoundedRectangle(t_path, 100, 100, 800, 800, 40, 40);
  for (auto _ : state) {
    KyGfxContextBeginLayerWithEffects(t_context, {0, 0, 1000, 1000}, t_effects);
    KyGfxContextAddPath(t_context, t_path);
    KyGfxContextFill(t_context);
    KyGfxContextEndLayer(t_context);
  }
  KyGfxPathRelease(t_path);
  KyGfxContextRelease(t_context);
}
BENCHMARK(BM_DropShadowLibrary)->Unit(benchmark::kMillisecond);

// Cairo has no blur: the reference does the rest of the work (the layer,
// the shadow painted through the layer's alpha, the content over it).
void BM_DropShadowCairoWithoutBlur(benchmark::State &state) {
  Target t_target;
  cairo_surface_t *t_surface = t_target.surface();
  cairo_t *t_cr = cairo_create(t_surface);
  for (auto _ : state) {
    // Drawing goes to a temporary surface until cairo_pop_group hands it back as a pattern, which
    // the loop owns and must destroy in each pass.
    cairo_push_group(t_cr);
    cairo_new_path(t_cr);
    cairo_rectangle(t_cr, 100, 100, 800, 800);
    cairo_fill(t_cr);
    cairo_pattern_t *t_layer = cairo_pop_group(t_cr);
    cairo_save(t_cr);
    // The mask is placed by the current matrix, so the shift moves the shadow; the restore puts
    // the content back in its own place.
    cairo_translate(t_cr, 6, 6);
    cairo_set_source_rgba(t_cr, 0, 0, 0, 0.75);
    cairo_mask(t_cr, t_layer);
    cairo_restore(t_cr);
    cairo_set_source(t_cr, t_layer);
    cairo_paint(t_cr);
    cairo_pattern_destroy(t_layer);
  }
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_surface);
}
BENCHMARK(BM_DropShadowCairoWithoutBlur)->Unit(benchmark::kMillisecond);

// Short runs: 1,000 words of 4-12 characters.
std::vector<std::u16string> &Words() {
  static std::vector<std::u16string> t_words = [] {
    std::vector<std::u16string> t_made;
    for (int i = 0; i < 1000; i++) {
      std::u16string t_word;
      // Lengths run from 4 to 12. Word 0 is "ahov" and word 1 "fmtah"; start letter and length
      // together repeat after 26 x 9 = 234 words, so the list holds 234 distinct strings.
      int t_length = 4 + i % 9;
      for (int j = 0; j < t_length; j++) t_word.push_back(char16_t('a' + (i * 31 + j * 7) % 26));
      t_made.push_back(t_word);
    }
    return t_made;
  }();
  return t_words;
}

KyGfxFont BenchFont() {
  // One list serves the whole process, since each font returned here carries a handle looked up in
  // it.
  static KyPlatformFontList *s_fonts = nullptr;
  if (s_fonts == nullptr) KyPlatformFontListCreate(s_fonts);
  KyPlatformSystemFont t_system = KyPlatformFontListLookup(s_fonts, "DejaVu Sans", 12, 0, false);
  return {t_system.handle, 12, 0, 0};
}

void BM_MeasureCacheHitsLibrary(benchmark::State &state) {
  Start();
  KyGfxFont t_font = BenchFont();
  KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  // Measures each word once before timing, so the loop repeats only text the library has already
  // seen.
  for (const std::u16string &t_word : Words())
    KyGfxContextMeasurePlatformText(nullptr, t_word.data(), uint32_t(t_word.size() * 2), t_font, t_identity);
  for (auto _ : state) {
    float t_total = 0;
    for (int i = 0; i < 1000000; i++) {
      const std::u16string &t_word = Words()[i % 1000];
      // The length is in bytes, two for each UTF-16 unit: "ahov" passes 8.
      t_total += KyGfxContextMeasurePlatformText(nullptr, t_word.data(), uint32_t(t_word.size() * 2), t_font,
                                                 t_identity);
    }
    benchmark::DoNotOptimize(t_total);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MeasureCacheHitsLibrary)->Unit(benchmark::kMillisecond);

// Distinct runs every time (a word and a serial number): the cache only
// adds its key, its probe and its insert.
std::u16string Distinct(uint64_t p_serial) {
  std::u16string t_text = Words()[p_serial % 1000];
  // Appends the digits lowest first: serial 1234 gives "ahov4321". Words hold no digits, so
  // different serials give different strings; a serial of 0 would add nothing.
  for (uint64_t n = p_serial; n > 0; n /= 10) t_text.push_back(char16_t('0' + n % 10));
  return t_text;
}

constexpr int kMisses = 20000;

void BM_MeasureCacheMissesLibrary(benchmark::State &state) {
  Start();
  KyGfxFont t_font = BenchFont();
  KyGfxAffineTransform t_identity = KyGfxAffineTransformMakeIdentity();
  // Static, because the benchmark function can be called again with more iterations; starting over
  // at 1 would repeat strings already measured.
  static uint64_t s_serial = 1;
  for (auto _ : state) {
    float t_total = 0;
    for (int i = 0; i < kMisses; i++) {
      std::u16string t_text = Distinct(s_serial++);
      t_total += KyGfxContextMeasurePlatformText(nullptr, t_text.data(), uint32_t(t_text.size() * 2), t_font,
                                                 t_identity);
    }
    benchmark::DoNotOptimize(t_total);
  }
  state.SetItemsProcessed(state.iterations() * kMisses);
}
BENCHMARK(BM_MeasureCacheMissesLibrary)->Unit(benchmark::kMillisecond);

// The same measures straight through Pango, as the library makes them.
void BM_MeasurePangoAlone(benchmark::State &state) {
  PangoContext *t_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t *t_options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(t_options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(t_context, t_options);
  cairo_font_options_destroy(t_options);
  PangoFontDescription *t_description = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(t_description, 12.9 * PANGO_SCALE);
  static uint64_t s_serial = uint64_t{1} << 40;
  for (auto _ : state) {
    float t_total = 0;
    for (int i = 0; i < kMisses; i++) {
      std::u16string t_word = Distinct(s_serial++);
      // Narrowing each unit gives valid UTF-8 only because the text is ASCII letters and digits.
      std::string t_utf8(t_word.begin(), t_word.end());
      // A new layout for each string, so its creation and release are part of the measured cost.
      PangoLayout *t_layout = pango_layout_new(t_context);
      pango_layout_set_font_description(t_layout, t_description);
      pango_layout_set_single_paragraph_mode(t_layout, TRUE);
      pango_layout_set_text(t_layout, t_utf8.data(), int(t_utf8.size()));
      PangoRectangle t_logical;
      pango_layout_get_extents(t_layout, nullptr, &t_logical);
      t_total += t_logical.width;
      g_object_unref(t_layout);
    }
    benchmark::DoNotOptimize(t_total);
  }
  pango_font_description_free(t_description);
  g_object_unref(t_context);
  state.SetItemsProcessed(state.iterations() * kMisses);
}
BENCHMARK(BM_MeasurePangoAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
