#include "images/image_rep_cache.h"

KyCachedImageRep *Kyimagerepcachehead = nullptr;
KyCachedImageRep *Kyimagerepcachetail = nullptr;
uint32_t Kyimagecacheusage = 0;
uint32_t Kyimagecachelimit = kKyImageCacheDefaultLimit;

void KyImageRepCacheInitialize() {
  Kyimagerepcachehead = nullptr;
  Kyimagerepcachetail = nullptr;
  Kyimagecacheusage = 0;
  Kyimagecachelimit = kKyImageCacheDefaultLimit;
}
