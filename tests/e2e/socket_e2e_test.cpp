// Sockets as scripts meet them: servers and clients in one script over the
// loopback interface, run by the shipped program without a user interface.
// Every script quits itself, and each run is bounded by a time-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/loopback.h"

namespace {

std::string Script(const std::string &p_start, const std::string &p_handlers) {
  return "script \"Run\"\non startUp\n" + p_start + "end startUp\n" + p_handlers;
}

// A peer of the test's own on a loopback port: it listens at once, and
// its thread accepts one connection, sends the text and closes.
class SendingPeer {
 public:
  explicit SendingPeer(const std::string &p_text) : m_port(FreeLoopbackPort()) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int t_on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &t_on, sizeof(t_on));
    sockaddr_in t_address{};
    t_address.sin_family = AF_INET;
    t_address.sin_port = htons(static_cast<uint16_t>(std::stoi(m_port)));
    t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ready = bind(m_listener, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)) == 0 &&
              listen(m_listener, 1) == 0;
    if (m_ready)
      m_thread = std::thread([this, p_text] {
        int t_peer = accept(m_listener, nullptr, nullptr);
        if (t_peer < 0) return;
        ssize_t t_sent = send(t_peer, p_text.data(), p_text.size(), MSG_NOSIGNAL);
        (void)t_sent;
        close(t_peer);
      });
  }
  ~SendingPeer() {
    // A script that never connected leaves accept waiting: shutting the
    // listener down ends it.
    shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
  }
  bool ready() const { return m_ready; }
  const std::string &port() const { return m_port; }

 private:
  std::string m_port;
  int m_listener = -1;
  bool m_ready = false;
  std::thread m_thread;
};

}  // namespace

// A blocking read that completes leaves the result empty; one the peer's
// close ends gets the bytes there were and "eof"; and the socket's owner
// hears "socketClosed" after the read, although the end came while the read
// waited on the socket.
TEST(SocketE2e, APeerClosingDuringABlockingReadEndsItWithEofAndSocketClosed) {
  SendingPeer t_peer("hello world");
  ASSERT_TRUE(t_peer.ready());
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  put \"127.0.0.1:\" & $1 into tName\n"
             "  open socket tName\n"
             "  read from socket tName for 5\n"
             "  put \"[\" & it & \"] [\" & the result & \"]\"\n"
             "  read from socket tName for 50\n"
             "  put \"[\" & it & \"] [\" & the result & \"]\"\n",
             "on socketClosed s\n  put \"socketClosed\" && (s is \"127.0.0.1:\" & $1)\n  quit 0\nend socketClosed\n"),
      {t_peer.port()});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "[hello] []\n[ world] [eof]\nsocketClosed true\n");
}

// A listening socket, a client with callbacks, reads until a line end and
// writes both ways: the echo arrives, and the sockets are listed by name.
TEST(SocketE2e, EchoServerAndClientInOneScript) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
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

// A blocking read with nothing coming ends with "timeout" after the
// interval; a callback read gets "socketTimeout" instead and stays queued.
TEST(SocketE2e, SilentPeersTimeOut) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  set the socketTimeoutInterval to 300\n"
             "  accept connections on port $1 with message \"gotConn\"\n"
             "  put \"127.0.0.1:\" & $1 into tName\n"
             "  open socket tName\n"
             "  read from socket tName until return\n"
             "  put \"[\" & it & \"]\" && the result\n"
             "  read from socket tName for 5 with message \"gotData\"\n",
             "on gotConn\nend gotConn\n"
             "on gotData s, d\n  put \"data\" && d\nend gotData\n"
             "on socketTimeout s\n  put \"socketTimeout\" && s\n  quit 0\nend socketTimeout\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "[] timeout\nsocketTimeout 127.0.0.1:" + t_port + "\n");
}

// A peer that sends part of a line and closes: the read still gets every
// byte, and "socketClosed" follows it.
TEST(SocketE2e, APeerThatClosesEarlyLosesNoByte) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  accept connections on port $1 with message \"gotConn\"\n"
             "  if the result is not empty then put \"accept failed:\" && the result\n"
             "  open socket (\"127.0.0.1:\" & $1) with message \"connected\"\n",
             "on gotConn s\n  write \"first\" & return & \"partial\" to socket s\n  close socket s\nend gotConn\n"
             "on connected s\n  read from socket s until return with message \"gotData\"\n"
             "  read from socket s until return with message \"gotData\"\nend connected\n"
             "on gotData s, d\n  put \"data [\" & d & \"]\"\nend gotData\n"
             "on socketClosed s\n  put \"closed\"\n  quit 0\nend socketClosed\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "data [first\n]\ndata [partial]\nclosed\n");
}

