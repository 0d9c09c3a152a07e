/*
 * Keeps a stack's sound, reads and writes its record, and plays it through the one output device
 * that the clips share. Both imports and setsound hand their samples to takesound. play opens the
 * device through opendevice, which converts the samples first, and timer repeats play until it
 * answers false, then sends playStopped. The statics describe the sound in the device, whose
 * samples belong to s_device_clip, so takesound and the destructor stop the device before those
 * samples go.
 */
#include "controls/audio_clip.h"

#include <cstring>

#include "controls/clip_bytes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "core/object_stream.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/seam.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/typed_io.h"
#include "objects/custom_properties.h"
#include "objects/interface_state.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "platform/host/pcm_output.h"
#include "script/global_properties.h"
#include "services/system.h"

namespace {

// Leaves the calling method with the first status other than kKyStreamDone, so a record is read or
// written only up to its first failure.
#define KY_CLIP_TRY(p_expression)                           \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

constexpr uint32_t kPollMilliseconds = 250;

// The one output device, and what it plays: the clip, the engine time it
// started and how long the sound lasts (0 while looping).
KyPcmOutput s_device;
// Null when no clip's samples are in the device. The samples of the clip named here must stay in
// place until s_device.stop().
KyAudioClip *s_device_clip = nullptr;
double s_started = 0;
double s_length = 0;
// Read in opendevice alone, so a change while a sound plays counts from the next start.
bool s_looping = false;

double Now() { return static_cast<double>(KySystemGetTime()); }

const char *NameText(KyName *p_name) { return p_name != nullptr ? KyNameGetCString(p_name) : ""; }

// The last "/" part of a name.
const char *LastPart(const char *p_name) {
  const char *t_slash = strrchr(p_name, '/');
  return t_slash != nullptr ? t_slash + 1 : p_name;
}

}  // namespace

bool Kysoundavailable = true;

KyAudioClip::KyAudioClip() = default;

// storedsound gives the imported form when one is kept, so the copy of a clip that has been played
// starts from those samples and is converted again when it first plays.
KyAudioClip::KyAudioClip(const KyAudioClip &p_source) : KyObject(p_source), m_loudness(p_source.m_loudness) {
  // A copy that cannot have the samples stays silent rather than fail.
  if (!m_sound.copyfrom(p_source.storedsound())) m_sound = KySound();
}

KyAudioClip::~KyAudioClip() {
  if (Kycurrentsound == this) {
    stop();
    Kycurrentsound = nullptr;
  }
  // A clip can hold the device without being Kycurrentsound. Its samples are about to be freed, so
  // the device has to let go of them first.
  if (s_device_clip == this) {
    s_device.stop();
    s_device_clip = nullptr;
  }
}

uint32_t KyAudioClip::gettype() { return kKyObjectTypeAudioClip; }

const char *KyAudioClip::gettypename() { return "audioclip"; }

// Record ------------------------------------------------------------------

int KyAudioClip::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // load reads the same fields in the same order, but starts after this tag byte.
  KY_CLIP_TRY(KyStreamWriteUInt8(kKyAudioClipRecordTag, p_stream));
  KY_CLIP_TRY(KyObject::save(p_stream, p_no_id, p_want_extended));
  const KySound &t_sound = storedsound();
  KY_CLIP_TRY(KyClipWriteBlock(p_stream, t_sound.samples.get(), t_sound.samples != nullptr ? t_sound.size : 0));
  KY_CLIP_TRY(KyStreamWriteUInt16(t_sound.format, p_stream));
  KY_CLIP_TRY(KyStreamWriteUInt16(t_sound.channels, p_stream));
  KY_CLIP_TRY(KyStreamWriteUInt16(t_sound.sample_size, p_stream));
  KY_CLIP_TRY(KyStreamWriteUInt16(t_sound.rate, p_stream));
  if (getflag(kKyAudioClipFlagLoudness)) KY_CLIP_TRY(KyStreamWriteUInt16(m_loudness, p_stream));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

int KyAudioClip::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  return KyObjectSaveExtendedBase(this, p_stream, p_no_id);
}

int KyAudioClip::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  return KyObjectLoadExtendedSkip(this, p_stream, p_version, p_length);
}

