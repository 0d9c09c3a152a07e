// The JPEG loader's readings of the segments it keeps, and the error exit
// its library objects share.
#ifndef KY_IMAGES_JPEG_FORMAT_H
#define KY_IMAGES_JPEG_FORMAT_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// Jumps back to the step that armed the object's error manager; the
// library's message is not shown.
void KyJpegErrorExit(j_common_ptr p_info);
// The ICC profile split over the kept APP2 segments, joined in sequence
// order (KyMemoryFree); false when there is none or its parts disagree.
bool KyJpegReadIccProfile(j_decompress_ptr p_info, uint8_t *&r_bytes, uint32_t &r_length);
// The orientation tag of the first kept APP1 segment's EXIF data.
bool KyJpegReadExifOrientation(j_decompress_ptr p_info, uint32_t &r_orientation);

#endif
