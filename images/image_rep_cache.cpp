/*
 * Resets the list pointers, the usage and the budget together, so they start out agreeing.
 */
#include "images/image_rep_cache.h"

KyCachedImageRep *Kyimagerepcachehead = nullptr;
KyCachedImageRep *Kyimagerepcachetail = nullptr;

void KyImageRepCacheInitialize() {
  Kyimagerepcachehead = nullptr;
  Kyimagerepcachetail = nullptr;
  Kyimagecacheusage = 0;
  Kyimagecachelimit = kKyImageCacheDefaultLimit;
}
