// The stack file container: the header and its version, the preamble before
// the main stack's record, the closing byte, the save through a replacement file,
// the script-only form both ways, and the search that turns a stack name
// into an open stack or a file on disk. The records inside belong to the
// stack record reader and writer.
//
// Rules kept here:
// - a version text is compared byte by byte with the newest one read, so a
//   letter among the version characters is newer than any digit;
// - a read that fails destroys the half-read stack before answering, and
//   leaves the main-stack list as it was;
// - a save writes beside the target and renames over it when whole, so a
//   failed or killed save leaves the old file under its own name;
// - script-only text is converted to the native 8-bit set before it is
//   tokenised: the tokenizer takes byte 0xC2 for a line continuation, so
//   UTF-8 text left as it is would lose characters.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/text_encoding.h"
#include "core/typed_io.h"
#include "core/variable.h"
#include "objects/dispatcher.h"
#include "objects/object_record.h"
#include "objects/object_seams.h"
#include "objects/stack.h"
#include "script/cursor.h"
#include "services/files.h"
#include "core/seam.h"
#include "services/replacement_file.h"

namespace {

enum : uint32_t {
  kKyHeaderSize = 8,
  kKyLegacyHeaderSize = 255,
  kKyStackRecordTag = 3,
  kKyStackFileCurrentVersion = 5500,
  kKyStackFileOldVersion = 2700,
};

const char kKyLegacyHeaderText[] =
    "#!/bin/sh\n# Pellisar 2.4 stack\n# The following is not ASCII text,\n"
    "# so now would be a good time to q out of more\f\nexec ky $0 \"$@\"\n";
const char kKyLegacyMarker[] = "# Pellisar ";

const char kKyErrorNewer[] = "stack was produced by a newer version";
const char kKyErrorCorrupted[] = "stack is corrupted, check for ~ backup file";
const char kKyErrorTransfer[] = "stack was corrupted by a non-binary file transfer";
const char kKyErrorUnreadable[] = "unable to read file";
const char kKyErrorNotStack[] = "file is not a stack";
const char kKyErrorNoFilename[] = "stack does not have a filename";
const char kKyErrorWriting[] = "Error writing stack (disk full?)";

const uint8_t kKyUtf8Mark[] = {0xEF, 0xBB, 0xBF};

// ---------------------------------------------------------------------------
// Small helpers

void SetResult(const char *p_text) {
  if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(p_text));
}

void ClearResult() {
  if (Kyresult != nullptr) Kyresult->getvalue().clear();
}

bool ResultIsEmpty() { return Kyresult == nullptr || Kyresult->getvalue().isempty(); }

// A record reader may have left a more precise reason already.
void SetResultUnlessSet(const char *p_text) {
  if (ResultIsEmpty()) SetResult(p_text);
}

KyStack *NextStack(KyStack *p_stack) { return static_cast<KyStack *>(p_stack->next()); }

// The main stack itself when it has the name, else its substack of that
// name, else null.
KyStack *NamedInFamily(KyStack *p_stack, KyName *p_name) {
  if (p_stack->hasname(p_name)) return p_stack;
  KyStack *t_substacks = p_stack->getsubstacks();
  if (t_substacks == nullptr) return nullptr;
  KyStack *t_substack = t_substacks;
  do {
    if (t_substack->hasname(p_name)) return t_substack;
    t_substack = NextStack(t_substack);
  } while (t_substack != t_substacks);
  return nullptr;
}

bool IsVersionCharacter(uint8_t p_char) {
  return (p_char >= '0' && p_char <= '9') || (p_char >= 'A' && p_char <= 'Z') || (p_char >= 'a' && p_char <= 'z');
}

uint8_t LowerAscii(uint8_t p_char) { return p_char >= 'A' && p_char <= 'Z' ? p_char + ('a' - 'A') : p_char; }

// Where the marker starts in the text (up to its first NUL), or -1.
int32_t FindMarkerCaseless(const char *p_text, uint32_t p_length) {
  uint32_t t_marker_length = sizeof(kKyLegacyMarker) - 1;
  for (uint32_t i = 0; i + t_marker_length <= p_length; i++) {
    uint32_t j = 0;
    while (j < t_marker_length &&
           LowerAscii(static_cast<uint8_t>(p_text[i + j])) == LowerAscii(static_cast<uint8_t>(kKyLegacyMarker[j])))
      j++;
    if (j == t_marker_length) return static_cast<int32_t>(i);
  }
  return -1;
}

// The mode's new stack; this build's stack class is the plain one.
KyStack *NewStack() { return KyStackNew(); }

// The mode's save check: the project stack (the first main stack) is never
// written back.
bool ModeAllowsSave(KyStack *p_stack) {
  if (Kydispatcher != nullptr && Kydispatcher->getstacks() == p_stack) {
    SetResult("can't save into installer");
    return false;
  }
  return true;
}

// The stack record and its substacks are read and written by the stack
// record code. A file keeps ids and has its extended blocks written.
int LoadStackRecord(KyStack *p_stack, KyStream *p_stream, const char *p_version, uint8_t p_tag) {
  return p_stack->loadstack(p_stream, p_version, p_tag);
}

int SaveStackRecord(KyStack *p_stack, KyStream *p_stream) { return p_stack->savestack(p_stream, false, true); }