// 200 clients at once against one listening socket, each under its own
// name ("|" and a suffix), each answered.
TEST(SocketE2e, TwoHundredConcurrentClients) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  accept connections on port $1 with message \"gotConn\"\n"
             "  repeat with i = 1 to 200\n"
             "    open socket (\"127.0.0.1:\" & $1 & \"|\" & i) with message \"connected\"\n"
             "  end repeat\n",
             "global gReplies\n"
             "on gotConn s\n  read from socket s until return with message \"gotLine\"\nend gotConn\n"
             "on gotLine s, d\n  write \"re \" & d to socket s\nend gotLine\n"
             "on connected s\n  write \"ping\" && (item 2 of s) & return to socket s\n"
             "  read from socket s until return with message \"gotReply\"\nend connected\n"
             "on gotReply s, d\n  if word 3 of d is not item 2 of s then put \"mixed up\" && s && d\n"
             "  add 1 to gReplies\n  if gReplies = 200 then\n    put gReplies\n    quit 0\n  end if\nend gotReply\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "200\n");
}

// A datagram round trip: the listener answers its sender through the peer
// record named by the sender's address and port.
TEST(SocketE2e, DatagramRoundTrip) {
  std::string t_port = FreeLoopbackPort(SOCK_DGRAM);
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  accept datagram connections on port $1 with message \"gotDatagram\"\n"
             "  open datagram socket (\"127.0.0.1:\" & $1) with message \"gotReply\"\n"
             "  write \"ping\" to socket (\"127.0.0.1:\" & $1)\n"
             "  put \"sent [\" & the result & \"]\"\n",
             "on gotDatagram p_from, p_data, p_socket\n"
             "  put \"server got\" && p_data && \"on\" && p_socket && (p_from is among the lines of the openSockets)\n"
             "  write \"pong\" to socket p_from\nend gotDatagram\n"
             "on gotReply p_from, p_data, p_socket\n  put \"client got\" && p_data\n  quit 0\nend gotReply\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "sent []\nserver got ping on " + t_port + " true\nclient got pong\n");
}

// Resolution against the local host only: blocking and with a callback
// message, forward and reverse, and the addresses of a connected socket.
TEST(SocketE2e, ResolvesLocalhostAndReportsAddresses) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  put \"127.0.0.1\" is among the lines of hostNameToAddress(\"localhost\")\n"
             "  put hostAddressToName(\"127.0.0.1:80\")\n"
             "  put hostNameToAddress(\"no-such-host.invalid\") & \"|\" & the result\n"
             "  global gAnswered\n  put false into gAnswered\n"
             "  get hostNameToAddress(\"localhost\", \"gotAddresses\")\n"
             "  put \"[\" & it & \"]\" && \"[\" & the result & \"]\"\n"
             "  accept connections on port $1 with message \"gotConn\"\n"
             "  open socket (\"localhost:\" & $1) with message \"connected\"\n",
             "global gAnswered\n"
             "on gotAddresses p_host, p_list\n  put p_host && (\"127.0.0.1\" is among the lines of p_list)\n"
             "  put true into gAnswered\nend gotAddresses\n"
             "on gotConn\nend gotConn\n"
             // The two lookups race; the lines come in one order all the same.
             "on connected s\n  wait until gAnswered with messages\n"
             "  put hostAddress(s) && peerAddress(s)\n  put hostAddress(\"nothing:1\")\n"
             "  quit 0\nend connected\n"),
      {t_port});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out,
            "true\nlocalhost\n|invalid host address\n[] []\nlocalhost true\n127.0.0.1 127.0.0.1\n"
            "not an open socket\n");
}

// Ports outside 1..65535 and service names: a bad port is refused in the
// result, and a service name connects to its port ("http" is 80).
TEST(SocketE2e, PortsAreCheckedNotTruncated) {
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  accept connections on port 65536 with message \"x\"\n  put \"accept:\" & the result\n"
             "  open socket \"127.0.0.1:70000\"\n  put \"open:\" & the result\n"
             "  open socket \"127.0.0.1:HTTP\" with message \"x\"\n  put \"case:\" & the result\n"
             "  put \"sockets:\" & the openSockets\n",
             ""),
      {});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "accept:not a valid port\nopen:not a valid port\ncase:not a valid port\nsockets:\n");
}

// The installer lets no host through once the network category is off:
// opening a socket and the name functions end with error 680.
TEST(SocketE2e, TheInstallerReachesNoHostWithoutTheNetwork) {
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  set the securityPermissions to \"disk\"\n"
             "  try\n    open socket \"127.0.0.1:80\"\n  catch tError\n    put item 1 of line 1 of tError\n  end try\n"
             "  try\n    get hostNameToAddress(\"localhost\")\n  catch tError\n"
             "    put item 1 of line 1 of tError\n  end try\n"
             "  put \"sockets:\" & the openSockets\n",
             ""),
      {});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "680\n680\nsockets:\n");
}

