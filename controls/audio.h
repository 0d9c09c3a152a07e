// Sound playback and recording as the engine's shutdown sees them.
#ifndef KY_CONTROLS_AUDIO_H
#define KY_CONTROLS_AUDIO_H

// Kyrecording tells whether a recording is in progress.
#include "script/global_settings.h"

// Stops the audio clip that is playing, if any.
void KyAudioClipPlayingStop();
// Ends a sound recording in progress.
void KyRecordSoundStop();
// Installs KyRecordSoundStop as the script language's sound recorder
// (script/sound_recorder.h). Once, at engine start-up.
void KyAudioInstallScriptRecorder();

#endif
