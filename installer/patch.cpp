// The patch applier: one pass over the control triples, building the new
// file in a fixed buffer that is written out whenever it fills.
//
// Rules enforced here:
// - the header's blocks must lie within the patch, and the new size cannot
//   exceed the diff and extra bytes together (every new byte comes from one
//   of them), so a hostile header is refused before anything is built;
// - a diff run that passes its block or the new size fails the patch; so do
//   negative lengths, and running out of whole triples before the new size
//   is reached; an extra run that would pass either is skipped together
//   with its triple's seek;
// - positions are kept in 64 bits, so no length or seek can wrap them; the
//   base position may wander outside the base, where diff bytes are taken as
//   they are.
#include "installer/patch.h"

#include "core/memory.h"
#include "core/stream.h"
#include "installer/byte_order.h"
#include "installer/payload_archive.h"
#include "services/replacement_file.h"

namespace {

const uint32_t kHeaderSize = 16;
const uint32_t kTripleSize = 12;
const uint32_t kBufferSize = 65536;

bool NewBuffer(KyOwnedBlock<uint8_t> &r_buffer) {
  uint8_t *t_buffer;
  if (!KyMemoryAllocate(kBufferSize, t_buffer)) return false;
  r_buffer.reset(t_buffer);
  return true;
}

class Applier {
 public:
  Applier(KyPatchInput &p_patch, KyPatchInput &p_base, KyPatchOutput &p_output)
      : m_patch(p_patch), m_base(p_base), m_output(p_output) {}

  bool run() {
    if (!readheader()) return false;
    if (!NewBuffer(m_output_buffer) || !NewBuffer(m_base_buffer)) return false;
    if (!m_output.rewind()) return false;
    uint32_t t_triples = m_control / 4 / 3;
    uint32_t t_next = 0;
    while (m_new < m_new_size) {
      if (t_next == t_triples) return false;
      int32_t t_diff, t_extra, t_seek;
      if (!readtriple(t_next++, t_diff, t_extra, t_seek)) return false;
      if (t_diff < 0 || t_extra < 0) return false;
      if (!copydiff(uint32_t(t_diff))) return false;
      // Extra bytes that would pass the new size or their block are skipped
      // with the triple's seek, and the next triple goes on from here.
      if (!extrafits(uint32_t(t_extra))) continue;
      if (!copyextra(uint32_t(t_extra))) return false;
      m_base_position += t_seek;
    }
    return flush();
  }

 private:
  bool readheader() {
    uint32_t t_patch_size;
    if (!m_patch.seek(0) || !m_patch.readuint32(m_control) || !m_patch.readuint32(m_diff_size) ||
        !m_patch.readuint32(m_extra_size) || !m_patch.readuint32(m_new_size) || !m_patch.getsize(t_patch_size) ||
        !m_base.getsize(m_base_size))
      return false;
    if (uint64_t(kHeaderSize) + m_control + m_diff_size + m_extra_size > t_patch_size) return false;
    if (m_new_size > uint64_t(m_diff_size) + m_extra_size) return false;
    return true;
  }

  bool readtriple(uint32_t p_index, int32_t &r_diff, int32_t &r_extra, int32_t &r_seek) {
    uint8_t t_bytes[kTripleSize];
    if (!m_patch.seek(kHeaderSize + p_index * kTripleSize) || !m_patch.read(t_bytes, kTripleSize)) return false;
    r_diff = int32_t(KyReadBigEndian32(t_bytes));
    r_extra = int32_t(KyReadBigEndian32(t_bytes + 4));
    r_seek = int32_t(KyReadBigEndian32(t_bytes + 8));
    return true;
  }

  bool copydiff(uint32_t p_length) {
    if (m_new + p_length > m_new_size || m_diff + p_length > m_diff_size) return false;
    while (p_length > 0) {
      uint32_t t_count = room(p_length);
      uint8_t *t_target = m_output_buffer.get() + m_filled;
      if (!m_patch.seek(uint32_t(kHeaderSize + m_control + m_diff)) || !m_patch.read(t_target, t_count))
        return false;
      if (!addbase(t_target, t_count)) return false;
      m_diff += t_count;
      m_base_position += t_count;
      if (!advance(t_count)) return false;
      p_length -= t_count;
    }
    return true;
  }

  // Adds the base bytes under [base position, + count) that lie inside the
  // base.
  bool addbase(uint8_t *x_bytes, uint32_t p_count) {
    int64_t t_from = m_base_position > 0 ? m_base_position : 0;
    int64_t t_to = m_base_position + p_count;
    if (t_to > int64_t(m_base_size)) t_to = m_base_size;
    if (t_from >= t_to) return true;
    uint32_t t_count = uint32_t(t_to - t_from);
    if (!m_base.seek(uint32_t(t_from)) || !m_base.read(m_base_buffer.get(), t_count)) return false;
    uint8_t *t_bytes = x_bytes + (t_from - m_base_position);
    for (uint32_t i = 0; i < t_count; i++) t_bytes[i] = uint8_t(t_bytes[i] + m_base_buffer.get()[i]);
    return true;
  }

