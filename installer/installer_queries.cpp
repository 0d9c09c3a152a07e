#include "installer/installer_queries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cstring.h"
#include "core/memory.h"
#include "platform/host/registry_store.h"
#include "services/files.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers

// The text of a symbolic link; null when it cannot be read.
KyOwnedBlock<char> ReadLink(const char *p_path) {
  size_t t_size = 256;
  for (;;) {
    char *t_bytes = nullptr;
    if (!KyMemoryAllocate(t_size, t_bytes)) return nullptr;
    KyOwnedBlock<char> t_buffer(t_bytes);
    ssize_t t_length = readlink(p_path, t_bytes, t_size);
    if (t_length < 0) return nullptr;
    if (static_cast<size_t>(t_length) < t_size) {
      t_bytes[t_length] = '\0';
      return t_buffer;
    }
    // A path that needs more than this is no path.
    if (t_size >= 65536) return nullptr;
    t_size += 256;
  }
}

// The kernel marks a mapped file that was replaced or removed so.
void StripDeletedMark(char *x_path) {
  static const char kMark[] = " (deleted)";
  size_t t_length = strlen(x_path);
  size_t t_mark = sizeof(kMark) - 1;
  if (t_length > t_mark && strcmp(x_path + t_length - t_mark, kMark) == 0) x_path[t_length - t_mark] = '\0';
}

// A host path in engine text; null when it has none.
KyOwnedBlock<char> EngineText(const char *p_host) {
  char *t_text = nullptr;
  if (!KySystemPathFromHost(p_host, t_text)) return nullptr;
  return KyOwnedBlock<char>(t_text);
}

// The name after the last "/".
const char *LastComponent(const char *p_path) {
  const char *t_slash = strrchr(p_path, '/');
  return t_slash != nullptr ? t_slash + 1 : p_path;
}

// ---------------------------------------------------------------------------
// Processes and modules

int CompareIds(const void *p_left, const void *p_right) {
  uint32_t t_left = *static_cast<const uint32_t *>(p_left);
  uint32_t t_right = *static_cast<const uint32_t *>(p_right);
  return t_left < t_right ? -1 : t_left > t_right ? 1 : 0;
}

// Every process id in /proc, ascending.
bool ListProcessIds(KyOwnedBlock<uint32_t> &r_ids, uint32_t &r_count) {
  r_ids.reset();
  r_count = 0;
  DIR *t_dir = opendir("/proc");
  if (t_dir == nullptr) return false;
  uint32_t *t_ids = nullptr;
  uint32_t t_count = 0;
  size_t t_capacity = 0;
  bool t_ok = true;
  while (dirent *t_entry = readdir(t_dir)) {
    uint32_t t_id;
    if (!KyCStringToUInt(t_entry->d_name, t_id)) continue;
    if (t_count == t_capacity && !KyMemoryResizeArray(t_capacity == 0 ? 256 : t_capacity * 2, t_ids, t_capacity)) {
      t_ok = false;
      break;
    }
    t_ids[t_count++] = t_id;
  }
  closedir(t_dir);
  KyOwnedBlock<uint32_t> t_owned(t_ids);
  if (!t_ok) return false;
  if (t_count > 1) qsort(t_ids, t_count, sizeof(uint32_t), CompareIds);
  r_ids = std::move(t_owned);
  r_count = t_count;
  return true;
}

// The main module of a process, in engine text; null when it cannot be read
// or has no engine form.
KyOwnedBlock<char> MainModule(uint32_t p_process) {
  char t_link[64];
  snprintf(t_link, sizeof(t_link), "/proc/%u/exe", p_process);
  KyOwnedBlock<char> t_host = ReadLink(t_link);
  if (t_host == nullptr) return nullptr;
  StripDeletedMark(t_host.get());
  return EngineText(t_host.get());
}

// The path of a line of /proc/<pid>/maps (the sixth field, which starts with
// "/" for a file), or null.
char *MappedPath(char *p_line) {
  char *t_slash = strchr(p_line, '/');
  if (t_slash == nullptr) return nullptr;
  size_t t_length = strlen(t_slash);
  if (t_length > 0 && t_slash[t_length - 1] == '\n') t_slash[t_length - 1] = '\0';
  return t_slash;
}

