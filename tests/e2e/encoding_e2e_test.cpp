// The encoding functions and the ciphers in a packed installer run as a
// process: the shipped program binds the security library itself and its
// character sets go through the system's converters.
#include <gtest/gtest.h>

#include "support/installer_run.h"

namespace {

TEST(EncodingE2e, AnInstallerEncodesCompressesAndEncrypts) {
  ProcessOutcome t_out = RunInstallerScript(
      "script \"Enc\"\n"
      "on startUp\n"
      "  put binaryDecode(\"H*\", uniDecode(uniEncode(numToChar(130) & numToChar(160), \"Japanese\"), "
      "\"Japanese\"), h) & \",\" & h\n"
      "  put decompress(compress(base64Decode(base64Encode(\"round trip\"))))\n"
      "  encrypt \"secret text\" using \"aes-256-cbc\" with password $1\n"
      "  decrypt it using \"aes-256-cbc\" with password $1\n"
      "  put it & \"|\" & the result\n"
      "  quit 3\n"
      "end startUp\n",
      {"pw"});
  EXPECT_EQ(t_out.status, 3) << t_out.err;
  EXPECT_EQ(t_out.out, "1,82a0\nround trip\nsecret text|\n");
}

}  // namespace
