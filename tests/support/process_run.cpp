/*
 * Starts a child process with its output on two pipes and collects what it writes and how it ends.
 * StartProcess hands the read ends to the caller in a RunningProcess, and one of the Finish
 * functions must then be called once, since that is what closes them and reaps the child.
 */
#include "support/process_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

extern char **environ;

namespace {

// Reads until every write end of the pipe is closed, then closes the descriptor, so it takes
// ownership of it.
std::string ReadAll(int p_descriptor) {
  std::string t_text;
  char t_buffer[4096];
  ssize_t t_count;
  while ((t_count = read(p_descriptor, t_buffer, sizeof(t_buffer))) > 0) t_text.append(t_buffer, t_count);
  close(p_descriptor);
  return t_text;
}

}  // namespace

RunningProcess StartProcess(const std::string &p_program, const std::vector<std::string> &p_arguments) {
  std::vector<std::string> t_strings = {p_program};
  t_strings.insert(t_strings.end(), p_arguments.begin(), p_arguments.end());
  std::vector<char *> t_argv;
  // The pointers lead into t_strings, which must not change until the spawn is done. The null
  // after them ends the list.
  for (std::string &t_string : t_strings) t_argv.push_back(&t_string[0]);
  t_argv.push_back(nullptr);

  int t_out[2], t_err[2];
  EXPECT_EQ(pipe(t_out), 0);
  EXPECT_EQ(pipe(t_err), 0);
  posix_spawn_file_actions_t t_actions;
  posix_spawn_file_actions_init(&t_actions);
  posix_spawn_file_actions_addopen(&t_actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&t_actions, t_out[1], 1);
  posix_spawn_file_actions_adddup2(&t_actions, t_err[1], 2);
  // The child has no use for the read ends.
  posix_spawn_file_actions_addclose(&t_actions, t_out[0]);
  posix_spawn_file_actions_addclose(&t_actions, t_err[0]);
  // Only as 1 and 2: a stray copy of a write end would pass on to whatever
  // the program starts in the background, and the output would not end
  // until that did.
  if (t_out[1] > 2) posix_spawn_file_actions_addclose(&t_actions, t_out[1]);
  if (t_err[1] > 2) posix_spawn_file_actions_addclose(&t_actions, t_err[1]);
  pid_t t_pid;
  // posix_spawn returns an error number instead of setting errno; 0 means success.
  int t_spawned = posix_spawn(&t_pid, p_program.c_str(), &t_actions, nullptr, t_argv.data(), environ);
  posix_spawn_file_actions_destroy(&t_actions);
  // The parent must drop its own write ends, or ReadAll would never see the end of the output.
  close(t_out[1]);
  close(t_err[1]);
  if (t_spawned != 0) {
    ADD_FAILURE() << "cannot run " << p_program;
    close(t_out[0]);
    close(t_err[0]);
    // The pid of -1 makes FinishProcess return at once, without touching the closed descriptors.
    return {-1, -1, -1};
  }
  return {t_pid, t_out[0], t_err[0]};
}

ProcessOutcome FinishProcess(const RunningProcess &p_process) {
  ProcessOutcome t_outcome = {-1, "", ""};
  if (p_process.pid < 0) return t_outcome;
  t_outcome.err = ReadAll(p_process.err);
  t_outcome.out = ReadAll(p_process.out);
  int t_status = 0;
  // Waiting comes after reading: a child blocked on a full pipe would never exit.
  waitpid(p_process.pid, &t_status, 0);
  // A child ended by a signal has no exit status and keeps the -1.
  if (WIFEXITED(t_status)) t_outcome.status = WEXITSTATUS(t_status);
  return t_outcome;
}

ProcessOutcome RunProcess(const std::string &p_program, const std::vector<std::string> &p_arguments) {
  return FinishProcess(StartProcess(p_program, p_arguments));
}

// A second thread checks ten times a second whether the process has finished, so 30 seconds are
// 300 checks. Killing the child closes its ends of the pipes, which lets the blocked reads in
// FinishProcess end; the status is then -1.
ProcessOutcome FinishProcessWithin(const RunningProcess &p_process, int p_seconds) {
  std::atomic<bool> t_ended{false};
  const int t_pid = p_process.pid;
  std::thread t_watchdog([&t_ended, t_pid, p_seconds] {
    for (int i = 0; i < p_seconds * 10 && !t_ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!t_ended) kill(t_pid, SIGKILL);
  });
  ProcessOutcome t_outcome = FinishProcess(p_process);
  t_ended = true;
  // The thread refers to t_ended on this stack frame, so it has to be joined before returning;
  // that can take a further tenth of a second.
  t_watchdog.join();
  return t_outcome;
}
