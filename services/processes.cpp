#include "services/processes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/cstring.h"
#include "platform/host/cmdline.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/variable.h"
#include "services/elevated_helper.h"
#include "services/files.h"
#include "services/files_internal.h"
#include "services/system.h"

extern char **environ;

KyOpenProcessEntry *Kyopenprocesstable;
uint16_t Kyopenprocesscount;

namespace {

// The rows Kyopenprocesstable points at, and how many there is room for.
std::unique_ptr<KyOpenProcessEntry[]> s_process_rows;
uint16_t s_process_capacity = 0;

void DropProcessTable() {
  s_process_rows.reset();
  s_process_capacity = 0;
  Kyopenprocesstable = nullptr;
}

}  // namespace
char *Kyelevationlauncher;

namespace {

const char kNotOpened[] = "not opened";
const char kAccessDenied[] = "access denied";
// Rows of helpers that run on by themselves (a document opener that did not
// end at once): reaped by the cleanup, never listed as the script's own.
const KyOpenMode kModeBackground = static_cast<KyOpenMode>(2);

double Now() {
  struct timespec t_now;
  clock_gettime(CLOCK_MONOTONIC, &t_now);
  return double(t_now.tv_sec) + double(t_now.tv_nsec) / 1e9;
}

void CloseDescriptor(int &x_descriptor) {
  if (x_descriptor >= 0) close(x_descriptor);
  x_descriptor = -1;
}

// The exit code of a wait status; a signal counts as the shells count it.
int32_t ExitCodeOf(int p_status) {
  if (WIFEXITED(p_status)) return WEXITSTATUS(p_status);
  if (WIFSIGNALED(p_status)) return 128 + WTERMSIG(p_status);
  return -1;
}

// Starts argv with the given descriptors as its standard input and output
// (and error); -1 gives /dev/null for input and our own for output. The
// child starts with no blocked and no ignored signals. A new process group
// lets the shell's whole command be stopped at once. 0 or the error.
int Spawn(char *const *p_argv, int p_input, int p_output, bool p_new_group, pid_t &r_pid) {
  posix_spawn_file_actions_t t_actions;
  posix_spawnattr_t t_attributes;
  if (posix_spawn_file_actions_init(&t_actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&t_attributes) != 0) {
    posix_spawn_file_actions_destroy(&t_actions);
    return ENOMEM;
  }
  int t_error = 0;
  if (p_input >= 0)
    t_error = posix_spawn_file_actions_adddup2(&t_actions, p_input, 0);
  else
    t_error = posix_spawn_file_actions_addopen(&t_actions, 0, "/dev/null", O_RDONLY, 0);
  if (t_error == 0 && p_output >= 0) {
    t_error = posix_spawn_file_actions_adddup2(&t_actions, p_output, 1);
    if (t_error == 0) t_error = posix_spawn_file_actions_adddup2(&t_actions, p_output, 2);
  }
  sigset_t t_none, t_all;
  sigemptyset(&t_none);
  sigfillset(&t_all);
  short t_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (p_new_group) t_flags |= POSIX_SPAWN_SETPGROUP;
  if (t_error == 0) t_error = posix_spawnattr_setsigmask(&t_attributes, &t_none);
  if (t_error == 0) t_error = posix_spawnattr_setsigdefault(&t_attributes, &t_all);
  if (t_error == 0 && p_new_group) t_error = posix_spawnattr_setpgroup(&t_attributes, 0);
  if (t_error == 0) t_error = posix_spawnattr_setflags(&t_attributes, t_flags);
  if (t_error == 0) t_error = posix_spawnp(&r_pid, p_argv[0], &t_actions, &t_attributes, p_argv, environ);
  posix_spawnattr_destroy(&t_attributes);
  posix_spawn_file_actions_destroy(&t_actions);
  return t_error;
}

bool ModeReads(KyOpenMode p_mode) { return p_mode == kKyOpenModeRead || p_mode == kKyOpenModeUpdate; }
bool ModeWrites(KyOpenMode p_mode) {
  return p_mode == kKyOpenModeAppend || p_mode == kKyOpenModeWrite || p_mode == kKyOpenModeUpdate;
}

// Whether the pipe behind a read stream still holds output.
bool PipeHolds(KyStream *p_stream) {
  if (p_stream == nullptr || p_stream->handle < 0) return false;
  if (p_stream->putback >= 0) return true;
  int t_available = 0;
  return ioctl(p_stream->handle, FIONREAD, &t_available) == 0 && t_available > 0;
}

void FreeRow(KyOpenProcessEntry &x_row) {
  if (x_row.readstream != nullptr) KyStreamClose(x_row.readstream);
  if (x_row.writestream != nullptr) KyStreamClose(x_row.writestream);
  x_row.name.reset();
}

bool AppendRow(const KyStringSlice &p_name, KyOpenMode p_mode, pid_t p_pid, KyStream *p_read, KyStream *p_write) {
  if (Kyopenprocesscount == UINT16_MAX) return false;
  KyOpenProcessEntry t_row;
  if (!KyCStringCloneSubstring(p_name.chars != nullptr ? p_name.chars : "", p_name.length, t_row.name)) return false;
  if (!KyRowsMakeRoom(s_process_rows, s_process_capacity, Kyopenprocesscount)) return false;
  Kyopenprocesstable = s_process_rows.get();
  t_row.mode = p_mode;
  t_row.readstream = p_read;
  t_row.writestream = p_write;
  t_row.pid = static_cast<int32_t>(p_pid);
  t_row.running = true;
  t_row.textmode = true;
  Kyopenprocesstable[Kyopenprocesscount++] = std::move(t_row);
  return true;
}

// A child whose row could not be made is not left running.
void StopUnrecorded(pid_t p_pid) {
  if (p_pid <= 0) return;
  kill(p_pid, SIGKILL);
  waitpid(p_pid, nullptr, 0);
}

void FailStart(const char *p_text, int p_error) {
  KyErrnoStore(p_error);
  ky_files::SetResult(p_text);
}

// The argument vector of a start, each argument in the system's text form.
// A name that is no file but holds blanks or quotes is a command line: it
// is split as programs were started on the original platform (blanks
// separate, double quotes group, nothing else is special), never by a
// shell. The argument text, when there is one, is one more argument.
struct StartArguments {
  KyOwnedBlock<char> owned_program;
  KyOwnedBlock<char> owned_argument;
  char *vector[kKyCommandLineMaximumArguments + 2] = {};
  bool make(const KyStringSlice &p_name, const char *p_argument) {
    KyOwnedBlock<char> t_name;
    if (!KyCStringCloneSubstring(p_name.chars != nullptr ? p_name.chars : "", p_name.length, t_name)) return false;
    char *program;
    if (!KySystemPathToHost(t_name.get(), program)) return false;
    owned_program.reset(program);
    if (program[0] == '\0') return false;
    uint32_t t_count = 1;
    vector[0] = program;
    if (strpbrk(program, " \t\"") != nullptr && access(program, F_OK) != 0) {
      t_count = KyCommandLineSplit(program, vector, kKyCommandLineMaximumArguments);
      // The split leaves entry 0 to us; a trailing empty entry is no
      // argument.
      while (t_count > 1 && vector[t_count - 1][0] == '\0') t_count--;
      if (t_count < 2) return false;
      for (uint32_t i = 1; i < t_count; i++) vector[i - 1] = vector[i];
      t_count--;
    }
    if (p_argument != nullptr && p_argument[0] != '\0') {
      char *t_argument;
      if (!KySystemPathToHost(p_argument, t_argument)) return false;
      owned_argument.reset(t_argument);
      vector[t_count++] = t_argument;
    }
    vector[t_count] = nullptr;
    return true;
  }
};

}  // namespace

