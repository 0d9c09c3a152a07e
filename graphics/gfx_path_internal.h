// The path record, shared with the code that hands paths to Cairo.
#ifndef KY_GRAPHICS_GFX_PATH_INTERNAL_H
#define KY_GRAPHICS_GFX_PATH_INTERNAL_H

#include <cstdint>

#include "core/memory.h"
#include "graphics/gfx_path.h"

typedef struct _cairo cairo_t;

// Ends with its last reference (KyGfxPathRelease).
struct KyGfxPath {
  KyOwnedBlock<uint8_t[]> verbs;  // KyGfxPathVerb
  uint32_t verb_count = 0;
  uint32_t verb_capacity = 0;
  KyOwnedBlock<KyGfxPoint[]> points;
  uint32_t point_count = 0;
  uint32_t point_capacity = 0;
  KyGfxPoint contour_start = {0, 0};
  KyGfxPoint last = {0, 0};
  bool has_last = false;
  bool valid = true;
  bool is_mutable = true;
  uint32_t references = 1;
};

// Replaces the cairo context's path by this one (quadratics raised to
// cubics).
void KyGfxPathToCairo(const KyGfxPath *p_path, cairo_t *p_cr);

#endif