// ---------------------------------------------------------------------------
// Deleting files

bool FolderOf(const char *p_host_path, char *&r_folder) {
  const char *t_slash = strrchr(p_host_path, '/');
  if (t_slash == nullptr) return KyCStringClone(".", r_folder);
  if (t_slash == p_host_path) return KyCStringClone("/", r_folder);
  return KyCStringCloneSubstring(p_host_path, static_cast<uint32_t>(t_slash - p_host_path), r_folder);
}

// Whether another open file description holds a lock on the file: a flock
// lock, or a POSIX record lock of another process.
bool IsLocked(const char *p_host_path) {
  int t_handle = open(p_host_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file that cannot be read cannot be asked; its folder decides.
  if (t_handle < 0) return false;
  bool t_locked = false;
  if (flock(t_handle, LOCK_EX | LOCK_NB) != 0) {
    t_locked = errno == EWOULDBLOCK;
  } else {
    flock(t_handle, LOCK_UN);
  }
  if (!t_locked) {
    struct flock t_probe = {};
    t_probe.l_type = F_WRLCK;
    t_probe.l_whence = SEEK_SET;
    t_probe.l_start = 0;
    t_probe.l_len = 0;
    if (fcntl(t_handle, F_GETLK, &t_probe) == 0 && t_probe.l_type != F_UNLCK) t_locked = true;
  }
  close(t_handle);
  return t_locked;
}

// ---------------------------------------------------------------------------
// Registry keys

struct RootPrefix {
  const char *prefix;
  KyRegistryStoreRoot root;
};
const RootPrefix kDeletableRoots[] = {
    {"HKCU\\", kKyRegistryStoreCurrentUser},
    {"HKCR\\", kKyRegistryStoreClassesRoot},
    {"HKLM\\", kKyRegistryStoreLocalMachine},
};

// The store is replaced by renaming a new file into its folder.
bool StoreCanBeReplaced() {
  const char *t_folder = KyRegistryStoreGetFolder();
  return t_folder != nullptr && access(t_folder, W_OK | X_OK) == 0;
}

}  // namespace

bool KyInstallerCanDeleteKey(const char *p_key) {
  if (p_key == nullptr) return false;
  const RootPrefix *t_root = nullptr;
  for (const RootPrefix &t_row : kDeletableRoots)
    if (strncmp(p_key, t_row.prefix, strlen(t_row.prefix)) == 0) t_root = &t_row;
  if (t_root == nullptr) return false;
  const char *t_path = p_key + strlen(t_root->prefix);

  KyRegistryStore *t_store = nullptr;
  if (KyRegistryStoreOpen(false, t_store) != 0) return false;
  KyRegistryStoreKey *t_key = nullptr;
  int t_found = KyRegistryStoreFindKey(KyRegistryStoreGetRoot(t_store, t_root->root), t_path,
                                       static_cast<uint32_t>(strlen(t_path)), t_key);
  KyRegistryStoreClose(t_store);
  if (t_found == ENOENT) return true;
  if (t_found != 0) return false;
  return StoreCanBeReplaced();
}

bool KyInstallerCanDeleteFile(const char *p_path) {
  if (p_path == nullptr) return false;
  char *t_host = nullptr;
  if (!KySystemPathToHost(p_path, t_host)) return false;
  KyOwnedBlock<char> t_owned_host(t_host);
  struct stat t_status;
  bool t_can = lstat(t_host, &t_status) == 0 && !S_ISDIR(t_status.st_mode);
  char *t_folder = nullptr;
  if (t_can) t_can = FolderOf(t_host, t_folder);
  KyOwnedBlock<char> t_owned_folder(t_folder);
  if (t_can) t_can = access(t_folder, W_OK | X_OK) == 0;
  if (t_can) {
    // In a folder with the sticky bit only the owner of the file or of the
    // folder (or the super-user) may remove it.
    struct stat t_folder_status;
    uid_t t_user = geteuid();
    if (stat(t_folder, &t_folder_status) == 0 && (t_folder_status.st_mode & S_ISVTX) != 0 && t_user != 0 &&
        t_user != t_status.st_uid && t_user != t_folder_status.st_uid)
      t_can = false;
  }
  if (t_can && S_ISREG(t_status.st_mode)) t_can = !IsLocked(t_host);
  return t_can;
}

