// export, run as script text by a packed installer: snapshots written to
// files in each format and read back by the system's image tools, the
// palette, mask and metadata clauses, containers, and the errors of bad
// clauses, with no file left behind by a failed export.
#include <gtest/gtest.h>

#include <string>

#include "images/codec_test_support.h"
#include "images/image_formats.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "graphics/bitmap.h"
#include "services/security.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

// A stack script whose startUp makes a 20x10 red button, runs the lines
// (with a scratch folder in tDir) and quits.
std::string ExportScript(const std::string &p_dir, const std::string &p_lines) {
  return "script \"Export\"\n"
         "on startUp\n"
         "  put \"" + p_dir + "/\" into tDir\n"
         "  create button \"b\"\n"
         "  set the rect of button \"b\" to \"0,0,20,10\"\n"
         "  set the backgroundColor of button \"b\" to \"255,0,0\"\n"
         "  set the showBorder of button \"b\" to false\n"
         "  set the label of button \"b\" to empty\n"
         "  set the opaque of button \"b\" to true\n" +
         p_lines +
         "  quit 0\n"
         "end startUp\n";
}

// The file read back through ImageMagick as a PPM.
bool ReadBack(const CodecScratch &p_scratch, const std::string &p_name, CodecImage &r_image) {
  if (!p_scratch.run("/usr/bin/convert " + p_name + " -depth 8 ppm:back.ppm")) return false;
  return CodecImageFromNetpbm(p_scratch.read("back.ppm"), r_image);
}

uint32_t Channel(uint32_t p_pixel, int p_shift) { return (p_pixel >> p_shift) & 0xFF; }

}  // namespace

