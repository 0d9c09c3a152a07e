// Files and devices as streams, whole files for URLs, and the tests and
// changes of single paths.
//
// Rules kept here:
// - an unknown open mode opens and creates nothing;
// - every descriptor is opened close-on-exec, so processes started later do
//   not inherit script files;
// - opening never waits: a FIFO without a writer or a serial port without
//   carrier is opened non-blocking, and blocking is restored afterwards;
// - a folder is never opened as a file;
// - text that holds a NUL byte names no file (the system would see only
//   the part before it);
// - every path reaches the system through HostPath or KySystemPathToHost
//   (Windows-1252 to UTF-8), once, at the entry point: what lies between
//   works on system names;
// - a failure's error number is taken before any clean-up call can change
//   it, and stored after.
#include "services/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/stream.h"
#include "services/files_internal.h"
#include "services/replacement_file.h"
#include "services/security.h"
#include "services/serial.h"

using ky_files::ClearResult;
using ky_files::HostPath;
using ky_files::PathOrCurrent;
using ky_files::SetResult;

namespace {

// Whole-file reads keep their data in one context value.
constexpr uint64_t kMaxWholeFile = UINT32_MAX - 1;

struct OpenMode {
  const char *name;
  int flags;
  bool append;
};

const OpenMode kOpenModes[] = {
    {"rb", O_RDONLY, false},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC, false},
    {"r+b", O_RDWR | O_CREAT, false},
    {"ab", O_WRONLY | O_CREAT, true},
};

const OpenMode *FindOpenMode(const char *p_mode) {
  if (p_mode == nullptr) return nullptr;
  for (const OpenMode &t_mode : kOpenModes)
    if (strcmp(t_mode.name, p_mode) == 0) return &t_mode;
  return nullptr;
}

void CloseKeepingError(int p_handle) {
  int t_error = errno;
  close(p_handle);
  errno = t_error;
}

bool SetBlocking(int p_handle) {
  int t_flags = fcntl(p_handle, F_GETFL);
  return t_flags != -1 && fcntl(p_handle, F_SETFL, t_flags & ~O_NONBLOCK) == 0;
}

