// A script run the way a user meets it: packed by qor-pack as the script-only
// stack of an installer, and that installer run as a process without a user
// interface. Every hook and service is then the program's own wiring, so a
// test through here fails when the shipped program lacks one.
//
// Test executables get KY_QOR_PATH from tests/CMakeLists.txt, and qor-pack
// is built before them.
#ifndef KY_TESTS_SUPPORT_INSTALLER_RUN_H
#define KY_TESTS_SUPPORT_INSTALLER_RUN_H

#include <string>
#include <vector>

#include "support/process_run.h"

// p_script is the whole script-only stack text (first line `script "Name"`);
// its startUp handler runs with p_arguments as $1, $2 ... Output, errors and
// the exit status come back. The scratch folder is removed afterwards.
ProcessOutcome RunInstallerScriptWith(const std::string &p_qor_path, const std::string &p_script,
                                      const std::vector<std::string> &p_arguments = {});

// The packing alone, for a test that runs the installer itself: writes
// p_folder/stack.ky and packs it as p_folder/setup (run it with -ui). False,
// with a test failure, when qor-pack fails.
bool PackInstallerWith(const std::string &p_qor_path, const std::string &p_script, const std::string &p_folder);

#ifdef KY_QOR_PATH
inline bool PackInstaller(const std::string &p_script, const std::string &p_folder) {
  return PackInstallerWith(KY_QOR_PATH, p_script, p_folder);
}
inline ProcessOutcome RunInstallerScript(const std::string &p_script,
                                         const std::vector<std::string> &p_arguments = {}) {
  return RunInstallerScriptWith(KY_QOR_PATH, p_script, p_arguments);
}
#endif

#endif
