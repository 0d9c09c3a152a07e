/*
 * Checks the patch applier by writing patches in its own format and comparing what it builds with
 * literal bytes and with a slow, plain build of the same patch. Tests describe a patch as a
 * PatchForm, Encode turns it into a header, a control block, a diff block and an extra block, and
 * Apply runs it over inputs in memory with an output that collects the bytes. Later tests go
 * through files: replacing a target, writing through a stream and patching from items of an
 * archive. Throughout, a patch that cannot be completed must fail, and a target file must then
 * stay as it was.
 */
#include "installer/patch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/stream.h"
#include "installer/payload_archive.h"
#include "support/file_bytes.h"
#include "support/zip_builder.h"

namespace {

using Bytes = std::string;

// One step of a build: add diff bytes to the base, copy extra bytes, then move the base position
// by seek. The diff run moves the base position as well, so {5, 2, -5} from the start ends at base
// position 0 again.
struct Triple {
  int32_t diff, extra, seek;
};

// A patch in the applier's form; the header's counts may be given to lie.
struct PatchForm {
  std::vector<Triple> triples;
  Bytes diff;
  Bytes extra;
  // Written to the header as it stands, while the other three counts are taken from the real
  // blocks by Encode. It is therefore the one count a form can get wrong.
  uint32_t newsize = 0;
  int control_trim = 0;  // bytes cut from the end of the control block
  Bytes trailer;         // control bytes after the whole triples
};

void PutBig(Bytes &x_bytes, uint32_t p_value) {
  for (int i = 3; i >= 0; i--) x_bytes += char((p_value >> (8 * i)) & 0xFF);
}

Bytes Encode(const PatchForm &p_form) {
  Bytes t_control;
  for (const Triple &t_triple : p_form.triples) {
    // Negative values go out in two's complement, so a seek of -5 is written as FF FF FF FB.
    PutBig(t_control, uint32_t(t_triple.diff));
    PutBig(t_control, uint32_t(t_triple.extra));
    PutBig(t_control, uint32_t(t_triple.seek));
  }
  t_control += p_form.trailer;
  t_control.resize(t_control.size() - p_form.control_trim);
  Bytes t_patch;
  PutBig(t_patch, uint32_t(t_control.size()));
  PutBig(t_patch, uint32_t(p_form.diff.size()));
  PutBig(t_patch, uint32_t(p_form.extra.size()));
  PutBig(t_patch, p_form.newsize);
  return t_patch + t_control + p_form.diff + p_form.extra;
}

// Collects what the applier writes.
class StringOutput final : public KyPatchOutput {
 public:
  bool rewind() override {
    bytes.clear();
    return true;
  }
  bool write(const void *p_bytes, uint32_t p_count) override {
    // A negative limit means that no write fails. The test comes before the append, so a refused
    // write adds nothing: with a limit of 100000, a first piece of 65536 fits and a second, which
    // would reach 131072, is refused.
    if (failafter >= 0 && bytes.size() + p_count > size_t(failafter)) return false;
    bytes.append(static_cast<const char *>(p_bytes), p_count);
    writes++;
    return true;
  }
  bool writeuint32(uint32_t p_value) override {
    Bytes t_bytes;
    PutBig(t_bytes, p_value);
    return write(t_bytes.data(), 4);
  }
  Bytes bytes;
  int writes = 0;
  long failafter = -1;
};

// The output is handed back even when the patch fails and may then hold part of a build, so
// callers must look at the return value first.
bool Apply(const Bytes &p_patch, const Bytes &p_base, Bytes &r_new) {
  KyPatchMemoryInput t_patch(reinterpret_cast<const uint8_t *>(p_patch.data()), uint32_t(p_patch.size()));
  KyPatchMemoryInput t_base(reinterpret_cast<const uint8_t *>(p_base.data()), uint32_t(p_base.size()));
  StringOutput t_output;
  bool t_ok = KyPatchApply(t_patch, t_base, t_output);
  r_new = t_output.bytes;
  return t_ok;
}

// The build as the format defines it, byte by byte, for comparison.
Bytes Reference(const PatchForm &p_form, const Bytes &p_base) {
  Bytes t_new;
  // 64 bits, since a few seeks can carry the position far outside the 32-bit range before it comes
  // back.
  int64_t t_base = 0;
  size_t t_diff = 0, t_extra = 0;
  for (const Triple &t_triple : p_form.triples) {
    for (int32_t i = 0; i < t_triple.diff; i++, t_base++) {
      uint8_t t_byte = uint8_t(p_form.diff[t_diff++]);
      // Outside the base there is nothing to add and the diff byte stands as given. The position
      // still advances, so a run can start before the base and move into it.
      if (t_base >= 0 && t_base < int64_t(p_base.size())) t_byte = uint8_t(t_byte + uint8_t(p_base[t_base]));
      t_new += char(t_byte);
    }
    // Extra bytes that do not fit are skipped, and the seek with them.
    if (t_new.size() + size_t(t_triple.extra) > p_form.newsize || t_extra + size_t(t_triple.extra) > p_form.extra.size())
      continue;
    t_new += p_form.extra.substr(t_extra, t_triple.extra);
    t_extra += t_triple.extra;
    // Reached only if the extra bytes were copied; the continue above leaves the base and extra
    // positions both unchanged.
    t_base += t_triple.seek;
  }
  return t_new;
}

Bytes Noise(size_t p_count, unsigned p_seed) {
  std::mt19937 t_random(p_seed);
  Bytes t_bytes(p_count, '\0');
  for (char &t_byte : t_bytes) t_byte = char(t_random() & 0xFF);
  return t_bytes;
}

// Traces one build by hand. {5, 2, -5} gives "Hello" and "!J" and returns to base position 0; {4,
// 0, 100} gives "Hell" with 'l' + 1 = 'm' and moves to 104, past the 31 bytes of the base; {3, 0,
// 0} gives "abc" unchanged. The sizes add up to 7 + 4 + 3 = 14.
TEST(PatchApply, BuildsFromDiffExtraAndSeeks) {
  const Bytes t_base = "Hello, world! This is the base.";
  PatchForm t_form;
  // "Hello" kept (zero differences), "!J" as extra bytes, then back to
  // "Hell" from the base with its last byte changed by its difference.
  t_form.triples = {{5, 2, -5}, {4, 0, 100}, {3, 0, 0}};
  // The length is given because a literal that starts with a zero byte would otherwise be taken as
  // empty.
  t_form.diff = Bytes(5, '\0') + Bytes("\x00\x00\x00\x01", 4) + Bytes("abc");
  t_form.extra = "!J";
  t_form.newsize = 14;
  Bytes t_new;
  ASSERT_TRUE(Apply(Encode(t_form), t_base, t_new));
  EXPECT_EQ(t_new, Reference(t_form, t_base));
  // The last diff run lies past the base's end: its bytes are as given.
  EXPECT_EQ(t_new, "Hello!JHelmabc");
}

// Each case is one rule of the format at its limit. The counts are mostly chosen so that diff and
// extra together could fill the new size; the header then passes and the build itself has to
// decide.
TEST(PatchApply, EdgeCasesOfTheBuild) {
  struct Case {
    const char *what;
    PatchForm form;
    Bytes base;
    bool ok;
    Bytes expected;  // when ok
  };
  std::vector<Case> t_cases;
  // An empty form is a bare header of four zero words, and it builds an empty file.
  t_cases.push_back({"empty new file", {}, "base", true, ""});
  {
    // 0xF0 + 0x20 is 0x110, of which the low byte 0x10 is kept.
    PatchForm t_form;
    t_form.triples = {{1, 0, 0}};
    t_form.diff = "\x20";
    t_form.newsize = 1;
    t_cases.push_back({"sum wraps modulo 256", t_form, "\xF0", true, "\x10"});
  }
  {
    // The first byte is 'A' + 1 = 'B' and leaves the base position at 1. The seek takes it to -9,
    // so the next three bytes, at -9 to -7, are copied as given.
    PatchForm t_form;  // the seek goes below the base's start
    t_form.triples = {{1, 0, -10}, {3, 0, 0}};
    t_form.diff = Bytes("\x01\x05\x06\x07", 4);
    t_form.newsize = 4;
    t_cases.push_back({"base position below zero", t_form, "AB", true, "B\x05\x06\x07"});
  }
  {
    PatchForm t_form;  // base index -1, then 0 and 1 inside
    t_form.triples = {{0, 0, -1}, {3, 0, 0}};
    t_form.diff = Bytes("\x01\x01\x01", 3);
    t_form.newsize = 3;
    // The literal is split because "\x01BC" would be read as one longer hex escape.
    t_cases.push_back({"run straddling the base's start", t_form, "AB", true, "\x01" "BC"});
  }
  {
    PatchForm t_form;  // control bytes of a whole triple and a part; the part is never used
    t_form.triples = {{2, 0, 0}};
    // Eight bytes are two of a triple's three words. With a new size of 2 the first triple is
    // enough; with 3, one more byte is wanted and no whole triple is left to give it.
    t_form.trailer = Bytes(8, '\0');
    t_form.diff = Bytes(2, '\0');
    t_form.newsize = 2;
    t_cases.push_back({"incomplete triple unused", t_form, "xy", true, "xy"});
    t_form.newsize = 3;
    t_form.diff = Bytes(3, '\0');
    t_cases.push_back({"triples run out", t_form, "xyz", false, ""});
  }
  {
    // 1 + 5 passes the new size of 3, so the extra run and the seek of 7 are both dropped. The
    // base position stays at 1 and the next run gives "bc"; had the seek been taken, it would have
    // started at 8, past the base.
    PatchForm t_form;  // an extra run that would pass the new size: skipped with its seek
    t_form.triples = {{1, 5, 7}, {2, 0, 0}};
    t_form.diff = Bytes(3, '\0');
    t_form.extra = "12345";
    t_form.newsize = 3;
    t_cases.push_back({"extra past the new size skipped", t_form, "abc", true, "abc"});
  }
  {
    PatchForm t_form;
    // Had the seek of 5 been taken, the result would be "FGH" instead of "ABC".
    t_form.triples = {{0, 100, 5}, {3, 0, 0}};
    t_form.diff = Bytes(3, '\0');
    t_form.newsize = 3;
    t_cases.push_back({"extra past both skipped", t_form, "ABCDEFGHIJ", true, "ABC"});
  }
  {
    PatchForm t_form;  // an extra run that would pass the extra block: skipped with its seek
    // The first run would fit the new size but wants three bytes from a block of two. Nothing is
    // taken from that block, so the last triple still finds "12" at its start, after 'a' + 1 =
    // 'b'.
    t_form.triples = {{0, 3, -1}, {1, 0, 0}, {0, 2, 0}};
    t_form.diff = Bytes(1, '\x01');
    t_form.extra = "12";
    t_form.newsize = 3;
    t_cases.push_back({"extra past its block skipped", t_form, "a", true, "b12"});
    t_form.triples = {{0, 3, 0}};
    t_form.diff.clear();
    t_form.newsize = 2;
    t_cases.push_back({"extra skipped, then the triples run out", t_form, "", false, ""});
  }
  {
    PatchForm t_form;
    t_form.triples = {{3, 0, 0}};
    t_form.diff = Bytes(2, '\0');
    // The extra byte brings the blocks up to 2 + 1 = 3, the new size, so the header is accepted
    // and the diff run itself is what fails.
    t_form.extra = "x";
    t_form.newsize = 3;
    t_cases.push_back({"diff past its block", t_form, "abc", false, ""});
  }
  {
    PatchForm t_form;
    // A diff run that is too long fails the patch, unlike an extra run, which is skipped.
    t_form.triples = {{4, 0, 0}};
    t_form.diff = Bytes(4, '\0');
    t_form.newsize = 3;
    t_cases.push_back({"diff past the new size", t_form, "abcd", false, ""});
  }
  // The triple after the bad one could build the whole file alone, so the failure can come only
  // from the negative length. INT32_MIN is included because it has no positive counterpart in 32
  // bits.
  for (Triple t_bad : {Triple{-1, 0, 0}, Triple{0, -1, 0}, Triple{INT32_MIN, 0, 0}}) {
    PatchForm t_form;
    t_form.triples = {t_bad, {2, 0, 0}};
    t_form.diff = Bytes(2, '\0');
    t_form.newsize = 2;
    t_cases.push_back({"negative length", t_form, "ab", false, ""});
  }
  {
    PatchForm t_form;  // seeks to the ends of the 32-bit range and back stay exact
    // The first two seeks reach 4294967294 and the next two bring the position to -2; adding 4
    // leaves it at 2. The run then gives 0x10 + 1 and 0x20 + 1.
    t_form.triples = {{0, 0, INT32_MAX}, {0, 0, INT32_MAX}, {0, 0, INT32_MIN}, {0, 0, INT32_MIN}, {0, 0, 4},
                      {2, 0, 0}};
    t_form.diff = Bytes(2, '\x01');
    t_form.newsize = 2;
    t_cases.push_back({"far seeks", t_form, "ab\x10\x20", true, "\x11\x21"});
  }
  {
    PatchForm t_form;  // zero-length triples make no progress but are legal
    // Two seeks of 1 lead to base index 2, which is 'c'. A triple without bytes must not be taken
    // for the end of the patch.
    t_form.triples = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    t_form.diff = Bytes(1, '\0');
    t_form.newsize = 1;
    t_cases.push_back({"empty triples", t_form, "abc", true, "c"});
  }
  for (const Case &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    Bytes t_new;
    EXPECT_EQ(Apply(Encode(t_case.form), t_case.base, t_new), t_case.ok);
    // Contents are compared only for patches that apply. A failed one may leave partial output,
    // and Reference would index past the diff block for some of the failing forms.
    if (t_case.ok) {
      EXPECT_EQ(t_new, t_case.expected);
      EXPECT_EQ(t_new, Reference(t_case.form, t_case.base));
    }
  }
}

TEST(PatchApply, HeadersThatCannotHoldTheirBlocksFail) {
  PatchForm t_form;
  t_form.triples = {{2, 2, 0}};
  t_form.diff = Bytes(2, '\0');
  t_form.extra = "zz";
  t_form.newsize = 4;
  const Bytes t_good = Encode(t_form);
  Bytes t_new;
  ASSERT_TRUE(Apply(t_good, "ab", t_new));
  EXPECT_EQ(t_new, "abzz");

  // Replaces one word of the good header and leaves the rest alone: 0 is the control length, 1 the
  // diff length, 2 the extra length and 3 the new size.
  auto WithWord = [&](int p_word, uint32_t p_value) {
    Bytes t_patch = t_good;
    Bytes t_field;
    PutBig(t_field, p_value);
    t_patch.replace(size_t(p_word) * 4, 4, t_field);
    return t_patch;
  };
  // Several values are close to the top of the 32-bit range, where a sum of lengths can wrap.
  // 0xFFFFFFF0 plus the 16 header bytes is 0 in 32 bits, so a check that adds in that width would
  // let it through. The new size of 5 is just one more than the 2 + 2 bytes available.
  const struct {
    const char *what;
    Bytes patch;
  } t_cases[] = {
      {"shorter than a header", t_good.substr(0, 15)},
      {"truncated extra block", t_good.substr(0, t_good.size() - 1)},
      {"control bytes past the patch", WithWord(0, 0xFFFFFFF0)},
      {"diff bytes past the patch", WithWord(1, 0xFFFFFFFF)},
      {"extra bytes past the patch", WithWord(2, 0x7FFFFFFF)},
      // Every new byte comes from the diff or the extra block.
      {"new size beyond diff and extra", WithWord(3, 5)},
      {"huge new size", WithWord(3, 0xFFFFFFFF)},
  };
  for (const auto &t_case : t_cases) {
    SCOPED_TRACE(t_case.what);
    StringOutput t_output;
    KyPatchMemoryInput t_patch(reinterpret_cast<const uint8_t *>(t_case.patch.data()),
                               uint32_t(t_case.patch.size()));
    KyPatchMemoryInput t_base(reinterpret_cast<const uint8_t *>("ab"), 2);
    EXPECT_FALSE(KyPatchApply(t_patch, t_base, t_output));
    // The refusal has to come before the first write, not halfway through a build.
    EXPECT_TRUE(t_output.bytes.empty());
  }
}

TEST(PatchApply, LargeFilesAreBuiltInPiecesThatMatchTheWholeBuild) {
  // Long runs cross the output buffer, many short ones fill it.
  std::mt19937 t_random(11);
  const Bytes t_base = Noise(700000, 5);
  PatchForm t_form;
  uint32_t t_new = 0;
  for (int i = 0; i < 400; i++) {
    // Every seventh run can be up to 199999 bytes long and so larger than a 65536-byte piece; the
    // others stay below 300.
    int32_t t_diff = int32_t(t_random() % (i % 7 == 0 ? 200000 : 300));
    int32_t t_extra = int32_t(t_random() % 500);
    int32_t t_seek = int32_t(t_random() % 20000) - 10000;
    t_form.triples.push_back({t_diff, t_extra, t_seek});
    // The new size is the exact sum of all runs, so no extra run is skipped and the build ends
    // with the last byte of the blocks.
    t_new += uint32_t(t_diff + t_extra);
  }
  t_form.newsize = t_new;
  uint32_t t_diff_total = 0, t_extra_total = 0;
  for (const Triple &t_triple : t_form.triples) {
    t_diff_total += uint32_t(t_triple.diff);
    t_extra_total += uint32_t(t_triple.extra);
  }
  t_form.diff = Noise(t_diff_total, 6);
  t_form.extra = Noise(t_extra_total, 8);
  const Bytes t_patch = Encode(t_form);
  KyPatchMemoryInput t_patch_input(reinterpret_cast<const uint8_t *>(t_patch.data()), uint32_t(t_patch.size()));
  KyPatchMemoryInput t_base_input(reinterpret_cast<const uint8_t *>(t_base.data()), uint32_t(t_base.size()));
  StringOutput t_output;
  ASSERT_TRUE(KyPatchApply(t_patch_input, t_base_input, t_output));
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large strings on a mismatch.
  EXPECT_TRUE(t_output.bytes == Reference(t_form, t_base));
  // Written in buffer-sized pieces, not byte by byte nor all at once.
  EXPECT_EQ(t_output.writes, int((t_new + 65535) / 65536));

  // One byte more than diff and extra can give is refused before anything
  // is built.
  PatchForm t_long = t_form;
  t_long.newsize++;
  const Bytes t_long_patch = Encode(t_long);
  KyPatchMemoryInput t_long_input(reinterpret_cast<const uint8_t *>(t_long_patch.data()),
                                  uint32_t(t_long_patch.size()));
  KyPatchMemoryInput t_long_base(reinterpret_cast<const uint8_t *>(t_base.data()), uint32_t(t_base.size()));
  StringOutput t_nothing;
  EXPECT_FALSE(KyPatchApply(t_long_input, t_long_base, t_nothing));
  EXPECT_EQ(t_nothing.writes, 0);

  // A write that fails fails the patch.
  StringOutput t_failing;
  t_failing.failafter = 100000;
  KyPatchMemoryInput t_patch_again(reinterpret_cast<const uint8_t *>(t_patch.data()), uint32_t(t_patch.size()));
  KyPatchMemoryInput t_base_again(reinterpret_cast<const uint8_t *>(t_base.data()), uint32_t(t_base.size()));
  EXPECT_FALSE(KyPatchApply(t_patch_again, t_base_again, t_failing));
}

// Steps through one input to show that a refused read consumes nothing. After the first word two
// bytes remain; reads of four and three both fail, and a read of two still gets 05 and 06.
TEST(PatchMemoryInput, ReadsExactlyWithinItsBytes) {
  const uint8_t t_bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  KyPatchMemoryInput t_input(t_bytes, sizeof t_bytes);
  uint32_t t_value;
  ASSERT_TRUE(t_input.readuint32(t_value));
  EXPECT_EQ(t_value, 0x01020304u);
  EXPECT_FALSE(t_input.readuint32(t_value));
  uint8_t t_two[3];
  EXPECT_FALSE(t_input.read(t_two, 3));
  ASSERT_TRUE(t_input.read(t_two, 2));
  EXPECT_EQ(t_two[1], 0x06);
  // Reading nothing is allowed at the very end, and so is seeking to the end, but not to one byte
  // past it.
  EXPECT_TRUE(t_input.read(t_two, 0));
  EXPECT_TRUE(t_input.seek(6));
  EXPECT_FALSE(t_input.seek(7));
  // Seeks count from the start of the bytes, so this lands on 03 and the next word is 03 04 05 06.
  ASSERT_TRUE(t_input.seek(2));
  ASSERT_TRUE(t_input.readuint32(t_value));
  EXPECT_EQ(t_value, 0x03040506u);
}

// ---- patched files ----

class PatchFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t_template[] = "/tmp/ky_patch_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
  }
  void TearDown() override { RemoveTree(m_folder); }
  std::string Path(const std::string &p_name) const { return m_folder + "/" + p_name; }
  // The stream is closed when the function returns, so the bytes are in the file before a test
  // goes on.
  void WriteFile(const std::string &p_name, const Bytes &p_bytes) {
    std::ofstream t_out(Path(p_name), std::ios::binary | std::ios::trunc);
    t_out << p_bytes;
  }
  std::string m_folder;
};

