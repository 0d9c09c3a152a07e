// Sound playback and recording as the engine's shutdown sees them.
#ifndef KY_CONTROLS_AUDIO_H
#define KY_CONTROLS_AUDIO_H

// A sound recording is in progress.
extern bool Kyrecording;

// Stops the audio clip that is playing, if any.
void KyAudioClipPlayingStop();
// Ends a sound recording in progress.
void KyRecordSoundStop();

#endif