// The whole stream from its start, NUL-terminated (the NUL not counted).
bool ReadWholeStream(KyStream *p_stream, char *&r_bytes, uint32_t &r_length) {
  r_bytes = nullptr;
  r_length = 0;
  if (KyStreamSeekAbsolute(p_stream, 0) != kKyStreamDone) return false;
  size_t t_capacity = 0;
  KyOwnedBlock<char> t_block;
  for (;;) {
    if (t_capacity - r_length < 4097) {
      size_t t_new = t_capacity == 0 ? 8192 : t_capacity * 2;
      char *t_grown = nullptr;
      if (t_new > 0xFFFFFFF0u || !KyMemoryReallocate(t_block.get(), t_new, t_grown)) return false;
      t_block.release();
      t_block.reset(t_grown);
      t_capacity = t_new;
    }
    uint32_t t_count = 4096;
    int t_status = KyStreamRead(t_block.get() + r_length, 1, t_count, p_stream);
    r_length += t_count;
    if (t_status == kKyStreamEnd || (t_status == kKyStreamDone && t_count == 0)) break;
    if (t_status != kKyStreamDone) {
      r_length = 0;
      return false;
    }
  }
  r_bytes = t_block.release();
  r_bytes[r_length] = '\0';
  return true;
}

// UTF-16 in machine (little-endian) order to native text.
bool Utf16ToNative(const uint8_t *p_bytes, uint32_t p_length, bool p_big_endian, char *&r_text, uint32_t &r_length) {
  uint32_t t_units = p_length / 2;
  uint16_t *t_allocated = nullptr;
  if (!KyMemoryAllocate((t_units + 1) * sizeof(uint16_t), t_allocated)) return false;
  KyOwnedBlock<uint16_t> t_owned(t_allocated);
  uint16_t *t_wide = t_owned.get();
  for (uint32_t i = 0; i < t_units; i++) {
    uint8_t t_first = p_bytes[2 * i], t_second = p_bytes[2 * i + 1];
    t_wide[i] = p_big_endian ? static_cast<uint16_t>(t_first << 8 | t_second)
                             : static_cast<uint16_t>(t_second << 8 | t_first);
  }
  t_wide[t_units] = 0;
  char *t_utf8 = nullptr;
  uint32_t t_utf8_length = 0;
  bool t_done = KyWideCharsToUtf8(t_wide, t_units, t_utf8, t_utf8_length);
  t_owned.reset();
  KyOwnedBlock<char> t_owned_utf8(t_utf8);
  return t_done && KyUtf8CharsToWindows1252(t_utf8, t_utf8_length, r_text, r_length);
}

// Decodes a byte-order mark (none: native text) and turns CR LF into LF.
// The text may hold NUL bytes; it is followed by one.
bool DecodeScriptText(const char *p_bytes, uint32_t p_length, char *&r_text, uint32_t &r_length) {
  const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(p_bytes);
  char *t_text = nullptr;
  uint32_t t_length = 0;
  bool t_done;
  if (p_length >= 3 && memcmp(t_bytes, kKyUtf8Mark, 3) == 0) {
    t_done = KyUtf8CharsToWindows1252(p_bytes + 3, p_length - 3, t_text, t_length);
  } else if (p_length >= 2 && t_bytes[0] == 0xFE && t_bytes[1] == 0xFF) {
    t_done = Utf16ToNative(t_bytes + 2, p_length - 2, true, t_text, t_length);
  } else if (p_length >= 2 && t_bytes[0] == 0xFF && t_bytes[1] == 0xFE) {
    t_done = Utf16ToNative(t_bytes + 2, p_length - 2, false, t_text, t_length);
  } else {
    t_done = KyCStringCloneSubstring(p_bytes, p_length, t_text);
    t_length = p_length;
  }
  if (!t_done) return false;
  uint32_t t_kept = 0;
  for (uint32_t i = 0; i < t_length; i++) {
    if (t_text[i] == '\r' && i + 1 < t_length && t_text[i + 1] == '\n') continue;
    t_text[t_kept++] = t_text[i];
  }
  t_text[t_kept] = '\0';
  r_text = t_text;
  r_length = t_kept;
  return true;
}

// "script" followed by a quoted name that ends the first line. The script
// is the rest of the text after that line's end, a CR or a LF (CR LF is one
// LF by now).
bool ScriptOnlyName(const char *p_text, uint32_t p_length, KyOwnedBlock<char> &r_name, KyStringSlice &r_script) {
  KyScriptCursor t_cursor(nullptr, nullptr, p_text);
  KyCharClass t_kind;
  if (t_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassIdentifier) return false;
  KyStringSlice t_word = t_cursor.gettokenbuffer();
  if (t_word.length != 6 || memcmp(t_word.chars, "script", 6) != 0) return false;
  if (t_cursor.nexttoken(t_kind) != kKyParseStatusNormal || t_kind != kKyCharClassQuote) return false;
  KyStringSlice t_name = t_cursor.gettoken();
  char *t_copy = nullptr;
  if (!KyCStringCloneSubstring(t_name.chars, t_name.length, t_copy)) return false;
  KyOwnedBlock<char> t_owned(t_copy);
  KyParseStatus t_after = t_cursor.nexttoken(t_kind);
  if (t_after != kKyParseStatusEndOfLine && t_after != kKyParseStatusEndOfScript) return false;
  const char *t_end = p_text + p_length;
  const char *t_line_end = t_cursor.gettoken().chars;
  while (t_line_end < t_end && *t_line_end != '\n' && *t_line_end != '\r') t_line_end++;
  const char *t_script = t_line_end < t_end ? t_line_end + 1 : t_end;
  r_script = KyStringSliceMake(t_script, static_cast<uint32_t>(t_end - t_script));
  r_name = std::move(t_owned);
  return true;
}

// The parent a stack has while it is read.
KyObject *ReadingParent() {
  KyStack *t_first = Kydispatcher->getstacks();
  return t_first != nullptr ? static_cast<KyObject *>(t_first) : static_cast<KyObject *>(Kydispatcher);
}

// Binds the behavior references read with the stack: its own, its cards,
// its controls' (groups bind their children) and its substacks'. A
// reference that finds nothing is marked failed and its object runs
// without it.
void ResolveBehaviorsOfRing(KyObject *p_ring) {
  if (p_ring == nullptr) return;
  KyObject *t_object = p_ring;
  do {
    t_object->resolveparentscript();
    t_object = static_cast<KyObject *>(t_object->next());
  } while (t_object != p_ring);
}