// An error nothing catches in startUp fails the installer although a
// listener and a connection are open: the run ends at once with status 1
// and the error line, after "shutDown", instead of waiting on its sockets.
TEST(SocketE2e, AnUncaughtStartUpErrorEndsTheRunWithSocketsOpen) {
  std::string t_port = FreeLoopbackPort();
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  accept connections on port $1 with message \"gotConn\"\n"
             "  open socket (\"127.0.0.1:\" & $1)\n"
             "  put the number of lines of the openSockets\n"
             "  put item 1 of 1/0 into x\n"
             "  put \"not reached\"\n",
             "on gotConn\nend gotConn\n"
             "on shutDown\n  put \"shutDown\"\nend shutDown\n"),
      {t_port}, 20);
  EXPECT_EQ(t_run.status, 1) << t_run.err;
  EXPECT_EQ(t_run.out, "2\nshutDown\n");
  EXPECT_NE(t_run.err.find("Script execution error at line 5, column "), std::string::npos) << t_run.err;
}

// A lookup with a callback keeps the program running until its answer
// came, as an open socket does; then it ends by itself.
TEST(SocketE2e, ALookupStillToAnswerKeepsTheProgramRunning) {
  ProcessOutcome t_run = RunInstallerScriptBounded(
      Script("  get hostNameToAddress(\"localhost\", \"gotAddresses\")\n  put \"asked\"\n",
             "on gotAddresses p_host, p_list\n  put p_host && (\"127.0.0.1\" is among the lines of p_list)\n"
             "end gotAddresses\n"),
      {}, 20);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "asked\nlocalhost true\n");
}

// With every descriptor taken, a connection waits in the listener's queue
// (the program neither takes it nor closes the listener); once files are
// closed and descriptors free, it is accepted. The script opens files until
// no more open, says so, and frees them when the test has connected.
TEST(SocketE2e, AListenerOutOfDescriptorsAcceptsOnceSomeComeFree) {
  std::string t_port = FreeLoopbackPort();
  char t_template[] = "/tmp/ky_socket_fds_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  ASSERT_TRUE(PackInstaller(
      Script("  global gAccepted\n"
             "  accept connections on port $1 with message \"gotConn\"\n"
             "  put 0 into tOpened\n"
             "  repeat 400 times\n"
             "    open file ($2 & \"/f\" & (tOpened + 1)) for write\n"
             "    if the result is not empty then exit repeat\n"
             "    add 1 to tOpened\n"
             "  end repeat\n"
             "  write \"full\" & return to stdout\n"
             "  repeat 600 times\n"
             "    if there is a file ($2 & \"/connected\") then exit repeat\n"
             "    wait 100 milliseconds with messages\n"
             "  end repeat\n"
             "  -- The listener meets the connection with no descriptor to take it.\n"
             "  wait 300 milliseconds with messages\n"
             "  put (gAccepted is empty) into tWaited\n"
             "  repeat with i = 1 to tOpened\n"
             "    close file ($2 & \"/f\" & i)\n"
             "  end repeat\n"
             "  repeat 600 times\n"
             "    if gAccepted is not empty then exit repeat\n"
             "    wait 100 milliseconds with messages\n"
             "  end repeat\n"
             "  put tWaited && (tOpened > 0) && gAccepted\n"
             "  quit 0\n",
             "on gotConn s\n  global gAccepted\n  put \"accepted\" into gAccepted\nend gotConn\n"),
      t_folder));
  // Few descriptors, so the script runs out of them after a few files.
  struct rlimit t_old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &t_old_limit), 0);
  struct rlimit t_limit = t_old_limit;
  t_limit.rlim_cur = 64;
  // Out of descriptors the sanitizer cannot probe a virtual call's object
  // (it needs a pipe of its own): that report, the only recoverable one,
  // must not stop the run.
  const char *t_options = getenv("UBSAN_OPTIONS");
  const std::string t_saved_options = t_options != nullptr ? t_options : "";
  setenv("UBSAN_OPTIONS", "halt_on_error=0", 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &t_limit), 0);
  RunningProcess t_process = StartProcess(t_folder + "/setup", {"-ui", t_port, t_folder});
  setrlimit(RLIMIT_NOFILE, &t_old_limit);
  if (t_options != nullptr)
    setenv("UBSAN_OPTIONS", t_saved_options.c_str(), 1);
  else
    unsetenv("UBSAN_OPTIONS");
  ASSERT_GT(t_process.pid, 0);
  std::string t_said;
  char t_byte;
  while (t_said.find('\n') == std::string::npos && read(t_process.out, &t_byte, 1) == 1) t_said += t_byte;
  EXPECT_EQ(t_said, "full\n");
  int t_client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in t_address = {};
  t_address.sin_family = AF_INET;
  t_address.sin_port = htons(static_cast<uint16_t>(std::stoi(t_port)));
  t_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(t_client, reinterpret_cast<sockaddr *>(&t_address), sizeof(t_address)), 0);
  WriteFileBytes(t_folder + "/connected", "");
  ProcessOutcome t_run = FinishProcess(t_process);
  close(t_client);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "true true accepted\n") << t_run.err;
  RemoveTree(t_folder);
}
