/*
 * Makes the audio or video clip a record tag names, under p_parent; other tags give null.
 */
#include "program/clip_maker.h"

#include "controls/audio_clip.h"
#include "controls/video_clip.h"

KyObject *KyProgramClipMaker::newclipfortag(uint8_t p_tag, KyObject *p_parent) {
  switch (p_tag) {
    case kKyAudioClipRecordTag: return KyAudioClipNew(p_parent);
    case kKyVideoClipRecordTag: return KyVideoClipNew(p_parent);
    default: return nullptr;
  }
}
