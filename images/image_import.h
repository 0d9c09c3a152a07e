// Reading an image file into what an image object keeps: GIF, PNG, JPEG and
// picture files stay the bytes the file holds (so they are stored and
// exported unchanged); every other format is decoded to a bitmap, to which
// a netpbm mask file can give transparency.
#ifndef KY_IMAGES_IMAGE_IMPORT_H
#define KY_IMAGES_IMAGE_IMPORT_H

#include <cstdint>

#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/compressed_image.h"

// The bytes from the stream's position to its end in one block
// (KyMemoryFree). The block is sized by what the stream says is left, never
// by anything the data claims; false when that is over 4 GB or a read fails.
bool KyStreamReadRemaining(KyStream *p_stream, uint8_t *&r_bytes, uint32_t &r_length);

// False when the sizes differ; otherwise every pixel whose mask pixel is not
// opaque white gets alpha 0 (its colour bytes stay).
bool KyBitmapApplyMaskImage(KyBitmap *x_bitmap, const KyBitmap *p_mask);

// Reads an image file at the stream's position; the mask stream may be
// null and is read only for netpbm files. On success exactly one of
// r_record (stored bytes) and r_bitmap (the first frame, decoded) is set,
// both passing to the caller; the hot spot and the name (null when the
// format stores none; KyMemoryFree) are set only for decoded formats. On
// failure nothing is left allocated and the outputs are untouched.
bool KyImageImportStream(KyStream *p_stream, KyStream *p_mask_stream, int16_t &r_hot_x, int16_t &r_hot_y,
                         char *&r_name, KyCompressedImage *&r_record, KyBitmap *&r_bitmap);

#endif
