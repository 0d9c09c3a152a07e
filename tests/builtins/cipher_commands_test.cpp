// encrypt and decrypt as scripts run them: round trips, the results a
// script tests, parse errors, and the same bytes the `openssl` tool writes
// and reads (enc with "-md md5" for the "Salted__" form, raw keys and IVs,
// and pkeyutl for RSA with PKCS #1 padding).
#include "builtins/cipher_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/encoding_functions.h"
#include "builtins/put.h"
#include "builtins/text_functions.h"
#include "services/ciphers.h"
#include "core/memory.h"
#include "services/security_library.h"
#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

// Test bodies are short scripts run through one harness, and they report through the globals g, r
// and src; bytes from files go in and out the same way. The fixture registers the statements and
// initializes the crypto library before each of its tests, and skips the test where that fails.
// Tests against the tool trade files with it in a temporary folder that is removed afterwards. The
// last three tests use no fixture: they drive the library binding directly, and two of them start
// by unbinding it, so a test that needs the library initializes it itself.
const char kOpenssl[] = "/usr/bin/openssl";
// The array is 28 bytes without its final NUL. Take its length from sizeof, since strlen would
// stop at 17, before the inner NUL.
const char kPlainWithNul[] = "line one\nline two\0with a NUL";

class CipherCommandsTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion returns from here early, but TearDown still runs, with folder
  // left empty.
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KyEncodingFunctionsRegister();
    KyCipherCommandsRegisterStatements();
    if (!KySslInitialize()) GTEST_SKIP() << "no libcrypto.so.3 on this machine";
    char t_template[] = "/tmp/ky_cipher_XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(t_template), nullptr);
    folder = t_template;
  }
  void TearDown() override {
    // Without a folder of its own a test has nothing to remove, and RemoveTree must not get an
    // empty path.
    if (!folder.empty()) RemoveTree(folder);
  }

  // Wraps the statements in a handler t that shares g, r and src with the test; other variables,
  // such as k, last for one run. Globals keep their values from one run to the next. The handler
  // must end normally even when a cipher command fails, because such a failure is told in "the
  // result" and does not stop the script.
  KyScriptOutcome run(const std::string &p_body) {
    if (!harness.load("global g, r, src\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded and an empty outcome returned, without calling a handler that did not load.
      return KyScriptOutcome{};
    }
    KyScriptOutcome t_out = harness.call("t");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << p_body << "\n" << t_out.execerrors;
    return t_out;
  }

  // The openssl tool; its exit status must be 0.
  void openssl(const std::vector<std::string> &p_arguments) {
    ProcessOutcome t_out = RunProcess(kOpenssl, p_arguments);
    // A failure here leaves this helper but not the calling test, which goes on and then finds the
    // output file missing or incomplete.
    ASSERT_EQ(t_out.status, 0) << t_out.err;
  }

  std::string path(const std::string &p_name) const { return folder + "/" + p_name; }

  KyScriptHarness harness;
  std::string folder;
};

TEST_F(CipherCommandsTest, PasswordRoundTripWritesTheSaltedForm) {
  run("encrypt \"abc\" using \"aes-128-cbc\" with password \"secret\"\nput it into g\n"
      "decrypt g using \"aes-128-cbc\" with \"secret\"\nput it into src\nput the result into r");
  // The three bytes of "abc" are padded to one 16-byte block, so the total is 8 + 8 + 16 = 32.
  std::string t_encrypted = harness.global("g");
  // "Salted__", 8 bytes of salt, one block.
  ASSERT_EQ(t_encrypted.size(), 32u);
  EXPECT_EQ(t_encrypted.substr(0, 8), "Salted__");
  EXPECT_EQ(harness.global("src"), "abc");
  EXPECT_EQ(harness.global("r"), "");
  // A given salt wins over the one the data carries.
  run("encrypt \"abc\" using \"aes-128-cbc\" with password \"pw\" and salt \"12345678\"\nput it into g\n"
      "decrypt g using \"aes-128-cbc\" with password \"pw\" and salt \"87654321\"\nput the result into r\n"
      "decrypt g using \"aes-128-cbc\" with password \"pw\" and salt \"12345678\"\nput it into src");
  EXPECT_EQ(harness.global("g").substr(8, 8), "12345678");
  // Another salt derives another key and IV, so the padding check fails. Password and both salts
  // are fixed, so this outcome is the same on every run.
  EXPECT_NE(harness.global("r"), "");
  EXPECT_EQ(harness.global("src"), "abc");
}

