// A file written beside its target and put in its place only when it is
// complete: payload items, patched files, saved stacks and files put into
// URLs go through it, so a write that fails, or a process killed while
// writing, leaves whatever was at the target untouched and no truncated or
// empty file at its path.
//
// The temporary file ".partial-XXXXXX" lives in the target's folder (a
// rename within one file system replaces the target in one step); a target
// that is a symbolic link is written where the link leads, so the link
// stays. It gets the permissions that writing the target in place would
// have given: the target's own when it exists (less any set-id bits), else
// the default for new files under the creation mask.
//
// The writer holds a lock on its temporary file until the rename. The first
// begin in a folder (per process) removes the temporary files there that
// nobody holds: the leftovers of a process killed while writing.
//
// Paths are engine paths (Windows-1252), converted at the system call.
// Main thread only.
#ifndef KY_SERVICES_REPLACEMENT_FILE_H
#define KY_SERVICES_REPLACEMENT_FILE_H

#include <cstdint>

#include "core/memory.h"

struct KyStream;

class KyReplacementFile {
 public:
  KyReplacementFile() = default;
  KyReplacementFile(const KyReplacementFile &) = delete;
  KyReplacementFile &operator=(const KyReplacementFile &) = delete;
  // Whatever was not committed is abandoned.
  ~KyReplacementFile();

  // Creates the temporary file for the target; false when it cannot be
  // made (the error number is stored).
  bool begin(const char *p_target);
  // The stream that writes the temporary file; null before begin and after
  // commit or abandon.
  KyStream *stream() const { return m_stream; }
  // Closes the temporary file and renames it over the target; on failure
  // (a write the close reports, the rename) the temporary file is removed
  // and the target is left as it was.
  bool commit();
  // The path the file goes to, host form: the target, or where its link
  // leads; null before begin.
  const char *target() const { return m_target.get(); }
  // Closes and removes the temporary file.
  void abandon();

 private:
  KyOwnedBlock<char> m_target;     // host form
  KyOwnedBlock<char> m_temporary;  // host form
  KyStream *m_stream = nullptr;
  int m_lock = -1;  // holds the lock on the temporary file until the rename
};

#endif
