// Cursors from images: the current frame as the screen can show it, no
// larger than its cursor size, with alpha only where cursors have alpha and
// in two colours where they have no colour.
#include <algorithm>

#include "core/cursors.h"
#include "core/memory.h"
#include "core/screen.h"
#include "images/image.h"
#include "images/indexed_bitmap.h"
#include "images/pixel_algorithms.h"
#include "objects/stack.h"

namespace {

// The bitmap reduced in place to two colours: black and white, or the two
// that suit it best.
bool ReduceToTwoColours(KyBitmap *&x_bitmap) {
  KyColor *t_palette = nullptr;
  if (Kymonochromecursors) {
    if (!KyMemoryNewArray(2, t_palette)) return false;
    t_palette[0] = KyColor{0, 0, 0, 0, 0};
    t_palette[1] = KyColor{0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0};
  } else if (!KyBitmapQuantize(x_bitmap, 2, t_palette)) {
    return false;
  }
  KyIndexedBitmap *t_indexed = nullptr;
  const bool t_dithered = KyBitmapDither(x_bitmap, t_palette, 2, true, true, t_indexed);
  KyMemoryFree(t_palette);
  if (!t_dithered) return false;
  KyBitmap *t_expanded = nullptr;
  const bool t_done = KyIndexedBitmapToBitmap(t_indexed, t_expanded);
  KyIndexedBitmapDestroy(t_indexed);
  if (!t_done) return false;
  KyBitmapDestroy(x_bitmap);
  x_bitmap = t_expanded;
  return true;
}

class StackImageCursors : public KyImageCursorMaker {
 public:
  KyCursor *makecursor(KyStack *p_stack, uint32_t p_id) override {
    if (p_stack == nullptr) return nullptr;
    KyObject *t_found = p_stack->findobjectbyid(kKyObjectTypeImage, p_id);
    return t_found != nullptr ? static_cast<KyImage *>(t_found)->createcursor() : nullptr;
  }
};

StackImageCursors s_stack_image_cursors;

}  // namespace

KyImageCursorMaker *KyImageCursorMakerGet() { return &s_stack_image_cursors; }

KyCursor *KyImage::createcursor() {
  if (Kyscreen == nullptr || m_rep == nullptr) return nullptr;
  KyBitmap *t_bitmap = nullptr;
  {
    // Reading the frame must not resize the image.
    const uint32_t t_flags = m_flags;
    m_flags |= kKyObjectFlagLockLocation;
    const bool t_copied = copybitmap(Kyalphacursors && Kycolorcursors, nullptr, t_bitmap);
    m_flags = t_flags;
    if (!t_copied) return nullptr;
  }
  int32_t t_hot_x = m_hot_x;
  int32_t t_hot_y = m_hot_y;
  const uint32_t t_larger = std::max(t_bitmap->width, t_bitmap->height);
  const uint32_t t_side = Kycursorsize;
  if (t_side != 0 && t_larger > t_side) {
    const uint32_t t_width = std::max<uint32_t>(1, t_bitmap->width * t_side / t_larger);
    const uint32_t t_height = std::max<uint32_t>(1, t_bitmap->height * t_side / t_larger);
    KyBitmap *t_scaled = nullptr;
    if (KyBitmapResample(t_bitmap, t_width, t_height, 3, t_scaled)) {
      t_scaled->has_transparency = t_bitmap->has_transparency;
      t_scaled->has_alpha = t_bitmap->has_alpha;
      KyBitmapDestroy(t_bitmap);
      t_bitmap = t_scaled;
      t_hot_x = t_hot_x * static_cast<int32_t>(t_side) / static_cast<int32_t>(t_larger);
      t_hot_y = t_hot_y * static_cast<int32_t>(t_side) / static_cast<int32_t>(t_larger);
    }
  }
  if (t_bitmap->has_transparency && !Kyalphacursors) KyBitmapDitherAlpha(t_bitmap);
  // A cursor is made from what could be had, reduced or not.
  if (!Kycolorcursors) ReduceToTwoColours(t_bitmap);
  KyCursor *t_cursor = Kyscreen->createcursor(t_bitmap, t_hot_x, t_hot_y);
  KyBitmapDestroy(t_bitmap);
  return t_cursor;
}
