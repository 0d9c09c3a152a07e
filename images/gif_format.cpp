// GIF: the loader, which composites every image of a file onto a canvas by
// the disposal methods and transparency of its control extensions and keeps
// a full copy of the canvas per image, and the single-image writer.
//
// The file is read record by record rather than slurped whole, so that each
// image's size is checked against the canvas before its raster is
// allocated, and the frames made so far against the decode bound.
#include <gif_lib.h>

#include <algorithm>

#include "core/memory.h"
#include "images/image_codec_support.h"
#include "images/image_formats.h"
#include "images/image_writers.h"

namespace {

int KyGifReadCallback(GifFileType *p_file, GifByteType *r_buffer, int p_length) {
  if (p_length <= 0) return 0;
  uint32_t t_count = static_cast<uint32_t>(p_length);
  if (KyStreamRead(r_buffer, 1, t_count, static_cast<KyStream *>(p_file->UserData)) == kKyStreamError) return 0;
  return static_cast<int>(t_count);
}

// An image's place on the logical screen, as the file gives it.
struct GifRect {
  int32_t left, top;
  uint32_t width, height;
};

bool GifRectInside(const GifRect &p_rect, const KyBitmap *p_canvas) {
  return p_rect.left >= 0 && p_rect.top >= 0 && uint64_t(p_rect.left) + p_rect.width <= p_canvas->width &&
         uint64_t(p_rect.top) + p_rect.height <= p_canvas->height;
}

KyRectangle GifRectToRectangle(const GifRect &p_rect) {
  return KyRectangle{static_cast<int16_t>(p_rect.left), static_cast<int16_t>(p_rect.top),
                     static_cast<uint16_t>(p_rect.width), static_cast<uint16_t>(p_rect.height)};
}

// The compositing state of one load, freed whatever way it ends.
struct GifCompositor {
  KyBitmap *canvas = nullptr;
  KyBitmap *saved = nullptr;
  uint8_t *raster = nullptr;
  KyBitmapFrame *frames = nullptr;
  size_t count = 0;
  GifRect previous{};
  int previous_disposal = 0;
  bool keep = false;
  // The last image drawn still owes its frame, of this duration.
  bool pending = false;
  uint32_t pending_duration = 0;

