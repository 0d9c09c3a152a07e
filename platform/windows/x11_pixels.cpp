/*
 * Copies rectangles of 32-bit pixels between X drawables and engine bitmaps. Both directions get
 * an XImage, turn its three colour masks into shift and width pairs, then go row by row, copying
 * whole rows when the layout matches and converting pixel by pixel otherwise. Reading makes its
 * server request under an error trap, while putting sets none of its own. Traps share one flag
 * with the process-wide Xlib handler, so they must end in the reverse order of their making.
 */
#include "platform/windows/x11_pixels.h"

#include <X11/Xutil.h>

#include <cstring>

#include "core/memory.h"

namespace {

// Xlib passes its error handler no user pointer, so handler and traps meet in this static; a new
// trap clears it.
bool s_error_seen;

int RecordError(Display *, XErrorEvent *) {
  s_error_seen = true;
  return 0;
}

// Bit position and width of a channel's mask.
struct Channel {
  uint32_t shift;
  uint32_t bits;
};

// A zero mask must return early, as the first loop would never find a set bit. Mask 0xF800 gives
// shift 11 and bits 5.
Channel ChannelOf(unsigned long p_mask) {
  Channel t_channel = {0, 0};
  if (p_mask == 0) return t_channel;
  while ((p_mask & 1u) == 0) {
    p_mask >>= 1;
    t_channel.shift++;
  }
  while ((p_mask & 1u) != 0) {
    p_mask >>= 1;
    t_channel.bits++;
  }
  return t_channel;
}

uint32_t Expand(unsigned long p_pixel, Channel p_channel) {
  if (p_channel.bits == 0) return 0;
  uint32_t t_value = static_cast<uint32_t>((p_pixel >> p_channel.shift) & ((1ul << p_channel.bits) - 1));
  if (p_channel.bits >= 8) return t_value >> (p_channel.bits - 8);
  // Repeat the bits so that the top value maps to 255.
  uint32_t t_wide = 0;
  // For 5 bits t_bit runs 3, then -2: 25 becomes 200 | 6 = 206, and 31 becomes 248 | 7 = 255.
  for (int32_t t_bit = 8 - static_cast<int32_t>(p_channel.bits); t_bit > -static_cast<int32_t>(p_channel.bits);
       t_bit -= static_cast<int32_t>(p_channel.bits))
    t_wide |= t_bit >= 0 ? t_value << t_bit : t_value >> -t_bit;
  return t_wide & 0xFFu;
}

// Drops the low bits a narrow channel can't hold: 206 in 5 bits is 25, the value Expand made it
// from. Wider channels get zeros below, so 255 in 10 bits is 1020.
unsigned long Narrow(uint32_t p_value, Channel p_channel) {
  if (p_channel.bits == 0) return 0;
  unsigned long t_value = p_channel.bits >= 8 ? static_cast<unsigned long>(p_value) << (p_channel.bits - 8)
                                              : p_value >> (8 - p_channel.bits);
  return t_value << p_channel.shift;
}

// The layout whose rows are our pixels' own, alpha aside.
bool IsNativeLayout(const XImage *p_image) {
  return p_image->bits_per_pixel == 32 && p_image->byte_order == LSBFirst && p_image->red_mask == 0xFF0000 &&
         p_image->green_mask == 0xFF00 && p_image->blue_mask == 0xFF;
}

}  // namespace

KyX11ErrorTrap::KyX11ErrorTrap(Display *p_display) : m_display(p_display), m_saved_failed(s_error_seen) {
  // Errors of earlier requests arrive here, while the previous handler is still set, so they are
  // not charged to this trap.
  XSync(m_display, False);
  s_error_seen = false;
  m_previous = XSetErrorHandler(RecordError);
}

KyX11ErrorTrap::~KyX11ErrorTrap() {
  XSync(m_display, False);
  XSetErrorHandler(m_previous);
  // An outer trap still sees what happened inside.
  s_error_seen = s_error_seen || m_saved_failed;
}

bool KyX11ErrorTrap::failed() {
  // Errors come back asynchronously; without this round trip a request still in flight would look
  // successful.
  XSync(m_display, False);
  return s_error_seen;
}