bool KyProcessStart(const KyStringSlice &p_name, const char *p_argument, KyOpenMode p_mode, bool p_elevated) {
  StartArguments t_arguments;
  if (!t_arguments.make(p_name, p_argument)) {
    FailStart(kNotOpened, errno != 0 ? errno : EINVAL);
    return false;
  }
  bool t_reads = ModeReads(p_mode);
  bool t_writes = ModeWrites(p_mode);

  pid_t t_pid = 0;
  int t_to_program = -1;    // our end of the program's input
  int t_from_program = -1;  // our end of its output
  if (p_elevated) {
    bool t_denied = false;
    if (!KyElevatedStart(t_arguments.vector, t_pid, t_to_program, t_from_program, t_denied)) {
      FailStart(t_denied ? kAccessDenied : kNotOpened, t_denied ? EACCES : errno);
      return false;
    }
    if (!t_writes) CloseDescriptor(t_to_program);
    if (!t_reads) CloseDescriptor(t_from_program);
  } else {
    int t_input[2] = {-1, -1};
    int t_output[2] = {-1, -1};
    if ((t_writes && pipe2(t_input, O_CLOEXEC) != 0) || (t_reads && pipe2(t_output, O_CLOEXEC) != 0)) {
      int t_error = errno;
      CloseDescriptor(t_input[0]);
      CloseDescriptor(t_input[1]);
      FailStart(kNotOpened, t_error);
      return false;
    }
    int t_error = Spawn(t_arguments.vector, t_input[0], t_output[1], false, t_pid);
    CloseDescriptor(t_input[0]);
    CloseDescriptor(t_output[1]);
    t_to_program = t_input[1];
    t_from_program = t_output[0];
    if (t_error != 0) {
      CloseDescriptor(t_to_program);
      CloseDescriptor(t_from_program);
      FailStart(kNotOpened, t_error);
      return false;
    }
  }

  KyStream *t_write = t_to_program >= 0 ? KyStreamCreateOnHandle(t_to_program, true) : nullptr;
  KyStream *t_read = t_from_program >= 0 ? KyStreamCreateOnHandle(t_from_program, true) : nullptr;
  bool t_made = (t_to_program < 0 || t_write != nullptr) && (t_from_program < 0 || t_read != nullptr) &&
                AppendRow(p_name, p_mode, t_pid, t_read, t_write);
  if (!t_made) {
    if (t_write != nullptr)
      KyStreamClose(t_write);
    else
      CloseDescriptor(t_to_program);
    if (t_read != nullptr)
      KyStreamClose(t_read);
    else
      CloseDescriptor(t_from_program);
    StopUnrecorded(t_pid);
    FailStart(kNotOpened, ENOMEM);
    return false;
  }
  ky_files::ClearResult();
  return true;
}