TEST_F(CipherCommandsTest, KeyFormsAndTheResultsScriptsTest) {
  run("put \"0123456789abcdef\" into k\n"
      "encrypt \"hello\" using \"aes-128-cbc\" with key k and iv \"ivivivivivivivii\"\nput it into g\n"
      "decrypt g using \"aes-128-cbc\" with key k and iv \"ivivivivivivivii\"\nput it into src\n"
      "put \"unchanged\" into it\n"
      "encrypt \"x\" using \"no-such-cipher\" with key k\nput the result & \"|\" & it into r");
  // A raw key writes no header: five bytes of text become one padded block of 16.
  EXPECT_EQ(harness.global("g").size(), 16u);
  EXPECT_EQ(harness.global("src"), "hello");
  // The failed command sets the result and leaves "it" as the script last set it.
  EXPECT_EQ(harness.global("r"), "invalid cipher name|unchanged");
  // A key one byte short, and key sizes no cipher takes, are refused.
  for (const char *t_line : {"encrypt \"x\" using \"aes-128-cbc\" with key \"0123456789abcde\"",
                             "encrypt \"x\" using \"bf-cbc\" with key \"k\" at 2056 bit",
                             "encrypt \"x\" using \"aes-128-cbc\" with password \"p\" at 65664 bit",
                             "encrypt \"x\" using \"bf-cbc\" with password \"p\" at 12.5 bit"}) {
    // The sizes are picked to catch narrowing. 2056 bits are 257 bytes, which cut to one byte
    // would be 1, the length of "k"; 65664 is 65536 + 128, which cut to 16 bits would be a valid
    // 128. 12.5 is not a whole number of bits.
    run(std::string(t_line) + "\nput the result into r");
    EXPECT_EQ(harness.global("r"), kKyCipherInvalidKey) << t_line;
  }
  // A variable key length: bf at 256 bits takes a 32-byte key.
  run("put \"0123456789abcdef0123456789abcdef\" into k\n"
      "encrypt \"data\" using \"bf-cbc\" with key k at 256 bit\n"
      "decrypt it using \"bf-cbc\" with key k at 256 bit\nput it into g");
  // Decrypt reads the "it" that encrypt has just set. The size must be stated in both commands,
  // since bf-cbc is listed with 128 bits.
  EXPECT_EQ(harness.global("g"), "data");
  // A wrong password fails the padding check: the library's text, not "it".
  // The salt is random, and one wrong key in 256 passes the check by chance,
  // so three wrong passwords are tried: all three passing is one in 2^24.
  run("encrypt \"abc\" using \"aes-256-cbc\" with password \"a\"\nput it into g\n"
      "repeat for each item p in \"b,c,d\"\n"
      "  put \"kept\" into it\n"
      "  decrypt g using \"aes-256-cbc\" with password p\n"
      "  put the result & \"|\" & it into r\n"
      "  if the result is not empty then exit repeat\n"
      "end repeat");
  // A failed decrypt leaves r as the error text followed by "|kept". The first check proves that
  // "it" was not touched, the second that the text before the bar is not empty.
  EXPECT_NE(harness.global("r").find("|kept"), std::string::npos);
  EXPECT_NE(harness.global("r"), "|kept");
}

