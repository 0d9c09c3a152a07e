#include "installer/replacement_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cstring.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "services/files.h"

namespace {

// The mode a new file written in place would get: the target's permissions
// when it is there (writing it in place keeps them; set-id bits are not
// carried over to new contents), else 0666 under the creation mask.
mode_t ModeForTarget(const char *p_host_target) {
  struct stat t_info;
  if (stat(p_host_target, &t_info) == 0 && S_ISREG(t_info.st_mode)) return t_info.st_mode & 0777;
  mode_t t_mask = umask(022);
  umask(t_mask);
  return 0666 & ~t_mask;
}

// "<folder>/.partial-XXXXXX", the folder being the target's.
bool TemporaryTemplate(const char *p_host_target, char *&r_template) {
  uint32_t t_slash;
  if (!KyCStringLastIndexOfChar(p_host_target, '/', t_slash))
    return KyCStringClone(".partial-XXXXXX", r_template);
  return KyCStringFormat(r_template, "%.*s/.partial-XXXXXX", int(t_slash), p_host_target);
}

}  // namespace

KyReplacementFile::~KyReplacementFile() { abandon(); }

bool KyReplacementFile::begin(const char *p_target) {
  abandon();
  m_target.reset();
  char *t_target;
  if (!KySystemPathToHost(p_target, t_target)) {
    KyErrnoStore(errno);
    return false;
  }
  m_target.reset(t_target);
  char *t_template;
  if (!TemporaryTemplate(t_target, t_template)) {
    KyErrnoStore(ENOMEM);
    return false;
  }
  int t_handle = mkstemp(t_template);
  if (t_handle < 0) {
    KyErrnoStore(errno);
    KyMemoryFree(t_template);
    return false;
  }
  m_temporary.reset(t_template);
  if (fchmod(t_handle, ModeForTarget(t_target)) != 0) {
    KyErrnoStore(errno);
    close(t_handle);
    abandon();
    return false;
  }
  m_stream = KyStreamCreateOnHandle(t_handle, false);
  if (m_stream == nullptr) {
    KyErrnoStore(ENOMEM);
    close(t_handle);
    abandon();
    return false;
  }
  return true;
}

bool KyReplacementFile::commit() {
  if (m_stream == nullptr || m_temporary == nullptr) return false;
  KyStreamClose(m_stream);
  if (rename(m_temporary.get(), m_target.get()) != 0) {
    KyErrnoStore(errno);
    abandon();
    return false;
  }
  m_temporary.reset();
  return true;
}

void KyReplacementFile::abandon() {
  if (m_stream != nullptr) KyStreamClose(m_stream);
  if (m_temporary != nullptr) {
    unlink(m_temporary.get());
    m_temporary.reset();
  }
}