bool KyX11ReadPixels(Display *p_display, Drawable p_drawable, int p_x, int p_y, uint32_t p_width, uint32_t p_height,
                     KyBitmap *p_bitmap, uint32_t p_to_x, uint32_t p_to_y) {
  if (p_width == 0 || p_height == 0) return true;
  XImage *t_image;
  {
    // The trap ends with this block, since the conversion below touches only client memory.
    KyX11ErrorTrap t_trap(p_display);
    t_image = XGetImage(p_display, p_drawable, p_x, p_y, p_width, p_height, AllPlanes, ZPixmap);
    if (t_trap.failed() && t_image != nullptr) {
      XDestroyImage(t_image);
      t_image = nullptr;
    }
  }
  if (t_image == nullptr) return false;
  bool t_native = IsNativeLayout(t_image);
  Channel t_red = ChannelOf(t_image->red_mask), t_green = ChannelOf(t_image->green_mask),
          t_blue = ChannelOf(t_image->blue_mask);
  for (uint32_t y = 0; y < p_height; y++) {
    uint32_t *t_row = KyBitmapRow(p_bitmap, p_to_y + y) + p_to_x;
    if (t_native) {
      const uint8_t *t_source = reinterpret_cast<const uint8_t *>(t_image->data) + y * t_image->bytes_per_line;
      memcpy(t_row, t_source, p_width * 4u);
      // The top byte belongs to none of the three masks, so full alpha is forced over whatever
      // came with it.
      for (uint32_t x = 0; x < p_width; x++) t_row[x] |= 0xFF000000u;
      continue;
    }
    for (uint32_t x = 0; x < p_width; x++) {
      unsigned long t_pixel = XGetPixel(t_image, static_cast<int>(x), static_cast<int>(y));
      t_row[x] = 0xFF000000u | Expand(t_pixel, t_red) << 16 | Expand(t_pixel, t_green) << 8 | Expand(t_pixel, t_blue);
    }
  }
  XDestroyImage(t_image);
  return true;
}

bool KyX11PutPixels(Display *p_display, Drawable p_drawable, GC p_gc, const KyBitmap *p_bitmap, uint32_t p_from_x,
                    uint32_t p_from_y, uint32_t p_width, uint32_t p_height, int p_x, int p_y) {
  if (p_width == 0 || p_height == 0) return true;
  int t_screen = DefaultScreen(p_display);
  Visual *t_visual = DefaultVisual(p_display, t_screen);
  unsigned int t_depth = static_cast<unsigned int>(DefaultDepth(p_display, t_screen));
  // Made without data so that Xlib works out bytes_per_line, with rows padded to 32 bits, before
  // the buffer is sized.
  XImage *t_image = XCreateImage(p_display, t_visual, t_depth, ZPixmap, 0, nullptr, p_width, p_height, 32, 0);
  if (t_image == nullptr) return false;
  size_t t_size = static_cast<size_t>(t_image->bytes_per_line) * p_height;
  void *t_data;
  if (!KyMemoryAllocate(t_size, t_data)) {
    XDestroyImage(t_image);
    return false;
  }
  KyOwnedBlock<void> t_owned(t_data);
  t_image->data = static_cast<char *>(t_data);
  bool t_native = IsNativeLayout(t_image);
  Channel t_red = ChannelOf(t_image->red_mask), t_green = ChannelOf(t_image->green_mask),
          t_blue = ChannelOf(t_image->blue_mask);
  for (uint32_t y = 0; y < p_height; y++) {
    const uint32_t *t_row = KyBitmapRow(p_bitmap, p_from_y + y) + p_from_x;
    if (t_native) {
      memcpy(t_image->data + y * t_image->bytes_per_line, t_row, p_width * 4u);
      continue;
    }
    for (uint32_t x = 0; x < p_width; x++) {
      uint32_t t_pixel = t_row[x];
      XPutPixel(t_image, static_cast<int>(x), static_cast<int>(y),
                Narrow((t_pixel >> 16) & 0xFFu, t_red) | Narrow((t_pixel >> 8) & 0xFFu, t_green) |
                    Narrow(t_pixel & 0xFFu, t_blue));
    }
  }
  // Xlib has taken its copy of the pixels when this returns, so the buffer may go. The server's
  // answer isn't awaited: true doesn't mean drawn.
  XPutImage(p_display, p_drawable, p_gc, t_image, 0, 0, p_x, p_y, p_width, p_height);
  // The pixels are ours, not Xlib's.
  t_image->data = nullptr;
  XDestroyImage(t_image);
  return true;
}