TEST_F(PatchFileTest, TargetIsReplacedOnlyByAWholePatch) {
  PatchForm t_form;
  t_form.triples = {{3, 2, 0}};
  t_form.diff = Bytes(3, '\x01');
  t_form.extra = "!!";
  t_form.newsize = 5;
  const Bytes t_good = Encode(t_form);
  // 3 + 3 passes the new size of 5, so the extra run is skipped and the triples run out. The
  // blocks still hold 3 + 2 = 5 bytes, so the header is accepted and the failure comes during the
  // build.
  t_form.triples = {{3, 3, 0}};  // the extra run passes the new size
  const Bytes t_bad = Encode(t_form);
  const Bytes t_base = "abc";
  // Shared by all the calls below, so each must begin at base position 0 whatever an earlier one
  // has read.
  KyPatchMemoryInput t_base_input(reinterpret_cast<const uint8_t *>(t_base.data()), 3);

  WriteFile("target", "old contents");
  const std::string t_target = Path("target");
  {
    KyPatchMemoryInput t_patch(reinterpret_cast<const uint8_t *>(t_bad.data()), uint32_t(t_bad.size()));
    EXPECT_FALSE(KyPatchApplyToFile(t_patch, t_base_input, t_target.c_str()));
    EXPECT_EQ(ReadFileBytes(t_target), "old contents");
    EXPECT_FALSE(KyPatchApplyToFile(t_patch, t_base_input, Path("absent").c_str()));
    // Neither the absent target nor any working file may remain in the folder after a failure.
    EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"target"});
  }
  {
    KyPatchMemoryInput t_patch(reinterpret_cast<const uint8_t *>(t_good.data()), uint32_t(t_good.size()));
    ASSERT_TRUE(KyPatchApplyToFile(t_patch, t_base_input, t_target.c_str()));
    // Each of "abc" is raised by 1 and the two extra bytes follow.
    EXPECT_EQ(ReadFileBytes(t_target), "bcd!!");
    EXPECT_EQ(FolderEntries(m_folder), std::vector<std::string>{"target"});
  }
}

