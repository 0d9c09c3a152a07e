#include "controls/audio.h"

#include "core/names.h"
#include "objects/interface_state.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/sound_recorder.h"

void KyAudioClipPlayingFinish() {
  KyObject *t_clip = Kycurrentsound;
  if (t_clip == nullptr) return;
  Kycurrentsound = nullptr;
  KyStack *t_stack = Kysoundstack;
  Kysoundstack = nullptr;
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card != nullptr) {
    KyName *t_name = t_clip->getname();
    t_card->messagewithstring(Kyname_playStopped,
                              KyStringSliceFromCString(t_name != nullptr ? KyNameGetCString(t_name) : ""));
  }
  // A clip made for the occasion (played from a file) would be deleted
  // here; that flag comes with the clip class.
}

// Without a clip class no play step can keep a sound going.
void KyAudioClipPlayingRelease() { KyAudioClipPlayingFinish(); }

void KyAudioClipPlayingStop() { KyAudioClipPlayingFinish(); }

void KyRecordSoundStop() { Kyrecording = false; }

namespace {

class Recorder final : public KySoundRecorder {
 public:
  void stop() override { KyRecordSoundStop(); }
};

Recorder s_recorder;

}  // namespace

void KyAudioInstallScriptRecorder() { KySoundRecorderInstall(&s_recorder); }
