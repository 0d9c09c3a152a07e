// KyVideoClip: the bytes of a movie file kept inside a stack (type 43,
// record tag 21). It never decodes them: to show one, the play command
// writes them to a temporary file for a player.
//
// Main thread only.
#ifndef KY_CONTROLS_VIDEO_CLIP_H
#define KY_CONTROLS_VIDEO_CLIP_H

#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "objects/object.h"

enum : uint32_t {
  kKyVideoClipRecordTag = 21,
  kKyVideoClipFlagFrameRate = 0x4000,
  kKyVideoClipFlagScale = 0x8000,
  kKyVideoClipFlagDontRefresh = 0x10000,
};

enum : uint16_t {
  kKyErrorVideoClipNotBoolean = 352,
  kKyErrorVideoClipNotNumber = 354,
};

class KyVideoClip : public KyObject {
 public:
  KyVideoClip();
  // Copies the frame rate, scale and data.
  KyVideoClip(const KyVideoClip &p_source);
  KyVideoClip &operator=(const KyVideoClip &) = delete;
  ~KyVideoClip() override;

  uint32_t gettype() override;
  const char *gettypename() override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int saveextended(KyObjectOutputStream &p_stream, bool p_no_id) override;
  int load(KyStream *p_stream, const char *p_version) override;
  int loadextended(KyObjectInputStream &p_stream, const char *p_version, uint32_t p_length) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                       bool p_effective) override;
  bool deleteobject() override;
  void paste() override;

  // Takes the last "/" part of the name as the clip's name and the whole
  // stream as its data; false when the stream cannot be read (the data is
  // then as it was).
  bool import(const char *p_name, KyStream *p_stream);
  // The data in a new temporary file, whose path the caller owns (and
  // deletes); null when there is no data or the file cannot be written
  // (nothing is left behind then).
  char *writetempfile();

  double getscale() const { return m_scale; }
  uint32_t getsize() const { return m_size; }
  const uint8_t *getdata() const { return m_data.get(); }

 private:
  double m_scale = 1.0;
  uint16_t m_frame_rate = 0;
  KyOwnedBlock<uint8_t> m_data;
  uint32_t m_size = 0;
};

// A new clip, unread, its parent the stack.
KyVideoClip *KyVideoClipNew(KyObject *p_parent);

#endif
