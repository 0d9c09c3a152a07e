// 10,000 graphic objects of mixed styles (filled rectangles, ovals with an
// outline, dashed lines with arrow heads, filled polygons under the
// even-odd rule, regular hexagons) drawn into a 1920 x 1080 bitmap, and
// 100,000 point hit tests against them, beside the same paths filled and
// stroked, and tested with cairo_in_fill and cairo_in_stroke, with Cairo
// alone.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "controls/graphic.h"
#include "core/eval_context.h"
#include "core/threads.h"
#include "graphics/gfx.h"
#include "graphics/gfx_draw_context.h"

namespace {

// Times the same 10,000 shapes twice over, as KyGraphic objects and as bare Cairo paths, first
// drawn and then hit tested. Shapes() makes the geometry from a fixed seed; MakeGraphics() turns
// it into objects and AddPath() into Cairo paths, so both sides share their input. Probes() picks
// points inside the shapes' rectangles, and probe i is tested against shape i % kGraphics alone,
// not the whole set. The KyGraphic rows call Setup() first and build their objects outside the
// timed loop.
constexpr uint16_t kWidth = 1920;
constexpr uint16_t kHeight = 1080;
constexpr uint32_t kGraphics = 10000;
constexpr uint32_t kProbes = 100000;

// The line takes the first two points and the polygon all five; the other styles are outlined from
// rect alone.
struct Shape {
  uint32_t style;  // 0 rectangle, 1 oval, 2 line, 3 polygon, 4 regular
  KyRectangle rect;
  KyPoint points[5];
};

const std::vector<Shape> &Shapes() {
  static std::vector<Shape> s_shapes;
  if (!s_shapes.empty()) return s_shapes;
  // A fixed seed gives the same shapes in each run. The order of the draws below is part of that:
  // swapping two of them changes the whole set.
  std::mt19937 t_random(7);
  for (uint32_t i = 0; i < kGraphics; i++) {
    Shape t_shape{};
    t_shape.style = i % 5;
    // The margin of 80 keeps shapes inside the bitmap: x is at most 1839 and w at most 79, so the
    // right edge is at most 1918 of 1920.
    const int16_t x = static_cast<int16_t>(t_random() % (kWidth - 80));
    const int16_t y = static_cast<int16_t>(t_random() % (kHeight - 80));
    const uint16_t w = static_cast<uint16_t>(20 + t_random() % 60), h = static_cast<uint16_t>(20 + t_random() % 60);
    t_shape.rect = {x, y, w, h};
    // For x 100, y 50, w 60 and h 30 the points are (100,50), (160,60), (115,80), (130,50) and
    // (100,50). The third edge crosses the first, and the last point repeats the first to close
    // the outline.
    const KyPoint t_points[5] = {{x, y},
                                 {static_cast<int16_t>(x + w), static_cast<int16_t>(y + h / 3)},
                                 {static_cast<int16_t>(x + w / 4), static_cast<int16_t>(y + h)},
                                 {static_cast<int16_t>(x + w / 2), y},
                                 {x, y}};
    for (uint32_t j = 0; j < 5; j++) t_shape.points[j] = t_points[j];
    s_shapes.push_back(t_shape);
  }
  return s_shapes;
}

void Set(KyObject *p_object, KyPropertyCode p_which, const char *p_value) {
  KyEvalContext t_value;
  t_value.setstaticcstring(p_value);
  p_object->setprop(0, p_which, t_value, false);
}

std::vector<std::unique_ptr<KyGraphic>> MakeGraphics() {
  // Indexed by Shape::style, so the order must match the numbers there.
  static const char *const kStyles[] = {"rectangle", "oval", "line", "polygon", "regular"};
  std::vector<std::unique_ptr<KyGraphic>> t_graphics;
  for (const Shape &t_shape : Shapes()) {
    std::unique_ptr<KyGraphic> t_graphic(KyGraphicNew(nullptr));
    Set(t_graphic.get(), kKyPropertyStyle, kStyles[t_shape.style]);
    t_graphic->setrect(t_shape.rect);
    switch (t_shape.style) {
      case 0: Set(t_graphic.get(), kKyPropertyFilled, "true"); break;
      case 1:
        Set(t_graphic.get(), kKyPropertyFilled, "true");
        Set(t_graphic.get(), kKyPropertyLineSize, "2");
        break;
      case 2:
        t_graphic->setpoints(t_shape.points, 2);
        Set(t_graphic.get(), kKyPropertyDashes, "6,3");
        Set(t_graphic.get(), kKyPropertyEndArrow, "true");
        break;
      case 3:
        Set(t_graphic.get(), kKyPropertyFillRule, "evenodd");
        Set(t_graphic.get(), kKyPropertyFilled, "true");
        t_graphic->setpoints(t_shape.points, 5);
        break;
      default:
        Set(t_graphic.get(), kKyPropertyPolySides, "6");
        Set(t_graphic.get(), kKyPropertyFilled, "true");
        break;
    }
    t_graphics.push_back(std::move(t_graphic));
  }
  return t_graphics;
}

void Setup() {
  static bool s_done = false;
  // Google Benchmark may call a benchmark function several times while it settles on an iteration
  // count, and two rows call this, so the work is held to once.
  if (s_done) return;
  s_done = true;
  KyGfxInitialize();
  KyRenderLocksCreate();
}

std::vector<KyPoint> Probes() {
  std::vector<KyPoint> t_probes;
  std::mt19937 t_random(11);
  for (uint32_t i = 0; i < kProbes; i++) {
    // 100,000 probes over 10,000 shapes make ten for each. Widths and heights start at 20, so the
    // modulo below has no zero divisor.
    const Shape &t_shape = Shapes()[i % kGraphics];
    t_probes.push_back({static_cast<int16_t>(t_shape.rect.x + t_random() % t_shape.rect.width),
                        static_cast<int16_t>(t_shape.rect.y + t_random() % t_shape.rect.height)});
  }
  return t_probes;
}

void BM_GraphicsDraw(benchmark::State &state) {
  Setup();
  std::vector<std::unique_ptr<KyGraphic>> t_graphics = MakeGraphics();
  std::vector<uint32_t> t_pixels(size_t{kWidth} * kHeight, 0xFFFFFFFFu);
  KyGfxDrawContext t_context(kWidth, kHeight, kWidth * 4, t_pixels.data(), true);
  const KyRectangle t_all = {0, 0, kWidth, kHeight};
  // The bitmap is not cleared between passes; each pass paints over the last.
  for (auto _ : state) {
    for (const std::unique_ptr<KyGraphic> &t_graphic : t_graphics) t_graphic->draw(&t_context, t_all, false, false);
    benchmark::DoNotOptimize(t_pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_GraphicsDraw)->Unit(benchmark::kMillisecond);

// The same outlines as Cairo paths, filled and stroked the way the
// graphics are.
void AddPath(cairo_t *p_cr, const Shape &p_shape) {
  // This appends to the current path, so the caller must start with an empty one: cairo_fill and
  // cairo_stroke leave it empty, while the hit tests need cairo_new_path.
  const KyRectangle &r = p_shape.rect;
  switch (p_shape.style) {
    case 0: cairo_rectangle(p_cr, r.x, r.y, r.width, r.height); break;
    case 1:
      // A unit circle scaled to half the width and height becomes the ellipse. The scale is undone
      // before the caller strokes, or the pen would be stretched with it.
      cairo_save(p_cr);
      cairo_translate(p_cr, r.x + r.width / 2.0, r.y + r.height / 2.0);
      cairo_scale(p_cr, r.width / 2.0, r.height / 2.0);
      cairo_arc(p_cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(p_cr);
      break;
    case 2:
      cairo_move_to(p_cr, p_shape.points[0].x + 0.5, p_shape.points[0].y + 0.5);
      cairo_line_to(p_cr, p_shape.points[1].x + 0.5, p_shape.points[1].y + 0.5);
      break;
    case 3:
      cairo_move_to(p_cr, p_shape.points[0].x + 0.5, p_shape.points[0].y + 0.5);
      for (uint32_t i = 1; i < 5; i++) cairo_line_to(p_cr, p_shape.points[i].x + 0.5, p_shape.points[i].y + 0.5);
      cairo_close_path(p_cr);
      break;
    default:
      for (uint32_t i = 0; i < 6; i++) {
        const double a = i * M_PI / 3;
        // Integer halves, drawn in by one: a width of 60 gives a radius of 29 about r.x + 30, so
        // the corners at 0 and 180 degrees lie at r.x + 59 and r.x + 1.
        const double x = r.x + r.width / 2 + std::cos(a) * (r.width / 2 - 1);
        const double y = r.y + r.height / 2 + std::sin(a) * (r.height / 2 - 1);
        if (i == 0)
          cairo_move_to(p_cr, x, y);
        else
          cairo_line_to(p_cr, x, y);
      }
      cairo_close_path(p_cr);
      break;
  }
}

void BM_CairoAloneDraw(benchmark::State &state) {
  std::vector<uint32_t> t_pixels(size_t{kWidth} * kHeight, 0xFFFFFFFFu);
  cairo_surface_t *t_surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(t_pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
  cairo_t *t_cr = cairo_create(t_surface);
  const double t_dashes[2] = {6, 3};
  for (auto _ : state) {
    for (const Shape &t_shape : Shapes()) {
      cairo_set_line_width(t_cr, t_shape.style == 1 ? 2 : 1);
      // The caps and joins the graphics draw with: round for lines,
      // polygons and regular polygons, miter for rectangles, bevel for ovals.
      const bool t_round = t_shape.style >= 2;
      cairo_set_line_cap(t_cr, t_round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(t_cr, t_round ? CAIRO_LINE_JOIN_ROUND
                                : t_shape.style == 0 ? CAIRO_LINE_JOIN_MITER
                                                     : CAIRO_LINE_JOIN_BEVEL);
      if (t_shape.style != 2) {
        cairo_set_source_rgb(t_cr, 1, 1, 1);
        cairo_set_fill_rule(t_cr, t_shape.style == 3 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        AddPath(t_cr, t_shape);
        cairo_fill(t_cr);
      }
      cairo_set_source_rgb(t_cr, 0, 0, 0);
      if (t_shape.style == 2) cairo_set_dash(t_cr, t_dashes, 2, 0);
      AddPath(t_cr, t_shape);
      cairo_stroke(t_cr);
      if (t_shape.style == 2) {
        // The dash pattern stays in the context, so it is switched off or the next shape's outline
        // would be dashed.
        cairo_set_dash(t_cr, nullptr, 0, 0);
        // The arrow head.
        const KyPoint &e = t_shape.points[1];
        // The head has a fixed direction: for a line ending at (160,60) it is (166,60), (156,56),
        // (156,64), and cairo_fill closes the triangle.
        cairo_move_to(t_cr, e.x + 6, e.y);
        cairo_line_to(t_cr, e.x - 4, e.y - 4);
        cairo_line_to(t_cr, e.x - 4, e.y + 4);
        cairo_fill(t_cr);
      }
    }
    cairo_surface_flush(t_surface);
    benchmark::DoNotOptimize(t_pixels.data());
  }
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_surface);
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_CairoAloneDraw)->Unit(benchmark::kMillisecond);

void BM_GraphicsHit(benchmark::State &state) {
  Setup();
  std::vector<std::unique_ptr<KyGraphic>> t_graphics = MakeGraphics();
  const std::vector<KyPoint> t_probes = Probes();
  uint32_t t_hits = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter shows the hits of one pass whatever the number of
    // iterations.
    t_hits = 0;
    for (uint32_t i = 0; i < kProbes; i++)
      t_hits += t_graphics[i % kGraphics]->hitrect({t_probes[i].x, t_probes[i].y, 1, 1}) ? 1 : 0;
    benchmark::DoNotOptimize(t_hits);
  }
  state.counters["hits"] = t_hits;
  state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_GraphicsHit)->Unit(benchmark::kMillisecond);

void BM_CairoAloneHit(benchmark::State &state) {
  // One pixel is enough: cairo_in_fill and cairo_in_stroke work on the path and ignore the
  // surface's size.
  cairo_surface_t *t_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *t_cr = cairo_create(t_surface);
  const std::vector<KyPoint> t_probes = Probes();
  uint32_t t_hits = 0;
  for (auto _ : state) {
    t_hits = 0;
    for (uint32_t i = 0; i < kProbes; i++) {
      const Shape &t_shape = Shapes()[i % kGraphics];
      // The two tests leave the path in place, so without this the shapes would pile up and later
      // probes would hit earlier ones.
      cairo_new_path(t_cr);
      AddPath(t_cr, t_shape);
      // Counts points within 4 units of the outline as hits.
      cairo_set_line_width(t_cr, 8);
      const double x = t_probes[i].x + 0.5, y = t_probes[i].y + 0.5;
      t_hits += (t_shape.style != 2 && cairo_in_fill(t_cr, x, y)) || cairo_in_stroke(t_cr, x, y) ? 1 : 0;
    }
    benchmark::DoNotOptimize(t_hits);
  }
  cairo_destroy(t_cr);
  cairo_surface_destroy(t_surface);
  state.counters["hits"] = t_hits;
  state.SetItemsProcessed(state.iterations() * kProbes);
}
BENCHMARK(BM_CairoAloneHit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
