// The single-instance hand-over; the files, their locks and the socket are
// described in single_instance.h.
#include "program/single_instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/digest.h"
#include "core/cstring.h"
#include "core/engine_start.h"
#include "core/entry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "installer/mode_hooks.h"
#include "objects/object.h"
#include "objects/stack.h"
#include "platform/windows/relaunch.h"
#include "platform/windows/window_services.h"
#include "platform/windows/windows_screen.h"
#include "services/files.h"

namespace {

const char kFolderName[] = "._Quorvane_.";
// The shell folder number of the local application data.
const char kLocalDataFolder[] = "28";

// The record as it is written: little-endian words.
struct InstanceRecord {
  uint32_t words[12];
};
static_assert(sizeof(InstanceRecord) == kKyInstanceRecordSize, "the record's size is part of the file");

enum : uint32_t {
  kWordTicks = 8,
  kWordProcess = 9,
  kWordWindow = 10,
  // "._", 64 digits of identity, "_", 8 digits of process id, ".pid".
  kFileNameLength = 2 + 64 + 1 + 8 + 4,
};

// The file this instance holds while it runs.
int s_file = -1;
char *s_file_path = nullptr;

void RemoveInstanceFile() {
  if (s_file < 0) return;
  close(s_file);
  s_file = -1;
  if (s_file_path != nullptr) unlink(s_file_path);
  KyMemoryFree(s_file_path);
  s_file_path = nullptr;
}

// Makes each missing folder of the path in turn, for this user only; the
// last must be a folder of this user.
bool MakeFolders(char *x_path) {
  for (char *t_at = x_path + 1;; t_at++) {
    if (*t_at != '/' && *t_at != '\0') continue;
    char t_saved = *t_at;
    *t_at = '\0';
    bool t_made = mkdir(x_path, 0700) == 0 || errno == EEXIST;
    *t_at = t_saved;
    if (!t_made) return false;
    if (t_saved == '\0') break;
  }
  struct stat t_status;
  return lstat(x_path, &t_status) == 0 && S_ISDIR(t_status.st_mode) && t_status.st_uid == geteuid();
}

// A new formatted text; null when out of memory.
__attribute__((format(printf, 1, 2))) KyOwnedBlock<char> Formatted(const char *p_format, ...) {
  va_list t_args;
  va_start(t_args, p_format);
  char *t_text = nullptr;
  bool t_done = KyCStringFormatV(t_text, p_format, t_args);
  va_end(t_args);
  return KyOwnedBlock<char>(t_done ? t_text : nullptr);
}

KyOwnedBlock<char> InstanceFolder() {
  KyOwnedBlock<char> t_engine(KySystemSpecialFolderPath(KyStringSliceFromCString(kLocalDataFolder)));
  if (t_engine == nullptr) return nullptr;
  char *t_host = nullptr;
  bool t_converted = KySystemPathToHost(t_engine.get(), t_host);
  t_engine.reset();
  if (!t_converted) return nullptr;
  KyOwnedBlock<char> t_owned_host(t_host);
  KyOwnedBlock<char> t_folder = Formatted("%s/%s", t_host, kFolderName);
  t_owned_host.reset();
  if (t_folder == nullptr || !MakeFolders(t_folder.get())) return nullptr;
  return t_folder;
}

void DigestWords(const void *p_bytes, size_t p_length, uint32_t r_words[4]) {
  KyMd5Context t_state;
  KyMd5Init(t_state);
  KyMd5UpdateAll(t_state, p_bytes, p_length);
  uint8_t t_digest[16];
  KyMd5Final(t_state, t_digest);
  memcpy(r_words, t_digest, sizeof(t_digest));
}

// The screen that can listen for second starts, or null.
KyWindowsScreen *ListeningScreen() {
  if (Kynoui || Kyscreen == nullptr) return nullptr;
  return dynamic_cast<KyWindowsScreen *>(Kyscreen);
}

bool MakeRecord(const char *p_stack_name, InstanceRecord &r_record) {
  memset(&r_record, 0, sizeof(r_record));
  char t_path[4096];
  ssize_t t_length = readlink("/proc/self/exe", t_path, sizeof(t_path));
  if (t_length <= 0 || static_cast<size_t>(t_length) >= sizeof(t_path)) return false;
  struct stat t_status;
  if (stat("/proc/self/exe", &t_status) == 0) {
    uint64_t t_device = t_status.st_dev;
    uint64_t t_inode = t_status.st_ino;
    r_record.words[0] = static_cast<uint32_t>(t_device ^ (t_device >> 32));
    r_record.words[1] = static_cast<uint32_t>(t_inode >> 32);
    r_record.words[2] = static_cast<uint32_t>(t_inode);
    r_record.words[3] = 0;
  } else {
    DigestWords(t_path, static_cast<size_t>(t_length), r_record.words);
  }
  DigestWords(p_stack_name, strlen(p_stack_name), r_record.words + 4);
  timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  r_record.words[kWordTicks] = static_cast<uint32_t>(t_now.tv_sec * 1000 + t_now.tv_nsec / 1000000);
  r_record.words[kWordProcess] = static_cast<uint32_t>(getpid());
  KyWindowsScreen *t_screen = ListeningScreen();
  r_record.words[kWordWindow] = t_screen != nullptr ? static_cast<uint32_t>(t_screen->gethiddenwindow()) : 0;
  return true;
}

// The 64 digits of the two identities.
void IdentityText(const InstanceRecord &p_record, char r_text[65]) {
  for (uint32_t i = 0; i < 8; i++) snprintf(r_text + 8 * i, 9, "%08x", p_record.words[i]);
}

bool IsHexDigits(const char *p_text, uint32_t p_count) {
  for (uint32_t i = 0; i < p_count; i++) {
    char c = p_text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsInstanceFileOf(const char *p_name, const char *p_identity) {
  return strlen(p_name) == kFileNameLength && p_name[0] == '.' && p_name[1] == '_' &&
         memcmp(p_name + 2, p_identity, 64) == 0 && p_name[66] == '_' && IsHexDigits(p_name + 67, 8) &&
         strcmp(p_name + 75, ".pid") == 0;
}

KyOwnedBlock<char> SocketPath(const char *p_folder, uint32_t p_process) {
  return Formatted("%s/._%08x.sock", p_folder, p_process);
}

// The process id of an instance file's record; r_live when its owner still
// holds it. A file whose lock can be taken outlived its owner and is
// removed. 0 for a file that is no instance's.
uint32_t ReadInstance(const char *p_path, bool &r_live) {
  r_live = false;
  int t_file = open(p_path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (t_file < 0) return 0;
  InstanceRecord t_record;
  uint32_t t_process = 0;
  if (read(t_file, &t_record, sizeof(t_record)) == static_cast<ssize_t>(sizeof(t_record))) {
    t_process = t_record.words[kWordProcess];
    if (flock(t_file, LOCK_SH | LOCK_NB) == 0)
      unlink(p_path);
    else
      r_live = errno == EWOULDBLOCK;
  }
  close(t_file);
  return t_process == static_cast<uint32_t>(getpid()) ? 0 : t_process;
}

// Offers the command line to each live instance in the folder in turn;
// true once one took it.
bool HandOver(const char *p_folder, const char *p_identity) {
  DIR *t_folder = opendir(p_folder);
  if (t_folder == nullptr) return false;
  bool t_taken = false;
  while (!t_taken) {
    dirent *t_entry = readdir(t_folder);
    if (t_entry == nullptr) break;
    if (!IsInstanceFileOf(t_entry->d_name, p_identity)) continue;
    KyOwnedBlock<char> t_path = Formatted("%s/%s", p_folder, t_entry->d_name);
    if (t_path == nullptr) continue;
    bool t_live = false;
    uint32_t t_process = ReadInstance(t_path.get(), t_live);
    t_path.reset();
    if (t_process == 0) continue;
    KyOwnedBlock<char> t_socket = SocketPath(p_folder, t_process);
    uint64_t t_answer = 0;
    if (t_socket != nullptr && !t_live) {
      // The socket of an instance that is gone.
      struct stat t_status;
      if (lstat(t_socket.get(), &t_status) == 0 && S_ISSOCK(t_status.st_mode)) unlink(t_socket.get());
    } else if (t_socket != nullptr &&
               KyRelaunchSend(t_socket.get(), Kycommandline != nullptr ? Kycommandline : "", t_answer)) {
      t_taken = t_answer != 0;
      // Any answer but 1 names the window the instance wants in front.
      KyWindowsScreen *t_screen = ListeningScreen();
      if (t_answer > 1 && t_answer <= UINT32_MAX && t_screen != nullptr)
        KyWindowsActivateForeignWindow(t_screen->getxdisplay(), static_cast<Window>(t_answer));
    }
  }
  closedir(t_folder);
  return t_taken;
}

// Listens and writes this instance's file, locked, under its final name.
void Publish(const char *p_folder, const char *p_identity, const InstanceRecord &p_record) {
  KyWindowsScreen *t_screen = ListeningScreen();
  if (t_screen == nullptr || s_file >= 0) return;
  uint32_t t_process = p_record.words[kWordProcess];
  KyOwnedBlock<char> t_socket = SocketPath(p_folder, t_process);
  bool t_listening = t_socket != nullptr && t_screen->listenforrelaunch(t_socket.get());
  t_socket.reset();
  if (!t_listening) return;

  KyOwnedBlock<char> t_temporary = Formatted("%s/._%08x.new", p_folder, t_process);
  if (t_temporary == nullptr) return;
  KyOwnedBlock<char> t_final = Formatted("%s/._%s_%08x.pid", p_folder, p_identity, t_process);
  if (t_final == nullptr) return;
  // A leftover of this process id is a dead process's.
  unlink(t_temporary.get());
  int t_file = open(t_temporary.get(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool t_written = t_file >= 0 && flock(t_file, LOCK_EX | LOCK_NB) == 0 &&
                   write(t_file, &p_record, sizeof(p_record)) == static_cast<ssize_t>(sizeof(p_record)) &&
                   rename(t_temporary.get(), t_final.get()) == 0;
  if (!t_written) {
    if (t_file >= 0) close(t_file);
    unlink(t_temporary.get());
    return;
  }
  static bool s_registered = false;
  if (!s_registered) s_registered = atexit(RemoveInstanceFile) == 0;
  s_file = t_file;
  // Held until the file is removed at exit.
  s_file_path = t_final.release();
}

}  // namespace

bool KySingleInstance(const char *p_stack_name) {
  if (p_stack_name == nullptr) return false;
  KyOwnedBlock<char> t_folder = InstanceFolder();
  if (t_folder == nullptr) return false;
  InstanceRecord t_record;
  bool t_taken = false;
  if (MakeRecord(p_stack_name, t_record)) {
    char t_identity[65];
    IdentityText(t_record, t_identity);
    t_taken = HandOver(t_folder.get(), t_identity);
    if (!t_taken) Publish(t_folder.get(), t_identity, t_record);
  }
  return t_taken;
}

bool KySingleInstanceHandOver() {
  KyStack *t_stack = Kydefaultstack;
  uint8_t t_bits = t_stack != nullptr ? t_stack->getscriptbits() : 0;
  KyName *t_name = nullptr;
  bool t_relaunch = KyModeHandleRelaunch(t_name);
  // Looking for the handler parses the script quietly; a script that does
  // not parse is still to be reported when "startUp" is sent.
  if (t_stack != nullptr && (t_bits & kKyScriptBitParseFailed) == 0 &&
      (t_stack->getscriptbits() & kKyScriptBitParseFailed) != 0)
    t_stack->setscriptbits(t_stack->getscriptbits() & ~kKyScriptBitParseFailed);
  if (!t_relaunch || t_name == nullptr) return false;
  return KySingleInstance(KyNameGetCString(t_name));
}
