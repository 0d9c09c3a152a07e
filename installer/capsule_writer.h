// KyCapsuleWriter: makes capsules the reader of capsule.h accepts, for the
// packing tool and for tests.
//
// Sections are laid out as the reader cuts them: a big-endian header word
// (the extended two-word form when the type is 128 or more or the length
// 16 MiB or more), the content, zero padding to a multiple of 4. The
// inflated stream is then raw-deflated and finished the way the reader needs
// it: zero bytes after the deflate data so that the total is a multiple of
// 4 once four trailing bytes are added, then the four trailing bytes (which
// the reader never inflates).
//
// The ".project" section of an installer holds a 32-bit little-endian length
// word L and the capsule: whole (L is the capsule's length plus 4), or in
// the split form (L is -1), where the section is 4096 bytes, holding the
// capsule's first 2044 and last 2048 bytes, and the rest goes into a file
// named after the executable with ".dat" appended.
#ifndef KY_INSTALLER_CAPSULE_WRITER_H
#define KY_INSTALLER_CAPSULE_WRITER_H

#include <cstdint>

#include "core/memory.h"

struct KyCapsuleWriter;

enum : uint32_t {
  // The types of an installer's capsule.
  kKyCapsuleSectionEpilogue = 0,
  kKyCapsuleSectionPrologue = 1,
  kKyCapsuleSectionChecksum = 2,
  kKyCapsuleSectionProjectStack = 3,
  kKyCapsuleSectionAuxiliaryStack = 6,
  kKyCapsuleSectionStartupScript = 8,
  // The largest type a header can carry (31 bits).
  kKyCapsuleMaxSectionType = 0x7FFFFFFF,
  // The split form: the section's size, and where the capsule's tail sits.
  kKyCapsuleSplitSectionSize = 4096,
  kKyCapsuleSplitHeadSize = 2044,
  kKyCapsuleSplitTailOffset = 2048,
  kKyCapsuleSplitTailSize = 2048,
  // The smallest capsule the split form can carry (the .dat file empty).
  kKyCapsuleSplitMinimum = kKyCapsuleSplitHeadSize + kKyCapsuleSplitTailSize,
};

bool KyCapsuleWriterCreate(KyCapsuleWriter *&r_writer);
// Null is ignored.
void KyCapsuleWriterDestroy(KyCapsuleWriter *p_writer);
// Appends a section: header, content and padding. False for a type above
// kKyCapsuleMaxSectionType, a stream that would pass 4 GiB, or want of memory.
bool KyCapsuleWriterAddSection(KyCapsuleWriter *p_writer, uint32_t p_type, const void *p_bytes, uint32_t p_length);
// Appends a checksum section holding the MD5 of everything appended so far.
bool KyCapsuleWriterAddChecksum(KyCapsuleWriter *p_writer);
// Appends bytes to the inflated stream as they are (for capsules that break
// the rules on purpose).
bool KyCapsuleWriterAddRaw(KyCapsuleWriter *p_writer, const void *p_bytes, uint32_t p_length);
// The inflated stream so far.
const uint8_t *KyCapsuleWriterGetStream(KyCapsuleWriter *p_writer, uint32_t &r_length);
// The capsule: the stream raw-deflated at the zlib level (0 stores, 9 packs
// hardest), padded and followed by four trailing bytes, as a new block.
bool KyCapsuleWriterFinish(KyCapsuleWriter *p_writer, int p_level, KyOwnedBlock<uint8_t> &r_bytes,
                           uint32_t &r_length);

// The whole ".project" section for a capsule; false when L would not fit a
// signed 32-bit word, or would be 16 or less (the reader takes that for a
// corrupted installer).
bool KyCapsuleMakeProjectSection(const uint8_t *p_capsule, uint32_t p_length, KyOwnedBlock<uint8_t> &r_section,
                                 uint32_t &r_section_length);
// The split form: a section of kKyCapsuleSplitSectionSize bytes and the
// bytes of the ".dat" file (null when empty). False for a capsule shorter
// than kKyCapsuleSplitMinimum.
bool KyCapsuleMakeSplitProject(const uint8_t *p_capsule, uint32_t p_length, KyOwnedBlock<uint8_t> &r_section,
                               KyOwnedBlock<uint8_t> &r_dat, uint32_t &r_dat_length);

#endif
