#include "support/loopback.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include "support/installer_run.h"

namespace {

sockaddr_in Loopback(int p_port) {
  sockaddr_in t_address{};
  t_address.sin_family = AF_INET;
  t_address.sin_port = htons(static_cast<uint16_t>(p_port));
  t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return t_address;
}

}  // namespace

std::string FreeLoopbackPort(int p_type) {
  int t_handle = socket(AF_INET, p_type, 0);
  sockaddr_in t_address = Loopback(0);
  socklen_t t_size = sizeof(t_address);
  bind(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address));
  getsockname(t_handle, reinterpret_cast<sockaddr *>(&t_address), &t_size);
  close(t_handle);
  return std::to_string(ntohs(t_address.sin_port));
}

bool LoopbackAccepts(int p_port) {
  int t_handle = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in t_address = Loopback(p_port);
  bool t_up = connect(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)) == 0;
  close(t_handle);
  return t_up;
}

ProcessOutcome RunInstallerScriptBoundedWith(const std::string &p_qor_path, const std::string &p_script,
                                             const std::vector<std::string> &p_arguments, int p_seconds) {
  char t_template[] = "/tmp/ky_bounded_XXXXXX";
  if (mkdtemp(t_template) == nullptr) return {-1, "", ""};
  std::string t_folder = t_template;
  ProcessOutcome t_run = {-1, "", ""};
  if (PackInstallerWith(p_qor_path, p_script, t_folder)) {
    std::vector<std::string> t_arguments = {std::to_string(p_seconds), t_folder + "/setup", "-ui"};
    t_arguments.insert(t_arguments.end(), p_arguments.begin(), p_arguments.end());
    t_run = RunProcess("/usr/bin/timeout", t_arguments);
  }
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
  return t_run;
}