TEST_F(CipherCommandsTest, ParseAndEvaluationErrors) {
  // A statement that must not parse, and the code of its first error: 460 without "using", 461
  // without "with", 462 for a size without "bit", and 469 for a key clause with a wrong, missing
  // or misplaced word.
  struct ParseCase {
    const char *line;
    int code;
  };
  for (const ParseCase &t_case : std::vector<ParseCase>{
           {"encrypt \"x\" with key \"k\"", 460},
           {"encrypt \"x\" using \"aes-128-cbc\" key \"k\"", 461},
           {"encrypt \"x\" using \"aes-128-cbc\" with key \"k\" and salt \"s\"", 469},
           {"encrypt \"x\" using \"aes-128-cbc\" with key \"k\" and vector \"s\"", 469},
           {"encrypt \"x\" using \"aes-128-cbc\" with key \"k\" at 128", 462},
           {"encrypt \"x\" using rsa with secret key \"k\"", 469},
           {"encrypt \"x\" using rsa with public \"k\"", 469},
           {"encrypt \"x\" using rsa with public key \"k\" and salt \"p\"", 469},
       }) {
    EXPECT_FALSE(harness.load(std::string("on t\n") + t_case.line + "\nend t\n")) << t_case.line;
    EXPECT_EQ(FirstErrorCodes(harness.parseerrors(), 1), std::vector<int>{t_case.code})
        << t_case.line << "\n" << harness.parseerrors();
  }
  // The IV may follow the salt; a size that is not a number is an error.
  EXPECT_TRUE(harness.load("on t\nencrypt \"x\" using \"aes-128-cbc\" with password \"p\" and salt \"s\" "
                           "and iv \"v\" at 128 bit\nend t\n"));
  // The size is an expression, so "big" parses and fails when the handler runs. run() would report
  // that as a test failure, so the harness is called directly.
  ASSERT_TRUE(harness.load("on t\nencrypt \"x\" using \"aes-128-cbc\" with key \"k\" at \"big\" bit\nend t\n"));
  KyScriptOutcome t_out = harness.call("t");
  EXPECT_EQ(t_out.status, kKyExecStatusError);
  EXPECT_EQ(FirstErrorCodes(t_out.execerrors, 1), std::vector<int>{368});
}

TEST_F(CipherCommandsTest, InteroperatesWithTheOpensslTool) {
  if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "no openssl tool";
  const std::string t_plain(kPlainWithNul, sizeof(kPlainWithNul) - 1);
  WriteFileBytes(path("plain"), t_plain);
  // The text goes in as a global and not as a quoted literal, so its line ends and NUL reach
  // encrypt unchanged.
  ASSERT_TRUE(harness.setglobal("src", t_plain));

  // Theirs to ours: the "Salted__" form with MD5 key derivation.
  openssl({"enc", "-aes-256-cbc", "-md", "md5", "-pass", "pass:s3cret", "-in", path("plain"), "-out",
           path("theirs")});
  ASSERT_TRUE(harness.setglobal("g", ReadFileBytes(path("theirs"))));
  run("decrypt g using \"aes-256-cbc\" with password \"s3cret\"\nput it into r");
  EXPECT_EQ(harness.global("r"), t_plain);

  // Ours to theirs.
  run("encrypt src using \"des-ede3-cbc\" with password \"pw\"\nput it into g");
  // The two ciphers need different amounts of derived bytes: aes-256-cbc takes 32 + 16 = 48, three
  // MD5 digests, and des-ede3-cbc takes 24 + 8 = 32, two digests.
  WriteFileBytes(path("ours"), harness.global("g"));
  openssl({"enc", "-d", "-des-ede3-cbc", "-md", "md5", "-pass", "pass:pw", "-in", path("ours"), "-out",
           path("back")});
  EXPECT_EQ(ReadFileBytes(path("back")), t_plain);

  // A raw key and IV, no salt, both ways.
  const std::string t_key = "000102030405060708090a0b0c0d0e0f";
  // Key and IV are 32 hex digits, or 16 bytes. The tool takes the digits, while the script needs
  // the bytes and makes them with binaryEncode.
  const std::string t_iv = "f0e0d0c0b0a090807060504030201000";
  openssl({"enc", "-aes-128-cbc", "-K", t_key, "-iv", t_iv, "-in", path("plain"), "-out", path("raw")});
  ASSERT_TRUE(harness.setglobal("g", ReadFileBytes(path("raw"))));
  run("put binaryEncode(\"H*\", \"" + t_key + "\") into k\nput binaryEncode(\"H*\", \"" + t_iv + "\") into v\n"
      "decrypt g using \"aes-128-cbc\" with key k and iv v\nput it into r\n"
      "encrypt src using \"aes-128-cbc\" with key k and iv v\nput it is g into g");
  EXPECT_EQ(harness.global("r"), t_plain);
  // With no random salt the same input gives the same bytes, so our output can be compared with
  // the tool's whole file. g still holds that file until the comparison is done.
  EXPECT_EQ(harness.global("g"), "true");
}

