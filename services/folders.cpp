// Folders: the current folder, absolute paths, listings, free space, the
// temporary file name, special folders and the UTF-8 folder walk.
//
// Rules kept here:
// - path results have no fixed size limit: the system's answer is taken
//   whole or not at all;
// - inside this file paths are system names (UTF-8); they become engine text
//   (KySystemPathFromHost) only where they leave it, and engine paths become
//   system names (HostPath) only where they come in;
// - the temporary file is created by the same call that chooses its name,
//   so no other process can take the name in between;
// - special folders follow the XDG rules: a user folder comes from the
//   XDG_*_DIR environment, else from user-dirs.dirs in the configuration
//   folder, else it is the usual folder under $HOME; data and configuration
//   folders from XDG_DATA_HOME and XDG_CONFIG_HOME (absolute values only),
//   else ~/.local/share and ~/.config.
#include "services/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/text_encoding.h"
#include "core/text_utils.h"
#include "services/files_internal.h"

using ky_files::ClearResult;
using ky_files::HostPath;
using ky_files::PathOrCurrent;
using ky_files::SetResult;

namespace {

// The shell folder ids that the folder names stand for.
struct SpecialFolderName {
  const char *name;
  uint32_t id;
};

const SpecialFolderName kSpecialFolders[6] = {
    {"desktop", 0}, {"fonts", 20}, {"documents", 5}, {"start", 11}, {"home", 40}, {"support", 26},
};

// The user folders of the XDG scheme, by shell folder id.
struct UserFolder {
  uint32_t id;
  const char *key;
  const char *fallback;  // under $HOME
};

const UserFolder kUserFolders[] = {
    {0, "XDG_DESKTOP_DIR", "Desktop"},       {16, "XDG_DESKTOP_DIR", "Desktop"},
    {5, "XDG_DOCUMENTS_DIR", "Documents"},   {13, "XDG_MUSIC_DIR", "Music"},
    {14, "XDG_VIDEOS_DIR", "Videos"},        {21, "XDG_TEMPLATES_DIR", "Templates"},
    {39, "XDG_PICTURES_DIR", "Pictures"},
};

// The paths of this file are owned texts; null when out of memory or when
// there is none.
using Text = KyOwnedBlock<char>;

Text Copy(const char *p_text) {
  Text t_copy;
  KyCStringClone(p_text, t_copy);
  return t_copy;
}

Text Join(const char *p_folder, const char *p_name) {
  char *t_path = nullptr;
  KyCStringFormat(t_path, "%s/%s", p_folder, p_name);
  return Text(t_path);
}

void StripTrailingSlashes(char *x_path) {
  size_t t_length = strlen(x_path);
  while (t_length > 1 && x_path[t_length - 1] == '/') x_path[--t_length] = '\0';
}

// Folds ".", ".." and doubled "/" of an absolute path in place. ".." at the
// root stays at the root. The output is never longer than what was read, so
// the walk can write into the same string.
void FoldAbsolutePath(char *x_path) {
  size_t t_read = 0;
  size_t t_written = 0;
  for (;;) {
    while (x_path[t_read] == '/') t_read++;
    if (x_path[t_read] == '\0') break;
    size_t t_start = t_read;
    while (x_path[t_read] != '\0' && x_path[t_read] != '/') t_read++;
    size_t t_length = t_read - t_start;
    if (t_length == 1 && x_path[t_start] == '.') continue;
    if (t_length == 2 && x_path[t_start] == '.' && x_path[t_start + 1] == '.') {
      while (t_written > 0 && x_path[t_written - 1] != '/') t_written--;
      if (t_written > 0) t_written--;
      continue;
    }
    x_path[t_written++] = '/';
    memmove(x_path + t_written, x_path + t_start, t_length);
    t_written += t_length;
  }
  if (t_written == 0) x_path[t_written++] = '/';
  x_path[t_written] = '\0';
}

const char *AbsoluteEnvironment(const char *p_name) {
  const char *t_value = getenv(p_name);
  return t_value != nullptr && t_value[0] == '/' ? t_value : nullptr;
}

Text HomeFolder() {
  const char *t_home = getenv("HOME");
  if (t_home != nullptr && *t_home != '\0') return Copy(t_home);
  struct passwd t_entry;
  struct passwd *t_found = nullptr;
  char t_buffer[4096];
  if (getpwuid_r(getuid(), &t_entry, t_buffer, sizeof(t_buffer), &t_found) != 0 || t_found == nullptr) return nullptr;
  if (t_found->pw_dir == nullptr || *t_found->pw_dir == '\0') return nullptr;
  return Copy(t_found->pw_dir);
}

// $XDG_<p_variable>, else $HOME/<p_fallback>.
Text BaseFolder(const char *p_variable, const char *p_fallback) {
  const char *t_value = AbsoluteEnvironment(p_variable);
  if (t_value != nullptr) return Copy(t_value);
  Text t_home = HomeFolder();
  if (t_home == nullptr) return nullptr;
  return Join(t_home.get(), p_fallback);
}

// The base folder, or p_name in it.
Text BaseFolderEntry(const char *p_variable, const char *p_fallback, const char *p_name) {
  Text t_base = BaseFolder(p_variable, p_fallback);
  if (t_base == nullptr || p_name == nullptr) return t_base;
  return Join(t_base.get(), p_name);
}

Text DataFolder(const char *p_name) { return BaseFolderEntry("XDG_DATA_HOME", ".local/share", p_name); }

Text ConfigFolder(const char *p_name) { return BaseFolderEntry("XDG_CONFIG_HOME", ".config", p_name); }

// A value of user-dirs.dirs: "$HOME/rest", "$HOME" or an absolute path, in
// double quotes, with backslash escapes. Null for anything else.
Text UserDirsValue(const char *p_value, const char *p_home) {
  if (*p_value != '"') return nullptr;
  p_value++;
  char *t_text;
  if (!KyMemoryAllocate(strlen(p_value) + 1, t_text)) return nullptr;
  Text t_owned_text(t_text);
  size_t t_length = 0;
  for (; *p_value != '\0' && *p_value != '"'; p_value++) {
    if (*p_value == '\\' && p_value[1] != '\0') p_value++;
    t_text[t_length++] = *p_value;
  }
  t_text[t_length] = '\0';
  if (strncmp(t_text, "$HOME", 5) == 0 && (t_text[5] == '/' || t_text[5] == '\0')) {
    char *t_path = nullptr;
    KyCStringFormat(t_path, "%s%s", p_home, t_text + 5);
    return Text(t_path);
  }
  if (t_text[0] == '/') return Copy(t_text);
  return nullptr;
}

Text UserDirsLookup(const char *p_key, const char *p_home) {
  Text t_file = ConfigFolder("user-dirs.dirs");
  if (t_file == nullptr) return nullptr;
  FILE *t_stream = fopen(t_file.get(), "re");
  t_file.reset();
  if (t_stream == nullptr) return nullptr;
  Text t_found;
  size_t t_key_length = strlen(p_key);
  char t_line[4096];
  // The file is shell text: a later assignment wins.
  while (fgets(t_line, sizeof(t_line), t_stream) != nullptr) {
    const char *t_cursor = t_line;
    while (*t_cursor == ' ' || *t_cursor == '\t') t_cursor++;
    if (strncmp(t_cursor, p_key, t_key_length) != 0 || t_cursor[t_key_length] != '=') continue;
    char *t_end = t_line + strcspn(t_line, "\r\n");
    *t_end = '\0';
    Text t_value = UserDirsValue(t_cursor + t_key_length + 1, p_home);
    if (t_value == nullptr) continue;
    t_found = std::move(t_value);
  }
  fclose(t_stream);
  return t_found;
}

Text UserFolderPath(const UserFolder &p_folder) {
  const char *t_value = AbsoluteEnvironment(p_folder.key);
  if (t_value != nullptr) return Copy(t_value);
  Text t_home = HomeFolder();
  if (t_home == nullptr) return nullptr;
  Text t_path = UserDirsLookup(p_folder.key, t_home.get());
  if (t_path == nullptr) t_path = Join(t_home.get(), p_folder.fallback);
  return t_path;
}

// The shell folder ids that have a counterpart here; null for the others.
Text ShellFolderPath(uint32_t p_id) {
  for (const UserFolder &t_folder : kUserFolders)
    if (t_folder.id == p_id) return UserFolderPath(t_folder);
  switch (p_id) {
    case 2:   // programs
    case 11:  // start menu
      return DataFolder("applications");
    case 7:  // startup
      return ConfigFolder("autostart");
    case 20:
      return DataFolder("fonts");
    case 26:  // application data
    case 28:  // local application data
      return DataFolder(nullptr);
    case 40:
      return HomeFolder();
    default:
      return nullptr;
  }
}

Text TemporaryFolder() {
  const char *t_value = getenv("TMPDIR");
  Text t_folder = Copy(t_value != nullptr && *t_value != '\0' ? t_value : "/tmp");
  if (t_folder != nullptr) StripTrailingSlashes(t_folder.get());
  return t_folder;
}

// The program's own folder. A relative program path would change meaning
// with the current folder, so the system's record of the executable is used
// then.
Text EngineFolder() {
  Text t_owned;
  if (Kyenginepath != nullptr && Kyenginepath[0] == '/') {
    t_owned = Copy(Kyenginepath);
  } else {
    char t_buffer[4096];
    ssize_t t_length = readlink("/proc/self/exe", t_buffer, sizeof(t_buffer) - 1);
    if (t_length <= 0) return nullptr;
    KyCStringCloneSubstring(t_buffer, static_cast<uint32_t>(t_length), t_owned);
  }
  if (t_owned == nullptr) return nullptr;
  char *t_path = t_owned.get();
  char *t_slash = strrchr(t_path, '/');
  if (t_slash == t_path)
    t_path[1] = '\0';
  else if (t_slash != nullptr)
    *t_slash = '\0';
  return t_owned;
}

bool IsWord(const KyStringSlice &p_text, const char *p_word) {
  return p_text.length == strlen(p_word) && KyMemoryCompareCaseless(p_text.chars, p_word, p_text.length) == 0;
}

void NoSuchForm(KyEvalContext &x_context) {
  x_context.clear();
  KyErrnoStore(ENOTSUP);
  SetResult("can't get");
}

// Whether an entry of the current folder is a folder; false when it cannot be
// examined (it then is not listed at all). Links count as what they point at.
bool ExamineEntry(const struct dirent *p_entry, bool &r_folder) {
  if (p_entry->d_type != DT_UNKNOWN && p_entry->d_type != DT_LNK) {
    r_folder = p_entry->d_type == DT_DIR;
    return true;
  }
  struct stat t_info;
  if (stat(p_entry->d_name, &t_info) != 0 && lstat(p_entry->d_name, &t_info) != 0) return false;
  r_folder = S_ISDIR(t_info.st_mode);
  return true;
}

// p_host_name is examined; p_name, its engine form, is what the line shows.
bool AppendDetails(KyEvalContext &x_context, const char *p_host_name, const char *p_name, bool p_first) {
  struct statx t_info;
  if (statx(AT_FDCWD, p_host_name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &t_info) != 0 &&
      statx(AT_FDCWD, p_host_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
            &t_info) != 0)
    return true;  // gone meanwhile: not listed
  // Without a recorded birth time the modification time stands in, so the
  // creation never follows the last change.
  long long t_created = (t_info.stx_mask & STATX_BTIME) != 0 ? t_info.stx_btime.tv_sec : t_info.stx_mtime.tv_sec;
  KyEvalContext t_name;
  if (!t_name.copycstring(p_name) || !KyUrlEncode(t_name)) return false;
  KyStringSlice t_encoded = t_name.getstring();
  if (!p_first && !x_context.appendnewline()) return false;
  return x_context.appendformat("%.*s,%llu,,%lld,%lld,%lld,,,,%03o,", static_cast<int>(t_encoded.length),
                                t_encoded.chars, static_cast<unsigned long long>(t_info.stx_size), t_created,
                                static_cast<long long>(t_info.stx_mtime.tv_sec),
                                static_cast<long long>(t_info.stx_atime.tv_sec),
                                static_cast<unsigned>(t_info.stx_mode & 0777));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const char *p_text) {
  const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(p_text);
  while (*t_bytes != 0) {
    uint8_t t_lead = *t_bytes;
    uint32_t t_count;
    uint32_t t_codepoint;
    if (t_lead < 0x80) {
      t_bytes++;
      continue;
    } else if (t_lead >= 0xC2 && t_lead <= 0xDF) {
      t_count = 1;
      t_codepoint = t_lead & 0x1F;
    } else if (t_lead >= 0xE0 && t_lead <= 0xEF) {
      t_count = 2;
      t_codepoint = t_lead & 0x0F;
    } else if (t_lead >= 0xF0 && t_lead <= 0xF4) {
      t_count = 3;
      t_codepoint = t_lead & 0x07;
    } else {
      return false;
    }
    for (uint32_t i = 1; i <= t_count; i++) {
      if ((t_bytes[i] & 0xC0) != 0x80) return false;
      t_codepoint = (t_codepoint << 6) | (t_bytes[i] & 0x3F);
    }
    if ((t_count == 2 && t_codepoint < 0x800) || (t_count == 3 && t_codepoint < 0x10000)) return false;
    if ((t_codepoint >= 0xD800 && t_codepoint <= 0xDFFF) || t_codepoint > 0x10FFFF) return false;
    t_bytes += t_count + 1;
  }
  return true;
}

// Every surrogate in a pair.
bool IsUtf16(const uint16_t *p_units) {
  for (size_t i = 0; p_units[i] != 0; i++) {
    uint16_t t_unit = p_units[i];
    if (t_unit >= 0xD800 && t_unit <= 0xDBFF) {
      if (p_units[i + 1] < 0xDC00 || p_units[i + 1] > 0xDFFF) return false;
      i++;
    } else if (t_unit >= 0xDC00 && t_unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

Text s_temp_name;

// The current folder as the system names it.
Text HostCurrentFolder() {
  size_t t_size = 256;
  for (;;) {
    char *t_block;
    if (!KyMemoryAllocate(t_size, t_block)) return nullptr;
    Text t_buffer(t_block);
    if (getcwd(t_block, t_size) != nullptr) return t_buffer;
    int t_error = errno;
    t_buffer.reset();
    if (t_error != ERANGE || t_size >= (size_t(1) << 20)) {
      errno = t_error;
      return nullptr;
    }
    t_size *= 2;
  }
}

// A system name as new engine text (handed on to be freed), or null with
// errno set.
char *EngineTextOf(Text p_host) {
  if (p_host == nullptr) return nullptr;
  char *t_text = nullptr;
  bool t_done = KySystemPathFromHost(p_host.get(), t_text);
  int t_error = errno;
  p_host.reset();
  errno = t_error;
  return t_done ? t_text : nullptr;
}

Text HostSpecialFolderPath(const KyStringSlice &p_word) {
  if (IsWord(p_word, "temporary")) return TemporaryFolder();
  // The Windows folder has no counterpart.
  if (IsWord(p_word, "system")) return nullptr;
  if (IsWord(p_word, "engine")) return EngineFolder();
  double t_number;
  if (p_word.length != 0 && KyNumberParseReal(p_word, t_number, false)) {
    if (!(t_number < 4294967295.0)) return nullptr;
    uint32_t t_id = t_number < 0 ? 0 : static_cast<uint32_t>(t_number + 0.5);
    return ShellFolderPath(t_id);
  }
  for (const SpecialFolderName &t_folder : kSpecialFolders)
    if (IsWord(p_word, t_folder.name)) return ShellFolderPath(t_folder.id);
  return nullptr;
}

}  // namespace

// A folder whose name the engine cannot spell is no current folder to it:
// the answer is null as when the system gives none.
char *KySystemGetCurrentFolder() { return EngineTextOf(HostCurrentFolder()); }

bool KySystemSetCurrentFolder(const char *p_path) {
  HostPath t_path(PathOrCurrent(p_path));
  return t_path.get() != nullptr && chdir(t_path.get()) == 0;
}

char *KySystemResolveNativePath(const char *p_path) {
  if (p_path == nullptr) return KySystemGetCurrentFolder();
  return Copy(p_path).release();
}

char *KySystemResolvePath(const char *p_path) {
  if (p_path == nullptr) return nullptr;
  Text t_path;
  if (p_path[0] == '/') {
    t_path = Copy(p_path);
  } else {
    Text t_folder(KySystemGetCurrentFolder());
    if (t_folder == nullptr) return nullptr;
    t_path = Join(t_folder.get(), p_path);
  }
  if (t_path != nullptr) FoldAbsolutePath(t_path.get());
  return t_path.release();
}

void KySystemListFolder(KyEvalContext &x_context, bool p_files, bool p_detailed) {
  x_context.clear();
  DIR *t_folder = opendir(".");
  if (t_folder == nullptr) return;
  bool t_first = true;
  bool t_done = true;
  for (;;) {
    errno = 0;
    struct dirent *t_entry = readdir(t_folder);
    if (t_entry == nullptr) break;
    if (strcmp(t_entry->d_name, ".") == 0) continue;
    bool t_is_folder;
    if (!ExamineEntry(t_entry, t_is_folder) || t_is_folder == p_files) continue;
    // A name with no engine form is left out: scripts could not open the
    // entry again by any text they could be given.
    char *t_name = nullptr;
    if (!KySystemPathFromHost(t_entry->d_name, t_name)) {
      if (errno == EILSEQ) continue;
      t_done = false;
      break;
    }
    Text t_owned_name(t_name);
    if (p_detailed)
      t_done = AppendDetails(x_context, t_entry->d_name, t_name, t_first);
    else
      t_done = x_context.concatcstring(t_name, kKyConcatDelimiterLineFeed, t_first);
    if (!t_done) break;
    t_first = false;
  }
  closedir(t_folder);
  if (!t_done) x_context.clear();
}

void KySystemGetLongPath(KyEvalContext &x_context) { NoSuchForm(x_context); }

void KySystemGetShortPath(KyEvalContext &x_context) { NoSuchForm(x_context); }

void KySystemGetAliasTarget(KyEvalContext &x_context) { NoSuchForm(x_context); }

bool KySystemListDrives(KyEvalContext &x_context) {
  x_context.clear();
  KyErrnoStore(ENOTSUP);
  SetResult("not supported");
  return false;
}

double KySystemGetDiskSpace() {
  struct statvfs t_info;
  if (statvfs(".", &t_info) != 0) {
    KyErrnoStore(errno);
    return -1.0;
  }
  return static_cast<double>(t_info.f_bavail) * static_cast<double>(t_info.f_frsize);
}

const char *KySystemGetTempFileName() {
  Text t_folder = TemporaryFolder();
  if (t_folder == nullptr) return nullptr;
  char *t_template = nullptr;
  // The root as the temporary folder must not give "//tmp...".
  KyCStringFormat(t_template, "%s/tmpXXXXXX", strcmp(t_folder.get(), "/") == 0 ? "" : t_folder.get());
  t_folder.reset();
  if (t_template == nullptr) return nullptr;
  Text t_owned_template(t_template);
  int t_handle = mkostemp(t_template, O_CLOEXEC);
  if (t_handle < 0) {
    KyErrnoStore(errno);
    return nullptr;
  }
  close(t_handle);
  // Only the folder part can lack an engine form; a name the engine cannot
  // hand back is a file nobody would remove.
  char *t_name = nullptr;
  if (!KySystemPathFromHost(t_template, t_name)) {
    KyErrnoStore(errno);
    unlink(t_template);
    return nullptr;
  }
  s_temp_name.reset(t_name);
  return s_temp_name.get();
}

// A folder whose name has no engine form is not found.
char *KySystemSpecialFolderPath(const KyStringSlice &p_word) { return EngineTextOf(HostSpecialFolderPath(p_word)); }

void KySystemGetSpecialFolder(KyEvalContext &x_context) {
  KyStringSlice t_word = x_context.getformat() == kKyValueFormatArray ? KyStringSliceMake("", 0) : x_context.getstring();
  Text t_path(KySystemSpecialFolderPath(t_word));
  if (t_path == nullptr || !x_context.copycstring(t_path.get())) {
    x_context.clear();
    SetResult("folder not found");
    return;
  }
  ClearResult();
}

bool KyWindowsPathToWide(const char *p_path, uint16_t *&r_wide) {
  if (p_path == nullptr || !IsUtf8(p_path)) return false;
  return KyUtf8CStringToWide(p_path, r_wide);
}

bool KyWindowsPathFromWide(const uint16_t *p_wide, char *&r_path) {
  if (p_wide == nullptr || !IsUtf16(p_wide)) return false;
  return KyWideCStringToUtf8(p_wide, r_path);
}

bool KyWindowsListFolder(const char *p_folder, KyWindowsFolderCallback p_callback, void *p_data) {
  if (p_folder == nullptr || p_callback == nullptr || !IsUtf8(p_folder)) return false;
  int t_handle = open(*p_folder != '\0' ? p_folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (t_handle < 0) return false;
  DIR *t_folder = fdopendir(t_handle);
  if (t_folder == nullptr) {
    close(t_handle);
    return false;
  }
  bool t_answer = true;
  for (;;) {
    errno = 0;
    struct dirent *t_entry = readdir(t_folder);
    if (t_entry == nullptr) {
      t_answer = errno == 0;
      break;
    }
    if (!IsUtf8(t_entry->d_name)) continue;
    bool t_is_folder;
    if (t_entry->d_type != DT_UNKNOWN && t_entry->d_type != DT_LNK) {
      t_is_folder = t_entry->d_type == DT_DIR;
    } else {
      struct stat t_info;
      t_is_folder = fstatat(t_handle, t_entry->d_name, &t_info, 0) == 0 && S_ISDIR(t_info.st_mode);
    }
    KyWindowsFolderEntry t_item = {t_is_folder, t_entry->d_name};
    if (!p_callback(p_data, t_item)) break;
  }
  closedir(t_folder);
  return t_answer;
}

bool KyWindowsPathExists(const char *p_path, bool p_as_folder, bool &r_exists) {
  if (p_path == nullptr || !IsUtf8(p_path)) return false;
  struct stat t_info;
  if (stat(p_path, &t_info) == 0) {
    r_exists = S_ISDIR(t_info.st_mode) == p_as_folder;
    return true;
  }
  if (errno == ENOENT) {
    r_exists = false;
    return true;
  }
  return false;
}