void KyProcessCheckFinished() {
  for (uint16_t i = 0; i < Kyopenprocesscount; i++) {
    KyOpenProcessEntry &t_row = Kyopenprocesstable[i];
    if (t_row.running && t_row.pid > 0) {
      int t_status = 0;
      pid_t t_done = waitpid(t_row.pid, &t_status, WNOHANG);
      if (t_done == t_row.pid) {
        t_row.running = false;
        t_row.exitcode = ExitCodeOf(t_status);
      } else if (t_done < 0 && errno == ECHILD) {
        t_row.running = false;
        t_row.exitcode = -1;
      }
    }
    // Each row waits only for its own output to be read: an unread pipe of
    // one process does not hide the end of the others.
    if (t_row.running || t_row.pid == 0 || PipeHolds(t_row.readstream)) continue;
    if (t_row.readstream != nullptr) t_row.readstream->flags |= kKyStreamFlagEnd;
    t_row.pid = 0;
  }
}

void KyProcessCleanup() {
  KyProcessCheckFinished();
  uint16_t t_kept = 0;
  for (uint16_t i = 0; i < Kyopenprocesscount; i++) {
    KyOpenProcessEntry &t_row = Kyopenprocesstable[i];
    bool t_drained = t_row.readstream == nullptr || KyStreamIsAtEnd(t_row.readstream);
    if (t_row.pid == 0 && t_drained) {
      FreeRow(t_row);
      continue;
    }
    if (t_kept != i) Kyopenprocesstable[t_kept] = std::move(t_row);
    t_kept++;
  }
  Kyopenprocesscount = t_kept;
  if (Kyopenprocesscount == 0) DropProcessTable();
}

void KyProcessListOpen(KyEvalContext &x_context, bool p_ids) {
  KyProcessCleanup();
  x_context.clear();
  bool t_first = true;
  for (uint16_t i = 0; i < Kyopenprocesscount; i++) {
    const KyOpenProcessEntry &t_row = Kyopenprocesstable[i];
    if (!p_ids && t_row.mode == kModeBackground) continue;
    if (!t_first) x_context.appendchar('\n');
    t_first = false;
    if (p_ids)
      x_context.appendint(t_row.pid);
    else
      x_context.appendcstring(t_row.name.get());
  }
}

bool KyProcessFind(const KyStringSlice &p_name, uint16_t &r_index) {
  KyProcessCleanup();
  for (uint16_t i = 0; i < Kyopenprocesscount; i++) {
    if (Kyopenprocesstable[i].mode == kModeBackground) continue;
    if (KyStringSliceFromCString(Kyopenprocesstable[i].name.get()).isequalexact(p_name)) {
      r_index = i;
      return true;
    }
  }
  return false;
}

