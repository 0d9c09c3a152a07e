#include "controls/audio.h"

#include "script/sound_recorder.h"

// Audio clips and recording come with the media controls; until then nothing
// can play or record.
void KyAudioClipPlayingStop() {}
void KyRecordSoundStop() { Kyrecording = false; }

namespace {

class Recorder final : public KySoundRecorder {
 public:
  void stop() override { KyRecordSoundStop(); }
};

Recorder s_recorder;

}  // namespace

void KyAudioInstallScriptRecorder() { KySoundRecorderInstall(&s_recorder); }