TEST(ExportCommandTest, SnapshotsAreWrittenInEachFormat) {
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  ProcessOutcome t_run = RunInstallerScript(ExportScript(t_scratch.path("."),
                                                         "  export snapshot from button \"b\" to file tDir & \"a.png\" as png\n"
                                                         "  export snapshot from button \"b\" to file tDir & \"a.gif\" as gif\n"
                                                         "  export snapshot from button \"b\" to file tDir & \"a.jpg\" as jpeg\n"
                                                         "  export snapshot from button \"b\" to file tDir & \"a.bmp\" as bmp\n"
                                                         "  export snapshot from button \"b\" to file tDir & \"a.ppm\" as ppm\n"
                                                         "  export snapshot from button \"b\" to file tDir & \"b.ppm\"\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // Kept for a person to look at.
  if (const char *t_keep = getenv("KY_TEST_PNG_DIR"))
    WriteFileBytes(std::string(t_keep) + "/export_snapshot_button.png", t_scratch.read("a.png"));
  struct Case {
    const char *name;
    const char *start;
    uint32_t tolerance;
  } const t_cases[] = {
      {"a.png", "\x89PNG", 0}, {"a.gif", "GIF8", 0}, {"a.jpg", "\xFF\xD8", 12},
      {"a.bmp", "BM", 0},      {"a.ppm", "P6", 0},   {"b.ppm", "P6", 0},
  };
  for (const Case &t_case : t_cases) {
    std::string t_bytes = t_scratch.read(t_case.name);
    EXPECT_EQ(t_bytes.substr(0, std::string(t_case.start).size()), t_case.start) << t_case.name;
    CodecImage t_image;
    ASSERT_TRUE(ReadBack(t_scratch, t_case.name, t_image)) << t_case.name;
    EXPECT_EQ(t_image.width, 20u) << t_case.name;
    EXPECT_EQ(t_image.height, 10u) << t_case.name;
    uint32_t t_pixel = t_image.at(1, 1);
    EXPECT_GE(Channel(t_pixel, 16), 255 - t_case.tolerance) << t_case.name;
    EXPECT_LE(Channel(t_pixel, 8), t_case.tolerance) << t_case.name;
    EXPECT_LE(Channel(t_pixel, 0), t_case.tolerance) << t_case.name;
  }
}

TEST(ExportCommandTest, PaletteClausesReduceTheColours) {
  SKIP_WITHOUT_TOOL("convert");
  CodecScratch t_scratch;
  ProcessOutcome t_run = RunInstallerScript(ExportScript(
      t_scratch.path("."),
      "  export snapshot from button \"b\" to file tDir & \"two.gif\" as gif with 2 colors palette\n"
      "  export snapshot from button \"b\" to file tDir & \"cube.png\" as png with standard palette\n"
      "  export snapshot from button \"b\" to file tDir & \"given.png\" as png with palette \"0,0,255\" & return & \"0,255,0\"\n"
      "  export snapshot from button \"b\" to tRaw as raw\n"
      "  put \"raw \" & the length of tRaw & \" \" & charToNum(char 1 of tRaw) & \",\" & charToNum(char 2 of tRaw)\n"
      "  export snapshot from button \"b\" to tRaw as raw bgra\n"
      "  put \"bgra \" & charToNum(char 1 of tRaw) & \",\" & charToNum(char 3 of tRaw) & \",\" & charToNum(char 4 of tRaw)\n"
      "  export snapshot from button \"b\" to tRaw as raw with palette \"255,0,0\" & return & \"0,0,0\"\n"
      "  put \"indices \" & the length of tRaw\n"
      "  export snapshot from button \"b\" to tRaw as raw rgba with palette \"255,0,0\"\n"
      "  put \"rgba indices \" & the length of tRaw\n"
      "  export snapshot from button \"b\" to tRaw as raw with 4 colors optimized palette\n"
      "  put \"reduced \" & the length of tRaw\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // ARGB words; BGRA words; one bit an index, rows on bytes.
  EXPECT_NE(t_run.out.find("raw 800 255,255\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("bgra 0,255,255\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("indices 30\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("rgba indices 30\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("reduced 800\n"), std::string::npos) << t_run.out;

  auto colours = [&](const std::string &p_name) {
    ProcessOutcome t_count =
        RunProcess("/usr/bin/convert", {t_scratch.path(p_name), "-format", "%k", "info:"});
    return std::stoi(t_count.out.empty() ? "0" : t_count.out);
  };
  EXPECT_LE(colours("two.gif"), 2);
  EXPECT_LE(colours("given.png"), 2);
  CodecImage t_given;
  ASSERT_TRUE(ReadBack(t_scratch, "given.png", t_given));
  // Red goes to the nearer of blue and green; either way no red is left.
  EXPECT_EQ(Channel(t_given.at(1, 1), 16), 0u);
  CodecImage t_cube;
  ASSERT_TRUE(ReadBack(t_scratch, "cube.png", t_cube));
  for (uint32_t t_pixel : t_cube.pixels)
    for (int t_shift : {0, 8, 16}) EXPECT_EQ(Channel(t_pixel, t_shift) % 51, 0u) << std::hex << t_pixel;
}

TEST(ExportCommandTest, MetadataDensityReachesTheFile) {
  ProcessOutcome t_run = RunInstallerScript(ExportScript(
      "/tmp",
      "  put 72 into tMeta[\"density\"]\n"
      "  export snapshot from button \"b\" with metadata tMeta to tData as png\n"
      "  put \"phys \" & (offset(\"pHYs\", tData) > 0) & \",\" & charToNum(char offset(\"pHYs\", tData) + 6 of tData)\n"
      "  put \"bad\" into tMeta[\"density\"]\n"
      "  export snapshot from button \"b\" and metadata tMeta to tData as png\n"
      "  put \"none \" & offset(\"pHYs\", tData)\n"
      "  put 300 into tMeta[\"density\"]\n"
      "  export snapshot from button \"b\" with metadata tMeta to tData as jpeg\n"
      "  put \"jfif \" & charToNum(char offset(\"JFIF\", tData) + 7 of tData) & \",\" & \\\n"
      "      charToNum(char offset(\"JFIF\", tData) + 8 of tData) * 256 + charToNum(char offset(\"JFIF\", tData) + 9 of tData)\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // 2834 dots a metre is 0x0B12.
  EXPECT_NE(t_run.out.find("phys true,11\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("none 0\n"), std::string::npos) << t_run.out;
  EXPECT_NE(t_run.out.find("jfif 1,300\n"), std::string::npos) << t_run.out;
}

TEST(ExportCommandTest, BadClausesFailWithTheirErrorsAndLeaveNoFile) {
  CodecScratch t_scratch;
  struct Case {
    const char *line;
    const char *error;
    const char *file;  // must not exist afterwards
  } const t_cases[] = {
      {"export snapshot from button \"b\" to file tDir & \"z.png\" as png with 0 colors palette", "706,", "z.png"},
      {"export snapshot from button \"b\" to file tDir & \"z.png\" as png with 257 colors palette", "706,", "z.png"},
      {"export snapshot from button \"b\" to file tDir & \"z.png\" as png with palette empty", "705,", "z.png"},
      {"export snapshot from button \"b\" to file tDir & \"z.png\" with mask tDir & \"no/m.pbm\" as png", "189,",
       "z.png"},
      {"export snapshot from button \"b\" to file tDir & \"no/z.png\" as png", "189,", "z.png"},
      {"export to file tDir & \"z.png\" as png", "191,", "z.png"},
      {"export button \"b\" to file tDir & \"z.png\" as png", "192,", "z.png"},
  };
  std::string t_lines;
  for (const Case &t_case : t_cases)
    t_lines += std::string("  try\n    ") + t_case.line + "\n    put \"done\"\n  catch tError\n    put line 1 of tError\n  end try\n";
  t_lines += "  export snapshot from button \"b\" to file tDir & \"ok.png\" as png with 256 colors palette\n";
  t_lines += "  put \"ok \" & the result\n";
  ProcessOutcome t_run = RunInstallerScript(ExportScript(t_scratch.path("."), t_lines));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  size_t t_at = 0;
  for (const Case &t_case : t_cases) {
    size_t t_found = t_run.out.find(t_case.error, t_at);
    EXPECT_NE(t_found, std::string::npos) << t_case.line << "\n" << t_run.out;
    if (t_found != std::string::npos) t_at = t_found + 1;
    EXPECT_TRUE(t_scratch.read(t_case.file).empty()) << t_case.line;
    EXPECT_NE(access(t_scratch.path(t_case.file).c_str(), F_OK), 0) << t_case.line;
  }
  EXPECT_NE(t_run.out.find("ok \n"), std::string::npos) << t_run.out;
  EXPECT_EQ(t_scratch.read("ok.png").substr(0, 4), "\x89PNG");
}

TEST(ExportCommandTest, AFailedExportLeavesTheOldFileAsItWas) {
  CodecScratch t_scratch;
  t_scratch.write("old.png", "the old picture");
  t_scratch.write("old.pbm", "the old mask");
  std::string t_lines;
  for (const char *t_line :
       {"export snapshot from button \"b\" to file tDir & \"old.png\" as png with 257 colors palette",
        "export snapshot from button \"b\" to file tDir & \"old.png\" as png with palette empty",
        "export snapshot from button \"b\" to file tDir & \"old.png\" with mask tDir & \"no/m.pbm\" as png",
        "export snapshot from button \"b\" to file tDir & \"no/z.png\" with mask tDir & \"old.pbm\" as png"})
    t_lines += std::string("  try\n    ") + t_line + "\n    put \"done\"\n  catch tError\n    put item 1 of tError\n  end try\n";
  ProcessOutcome t_run = RunInstallerScript(ExportScript(t_scratch.path("."), t_lines));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out.find("done"), std::string::npos) << t_run.out;
  EXPECT_EQ(t_scratch.read("old.png"), "the old picture");
  EXPECT_EQ(t_scratch.read("old.pbm"), "the old mask");
  // Nothing half-written is left beside them.
  ProcessOutcome t_list = RunProcess("/bin/ls", {"-A", t_scratch.path(".")});
  EXPECT_EQ(t_list.out, "old.pbm\nold.png\n");
}

TEST(ExportCommandTest, TheMaskShowsWhatTheSnapshotCovers) {
  SKIP_WITHOUT_TOOL("pbmtopgm");
  CodecScratch t_scratch;
  // A button that is not opaque draws its border only.
  ProcessOutcome t_run = RunInstallerScript(ExportScript(
      t_scratch.path("."),
      "  create button \"m\"\n"
      "  set the rect of button \"m\" to \"0,0,40,20\"\n"
      "  set the opaque of button \"m\" to false\n"
      "  set the label of button \"m\" to empty\n"
      "  export snapshot from button \"m\" to file tDir & \"m.png\" with mask tDir & \"m.pbm\" as png with 8 colors palette\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_scratch.read("m.pbm").substr(0, 2), "P4");
  CodecImage t_mask;
  ASSERT_TRUE(t_scratch.run("pbmtopgm 1 1 m.pbm > m.pgm"));
  ASSERT_TRUE(CodecImageFromNetpbm(t_scratch.read("m.pgm"), t_mask));
  ASSERT_EQ(t_mask.width, 40u);
  ASSERT_EQ(t_mask.height, 20u);
  // PBM: black (set) where the snapshot shows anything. The reduced picture
  // keeps exactly the clear pixels clear (partial alpha becomes opaque), so
  // it and the mask agree on every pixel; both kinds must be there.
  CodecDecoded t_png = CodecDecode(KyPngImageLoaderCreate, t_scratch.read("m.png"));
  ASSERT_EQ(t_png.images.size(), 1u);
  const CodecImage &t_picture = t_png.images[0];
  ASSERT_EQ(t_picture.width, 40u);
  uint32_t t_clear = 0, t_shown = 0;
  for (uint32_t y = 0; y < 20; y++)
    for (uint32_t x = 0; x < 40; x++) {
      bool t_set = (t_mask.at(x, y) & 0xFF) == 0;
      EXPECT_EQ(t_set, (t_picture.at(x, y) >> 24) != 0) << x << "," << y;
      (t_set ? t_shown : t_clear) += 1;
    }
  EXPECT_GT(t_clear, 0u);
  EXPECT_GT(t_shown, 0u);
}

namespace {

// Answers a 3x2 opaque red snapshot of the screen.
class RedScreen : public KyScreen {
 public:
  KyBitmap *snapshot(const KyRectangle &, KyWindow, const char *, const KyPoint *) override {
    KyBitmap *t_bitmap = nullptr;
    if (KyBitmapCreate(3, 2, t_bitmap)) KyBitmapFill(t_bitmap, 0xFFFF0000u);
    return t_bitmap;
  }
};

class ExportHarnessTest : public testing::Test {
 protected:
  KyScriptOutcome Run(const std::string &p_lines) {
    if (!m_harness.load("on probe\n" + p_lines + "\nend probe\n"))
      return KyScriptOutcome{kKyExecStatusError, "", "", m_harness.parseerrors()};
    return m_harness.call("probe");
  }

  RedScreen m_screen;
  KyScopedRestore<KyScreen *> m_use_screen{Kyscreen, &m_screen};
  KyScriptHarness m_harness;
  CodecScratch m_scratch;
};

}  // namespace

TEST_F(ExportHarnessTest, AScreenSnapshotIsWrittenUnlessTheDiskIsClosed) {
  std::string t_file = m_scratch.path("s.png");
  KyScriptOutcome t_out = Run("  export snapshot from rect \"0,0,3,2\" to file \"" + t_file + "\" as png");
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  CodecDecoded t_decoded = CodecDecode(KyPngImageLoaderCreate, m_scratch.read("s.png"));
  ASSERT_EQ(t_decoded.images.size(), 1u);
  EXPECT_EQ(t_decoded.images[0].width, 3u);
  EXPECT_EQ(t_decoded.images[0].at(2, 1), 0xFFFF0000u);

  KyScopedRestore<uint32_t> t_mask(Kysecuritymask, Kysecuritymask | KySecurityBit(kKySecurityDisk));
  std::string t_closed = m_scratch.path("closed.png");
  t_out = Run("  export snapshot to file \"" + t_closed + "\" as png");
  EXPECT_EQ(t_out.execerrors.substr(0, 4), "679,") << t_out.execerrors;
  EXPECT_NE(access(t_closed.c_str(), F_OK), 0);
  // A container needs no disk.
  t_out = Run("  export snapshot to tData as png\n  return char 2 to 4 of tData");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(t_out.result, "PNG");
}

TEST_F(ExportHarnessTest, ParseErrors) {
  struct Case {
    const char *line;
    const char *code;
  } const t_cases[] = {
      {"export", "108,"},
      {"export snapshot as png", "107,"},
      {"export snapshot to file \"a\" with", "106,"},
      {"export snapshot to file \"a\" with nothing \"m\"", "106,"},
      {"export snapshot to file \"a\" as nothing", "104,"},
      {"export snapshot to file \"a\" as png with 4 colors", "482,"},
      {"export snapshot to file \"a\" as gif with standard", "482,"},
      {"export snapshot with metadata", "191,"},
  };
  for (const Case &t_case : t_cases) {
    EXPECT_FALSE(m_harness.load(std::string("on probe\n  ") + t_case.line + "\nend probe\n")) << t_case.line;
    EXPECT_EQ(m_harness.parseerrors().substr(0, 4), t_case.code) << t_case.line << ": " << m_harness.parseerrors();
  }
}