void ResolveBehaviors(KyStack *p_stack) {
  p_stack->resolveparentscript();
  ResolveBehaviorsOfRing(p_stack->getcards());
  ResolveBehaviorsOfRing(p_stack->getcontrols());
  KyStack *t_head = p_stack->getsubstacks();
  if (t_head == nullptr) return;
  KyStack *t_substack = t_head;
  do {
    ResolveBehaviors(t_substack);
    t_substack = static_cast<KyStack *>(t_substack->next());
  } while (t_substack != t_head);
}

KyStack *FindMainStackNamed(KyName *p_name) {
  KyStack *t_head = Kydispatcher->getstacks();
  if (t_head == nullptr || p_name == nullptr) return nullptr;
  KyStack *t_stack = t_head;
  do {
    if (t_stack->hasname(p_name)) return t_stack;
    t_stack = NextStack(t_stack);
  } while (t_stack != t_head);
  return nullptr;
}

bool SameText(const char *p_left, const char *p_right) {
  return p_left != nullptr && p_right != nullptr && strcmp(p_left, p_right) == 0;
}

// The header bytes the stackFileVersion asks for.
int WriteHeader(KyStream *p_stream) {
  if (Kystackfileversion >= kKyStackFileCurrentVersion) return KyStreamWriteBytes("KALO5500", 1, kKyHeaderSize, p_stream);
  if (Kystackfileversion >= kKyStackFileOldVersion) return KyStreamWriteBytes("KALO2700", 1, kKyHeaderSize, p_stream);
  char t_legacy[kKyLegacyHeaderSize];
  memset(t_legacy, 0, sizeof(t_legacy));
  memcpy(t_legacy, kKyLegacyHeaderText, sizeof(kKyLegacyHeaderText) - 1);
  return KyStreamWriteBytes(t_legacy, 1, kKyLegacyHeaderSize, p_stream);
}

// Everything the process's file-creation mask allows, less each execute bit
// whose read bit is masked.
uint32_t CreationPermissions() {
  uint32_t t_mask = KySystemUmask(0);
  KySystemUmask(t_mask);
  uint32_t t_mode = 0777 & ~t_mask;
  for (uint32_t t_shift = 0; t_shift <= 6; t_shift += 3)
    if ((t_mask & (04u << t_shift)) != 0) t_mode &= ~(01u << t_shift);
  return t_mode;
}

// The save target: the path, else the stack's file name. Fails with the
// form's message.
bool SaveTarget(KyStack *p_stack, const char *p_path, const char *p_bad_path, const char *p_no_permission,
                char *&r_target) {
  const char *t_path = p_path != nullptr && *p_path != '\0' ? p_path : p_stack->getfilename();
  if (t_path == nullptr || *t_path == '\0') {
    SetResult(kKyErrorNoFilename);
    return false;
  }
  // Only whether the path resolves matters here.
  if (KyOwnedBlock<char>(KySystemResolvePath(t_path)) == nullptr) {
    SetResult(p_bad_path);
    return false;
  }
  if (KySystemIsReadOnlyPath(t_path)) {
    SetResult(p_no_permission);
    return false;
  }
  if (!KyCStringClone(t_path, r_target)) {
    SetResult(p_bad_path);
    return false;
  }
  return true;
}

// Records are small and their lengths are patched after them: buffered,
// a save makes a system call per this many bytes, not several per record.
constexpr uint32_t kKyStackWriteBuffer = 1u << 20;

// A save writes a file beside the target and renames it over the target
// once it is whole, so the path holds the old stack or the new one, never
// a part. A backup left by an older save ("~" after the name) is removed.
bool OpenForStackWrite(KyReplacementFile &x_file, const char *p_target) {
  char *t_backup = nullptr;
  const bool t_named = KyCStringFormat(t_backup, "%s~", p_target);
  KyOwnedBlock<char> t_owned_backup(t_backup);
  if (t_named) KySystemDeleteFile(t_backup);
  t_owned_backup.reset();
  if (!x_file.begin(p_target)) return false;
  // Unbuffered (out of memory, an odd device) still writes correctly.
  KyStreamBufferWrites(x_file.stream(), kKyStackWriteBuffer);
  return true;
}

// The name as a file name: lowered, awkward characters as "_", the suffix.
bool StackNameToFileName(const char *p_name, const char *p_suffix, char *&r_file) {
  char *t_copy = nullptr;
  if (!KyCStringFormat(t_copy, "%s%s", p_name, p_suffix)) return false;
  size_t t_name_length = strlen(p_name);
  for (size_t i = 0; i < t_name_length; i++) {
    char t_char = KyCharLower(t_copy[i]);
    if (t_char != '\0' && strchr("\r\n\t \"*?<>/\\()[]{}|'`", t_char) != nullptr) t_char = '_';
    t_copy[i] = t_char;
  }
  r_file = t_copy;
  return true;
}

const char *LastComponent(const char *p_name) {
  const char *t_slash = strrchr(p_name, '/');
  return t_slash != nullptr ? t_slash + 1 : p_name;
}

// The largest file taken for a stack: far past any real one, and well
// inside what the readers can hold.
constexpr uint64_t kKyStackFileMostBytes = 1ull << 30;

// A stack is read only from a regular file of a plausible size: a device
// or a pipe at the path (/dev/urandom) would be read without end.
KyStream *OpenForRead(const char *p_path) {
  KyStream *t_stream = KySystemOpenFile(p_path, "rb", true, 0);
  if (t_stream == nullptr) return nullptr;
  bool t_plausible;
  if (t_stream->handle >= 0) {
    struct stat t_info;
    t_plausible = fstat(t_stream->handle, &t_info) == 0 && S_ISREG(t_info.st_mode) &&
                  uint64_t(t_info.st_size) <= kKyStackFileMostBytes;
  } else {
    uint64_t t_size = 0;
    t_plausible = KyStreamGetRemaining(t_stream, t_size) && t_size <= kKyStackFileMostBytes;
  }
  if (!t_plausible) KyStreamClose(t_stream);
  return t_stream;
}

