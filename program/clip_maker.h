// The clip classes this build reads from stack files: audio and video clips
// (controls/), by record tag.
#ifndef KY_PROGRAM_CLIP_MAKER_H
#define KY_PROGRAM_CLIP_MAKER_H

#include "objects/clip_maker.h"

class KyProgramClipMaker : public KyClipMaker {
 public:
  KyObject *newclipfortag(uint8_t p_tag, KyObject *p_parent) override;
};

#endif
