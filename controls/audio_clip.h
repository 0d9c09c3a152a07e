// KyAudioClip: a sound kept inside a stack (type 42, record tag 20). It is
// no control: the stack holds its clips in a list of their own.
//
// One sound plays at a time, through the one output device: the clip that
// plays is Kycurrentsound, its samples are the device's buffer until it
// stops, and the clip polls itself every 250 ms ("internal") until the
// device is done and the sound has lasted its length on the engine clock;
// then "playStopped" goes to the current card of Kysoundstack.
//
// Rules kept here:
// - samples are converted for output when first played: mu-law is kept as
//   imported beside the converted copy, linear samples change in place; a
//   save writes the imported form when one is kept;
// - the samples of the playing clip do not change until the device stops;
// - a device that cannot open still ends the sound: "playStopped" is queued
//   for the time the sound would have ended.
//
// Main thread only (the device's writer thread reads the samples alone).
#ifndef KY_CONTROLS_AUDIO_CLIP_H
#define KY_CONTROLS_AUDIO_CLIP_H

#include <cstddef>
#include <cstdint>

#include "controls/sound_data.h"
#include "objects/object.h"
#include "script/sound_volume.h"

enum : uint32_t {
  kKyAudioClipRecordTag = 20,
  kKyAudioClipFlagLoudness = 0x4000,
  kKyAudioClipFlagExternal = 0x8000,
};

// playLoudness given something other than a number.
enum : uint16_t { kKyErrorAudioClipLoudness = 5 };

class KyAudioClip : public KyObject {
 public:
  KyAudioClip();
  // Copies the sound and loudness, not the kept imported form nor the
  // temporary flag.
  KyAudioClip(const KyAudioClip &p_source);
  KyAudioClip &operator=(const KyAudioClip &) = delete;
  ~KyAudioClip() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;
  bool deleteobject() override;
  void paste() override;

  // Reads the whole stream as a sound file and takes the last "/" part of
  // the name as the clip's name; false when the stream cannot be read or
  // the file is refused (the clip then keeps its sound).
  bool import(const char *p_name, KyStream *p_stream);
  // The same for sound file bytes in memory (copied).
  bool import(const char *p_name, const uint8_t *p_bytes, size_t p_size);
  // Samples already decoded, in the clip's terms (copied); for converters.
  bool setsound(const uint8_t *p_samples, uint32_t p_size, KyAudioFormat p_format, uint16_t p_channels,
                uint16_t p_sample_size, uint16_t p_rate);

  // Starts the device, or continues: true while the sound still plays.
  bool play();
  // Converts for output and opens the device; true when started, or when
  // the device is busy already. (Named apart from the object's open.)
  bool opendevice();
  // Converts for output without sounding (prepare).
  bool prepare();
  // Cancels the poll and closes the device.
  void stop();

  void settemporary() { m_temporary = true; }
  bool istemporary() const { return m_temporary; }
  static void setlooping(bool p_looping);
  static bool isavailable();
  bool isplaying() const { return true; }

  const KySound &getsound() const { return m_sound; }
  uint16_t getloudness() const { return m_loudness; }
  // The device gain it plays at: the overall playLoudness times its own.
  uint32_t gain() const;

 private:
  // The sound as a file holds it: the kept imported form, else the sound.
  const KySound &storedsound() const { return m_imported.empty() ? m_sound : m_imported; }
  bool takesound(KySound &x_sound, const char *p_name);
  void queueendnotice();

  KySound m_sound;
  KySound m_imported;
  bool m_temporary = false;
  uint16_t m_loudness = 100;
};

// A new clip, unread, its parent the stack.
KyAudioClip *KyAudioClipNew(KyObject *p_parent);

// The global playLoudness reaching the sound playing.
class KyAudioClipVolume : public KySoundVolume {
 public:
  void volumechanged() override;
};

#endif