  ~GifCompositor() {
    KyBitmapDestroy(canvas);
    KyBitmapDestroy(saved);
    KyMemoryFree(raster);
    KyBitmapFrameListDestroy(frames, static_cast<uint32_t>(count));
  }
};

void GifDispose(GifCompositor &x_state) {
  switch (x_state.previous_disposal) {
    case DISPOSE_DO_NOT:
      x_state.keep = true;
      break;
    case DISPOSE_BACKGROUND:
      if (GifRectInside(x_state.previous, x_state.canvas) && x_state.previous.width != 0 &&
          x_state.previous.height != 0)
        for (uint32_t y = 0; y < x_state.previous.height; y++) {
          uint32_t *t_row = KyBitmapRow(x_state.canvas, uint32_t(x_state.previous.top) + y) + x_state.previous.left;
          for (uint32_t x = 0; x < x_state.previous.width; x++) t_row[x] = 0;
        }
      break;
    case DISPOSE_PREVIOUS: {
      const KyBitmap *t_saved = x_state.saved;
      GifRect t_place{x_state.previous.left, x_state.previous.top, t_saved != nullptr ? t_saved->width : 0,
                      t_saved != nullptr ? t_saved->height : 0};
      if (t_saved != nullptr && GifRectInside(t_place, x_state.canvas))
        for (uint32_t y = 0; y < t_saved->height; y++)
          KyMemoryCopy(KyBitmapRow(x_state.canvas, uint32_t(t_place.top) + y) + t_place.left,
                       KyBitmapRow(t_saved, y), size_t(t_saved->width) * 4);
      break;
    }
    default:
      x_state.keep = false;
      break;
  }
}

void GifDraw(GifCompositor &x_state, const GifRect &p_rect, const ColorMapObject *p_map, int p_transparent) {
  // Every index's pixel: its colour, or 0 past the table and for the
  // transparent index.
  uint32_t t_pixels[256] = {};
  int t_colors = p_map != nullptr ? std::min(p_map->ColorCount, 256) : 0;
  for (int c = 0; c < t_colors; c++) {
    const GifColorType &t_color = p_map->Colors[c];
    t_pixels[c] = 0xFF000000u | uint32_t(t_color.Red) << 16 | uint32_t(t_color.Green) << 8 | t_color.Blue;
  }
  if (p_transparent >= 0 && p_transparent < 256) t_pixels[p_transparent] = 0;
  bool t_skip = x_state.keep && p_transparent >= 0 && p_transparent < 256;
  const uint8_t *t_in = x_state.raster;
  for (uint32_t y = 0; y < p_rect.height; y++, t_in += p_rect.width) {
    uint32_t *t_row = KyBitmapRow(x_state.canvas, uint32_t(p_rect.top) + y) + p_rect.left;
    if (t_skip) {
      for (uint32_t x = 0; x < p_rect.width; x++)
        if (t_in[x] != p_transparent) t_row[x] = t_pixels[t_in[x]];
    } else {
      for (uint32_t x = 0; x < p_rect.width; x++) t_row[x] = t_pixels[t_in[x]];
    }
  }
}

// Reads the raster of the current image, in display order, into
// x_state.raster (grown as needed).
bool GifReadRaster(GifFileType *p_file, GifCompositor &x_state, const GifRect &p_rect, bool p_interlaced,
                   size_t &x_room) {
  size_t t_size = size_t(p_rect.width) * p_rect.height;
  if (t_size > x_room) {
    KyMemoryFree(x_state.raster);
    x_state.raster = nullptr;
    x_room = 0;
    if (!KyMemoryAllocate(t_size, x_state.raster)) return false;
    x_room = t_size;
  }
  static const uint32_t kOffsets[4] = {0, 4, 2, 1}, kJumps[4] = {8, 8, 4, 2};
  if (!p_interlaced)
    return DGifGetLine(p_file, x_state.raster, static_cast<int>(t_size)) == GIF_OK;
  for (int t_pass = 0; t_pass < 4; t_pass++)
    for (uint32_t y = kOffsets[t_pass]; y < p_rect.height; y += kJumps[t_pass])
      if (DGifGetLine(p_file, x_state.raster + size_t(y) * p_rect.width, static_cast<int>(p_rect.width)) != GIF_OK)
        return false;
  return true;
}

// Passes over the data of an image that is not drawn.
bool GifSkipRaster(GifFileType *p_file) {
  int t_code_size;
  GifByteType *t_block;
  if (DGifGetCode(p_file, &t_code_size, &t_block) != GIF_OK) return false;
  while (t_block != nullptr)
    if (DGifGetCodeNext(p_file, &t_block) != GIF_OK) return false;
  return true;
}

// Adds a frame of the canvas as it stands: a copy while images follow, the
// canvas itself after the last one.
bool GifAppendFrame(GifCompositor &x_state, bool p_last) {
  KyBitmap *t_frame;
  if (p_last) {
    t_frame = x_state.canvas;
  } else {
    if (!KyImageDecodeSizeFits(x_state.canvas->width, x_state.canvas->height, x_state.count + 2)) return false;
    if (!KyBitmapCopy(x_state.canvas, t_frame)) return false;
  }
  KyBitmapCheckTransparency(t_frame);
  void *t_block = x_state.frames;
  size_t t_count = x_state.count;
  if (!KyMemoryResizeArray(t_count + 1, sizeof(KyBitmapFrame), t_block, t_count)) {
    if (!p_last) KyBitmapDestroy(t_frame);
    return false;
  }
  if (p_last) x_state.canvas = nullptr;
  x_state.frames = static_cast<KyBitmapFrame *>(t_block);
  x_state.frames[x_state.count] = KyBitmapFrame{t_frame, x_state.pending_duration, 1.0f, 1.0f};
  x_state.count = t_count;
  x_state.pending = false;
  return true;
}

// One image: dispose of the previous one, save what disposal 3 brings back,
// draw, and keep a copy of the canvas.
bool GifAddImage(GifFileType *p_file, GifCompositor &x_state, const GraphicsControlBlock &p_control,
                 size_t &x_room) {
  // The previous image's frame is the canvas before this image changes it.
  if (x_state.pending && !GifAppendFrame(x_state, false)) return false;
  GifDispose(x_state);
  const GifImageDesc &t_desc = p_file->Image;
  GifRect t_rect{int16_t(t_desc.Left), int16_t(t_desc.Top), uint16_t(t_desc.Width), uint16_t(t_desc.Height)};
  const ColorMapObject *t_map = t_desc.ColorMap != nullptr ? t_desc.ColorMap : p_file->SColorMap;
  if (p_control.DisposalMode == DISPOSE_PREVIOUS) {
    bool t_just_restored = x_state.saved != nullptr && x_state.previous_disposal == DISPOSE_PREVIOUS &&
                           x_state.previous.left == t_rect.left && x_state.previous.top == t_rect.top &&
                           x_state.previous.width == t_rect.width && x_state.previous.height == t_rect.height;
    if (!t_just_restored) {
      KyBitmapDestroy(x_state.saved);
      x_state.saved = nullptr;
      if (!KyBitmapCopySubrect(x_state.canvas, GifRectToRectangle(t_rect), x_state.saved)) return false;
    }
  }
  if (GifRectInside(t_rect, x_state.canvas) && t_rect.width != 0 && t_rect.height != 0) {
    if (!GifReadRaster(p_file, x_state, t_rect, t_desc.Interlace, x_room)) return false;
    GifDraw(x_state, t_rect, t_map, p_control.TransparentColor);
  } else if (!GifSkipRaster(p_file)) {
    return false;
  }
  x_state.pending = true;
  x_state.pending_duration = uint32_t(p_control.DelayTime > 0 ? p_control.DelayTime : 0) * 10;
  x_state.previous = t_rect;
  x_state.previous_disposal = p_control.DisposalMode;
  return true;
}

class KyGifImageLoader : public KyImageLoader {
 public:
  explicit KyGifImageLoader(KyStream *p_stream) : KyImageLoader(p_stream) {}
  ~KyGifImageLoader() override {
    if (m_file != nullptr) DGifCloseFile(m_file, &m_error);
  }
  KyImageFormat getformat() const override { return kKyImageFormatGif; }
  // The frames are only counted once they are all decoded.
  bool getframecount(uint32_t &r_count) override {
    return ensureframes() && KyImageLoader::getframecount(r_count);
  }

