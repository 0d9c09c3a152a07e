// The writers of BMP, netpbm, raw pixels and packed indices, declared here
// until their encoders are built; until then each answers false.
#ifndef KY_IMAGES_IMAGE_WRITERS_PENDING_H
#define KY_IMAGES_IMAGE_WRITERS_PENDING_H

#include <cstdint>

#include "core/stream.h"
#include "graphics/bitmap.h"
#include "images/indexed_bitmap.h"

bool KyImageExportBmp(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportPpm(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportPbmMask(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportRaw(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t p_code, uint32_t &r_byte_count);
bool KyImageExportPackedIndices(const KyBitmap *p_bitmap, KyStream *p_stream, uint32_t &r_byte_count);
bool KyImageExportIndexedPackedIndices(const KyIndexedBitmap *p_indexed, KyStream *p_stream,
                                       uint32_t &r_byte_count);

#endif