TEST_F(CipherCommandsTest, RsaWithPemKeysBothWays) {
  if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "no openssl tool";
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", path("private.pem")});
  openssl({"pkey", "-in", path("private.pem"), "-pubout", "-out", path("public.pem")});
  // g and r hold the keys for the rest of the test, so results go to src. The limits script below
  // overwrites r, once the private key is no longer needed.
  ASSERT_TRUE(harness.setglobal("g", ReadFileBytes(path("public.pem"))));
  ASSERT_TRUE(harness.setglobal("r", ReadFileBytes(path("private.pem"))));

  // Ours to theirs.
  run("encrypt \"for the tool\" using rsa with public key g\nput it into src");
  std::string t_cipher = harness.global("src");
  // RSA output is as long as the modulus, 1024 / 8 = 128 bytes, however short the text is.
  ASSERT_EQ(t_cipher.size(), 128u);
  WriteFileBytes(path("ours"), t_cipher);
  openssl({"pkeyutl", "-decrypt", "-inkey", path("private.pem"), "-pkeyopt", "rsa_padding_mode:pkcs1", "-in",
           path("ours"), "-out", path("back")});
  EXPECT_EQ(ReadFileBytes(path("back")), "for the tool");

  // Theirs to ours.
  WriteFileBytes(path("plain"), "from the tool");
  openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", path("public.pem"), "-pkeyopt", "rsa_padding_mode:pkcs1",
           "-in", path("plain"), "-out", path("theirs")});
  ASSERT_TRUE(harness.setglobal("src", ReadFileBytes(path("theirs"))));
  run("decrypt src using rsa with private key r\nput it into src");
  EXPECT_EQ(harness.global("src"), "from the tool");

  // Limits: at most 116 bytes in, exactly 128 to decrypt; a bad key.
  run("put \"k\" into it\nencrypt char 1 to 116 of (\"x\" & format(\"%0117d\", 0)) using rsa with public key g\n"
      "put length(it) into src\n"
      "encrypt char 1 to 117 of format(\"%0117d\", 0) using rsa with public key g\nput the result into r");
  // "it" starts as "k", so a refused encrypt would leave a length of 1 here.
  EXPECT_EQ(harness.global("src"), "128");
  EXPECT_EQ(harness.global("r"), "error: message too large");
  run("decrypt \"short\" using rsa with private key \"nonsense\"\nput the result into r");
  // rfind from position 0 tests for a prefix, so the rest of the message may vary. "short" has the
  // wrong length too, but the key error is the one reported.
  EXPECT_EQ(harness.global("r").rfind("error: invalid key", 0), 0u) << harness.global("r");
}

TEST_F(CipherCommandsTest, CipherNamesListTheLibrarysCiphers) {
  run("put the cipherNames into g");
  // Line ends added at both ends let a search for a whole line match the first and last names too.
  const std::string t_names = "\n" + harness.global("g") + "\n";
  EXPECT_NE(t_names.find("\naes-256-cbc,256\n"), std::string::npos);
  EXPECT_NE(t_names.find("\nbf-cbc,128\n"), std::string::npos);
  EXPECT_EQ(t_names.find("\nAES"), std::string::npos);
}