void KyProcessCloseInput(uint16_t p_index) {
  KY_ASSERT(p_index < Kyopenprocesscount);
  KyOpenProcessEntry &t_row = Kyopenprocesstable[p_index];
  if (t_row.writestream != nullptr) KyStreamClose(t_row.writestream);
}

void KyProcessClose(uint16_t p_index) {
  KY_ASSERT(p_index < Kyopenprocesscount);
  KyOpenProcessEntry &t_row = Kyopenprocesstable[p_index];
  if (t_row.readstream != nullptr) KyStreamClose(t_row.readstream);
  if (t_row.writestream != nullptr) KyStreamClose(t_row.writestream);
  t_row.mode = kKyOpenModeNeither;
}

bool KyProcessKill(int64_t p_pid, int p_signal) {
  if (p_pid < 1 || p_pid > INT32_MAX || p_pid == static_cast<int64_t>(getpid())) return false;
  return kill(static_cast<pid_t>(p_pid), p_signal) == 0;
}

int KyProcessWaitForEnd(uint16_t p_index, uint32_t p_rounds) {
  for (uint32_t t_round = 0; t_round < p_rounds; t_round++) {
    KyProcessCheckFinished();
    if (p_index >= Kyopenprocesscount || Kyopenprocesstable[p_index].pid == 0) return 1;
    if (KyProcessWaitReadable(-1, 0.05) < 0) return -1;
  }
  KyProcessCheckFinished();
  return p_index >= Kyopenprocesscount || Kyopenprocesstable[p_index].pid == 0 ? 1 : 0;
}

void KyProcessKillAll() {
  for (uint16_t i = 0; i < Kyopenprocesscount; i++) {
    KyOpenProcessEntry &t_row = Kyopenprocesstable[i];
    bool t_has_stream = t_row.readstream != nullptr || t_row.writestream != nullptr;
    if (t_row.running && t_row.pid > 0 && t_has_stream) kill(t_row.pid, SIGTERM);
    FreeRow(t_row);
    if (t_row.running && t_row.pid > 0) waitpid(t_row.pid, nullptr, WNOHANG);
  }
  Kyopenprocesscount = 0;
  DropProcessTable();
}

int KyProcessWaitReadable(int p_descriptor, double p_seconds) {
  if (Kyscreen != nullptr) {
    // A round of the screen's wait runs its callbacks and answers quitting;
    // the abort key is asked separately, as the statement runner does.
    if (Kyscreen->wait(0, false, false)) return -1;
    if (Kyscreen->checkabortkey()) return -1;
  }
  if (p_seconds <= 0) return 1;
  int t_milliseconds = static_cast<int>(p_seconds * 1000.0 + 0.5);
  struct pollfd t_poll = {p_descriptor, POLLIN, 0};
  if (p_descriptor >= 0)
    poll(&t_poll, 1, t_milliseconds);
  else
    poll(nullptr, 0, t_milliseconds);
  return 1;
}

// ---------------------------------------------------------------------------
// The shell function