TEST_F(PatchFileTest, StreamWriterWritesBigEndianFromTheStart) {
  const std::string t_path = Path("written");
  KyStream *t_stream = KyStreamCreateOnHandle(open(t_path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644), false);
  ASSERT_NE(t_stream, nullptr);
  KyPatchStreamOutput t_output(t_stream);
  EXPECT_TRUE(t_output.write("junk", 4));
  // After this the writer is back at the first byte, so the word 41 42 43 44 replaces "junk" with
  // "ABCD" and "E" follows it.
  EXPECT_TRUE(t_output.rewind());
  EXPECT_TRUE(t_output.writeuint32(0x41424344));
  EXPECT_TRUE(t_output.write("E", 1));
  KyStreamClose(t_stream);
  EXPECT_EQ(ReadFileBytes(t_path), "ABCDE");
}

TEST_F(PatchFileTest, PayloadItemsPatchIntoAFile) {
  const Bytes t_base = Noise(300000, 21);
  PatchForm t_form;
  // Copies base bytes 0 to 99999, adds ten extra bytes and seeks on to 150000, from where the
  // second run reaches exactly the base's end at 300000. Together that is 250010 bytes.
  t_form.triples = {{100000, 10, 50000}, {150000, 0, 0}};
  t_form.diff = Bytes(250000, '\0');
  // A single nonzero difference, so a build that copied the base and ignored the diff block would
  // be noticed.
  t_form.diff[7] = 1;
  t_form.extra = "0123456789";
  t_form.newsize = 250010;
  WriteFile("base.bin", t_base);
  WriteFile("patch.bin", Encode(t_form));
  WriteFile("p.zip", ZipArchive({{"patch.bin", Encode(t_form), ZipItem::kDeflated}, {"base.bin", t_base}}));
  KyPayloadArchive *t_archive = nullptr;
  ASSERT_TRUE(KyPayloadArchiveOpenFile(Path("p.zip").c_str(), t_archive));
  EXPECT_TRUE(KyPayloadArchivePatch(t_archive, "patch.bin", "base.bin", Path("new.bin").c_str()));
  EXPECT_TRUE(ReadFileBytes(Path("new.bin")) == Reference(t_form, t_base));
  // A missing item, or the base given as the patch, fails and writes nothing.
  KyPayloadSetError(0);
  EXPECT_FALSE(KyPayloadArchivePatch(t_archive, "patch.bin", "none.bin", Path("other.bin").c_str()));
  EXPECT_EQ(KyPayloadGetError(), kKyPayloadErrorNoSuchItem);
  EXPECT_FALSE(KyPayloadArchivePatch(t_archive, "base.bin", "patch.bin", Path("other.bin").c_str()));
  // "other.bin" would be a fifth entry if one of the failed patches had left it behind.
  EXPECT_EQ(FolderEntries(m_folder).size(), 4u);  // base, patch, archive, new
  KyPayloadArchiveClose(t_archive);
}

}  // namespace
