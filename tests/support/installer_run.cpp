/*
 * Packs a script with the qor-pack that sits beside the given program, then runs the resulting
 * installer in a scratch folder made for that run. A problem on the way is recorded as a non-fatal
 * test failure, and the caller gets status -1 with empty output if the installer was not started.
 */
#include "support/installer_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/file_bytes.h"

namespace {

// "build/qor" gives "build", a bare "qor" gives ".", and "/qor" gives an empty string, which still
// works once "/qor-pack" is appended.
std::string FolderOf(const std::string &p_path) {
  size_t t_slash = p_path.rfind('/');
  return t_slash == std::string::npos ? std::string(".") : p_path.substr(0, t_slash);
}

}  // namespace

bool PackInstallerWith(const std::string &p_qor_path, const std::string &p_script, const std::string &p_folder) {
  WriteFileBytes(p_folder + "/stack.ky", p_script);
  ProcessOutcome t_packed =
      RunProcess(FolderOf(p_qor_path) + "/qor-pack", {"-o", p_folder + "/setup", p_folder + "/stack.ky"});
  if (t_packed.status == 0) return true;
  ADD_FAILURE() << "qor-pack failed: " << t_packed.err;
  return false;
}

ProcessOutcome RunInstallerScriptWith(const std::string &p_qor_path, const std::string &p_script,
                                      const std::vector<std::string> &p_arguments) {
  ProcessOutcome t_failed = {-1, "", ""};
  char t_template[] = "/tmp/ky_installer_run_XXXXXX";
  if (mkdtemp(t_template) == nullptr) {
    ADD_FAILURE() << "cannot make a scratch folder";
    return t_failed;
  }
  std::string t_folder = t_template;
  ProcessOutcome t_run = t_failed;
  if (PackInstallerWith(p_qor_path, p_script, t_folder)) {
    std::vector<std::string> t_arguments = {"-ui"};
    t_arguments.insert(t_arguments.end(), p_arguments.begin(), p_arguments.end());
    t_run = RunProcess(t_folder + "/setup", t_arguments);
  }
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
  return t_run;
}