int KyAudioClip::load(KyStream *p_stream, const char *p_version) {
  // load replaces the samples without stopping the device, so the clip in the device must not be
  // loaded.
  KY_ASSERT(s_device_clip != this);
  KY_CLIP_TRY(KyObject::load(p_stream, p_version));
  uint32_t t_size = 0;
  KY_CLIP_TRY(KyStreamReadUInt32(t_size, p_stream));
  // Filled as a local and moved in once block and format are complete, so a record cut short
  // leaves the old samples in place.
  KySound t_sound;
  KY_CLIP_TRY(KyClipReadBlock(p_stream, t_size, t_sound.samples));
  t_sound.size = t_size;
  KY_CLIP_TRY(KyStreamReadUInt16(t_sound.format, p_stream));
  KY_CLIP_TRY(KyStreamReadUInt16(t_sound.channels, p_stream));
  KY_CLIP_TRY(KyStreamReadUInt16(t_sound.sample_size, p_stream));
  KY_CLIP_TRY(KyStreamReadUInt16(t_sound.rate, p_stream));
  m_sound = std::move(t_sound);
  m_imported = KySound();
  if (getflag(kKyAudioClipFlagLoudness)) KY_CLIP_TRY(KyStreamReadUInt16(m_loudness, p_stream));
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

// Import ------------------------------------------------------------------

bool KyAudioClip::takesound(KySound &x_sound, const char *p_name) {
  // The playing clip's samples are the device's buffer.
  if (s_device_clip == this) {
    s_device.stop();
    s_device_clip = nullptr;
  }
  m_sound = std::move(x_sound);
  // The imported form belongs to the old sound; left here, storedsound would go on saving it.
  m_imported = KySound();
  // The sound has been taken by now, so false here means that the name failed, not the samples. A
  // null name, as from setsound, leaves the clip's name alone; "sounds/ding.wav" gives "ding.wav".
  return p_name == nullptr || setname(LastPart(p_name));
}

bool KyAudioClip::import(const char *p_name, KyStream *p_stream) {
  KyOwnedBlock<uint8_t> t_block;
  size_t t_size = 0;
  if (!KyClipReadStream(p_stream, t_block, t_size)) return false;
  KySound t_sound;
  if (!KySoundDecodeFile(std::move(t_block), t_size, t_sound)) return false;
  return takesound(t_sound, p_name);
}

// The decoder is handed a block it can own, hence the copy. No bytes at all counts as a failure.
bool KyAudioClip::import(const char *p_name, const uint8_t *p_bytes, size_t p_size) {
  void *t_copy = nullptr;
  if (p_size == 0 || !KyMemoryAllocateCopy(p_bytes, p_size, t_copy)) return false;
  KySound t_sound;
  if (!KySoundDecodeFile(KyOwnedBlock<uint8_t>(static_cast<uint8_t *>(t_copy)), p_size, t_sound)) return false;
  return takesound(t_sound, p_name);
}

// Unlike import, this accepts a size of 0: the clip then has null samples, and opendevice cannot
// start it.
bool KyAudioClip::setsound(const uint8_t *p_samples, uint32_t p_size, KyAudioFormat p_format, uint16_t p_channels,
                           uint16_t p_sample_size, uint16_t p_rate) {
  void *t_copy = nullptr;
  if (p_size != 0 && !KyMemoryAllocateCopy(p_samples, p_size, t_copy)) return false;
  KySound t_sound;
  t_sound.samples.reset(static_cast<uint8_t *>(t_copy));
  t_sound.size = p_size;
  t_sound.format = p_format;
  t_sound.channels = p_channels;
  t_sound.sample_size = p_sample_size;
  t_sound.rate = p_rate;
  return takesound(t_sound, nullptr);
}

// Playing -----------------------------------------------------------------

void KyAudioClip::setlooping(bool p_looping) { s_looping = p_looping; }

bool KyAudioClip::isavailable() { return Kysoundavailable; }

bool KyAudioClip::prepare() {
  // While the clip is in the device its samples are being read, and converting them again could
  // change them, so it counts as prepared.
  if (s_device_clip == this) return true;
  return KySoundConvertForOutput(m_sound, m_imported);
}

// Both loudnesses are percentages, so 10000 divides out the two hundreds: 50 overall and 50 for
// the clip give 2500 / 10000, a quarter of kUnityGain. The product is formed in 64 bits to leave
// room before the division.
uint32_t KyAudioClip::gain() const {
  return static_cast<uint32_t>(static_cast<uint64_t>(Kyplayloudness) * m_loudness * KyPcmOutput::kUnityGain / 10000);
}

bool KyAudioClip::opendevice() {
  // An open device counts as success whichever clip is in it, which is why play compares
  // s_device_clip before it ends the sound.
  if (s_device.isopen()) return true;
  if (!prepare() || m_sound.samples == nullptr) return false;
  const uint32_t t_gain = gain();
  // Taken after prepare, since the conversion works on m_sound itself.
  const KyPcmFormat t_format = {m_sound.channels, m_sound.rate, m_sound.sample_size};
  if (!s_device.start(t_format, m_sound.samples.get(), m_sound.size, s_looping, t_gain)) return false;
  s_device_clip = this;
  s_started = Now();
  s_length = s_looping ? 0 : m_sound.duration();
  return true;
}

// Uses Kydefaultstack because play records Kysoundstack only once the device has opened. Without a
// card or a screen no notice is queued.
void KyAudioClip::queueendnotice() {
  KyStack *t_stack = Kydefaultstack;
  KyObject *t_card = t_stack != nullptr ? t_stack->getcurrentcard() : nullptr;
  if (t_card == nullptr || Kyscreen == nullptr) return;
  KyParameter *t_parameters = nullptr;
  if (!KySeam<KyScreenServices>().newtextparameters(NameText(getname()), nullptr, t_parameters)) return;
  // The message falls due when the sound would have ended: at time 100 with a duration of 3, at
  // 103.
  Kyscreen->queuemessage(t_card, Kyname_playStopped, Now() + m_sound.duration(), t_parameters);
}

bool KyAudioClip::play() {
  if (!opendevice()) {
    queueendnotice();
    return false;
  }
  // Recorded once per sound, so the end is reported to the stack it began in even if the default
  // stack changes meanwhile.
  if (Kysoundstack == nullptr) Kysoundstack = Kydefaultstack;
  // Done when the device has sent everything and the sound has lasted its
  // length, whichever comes later.
  if (s_device_clip == this && s_device.isdone() && Now() >= s_started + s_length) {
    // A sound started at 100 with a length of 3 gets here on the first call at or after 103, even
    // if the device was done earlier.
    stop();
    return false;
  }
  return true;
}

// The poll is cancelled before the device closes, so that it cannot start the sound again.
// Clearing Kycurrentsound and sending playStopped are left to the caller.
void KyAudioClip::stop() {
  if (Kyscreen != nullptr) Kyscreen->cancelmessages(this, nullptr);
  if (s_device.isopen()) {
    s_device.stop();
    s_device_clip = nullptr;
  }
}

void KyAudioClip::timer(KyName *, KyParameter *) {
  if (play()) {
    if (Kyscreen != nullptr) Kyscreen->addtimer(this, Kyname_internal, kPollMilliseconds);
    return;
  }
  // Another sound may be current by now; only this clip's own entry is cleared.
  if (Kycurrentsound == this) Kycurrentsound = nullptr;
  KyStack *t_stack = Kysoundstack;
  Kysoundstack = nullptr;
  // Told while the stack is there (it clears Kysoundstack when it goes),
  // open or not: a stack run without a window hears the end as well.
  if (t_stack != nullptr && t_stack->getcurrentcard() != nullptr)
    t_stack->getcurrentcard()->messagewithstring(Kyname_playStopped, KyStringSliceFromCString(NameText(getname())));
  // Must stay the last step, as no member may be touched after it.
  if (m_temporary) delete this;
}

// Properties ----------------------------------------------------------------

KyExecStatus KyAudioClip::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                  bool p_effective) {
  switch (p_which) {
    case kKyPropertyPlayLoudness: r_value.setuintnumber(m_loudness); return kKyExecStatusNormal;
    case kKyPropertyPlayDestination:
      r_value.setstaticcstring(getflag(kKyAudioClipFlagExternal) ? "external" : "internal");
      return kKyExecStatusNormal;
    case kKyPropertySize: r_value.setuintnumber(storedsound().size); return kKyExecStatusNormal;
    default: return KyObject::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

KyExecStatus KyAudioClip::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                  bool p_effective) {
  switch (p_which) {
    case kKyPropertyPlayLoudness: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_text = p_value.getstring();
      if (!p_value.ensurenumber() || p_value.getnumber() < -32768.0 || p_value.getnumber() > 32767.0) {
        KyExecErrorAdd(kKyErrorAudioClipLoudness, 0, 0, t_text);
        return kKyExecStatusError;
      }
      // Numbers from -32768 to 32767 are accepted and then held to 0..100: 250 is stored as 100
      // and -5 as 0, while 40000 is an error. Fractions are cut, so 99.9 becomes 99.
      const int32_t t_loudness = static_cast<int32_t>(p_value.getnumber());
      m_loudness = static_cast<uint16_t>(t_loudness > 100 ? 100 : t_loudness < 0 ? 0 : t_loudness);
      // save and load go by this flag to tell whether the record has a loudness, so it must follow
      // the value. Without it a newly made clip keeps its initial 100.
      setflag(m_loudness != 100, kKyAudioClipFlagLoudness);
      // Heard at once while the clip plays.
      if (s_device_clip == this) s_device.setgain(gain());
      return kKyExecStatusNormal;
    }
    case kKyPropertyPlayDestination: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_text = p_value.getstring();
      // Only "external", in upper or lower case, raises the flag; other text means internal and is
      // no error.
      setflag(t_text.length == 8 && KyMemoryCompareCaseless(t_text.chars, "external", 8) == 0,
              kKyAudioClipFlagExternal);
      return kKyExecStatusNormal;
    }
    default: return KyObject::setprop(p_part_id, p_which, p_value, p_effective);
  }
}

bool KyAudioClip::deleteobject() {
  KyStack *t_stack = getstack();
  // The stack's list must drop the clip before the base class deletes it.
  if (getparent() != nullptr && t_stack != nullptr) t_stack->removeaudioclip(this);
  return KyObject::deleteobject();
}

void KyAudioClip::paste() {
  if (Kydefaultstack != nullptr) Kydefaultstack->appendaudioclip(this);
}

void KyAudioClipVolume::volumechanged() {
  // Asks the clip in the device, which need not be Kycurrentsound. With none there is nothing to
  // do, for opendevice works out the gain at each start.
  if (s_device_clip != nullptr) s_device.setgain(s_device_clip->gain());
}

KyAudioClip *KyAudioClipNew(KyObject *p_parent) {
  KyAudioClip *t_clip = KyNew<KyAudioClip>();
  if (t_clip != nullptr) t_clip->setparent(p_parent);
  return t_clip;
}
