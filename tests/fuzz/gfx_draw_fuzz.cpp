// Path, gradient and layer operations of the graphics library driven by
// bytes: every sequence draws or is refused without a crash or a sanitizer
// report, and the context's pixels stay premultiplied.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/gfx.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_layer.h"
#include "graphics/gfx_path.h"

namespace {

// Side of the square raster in pixels. The middle lies at coordinate 24, and one row takes 48 * 4
// = 192 bytes.
constexpr uint32_t kSize = 48;

// Hands out the input piece by piece. Once the bytes run out, every read gives zero, so a step
// begun near the end still completes with zeros for its remaining arguments.
struct Reader {
  const uint8_t *at;
  size_t left;
  uint8_t byte() {
    if (left == 0) return 0;
    left--;
    return *at++;
  }
  // Coordinates mostly on and near the raster, now and then far off.
  float coordinate() {
    // The cast to a signed 16-bit value makes the range -128 to just under 128, in steps of 1/256:
    // 0x1800 is 6144 and gives 24, while 0xFF00 is -256 and gives -1.
    int16_t t_value = static_cast<int16_t>(byte() | (byte() << 8));
    return t_value / 256.0f;
  }
  float unit() { return byte() / 255.0f; }
};

// Calls abort rather than assert, so the checks stay active in builds that define NDEBUG.
void Check(bool p_condition) {
  if (!p_condition) abort();
}

// Reads every parameter before choosing between stroke and fill, so both kinds use up the input in
// the same way.
void SetGradient(KyGfxContext *p_context, Reader &r, bool p_stroke) {
  uint32_t t_count = r.byte() % 6;
  float t_stops[6];
  uint32_t t_colors[6];
  for (uint32_t i = 0; i < t_count; i++) {
    // Stops run from -0.1 to 1.1 and are not sorted, so positions outside 0 to 1 and out of order
    // reach the library too.
    t_stops[i] = r.unit() * 1.2f - 0.1f;
    // The multiplication repeats one byte in all four channels; the XOR then changes bits 8 to 15
    // alone. Bytes 0x80 and 0x7F give 0x8080FF80, where one channel exceeds the alpha.
    t_colors[i] = r.byte() * 0x01010101u ^ (r.byte() << 8);
  }
  uint32_t t_kind = r.byte() % 8;
  uint8_t t_flags = r.byte();
  KyGfxAffineTransform t_transform = {r.coordinate(), r.coordinate(), r.coordinate(),
                                      r.coordinate(), r.coordinate(), r.coordinate()};
  uint32_t t_repeats = r.byte() % 9;
  uint32_t t_filter = r.byte() % 5;
  if (p_stroke)
    KyGfxContextSetStrokeGradient(p_context, t_kind, t_stops, t_colors, t_count, t_flags & 1, t_flags & 2, t_repeats,
                                  t_transform, t_filter);
  else
    KyGfxContextSetFillGradient(p_context, t_kind, t_stops, t_colors, t_count, t_flags & 1, t_flags & 2, t_repeats,
                                t_transform, t_filter);
}

// Opens a layer each time, whatever flags are set, so the caller has to count it. Parameters are
// read even for effects whose flag is off.
void Effects(KyGfxContext *p_context, Reader &r) {
  KyGfxLayerEffects t_effects = {};
  t_effects.flags = r.byte() & 0x1F;
  auto t_size = [&] { return r.byte() / 16.0f; };
  t_effects.color_overlay = {r.byte() * 0x01010101u, r.byte() % 56};
  // Red is 0xFF under an alpha of 0x80, so this colour is not premultiplied, yet the pixels drawn
  // from it must be in the end.
  t_effects.inner_glow = {0x80FF0000u, r.byte() % 56, t_size(), r.unit(), (r.byte() & 1) != 0};
  t_effects.inner_shadow = {0xFF000000u, r.byte() % 56, t_size(), r.unit(), r.coordinate(), r.coordinate()};
  t_effects.outer_glow = {0xC000FF00u, r.byte() % 56, t_size(), r.unit()};
  t_effects.drop_shadow = {0xFF000000u, r.byte() % 56, t_size(), r.unit(), r.coordinate(), r.coordinate(),
                           (r.byte() & 1) != 0};
  KyGfxContextBeginLayerWithEffects(p_context, {r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()},
                                    t_effects);
}

// One opcode byte, taken modulo 30, picks the operation, and the operation reads its own
// arguments. At least one byte goes per call, which is what ends the caller's loop.
void Step(KyGfxContext *p_context, KyGfxPath *p_path, Reader &r, int &x_layers) {
  switch (r.byte() % 30) {
    case 0: KyGfxContextMoveTo(p_context, r.coordinate(), r.coordinate()); break;
    case 1: KyGfxContextLineTo(p_context, r.coordinate(), r.coordinate()); break;
    case 2:
      KyGfxContextCubicTo(p_context, r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate(),
                          r.coordinate());
      break;
    case 3: KyGfxContextCloseSubpath(p_context); break;
    case 4: KyGfxContextAddRectangle(p_context, {r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()}); break;
    case 5:
      // Arcs, like the sectors, rounded rectangles and quadratic curves below, go to the separate
      // path and reach the context only through case 10. Nothing empties that path during a run,
      // so it keeps growing.
      KyGfxPathAddArc(p_path, r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate(), 0, r.coordinate() * 4,
                      r.coordinate() * 4);
      break;
    case 6:
      KyGfxPathAddSector(p_path, r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate(), 0,
                         r.coordinate() * 4, r.coordinate() * 4);
      break;
    case 7:
      KyGfxPathAddRoundedRectangle(p_path, r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate(),
                                   r.coordinate(), r.coordinate());
      break;
    case 8: {
      KyGfxPoint t_points[8];
      // At most 8 points, which just fits the array; 0 is passed on as well.
      uint32_t t_count = r.byte() % 9;
      for (uint32_t i = 0; i < t_count; i++) t_points[i] = {r.coordinate(), r.coordinate()};
      if (r.byte() & 1)
        KyGfxContextAddPolygon(p_context, t_points, t_count);
      else
        KyGfxContextAddPolyline(p_context, t_points, t_count);
      break;
    }
    case 9: KyGfxPathQuadraticTo(p_path, r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()); break;
    case 10: KyGfxContextAddPath(p_context, p_path); break;
    case 11: KyGfxContextFill(p_context); break;
    case 12: KyGfxContextStroke(p_context); break;
    case 13: SetGradient(p_context, r, false); break;
    case 14: SetGradient(p_context, r, true); break;
    case 15: KyGfxContextSetFillRGBAColor(p_context, r.unit(), r.unit(), r.unit(), r.unit()); break;
    case 16: KyGfxContextSetStrokeWidth(p_context, r.coordinate()); break;
    case 17:
      KyGfxContextSetStrokeJoinStyle(p_context, r.byte() % 4);
      KyGfxContextSetStrokeCapStyle(p_context, r.byte() % 4);
      KyGfxContextSetStrokeMiterLimit(p_context, r.coordinate());
      break;
    case 18: {
      float t_lengths[5];
      uint32_t t_count = r.byte() % 6;
      for (uint32_t i = 0; i < t_count; i++) t_lengths[i] = r.coordinate();
      KyGfxContextSetStrokeDashes(p_context, r.coordinate(), t_lengths, t_count);
      break;
    }
    // Modes run from -2 to 57, wider than the 0 to 55 used for the effects.
    case 19: KyGfxContextSetBlendMode(p_context, r.byte() % 60 - 2); break;
    case 20: KyGfxContextSetShouldAntialias(p_context, r.byte() & 1); break;
    case 21:
      KyGfxContextConcatCTM(p_context, {r.coordinate() / 16, r.coordinate() / 16, r.coordinate() / 16,
                                        r.coordinate() / 16, r.coordinate(), r.coordinate()});
      break;
    case 22: KyGfxContextClipToRect(p_context, {r.coordinate(), r.coordinate(), r.coordinate(), r.coordinate()}); break;
    case 23: KyGfxContextSave(p_context); break;
    // Saves are not counted, so a restore may come without one, or between the start and end of a
    // layer.
    case 24: KyGfxContextRestore(p_context); break;
    case 25:
      KyGfxContextSetOpacity(p_context, r.unit());
      KyGfxContextBeginLayer(p_context, r.byte() & 1);
      x_layers++;
      break;
    case 26:
      Effects(p_context, r);
      x_layers++;
      break;
    case 27:
      // Ends a layer only if one is open; otherwise the step does nothing beyond using its opcode
      // byte.
      if (x_layers > 0) {
        KyGfxContextEndLayer(p_context);
        x_layers--;
      }
      break;
    case 28: KyGfxContextSetFillPaintStyle(p_context, r.byte() & 1); break;
    case 29: KyGfxContextBeginPath(p_context); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
  static bool s_started = false;
  if (!s_started) {
    KyGfxInitialize();
    s_started = true;
  }
  if (p_size > 4096) return 0;
  // Zeroed pixels are already validly premultiplied, so the final check holds even if nothing is
  // drawn. The context draws straight into this buffer, which must outlive it.
  std::vector<uint32_t> t_pixels(kSize * kSize, 0);
  KyGfxContext *t_context;
  if (!KyGfxContextCreateWithPixels(kSize, kSize, kSize * 4, t_pixels.data(), true, t_context)) return 0;
  KyGfxPath *t_path;
  if (!KyGfxPathCreateMutable(t_path)) {
    KyGfxContextRelease(t_context);
    return 0;
  }
  Reader t_reader = {p_data, p_size};
  int t_layers = 0;
  while (t_reader.left > 0) Step(t_context, t_path, t_reader, t_layers);
  while (t_layers-- > 0) KyGfxContextEndLayer(t_context);
  // Every layer still open has been ended by now, before the context goes.
  KyGfxPathRelease(t_path);
  KyGfxContextRelease(t_context);
  for (uint32_t t_pixel : t_pixels) {
    uint32_t t_alpha = t_pixel >> 24;
    // No colour channel may exceed the alpha: 0x80402010 passes, 0x40800000 aborts because 0x80 is
    // above 0x40.
    Check(((t_pixel >> 16) & 0xFF) <= t_alpha && ((t_pixel >> 8) & 0xFF) <= t_alpha && (t_pixel & 0xFF) <= t_alpha);
  }
  return 0;
}
