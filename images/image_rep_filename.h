// The text of an image's filename property made into a shared
// representation: "file:" and "binfile:" are dropped, URLs are fetched
// through the URL layer when prepared, absolute paths are read as files
// (through their display-scale variants), and relative names are found
// beside the stack's file, else in the current folder. Whether the disk may
// be read is the representation's to decide when it loads.
#ifndef KY_IMAGES_IMAGE_REP_FILENAME_H
#define KY_IMAGES_IMAGE_REP_FILENAME_H

#include "images/image_rep.h"

class KyStack;

// One reference handed out through r_rep; false (r_rep null) when none was
// made: a relative name in a stack that was never saved, say. p_stack may
// be null.
bool KyImageRepCreateForFilename(const char *p_name, KyStack *p_stack, KyImageRep *&r_rep);
// Main thread: fetches what must be fetched and decodes every frame at the
// density, so that the first drawing finds them cached. Null does nothing.
void KyImageRepPrepare(KyImageRep *p_rep, float p_density);

#endif
