/*
 * Ends the current sound from outside its own poll and tells the card about it. Release and Stop
 * both lead to KyAudioClipPlayingFinish, which clears Kycurrentsound and Kysoundstack and sends
 * playStopped. For scripts, a recorder object passes its stop on to KyRecordSoundStop, which
 * lowers the Kyrecording flag.
 */
#include "controls/audio.h"

#include "controls/audio_clip.h"

#include "core/names.h"
#include "objects/interface_state.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "script/sound_recorder.h"

void KyAudioClipPlayingFinish() {
  KyObject *t_clip = Kycurrentsound;
  if (t_clip == nullptr) return;
  // Both globals are cleared before the message goes out, so a sound started while playStopped is
  // handled is not wiped here afterwards.
  Kycurrentsound = nullptr;
  KyStack *t_stack = Kysoundstack;
  Kysoundstack = nullptr;
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card != nullptr) {
    KyName *t_name = t_clip->getname();
    t_card->messagewithstring(Kyname_playStopped,
                              KyStringSliceFromCString(t_name != nullptr ? KyNameGetCString(t_name) : ""));
  }
  // Deleted last, since the message above still needs the clip's name.
  if (t_clip->gettype() == kKyObjectTypeAudioClip && static_cast<KyAudioClip *>(t_clip)->istemporary()) delete t_clip;
}

namespace {

KyAudioClip *CurrentClip() {
  return Kycurrentsound != nullptr && Kycurrentsound->gettype() == kKyObjectTypeAudioClip
             ? static_cast<KyAudioClip *>(Kycurrentsound)
             : nullptr;
}

}  // namespace

void KyAudioClipPlayingRelease() {
  if (Kycurrentsound == nullptr) return;
  KyAudioClip *t_clip = CurrentClip();
  if (t_clip == nullptr || !t_clip->play()) KyAudioClipPlayingFinish();
}

void KyAudioClipPlayingStop() {
  if (Kycurrentsound == nullptr) return;
  if (KyAudioClip *t_clip = CurrentClip()) t_clip->stop();
  KyAudioClipPlayingFinish();
}

void KyRecordSoundStop() { Kyrecording = false; }

namespace {

class Recorder final : public KySoundRecorder {
 public:
  void stop() override { KyRecordSoundStop(); }
};

Recorder s_recorder;

}  // namespace

void KyAudioInstallScriptRecorder() { KySoundRecorderInstall(&s_recorder); }
