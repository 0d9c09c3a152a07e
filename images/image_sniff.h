// Recognising JPEG (from its APP0 segment), PNG and GIF data by their first
// bytes, as the clipboard's image formats need.
#ifndef KY_IMAGES_IMAGE_SNIFF_H
#define KY_IMAGES_IMAGE_SNIFF_H

#include "core/string_slice.h"

// At least 9 bytes: 0xFF 0xE0, then "JFIF" and a zero byte at 4 to 8. The
// data starts at the APP0 segment, not at the start-of-image code.
bool KyImageDataIsJpeg(const KyStringSlice &p_data);
// The 8-byte PNG signature.
bool KyImageDataIsPng(const KyStringSlice &p_data);
// "GIF87a" or "GIF89a".
bool KyImageDataIsGif(const KyStringSlice &p_data);

#endif
