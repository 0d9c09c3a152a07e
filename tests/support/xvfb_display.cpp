/*
 * Runs Xvfb as a child process and points DISPLAY at it. start() forks and reads the display
 * number the server picked from a pipe; stop() ends and reaps the child. Both go by m_pid,
 * positive only while there is a child, so a repeated call does nothing.
 */
#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool KyXvfbDisplay::start() {
  if (m_pid > 0) return true;
  int t_pipe[2];
  // Close-on-exec keeps both ends out of the server; the child's dup() yields a copy without that
  // flag, which Xvfb inherits.
  if (pipe2(t_pipe, O_CLOEXEC) != 0) {
    m_error = "no pipe";
    return false;
  }
  pid_t t_pid = fork();
  if (t_pid < 0) {
    m_error = "cannot fork";
    close(t_pipe[0]);
    close(t_pipe[1]);
    return false;
  }
  if (t_pid == 0) {
    // The server writes its display number to this descriptor once ready.
    int t_fd = dup(t_pipe[1]);
    char t_fd_text[16];
    snprintf(t_fd_text, sizeof(t_fd_text), "%d", t_fd);
    int t_null = open("/dev/null", O_WRONLY);
    if (t_null >= 0) {
      dup2(t_null, 1);
      dup2(t_null, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", t_fd_text, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char *>(nullptr));
    _exit(127);
  }
  // With the parent's write end left open, a child that exits early would give no end of file, and
  // the poll below would wait out its timeout.
  close(t_pipe[1]);
  m_pid = t_pid;
  std::string t_number;
  for (;;) {
    pollfd t_poll = {t_pipe[0], POLLIN, 0};
    if (poll(&t_poll, 1, 10000) <= 0) break;
    char t_char;
    if (read(t_pipe[0], &t_char, 1) != 1 || t_char == '\n') break;
    t_number += t_char;
  }
  close(t_pipe[0]);
  if (t_number.empty()) {
    m_error = "Xvfb did not start (is the xvfb package installed?)";
    stop();
    return false;
  }
  m_name = ":" + t_number;
  const char *t_old = getenv("DISPLAY");
  m_had_display = t_old != nullptr;
  if (t_old != nullptr) m_saved_display = t_old;
  setenv("DISPLAY", m_name.c_str(), 1);
  return true;
}

void KyXvfbDisplay::stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  int t_status;
  waitpid(m_pid, &t_status, 0);
  m_pid = -1;
  m_name.clear();
  if (m_had_display)
    setenv("DISPLAY", m_saved_display.c_str(), 1);
  else
    unsetenv("DISPLAY");
}
