// The paint tools' brush, eraser and spray images.
//
// The tools paint with graphics images taken from image objects: at start
// the brush from the engine's image 108, the eraser from 102 and the spray
// from 134, the template image standing in for one that is missing. Image
// objects and the template image come with the image control; until then
// no object can give a tool image, so the three stay empty and the paint
// tools have nothing to paint with.
//
// Main thread only.
#ifndef KY_IMAGES_BRUSHES_H
#define KY_IMAGES_BRUSHES_H

#include <cstdint>

struct KyGfxImage;

// The ids of the engine's images the tools start from.
enum : uint32_t {
  kKyBrushDefaultImageId = 108,
  kKyEraserDefaultImageId = 102,
  kKySprayDefaultImageId = 134,
};

// The tools the images belong to (tool numbers).
enum : uint32_t {
  kKyPaintToolBrush = 2,
  kKyPaintToolEraser = 7,
  kKyPaintToolSpray = 25,
};

// Sets the default brush, eraser and spray; start-up, after the project
// stack is loaded. The images held before are released.
void KyImageInitializeBrushes();
// Frees the brush images; shutdown, after the templates.
void KyImageFinalizeBrushes();
// The image of a paint tool (brush 2, eraser 7, spray 25), not retained;
// null for other tools and while the tool has none.
KyGfxImage *KyImagePaintToolImage(uint32_t p_tool);

#endif