 protected:
  bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, char *&r_name,
                  uint32_t &r_frame_count) override {
    m_file = DGifOpen(getstream(), KyGifReadCallback, &m_error);
    if (m_file == nullptr) return false;
    if (!KyImageDecodeSizeFits(uint32_t(m_file->SWidth), uint32_t(m_file->SHeight))) return false;
    r_width = uint32_t(m_file->SWidth);
    r_height = uint32_t(m_file->SHeight);
    r_hot_x = 0;
    r_hot_y = 0;
    r_name = nullptr;
    r_frame_count = 0;
    return true;
  }
  bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) override;

 private:
  GifFileType *m_file = nullptr;
  int m_error = 0;
};

bool KyGifImageLoader::loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) {
  GifCompositor t_state;
  // The canvas starts fully transparent: the first image need not cover it.
  if (!KyBitmapCreate(uint32_t(m_file->SWidth), uint32_t(m_file->SHeight), t_state.canvas)) return false;
  size_t t_room = 0;
  // The first control extension since the last image governs the next.
  GraphicsControlBlock t_control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  bool t_have_control = false;
  for (;;) {
    GifRecordType t_type;
    if (DGifGetRecordType(m_file, &t_type) != GIF_OK) return false;
    if (t_type == TERMINATE_RECORD_TYPE) break;
    if (t_type == EXTENSION_RECORD_TYPE) {
      int t_code;
      GifByteType *t_block;
      if (DGifGetExtension(m_file, &t_code, &t_block) != GIF_OK) return false;
      if (t_code == GRAPHICS_EXT_FUNC_CODE && t_block != nullptr && !t_have_control && t_block[0] >= 4)
        t_have_control = DGifExtensionToGCB(4, t_block + 1, &t_control) == GIF_OK;
      while (t_block != nullptr)
        if (DGifGetExtensionNext(m_file, &t_block) != GIF_OK) return false;
    } else if (t_type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(m_file) != GIF_OK) return false;
      if (!t_have_control) t_control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
      if (!GifAddImage(m_file, t_state, t_control, t_room)) return false;
      t_have_control = false;
    } else {
      return false;
    }
  }
  if (t_state.pending && !GifAppendFrame(t_state, true)) return false;
  r_frames = t_state.frames;
  r_count = static_cast<uint32_t>(t_state.count);
  t_state.frames = nullptr;
  t_state.count = 0;
  return true;
}

// The encoder's sink: the stream, what reached it, and whether a write
// failed (the library does not look at every write's result).
struct GifOutput {
  KyStream *stream;
  uint32_t byte_count;
  bool failed;
};