TEST(SecurityLibrary, CertificateAuthoritiesFromTheSettingOrTheSystem) {
  if (!KySslInitialize()) GTEST_SKIP() << "no libssl.so.3 on this machine";
  // Kysecurityssl is a table of function pointers filled when the library binds, so it is called
  // only after KySslInitialize has succeeded.
  void *t_context = Kysecurityssl.SSL_CTX_new(Kysecurityssl.TLS_client_method());
  ASSERT_NE(t_context, nullptr);
  char *t_error = nullptr;
  EXPECT_TRUE(KySslLoadCertificateAuthorities(t_context, "", t_error));
  EXPECT_EQ(t_error, nullptr);
  // A line naming a missing path fails the whole load, with that path.
  EXPECT_FALSE(KySslLoadCertificateAuthorities(t_context, "/etc/ssl/certs\n/no/such/ca.pem", t_error));
  ASSERT_NE(t_error, nullptr);
  EXPECT_STREQ(t_error, "Error loading CA file and/or directory /no/such/ca.pem");
  // The message is allocated for the caller, who frees it.
  KyMemoryFree(t_error);
  // A file that holds no certificates is refused too.
  char t_template[] = "/tmp/ky_ca_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  WriteFileBytes(t_folder + "/bad.pem", "not a certificate");
  // The folder's one file holds no certificate, so loading the folder fails as well.
  EXPECT_FALSE(KySslLoadCaFolder(t_context, t_folder.c_str()));
  EXPECT_FALSE(KySslLoadCertificateAuthorities(t_context, (t_folder + "/bad.pem").c_str(), t_error));
  KyMemoryFree(t_error);
  RemoveTree(t_folder);
  Kysecurityssl.SSL_CTX_free(t_context);
}

TEST(SecurityLibrary, LoadsOnlyBareNamesFromTheSystemPath) {
  // Starts unbound, since pointers left from an earlier test would make the last check fail.
  KySslFinalize();
  // A path, relative or absolute, is never handed to the loader.
  EXPECT_EQ(KySecurityBindCrypto("./libcrypto.so.3"), 0);
  EXPECT_EQ(KySecurityBindCrypto("/usr/lib/x86_64-linux-gnu/libcrypto.so.3"), 0);
  EXPECT_EQ(KySecurityBindCrypto("libnothing-here.so.9"), 0);
  EXPECT_EQ(KySecurityBindCrypto(""), 0);
  // A library without the required names does not bind.
  EXPECT_EQ(KySecurityBindSsl("libz.so.1"), 0);
  // A failed bind must leave the table empty, so that no caller finds a pointer in it.
  EXPECT_EQ(Kysecurityssl.SSL_new == nullptr && Kysecurityssl.TLS_method == nullptr, true);
}

TEST(SecurityLibrary, WithoutTheLibraryTheCommandsSayNotFound) {
  // Unbinds first: a library still loaded from an earlier test would serve the commands despite
  // the changed name.
  KySslFinalize();
  KySslReset();
  const KySecurityLibraryNames t_saved = Kysecuritylibrarynames;
  Kysecuritylibrarynames.crypto = "libcrypto-missing.so.3";
  {
    KyScriptHarness t_harness;
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyEncodingFunctionsRegister();
    KyCipherCommandsRegisterStatements();
    ASSERT_TRUE(t_harness.load("global r\non t\nput \"kept\" into it\n"
                               "encrypt \"x\" using \"aes-128-cbc\" with password \"p\"\n"
                               "put the result & \"|\" & it into r\nget the cipherNames\nput \"|\" & the result "
                               "& \"|\" & it after r\nend t\n"));
    KyScriptOutcome t_out = t_harness.call("t");
    EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
    // encrypt fails and leaves "kept" in place, while get puts the empty value of the cipherNames
    // into "it", so nothing follows the last bar.
    EXPECT_EQ(t_harness.global("r"), "ssl library not found|kept|ssl library not found|");
  }
  // The names are global to the process, and later tests load the library by them.
  Kysecuritylibrarynames = t_saved;
}

}  // namespace
