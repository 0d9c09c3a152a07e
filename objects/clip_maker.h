// The clip classes of stack files, built above the object model: an audio
// clip (record tag 20) or a video clip (21), new and unread, with the given
// parent. Implemented once by the program over the control layer's classes
// and registered at start-up (core/seam.h). Main thread only.
#ifndef KY_OBJECTS_CLIP_MAKER_H
#define KY_OBJECTS_CLIP_MAKER_H

#include <cstdint>

class KyObject;

class KyClipMaker {
 public:
  virtual ~KyClipMaker() = default;
  // Null for a tag that is no clip's, or when out of memory.
  virtual KyObject *newclipfortag(uint8_t p_tag, KyObject *p_parent) = 0;
};

#endif