int KyGifWriteCallback(GifFileType *p_file, const GifByteType *p_bytes, int p_length) {
  GifOutput *t_output = static_cast<GifOutput *>(p_file->UserData);
  if (p_length <= 0) return 0;
  if (KyStreamWrite(p_bytes, 1, static_cast<uint32_t>(p_length), t_output->stream) != kKyStreamDone) {
    t_output->failed = true;
    return 0;
  }
  t_output->byte_count += static_cast<uint32_t>(p_length);
  return p_length;
}

}  // namespace

bool KyGifImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader) {
  return KyImageLoaderMake<KyGifImageLoader>(p_stream, r_loader);
}

namespace {

bool GifWriteIndexed(GifFileType *p_file, const KyIndexedBitmap *p_indexed, ColorMapObject *p_map, int p_bits) {
  bool t_transparent = p_indexed->transparent_index < p_indexed->color_count;
  // A control extension needs the 89a header.
  EGifSetGifVersion(p_file, t_transparent);
  if (EGifPutScreenDesc(p_file, int(p_indexed->width), int(p_indexed->height), p_bits, 0, p_map) != GIF_OK)
    return false;
  if (t_transparent) {
    GraphicsControlBlock t_control{DISPOSAL_UNSPECIFIED, false, 0, int(p_indexed->transparent_index)};
    GifByteType t_extension[4];
    EGifGCBToExtension(&t_control, t_extension);
    if (EGifPutExtension(p_file, GRAPHICS_EXT_FUNC_CODE, 4, t_extension) != GIF_OK) return false;
  }
  if (EGifPutImageDesc(p_file, 0, 0, int(p_indexed->width), int(p_indexed->height), false, nullptr) != GIF_OK)
    return false;
  for (uint32_t y = 0; y < p_indexed->height; y++)
    if (EGifPutLine(p_file, p_indexed->data + size_t(y) * p_indexed->stride, int(p_indexed->width)) != GIF_OK)
      return false;
  return true;
}

}  // namespace

bool KyImageExportIndexedGif(const KyIndexedBitmap *p_indexed, KyStream *p_stream, uint32_t &r_byte_count) {
  if (p_indexed == nullptr || p_indexed->color_count > 256 || p_indexed->width > 0xFFFF ||
      p_indexed->height > 0xFFFF)
    return false;
  int t_bits = GifBitSize(int(p_indexed->color_count));
  ColorMapObject *t_map = GifMakeMapObject(1 << t_bits, nullptr);
  if (t_map == nullptr) return false;
  for (int k = 0; k < t_map->ColorCount; k++) {
    GifColorType &t_entry = t_map->Colors[k];
    t_entry = GifColorType{0, 0, 0};
    if (uint32_t(k) < p_indexed->color_count)
      t_entry = GifColorType{uint8_t(p_indexed->colors[k].red >> 8), uint8_t(p_indexed->colors[k].green >> 8),
                             uint8_t(p_indexed->colors[k].blue >> 8)};
  }
  if (p_indexed->transparent_index < p_indexed->color_count)
    t_map->Colors[p_indexed->transparent_index] = GifColorType{255, 255, 255};
  GifOutput t_output{p_stream, 0, false};
  int t_error = 0;
  GifFileType *t_file = EGifOpen(&t_output, KyGifWriteCallback, &t_error);
  bool t_done = t_file != nullptr && GifWriteIndexed(t_file, p_indexed, t_map, t_bits);
  // Closing writes the trailer and frees the encoder, whether or not it fails.
  if (t_file != nullptr && EGifCloseFile(t_file, &t_error) != GIF_OK) t_done = false;
  GifFreeMapObject(t_map);
  if (t_output.failed) t_done = false;
  if (t_done) r_byte_count = t_output.byte_count;
  return t_done;
}

bool KyImageExportGif(const KyBitmap *p_bitmap, KyStream *p_stream, bool p_dither, uint32_t &r_byte_count) {
  KyIndexedBitmap *t_indexed = nullptr;
  if (p_bitmap == nullptr || !KyBitmapToIndexedForGif(p_bitmap, p_dither, t_indexed)) return false;
  bool t_done = KyImageExportIndexedGif(t_indexed, p_stream, r_byte_count);
  KyIndexedBitmapDestroy(t_indexed);
  return t_done;
}
