// Secure sockets against "openssl s_server" over the loopback interface,
// with a certificate authority and certificates made by the openssl tool
// at test time: a good chain, a host the certificate does not name, an
// expired certificate and a self-signed one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/installer_run.h"
#include "support/loopback.h"

namespace {

bool Shell(const std::string &p_command) { return system(p_command.c_str()) == 0; }

class SecureSocketE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_tls_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    const std::string f = m_folder;
    // A certificate authority; "good" and "expired" are signed by it for
    // localhost; "self" signs itself.
    ASSERT_TRUE(Shell("cd '" + f +
                      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                      "-subj /CN=TestCA >/dev/null 2>&1"
                      " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                      "-subj /CN=localhost >/dev/null 2>&1"
                      " && printf 'subjectAltName=DNS:localhost\\n' > ext.cnf"
                      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out good.pem -days 2 -extfile ext.cnf >/dev/null 2>&1"
                      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                      "-out expired.pem -days -1 "
                      "-extfile ext.cnf >/dev/null 2>&1"
                      " && openssl req -x509 -key server.key -out self.pem -days 2 -subj /CN=localhost "
                      "-addext subjectAltName=DNS:localhost >/dev/null 2>&1"));
  }
  void TearDown() override {
    StopServer();
    Shell("rm -rf '" + m_folder + "'");
  }

  // An s_server with the certificate; answers its port once it listens.
  std::string StartServer(const std::string &p_certificate) {
    std::string t_port = FreeLoopbackPort();
    m_server = fork();
    if (m_server == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      std::string t_cert = m_folder + "/" + p_certificate;
      std::string t_key = m_folder + "/server.key";
      execlp("openssl", "openssl", "s_server", "-accept", t_port.c_str(), "-cert", t_cert.c_str(), "-key",
             t_key.c_str(), "-www", "-quiet", static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !LoopbackAccepts(atoi(t_port.c_str())); i++) usleep(50000);
    return t_port;
  }
  void StopServer() {
    if (m_server <= 0) return;
    kill(m_server, SIGTERM);
    waitpid(m_server, nullptr, 0);
    m_server = 0;
  }

  // Fetches the status page through a secure socket to host:port; answers
  // what the script printed.
  std::string Fetch(const std::string &p_host, const std::string &p_port, const std::string &p_open) {
    std::string t_script =
        "script \"Run\"\non startUp\n"
        "  set the sslCertificates to $2\n"
        "  put $1 into tName\n"
        "  " + p_open + "\n"
        "  write \"GET / HTTP/1.0\" & crlf & crlf to socket tName\n"
        "  put \"write:\" & the result\n"
        "  read from socket tName until \"HTTP/1.0 200 ok\"\n"
        "  put \"read:\" & the result & \":\" & (\"200 ok\" is in it)\n"
        "  close socket tName\n"
        "end startUp\n";
    ProcessOutcome t_run =
        RunInstallerScriptBounded(t_script, {p_host + ":" + p_port, m_folder + "/ca.pem"});
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    return t_run.out;
  }

  // A socket that only reads: the handshake still runs, and a refusal ends
  // the read with its reason.
  std::string ReadOnly(const std::string &p_host, const std::string &p_port) {
    ProcessOutcome t_run = RunInstallerScriptBounded(
        "script \"Run\"\non startUp\n"
        "  set the sslCertificates to $2\n"
        "  set the socketTimeoutInterval to 20000\n"
        "  open secure socket $1\n"
        "  read from socket $1 for 5\n"
        "  put \"read:\" & the result\n"
        "end startUp\n",
        {p_host + ":" + p_port, m_folder + "/ca.pem"});
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    return t_run.out;
  }

  std::string m_folder;
  pid_t m_server = 0;
};

}  // namespace

TEST_F(SecureSocketE2e, AGoodChainForTheHostIsAccepted) {
  std::string t_port = StartServer("good.pem");
  EXPECT_EQ(Fetch("localhost", t_port, "open secure socket tName"), "write:\nread::true\n");
  // Securing a plain socket after it opened does the same; a host the
  // certificate does not name is refused.
  EXPECT_EQ(Fetch("localhost", t_port, "open socket tName\n  secure socket tName"), "write:\nread::true\n");
  std::string t_out = Fetch("localhost", t_port, "open socket tName\n  secure socket tName with verification for host \"example.com\"");
  EXPECT_NE(t_out.find("err 62:hostname mismatch"), std::string::npos) << t_out;
}

// Refusals carry the library's reason; without verification, as a script
// may ask, the same peers are accepted.
TEST_F(SecureSocketE2e, CertificatesThatFailTheChecksAreRefusedWithTheReason) {
  const struct {
    const char *certificate;
    const char *host;
    const char *reason;
  } kCases[] = {
      {"good.pem", "127.0.0.1", "IP address mismatch"},
      {"expired.pem", "localhost", "certificate has expired"},
      {"self.pem", "localhost", "self-signed certificate"},
  };
  for (const auto &t_case : kCases) {
    std::string t_port = StartServer(t_case.certificate);
    std::string t_out = Fetch(t_case.host, t_port, "open secure socket tName");
    EXPECT_NE(t_out.find("write:-Error with certificate at depth: 0"), std::string::npos) << t_out;
    EXPECT_NE(t_out.find(t_case.reason), std::string::npos) << t_case.certificate << ": " << t_out;
    EXPECT_EQ(t_out.find("read::true"), std::string::npos) << t_out;
    t_out = ReadOnly(t_case.host, t_port);
    EXPECT_EQ(t_out.rfind("read:-Error with certificate at depth: 0", 0), 0u) << t_out;
    EXPECT_NE(t_out.find(t_case.reason), std::string::npos) << t_case.certificate << ": " << t_out;
    EXPECT_EQ(Fetch(t_case.host, t_port, "open secure socket tName without verification"),
              "write:\nread::true\n")
        << t_case.certificate;
    StopServer();
  }
}
