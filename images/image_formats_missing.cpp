// Formats whose loaders are not built yet: their data is recognised but
// cannot be decoded.
#include "images/image_formats.h"

bool KyBmpImageLoaderCreate(KyStream *, KyImageLoader *&) { return false; }
bool KyXbmImageLoaderCreate(KyStream *, KyImageLoader *&) { return false; }
bool KyXpmImageLoaderCreate(KyStream *, KyImageLoader *&) { return false; }
bool KyNetpbmImageLoaderCreate(KyStream *, KyImageLoader *&) { return false; }
bool KyXwdImageLoaderCreate(KyStream *, KyImageLoader *&) { return false; }
