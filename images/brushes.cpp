/*
 * Keeps one image and hot spot for each of the brush, eraser and spray tools. Asking for a tool's
 * image looks up the image object its global property names and copies the current frame into the
 * tool's slot; failing that, the slot keeps what it has for the same id or gets a built-in shape.
 * The hot spot is read from the slot as it stands, so it should be asked for after the image.
 */
#include "images/brushes.h"

#include <cmath>

#include "graphics/gfx_image.h"
#include "images/image.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "script/global_properties.h"

namespace {

struct ToolImage {
  KyGfxImage *image = nullptr;  // one reference held
  int16_t hot_x = 0;
  int16_t hot_y = 0;
  uint32_t id = 0;  // the property value it was made for; 0: none yet
};

ToolImage s_brush;
ToolImage s_eraser;
ToolImage s_spray;

ToolImage *Slot(uint32_t p_tool) {
  switch (p_tool) {
    case kKyPaintToolBrush: return &s_brush;
    case kKyPaintToolEraser: return &s_eraser;
    case kKyPaintToolSpray: return &s_spray;
    default: return nullptr;
  }
}

// The default stands for the spray; callers have already had other values refused by Slot.
uint32_t WantedId(uint32_t p_tool) {
  switch (p_tool) {
    case kKyPaintToolBrush: return Kybrush;
    case kKyPaintToolEraser: return Kyeraser;
    default: return Kyspray;
  }
}

// Takes over the caller's reference to p_image and releases the slot's old one. ToolImage has no
// destructor, so replacing a slot any other way would leak.
void Set(ToolImage &x_slot, KyGfxImage *p_image, int16_t p_hot_x, int16_t p_hot_y, uint32_t p_id) {
  KyGfxImageRelease(x_slot.image);
  x_slot = ToolImage{p_image, p_hot_x, p_hot_y, p_id};
}

// The runtime's own shapes, opaque black in a premultiplied raster of
// 16 x 16: whatever paint is chosen goes through their coverage.
KyGfxImage *BuiltInShape(uint32_t p_tool) {
  uint32_t t_pixels[16 * 16];
  // Spray dots: a fixed scatter, so strokes repeat exactly.
  uint32_t t_seed = 0x2545F491u;
  for (uint32_t y = 0; y < 16; y++) {
    for (uint32_t x = 0; x < 16; x++) {
      const double dx = x - 7.5, dy = y - 7.5;
      bool t_on = false;
      if (p_tool == kKyPaintToolEraser) {
        t_on = true;
      } else if (p_tool == kKyPaintToolBrush) {
        // A disc of radius 4 around the centre at 7.5: pixel (4, 6) is on, 12.25 + 2.25 = 14.5,
        // and (4, 5) is off at 18.5.
        t_on = dx * dx + dy * dy <= 16.0;
      } else {
        // Stepped for each pixel, inside the disc or not; about one in eight inside is set.
        t_seed = t_seed * 1103515245u + 12345u;
        t_on = dx * dx + dy * dy <= 64.0 && ((t_seed >> 16) & 7) == 0;
      }
      t_pixels[y * 16 + x] = t_on ? 0xFF000000u : 0;
    }
  }
  const KyGfxRaster t_raster = {kKyGfxRasterFormatPremultiplied, 16, 16, 64, t_pixels};
  KyGfxImage *t_image = nullptr;
  return KyGfxImageCreateWithRasterCopy(t_raster, t_image) ? t_image : nullptr;
}

void Resolve(uint32_t p_tool, ToolImage &x_slot) {
  const uint32_t t_id = WantedId(p_tool);
  // Looked up at every stroke: the stack holding the image may have opened
  // or its pixels changed since.
  KyImage *t_image = nullptr;
  if (Kydispatcher != nullptr)
    t_image = KyImageFromControl(static_cast<KyControl *>(Kydispatcher->findobjectbyid(kKyObjectTypeImage, t_id)));
  KyGfxImage *t_frame = t_image != nullptr ? t_image->copyframeimage() : nullptr;
  if (t_frame != nullptr) {
    Set(x_slot, t_frame, t_image->gethotx(), t_image->gethoty(), t_id);
    return;
  }
  // Keeps the last image while the property is unchanged, even if its object can no longer be
  // found.
  if (x_slot.id == t_id && x_slot.image != nullptr) return;
  Set(x_slot, BuiltInShape(p_tool), 8, 8, t_id);
}

}  // namespace

void KyImageInitializeBrushes() {
  Set(s_brush, nullptr, 0, 0, 0);
  Set(s_eraser, nullptr, 0, 0, 0);
  Set(s_spray, nullptr, 0, 0, 0);
}

void KyImageFinalizeBrushes() { KyImageInitializeBrushes(); }

// Stored under the current property value, so Resolve keeps it until that value changes or an
// image object is found for it.
void KyImageSetPaintToolImage(uint32_t p_tool, KyImage *p_image) {
  ToolImage *t_slot = Slot(p_tool);
  if (t_slot == nullptr || p_image == nullptr) return;
  KyGfxImage *t_frame = p_image->copyframeimage();
  if (t_frame == nullptr) return;
  Set(*t_slot, t_frame, p_image->gethotx(), p_image->gethoty(), WantedId(p_tool));
}

// The reference stays with the slot: the caller must not release it, and a later call may replace
// it.
KyGfxImage *KyImagePaintToolImage(uint32_t p_tool) {
  ToolImage *t_slot = Slot(p_tool);
  if (t_slot == nullptr) return nullptr;
  Resolve(p_tool, *t_slot);
  return t_slot->image;
}

void KyImagePaintToolHotSpot(uint32_t p_tool, int16_t &r_x, int16_t &r_y) {
  ToolImage *t_slot = Slot(p_tool);
  r_x = t_slot != nullptr ? t_slot->hot_x : 0;
  r_y = t_slot != nullptr ? t_slot->hot_y : 0;
}
