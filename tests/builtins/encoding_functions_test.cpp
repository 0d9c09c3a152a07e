// The encoding and conversion functions run as script text: tables of calls
// with the bytes they give (as hexadecimal), round trips, and the errors
// they end with.
#include "builtins/encoding_functions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builtins/control.h"
#include "builtins/put.h"
#include "builtins/repeat.h"
#include "builtins/text_functions.h"
#include "core/charsets.h"
#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/script_harness.h"
#include "support/test_text.h"

namespace {

std::string Hex(const std::string &p_bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string t_hex;
  for (unsigned char t_byte : p_bytes) {
    t_hex += kDigits[t_byte >> 4];
    t_hex += kDigits[t_byte & 15];
  }
  return t_hex;
}

struct Case {
  std::string body;  // statements of handler t; g is a script global
  std::string g;     // what g holds afterwards
};

struct ErrorCase {
  std::string body;
  std::vector<int> codes;  // the leading execution-error codes
};

class EncodingFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyRepeatRegisterStatement();
    KyPutRegisterStatements();
    KyFunctionsRegister();
    KyTextFunctionsRegister();
    KyEncodingFunctionsRegister();
  }

  KyScriptOutcome run(const std::string &p_body) {
    if (!harness.load("global g\non t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  // p_hex: g compared as hexadecimal bytes; else as text.
  void expect(const std::vector<Case> &p_cases, bool p_hex) {
    for (const Case &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body);
      EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_case.body << "\n" << t_out.execerrors;
      std::string t_g = harness.global("g");
      EXPECT_EQ(p_hex ? Hex(t_g) : t_g, t_case.g) << t_case.body;
    }
  }

  void expecterrors(const std::vector<ErrorCase> &p_cases) {
    for (const ErrorCase &t_case : p_cases) {
      KyScriptOutcome t_out = run(t_case.body);
      EXPECT_EQ(t_out.status, kKyExecStatusError) << t_case.body;
      EXPECT_EQ(FirstErrorCodes(t_out.execerrors, t_case.codes.size()), t_case.codes)
          << t_case.body << "\n" << t_out.execerrors;
    }
  }

  KyScriptHarness harness;
};

TEST_F(EncodingFunctionsTest, BinaryEncodeWritesEveryLetter) {
  expect({
             {"put binaryEncode(\"a5\", \"ab\") into g", "6162000000"},
             {"put binaryEncode(\"A5\", \"ab\") into g", "6162202020"},
             {"put binaryEncode(\"a*\", \"abc\") into g", "616263"},
             {"put binaryEncode(\"a2\", \"abc\") into g", "6162"},
             {"put binaryEncode(\"a\", \"abc\") into g", "61"},
             {"put binaryEncode(\"B4\", \"1011\") into g", "B0"},
             {"put binaryEncode(\"b4\", \"1011\") into g", "0D"},
             {"put binaryEncode(\"B*\", \"111111111\") into g", "FF80"},
             {"put binaryEncode(\"b10\", \"1\") into g", "0100"},
             {"put binaryEncode(\"H3\", \"abc\") into g", "ABC0"},
             {"put binaryEncode(\"h3\", \"abc\") into g", "BA0C"},
             {"put binaryEncode(\"H*\", \"DEADbeef\") into g", "DEADBEEF"},
             {"put binaryEncode(\"n\", 1) into g", "0001"},
             {"put binaryEncode(\"s\", 1) into g", "0100"},
             {"put binaryEncode(\"C\", 256.4) into g", "00"},
             {"put binaryEncode(\"c\", -1) into g", "FF"},
             {"put binaryEncode(\"c\", -1.5) into g", "FE"},
             {"put binaryEncode(\"m\", 65535) into g", "FFFF"},
             {"put binaryEncode(\"S\", -3) into g", "0000"},
             {"put binaryEncode(\"i\", -2) into g", "FEFFFFFF"},
             {"put binaryEncode(\"I\", 4294967295) into g", "FFFFFFFF"},
             {"put binaryEncode(\"N\", 258) into g", "00000102"},
             {"put binaryEncode(\"M\", 16909060) into g", "01020304"},
             {"put binaryEncode(\"f\", 1.5) into g", "0000C03F"},
             {"put binaryEncode(\"d\", -2) into g", "00000000000000C0"},
             {"put binaryEncode(\"C3\", 1, 2, 3) into g", "010203"},
             {"put binaryEncode(\"x3\", \"\") into g", "000000"},
             {"put binaryEncode(\"x*\", \"abcd\") into g", "00000000"},
             // A count of 0 uses up a parameter without reading it.
             {"put binaryEncode(\"a0a1\", \"x\", \"y\") into g", "79"},
             {"put binaryEncode(\"nC\", 258, 7) into g", "010207"},
         },
         true);
}

TEST_F(EncodingFunctionsTest, BinaryDecodeReadsBackAndCounts) {
  expect({
             {"put binaryDecode(\"A3\", \"ab \", v) into g\nput \"|\" & v after g", "1|ab"},
             {"put binaryDecode(\"a3\", \"ab\" & numToChar(0), v) into g\nput \"|\" & length(v) after g", "1|3"},
             {"put \"kept\" into v\nput binaryDecode(\"N\", \"abc\", v) into g\nput \"|\" & v after g", "0|"},
             {"put \"kept\" into v\nput \"w\" into w\nput binaryDecode(\"a5\", \"ab\", v, w) into g\n"
              "put \"|\" & v & \"|\" & w after g",
              "0|kept|"},
             {"put \"v\" into v\nput binaryDecode(\"x1a1\", \"ab\", v, w) into g\nput \"|\" & v & \"|\" & w after g", "1|v|b"},
             {"put binaryDecode(\"B8b8\", numToChar(160) & numToChar(160), v, w) into g\n"
              "put \"|\" & v & \"|\" & w after g",
              "2|10100000|00000101"},
             {"put binaryDecode(\"H*\", numToChar(171) & numToChar(205), v) into g\nput \"|\" & v after g",
              "1|abcd"},
             {"put binaryDecode(\"h3\", numToChar(171) & numToChar(205), v) into g\nput \"|\" & v after g",
              "1|bad"},
             {"put binaryDecode(\"n2C\", binaryEncode(\"n2C\", -2, 300, 9), a, b, c) into g\n"
              "put \"|\" & a & \"|\" & b & \"|\" & c after g",
              "3|-2|300|9"},
             {"put binaryDecode(\"ImNMsSc\", binaryEncode(\"ImNMsSc\", 7, 8, -9, 10, -11, 12, -13), a, b, c, d, e, "
              "f, h) into g\nput \"|\" & a & b & c & d & e & f & h after g",
              "7|78-910-1112-13"},
             {"put binaryDecode(\"fd\", binaryEncode(\"fd\", 1.5, -0.25), a, b) into g\n"
              "put \"|\" & a & \"|\" & b after g",
              "2|1.5|-0.25"},
             // Reading stops at the end of the data; later variables empty.
             {"put \"x\" into b\nput binaryDecode(\"a1a1\", \"q\", a, b) into g\nput \"|\" & a & \"|\" & b after g",
              "1|q|"},
         },
         false);
}

TEST_F(EncodingFunctionsTest, BinaryFunctionsFailWithTheirErrors) {
  expecterrors({
      {"get binaryEncode(\"C\")", {50}},
      {"get binaryEncode(\"C\", \"abc\")", {49}},
      {"get binaryEncode(\"B4\", \"102\")", {49}},
      {"get binaryEncode(\"H2\", \"zz\")", {49}},
      {"get binaryEncode(\"q\", 1)", {49}},
      {"get binaryEncode(\"C2\", 1)", {50}},
      {"get binaryDecode(\"q\", \"abc\", v)", {46}},
      {"get binaryDecode(\"a1a1\", \"abc\", v)", {45}},
      {"get binaryDecode(\"C2\", \"abc\", v)", {47}},
  });
}

TEST_F(EncodingFunctionsTest, FormatEscapesAndConversions) {
  expect({
             {"put format(\"*%5.2f*\", 3.14159) into g", "* 3.14*"},
             {"put format(\"%x\", 255) into g", "ff"},
             {"put format(\"%-4d|\", 7) into g", "7   |"},
             {"put format(\"\\x41\\101\") into g", "AA"},
             {"put format(\"%s and %s\", \"a\", \"b\") into g", "a and b"},
             {"put format(\"%05d\", -42) into g", "-0042"},
             {"put format(\"%*d\", 4, 3) into g", "   3"},
             {"put format(\"%*d|\", -3, 3) into g", "3  |"},
             {"put format(\"%.*f\", 1, 2.25) into g", "2.2"},
             {"put format(\"%hd\", 65535) into g", "-1"},
             {"put format(\"%hx\", -1) into g", "ffff"},
             {"put format(\"%ld%%\", 5) into g", "5%"},
             {"put format(\"%c%c\", 72, 105) into g", "Hi"},
             {"put format(\"[%c]\", 0) into g", "[]"},
             {"put format(\"%d\", \"\") into g", "0"},
             {"put format(\"%X%o%u\", 255, 8, 3) into g", "FF103"},
             {"put format(\"%i\", 2.5) into g", "3"},
             {"put format(\"%e\", 1234.5) into g", "1.234500e+03"},
             {"put format(\"%g\", 0.0001) into g", "0.0001"},
             {"put format(\"\\t\\q\") into g", std::string("\t\0", 2)},
             {"put format(\"a\\\\b\\\"\") into g", "a\\b\""},
             {"put format(\"\\xg\") into g", std::string("\0", 1)},
             {"put format(\"\\19\") into g", "\x11"},
             {"put format(\"\") into g", ""},
         },
         false);
  expecterrors({
      {"get format(\"%s\")", {218}},
      {"get format(\"%d\", \"abc\")", {622, 218}},
      {"get format(\"%q\", 1)", {218}},
      {"get format(\"%\")", {218}},
  });
}

TEST_F(EncodingFunctionsTest, TextCodings) {
  expect({
             {"put base64Encode(\"hello\") into g", "aGVsbG8="},
             {"put base64Decode(\"aGVs bG8=\") into g", "hello"},
             {"put base64Decode(base64Encode(\"x\" & numToChar(0) & \"y\")) is \"x\" & numToChar(0) & \"y\" into g",
              "true"},
             {"put urlEncode(\"a b&c\") into g", "a+b%26c"},
             {"put urlDecode(\"a+b%26c%0D%0Ad\") into g", "a b&c\nd"},
             {"put charToNum(\"A\") into g", "65"},
             {"put charToNum(\"\") into g", ""},
             {"put numToChar(65.5) into g", "B"},
             {"put numToChar(321) into g", "A"},
             {"set the useUnicode to true\nput charToNum(numToChar(8364)) into g", "8364"},
             {"set the useUnicode to true\nput charToNum(\"a\") into g", ""},
             {"put byteToNum(numToByte(300)) into g", "44"},
             {"put baseConvert(\"ff\", 16, 10) into g", "255"},
             {"put baseConvert(\"-1010\", 2, 16) into g", "-A"},
             {"put baseConvert(\"zz\", 36, 2) into g", "10100001111"},
             {"put baseConvert(\"+7\", 10, 10) into g", "7"},
             {"put baseConvert(\"-\", 10, 10) into g", "-0"},
             {"put baseConvert(\"4294967296\", 10, 10) into g", "0"},
             {"put macToIso(isoToMac(\"caf\" & numToChar(233))) is \"caf\" & numToChar(233) into g", "true"},
             {"put charToNum(isoToMac(numToChar(233))) into g", "142"},
         },
         false);
  expecterrors({
      {"get baseConvert(\"12\", 1, 10)", {41}},
      {"get baseConvert(\"12\", 10, 37)", {39}},
      {"get baseConvert(\"19\", 8, 10)", {42}},
      {"get baseConvert(\"\", 8, 10)", {42}},
      {"get byteToNum(\"ab\")", {667}},
      {"get numToChar(\"x\")", {341}},
      {"get numToByte(\"x\")", {668}},
  });
}

TEST_F(EncodingFunctionsTest, UnicodeAndLanguages) {
  expect({
             {"put uniEncode(\"A\" & numToChar(128)) into g", "4100AC20"},
             {"put uniEncode(numToChar(195) & numToChar(169), \"UTF8\") into g", "E900"},
             {"put uniDecode(numToChar(233) & numToChar(0), \"utf8\") into g", "C3A9"},
             // Japanese through its code page: hiragana A is 82 A0 in 932.
             {"put uniEncode(numToChar(130) & numToChar(160), \"Japanese\") into g", "4230"},
             {"put uniDecode(numToChar(66) & numToChar(48), \"jap\") into g", "82A0"},
             // Russian: Cyrillic A is C0 in 1251.
             {"put uniDecode(uniEncode(numToChar(192), \"Russian\"), \"Russian\") into g", "C0"},
             {"put uniEncode(numToChar(192), \"Russian\") into g", "1004"},
             // A unit the set lacks becomes "?".
             {"put uniDecode(numToChar(16) & numToChar(4)) into g", "3F"},
             {"put uniEncode(\"\") into g", ""},
             {"put uniDecode(\"a\" & numToChar(0) & \"b\", \"Unicode\") into g", "61"},
         },
         true);
}

TEST(Charsets, TablesAnswerInTheirOrder) {
  EXPECT_EQ(KyCharsetFromLanguage("English"), 0);
  EXPECT_EQ(KyCharsetFromLanguage("ANSI"), 0);
  EXPECT_EQ(KyCharsetFromLanguage("utf"), 18);
  EXPECT_EQ(KyCharsetFromLanguage("jap"), 2);
  EXPECT_EQ(KyCharsetFromLanguage("w"), 17);
  EXPECT_EQ(KyCharsetFromLanguage("Zulu"), 0);
  EXPECT_EQ(KyCharsetFromLanguage(""), 0);
  EXPECT_STREQ(KyLanguageFromCharset(17), "Unicode");
  EXPECT_STREQ(KyLanguageFromCharset(0), "ANSI");
  EXPECT_EQ(KyLanguageFromCharset(99), nullptr);
  EXPECT_EQ(KyCharsetFromPlatformCharset(128), 2);
  EXPECT_EQ(KyCharsetFromPlatformCharset(255), 0);
  EXPECT_EQ(KyPlatformCharsetFromCharset(5), 178);
  EXPECT_EQ(KyCharsetFromCodePoint(0x41), 0);
  EXPECT_EQ(KyCharsetFromCodePoint(0x410), 7);
  EXPECT_EQ(KyCharsetFromCodePoint(0xAC00), 4);
  EXPECT_EQ(KyCharsetFromCodePoint(0x3042), 2);
  EXPECT_EQ(KyWindows1252Char(0x80), 0x20ACu);
  EXPECT_EQ(KyWindows1252Char(0xE9), 0xE9u);
  uint16_t t_units[2];
  EXPECT_EQ(KyNativeToWide("\xC3\xA9", 2, t_units, sizeof(t_units), kKyCharsetUtf8), 2u);
  EXPECT_EQ(t_units[0], 0xE9);
  // A result that does not fit gives 0.
  EXPECT_EQ(KyNativeToWide("abc", 3, t_units, sizeof(t_units), kKyCharsetAnsi), 0u);
  EXPECT_EQ(KyNativeToWide("abc", 3, nullptr, 0, kKyCharsetAnsi), 6u);
}

TEST_F(EncodingFunctionsTest, CompressRoundTripsAndRefusesDamage) {
  expect({
             {"put compress(\"hello hello hello\") into x\nput decompress(x) into g", "hello hello hello"},
             {"put decompress(compress(\"\")) into g", ""},
             {"put empty into x\nrepeat 3000 times\nput numToChar(the number of chars of x mod 251) after x\n"
              "end repeat\nput decompress(compress(x)) is x into g",
              "true"},
             {"put byteToNum(char 1 of compress(\"a\")) & \",\" & byteToNum(char 2 of compress(\"a\")) & \",\" & "
              "byteToNum(char 10 of compress(\"a\")) into g",
              "31,139,3"},
         },
         false);
  expecterrors({
      {"get decompress(\"123456789\")", {141}},
      {"get decompress(\"not gzip at all\")", {141}},
      // The trailer's CRC is checked: a flipped byte in it fails.
      {"put compress(\"hello\") into x\nput numToByte(byteToNum(char -8 of x) + 1) into char -8 of x\n"
       "get decompress(x)",
       {142}},
      // A length field claiming more than was packed does not succeed.
      {"put compress(\"hello\") into x\nput numToByte(255) into char -1 of x\nget decompress(x)", {142}},
      // A stream cut short fails instead of giving part of the text.
      {"put compress(\"hello world, hello world\") into x\nput (char 1 to 12 of x) & (char 15 to -1 of x) into x\nget decompress(x)", {142}},
  });
}

TEST_F(EncodingFunctionsTest, CompressSpeaksGzip) {
  if (access("/bin/gzip", X_OK) != 0) GTEST_SKIP() << "no gzip tool";
  char t_template[] = "/tmp/ky_gzip_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  // The tool's member carries a file name; ours is read by the tool.
  WriteFileBytes(t_folder + "/plain", "text for the tool\n");
  ASSERT_EQ(RunProcess("/bin/gzip", {"-k", t_folder + "/plain"}).status, 0);
  ASSERT_TRUE(harness.setglobal("g", ReadFileBytes(t_folder + "/plain.gz")));
  expect({{"put decompress(g) into g", "text for the tool\n"}}, false);
  ASSERT_EQ(run("put compress(\"ours\" & numToChar(0) & \"bytes\") into g").status, kKyExecStatusNormal);
  WriteFileBytes(t_folder + "/ours.gz", harness.global("g"));
  ProcessOutcome t_out = RunProcess("/bin/gzip", {"-d", "-c", t_folder + "/ours.gz"});
  EXPECT_EQ(t_out.status, 0) << t_out.err;
  EXPECT_EQ(t_out.out, std::string("ours\0bytes", 10));
  RemoveTree(t_folder);
}

TEST_F(EncodingFunctionsTest, ArrayEncodeAndDecode) {
  expect({
             {"put arrayEncode(\"abc\") into g", "02"},
             {"put arrayDecode(numToByte(2)) into g", ""},
         },
         true);
  expect({
             {"put 1 into a[\"x\"]\nput \"b\" into a[\"y\"]\nput arrayDecode(arrayEncode(a)) into c\n"
              "put c[\"x\"] & c[\"y\"] into g",
              "1b"},
         },
         false);
  expecterrors({{"get arrayDecode(\"\")", {672}}});
}

}  // namespace
