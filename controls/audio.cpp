#include "controls/audio.h"

bool Kyrecording;

// Audio clips and recording come with the media controls; until then nothing
// can play or record.
void KyAudioClipPlayingStop() {}
void KyRecordSoundStop() { Kyrecording = false; }
