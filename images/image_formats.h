// The loader of each image format, made over a borrowed stream. A format
// whose loader this build lacks answers false, so its data cannot be
// decoded (images/image_formats_missing.cpp lists them).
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

#endif
