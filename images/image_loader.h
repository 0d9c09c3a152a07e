// The image loaders: a format is recognised from the first bytes of a
// stream, a loader for it is made over the stream, and it reports the
// header (size, hot spot, name, frame count) and then the decoded frames as
// a KyBitmapFrame list of straight 32-bit ARGB bitmaps. A loader borrows its
// stream (the caller opens and closes it), loads each part at most once, and
// once a load fails it fails at once from then on.
//
// Picture data (placeable WMF, EMF, PICT) is recognised too but never
// decoded: only its size can be had.
#ifndef KY_IMAGES_IMAGE_LOADER_H
#define KY_IMAGES_IMAGE_LOADER_H

#include <cstdint>

#include "core/stream.h"
#include "images/bitmap_frames.h"
#include "images/compressed_image.h"

enum KyImageFormat : uint32_t {
  kKyImageFormatUnknown = 0,  // tried with the XWD loader as a last resort
  kKyImageFormatGif = 1,
  kKyImageFormatPng = 2,
  kKyImageFormatJpeg = 3,
  kKyImageFormatPicture = 4,  // no loader
  kKyImageFormatBmp = 5,      // BMP and bare DIB
  kKyImageFormatXbm = 6,
  kKyImageFormatXpm = 7,
  kKyImageFormatNetpbm = 8,
  kKyImageFormatXwd = 9,
};

class KyImageLoader {
 public:
  explicit KyImageLoader(KyStream *p_stream);
  // Frees the frames and name not taken; leaves the stream open.
  virtual ~KyImageLoader();
  KyImageLoader(const KyImageLoader &) = delete;
  KyImageLoader &operator=(const KyImageLoader &) = delete;

  virtual KyImageFormat getformat() const = 0;
  // The header's frame count (GIF: the frames' count, decoding them first).
  virtual bool getframecount(uint32_t &r_count);

  KyStream *getstream() const { return m_stream; }
  bool ensureheader();
  bool ensureframes();
  bool getgeometry(uint32_t &r_width, uint32_t &r_height);
  bool gethotspot(int32_t &r_x, int32_t &r_y);
  // The loader keeps the name (null when the format stores none).
  bool getname(const char *&r_name);
  // The name passes to the caller (KyMemoryFree).
  bool takename(char *&r_name);
  // The loader keeps the frames.
  bool getframes(const KyBitmapFrame *&r_frames, uint32_t &r_count);
  // The frames pass to the caller (KyBitmapFrameListDestroy).
  bool takeframes(KyBitmapFrame *&r_frames, uint32_t &r_count);

 protected:
  // Every loader but GIF reports a frame count of 1, GIF 0. r_name, when
  // set, is allocated with KyMemoryAllocate and passes to the loader.
  virtual bool loadheader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                          char *&r_name, uint32_t &r_frame_count) = 0;
  // Decodes every frame; a failed load leaves no frames behind.
  virtual bool loadframes(KyBitmapFrame *&r_frames, uint32_t &r_count) = 0;

 private:
  bool m_header_loaded = false;
  bool m_frames_loaded = false;
  bool m_usable = true;
  KyStream *m_stream;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  int32_t m_hot_x = 0;
  int32_t m_hot_y = 0;
  KyBitmapFrame *m_frames = nullptr;
  // The header's frame count until the frames are loaded.
  uint32_t m_frame_count = 0;
  char *m_name = nullptr;
};

// The format at the stream's position, which is left where it was (after
// the preamble of a PICT with one). False only when fewer than 8 bytes can
// be read or the stream cannot be moved back; unrecognised data is format 0.
bool KyImageLoaderIdentify(KyStream *p_stream, KyImageFormat &r_format);
// The loader of a format (0 and 9 give XWD); false for pictures, for values
// above 9 and for formats whose loader this build lacks. Reads nothing.
bool KyImageLoaderCreate(KyStream *p_stream, KyImageFormat p_format, KyImageLoader *&r_loader);
bool KyImageLoaderCreateForStream(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyImageLoadFramesFromStream(KyStream *p_stream, KyBitmapFrame *&r_frames, uint32_t &r_count);
// Over the caller's bytes.
bool KyImageLoadFramesFromMemory(const uint8_t *p_bytes, uint32_t p_length, KyBitmapFrame *&r_frames,
                                 uint32_t &r_count);
// The compression under which a format's bytes are kept unchanged (GIF, PNG,
// JPEG, picture); false for formats that are always re-encoded.
bool KyImageFormatToCompression(KyImageFormat p_format, KyImageCompression &r_compression);
// Measures picture data at the stream's position (points for WMF, the
// reference size for EMF, the frame for PICT); the position is put back.
bool KyImageGetPictureSize(KyStream *p_stream, uint32_t &r_width, uint32_t &r_height);

#endif