// Opens and checks what was opened: a folder is refused, and the descriptor
// blocks from then on. -1 with errno set on failure.
int OpenDescriptor(const char *p_path, int p_flags) {
  int t_handle;
  do {
    t_handle = open(p_path, p_flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (t_handle < 0 && errno == EINTR);
  if (t_handle < 0) return -1;
  struct stat t_info;
  if (fstat(t_handle, &t_info) != 0) {
    CloseKeepingError(t_handle);
    return -1;
  }
  if (S_ISDIR(t_info.st_mode)) {
    close(t_handle);
    errno = EISDIR;
    return -1;
  }
  if (!SetBlocking(t_handle)) {
    CloseKeepingError(t_handle);
    return -1;
  }
  return t_handle;
}

// The device a path names, or null when it names none. A final ":" marks a
// device; the driver flag makes any path one.
char *DevicePath(const char *p_path, bool p_driver) {
  size_t t_length = strlen(p_path);
  bool t_colon = t_length > 0 && p_path[t_length - 1] == ':';
  if (!t_colon && !p_driver) return nullptr;
  char *t_device = nullptr;
  if (KySystemPortDevicePath(p_path, t_device)) return t_device;
  if (t_colon) t_length--;
  if (t_length == 0) {
    // Nothing but ":": a device without a name.
    KyCStringClone("", t_device);
    return t_device;
  }
  KyCStringCloneSubstring(p_path, static_cast<uint32_t>(t_length), t_device);
  return t_device;
}

KyStream *OpenDevice(const char *p_device, const OpenMode &p_mode) {
  // Devices exist or are not there: never created, never emptied.
  int t_flags = p_mode.flags & ~(O_CREAT | O_TRUNC);
  if (*p_device == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  int t_handle = OpenDescriptor(p_device, t_flags);
  if (t_handle < 0) return nullptr;
  if (isatty(t_handle)) {
    // This process alone uses the port from now on.
    ioctl(t_handle, TIOCEXCL);
    KySerialSetUpStatus t_status = KySerialPortSetUp(t_handle, Kyserialcontrolstring);
    if (t_status != kKySerialSetUpDone) {
      int t_error = errno;
      close(t_handle);
      KyErrnoStore(t_error);
      SetResult(t_status == kKySerialSetUpStateFailed ? "SetCommState error" : "SetCommTimeouts error");
      return nullptr;
    }
  }
  KyStream *t_stream = KyStreamCreateOnHandle(t_handle, false);
  if (t_stream == nullptr) close(t_handle);
  return t_stream;
}

// The context's text as a system path of its own; false (errno set) when the
// text cannot name a file.
bool PathFromSlice(const KyStringSlice &p_text, KyOwnedBlock<char> &r_path) {
  const char *t_chars = p_text.chars != nullptr ? p_text.chars : "";
  uint32_t t_length = p_text.chars != nullptr ? p_text.length : 0;
  if (memchr(t_chars, '\0', t_length) != nullptr) {
    errno = EINVAL;
    return false;
  }
  KyOwnedBlock<char> t_text;
  if (!KyCStringCloneSubstring(t_chars, t_length, t_text)) {
    errno = ENOMEM;
    return false;
  }
  char *t_path;
  if (!KySystemPathToHost(t_text.get(), t_path)) return false;
  r_path.reset(t_path);
  return true;
}

KyStringSlice TextOf(KyEvalContext &p_context) {
  if (p_context.getformat() == kKyValueFormatArray || p_context.getformat() == kKyValueFormatEmpty)
    return KyStringSliceMake("", 0);
  return p_context.getstring();
}

// Reads to the end of the data (files whose size the system does not know:
// devices, FIFOs, the kernel's own files). 0 or the errno of the failure.
int ReadToEnd(int p_handle, KyOwnedBlock<char> &r_bytes, uint64_t &r_length) {
  size_t t_capacity = 65536;
  char *t_block;
  if (!KyMemoryAllocate(t_capacity, t_block)) return ENOMEM;
  KyOwnedBlock<char> t_bytes(t_block);
  uint64_t t_length = 0;
  for (;;) {
    if (t_length == t_capacity) {
      if (t_capacity > kMaxWholeFile / 2) return EFBIG;
      if (!KyMemoryReallocate(t_bytes, t_capacity * 2)) return ENOMEM;
      t_capacity *= 2;
    }
    ssize_t t_read = read(p_handle, t_bytes.get() + t_length, static_cast<size_t>(t_capacity - t_length));
    if (t_read < 0 && errno == EINTR) continue;
    if (t_read < 0) return errno;
    if (t_read == 0) break;
    t_length += static_cast<uint64_t>(t_read);
  }
  r_bytes = std::move(t_bytes);
  r_length = t_length;
  return 0;
}

// Reads exactly p_size bytes; a file that ended sooner is an error.
int ReadExactly(int p_handle, uint64_t p_size, KyOwnedBlock<char> &r_bytes) {
  char *t_block;
  if (!KyMemoryAllocate(static_cast<size_t>(p_size), t_block)) return ENOMEM;
  KyOwnedBlock<char> t_bytes(t_block);
  uint64_t t_done = 0;
  while (t_done < p_size) {
    ssize_t t_read = read(p_handle, t_block + t_done, static_cast<size_t>(p_size - t_done));
    if (t_read < 0 && errno == EINTR) continue;
    if (t_read <= 0) return t_read < 0 ? errno : EIO;
    t_done += static_cast<uint64_t>(t_read);
  }
  r_bytes = std::move(t_bytes);
  return 0;
}

int WriteAll(int p_handle, const char *p_bytes, uint64_t p_count) {
  uint64_t t_done = 0;
  while (t_done < p_count) {
    ssize_t t_written = write(p_handle, p_bytes + t_done, static_cast<size_t>(p_count - t_done));
    if (t_written < 0 && errno == EINTR) continue;
    if (t_written < 0) return errno;
    if (t_written == 0) return EIO;
    t_done += static_cast<uint64_t>(t_written);
  }
  return 0;
}

// Never replaces what is at the new path. File systems that cannot promise
// that atomically get a test first.
bool RenameWithoutReplacing(const char *p_from, const char *p_to) {
  if (p_from == nullptr || p_to == nullptr) {
    errno = EINVAL;
    return false;
  }
  HostPath t_from(p_from);
  HostPath t_to(p_to);
  if (t_from.get() == nullptr || t_to.get() == nullptr) return false;
  if (renameat2(AT_FDCWD, t_from.get(), AT_FDCWD, t_to.get(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  struct stat t_info;
  if (lstat(t_to.get(), &t_info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(t_from.get(), t_to.get()) == 0;
}

}  // namespace

bool KySystemPortDevicePath(const char *p_name, char *&r_device) {
  if (p_name == nullptr) return false;
  const char *t_format;
  if (KyCStringEqualPrefixCaseless(p_name, "COM", 3))
    t_format = "/dev/ttyS%u";
  else if (KyCStringEqualPrefixCaseless(p_name, "LPT", 3))
    t_format = "/dev/lp%u";
  else
    return false;
  const char *t_digits = p_name + 3;
  uint32_t t_number = 0;
  uint32_t t_count = 0;
  while (t_digits[t_count] >= '0' && t_digits[t_count] <= '9') {
    if (t_count == 4) return false;
    t_number = t_number * 10 + static_cast<uint32_t>(t_digits[t_count] - '0');
    t_count++;
  }
  const char *t_rest = t_digits + t_count;
  if (t_count == 0 || t_number == 0) return false;
  if (!(*t_rest == '\0' || (t_rest[0] == ':' && t_rest[1] == '\0'))) return false;
  return KyCStringFormat(r_device, t_format, t_number - 1);
}

KyStream *KySystemOpenFile(const char *p_path, const char *p_mode, bool p_allow_mapping, uint64_t p_start_offset,
                           bool p_driver) {
  const OpenMode *t_mode = FindOpenMode(p_mode);
  if (t_mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Device names are ASCII where they matter ("COM1:", the final ":"), so
  // they are recognised as well in the system's form.
  HostPath t_host(PathOrCurrent(p_path));
  const char *t_path = t_host.get();
  if (t_path == nullptr) return nullptr;

  KyOwnedBlock<char> t_device(DevicePath(t_path, p_driver));
  if (t_device != nullptr) return OpenDevice(t_device.get(), *t_mode);

  int t_handle = OpenDescriptor(t_path, t_mode->flags);
  if (t_handle < 0) return nullptr;
  if (t_mode->append && lseek(t_handle, 0, SEEK_END) < 0 && errno != ESPIPE) {
    CloseKeepingError(t_handle);
    return nullptr;
  }

  if (p_allow_mapping && Kymmap && t_mode->flags == O_RDONLY) {
    errno = 0;
    KyStream *t_mapped = KyStreamCreateOnMappedFile(t_handle, p_start_offset);
    if (t_mapped != nullptr) return t_mapped;
    // A file that cannot be mapped is read through its handle; out of memory
    // fails the open as it would there.
    if (errno == ENOMEM) {
      CloseKeepingError(t_handle);
      return nullptr;
    }
  }

  KyStream *t_stream = KyStreamCreateOnHandle(t_handle, KyStreamHandleIsPipe(t_handle));
  if (t_stream == nullptr) {
    close(t_handle);
    errno = ENOMEM;
    return nullptr;
  }
  if (p_start_offset != 0) KyStreamSeekAbsolute(t_stream, static_cast<int64_t>(p_start_offset));
  return t_stream;
}

void KySystemReadUrlFile(KyEvalContext &x_context, bool p_binary) {
  if (!KySecureModeCanAccessDisk()) {
    x_context.clear();
    SetResult("can't open file");
    return;
  }
  KyOwnedBlock<char> t_path;
  int t_handle = -1;
  if (PathFromSlice(TextOf(x_context), t_path)) t_handle = OpenDescriptor(t_path.get(), O_RDONLY);
  int t_error = errno;
  t_path.reset();
  x_context.clear();
  if (t_handle < 0) {
    KyErrnoStore(t_error);
    SetResult("can't open file");
    return;
  }

  struct stat t_info;
  KyOwnedBlock<char> t_bytes;
  uint64_t t_length = 0;
  if (fstat(t_handle, &t_info) != 0) {
    t_error = errno;
  } else if (S_ISREG(t_info.st_mode) && t_info.st_size > 0) {
    t_length = static_cast<uint64_t>(t_info.st_size);
    t_error = t_length > kMaxWholeFile ? EFBIG : ReadExactly(t_handle, t_length, t_bytes);
  } else {
    t_error = ReadToEnd(t_handle, t_bytes, t_length);
  }
  close(t_handle);
  if (t_error != 0) {
    KyErrnoStore(t_error);
    SetResult("error reading file");
    return;
  }

  x_context.grabbuffer(t_bytes.release(), static_cast<uint32_t>(t_length));
  if (!p_binary && !x_context.crlftolf()) {
    x_context.clear();
    KyErrnoStore(ENOMEM);
    SetResult("error reading file");
    return;
  }
  ClearResult();
}

namespace {

// A device, a pipe or the like is written in place: it has no folder entry
// to replace. Answers the error number, 0 when written; r_opened tells
// whether it could be opened.
int WriteInPlace(const char *p_host_path, const KyStringSlice &p_data, bool &r_opened) {
  int t_handle = OpenDescriptor(p_host_path, O_WRONLY);
  r_opened = t_handle >= 0;
  if (t_handle < 0) return errno;
  int t_error = WriteAll(t_handle, p_data.chars, p_data.length);
  if (close(t_handle) != 0 && t_error == 0 && errno != EINTR) t_error = errno;
  return t_error;
}

// A file (there or not) is written beside itself and renamed over the old
// one when whole, so a full disk or a killed process leaves the old file.
// Answers the error number, 0 when written; r_opened tells whether the
// file could be made at all.
int WriteReplacing(const KyStringSlice &p_path, const char *p_host_path, const KyStringSlice &p_data,
                   bool &r_opened) {
  r_opened = false;
  // One that may not be written in place may not be replaced either.
  if (access(p_host_path, F_OK) == 0 && access(p_host_path, W_OK) != 0) return errno;
  KyOwnedBlock<char> t_engine_path;
  if (!KyCStringCloneSubstring(p_path.chars, p_path.length, t_engine_path)) return ENOMEM;
  KyReplacementFile t_file;
  r_opened = t_file.begin(t_engine_path.get());
  t_engine_path.reset();
  if (!r_opened) return errno != 0 ? errno : EIO;
  if (p_data.length > 0 && KyStreamWrite(p_data.chars, 1, p_data.length, t_file.stream()) != kKyStreamDone) {
    int t_error = errno != 0 ? errno : EIO;
    t_file.abandon();
    return t_error;
  }
  if (!t_file.commit()) return errno != 0 ? errno : EIO;
  return 0;
}

}  // namespace

void KySystemWriteUrlFile(const KyStringSlice &p_path, KyEvalContext &p_data, bool p_binary) {
  if (!KySecureModeCanAccessDisk()) {
    SetResult("can't open file");
    return;
  }
  KyOwnedBlock<char> t_owned_path;
  if (!PathFromSlice(p_path, t_owned_path)) {
    KyErrnoStore(errno);
    SetResult("can't open file");
    return;
  }
  const char *t_path = t_owned_path.get();
  // Text mode converts a copy: the caller's value stays as it was.
  KyEvalContext t_converted;
  KyStringSlice t_data = TextOf(p_data);
  int t_error = 0;
  if (!p_binary) {
    if (t_converted.copyslice(t_data) && t_converted.lftocrlf())
      t_data = t_converted.getstring();
    else
      t_error = ENOMEM;
  }
  bool t_opened = true;
  struct stat t_info;
  if (t_error == 0 && stat(t_path, &t_info) == 0 && !S_ISREG(t_info.st_mode))
    t_error = WriteInPlace(t_path, t_data, t_opened);
  else if (t_error == 0)
    t_error = WriteReplacing(p_path, t_path, t_data, t_opened);
  t_owned_path.reset();
  if (t_error != 0) {
    KyErrnoStore(t_error);
    SetResult(t_opened ? "error writing file" : "can't open file");
    return;
  }
  ClearResult();
}

bool KySystemFileExists(const char *p_path, bool p_as_file) {
  if (p_path == nullptr || *p_path == '\0') return false;
  char *t_path;
  if (!KySystemPathToHost(p_path, t_path)) return false;
  KyOwnedBlock<char> t_owned_path(t_path);
  size_t t_length = strlen(t_path);
  while (t_length > 1 && t_path[t_length - 1] == '/') t_path[--t_length] = '\0';
  struct stat t_info;
  bool t_found = stat(t_path, &t_info) == 0;
  if (!t_found) return false;
  return S_ISDIR(t_info.st_mode) ? !p_as_file : p_as_file;
}

bool KySystemIsReadOnlyPath(const char *p_path) {
  HostPath t_path(PathOrCurrent(p_path));
  struct stat t_info;
  if (t_path.get() == nullptr || stat(t_path.get(), &t_info) != 0) return false;
  if (S_ISDIR(t_info.st_mode)) return true;
  return (t_info.st_mode & S_IWUSR) == 0;
}

int KySystemCheckAccess(const char *p_path, int p_mode) {
  HostPath t_path(PathOrCurrent(p_path));
  return t_path.get() != nullptr && access(t_path.get(), p_mode & (R_OK | W_OK | X_OK)) == 0 ? 0 : 2;
}

bool KySystemCreateFolder(const char *p_path) {
  HostPath t_path(PathOrCurrent(p_path));
  return t_path.get() != nullptr && mkdir(t_path.get(), 0777) == 0;
}

bool KySystemDeleteFolder(const char *p_path) {
  HostPath t_path(PathOrCurrent(p_path));
  return t_path.get() != nullptr && rmdir(t_path.get()) == 0;
}

bool KySystemRenameFile(const char *p_from, const char *p_to) { return RenameWithoutReplacing(p_from, p_to); }

bool KySystemBackupFile(const char *p_from, const char *p_to) { return RenameWithoutReplacing(p_from, p_to); }

bool KySystemRestoreFile(const char *p_backup, const char *p_to) { return RenameWithoutReplacing(p_backup, p_to); }

bool KySystemDeleteFile(const char *p_path) {
  // unlink, not remove: remove would take an empty folder as well.
  HostPath t_path(PathOrCurrent(p_path));
  return t_path.get() != nullptr && unlink(t_path.get()) == 0;
}

bool KySystemCreateAlias(const char *p_target, const char *p_alias) {
  // A symbolic link to the target's absolute path; like the system's own
  // call it never replaces what is at the alias path.
  KyOwnedBlock<char> t_absolute(p_target != nullptr ? KySystemResolvePath(p_target) : nullptr);
  if (t_absolute == nullptr || p_alias == nullptr) {
    KyErrnoStore(EINVAL);
    return false;
  }
  ky_files::HostPath t_target(t_absolute.get());
  ky_files::HostPath t_alias(p_alias);
  t_absolute.reset();
  if (t_target.get() == nullptr || t_alias.get() == nullptr || symlink(t_target.get(), t_alias.get()) != 0) {
    KyErrnoStore(errno);
    return false;
  }
  return true;
}

uint32_t KySystemUmask(uint32_t p_mask) { return static_cast<uint32_t>(umask(static_cast<mode_t>(p_mask & 0777))); }

int KySystemSetPermissions(const char *p_path, uint32_t p_mode) {
  HostPath t_path(PathOrCurrent(p_path));
  if (t_path.get() != nullptr && chmod(t_path.get(), static_cast<mode_t>(p_mode & 07777)) == 0) return 0;
  KyErrnoStore(errno);
  return 2;
}

void *KySystemLoadLibrary(const char *p_path) {
  // dlopen of null would hand out the program itself.
  if (p_path == nullptr || *p_path == '\0') return nullptr;
  HostPath t_path(p_path);
  return t_path.get() != nullptr ? dlopen(t_path.get(), RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void KySystemNotSupported() { SetResult("not supported"); }

void KySystemCopyResource(const char *, const char *, const char *, const char *, const char *) {
  KySystemNotSupported();
}

void KySystemDeleteResource(const char *, const char *, const char *) { KySystemNotSupported(); }

void KySystemGetResource(const char *, const char *, const char *, KyEvalContext &r_value) {
  r_value.clear();
  KySystemNotSupported();
}

char *KySystemListResources(const char *, const char *) {
  KySystemNotSupported();
  return nullptr;
}

void KySystemSetResource(const char *, const char *, const char *, const char *, const char *,
                         const KyStringSlice &) {
  KySystemNotSupported();
}
