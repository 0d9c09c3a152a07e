// The one crossing between engine text and the system's names.
//
// Engine paths are Windows-1252 text; names on this system are bytes that by
// convention are UTF-8. Every path the file layer hands to a system call goes
// through KySystemPathToHost, and every name it hands back to the engine
// through KySystemPathFromHost.
//
// Rules kept here:
// - every Windows-1252 byte has a UTF-8 form, so the way in fails only for
//   want of memory;
// - the way out is strict: a name that is not UTF-8, or that holds a
//   character Windows-1252 lacks, has no engine form (the lenient converter
//   would drop bytes or put "?" in, and the engine could never reach the file
//   by that text again);
// - ASCII, the common case, is copied as it is.
#include <cerrno>
#include <cstring>

#include "core/cstring.h"
#include "core/memory.h"
#include "core/text_encoding.h"
#include "services/files.h"

namespace {

bool IsAscii(const char *p_text) {
  for (const unsigned char *t_byte = reinterpret_cast<const unsigned char *>(p_text); *t_byte != 0; t_byte++)
    if (*t_byte >= 0x80) return false;
  return true;
}

}  // namespace

bool KySystemPathToHost(const char *p_path, char *&r_path) {
  if (p_path == nullptr) {
    errno = EINVAL;
    return false;
  }
  bool t_done = IsAscii(p_path) ? KyCStringClone(p_path, r_path) : KyWindows1252CStringToUtf8(p_path, r_path);
  if (!t_done) errno = ENOMEM;
  return t_done;
}

bool KySystemPathFromHost(const char *p_name, char *&r_text) {
  if (p_name == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (IsAscii(p_name)) {
    if (KyCStringClone(p_name, r_text)) return true;
    errno = ENOMEM;
    return false;
  }
  char *t_text = nullptr;
  if (!KyUtf8CStringToWindows1252(p_name, t_text)) {
    errno = ENOMEM;
    return false;
  }
  KyOwnedBlock<char> t_owned_text(t_text);
  // Whatever did not survive the trip has no engine form.
  char *t_again = nullptr;
  if (!KyWindows1252CStringToUtf8(t_text, t_again)) {
    errno = ENOMEM;
    return false;
  }
  bool t_same = strcmp(KyOwnedBlock<char>(t_again).get(), p_name) == 0;
  if (!t_same) {
    errno = EILSEQ;
    return false;
  }
  r_text = t_owned_text.release();
  return true;
}
