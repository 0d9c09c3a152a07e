#include "images/brushes.h"

namespace {

// Graphics images are reference-counted by the graphics library; none can
// be had yet (see the header), so the slots only ever hold null.
KyGfxImage *s_brush = nullptr;
KyGfxImage *s_eraser = nullptr;
KyGfxImage *s_spray = nullptr;

void ClearToolImages() {
  s_brush = nullptr;
  s_eraser = nullptr;
  s_spray = nullptr;
}

}  // namespace

void KyImageInitializeBrushes() {
  // The images 108, 102 and 134 (kKy...DefaultImageId) and the template
  // image would give the tools their shapes; without image objects nothing
  // can, so the tools start empty.
  ClearToolImages();
}

void KyImageFinalizeBrushes() { ClearToolImages(); }

KyGfxImage *KyImagePaintToolImage(uint32_t p_tool) {
  switch (p_tool) {
    case kKyPaintToolBrush:
      return s_brush;
    case kKyPaintToolEraser:
      return s_eraser;
    case kKyPaintToolSpray:
      return s_spray;
    default:
      return nullptr;
  }
}
