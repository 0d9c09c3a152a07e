// The paint tools' brush, eraser and spray images.
//
// The tools paint with graphics images taken from image objects: the
// brush from the image whose id the brush property holds (108 at start),
// the eraser from eraser's (102) and the spray from spray's (134), found
// among the open stacks' objects when a stroke begins, so setting one of
// those properties takes effect at the next stroke. An id that finds no
// image paints with a shape of the runtime's own: a round brush, a square
// eraser and a scatter of spray dots.
//
// Main thread only.
#ifndef KY_IMAGES_BRUSHES_H
#define KY_IMAGES_BRUSHES_H

#include <cstdint>

struct KyGfxImage;
class KyImage;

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

// Drops the images held, so the next stroke looks them up again; start-up,
// after the project stack is loaded.
void KyImageInitializeBrushes();
// Frees the brush images; shutdown, after the templates.
void KyImageFinalizeBrushes();
// The tool's image from p_image (its frame 0 and hot spot), in place of the
// looked-up one until the tool's property names another id.
void KyImageSetPaintToolImage(uint32_t p_tool, KyImage *p_image);
// The image of a paint tool (brush 2, eraser 7, spray 25), not retained;
// null for other tools.
KyGfxImage *KyImagePaintToolImage(uint32_t p_tool);
// The hot spot of the tool's image (0, 0 for other tools).
void KyImagePaintToolHotSpot(uint32_t p_tool, int16_t &r_x, int16_t &r_y);

#endif
