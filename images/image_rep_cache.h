// The image-representation cache: every representation of image data that
// can hold decoded frames is on one list, most recently used first, and the
// bytes its decoded frames take are counted against a budget. When a decode
// passes the budget, frames are flushed from the least recently used end.
//
// The representations themselves come with the image control; until then
// the list stays empty and the usage 0, and only the budget (the global
// property imageCacheLimit) means anything.
//
// The list and the usage are guarded by Kyimagereplock (core/threads.h),
// since drawing on the worker thread decodes too.
#ifndef KY_IMAGES_IMAGE_REP_CACHE_H
#define KY_IMAGES_IMAGE_REP_CACHE_H

#include <cstdint>

#include "script/global_settings.h"

class KyCachedImageRep;

// The most recently used representation; null when the list is empty.
extern KyCachedImageRep *Kyimagerepcachehead;
// The compaction cursor: the least recently used representation compaction
// has not passed yet; null once it has passed them all.
extern KyCachedImageRep *Kyimagerepcachetail;
// The usage (bytes of decoded frames of listed representations) and the
// budget are Kyimagecacheusage and Kyimagecachelimit
// (script/global_settings.h).

// Empties the list (head, cursor and usage) and sets the budget to 256 MiB.
// Once, at start-up, before any image is loaded.
void KyImageRepCacheInitialize();

#endif