void KyInstallerShowBalloon(const char *, const char *) {}

char *KyInstallerGetFileDescription(const char *) { return nullptr; }

bool KyInstallerEnumerateProcesses(KyInstallerProcessCallback p_callback, void *p_data) {
  KyOwnedBlock<uint32_t> t_ids;
  uint32_t t_count = 0;
  if (!ListProcessIds(t_ids, t_count)) return false;
  for (uint32_t i = 0; i < t_count; i++) {
    KyOwnedBlock<char> t_path = MainModule(t_ids.get()[i]);
    if (t_path == nullptr) continue;
    KyOwnedBlock<char> t_description(KyInstallerGetFileDescription(t_path.get()));
    if (!p_callback(p_data, t_ids.get()[i], t_path.get(), t_description.get())) break;
  }
  return true;
}

bool KyInstallerEnumerateModules(uint32_t p_process, KyInstallerModuleCallback p_callback, void *p_data) {
  char t_maps[64];
  snprintf(t_maps, sizeof(t_maps), "/proc/%u/maps", p_process);
  FILE *t_file = fopen(t_maps, "re");
  if (t_file == nullptr) return false;
  char *t_line = nullptr;
  size_t t_capacity = 0;
  // A file mapped in several pieces is told once: its pieces are adjacent.
  KyOwnedBlock<char> t_previous;
  while (getline(&t_line, &t_capacity, t_file) >= 0) {
    char *t_host = MappedPath(t_line);
    if (t_host == nullptr) continue;
    StripDeletedMark(t_host);
    KyOwnedBlock<char> t_path = EngineText(t_host);
    if (t_path == nullptr) continue;
    if (t_previous != nullptr && strcmp(t_previous.get(), t_path.get()) == 0) continue;
    t_previous = std::move(t_path);
    if (!p_callback(p_data, t_previous.get())) break;
  }
  // getline's buffer is the C library's.
  free(t_line);
  fclose(t_file);
  return true;
}

namespace {

struct ModuleSearch {
  const char *module;
  bool found;
};

bool MatchModule(void *p_data, const char *p_path) {
  ModuleSearch &t_search = *static_cast<ModuleSearch *>(p_data);
  if (!KyCStringEqualCaseless(p_path, t_search.module)) return true;
  t_search.found = true;
  return false;
}

struct TaskList {
  const char *module;
  char *text;
  bool first;
  bool failed;
};

bool AddTaskIfUsing(void *p_data, uint32_t p_process, const char *p_path, const char *p_description) {
  TaskList &t_list = *static_cast<TaskList *>(p_data);
  ModuleSearch t_search = {t_list.module, false};
  if (!KyInstallerEnumerateModules(p_process, MatchModule, &t_search) || !t_search.found) return true;
  // Executables have no description here; their file name stands in.
  const char *t_description = p_description != nullptr ? p_description : LastComponent(p_path);
  if (!KyCStringAppendFormat(t_list.text, t_list.first ? "%s,%s" : "\n%s,%s", p_path, t_description)) {
    t_list.failed = true;
    return false;
  }
  t_list.first = false;
  return true;
}

}  // namespace

char *KyInstallerListTasksWithModule(const char *p_module) {
  TaskList t_list = {p_module != nullptr ? p_module : "", nullptr, true, false};
  if (!KyCStringClone("", t_list.text)) return nullptr;
  // An empty path names no module.
  if (t_list.module[0] != '\0') KyInstallerEnumerateProcesses(AddTaskIfUsing, &t_list);
  KyOwnedBlock<char> t_text(t_list.text);
  if (t_list.failed) return nullptr;
  return t_text.release();
}
