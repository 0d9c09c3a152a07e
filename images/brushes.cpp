#include "images/brushes.h"

// The paint tools come with the image control; until then no brush is made.
void KyImageFinalizeBrushes() {}
