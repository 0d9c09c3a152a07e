// The patch applier: rebuilds a new file from a base file and a patch.
//
// Patch form (numbers big-endian, 32 bits; counts in bytes):
//   0   control bytes K
//   4   diff bytes D
//   8   extra bytes X
//   12  new size N
//   16  control block: K / 4 signed values, taken three at a time
//   16 + K      diff block
//   16 + K + D  extra block
// Each control triple {diff length, extra length, seek} copies diff length
// bytes of the diff block, each added (modulo 256) to the base byte at the
// same distance from the base position (bytes whose base index lies outside
// the base stay as the diff gave them); then copies extra length bytes of the
// extra block as they are; then moves the base position by seek.
//
// A patch is applied whole or not at all: every run must lie within its
// block and within the new size, and the triples must build exactly N bytes;
// otherwise the patch fails. The new file is built in pieces through a fixed
// buffer and written as it goes, so memory does not grow with the file: the
// output is expected to be a replacement file that is put in place only when
// the applier succeeds (KyPatchApplyToFile).
#ifndef KY_INSTALLER_PATCH_H
#define KY_INSTALLER_PATCH_H

#include <cstdint>

struct KyStream;
struct KyPayloadArchive;

// The reader the applier takes the patch and the base through. Both start at
// position 0; the applier moves through them with seek.
class KyPatchInput {
 public:
  virtual bool getsize(uint32_t &r_size) = 0;
  // Exactly n bytes, or failure.
  virtual bool read(void *r_destination, uint32_t p_count) = 0;
  // Four bytes, big-endian.
  virtual bool readuint32(uint32_t &r_value) = 0;
  // Moves to a position from the start; false beyond the end.
  virtual bool seek(uint32_t p_position) = 0;

 protected:
  ~KyPatchInput() = default;
};

class KyPatchOutput {
 public:
  // Back to the output's start.
  virtual bool rewind() = 0;
  virtual bool write(const void *p_bytes, uint32_t p_count) = 0;
  virtual bool writeuint32(uint32_t p_value) = 0;

 protected:
  ~KyPatchOutput() = default;
};

// A reader over bytes the caller keeps alive.
class KyPatchMemoryInput final : public KyPatchInput {
 public:
  KyPatchMemoryInput(const uint8_t *p_bytes, uint32_t p_size) : m_bytes(p_bytes), m_size(p_size) {}
  bool getsize(uint32_t &r_size) override;
  bool read(void *r_destination, uint32_t p_count) override;
  bool readuint32(uint32_t &r_value) override;
  bool seek(uint32_t p_position) override;

 private:
  const uint8_t *m_bytes;
  uint32_t m_size;
  uint32_t m_position = 0;
};

// A writer over a stream the caller owns; each operation is true when the
// stream answers done.
class KyPatchStreamOutput final : public KyPatchOutput {
 public:
  explicit KyPatchStreamOutput(KyStream *p_stream) : m_stream(p_stream) {}
  bool rewind() override;
  bool write(const void *p_bytes, uint32_t p_count) override;
  bool writeuint32(uint32_t p_value) override;

 private:
  KyStream *m_stream;
};

// True when the new file was built and written whole. What was written
// before a failure is the caller's to discard.
bool KyPatchApply(KyPatchInput &p_patch, KyPatchInput &p_base, KyPatchOutput &p_output);
// Builds the new file at the path (an engine path) through a replacement
// file: on failure the target is as it was.
bool KyPatchApplyToFile(KyPatchInput &p_patch, KyPatchInput &p_base, const char *p_path);
// The payload verb's whole work: the patch item and the base item extracted
// from the archive to memory, the result written to the path. False when
// either item cannot be extracted (the archive's reason is in
// Kypayloaderror) or the patch fails.
bool KyPayloadArchivePatch(KyPayloadArchive *p_archive, const char *p_patch_item, const char *p_base_item,
                           const char *p_path);

#endif
