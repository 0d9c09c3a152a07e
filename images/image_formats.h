// The loader of each image format, made over a borrowed stream (false only
// when memory runs out; nothing is read until the loader is asked), and the
// entries that read one image of a format straight into a bitmap.
#ifndef KY_IMAGES_IMAGE_FORMATS_H
#define KY_IMAGES_IMAGE_FORMATS_H

#include "core/stream.h"
#include "images/image_loader.h"

bool KyGifImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyPngImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyJpegImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyBmpImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyXbmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyXpmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyNetpbmImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
bool KyXwdImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);
// Bare DIB data (a BMP without its 14-byte file header), as the clipboard
// holds it; format 5 like BMP.
bool KyDibImageLoaderCreate(KyStream *p_stream, KyImageLoader *&r_loader);

// The first frame of DIB or netpbm data at the stream's position; the
// bitmap passes to the caller.
bool KyDibLoadBitmap(KyStream *p_stream, KyBitmap *&r_bitmap);
bool KyNetpbmReadImage(KyStream *p_stream, KyBitmap *&r_bitmap);

// What a "#define NAME VALUE" line of an XBM or XPM header names, by the
// suffix of NAME (the prefix is NAME without it).
enum KyDefineKind : uint32_t {
  kKyDefineOther = 0,
  kKyDefineWidth = 1,
  kKyDefineHeight = 2,
  kKyDefineHotX = 3,
  kKyDefineHotY = 4,
  kKyDefineFormat = 5,
  kKyDefineColorCount = 6,
  kKyDefineCharsPerPixel = 7,
};
// False unless the line is "#define", a name and a signed 32-bit integer;
// r_prefix is allocated (KyMemoryFree).
bool KyDefineLineParse(const char *p_line, char *&r_prefix, KyDefineKind &r_kind, int32_t &r_value);

#endif
