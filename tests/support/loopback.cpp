#include "support/loopback.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <random>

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

// The kernel hands out bind(0) ports and the local ports of outgoing
// connections from one range, so under parallel tests a port found that way
// is soon someone else's, and the script's listener fails while its client
// reaches a stranger. A random port below that range, checked free, is not.
std::string FreeLoopbackPort(int p_type) {
  int t_low = 32768, t_high = 60999;
  if (FILE *t_range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    // A failed parse may already have overwritten t_low, so the default goes back in.
    if (fscanf(t_range, "%d %d", &t_low, &t_high) != 2) t_low = 32768;
    fclose(t_range);
  }
  // Process id and clock are mixed so that test processes running side by side try different
  // ports.
  std::mt19937 t_random(static_cast<unsigned>(getpid()) ^
                        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int t_try = 0; t_low > 12000 && t_try < 200; t_try++) {
    // With t_low 32768 the remainder is 0 to 22767, giving ports 10000 to 32767. A t_low of 12000
    // or less leaves too narrow a band, so the loop is skipped for the kernel's choice below.
    int t_port = 10000 + static_cast<int>(t_random() % static_cast<unsigned>(t_low - 10000));
    int t_handle = socket(AF_INET, p_type, 0);
    int t_on = 1;
    // With this option a port that only has old connections in TIME_WAIT still counts as free.
    setsockopt(t_handle, SOL_SOCKET, SO_REUSEADDR, &t_on, sizeof(t_on));
    sockaddr_in t_address = Loopback(t_port);
    bool t_free = bind(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)) == 0;
    close(t_handle);
    if (t_free) return std::to_string(t_port);
  }
  int t_handle = socket(AF_INET, p_type, 0);
  // Port 0 lets the kernel choose; getsockname then reads back which port it took.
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
  // This outcome stands when packing fails, so a caller sees status -1 and empty output.
  ProcessOutcome t_run = {-1, "", ""};
  if (PackInstallerWith(p_qor_path, p_script, t_folder)) {
    // timeout takes the limit first, then the command; what follows the setup path reaches setup
    // itself, with p_arguments after -ui.
    std::vector<std::string> t_arguments = {std::to_string(p_seconds), t_folder + "/setup", "-ui"};
    t_arguments.insert(t_arguments.end(), p_arguments.begin(), p_arguments.end());
    t_run = RunProcess("/usr/bin/timeout", t_arguments);
  }
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
  return t_run;
}
