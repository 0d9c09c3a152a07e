#include "services/replacement_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cstring.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "services/files.h"

namespace {

const char kPartialPrefix[] = ".partial-";
// mkstemp's six letters.
const size_t kPartialLength = sizeof(kPartialPrefix) - 1 + 6;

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

// The target's folder with a slash, or "" for a bare name.
bool FolderOf(const char *p_host_target, char *&r_folder) {
  uint32_t t_slash;
  if (!KyCStringLastIndexOfChar(p_host_target, '/', t_slash)) return KyCStringClone("", r_folder);
  return KyCStringFormat(r_folder, "%.*s", int(t_slash + 1), p_host_target);
}

// Where a symbolic link at the target leads, so saving through a link
// writes the file it names; the target itself otherwise. False only when
// out of memory.
bool FollowLink(KyOwnedBlock<char> &x_target) {
  struct stat t_info;
  if (lstat(x_target.get(), &t_info) != 0 || !S_ISLNK(t_info.st_mode)) return true;
  char t_resolved[PATH_MAX];
  if (realpath(x_target.get(), t_resolved) == nullptr) return true;
  char *t_copy;
  if (!KyCStringClone(t_resolved, t_copy)) return false;
  x_target.reset(t_copy);
  return true;
}

// Folders already cleared by this process: leftovers come from writers that
// died before it, so each folder is searched once, not once a file (an
// installer writes thousands of files into a few folders, in order). Kept
// without allocating, as the clearing is a courtesy a write never fails on.
constexpr size_t kClearedKept = 8;
char s_cleared[kClearedKept][PATH_MAX];
size_t s_cleared_next = 0;

bool AlreadyCleared(const char *p_folder) {
  for (const char *t_folder : s_cleared)
    if (strcmp(t_folder, p_folder) == 0) return true;
  if (strlen(p_folder) < PATH_MAX) {
    strcpy(s_cleared[s_cleared_next], p_folder);
    s_cleared_next = (s_cleared_next + 1) % kClearedKept;
  }
  return false;
}

// Removes the temporary files in the folder that no writer holds.
void RemoveLeftovers(const char *p_folder) {
  if (AlreadyCleared(p_folder)) return;
  DIR *t_dir = opendir(*p_folder != '\0' ? p_folder : ".");
  if (t_dir == nullptr) return;
  while (dirent *t_entry = readdir(t_dir)) {
    if (strlen(t_entry->d_name) != kPartialLength ||
        strncmp(t_entry->d_name, kPartialPrefix, sizeof(kPartialPrefix) - 1) != 0)
      continue;
    char t_path[PATH_MAX];
    if (snprintf(t_path, sizeof(t_path), "%s%s", p_folder, t_entry->d_name) >= int(sizeof(t_path))) break;
    int t_handle = open(t_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (t_handle < 0) continue;
    struct stat t_info;
    if (fstat(t_handle, &t_info) == 0 && S_ISREG(t_info.st_mode) && flock(t_handle, LOCK_EX | LOCK_NB) == 0)
      unlink(t_path);
    close(t_handle);
  }
  closedir(t_dir);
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
  char *t_folder;
  if (!FollowLink(m_target) || !FolderOf(m_target.get(), t_folder)) {
    KyErrnoStore(ENOMEM);
    return false;
  }
  KyOwnedBlock<char> t_owned_folder(t_folder);
  RemoveLeftovers(t_folder);
  char *t_template;
  bool t_made = KyCStringFormat(t_template, "%s%sXXXXXX", t_folder, kPartialPrefix);
  t_owned_folder.reset();
  if (!t_made) {
    KyErrnoStore(ENOMEM);
    return false;
  }
  KyOwnedBlock<char> t_owned_template(t_template);
  int t_handle = mkostemp(t_template, O_CLOEXEC);
  if (t_handle < 0) {
    KyErrnoStore(errno);
    return false;
  }
  m_temporary = std::move(t_owned_template);
  // The lock rides on a second descriptor, so closing the stream (which
  // flushes it) leaves it held until the rename.
  m_lock = fcntl(t_handle, F_DUPFD_CLOEXEC, 0);
  if (m_lock < 0 || flock(m_lock, LOCK_EX) != 0 || fchmod(t_handle, ModeForTarget(m_target.get())) != 0) {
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
  if (KyStreamClose(m_stream) != kKyStreamDone) {
    KyErrnoStore(errno != 0 ? errno : EIO);
    abandon();
    return false;
  }
  if (rename(m_temporary.get(), m_target.get()) != 0) {
    KyErrnoStore(errno);
    abandon();
    return false;
  }
  m_temporary.reset();
  abandon();
  return true;
}

void KyReplacementFile::abandon() {
  if (m_stream != nullptr) KyStreamClose(m_stream);
  if (m_temporary != nullptr) {
    unlink(m_temporary.get());
    m_temporary.reset();
  }
  if (m_lock >= 0) {
    close(m_lock);
    m_lock = -1;
  }
}
