// What the global playLoudness needs of the sound output, which comes with
// the audio clips above the script language: hearing a new overall
// loudness at once.
//
// Contract: volumechanged is called after Kyplayloudness (0 to 100) took a
// new value; the sound playing, if any, is heard at the new loudness from
// then on, and a sound started later takes it anyway. Implemented by the
// controls, registered once by the program (core/seam.h).
//
// Main thread only.
#ifndef KY_SCRIPT_SOUND_VOLUME_H
#define KY_SCRIPT_SOUND_VOLUME_H

class KySoundVolume {
 public:
  virtual ~KySoundVolume() = default;
  virtual void volumechanged() = 0;
};

#endif
