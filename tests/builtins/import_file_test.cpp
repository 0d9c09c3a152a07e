// import from files, run as script text by a packed installer: images made
// from files on the current card or in the card or group named, named
// after their files and exported again, and every error of the file forms with the image that
// failed deleted again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/image_formats.h"
#include "images/import_fixtures.h"
#include "support/installer_run.h"

namespace {

using namespace import_fixtures;

// Puts p_lines into a startUp handler. tDir gets a trailing slash, so the lines append relative
// names to it directly. Each line passed in must end with a newline, because "quit 0" is joined
// straight on; that quit gives the exit status 0 the tests assert.
std::string ImportScript(const std::string &p_dir, const std::string &p_lines) {
  return "script \"Import\"\n"
         "on startUp\n"
         "  put \"" + p_dir + "/\" into tDir\n" + p_lines + "  quit 0\nend startUp\n";
}

// Each line run in a try; what it threw, lines joined by "|", or "done".
std::string Tried(const std::string &p_line) {
  // Whichever way the try goes, exactly one line is printed, since the returns inside an error are
  // replaced. The failure test relies on this to find a case's output by its index.
  return "  try\n    " + p_line +
         "\n    put \"done\"\n  catch tError\n    replace return with \"|\" in tError\n    put tError\n  end try\n";
}

void WriteFixtures(const CodecScratch &p_scratch) {
  // The folder comes first, so that a/pic.ppm has somewhere to be written.
  p_scratch.run("mkdir -p a");
  p_scratch.write("a/pic.ppm", QuarterPpm());
  p_scratch.write("mask.pbm", Pbm(2, 2, "1 0\n0 1"));
  // A 3 by 3 mask for a picture 2 wide. The import that uses it has to fail, with the picture's
  // path in the error and not the mask's.
  p_scratch.write("big.pbm", Pbm(3, 3, "1 0 1\n0 1 0\n1 0 1"));
  p_scratch.write("still.gif", StillGif());
  p_scratch.write("text.txt", "just some text, not an image at all");
}

// The error last thrown (the statement's own; a cause comes before it),
// with its token when it has one.
std::string LastError(const std::string &p_thrown) {
  // Without a "|" the whole text is the last error.
  std::string t_last = p_thrown.substr(p_thrown.rfind('|') == std::string::npos ? 0 : p_thrown.rfind('|') + 1);
  const size_t t_code_end = t_last.find(',');
  // Finds the third comma: "262,4,3,/x/none.png" gives "262 /x/none.png", and "261,4,3" has no
  // third comma and gives "261". Commas inside the token are kept. Text with no comma, such as
  // "done", comes back as it is.
  const size_t t_token = t_last.find(',', t_last.find(',', t_code_end + 1) + 1);
  return t_last.substr(0, t_code_end) + (t_token == std::string::npos ? "" : " " + t_last.substr(t_token + 1));
}

// A final newline adds no empty entry, but a blank line in the middle stays as one: "a\n\nb\n"
// gives "a", "" and "b". Positions therefore match the script's put commands.
std::vector<std::string> Lines(const std::string &p_text) {
  std::vector<std::string> t_lines;
  size_t t_at = 0;
  while (t_at < p_text.size()) {
    size_t t_end = p_text.find('\n', t_at);
    if (t_end == std::string::npos) t_end = p_text.size();
    t_lines.push_back(p_text.substr(t_at, t_end - t_at));
    t_at = t_end + 1;
  }
  return t_lines;
}

TEST(ImportFileTest, ImageFilesBecomeImagesWhereTheyAreSent) {
  CodecScratch t_scratch;
  WriteFixtures(t_scratch);
  // The masked import runs last because the alpha check and the export both work on the newest
  // image.
  ProcessOutcome t_run = RunInstallerScript(ImportScript(
      t_scratch.path("."),
      "  create button \"b\"\n"
      "  create group \"g\"\n"
      "  import paint from file tDir & \"a/pic.ppm\"\n"
      "  put the short name of last image && the width of last image && word 1 of the name of the owner of last "
      "image\n"
      "  import gif from file tDir & \"still.gif\" in group \"g\"\n"
      "  put the paintCompression of image \"still.gif\" && the short name of the owner of image \"still.gif\"\n"
      "  put the text of image \"still.gif\" is URL (\"binfile:\" & tDir & \"still.gif\")\n"
      "  import ppm from file tDir & \"a/pic.ppm\" with mask tDir & \"mask.pbm\" in this card\n"
      "  put charToNum(char 1 of the alphaData of last image) && charToNum(char 2 of the alphaData of last image)\n"
      "  put the number of images\n"
      "  export to file tDir & \"last.png\" as png\n"));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // "0 255" is the mask's top row, "1 0": a set bit makes the pixel transparent, a clear one
  // leaves it opaque.
  EXPECT_EQ(t_run.out, "pic.ppm 2 card\ngif g\ntrue\n0 255\n3\n");
  // Without an image named or selected, export writes the last one made.
  CodecDecoded t_last = CodecDecode(KyPngImageLoaderCreate, t_scratch.read("last.png"));
  ASSERT_EQ(t_last.images.size(), 1u);
  EXPECT_EQ(t_last.images[0].width, 2u);
  // The shift keeps only the alpha byte, so the colour under a transparent pixel does not matter.
  EXPECT_EQ(t_last.images[0].at(0, 0) >> 24, 0u) << "the masked pixel";
  EXPECT_EQ(t_last.images[0].at(1, 0), 0xFF00FF00u);
}

TEST(ImportFileTest, EachFailureHasItsErrorAndLeavesNoImage) {
  CodecScratch t_scratch;
  WriteFixtures(t_scratch);
  // Must be spelled just as ImportScript builds tDir, since the expected tokens hold full paths.
  const std::string t_dir = t_scratch.path(".") + "/";
  struct Case {
    const char *line;
    std::string error;  // the code, and the token when there is one
  } const t_cases[] = {
      {"import paint from file tDir & \"none.png\"", "262 " + t_dir + "none.png"},
      {"import paint from file (1/0)", "261"},
      {"import paint from file tDir & \"a/pic.ppm\" with mask (1/0)", "261"},
      {"import paint from file tDir & \"a/pic.ppm\" with mask tDir & \"none.pbm\"", "262 " + t_dir + "none.pbm"},
      {"import paint from file tDir & \"text.txt\"", "263 " + t_dir + "text.txt"},
      {"import paint from file tDir & \"a/pic.ppm\" with mask tDir & \"big.pbm\"", "263 " + t_dir + "a/pic.ppm"},
      {"import paint from file tDir & \"a/pic.ppm\" in button \"b\"", "131"},
      {"import paint from file tDir & \"a/pic.ppm\" in group \"nowhere\"", "131"},
      {"import stack from file tDir & \"still.gif\"", "263 " + t_dir + "still.gif"},
      {"import audioClip from file tDir & \"none.wav\"", "262 " + t_dir + "none.wav"},
  };
  // Button "b" serves twice: as an owner that cannot hold an image (131), and later as the object
  // of a snapshot.
  std::string t_lines = "  create button \"b\"\n";
  for (const Case &t_case : t_cases) t_lines += Tried(t_case.line);
  t_lines += "  put the number of images\n";
  // A stack that cannot be changed takes no image; closed categories.
  t_lines += "  set the cantModify of this stack to true\n" +
             Tried("import paint from file tDir & \"a/pic.ppm\"") +
             "  set the cantModify of this stack to false\n"
             "  set the securityPermissions to \"disk\"\n" +
             Tried("import snapshot") + Tried("import snapshot from button \"b\"") +
             "  put the number of images\n"
             "  set the securityPermissions to empty\n" +
             Tried("import paint from file tDir & \"a/pic.ppm\"") + "  put the number of images\n";
  ProcessOutcome t_run = RunInstallerScript(ImportScript(t_scratch.path("."), t_lines));
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  const std::vector<std::string> t_out = Lines(t_run.out);
  const size_t t_count = sizeof t_cases / sizeof t_cases[0];
  // Seven lines follow the cases: a count, the cantModify error, two snapshot results, a count,
  // the error with no permissions, and a last count. Checked fatally, as the code below indexes
  // t_out without further tests.
  ASSERT_EQ(t_out.size(), t_count + 7) << t_run.out;
  for (size_t i = 0; i < t_count; i++)
    EXPECT_EQ(LastError(t_out[i]), t_cases[i].error) << t_cases[i].line << "\n" << t_out[i];
  EXPECT_EQ(t_out[t_count], "0") << "a failed import leaves no image";
  EXPECT_EQ(LastError(t_out[t_count + 1]), "264");
  EXPECT_EQ(LastError(t_out[t_count + 2]), "685") << "a screen snapshot needs the privacy category";
  EXPECT_EQ(t_out[t_count + 3], "done") << "an object's snapshot does not";
  // The one image is the button's snapshot; the two refused imports before it added none.
  EXPECT_EQ(t_out[t_count + 4], "1");
  EXPECT_EQ(LastError(t_out[t_count + 5]), "679");
  EXPECT_EQ(t_out[t_count + 6], "1");
}

}  // namespace
