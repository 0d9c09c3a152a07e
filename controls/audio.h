// Sound playback and recording as the engine sees them: the current sound
// (Kycurrentsound, objects/interface_state.h) and how it ends.
//
// There is no audio clip class yet, so nothing can make a sound current or
// play one: a clip that is current has no play step that could keep it
// going, and counts as finished. The play and record commands wait for the
// clips.
#ifndef KY_CONTROLS_AUDIO_H
#define KY_CONTROLS_AUDIO_H

// Kyrecording tells whether a recording is in progress.
#include "script/global_settings.h"

// Lets the current sound end when its play step says it has finished.
void KyAudioClipPlayingRelease();
// Stops the current sound, if any, and lets it end.
void KyAudioClipPlayingStop();
// The current sound ends: the global becomes null and, when a stack was
// recorded, its current card gets "playStopped" with the clip's name.
void KyAudioClipPlayingFinish();
// Ends a sound recording in progress.
void KyRecordSoundStop();
// Installs KyRecordSoundStop as the script language's sound recorder
// (script/sound_recorder.h). Once, at engine start-up.
void KyAudioInstallScriptRecorder();

#endif
