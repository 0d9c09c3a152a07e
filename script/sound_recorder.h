// What the recording settings need of the sound recorder, which comes with
// the media controls above the script language: ending a recording that is
// in progress (Kyrecording, script/global_settings.h, tells whether one is).
//
// Contract: the controls install the recorder once at engine start-up;
// until then nothing can record and stop does nothing. After stop the
// recording has ended and Kyrecording is false.
//
// Main thread only.
#ifndef KY_SCRIPT_SOUND_RECORDER_H
#define KY_SCRIPT_SOUND_RECORDER_H

class KySoundRecorder {
 public:
  virtual void stop() = 0;

 protected:
  ~KySoundRecorder() = default;
};

void KySoundRecorderInstall(KySoundRecorder *p_recorder);
// Ends the recording through the installed recorder, if there is one.
void KySoundRecorderStop();

#endif
