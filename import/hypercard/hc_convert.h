// The HyperCard conversion: a KyHyperCardFile of records becomes a stack of
// cards, background groups, buttons, fields, images and resource groups.
#ifndef KY_IMPORT_HYPERCARD_HC_CONVERT_H
#define KY_IMPORT_HYPERCARD_HC_CONVERT_H

#include <cstdint>

#include "import/hypercard/hc_reader.h"

class KyStack;

// A new stack belonging to no list, or null when out of memory. Ids of new
// objects count up from x_file.highest_id.
KyStack *KyHyperCardBuildStack(KyHyperCardFile &x_file);
class KyImage;

// The image of a picture, icon or cursor record: black opaque, white opaque
// inside the mask and transparent outside it (no mask: white is
// transparent). Null when the record has no image rows.
KyImage *KyHyperCardMakeImage(KyHyperCardBitmap &x_bitmap);
// The icon id a button shows for a HyperCard icon id.
uint32_t KyHyperCardMapIcon(const KyHyperCardFile &p_file, uint32_t p_icon_id);

#endif
