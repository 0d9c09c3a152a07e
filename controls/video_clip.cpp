/*
 * Keeps the bytes of a video file in memory as an object that can be saved with its stack,
 * scripted through properties, and written to a temporary file. The bytes arrive through import,
 * load, the text property or a copy, and are stored uninterpreted in m_data with their length in
 * m_size, so the two must change together. Frame rate and scale are optional: a flag for each says
 * whether the record holds it, and save and load must test those flags in the same order.
 */
#include "controls/video_clip.h"

#include <cmath>
#include <cstring>

#include "controls/clip_bytes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/object_stream.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "objects/custom_properties.h"
#include "objects/object_record.h"
#include "objects/stack.h"
#include "services/files.h"

namespace {

// Returns the failing status from the calling method at once. The do/while shape makes it a single
// statement, so it can follow an if without braces, as in save.
#define KY_VIDEO_TRY(p_expression)                          \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

// The scale is stored in 1/65535ths.
constexpr double kScaleUnit = 65535.0;

}  // namespace

KyVideoClip::KyVideoClip() = default;

KyVideoClip::KyVideoClip(const KyVideoClip &p_source)
    : KyObject(p_source), m_scale(p_source.m_scale), m_frame_rate(p_source.m_frame_rate) {
  void *t_copy = nullptr;
  // A constructor cannot report failure, so when memory runs out the copy keeps the other fields
  // but gets no data.
  if (p_source.m_data != nullptr && KyMemoryAllocateCopy(p_source.m_data.get(), p_source.m_size, t_copy)) {
    m_data.reset(static_cast<uint8_t *>(t_copy));
    m_size = p_source.m_size;
  }
}

KyVideoClip::~KyVideoClip() = default;

uint32_t KyVideoClip::gettype() { return kKyObjectTypeVideoClip; }

const char *KyVideoClip::gettypename() { return "videoclip"; }

// Writes tag, base object, data block, optional frame rate, optional scale and custom properties.
// load reads the same sequence but starts after the tag, which its caller must already have
// consumed. Changing the order on one side makes records unreadable.
int KyVideoClip::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  KY_VIDEO_TRY(KyStreamWriteUInt8(kKyVideoClipRecordTag, p_stream));
  KY_VIDEO_TRY(KyObject::save(p_stream, p_no_id, p_want_extended));
  KY_VIDEO_TRY(KyClipWriteBlock(p_stream, m_data.get(), m_data != nullptr ? m_size : 0));
  if (getflag(kKyVideoClipFlagFrameRate)) KY_VIDEO_TRY(KyStreamWriteUInt16(m_frame_rate, p_stream));
  // Truncation can lose a little: 0.5 becomes 32767 and loads as about 0.49999, while 1.0 becomes
  // 65535 and returns exactly.
  if (getflag(kKyVideoClipFlagScale))
    KY_VIDEO_TRY(KyStreamWriteInt32(static_cast<int32_t>(std::trunc(m_scale * kScaleUnit)), p_stream));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

// Adds no fields of the clip's own; frame rate and scale travel in the record that save writes.
int KyVideoClip::saveextended(KyObjectOutputStream &p_stream, bool p_no_id) {
  return KyObjectSaveExtendedBase(this, p_stream, p_no_id);
}

int KyVideoClip::loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) {
  return KyObjectLoadExtendedSkip(this, p_stream, p_version, p_length);
}

