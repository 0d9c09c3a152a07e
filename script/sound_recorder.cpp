/*
 * Forwards stop requests to a single borrowed recorder.
 */
#include "script/sound_recorder.h"

#include "core/assert.h"

namespace {
KySoundRecorder *s_recorder = nullptr;
}

void KySoundRecorderInstall(KySoundRecorder *p_recorder) {
  // Installing the same recorder again passes; replacing it, even with null, asserts.
  KY_ASSERT(s_recorder == nullptr || s_recorder == p_recorder);
  s_recorder = p_recorder;
}

void KySoundRecorderStop() {
  if (s_recorder != nullptr) s_recorder->stop();
}
