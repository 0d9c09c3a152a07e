/*
 * Runs a program with raised rights on behalf of an ordinary process, and holds both ends of that
 * exchange. KyElevatedStart packs the arguments and environment into blocks, spawns the launcher
 * on two pipes, sends the blocks and waits for the answer. KyElevatedSlaveRun, in the raised
 * process, checks its parent and descriptors, reads the blocks in the same order, answers and then
 * becomes the program. Both sides share the block format of KyElevatedWriteBlock and
 * KyElevatedReadBlock, so a change to the order or layout must be made on both.
 */
#include "services/elevated_helper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/engine_start.h"
#include "core/memory.h"
#include "services/files.h"
#include "services/processes.h"

extern char **environ;

namespace {

const char kReady[] = "ready";
const char kFailed[] = "failed";
const char kDefaultLauncher[] = "/usr/bin/pkexec";
// The launcher's own exit codes for a refused or dismissed authorisation.
constexpr int kLauncherNotAuthorised = 127;
constexpr int kLauncherDismissed = 126;
// At most this many arguments and environment strings are taken.
constexpr uint32_t kMaximumStrings = 4096;

bool WriteAllUnguarded(int p_pipe, const void *p_bytes, size_t p_count);

// Complete transfers over a pipe; false on an error or the end. A reader
// that went away (a launcher that refused) is an error answer: SIGPIPE is
// held back for the write and one it caused is consumed.
bool WriteAll(int p_pipe, const void *p_bytes, size_t p_count) {
  sigset_t t_pipe_set, t_old_set, t_pending;
  sigemptyset(&t_pipe_set);
  sigaddset(&t_pipe_set, SIGPIPE);
  sigemptyset(&t_pending);
  // A SIGPIPE that was pending before the write belongs to someone else, so it is noted here and
  // left in place below.
  bool t_was_pending = sigpending(&t_pending) == 0 && sigismember(&t_pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &t_pipe_set, &t_old_set);
  bool t_ok = WriteAllUnguarded(p_pipe, p_bytes, p_count);
  if (!t_ok && errno == EPIPE && !t_was_pending) {
    struct timespec t_zero = {0, 0};
    // The zero timeout makes this a poll: it takes the pending signal or returns at once, and only
    // an interruption repeats it. This must come before the old mask returns, or the signal would
    // be delivered at that moment and by default end the process.
    while (sigtimedwait(&t_pipe_set, nullptr, &t_zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &t_old_set, nullptr);
  return t_ok;
}

bool WriteAllUnguarded(int p_pipe, const void *p_bytes, size_t p_count) {
  const uint8_t *t_bytes = static_cast<const uint8_t *>(p_bytes);
  while (p_count > 0) {
    ssize_t t_written = write(p_pipe, t_bytes, p_count);
    if (t_written < 0) {
      if (errno == EINTR) continue;
      // Happens only on a non-blocking pipe, as KyElevatedStart makes its end while the launcher
      // may still be asking. Each round waits up to 250 ms for room, then gives
      // KyProcessWaitReadable a chance to end the transfer with a negative answer.
      if (errno == EAGAIN) {
        struct pollfd t_poll = {p_pipe, POLLOUT, 0};
        if (poll(&t_poll, 1, 250) < 0 && errno != EINTR) return false;
        if (KyProcessWaitReadable(-1, 0) < 0) return false;
        continue;
      }
      return false;
    }
    t_bytes += t_written;
    p_count -= static_cast<size_t>(t_written);
  }
  return true;
}

bool ReadAll(int p_pipe, void *r_bytes, size_t p_count) {
  uint8_t *t_bytes = static_cast<uint8_t *>(r_bytes);
  while (p_count > 0) {
    ssize_t t_read = read(p_pipe, t_bytes, p_count);
    if (t_read < 0 && errno == EINTR) continue;
    // A read of 0 is the end of the pipe: the writer has gone, so a partly filled buffer counts as
    // failure.
    if (t_read <= 0) return false;
    t_bytes += t_read;
    p_count -= static_cast<size_t>(t_read);
  }
  return true;
}

// The variables the C library itself drops for programs that gain rights:
// they change what the loader, the locale and the resolver read, so the
// caller's values never reach a program running with raised rights.
bool IsUnsafeVariable(const char *p_entry) {
  static const char *const kNames[] = {
      "GCONV_PATH",  "GETCONF_DIR", "GLIBC_TUNABLES", "HOSTALIASES", "LOCALDOMAIN",      "LOCPATH", "MALLOC_TRACE",
      "NIS_PATH",    "NLSPATH",     "RESOLV_HOST_CONF", "RES_OPTIONS", "TMPDIR",         "TZDIR"};
  if (strncmp(p_entry, "LD_", 3) == 0) return true;
  const char *t_equals = strchr(p_entry, '=');
  // An entry without "=" is compared as a whole name.
  size_t t_length = t_equals != nullptr ? size_t(t_equals - p_entry) : strlen(p_entry);
  // The lengths must agree, so "TMPDIR=/x" (name length 6) is dropped while "TMPDIRS=/x" (7)
  // stays.
  for (const char *t_name : kNames)
    if (strlen(t_name) == t_length && strncmp(p_entry, t_name, t_length) == 0) return true;
  return false;
}

void DropUnsafeVariables(char **x_environment) {
  // Compacts the vector in place: t_kept never runs ahead of t_entry, so no unread entry is
  // overwritten. {A=1, LD_X=2, B=3, null} becomes {A=1, B=3, null}; the strings themselves are not
  // touched.
  char **t_kept = x_environment;
  for (char **t_entry = x_environment; *t_entry != nullptr; t_entry++)
    if (!IsUnsafeVariable(*t_entry)) *t_kept++ = *t_entry;
  *t_kept = nullptr;
}

bool IsPipe(int p_descriptor) {
  struct stat t_status;
  return fstat(p_descriptor, &t_status) == 0 && S_ISFIFO(t_status.st_mode);
}

// Whether the program can be run: a path with "/" directly, a bare name
// through the PATH.
bool CanRun(const char *p_program) {
  if (strchr(p_program, '/') != nullptr) return access(p_program, X_OK) == 0;
  // The search uses this process's own PATH, not the one in the block the requester sent, and
  // execvpe does the same.
  const char *t_path = getenv("PATH");
  if (t_path == nullptr) t_path = "/usr/bin:/bin";
  char t_candidate[4096];
  while (*t_path != '\0') {
    const char *t_end = strchr(t_path, ':');
    size_t t_length = t_end != nullptr ? size_t(t_end - t_path) : strlen(t_path);
    // Empty PATH elements are passed over, and a candidate that snprintf had to cut short is
    // skipped rather than tested under a wrong name.
    if (t_length > 0 &&
        snprintf(t_candidate, sizeof(t_candidate), "%.*s/%s", int(t_length), t_path, p_program) < int(sizeof(t_candidate)) &&
        access(t_candidate, X_OK) == 0)
      return true;
    if (t_end == nullptr) break;
    t_path = t_end + 1;
  }
  return false;
}

bool ParseRequester(const char *p_argument, pid_t &r_pid) {
  // The exact length of 23 leaves exactly eight characters after the 15 of the prefix, so the loop
  // below cannot overflow 32 bits.
  if (p_argument == nullptr || strlen(p_argument) != kKyElevatedHelperArgumentLength ||
      strncmp(p_argument, KY_ELEVATED_HELPER_PREFIX, kKyElevatedHelperPrefixLength) != 0)
    return false;
  uint32_t t_value = 0;
  for (const char *t_digit = p_argument + kKyElevatedHelperPrefixLength; *t_digit != '\0'; t_digit++) {
    char c = *t_digit;
    uint32_t t_nibble;
    if (c >= '0' && c <= '9')
      t_nibble = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      t_nibble = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      t_nibble = uint32_t(c - 'A' + 10);
    else
      return false;
    // Each digit moves the earlier ones up four bits: "000004d2" gives 0x4d2, which is 1234.
    t_value = (t_value << 4) | t_nibble;
  }
  // pid_t is signed, so larger values would turn negative in the cast; zero is no process's id.
  if (t_value == 0 || t_value > INT32_MAX) return false;
  r_pid = static_cast<pid_t>(t_value);
  return true;
}

// The environment as one block of NUL-ended strings; false when out of
// memory or past the block limit.
bool EnvironmentBlock(char *&r_block, uint32_t &r_length) {
  size_t t_total = 0;
  for (char **t_entry = environ; t_entry != nullptr && *t_entry != nullptr; t_entry++)
    t_total += strlen(*t_entry) + 1;
  r_block = nullptr;
  r_length = 0;
  // An empty environment is a success with a null block, sent as a bare length of 0.
  if (t_total == 0) return true;
  if (t_total > kKyElevatedBlockLimit || !KyMemoryAllocate(t_total, r_block)) return false;
  size_t t_at = 0;
  for (char **t_entry = environ; t_entry != nullptr && *t_entry != nullptr; t_entry++) {
    size_t t_size = strlen(*t_entry) + 1;
    KyMemoryCopy(r_block + t_at, *t_entry, t_size);
    t_at += t_size;
  }
  r_length = static_cast<uint32_t>(t_total);
  return true;
}

// Reads the helper's answer while letting the abort key through; false on
// the helper's end, an abort or an answer other than "ready".
bool ReadAnswer(int p_pipe) {
  for (;;) {
    struct pollfd t_poll = {p_pipe, POLLIN, 0};
    int t_ready = poll(&t_poll, 1, 250);
    // A hang-up also makes poll return a positive count, so a helper that ended without answering
    // leaves the loop here and then fails in the read.
    if (t_ready > 0) break;
    if (t_ready < 0 && errno != EINTR) return false;
    if (KyProcessWaitReadable(-1, 0) < 0) return false;
  }
  char *t_answer = nullptr;
  uint32_t t_length = 0;
  bool t_read = KyElevatedReadBlock(p_pipe, t_answer, t_length);
  KyOwnedBlock<char> t_owned_answer(t_answer);
  // The length is tested first, so memcmp never sees the null block of an empty or failed answer.
  return t_read && t_length == sizeof(kReady) - 1 && memcmp(t_answer, kReady, t_length) == 0;
}

}  // namespace

bool KyElevatedSplitStrings(char *p_block, uint32_t p_length, char **&r_vector) {
  r_vector = nullptr;
  // The final NUL is what keeps every strlen below inside the block.
  if (p_length > 0 && p_block[p_length - 1] != '\0') return false;
  uint32_t t_count = 0;
  for (uint32_t i = 0; i < p_length; i++)
    if (p_block[i] == '\0') t_count++;
  if (t_count > kMaximumStrings) return false;
  // One slot more than the strings, for the closing null: "ls\0-l\0" is 6 bytes with 2 NULs, so 3
  // slots, with strings starting at 0 and 3. An empty block gives a vector holding only the null.
  if (!KyMemoryNewArray(t_count + 1u, r_vector)) return false;
  uint32_t t_index = 0;
  for (uint32_t t_start = 0; t_start < p_length; t_start += static_cast<uint32_t>(strlen(p_block + t_start)) + 1)
    r_vector[t_index++] = p_block + t_start;
  r_vector[t_index] = nullptr;
  return true;
}

bool KyElevatedWriteBlock(uint32_t p_length, const void *p_bytes, int p_pipe) {
  // Lowest byte first whatever the machine's own order: 300 (0x12c) is sent as 2c 01 00 00.
  uint8_t t_header[4] = {uint8_t(p_length), uint8_t(p_length >> 8), uint8_t(p_length >> 16), uint8_t(p_length >> 24)};
  return WriteAll(p_pipe, t_header, 4) && (p_length == 0 || WriteAll(p_pipe, p_bytes, p_length));
}

bool KyElevatedReadBlock(int p_pipe, char *&r_bytes, uint32_t &r_length) {
  r_bytes = nullptr;
  r_length = 0;
  uint8_t t_header[4];
  if (!ReadAll(p_pipe, t_header, 4)) return false;
  uint32_t t_length = uint32_t(t_header[0]) | uint32_t(t_header[1]) << 8 | uint32_t(t_header[2]) << 16 |
                      uint32_t(t_header[3]) << 24;
  // Checked before allocating, so the announced length alone cannot claim more than the limit.
  if (t_length > kKyElevatedBlockLimit) return false;
  if (t_length == 0) return true;
  char *t_bytes;
  if (!KyMemoryAllocate(t_length, t_bytes)) return false;
  KyOwnedBlock<char> t_owned_bytes(t_bytes);
  if (!ReadAll(p_pipe, t_bytes, t_length)) return false;
  // The results are set only once all the bytes have arrived; on failure they stay null and 0,
  // which lets callers take ownership without checking first.
  r_bytes = t_owned_bytes.release();
  r_length = t_length;
  return true;
}

int KyElevatedSlaveRun(const char *, const char *p_argument) {
  pid_t t_requester;
  if (!ParseRequester(p_argument, t_requester)) return 1;
  // Only the instance that started us, over the pipes it gave us.
  if (getppid() != t_requester || !IsPipe(0) || !IsPipe(1)) return 1;

  char *t_command = nullptr;
  char *t_environment = nullptr;
  uint32_t t_command_length = 0;
  uint32_t t_environment_length = 0;
  char **t_argv = nullptr;
  char **t_envp = nullptr;
  // Each block is owned as soon as it is read, whatever fails later.
  bool t_ok = KyElevatedReadBlock(0, t_command, t_command_length);
  KyOwnedBlock<char> t_owned_command(t_command);
  t_ok = t_ok && KyElevatedReadBlock(0, t_environment, t_environment_length);
  KyOwnedBlock<char> t_owned_environment(t_environment);
  // A length of 1 could only be a lone NUL, an empty program name. The vectors point into the
  // blocks, so the blocks must stay alive until execvpe.
  t_ok = t_ok && t_command_length > 1 && KyElevatedSplitStrings(t_command, t_command_length, t_argv);
  KyOwnedBlock<char *> t_owned_argv(t_argv);
  t_ok = t_ok && t_argv[0] != nullptr && t_argv[0][0] != '\0' &&
         KyElevatedSplitStrings(t_environment, t_environment_length, t_envp);
  KyOwnedBlock<char *> t_owned_envp(t_envp);
  // Tested before "ready" is sent, because after that answer the requester takes whatever it reads
  // as program output and a failure could no longer be told as "failed".
  t_ok = t_ok && CanRun(t_argv[0]);
  if (t_ok) DropUnsafeVariables(t_envp);
  // Standard error joins the output pipe before the answer, so a failing dup2 still leads to
  // "failed".
  if (t_ok && dup2(1, 2) >= 0 && KyElevatedWriteBlock(sizeof(kReady) - 1, kReady, 1)) {
    // The process id and the descriptors carry over. ReadAll took exactly the announced bytes, so
    // the program's input begins right after the second block.
    execvpe(t_argv[0], t_argv, t_envp);
    // Reached only when execvpe failed; with "ready" already sent, the exit code is the only
    // report left.
    _exit(127);
  }
  KyElevatedWriteBlock(sizeof(kFailed) - 1, kFailed, 1);
  return 1;
}

bool KyElevatedStart(char *const *p_argv, pid_t &r_pid, int &r_to_program, int &r_from_program, bool &r_denied) {
  r_denied = false;
  r_to_program = -1;
  r_from_program = -1;
  const char *t_launcher = Kyelevationlauncher != nullptr ? Kyelevationlauncher : kDefaultLauncher;
  if (access(t_launcher, X_OK) != 0) {
    // No way to raise the rights here.
    r_denied = true;
    return false;
  }
  char *t_engine = nullptr;
  if (Kyenginepath == nullptr || !KySystemPathToHost(Kyenginepath, t_engine)) {
    errno = ENOENT;
    return false;
  }
  KyOwnedBlock<char> t_engine_owned(t_engine);

  // The argument vector and the environment blocks, made before anything
  // starts.
  size_t t_command_length = 0;
  // Each argument counts with its NUL: {"ls", "-l"} makes 3 + 3 = 6 bytes.
  for (char *const *t_arg = p_argv; *t_arg != nullptr; t_arg++) t_command_length += strlen(*t_arg) + 1;
  char *t_command;
  if (t_command_length > kKyElevatedBlockLimit || !KyMemoryAllocate(t_command_length, t_command)) {
    errno = ENOMEM;
    return false;
  }
  KyOwnedBlock<char> t_command_owned(t_command);
  size_t t_at = 0;
  for (char *const *t_arg = p_argv; *t_arg != nullptr; t_arg++) {
    size_t t_size = strlen(*t_arg) + 1;
    KyMemoryCopy(t_command + t_at, *t_arg, t_size);
    t_at += t_size;
  }
  char *t_environment;
  uint32_t t_environment_length;
  if (!EnvironmentBlock(t_environment, t_environment_length)) {
    errno = ENOMEM;
    return false;
  }
  KyOwnedBlock<char> t_environment_owned(t_environment);

  int t_to_helper[2], t_from_helper[2];
  // Close-on-exec keeps the launcher from inheriting our ends. If it held the write end of its own
  // input, the program would never see that input end.
  if (pipe2(t_to_helper, O_CLOEXEC) != 0) return false;
  if (pipe2(t_from_helper, O_CLOEXEC) != 0) {
    close(t_to_helper[0]);
    close(t_to_helper[1]);
    return false;
  }
  char t_argument[kKyElevatedHelperArgumentLength + 1];
  // Process 1234 gives "-elevated-slave000004d2", which the helper compares with its parent's id.
  snprintf(t_argument, sizeof(t_argument), KY_ELEVATED_HELPER_PREFIX "%08x", unsigned(getpid()));
  char *t_helper_argv[4] = {const_cast<char *>(t_launcher), t_engine, t_argument, nullptr};

  // The launcher's own complaints go to our standard error, not into the
  // exchange.
  posix_spawn_file_actions_t t_actions;
  int t_error = posix_spawn_file_actions_init(&t_actions);
  if (t_error == 0) {
    // The copies made by dup2 do not carry close-on-exec, so just descriptors 0 and 1 of the pipes
    // survive into the launcher.
    posix_spawn_file_actions_adddup2(&t_actions, t_to_helper[0], 0);
    posix_spawn_file_actions_adddup2(&t_actions, t_from_helper[1], 1);
    t_error = posix_spawn(&r_pid, t_launcher, &t_actions, nullptr, t_helper_argv, environ);
    posix_spawn_file_actions_destroy(&t_actions);
  }
  // The child's ends must be closed here on success too: while we held them, the helper's end
  // would show neither as a hang-up on the answer pipe nor as EPIPE on the other.
  close(t_to_helper[0]);
  close(t_from_helper[1]);
  if (t_error != 0) {
    close(t_to_helper[1]);
    close(t_from_helper[0]);
    // posix_spawn returns its error instead of setting errno; it is stored after the closes, which
    // may change errno.
    errno = t_error;
    return false;
  }

  // While the launcher asks for authorisation the helper reads nothing, so
  // the blocks are written without blocking and the abort key gets through.
  int t_flags = fcntl(t_to_helper[1], F_GETFL);
  // The two blocks may reach 1 MiB each, more than a pipe holds by default, so a blocking write
  // could hang until the helper starts reading.
  fcntl(t_to_helper[1], F_SETFL, t_flags | O_NONBLOCK);
  bool t_ok = KyElevatedWriteBlock(static_cast<uint32_t>(t_command_length), t_command, t_to_helper[1]) &&
              KyElevatedWriteBlock(t_environment_length, t_environment, t_to_helper[1]) &&
              ReadAnswer(t_from_helper[0]);
  // The caller gets its writing end back in the original blocking mode.
  fcntl(t_to_helper[1], F_SETFL, t_flags);
  if (!t_ok) {
    close(t_to_helper[1]);
    close(t_from_helper[0]);
    int t_status = 0;
    // 0 means the child still runs, for example after an abort during the question, so it is
    // killed and then reaped. Any other result leaves the status of a child that had already
    // ended.
    if (waitpid(r_pid, &t_status, WNOHANG) == 0) {
      kill(r_pid, SIGKILL);
      waitpid(r_pid, &t_status, 0);
    }
    int t_code = WIFEXITED(t_status) ? WEXITSTATUS(t_status) : -1;
    // A killed child has no exit code and gives -1, and a helper that refused exits with 1; both
    // end as ECHILD, not as a denial.
    r_denied = t_code == kLauncherNotAuthorised || t_code == kLauncherDismissed;
    errno = r_denied ? EACCES : ECHILD;
    return false;
  }
  // From here the caller owns both descriptors and has to reap r_pid.
  r_to_program = t_to_helper[1];
  r_from_program = t_from_helper[0];
  return true;
}