int KyVideoClip::load(KyStream *p_stream, const char *p_version) {
  // Must come first, because the flags tested further down decide which optional fields follow in
  // the stream.
  KY_VIDEO_TRY(KyObject::load(p_stream, p_version));
  uint32_t t_size = 0;
  KY_VIDEO_TRY(KyStreamReadUInt32(t_size, p_stream));
  KY_VIDEO_TRY(KyClipReadBlock(p_stream, t_size, m_data));
  m_size = t_size;
  if (getflag(kKyVideoClipFlagFrameRate)) KY_VIDEO_TRY(KyStreamReadUInt16(m_frame_rate, p_stream));
  if (getflag(kKyVideoClipFlagScale)) {
    int32_t t_scale = 0;
    KY_VIDEO_TRY(KyStreamReadInt32(t_scale, p_stream));
    m_scale = t_scale / kScaleUnit;
  }
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  // Reaching the end of the stream while reading custom properties counts as success. An end met
  // in an earlier field is still returned as a failure by the macro.
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

bool KyVideoClip::import(const char *p_name, KyStream *p_stream) {
  // The clip is named after the last path component: "/movies/intro.mov" gives "intro.mov", and a
  // name without a slash is used whole.
  const char *t_slash = strrchr(p_name, '/');
  if (!setname(t_slash != nullptr ? t_slash + 1 : p_name)) return false;
  // Read into locals first, so a failed read leaves the previous bytes and size in place, although
  // the name has been set by then.
  KyOwnedBlock<uint8_t> t_data;
  size_t t_size = 0;
  if (!KyClipReadStream(p_stream, t_data, t_size)) return false;
  m_data = std::move(t_data);
  m_size = static_cast<uint32_t>(t_size);
  return true;
}

// Returns a path that the caller owns and must release with KyMemoryFree; the file itself stays on
// disk. The result is null when there is no data or a step fails, and once the path has been
// copied, a failure also deletes the file and frees the path.
char *KyVideoClip::writetempfile() {
  if (m_data == nullptr || m_size == 0) return nullptr;
  const char *t_made = KySystemGetTempFileName();
  void *t_block = nullptr;
  if (t_made == nullptr || !KyMemoryAllocateCopy(t_made, strlen(t_made) + 1, t_block)) return nullptr;
  char *t_path = static_cast<char *>(t_block);
  KyStream *t_stream = KySystemOpenFile(t_path, "wb", false, 0);
  if (t_stream == nullptr) {
    KySystemDeleteFile(t_path);
    KyMemoryFree(t_path);
    return nullptr;
  }
  const int t_written = KyStreamWrite(m_data.get(), 1, m_size, t_stream);
  // Closed even after a failed write, so the stream is not leaked. The close status counts too,
  // since buffered bytes may reach the disk only at that point.
  const int t_closed = KyStreamClose(t_stream);
  if (t_written != kKyStreamDone || t_closed != kKyStreamDone) {
    KySystemDeleteFile(t_path);
    KyMemoryFree(t_path);
    return nullptr;
  }
  return t_path;
}

KyExecStatus KyVideoClip::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                  bool p_effective) {
  switch (p_which) {
    case kKyPropertySize: r_value.setuintnumber(m_size); return kKyExecStatusNormal;
    case kKyPropertyDontRefresh: r_value.setboolean(getflag(kKyVideoClipFlagDontRefresh)); return kKyExecStatusNormal;
    case kKyPropertyFrameRate:
      // Without the flag the answer is empty rather than a number, so a script can tell an unset
      // rate from a rate of 0.
      if (getflag(kKyVideoClipFlagFrameRate))
        r_value.setuintnumber(m_frame_rate);
      else
        r_value.clear();
      return kKyExecStatusNormal;
    case kKyPropertyScale: r_value.setnumber(m_scale); return kKyExecStatusNormal;
    case kKyPropertyText:
      return r_value.copybytes(m_data.get(), m_data != nullptr ? m_size : 0) ? kKyExecStatusNormal
                                                                              : kKyExecStatusError;
    default: return KyObject::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

KyExecStatus KyVideoClip::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                  bool p_effective) {
  switch (p_which) {
    case kKyPropertyDontRefresh: {
      bool t_on = false;
      if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
        KyExecErrorAdd(kKyErrorVideoClipNotBoolean, 0, 0);
        return kKyExecStatusError;
      }
      setflag(t_on, kKyVideoClipFlagDontRefresh);
      return kKyExecStatusNormal;
    }
    case kKyPropertyFrameRate: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      // Tested before the conversion to a number, because empty means "no frame rate". Only the
      // flag is cleared; the old m_frame_rate remains but is neither reported nor saved.
      if (p_value.getstring().length == 0) {
        setflag(false, kKyVideoClipFlagFrameRate);
        return kKyExecStatusNormal;
      }
      // The limits are those of the 16-bit field. A fraction passes and is cut by the cast, so
      // 29.97 is stored as 29.
      if (!p_value.ensurenumber() || p_value.getnumber() < 0 || p_value.getnumber() > 65535) {
        KyExecErrorAdd(kKyErrorVideoClipNotNumber, 0, 0);
        return kKyExecStatusError;
      }
      m_frame_rate = static_cast<uint16_t>(p_value.getnumber());
      setflag(true, kKyVideoClipFlagFrameRate);
      return kKyExecStatusNormal;
    }
    case kKyPropertyScale:
      if (!p_value.ensurenumber()) {
        KyExecErrorAdd(kKyErrorVideoClipNotNumber, 0, 0);
        return kKyExecStatusError;
      }
      m_scale = p_value.getnumber();
      // Makes save write the scale from now on. Unlike the frame rate, setprop offers no value
      // that turns this flag off again.
      setflag(true, kKyVideoClipFlagScale);
      return kKyExecStatusNormal;
    case kKyPropertyText: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_bytes = p_value.getstring();
      void *t_copy = nullptr;
      // The new bytes are copied before the old block is released, so running out of memory leaves
      // the clip unchanged. An empty string skips the copy and leaves null data with size 0.
      if (t_bytes.length != 0 && !KyMemoryAllocateCopy(t_bytes.chars, t_bytes.length, t_copy))
        return kKyExecStatusError;
      m_data.reset(static_cast<uint8_t *>(t_copy));
      m_size = t_bytes.length;
      return kKyExecStatusNormal;
    }
    default: return KyObject::setprop(p_part_id, p_which, p_value, p_effective);
  }
}

bool KyVideoClip::deleteobject() {
  KyStack *t_stack = getstack();
  // The stack must let go of the clip before the base class deletes it, or its list would keep a
  // dangling pointer. A clip without a parent skips this.
  if (getparent() != nullptr && t_stack != nullptr) t_stack->removevideoclip(this);
  return KyObject::deleteobject();
}

// Hands this clip itself, not a copy, to the default stack; with no default stack nothing happens.
void KyVideoClip::paste() {
  if (Kydefaultstack != nullptr) Kydefaultstack->appendvideoclip(this);
}

// Returns null when the allocation fails. Setting the parent does not add the clip to a stack's
// list; that is left to the caller.
KyVideoClip *KyVideoClipNew(KyObject *p_parent) {
  KyVideoClip *t_clip = KyNew<KyVideoClip>();
  if (t_clip != nullptr) t_clip->setparent(p_parent);
  return t_clip;
}
