// Sockets as scripts meet them: servers and clients in one script over the
// loopback interface, run by the shipped program without a user interface.
// Every script quits itself, and each run is bounded by a time-out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "support/installer_run.h"

namespace {

// A port nothing listens on right now (the kernel's choice for port 0).
std::string FreePort(int p_type = SOCK_STREAM) {
  int t_handle = socket(AF_INET, p_type, 0);
  sockaddr_in t_address{};
  t_address.sin_family = AF_INET;
  t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t t_size = sizeof(t_address);
  bind(t_handle, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address));
  getsockname(t_handle, reinterpret_cast<sockaddr *>(&t_address), &t_size);
  close(t_handle);
  return std::to_string(ntohs(t_address.sin_port));
}

std::string Script(const std::string &p_start, const std::string &p_handlers) {
  return "script \"Run\"\non startUp\n" + p_start + "end startUp\n" + p_handlers;
}

// Packs and runs the script, killed after 30 seconds (status 124) should a
// socket never answer.
ProcessOutcome RunBounded(const std::string &p_script, const std::vector<std::string> &p_arguments) {
  char t_template[] = "/tmp/ky_socket_XXXXXX";
  if (mkdtemp(t_template) == nullptr) return {-1, "", ""};
  std::string t_folder = t_template;
  ProcessOutcome t_run = {-1, "", ""};
  if (PackInstaller(p_script, t_folder)) {
    std::vector<std::string> t_arguments = {"30", t_folder + "/setup", "-ui"};
    t_arguments.insert(t_arguments.end(), p_arguments.begin(), p_arguments.end());
    t_run = RunProcess("/usr/bin/timeout", t_arguments);
  }
  std::string t_remove = "rm -rf '" + t_folder + "'";
  EXPECT_EQ(system(t_remove.c_str()), 0);
  return t_run;
}

}  // namespace

// A listening socket, a client with callbacks, reads until a line end and
// writes both ways: the echo arrives, and the sockets are listed by name.
TEST(SocketE2e, EchoServerAndClientInOneScript) {
  std::string t_port = FreePort();
  ProcessOutcome t_run = RunBounded(
      Script("  accept connections on port $1 with message \"gotConn\"\n"
             "  put \"accept:\" & the result\n"
             "  open socket (\"127.0.0.1:\" & $1) with message \"connected\"\n"
             "  put \"open:\" & the result\n",
             "on connected s\n  write \"hello\" & crlf to socket s\n"
             "  read from socket s until return with message \"gotEcho\"\nend connected\n"
             "on gotConn s, l\n  put \"accepted on\" && l\n"
             "  read from socket s until return with message \"gotLine\"\nend gotConn\n"
             "on gotLine s, d\n  write \"echo:\" & d to socket s\nend gotLine\n"
             "on gotEcho s, d\n  put \"got [\" & d & \"]\"\n  put line 1 to 2 of the openSockets\n  quit 0\nend gotEcho\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // The line end CR LF arrives as one line feed.
  EXPECT_EQ(t_run.out, "accept:\nopen:\naccepted on " + t_port + "\ngot [echo:hello\n]\n" + t_port + "\n127.0.0.1:" +
                           t_port + "\n");
}
