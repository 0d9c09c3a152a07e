// Loopback helpers for socket tests: a free port, and an installer script
// run with a time limit so a socket that never answers cannot hang a test.
#ifndef KY_TESTS_SUPPORT_LOOPBACK_H
#define KY_TESTS_SUPPORT_LOOPBACK_H

#include <sys/socket.h>

#include <string>
#include <vector>

#include "support/process_run.h"

// A port of 127.0.0.1 nothing is bound to right now (the kernel's choice).
std::string FreeLoopbackPort(int p_type = SOCK_STREAM);
// Whether a TCP connection to the loopback port is accepted.
bool LoopbackAccepts(int p_port);
// Packs the script-only stack with p_qor_path's qor-pack and runs it
// without a user interface, killed after p_seconds (status 124).
ProcessOutcome RunInstallerScriptBoundedWith(const std::string &p_qor_path, const std::string &p_script,
                                             const std::vector<std::string> &p_arguments, int p_seconds);

#ifdef KY_QOR_PATH
inline ProcessOutcome RunInstallerScriptBounded(const std::string &p_script,
                                                const std::vector<std::string> &p_arguments, int p_seconds = 30) {
  return RunInstallerScriptBoundedWith(KY_QOR_PATH, p_script, p_arguments, p_seconds);
}
#endif

#endif