namespace {

// The longest a shell run goes between two looks at the abort key and quit.
constexpr double kShellCheckInterval = 0.25;

struct ShellOutput {
  KyOwnedBlock<char> bytes;
  size_t length = 0;
  size_t capacity = 0;
  // Room for at least 64 KB more; the buffer doubles, so a command printing
  // a lot costs linear time. False past what a value can hold.
  bool reserve() {
    if (capacity - length >= 65536) return true;
    size_t t_new = capacity < 65536 ? 131072 : capacity * 2;
    if (t_new > UINT32_MAX) t_new = UINT32_MAX;
    if (t_new - length < 4096) return false;
    if (!KyMemoryReallocate(bytes, t_new)) return false;
    capacity = t_new;
    return true;
  }
};

void AddShellError(uint16_t p_code, uint16_t p_line, uint16_t p_column, const char *p_command) {
  KyExecErrorAdd(p_code, p_line, p_column, KyStringSliceFromCString(p_command));
}

// Stops the command and everything it started (its process group).
void StopShell(pid_t p_pid) {
  kill(-p_pid, SIGKILL);
  waitpid(p_pid, nullptr, 0);
}

// Whether the shell has exited, told without reaping it (WaitForShellEnd
// does that). A process descriptor lets poll wake on the exit; without one
// (an older kernel) the loop looks every few milliseconds.
constexpr int kShellExitLookMs = 10;
constexpr size_t kShellDrainAfterExit = 1u << 20;
class ShellExit {
 public:
  explicit ShellExit(pid_t p_pid) : m_pid(p_pid), m_handle(static_cast<int>(syscall(SYS_pidfd_open, p_pid, 0))) {}
  ~ShellExit() {
    if (m_handle >= 0) close(m_handle);
  }
  ShellExit(const ShellExit &) = delete;
  ShellExit &operator=(const ShellExit &) = delete;
  int handle() const { return m_handle; }
  bool happened() {
    if (m_exited) return true;
    siginfo_t t_info = {};
    m_exited = waitid(P_PID, static_cast<id_t>(m_pid), &t_info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               t_info.si_pid == m_pid;
    return m_exited;
  }

 private:
  pid_t m_pid;
  int m_handle;
  bool m_exited = false;
};

// -1 aborted, else the wait status once the shell has ended.
int WaitForShellEnd(pid_t p_pid, double &x_next_check, int &r_status) {
  for (;;) {
    pid_t t_done = waitpid(p_pid, &r_status, WNOHANG);
    if (t_done == p_pid) return 0;
    if (t_done < 0 && errno != EINTR) {
      r_status = 0;
      return 0;
    }
    double t_now = Now();
    if (t_now >= x_next_check) {
      if (KyProcessWaitReadable(-1, 0) < 0) return -1;
      x_next_check = t_now + kShellCheckInterval;
    }
    poll(nullptr, 0, 5);
  }
}

}  // namespace

int KyProcessRunShell(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  KyProcessCleanup();
  const char *t_text = x_context.getcstring();
  if (t_text == nullptr) t_text = "";
  char *t_command_copy;
  if (!KyCStringClone(t_text, t_command_copy)) {
    AddShellError(kKyErrorShellCannotStart, p_line, p_column, t_text);
    return 2;
  }
  KyOwnedBlock<char> t_command(t_command_copy);
  char *t_host_command = nullptr;
  if (!KySystemPathToHost(t_command.get(), t_host_command)) {
    AddShellError(kKyErrorShellCannotStart, p_line, p_column, t_command.get());
    return 2;
  }
  KyOwnedBlock<char> t_host(t_host_command);
  char t_dash_c[] = "-c";
  char t_default_shell[] = "/bin/sh";
  char *t_argv[4] = {Kyshellcommand != nullptr && Kyshellcommand[0] != '\0' ? Kyshellcommand : t_default_shell,
                     t_dash_c, t_host.get(), nullptr};

  int t_output[2];
  if (pipe2(t_output, O_CLOEXEC) != 0) {
    KyErrnoStore(errno);
    AddShellError(kKyErrorShellCannotStart, p_line, p_column, t_command.get());
    return 2;
  }
  pid_t t_pid = 0;
  int t_error = Spawn(t_argv, -1, t_output[1], true, t_pid);
  close(t_output[1]);
  if (t_error != 0) {
    close(t_output[0]);
    KyErrnoStore(t_error);
    AddShellError(kKyErrorShellCannotStart, p_line, p_column, t_command.get());
    return 2;
  }

  // The output is drained here as it comes, so a command that prints a lot
  // never stalls on a full pipe; every quarter second the abort key and
  // quit are let through. The run ends when the shell has exited and what
  // it left in the pipe is read: a process it started in the background
  // may hold the pipe open long after (or for ever).
  ShellOutput t_buffer;
  ShellExit t_exit(t_pid);
  double t_next_check = Now() + kShellCheckInterval;
  bool t_aborted = false;
  bool t_failed = false;
  size_t t_after_exit = 0;
  for (;;) {
    if (t_exit.happened()) {
      // Only what is there now, and not without end from a background
      // writer.
      struct pollfd t_left = {t_output[0], POLLIN, 0};
      if (t_after_exit >= kShellDrainAfterExit || poll(&t_left, 1, 0) <= 0) break;
    }
    double t_now = Now();
    if (t_now >= t_next_check) {
      if (KyProcessWaitReadable(-1, 0) < 0) {
        t_aborted = true;
        break;
      }
      t_next_check = t_now + kShellCheckInterval;
    }
    // Wait in poll rather than in read, so a silent command still gets its
    // quarter-second looks.
    struct pollfd t_poll[2] = {{t_output[0], POLLIN, 0}, {t_exit.handle(), POLLIN, 0}};
    int t_wait = static_cast<int>((t_next_check - t_now) * 1000.0) + 1;
    if (t_exit.handle() < 0 && t_wait > kShellExitLookMs) t_wait = kShellExitLookMs;
    int t_ready = poll(t_poll, t_exit.handle() >= 0 ? 2 : 1, t_wait);
    if (t_ready > 0 && (t_poll[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (t_ready <= 0) {
      if (t_ready < 0 && errno != EINTR) {
        t_failed = true;
        break;
      }
      continue;
    }
    if (!t_buffer.reserve()) {
      t_failed = true;
      break;
    }
    ssize_t t_read = read(t_output[0], t_buffer.bytes.get() + t_buffer.length, t_buffer.capacity - t_buffer.length);
    if (t_read > 0) {
      t_buffer.length += static_cast<size_t>(t_read);
      if (t_exit.happened()) t_after_exit += static_cast<size_t>(t_read);
    } else if (t_read == 0) {
      break;
    } else if (errno != EINTR && errno != EAGAIN) {
      t_failed = true;
      break;
    }
  }
  close(t_output[0]);
  int t_status = 0;
  if (!t_aborted && !t_failed && WaitForShellEnd(t_pid, t_next_check, t_status) < 0) t_aborted = true;
  if (t_aborted || t_failed) {
    StopShell(t_pid);
    AddShellError(t_aborted ? kKyErrorShellInterrupted : kKyErrorShellCannotStart, p_line, p_column,
                  t_command.get());
    return 2;
  }

  // Most output has no CR and no NUL: then there is nothing to fold.
  bool t_fold = t_buffer.length > 0 && (memchr(t_buffer.bytes.get(), '\r', t_buffer.length) != nullptr ||
                                        memchr(t_buffer.bytes.get(), '\0', t_buffer.length) != nullptr);
  x_context.grabbuffer(t_buffer.bytes.release(), static_cast<uint32_t>(t_buffer.length));
  if (t_fold && !x_context.crlftolf()) {
    AddShellError(kKyErrorShellCannotStart, p_line, p_column, t_command.get());
    return 2;
  }
  int32_t t_code = ExitCodeOf(t_status);
  if (Kyresult != nullptr) {
    if (t_code == 0) {
      Kyresult->clear();
    } else {
      Kyresult->getvalue().setnumber(t_code);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Launching documents

namespace {

// How long the opener is given to report before it is left to run on.
constexpr double kOpenerWait = 5.0;

const char *OpenerFailureText(int32_t p_code) {
  switch (p_code) {
    case 2:
      return "can't open file";
    case 3:
      return "no association";
    default:
      return "request failed";
  }
}

}  // namespace

void KySystemLaunchDocument(const char *p_target) {
  char *t_host = nullptr;
  if (p_target == nullptr || !KySystemPathToHost(p_target, t_host)) {
    ky_files::SetResult("can't open file");
    return;
  }
  KyOwnedBlock<char> t_owned(t_host);
  char t_opener[] = "xdg-open";
  char *t_argv[3] = {t_opener, t_host, nullptr};
  pid_t t_pid = 0;
  int t_error = Spawn(t_argv, -1, -1, false, t_pid);
  if (t_error != 0) {
    KyErrnoStore(t_error);
    ky_files::SetResult(t_error == ENOMEM ? "no memory" : "no association");
    return;
  }
  double t_end = Now() + kOpenerWait;
  for (;;) {
    int t_status = 0;
    pid_t t_done = waitpid(t_pid, &t_status, WNOHANG);
    if (t_done == t_pid) {
      int32_t t_code = ExitCodeOf(t_status);
      if (t_code == 0)
        ky_files::ClearResult();
      else
        ky_files::SetResult(OpenerFailureText(t_code));
      return;
    }
    if (t_done < 0 || Now() >= t_end || KyProcessWaitReadable(-1, 0.02) < 0) break;
  }
  // Still running: the document is being opened. The row lets the cleanup
  // reap it later.
  if (!AppendRow(KyStringSliceFromCString(p_target), kModeBackground, t_pid, nullptr, nullptr))
    waitpid(t_pid, nullptr, WNOHANG);
  ky_files::ClearResult();
}

void KySystemLaunchFile(const char *p_path) {
  // An absolute path, so a name beginning with "-" is never read as an
  // option of the opener.
  KyOwnedBlock<char> t_absolute(KySystemResolvePath(p_path));
  if (t_absolute == nullptr) {
    ky_files::SetResult("can't open file");
    return;
  }
  KySystemLaunchDocument(t_absolute.get());
}

void KySystemLaunchUrl(const char *p_url) { KySystemLaunchDocument(p_url); }
