// Sound playback and recording as the engine sees them: the current sound
// (Kycurrentsound, objects/interface_state.h, an audio clip) and how it
// ends. The clip's own poll (controls/audio_clip.h) ends a sound that runs
// out; these end it from outside.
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
