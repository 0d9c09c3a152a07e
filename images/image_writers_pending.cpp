/*
 * Lets callers of these six writers link: each call fails at once, writes nothing to its stream
 * and leaves the byte count as the caller had it.
 */
#include "images/image_writers_pending.h"

bool KyImageExportBmp(const KyBitmap *, KyStream *, uint32_t &) { return false; }
bool KyImageExportPpm(const KyBitmap *, KyStream *, uint32_t &) { return false; }
bool KyImageExportPbmMask(const KyBitmap *, KyStream *, uint32_t &) { return false; }
bool KyImageExportRaw(const KyBitmap *, KyStream *, uint32_t, uint32_t &) { return false; }
bool KyImageExportPackedIndices(const KyBitmap *, KyStream *, uint32_t &) { return false; }
bool KyImageExportIndexedPackedIndices(const KyIndexedBitmap *, KyStream *, uint32_t &) { return false; }