  bool extrafits(uint32_t p_length) const {
    return m_new + p_length <= m_new_size && m_extra + p_length <= m_extra_size;
  }

  bool copyextra(uint32_t p_length) {
    while (p_length > 0) {
      uint32_t t_count = room(p_length);
      if (!m_patch.seek(uint32_t(kHeaderSize + m_control + m_diff_size + m_extra)) ||
          !m_patch.read(m_output_buffer.get() + m_filled, t_count))
        return false;
      m_extra += t_count;
      if (!advance(t_count)) return false;
      p_length -= t_count;
    }
    return true;
  }

  uint32_t room(uint32_t p_wanted) const {
    uint32_t t_room = kBufferSize - m_filled;
    return p_wanted < t_room ? p_wanted : t_room;
  }

  bool advance(uint32_t p_count) {
    m_filled += p_count;
    m_new += p_count;
    return m_filled < kBufferSize || flush();
  }

  bool flush() {
    if (m_filled > 0 && !m_output.write(m_output_buffer.get(), m_filled)) return false;
    m_filled = 0;
    return true;
  }

  KyPatchInput &m_patch;
  KyPatchInput &m_base;
  KyPatchOutput &m_output;
  KyOwnedBlock<uint8_t> m_output_buffer;
  KyOwnedBlock<uint8_t> m_base_buffer;
  uint32_t m_filled = 0;
  uint32_t m_control = 0;
  uint32_t m_diff_size = 0;
  uint32_t m_extra_size = 0;
  uint32_t m_new_size = 0;
  uint32_t m_base_size = 0;
  uint64_t m_new = 0;
  uint64_t m_diff = 0;
  uint64_t m_extra = 0;
  int64_t m_base_position = 0;
};

}  // namespace

bool KyPatchMemoryInput::getsize(uint32_t &r_size) {
  r_size = m_size;
  return true;
}

bool KyPatchMemoryInput::read(void *r_destination, uint32_t p_count) {
  if (p_count > m_size - m_position) return false;
  if (p_count > 0) KyMemoryCopy(r_destination, m_bytes + m_position, p_count);
  m_position += p_count;
  return true;
}

bool KyPatchMemoryInput::readuint32(uint32_t &r_value) {
  if (m_size - m_position < 4) return false;
  r_value = KyReadBigEndian32(m_bytes + m_position);
  m_position += 4;
  return true;
}

bool KyPatchMemoryInput::seek(uint32_t p_position) {
  if (p_position > m_size) return false;
  m_position = p_position;
  return true;
}

bool KyPatchStreamOutput::rewind() { return KyStreamSeekAbsolute(m_stream, 0) == kKyStreamDone; }

bool KyPatchStreamOutput::write(const void *p_bytes, uint32_t p_count) {
  return KyStreamWrite(p_bytes, 1, p_count, m_stream) == kKyStreamDone;
}

bool KyPatchStreamOutput::writeuint32(uint32_t p_value) {
  uint8_t t_bytes[4];
  KyPutBigEndian32(t_bytes, p_value);
  return write(t_bytes, 4);
}

bool KyPatchApply(KyPatchInput &p_patch, KyPatchInput &p_base, KyPatchOutput &p_output) {
  Applier t_applier(p_patch, p_base, p_output);
  return t_applier.run();
}

bool KyPatchApplyToFile(KyPatchInput &p_patch, KyPatchInput &p_base, const char *p_path) {
  KyReplacementFile t_file;
  if (!t_file.begin(p_path)) return false;
  KyPatchStreamOutput t_output(t_file.stream());
  if (!KyPatchApply(p_patch, p_base, t_output)) return false;
  return t_file.commit();
}

bool KyPayloadArchivePatch(KyPayloadArchive *p_archive, const char *p_patch_item, const char *p_base_item,
                           const char *p_path) {
  uint8_t *t_patch_bytes = nullptr;
  uint32_t t_patch_size = 0;
  if (!KyPayloadArchiveExtractToMemory(p_archive, p_patch_item, t_patch_bytes, t_patch_size)) return false;
  KyOwnedBlock<uint8_t> t_patch_block(t_patch_bytes);
  uint8_t *t_base_bytes = nullptr;
  uint32_t t_base_size = 0;
  if (!KyPayloadArchiveExtractToMemory(p_archive, p_base_item, t_base_bytes, t_base_size)) return false;
  KyOwnedBlock<uint8_t> t_base_block(t_base_bytes);
  KyPatchMemoryInput t_patch(t_patch_bytes, t_patch_size);
  KyPatchMemoryInput t_base(t_base_bytes, t_base_size);
  return KyPatchApplyToFile(t_patch, t_base, p_path);
}
