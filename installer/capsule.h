// KyCapsule: the reader of the project capsule, the compressed container in
// which an installer carries its project.
//
// Input is a queue of blocks (memory ranges, or a file from an offset to its
// end). The queued bytes are one raw deflate stream (no zlib or gzip
// wrapper); what they inflate to is a run of sections:
//
//   header word H (big-endian)   bit 31 extended, type in bits 24-30,
//                                length in bits 0-23
//   extension word E             only when bit 31 is set: type gains
//                                (E >> 8) << 7, length gains (E & 0xFF) << 24
//   content                      length bytes
//   padding                      up to a multiple of 4 (header included)
//
// Each section goes to a callback with its type, its length, a stream over
// its content and the MD5 of every inflated byte before its header (16 zero
// bytes for the first section). The reader gives types no meaning.
//
// Rules that bind whoever writes capsules (the writer in capsule_writer.h
// keeps them):
// - the total input length is a multiple of 4: input is taken only while at
//   least 4 bytes are queued, and a take larger than what is queued takes
//   the queued count rounded down to a multiple of 4;
// - the last four bytes of the input never reach the inflater (the four most
//   recently taken bytes are always held back), so the deflate data is
//   followed by four bytes whose value is not read.
//
// Two modes, chosen by whether the input is complete (the final flag of the
// block queued last):
// - complete: each section is streamed; the callback's stream inflates on
//   demand, and afterwards the reader skips to the section's padded end;
// - not complete: each section is buffered whole before the callback sees
//   it; a section longer than 1 MiB pauses processing until the input is
//   complete.
//
// Processing fails on an inflater error, want of memory, a file that cannot
// be read as far as queued, a callback that answers false, a failed skip to
// a padded end, and, once the input is complete, any byte left unused (a
// partial header, queued bytes never taken). It sets no message: the
// callback leaves one for the user before it answers false. After a failure
// the reader is only closed.
//
// Main thread; a reader belongs to one caller.
#ifndef KY_INSTALLER_CAPSULE_H
#define KY_INSTALLER_CAPSULE_H

#include <cstdint>

struct KyCapsule;
struct KyStream;

enum : uint32_t {
  kKyCapsuleBufferSize = 4096,
  // Longest section buffered while the input is incomplete.
  kKyCapsuleBufferedSectionLimit = 0x100000,
};

// True to go on, false to stop processing with failure. The stream is the
// reader's and is closed after the call. In streaming mode it reads forward,
// seeks forward (absolutely) and steps back by one byte at most; its size is
// reported as 0.
typedef bool (*KyCapsuleSectionCallback)(void *p_data, const uint8_t p_digest[16], uint32_t p_type, uint32_t p_length,
                                         KyStream *p_stream);

// False when memory runs out or the inflater cannot start.
bool KyCapsuleOpen(KyCapsuleSectionCallback p_callback, void *p_data, KyCapsule *&r_capsule);
// Queues the range without copying it; the caller keeps it alive until the
// reader is closed.
bool KyCapsuleAddBytes(KyCapsule *p_capsule, const void *p_bytes, uint32_t p_length, bool p_final);
// Queues a copy of the range.
bool KyCapsuleAddCopy(KyCapsule *p_capsule, const void *p_bytes, uint32_t p_length, bool p_final);
// Queues the file's bytes from the offset to its end (opened now, read as
// processing needs them). A file whose size equals the offset queues nothing
// but may still flag the input complete. False when the file cannot be
// opened, is 4 GiB or larger, or ends before the offset.
bool KyCapsuleAddFile(KyCapsule *p_capsule, const char *p_path, uint32_t p_offset, bool p_final);
// Handles every section the queued input allows. True when it stopped for
// want of input (queue more and call again) or used up the complete input
// exactly; false on any failure.
bool KyCapsuleProcess(KyCapsule *p_capsule);
bool KyCapsuleIsSectionTooLarge(KyCapsule *p_capsule);
// Frees the remaining blocks (closing owned files), the inflater and the
// buffers. Null is ignored.
void KyCapsuleClose(KyCapsule *p_capsule);

#endif