// The whole stream as script text; false when it cannot be read or
// decoded.
bool ReadScriptText(KyStream *p_stream, KyOwnedBlock<char> &r_text, uint32_t &r_length) {
  char *t_bytes = nullptr;
  uint32_t t_length = 0;
  if (!ReadWholeStream(p_stream, t_bytes, t_length)) return false;
  KyOwnedBlock<char> t_owned_bytes(t_bytes);
  char *t_text = nullptr;
  if (!DecodeScriptText(t_bytes, t_length, t_text, r_length)) return false;
  r_text.reset(t_text);
  return true;
}

// What follows the header: the character set byte (not zero: the other
// platform's), a byte that is not used and a string that is dropped.
bool ReadPrelude(KyStream *p_stream, bool &r_other_charset) {
  uint8_t t_charset = 0, t_ignored = 0;
  char *t_discarded = nullptr;
  uint32_t t_discarded_length = 0;
  if (KyStreamReadUInt8(t_charset, p_stream) != kKyStreamDone ||
      KyStreamReadUInt8(t_ignored, p_stream) != kKyStreamDone ||
      KyStreamReadString(t_discarded, t_discarded_length, 2, false, false, p_stream) != kKyStreamDone)
    return false;
  KyOwnedBlock<char> t_dropped(t_discarded);
  r_other_charset = t_charset != 0;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

KyDispatcherFileStatus KyDispatcher::readheader(KyStream *p_stream, char r_version[kKyStackFileVersionSize]) {
  r_version[0] = '\0';
  char t_header[kKyLegacyHeaderSize + 1];
  if (KyStreamReadExactly(t_header, kKyHeaderSize, p_stream) != kKyStreamDone) return kKyDispatcherFileFailed;
  if (memcmp(t_header, "KALO", 4) == 0) {
    for (uint32_t i = 4; i < kKyHeaderSize; i++)
      if (!IsVersionCharacter(static_cast<uint8_t>(t_header[i]))) return kKyDispatcherFileFailed;
    uint32_t t_length = 7;
    if (t_header[7] == '0') t_length = t_header[6] == '0' ? 3 : 5;
    char t_full[8] = {t_header[4], '.', t_header[5], '.', t_header[6], '.', t_header[7], '\0'};
    memcpy(r_version, t_full, t_length);
    r_version[t_length] = '\0';
    return kKyDispatcherFileDone;
  }
  if (KyStreamReadExactly(t_header + kKyHeaderSize, kKyLegacyHeaderSize - kKyHeaderSize, p_stream) != kKyStreamDone)
    return kKyDispatcherFileFailed;
  t_header[kKyLegacyHeaderSize] = '\0';
  uint32_t t_length = static_cast<uint32_t>(strlen(t_header));
  int32_t t_at = FindMarkerCaseless(t_header, t_length);
  if (t_at < 0) return kKyDispatcherFileFailed;
  if (t_at == 0 || t_header[t_at - 1] != '\n' || (t_at >= 2 && t_header[t_at - 2] == '\r')) {
    SetResult(kKyErrorTransfer);
    return kKyDispatcherFileFailed;
  }
  // The three characters after the marker, or fewer where the text ends.
  const char *t_version = t_header + t_at + sizeof(kKyLegacyMarker) - 1;
  uint32_t t_count = 0;
  while (t_count < 3 && t_version[t_count] != '\0') {
    r_version[t_count] = t_version[t_count];
    t_count++;
  }
  r_version[t_count] = '\0';
  return kKyDispatcherFileDone;
}

KyDispatcherFileStatus KyDispatcher::readfile(const char *p_path, const char *p_name, KyStream *p_stream,
                                              KyStack *&r_stack) {
  r_stack = nullptr;
  char t_version[kKyStackFileVersionSize];
  KyStack *t_stack = nullptr;
  if (readheader(p_stream, t_version) == kKyDispatcherFileDone) {
    if (readstackrecords(p_path, p_stream, t_version, t_stack) != kKyDispatcherFileDone)
      return kKyDispatcherFileFailed;
    return addreadstack(p_path, t_stack, r_stack);
  }

  ClearResult();
  KyOwnedBlock<char> t_text;
  uint32_t t_length = 0;
  if (!ReadScriptText(p_stream, t_text, t_length)) {
    SetResult(kKyErrorUnreadable);
    return kKyDispatcherFileFailed;
  }
  KyOwnedBlock<char> t_name;
  KyStringSlice t_script = KyStringSliceMake("", 0);
  if (ScriptOnlyName(t_text.get(), t_length, t_name, t_script)) {
    if (readscriptonlystack(p_path, t_name.get(), t_script, t_stack) != kKyDispatcherFileDone)
      return kKyDispatcherFileFailed;
    return addreadstack(p_path, t_stack, r_stack);
  }
  if (!m_stacks.empty()) {
    t_text.reset();
    return importstack(p_name, p_stream, r_stack);
  }
  return runplainscript(std::move(t_text), t_length, r_stack);
}

// The stack record and its substacks after the header, into a new stack
// that belongs to no list yet.
KyDispatcherFileStatus KyDispatcher::readstackrecords(const char *p_path, KyStream *p_stream,
                                                      const char *p_version, KyStack *&r_stack) {
  if (strcmp(p_version, kKyStackFileNewestVersion) > 0) {
    SetResult(kKyErrorNewer);
    return kKyDispatcherFileFailed;
  }
  Kybehaviorspending = false;
  bool t_other_charset = false;
  if (!ReadPrelude(p_stream, t_other_charset)) {
    SetResult(kKyErrorCorrupted);
    return kKyDispatcherFileFailed;
  }
  KyScopedRestore<bool> t_convert(Kyconvertcharset, t_other_charset);
  KyStack *t_stack = NewStack();
  if (t_stack == nullptr) {
    SetResult(kKyErrorCorrupted);
    return kKyDispatcherFileFailed;
  }
  t_stack->setparent(ReadingParent());
  bool t_read = t_stack->setfilename(p_path);
  // The mode that would read two more strings here (ignored byte 1) is not
  // this one.
  ClearResult();
  uint8_t t_tag = 0;
  t_read = t_read && KyStreamReadUInt8(t_tag, p_stream) == kKyStreamDone && t_tag == kKyStackRecordTag &&
           LoadStackRecord(t_stack, p_stream, p_version, t_tag) == kKyStreamDone;
  t_read = t_read && t_stack->flagsharedgroups();
  uint8_t t_closing = 1;
  t_read = t_read && t_stack->loadsubstacks( p_stream, p_version) == kKyStreamDone &&
           KyStreamReadUInt8(t_closing, p_stream) == kKyStreamDone && t_closing == 0;
  if (!t_read) {
    SetResultUnlessSet(kKyErrorCorrupted);
    destroystack(t_stack, false);
    return kKyDispatcherFileFailed;
  }
  r_stack = t_stack;
  return kKyDispatcherFileDone;
}

// A script-only stack: its name from the first line, the rest its script.
KyDispatcherFileStatus KyDispatcher::readscriptonlystack(const char *p_path, const char *p_name,
                                                         const KyStringSlice &p_script, KyStack *&r_stack) {
  KyStack *t_stack = NewStack();
  bool t_made = t_stack != nullptr;
  if (t_made) {
    t_stack->setparent(ReadingParent());
    t_made = t_stack->setfilename(p_path) && t_stack->setname(p_name);
    t_stack->setflag(false, kKyObjectFlagVisible);
    t_made = t_made && t_stack->setscriptonly(p_script);
  }
  if (!t_made) {
    if (t_stack != nullptr) destroystack(t_stack, false);
    SetResultUnlessSet(kKyErrorUnreadable);
    return kKyDispatcherFileFailed;
  }
  r_stack = t_stack;
  return kKyDispatcherFileDone;
}

// Any other file once a stack is open is offered to the importer, from the
// stream's start.
KyDispatcherFileStatus KyDispatcher::importstack(const char *p_name, KyStream *p_stream, KyStack *&r_stack) {
  KyStreamSeekAbsolute(p_stream, 0);
  KyOwnedBlock<char> t_file_name;
  if (!KyCStringClone(p_name != nullptr ? p_name : "", t_file_name)) {
    SetResult(kKyErrorNotStack);
    return kKyDispatcherFileFailed;
  }
  ClearResult();
  KyStack *t_imported = nullptr;
  KyStackImporter *t_importer = KyStackImporterGet();
  if (t_importer != nullptr && t_importer->import(t_file_name.get(), p_stream, t_imported) == kKyStackImportDone &&
      t_imported != nullptr) {
    // The importer took the name with the stack.
    (void)t_file_name.release();
    r_stack = t_imported;
    return kKyDispatcherFileDone;
  }
  SetResultUnlessSet(kKyErrorNotStack);
  return kKyDispatcherFileFailed;
}

// A plain script as the first stack: the runtime runs it without a user
// interface. Takes the text.
KyDispatcherFileStatus KyDispatcher::runplainscript(KyOwnedBlock<char> p_text, uint32_t p_length, KyStack *&r_stack) {
  std::unique_ptr<KyStack> t_owned(NewStack());
  KyStack *t_script_stack = t_owned.get();
  char *t_copy = nullptr;
  bool t_made = t_script_stack != nullptr && p_length < UINT32_MAX && KyMemoryAllocate(p_length + 1u, t_copy);
  KyOwnedBlock<char> t_script(t_copy);
  if (t_made) {
    memcpy(t_copy, p_text.get(), p_length);
    t_copy[p_length] = '\n';
  }
  p_text.reset();
  if (!t_made) {
    t_owned.reset();
    SetResult(kKyErrorUnreadable);
    return kKyDispatcherFileFailed;
  }
  if (!Kynoui) {
    Kynoui = true;
    KyScreen *t_windowless = KyNew<KyScreen>();
    if (t_windowless != nullptr) {
      KyScreen *t_old = Kyscreen;
      Kyscreen = t_windowless;
      if (t_old != nullptr) {
        t_old->close(true);
        delete t_old;
      }
    }
  }
  t_script_stack->setparent(this);
  t_made = t_script_stack->setname("qorScript") &&
           t_script_stack->setscript(KyStringSliceMake(t_script.get(), p_length + 1u));
  t_script.reset();
  if (!t_made) {
    destroystack(t_owned.release(), false);
    return kKyDispatcherFileFailed;
  }
  appendstack(t_owned.release());
  Kyhomestack = t_script_stack;
  Kydefaultstack = t_script_stack;
  r_stack = t_script_stack;
  return kKyDispatcherFileDone;
}

// A stack read from a file joins the main stacks, unless one of its name
// is open: then the open one answers, and when it came from another file
// it is asked to reload.
KyDispatcherFileStatus KyDispatcher::addreadstack(const char *p_path, KyStack *p_stack, KyStack *&r_stack) {
  KyStack *t_open = FindMainStackNamed(p_stack->getname());
  if (t_open == nullptr) {
    // The first main stack was its parent only while it was read.
    p_stack->setparent(this);
    appendstack(p_stack);
    p_stack->openforsubstacks(false);
    if (Kybehaviorspending) ResolveBehaviors(p_stack);
    r_stack = p_stack;
    return kKyDispatcherFileDone;
  }
  destroystack(p_stack, false);
  if (SameText(t_open->getfilename(), p_path)) {
    r_stack = t_open;
    return kKyDispatcherFileDone;
  }
  // Another file holds a stack of that name: the open one decides.
  KyName *t_name = nullptr;
  if (!KyNameRetain(t_open->getname(), t_name)) return kKyDispatcherFileFailed;
  KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
  if (t_card != nullptr)
    t_card->messagewithtwostrings(Kyname_reloadStack, KyStringSliceFromCString(KyNameGetCString(t_name)),
                                  KyStringSliceFromCString(p_path));
  r_stack = FindMainStackNamed(t_name);
  KyNameRelease(t_name);
  return kKyDispatcherFileDone;
}

KyDispatcherFileStatus KyDispatcher::loadfile(const char *p_path, const char *p_name, KyStream *p_stream,
                                              KyStack *&r_stack) {
  KyDispatcherFileStatus t_status = readfile(p_path, p_name, p_stream, r_stack);
  // The font table of a read means nothing once its records are in.
  KySeam<KyRecordFontTable>().clear();
  return t_status;
}

KyDispatcherFileStatus KyDispatcher::loadfile(const char *p_path, KyStack *&r_stack) {
  r_stack = nullptr;
  KyStream *t_stream = p_path != nullptr ? OpenForRead(p_path) : nullptr;
  if (t_stream == nullptr) {
    SetResult("can't open file");
    return kKyDispatcherFileFailed;
  }
  KyDispatcherFileStatus t_status = loadfile(p_path, p_path, t_stream, r_stack);
  KyStreamClose(t_stream);
  return t_status;
}

KyDispatcherFileStatus KyDispatcher::readstartup(KyStream *p_stream, KyStack *&r_stack) {
  r_stack = nullptr;
  char t_version[kKyStackFileVersionSize];
  if (readheader(p_stream, t_version) != kKyDispatcherFileDone) return kKyDispatcherFileFailed;
  Kybehaviorspending = false;
  bool t_other_charset = false;
  if (!ReadPrelude(p_stream, t_other_charset)) return kKyDispatcherFileFailed;
  KyScopedRestore<bool> t_convert(Kyconvertcharset, t_other_charset);
  std::unique_ptr<KyStack> t_owned(NewStack());
  KyStack *t_stack = t_owned.get();
  bool t_read = t_stack != nullptr;
  if (t_read) {
    t_stack->setparent(this);
    uint8_t t_tag = 0, t_closing = 1;
    t_read = t_stack->setfilename(Kyenginepath != nullptr ? Kyenginepath : "") &&
             KyStreamReadUInt8(t_tag, p_stream) == kKyStreamDone && t_tag == kKyStackRecordTag &&
             LoadStackRecord(t_stack, p_stream, t_version, t_tag) == kKyStreamDone &&
             t_stack->loadsubstacks(p_stream, t_version) == kKyStreamDone &&
             KyStreamReadUInt8(t_closing, p_stream) == kKyStreamDone && t_closing == 0;
  }
  if (!t_read) {
    t_owned.reset();
    ClearResult();
    return kKyDispatcherFileFailed;
  }
  while (!m_stacks.empty()) {
    KyStack *t_old = firststack();
    removestack(t_old);
    destroystack(t_old, false);
  }
  appendstack(t_owned.release());
  if (Kybehaviorspending) ResolveBehaviors(t_stack);
  r_stack = t_stack;
  return kKyDispatcherFileDone;
}

// ---------------------------------------------------------------------------
// Saving

KyDispatcherFileStatus KyDispatcher::savestackfile(KyStack *p_stack, const char *p_path) {
  if ((p_stack->getkindbits() & kKyStackKindScriptOnly) != 0) return savescriptonly(p_stack, p_path);
  KyDispatcherFileStatus t_status = savestack(p_stack, p_path);
  KySeam<KyRecordFontTable>().clear();
  return t_status;
}

KyDispatcherFileStatus KyDispatcher::savestack(KyStack *p_stack, const char *p_path) {
  if (!ModeAllowsSave(p_stack)) return kKyDispatcherFileFailed;
  char *t_target_path = nullptr;
  if (!SaveTarget(p_stack, p_path, "can't open stack file, bad path", "can't open stack file, no permission",
                  t_target_path))
    return kKyDispatcherFileFailed;
  KyOwnedBlock<char> t_target(t_target_path);
  KyReplacementFile t_file;
  if (!OpenForStackWrite(t_file, t_target.get())) {
    SetResult("can't open stack file");
    return kKyDispatcherFileFailed;
  }
  KyStream *t_stream = t_file.stream();
  if (WriteHeader(t_stream) != kKyStreamDone || KyStreamWriteUInt8(0, t_stream) != kKyStreamDone ||
      KyStreamWriteUInt8(2, t_stream) != kKyStreamDone || KyStreamWriteUInt16(0, t_stream) != kKyStreamDone) {
    SetResult(kKyErrorWriting);
    return kKyDispatcherFileFailed;
  }
  Kysaveoffset.x = 0;
  Kysaveoffset.y = 0;
  ClearResult();
  if (SaveStackRecord(p_stack, t_stream) != kKyStreamDone || KyStreamWriteUInt8(0, t_stream) != kKyStreamDone) {
    SetResultUnlessSet(kKyErrorWriting);
    return kKyDispatcherFileFailed;
  }
  if (!t_file.commit()) {
    SetResult(kKyErrorWriting);
    return kKyDispatcherFileFailed;
  }
  KySystemSetPermissions(t_target.get(), CreationPermissions());
  p_stack->setfilename(t_target.get());
  return kKyDispatcherFileDone;
}

KyDispatcherFileStatus KyDispatcher::savescriptonly(KyStack *p_stack, const char *p_path) {
  if (!ModeAllowsSave(p_stack)) return kKyDispatcherFileFailed;
  char *t_target_path = nullptr;
  if (!SaveTarget(p_stack, p_path, "can't open stack script file, bad path",
                  "can't open stack script file, no permission", t_target_path))
    return kKyDispatcherFileFailed;
  KyOwnedBlock<char> t_target(t_target_path);
  KyStringSlice t_script = p_stack->getscripttext();
  char *t_first = nullptr;
  char *t_utf8 = nullptr;
  uint32_t t_source = 0;
  bool t_made = KyCStringFormat(t_first, "script \"%s\"\n", KyNameGetCString(p_stack->getname()));
  KyOwnedBlock<char> t_native(t_first);
  // The script goes by its length: it may hold NUL bytes.
  uint32_t t_first_line = t_made ? static_cast<uint32_t>(strlen(t_native.get())) : 0;
  t_made = t_made && t_script.length < UINT32_MAX - t_first_line &&
           KyMemoryReallocate(t_native, t_first_line + t_script.length + 1u);
  if (t_made) {
    memcpy(t_native.get() + t_first_line, t_script.chars, t_script.length);
    t_made = KyWindows1252CharsToUtf8(t_native.get(), t_first_line + t_script.length, t_utf8, t_source);
  }
  t_native.reset();
  KyOwnedBlock<char> t_owned_utf8(t_utf8);
  // Line feeds become CR LF on disk.
  void *t_bytes = nullptr;
  size_t t_length = 0;
  if (t_made) {
    size_t t_feeds = 0;
    for (size_t i = 0; i < t_source; i++) t_feeds += t_utf8[i] == '\n';
    t_made = KyMemoryAllocate(t_source + t_feeds + 1, t_bytes);
    if (t_made) {
      char *t_out = static_cast<char *>(t_bytes);
      for (size_t i = 0; i < t_source; i++) {
        if (t_utf8[i] == '\n') t_out[t_length++] = '\r';
        t_out[t_length++] = t_utf8[i];
      }
    }
  }
  t_owned_utf8.reset();
  KyOwnedBlock<void> t_block(t_bytes);
  if (!t_made) {
    SetResult("error writing stack script file");
    return kKyDispatcherFileFailed;
  }
  // Written as binary stacks are: a write that fails leaves the old file.
  KyReplacementFile t_file;
  if (!OpenForStackWrite(t_file, t_target.get())) {
    SetResult("can't open stack script file");
    return kKyDispatcherFileFailed;
  }
  KyStream *t_stream = t_file.stream();
  bool t_written = KyStreamWriteBytes(kKyUtf8Mark, 1, sizeof(kKyUtf8Mark), t_stream) == kKyStreamDone &&
                   (t_length == 0 ||
                    KyStreamWriteBytes(t_block.get(), 1, static_cast<uint32_t>(t_length), t_stream) == kKyStreamDone);
  t_block.reset();
  if (!t_written || !t_file.commit()) {
    SetResult("error writing stack script file");
    return kKyDispatcherFileFailed;
  }
  p_stack->setfilename(t_target.get());
  return kKyDispatcherFileDone;
}

// ---------------------------------------------------------------------------
// Finding stacks

// The empty name is looked for among the open stacks only (pasting tells
// an unnamed stack apart by it); it never names a file.
KyStack *KyDispatcher::findstackbyname(KyName *p_name) {
  if (p_name == nullptr) return nullptr;
  bool t_empty = KyNameGetCString(p_name)[0] == '\0';
  if (!m_stacks.empty()) {
    KyStack *t_stack = firststack();
    do {
      KyStack *t_named = NamedInFamily(t_stack, p_name);
      if (t_named != nullptr) return t_named;
      t_stack = NextStack(t_stack);
    } while (t_stack != firststack());
    if (t_empty) return nullptr;

    t_stack = firststack();
    do {
      KyOwnedBlock<char> t_path(t_stack->findstackfile(p_name));
      if (t_path != nullptr) {
        KyStack *t_read = nullptr;
        KyDispatcherFileStatus t_status = findstackfile(t_path.get(), t_read);
        t_path.reset();
        if (t_status == kKyDispatcherFileDone && t_read != nullptr) {
          KyStack *t_named = NamedInFamily(t_read, p_name);
          return t_named != nullptr ? t_named : t_read;
        }
      }
      t_stack = NextStack(t_stack);
    } while (t_stack != firststack());
  }

  if (t_empty) return nullptr;
  const char *t_name = KyNameGetCString(p_name);
  KyStack *t_found = nullptr;
  if (findstackfile(t_name, t_found) == kKyDispatcherFileDone) return t_found;
  static const char *const s_suffixes[] = {".ky", ".qor"};
  for (const char *t_suffix : s_suffixes) {
    char *t_file = nullptr;
    if (!StackNameToFileName(t_name, t_suffix, t_file)) return nullptr;
    KyOwnedBlock<char> t_owned_file(t_file);
    KyDispatcherFileStatus t_status = findstackfile(t_file, t_found);
    t_owned_file.reset();
    if (t_status == kKyDispatcherFileDone) return t_found;
  }
  return nullptr;
}

bool KyDispatcher::findinpathlist(const char *p_component, const char *p_variable, KyOwnedBlock<char> &r_path,
                                  KyStream *&r_stream) {
  const char *t_list = getenv(p_variable);
  if (t_list == nullptr) return false;
  // Folders are separated by ";" as written on the other platform and by
  // ":" as written here; the file is joined with "/", the native separator.
  const char *t_start = t_list;
  for (;;) {
    const char *t_end = t_start;
    while (*t_end != '\0' && *t_end != ';' && *t_end != ':') t_end++;
    if (t_end > t_start) {
      char *t_formed = nullptr;
      if (!KyCStringFormat(t_formed, "%.*s/%s", static_cast<int>(t_end - t_start), t_start, p_component))
        return false;
      KyOwnedBlock<char> t_path(t_formed);
      KyStream *t_stream = OpenForRead(t_path.get());
      if (t_stream != nullptr) {
        r_path = std::move(t_path);
        r_stream = t_stream;
        return true;
      }
    }
    if (*t_end == '\0') return false;
    t_start = t_end + 1;
  }
}

KyDispatcherFileStatus KyDispatcher::findstackfile(const char *p_name, KyStack *&r_stack) {
  r_stack = nullptr;
  if (p_name == nullptr || *p_name == '\0') return kKyDispatcherFileFailed;
  KyOwnedBlock<char> t_path;
  // Formats into t_path; false when out of memory.
  auto t_format = [&t_path](const char *p_form, auto... p_arguments) {
    char *t_formed = nullptr;
    if (!KyCStringFormat(t_formed, p_form, p_arguments...)) return false;
    t_path.reset(t_formed);
    return true;
  };
  KyStream *t_stream = OpenForRead(p_name);
  if (t_stream != nullptr) {
    bool t_absolute = p_name[0] == '/' || p_name[1] == ':';
    KyOwnedBlock<char> t_folder(t_absolute ? nullptr : KySystemGetCurrentFolder());
    bool t_made = t_absolute || t_folder == nullptr
                      ? KyCStringClone(p_name, t_path)
                      : t_format("%s/%s", strcmp(t_folder.get(), "/") == 0 ? "" : t_folder.get(), p_name);
    if (!t_made) {
      KyStreamClose(t_stream);
      return kKyDispatcherFileFailed;
    }
  }
  const char *t_component = LastComponent(p_name);
  if (t_stream == nullptr && *t_component != '\0' && t_component != p_name) {
    KyOwnedBlock<char> t_folder(KySystemGetCurrentFolder());
    if (t_folder != nullptr && t_format("%s/%s", strcmp(t_folder.get(), "/") == 0 ? "" : t_folder.get(), t_component)) {
      t_stream = OpenForRead(t_path.get());
      if (t_stream == nullptr) t_path.reset();
    }
  }
  if (t_stream == nullptr && *t_component != '\0' && !findinpathlist(t_component, "KyPATH", t_path, t_stream))
    findinpathlist(t_component, "PATH", t_path, t_stream);
  const char *t_home = getenv("HOME");
  if (t_stream == nullptr && *t_component != '\0' && t_home != nullptr && *t_home != '\0') {
    size_t t_home_length = strlen(t_home);
    if (t_home_length > 1 && t_home[t_home_length - 1] == '/') t_home_length--;
    static const char *const s_forms[] = {"%.*s/%s", "%.*s/stacks/%s", "%.*s/components/%s"};
    for (const char *t_form : s_forms) {
      if (!t_format(t_form, static_cast<int>(t_home_length), t_home, t_component)) break;
      t_stream = OpenForRead(t_path.get());
      if (t_stream != nullptr) break;
      t_path.reset();
    }
  }
  if (t_stream == nullptr) return kKyDispatcherFileFailed;
  KyDispatcherFileStatus t_status = loadfile(t_path.get(), p_name, t_stream, r_stack);
  KyStreamClose(t_stream);
  return t_status;
}

// ---------------------------------------------------------------------------
// Copying a stack

// A stack without cards or controls (the template stack) is copied field by
// field; any other goes through its records, so every card, control and
// substack comes along with the same ids and per-card data.
KyStack *KyStack::clonestack() {
  if (cancopy(*this)) {
    std::unique_ptr<KyStack> t_copy = KyMakeOwned<KyStack>(*this);
    if (t_copy != nullptr && !t_copy->getidcache().haslock()) return nullptr;
    if (t_copy != nullptr) t_copy->setparent(nullptr);
    return t_copy.release();
  }
  KyStream *t_stream = KyStreamCreateGrowable();
  if (t_stream == nullptr) return nullptr;
  bool t_written;
  {
    KyScopedRestore<uint32_t> t_version(Kystackfileversion, kKyStackFileCurrentVersion);
    Kysaveoffset.x = 0;
    Kysaveoffset.y = 0;
    t_written = WriteHeader(t_stream) == kKyStreamDone && KyStreamWriteUInt8(0, t_stream) == kKyStreamDone &&
                KyStreamWriteUInt8(2, t_stream) == kKyStreamDone && KyStreamWriteUInt16(0, t_stream) == kKyStreamDone &&
                SaveStackRecord(this, t_stream) == kKyStreamDone && KyStreamWriteUInt8(0, t_stream) == kKyStreamDone;
  }
  KySeam<KyRecordFontTable>().clear();
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  KyStreamTakeBuffer(t_stream, t_bytes, t_length);
  KyOwnedBlock<void> t_block(t_bytes);
  if (!t_written || t_bytes == nullptr || Kydispatcher == nullptr) return nullptr;
  KyStream *t_reader = KyStreamCreateOnMemory(KyStringSliceMake(static_cast<const char *>(t_bytes), t_length));
  KyStack *t_copy = nullptr;
  if (t_reader != nullptr) {
    if (Kydispatcher->readstackcopy(t_reader, t_copy) != kKyDispatcherFileDone) t_copy = nullptr;
    KyStreamClose(t_reader);
  }
  KySeam<KyRecordFontTable>().clear();
  t_block.reset();
  if (t_copy != nullptr) t_copy->setparent(nullptr);
  return t_copy;
}

KyDispatcherFileStatus KyDispatcher::readstackcopy(KyStream *p_stream, KyStack *&r_stack) {
  r_stack = nullptr;
  char t_version[kKyStackFileVersionSize];
  if (readheader(p_stream, t_version) != kKyDispatcherFileDone) return kKyDispatcherFileFailed;
  return readstackrecords(nullptr, p_stream, t_version, r_stack);
}
