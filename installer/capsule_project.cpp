// The installer's capsule sections and the ".project" section around them.
#include "installer/capsule_project.h"

#include "core/cstring.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "installer/byte_order.h"
#include "installer/capsule.h"
#include "installer/capsule_writer.h"
#include "installer/startup.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"

namespace {

// Feeds an installer's capsule to the capsule reader and acts on each section that comes back.
// KyInstallerReadCapsule checks the length word, queues the capsule in one piece or three, and
// runs the reader with KyInstallerHandleCapsuleSection as its callback. The two share a
// KyInstallerCapsuleState, whose project_stack and epilogue_seen enforce the section order and
// whose scripts outlive the read. Any false from the handler is a refusal, with its reason put in
// the result.
enum : uint32_t {
  kMinimumProjectWord = 16,
  kChecksumSize = 16,
};

// Returns false in every case, so a caller can report and fail in one statement; without a result
// variable the failure still stands, only its text is lost.
bool Refuse(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(p_text));
  return false;
}

bool KeepScript(KyInstallerCapsuleState &x_state, uint32_t p_length, KyStream *p_stream) {
  // One byte more than the section, so a text without its NUL still ends.
  char *t_block = nullptr;
  // With a 32-bit size_t, UINT32_MAX + 1 would wrap to 0 and the NUL would be written outside the
  // block.
  if (p_length == UINT32_MAX || !KyMemoryAllocate(size_t(p_length) + 1, t_block)) return false;
  KyOwnedBlock<char> t_text(t_block);
  if (KyStreamReadExactly(t_block, p_length, p_stream) != kKyStreamDone) return false;
  t_block[p_length] = '\0';
  return x_state.startup_scripts.append(std::move(t_text));
}

}  // namespace

bool KyInstallerHandleCapsuleSection(void *p_state, const uint8_t p_digest[16], uint32_t p_type, uint32_t p_length,
                                     KyStream *p_stream) {
  KyInstallerCapsuleState &t_state = *static_cast<KyInstallerCapsuleState *>(p_state);
  // Tested before the type is looked at, so even a second epilogue is refused.
  if (t_state.epilogue_seen) return Refuse("unexpected data encountered");
  switch (p_type) {
    case kKyCapsuleSectionEpilogue:
      t_state.epilogue_seen = true;
      return true;
    case kKyCapsuleSectionPrologue: {
      uint8_t t_byte;
      if (KyStreamReadExactly(&t_byte, 1, p_stream) != kKyStreamDone) return Refuse("failed to read project prologue");
      return true;
    }
    case kKyCapsuleSectionChecksum: {
      uint8_t t_sum[kChecksumSize];
      if (KyStreamReadExactly(t_sum, kChecksumSize, p_stream) != kKyStreamDone)
        return Refuse("failed to read project checksum");
      if (!KyMemoryEqual(t_sum, p_digest, kChecksumSize)) return Refuse("project checksum mismatch");
      return true;
    }
    case kKyCapsuleSectionProjectStack: {
      // A second one would replace the first and every stack read since.
      if (t_state.project_stack != nullptr) return Refuse("second project stack encountered");
      KyStack *t_stack = nullptr;
      if (Kydispatcher == nullptr || Kydispatcher->readstartup(p_stream, t_stack) != kKyDispatcherFileDone ||
          t_stack == nullptr)
        return Refuse("failed to read project stack");
      // Reached only after a successful read, so a failed one leaves the state and both globals as
      // they were.
      t_state.project_stack = t_stack;
      Kydefaultstack = t_stack;
      Kyhomestack = t_stack;
      return true;
    }
    case kKyCapsuleSectionAuxiliaryStack: {
      // Besides keeping the order, this covers the call below: the handler sets project_stack only
      // after finding Kydispatcher non-null.
      if (t_state.project_stack == nullptr) return Refuse("section encountered before project stack");
      KyStack *t_stack = nullptr;
      if (Kydispatcher->loadfile(nullptr, nullptr, p_stream, t_stack) != kKyDispatcherFileDone || t_stack == nullptr)
        return Refuse("failed to read auxillary stack");
      return true;
    }
    case kKyCapsuleSectionStartupScript: {
      if (t_state.project_stack == nullptr) return Refuse("section encountered before project stack");
      if (!KeepScript(t_state, p_length, p_stream)) return Refuse("failed to read startup script");
      return true;
    }
    default:
      return Refuse("unrecognized section encountered");
  }
}

bool KyInstallerReadCapsule(const uint8_t *p_section, uint64_t p_section_length, const char *p_engine_path,
                            KyInstallerCapsuleState &x_state) {
  if (p_section == nullptr || p_section_length < 4) return Refuse(kKyInstallerCorrupted);
  uint32_t t_word = KyReadLittleEndian32(p_section);
  if (t_word <= kMinimumProjectWord) return Refuse(kKyInstallerCorrupted);
  // Any word with the top bit set selects the split form, not just the 0xFFFFFFFF that
  // KyCapsuleMakeSplitProject writes.
  bool t_split = (t_word & 0x80000000u) != 0;
  // The section must hold what the word says it holds.
  if (t_split ? p_section_length < kKyCapsuleSplitSectionSize : t_word > p_section_length)
    return Refuse(kKyInstallerCorrupted);

  KyCapsule *t_capsule = nullptr;
  if (!KyCapsuleOpen(KyInstallerHandleCapsuleSection, &x_state, t_capsule)) return false;
  bool t_queued;
  if (!t_split) {
    // The word counts its own 4 bytes: a word of 1004 queues 1000 bytes, and anything in the
    // section beyond them is ignored.
    t_queued = KyCapsuleAddBytes(t_capsule, p_section + 4, t_word - 4, true);
  } else {
    char *t_path = nullptr;
    bool t_named = p_engine_path != nullptr && KyCStringFormat(t_path, "%s.dat", p_engine_path);
    KyOwnedBlock<char> t_owned_path(t_path);
    // The pieces must be queued in capsule order: section bytes 4 to 2047, the ".dat" file, then
    // section bytes 2048 to 4095. The chain stops at the first failure, and only the last piece is
    // passed true.
    t_queued = t_named && KyCapsuleAddBytes(t_capsule, p_section + 4, kKyCapsuleSplitHeadSize, false) &&
               KyCapsuleAddFile(t_capsule, t_path, 0, false) &&
               KyCapsuleAddBytes(t_capsule, p_section + kKyCapsuleSplitTailOffset, kKyCapsuleSplitTailSize, true);
  }
  bool t_read = t_queued && KyCapsuleProcess(t_capsule);
  // Closed before the outcome is tested, so a failed read releases the reader too.
  KyCapsuleClose(t_capsule);
  if (!t_read) return false;
  // A capsule holding, say, only an epilogue reads without error, so the stack needs its own test.
  if (x_state.project_stack == nullptr) return Refuse("missing project stack");
  return true;
}

void KyInstallerCapsuleStateFree(KyInstallerCapsuleState &x_state) {
  x_state.project_stack = nullptr;
  // Left true, this would make the next read with the same state refuse its first section.
  x_state.epilogue_seen = false;
  x_state.startup_scripts.clear();
}
