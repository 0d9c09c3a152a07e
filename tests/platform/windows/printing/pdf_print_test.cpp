// Printing through the shipped program: a packed installer's script prints
// cards to the "pdf" destination, and poppler's tools read the document
// back (its text, its pixels, its destinations, links and outline).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/installer_run.h"
#include "support/process_run.h"

namespace {

// Runs print scripts in a real installer process and checks the documents they leave, using
// command line tools in place of a PDF parser. Each test gets its own temporary folder, which
// holds the packed program, the printed documents and the probe pictures. A test first runs its
// script and checks the output, then reads back text, pixels or raw bytes from the file. Most
// scripts start from the same three cards, so positions and colours in the checks follow from that
// layout. The tests are skipped when a needed tool is absent.
bool HaveTool(const char *p_tool) {
  std::string t_command = std::string("command -v ") + p_tool + " >/dev/null 2>&1";
  return system(t_command.c_str()) == 0;
}

// Binary mode keeps the bytes of documents and pictures as they are. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const std::string &p_path) {
  std::ifstream t_file(p_path, std::ios::binary);
  std::stringstream t_text;
  t_text << t_file.rdbuf();
  return t_text.str();
}

class PdfPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once: the test body does not run, and folder stays empty for
    // TearDown to see.
    for (const char *t_tool : {"pdftotext", "pdftoppm", "pdfinfo", "pdftohtml"})
      if (!HaveTool(t_tool)) GTEST_SKIP() << t_tool << " is missing (poppler-utils)";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char t_template[] = "/tmp/ky_pdf_print_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    folder = t_template;
  }
  void TearDown() override {
    // TearDown runs even after a skipped or failed SetUp, when there is no folder to remove.
    if (folder.empty()) return;
    std::string t_remove = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(t_remove.c_str()), 0);
  }
  // Runs the handler body in a packed installer, with $1 the folder.
  ProcessOutcome run(const std::string &p_body, const std::vector<std::string> &p_options = {}) {
    // The body becomes the whole startUp handler, so it needs complete statements but no handler
    // lines of its own.
    std::string t_script = "script \"T\"\non startUp\n" + p_body + "\nend startUp\n";
    // A packing failure comes back as status -1 with a message in err, which the callers' status
    // checks then report.
    if (!PackInstaller(t_script, folder)) return {-1, "", "not packed"};
    std::vector<std::string> t_arguments = {"-ui"};
    t_arguments.insert(t_arguments.end(), p_options.begin(), p_options.end());
    // The folder goes last, after any extra options, since the scripts read it as their first
    // parameter.
    t_arguments.push_back(folder);
    return RunProcess(folder + "/setup", t_arguments);
  }
  std::string tool(const std::string &p_command) {
    ProcessOutcome t_run = RunProcess("/bin/sh", {"-c", p_command});
    // A fatal assertion cannot be used in a function that returns a value, so a failing tool is
    // reported here and its output is still returned.
    EXPECT_EQ(t_run.status, 0) << p_command << "\n" << t_run.err;
    return t_run.out;
  }
  // The 8-bit red, green and blue at a point of page 1 (72 pixels an inch,
  // so a point of the page is a pixel).
  std::string pixel(const std::string &p_pdf, int p_x, int p_y) {
    std::string t_base = folder + "/probe";
    // Crops the page to a single pixel, and -singlefile keeps the page number out of the name, so
    // the result is always probe.ppm.
    tool("pdftoppm -r 72 -f 1 -l 1 -singlefile -x " + std::to_string(p_x) + " -y " + std::to_string(p_y) +
         " -W 1 -H 1 '" + p_pdf + "' '" + t_base + "'");
    std::string t_ppm = ReadFile(t_base + ".ppm");
    if (t_ppm.size() < 3) return "none";
    char t_text[32];
    // A one-pixel binary PPM ends with its three colour bytes, so reading from the end avoids
    // parsing the header.
    const unsigned char *t_rgb = reinterpret_cast<const unsigned char *>(t_ppm.data() + t_ppm.size() - 3);
    snprintf(t_text, sizeof(t_text), "%d,%d,%d", t_rgb[0], t_rgb[1], t_rgb[2]);
    return t_text;
  }
  // Keeps a picture of page 1 where the test pictures go.
  void keeppicture(const std::string &p_pdf, const std::string &p_name) {
    const char *t_folder = getenv("KY_TEST_PNG_DIR");
    // Pictures are kept only on request; without the variable this does nothing and no check
    // depends on it.
    if (t_folder == nullptr) return;
    tool("pdftoppm -r 72 -f 1 -l 1 -singlefile -png '" + p_pdf + "' '" + std::string(t_folder) + "/" + p_name +
         "'");
  }
  // Empty until mkdtemp has succeeded; TearDown relies on that.
  std::string folder;
};

// Three 200 x 100 cards with fields, an image on the first and a
// translucent field on the second.
const char kThreeCards[] =
    "  create invisible stack \"W\"\n"
    "  set the width of stack \"W\" to 200\n"
    "  set the height of stack \"W\" to 100\n"
    "  set the defaultStack to \"W\"\n"
    "  repeat with i = 1 to 3\n"
    "    if i > 1 then create card\n"
    "    create field \"F\"\n"
    "    set the rect of field \"F\" to 10,10,190,40\n"
    "    put \"Card number\" && i into field \"F\"\n"
    "  end repeat\n"
    "  go card 1\n"
    "  create image \"I\"\n"
    "  set the width of image \"I\" to 20\n"
    "  set the height of image \"I\" to 20\n"
    "  put numToChar(255) & numToChar(0) & numToChar(160) & numToChar(0) into tPixel\n"
    "  repeat 400 times\n"
    "    put tPixel after tData\n"
    "  end repeat\n"
    "  set the imageData of image \"I\" to tData\n"
    "  set the loc of image \"I\" to 50,70\n"
    "  go card 2\n"
    "  create field \"Tint\"\n"
    "  set the rect of field \"Tint\" to 100,50,190,90\n"
    "  set the opaque of field \"Tint\" to true\n"
    "  set the backgroundColor of field \"Tint\" to \"0,0,255\"\n"
    "  set the blendLevel of field \"Tint\" to 50\n"
    "  go card 1\n";

TEST_F(PdfPrintTest, CardsTextLinksAndBookmarksReachTheDocument) {
  ProcessOutcome t_run = run(std::string(kThreeCards) +
                             "  set the printTitle to \"Three cards\"\n"
                             "  put \"Tester\" into tOptions[\"author\"]\n"
                             "  open printing to \"PDF\" ($1 & \"/out.pdf\") with options tOptions\n"
                             "  put \"[\" & the result & \"]\" && the printerName\n"
                             "  print bookmark \"Start\" at \"0,0\"\n"
                             "  print all cards\n"
                             "  put the printPageNumber\n"
                             "  print anchor \"here\" at \"72,72\"\n"
                             "  print link to anchor \"here\" with rect \"72,72,72,90\"\n"
                             "  print link to url \"https://example.com/\" with rect \"72,200,200,220\"\n"
                             "  print unicode bookmark uniEncode(\"Inner\") with level 1 initially closed\n"
                             "  close printing\n"
                             "  put \"[\" & the result & \"]\" && \"[\" & the printerName & \"]\" && "
                             "\"[\" & the printPageNumber & \"]\"\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // Opening leaves an empty result and names the printer PDF, and all three cards fit on page 1.
  // After closing, the result, the printer name and the page number are all empty.
  EXPECT_EQ(t_run.out, "[] PDF\n1\n[] [] []\n");
  std::string t_pdf = folder + "/out.pdf";
  keeppicture(t_pdf, "pdf_three_cards");

  // The texts in the order the cards are laid out: two on the first row,
  // the third below.
  std::string t_text = tool("pdftotext -layout '" + t_pdf + "' -");
  size_t t_one = t_text.find("Card number 1");
  size_t t_two = t_text.find("Card number 2");
  size_t t_three = t_text.find("Card number 3");
  // Checking the third position is enough: npos is the largest value, so a missing first or second
  // card would fail one of the comparisons below.
  ASSERT_NE(t_three, std::string::npos) << t_text;
  EXPECT_LT(t_one, t_two);
  EXPECT_LT(t_two, t_three);
  // Two positions with the same next newline lie on the same line.
  EXPECT_EQ(t_text.find('\n', t_one), t_text.find('\n', t_two)) << "the first two share a line:\n" << t_text;

  // Pixels: the card's grey, the image's green, and the translucent blue
  // blended with the grey under it.
  EXPECT_EQ(pixel(t_pdf, 80, 160), "192,192,192");
  // The centre of the image. Its pixels are four bytes, 255,0,160,0, and the colour is in the last
  // three.
  EXPECT_EQ(pixel(t_pdf, 72 + 50, 72 + 70), "0,160,0");
  // The second card starts at 72 + 200 + 36 = 308, one card width and a gutter further on; 150,80
  // lies inside the Tint field.
  std::string t_tint = pixel(t_pdf, 308 + 150, 72 + 80);
  int t_red, t_green, t_blue;
  ASSERT_EQ(sscanf(t_tint.c_str(), "%d,%d,%d", &t_red, &t_green, &t_blue), 3) << t_tint;
  // Half of each colour: red is (0 + 192) / 2 = 96 and blue is (255 + 192) / 2, about 224. The
  // margin of 3 allows for rounding.
  EXPECT_NEAR(t_red, 96, 3);
  EXPECT_NEAR(t_blue, 224, 3);

  std::string t_dests = tool("pdfinfo -dests '" + t_pdf + "'");
  EXPECT_NE(t_dests.find("\"here\""), std::string::npos) << t_dests;
  std::string t_info = tool("pdfinfo '" + t_pdf + "'");
  EXPECT_NE(t_info.find("Three cards"), std::string::npos) << t_info;
  EXPECT_NE(t_info.find("Tester"), std::string::npos) << t_info;
  EXPECT_NE(tool("pdfinfo -url '" + t_pdf + "'").find("https://example.com/"), std::string::npos);
  // The link to the anchor was given no width: it gets one point.
  std::string t_bytes = ReadFile(t_pdf);
  size_t t_dest = t_bytes.find("/Dest (here)");
  ASSERT_NE(t_dest, std::string::npos);
  // Searches backwards from the destination, because the link's rectangle is expected just before
  // it in the same annotation.
  size_t t_rect = t_bytes.rfind("/Rect [", t_dest);
  double t_x1 = 0, t_y1 = 0, t_x2 = 0, t_y2 = 0;
  ASSERT_EQ(sscanf(t_bytes.c_str() + t_rect, "/Rect [ %lf %lf %lf %lf", &t_x1, &t_y1, &t_x2, &t_y2), 4);
  EXPECT_EQ(t_x2 - t_x1, 1);
  // The height was given, 90 - 72 = 18, so it stays as it was.
  EXPECT_EQ(t_y2 - t_y1, 18);
  std::string t_xml = tool("pdftohtml -xml -stdout -i '" + t_pdf + "'");
  size_t t_start = t_xml.find(">Start</item>");
  size_t t_inner = t_xml.find(">Inner</item>");
  ASSERT_NE(t_inner, std::string::npos) << t_xml;
  // This also fails when Start is missing, since npos is not less than any position.
  EXPECT_LT(t_start, t_inner);
  // The inner bookmark hangs from the first.
  EXPECT_NE(t_xml.find("<outline>", t_start), std::string::npos);
}

TEST_F(PdfPrintTest, HebrewIsPlacedInVisualOrderAndReadsBackInLogicalOrder) {
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the installer reads it.
  std::ofstream(folder + "/heb.txt") << "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";
  ProcessOutcome t_run = run(
      "  create invisible stack \"W\"\n"
      "  set the width of stack \"W\" to 200\n"
      "  set the height of stack \"W\" to 100\n"
      "  set the defaultStack to \"W\"\n"
      "  create field \"F\"\n"
      "  set the rect of field \"F\" to 10,10,190,60\n"
      "  set the textSize of field \"F\" to 18\n"
      "  set the unicodeText of field \"F\" to uniEncode(url (\"binfile:\" & $1 & \"/heb.txt\"), \"UTF8\")\n"
      "  open printing to pdf ($1 & \"/heb.pdf\")\n"
      "  print this card\n"
      "  close printing\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  std::string t_pdf = folder + "/heb.pdf";
  keeppicture(t_pdf, "pdf_hebrew");
  std::string t_text = tool("pdftotext '" + t_pdf + "' -");
  // The text read back must match the bytes written above, in the same order.
  EXPECT_NE(t_text.find("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"), std::string::npos)
      << t_text;
  // Glyph boxes: the first letter (shin) stands right of the first letter
  // of the second word (ayin).
  std::string t_boxes = tool("pdftotext -bbox '" + t_pdf + "' -");
  auto t_left_of = [&](const std::string &p_letter) {
    // The letter must fill a word element by itself to be found; otherwise the result is -1, which
    // the assertions below reject.
    size_t t_at = t_boxes.find(">" + p_letter + "</word>");
    if (t_at == std::string::npos) return -1.0;
    // The nearest xMin before the letter belongs to its own box, and adding 6 steps over the
    // characters xMin=" to reach the number.
    size_t t_min = t_boxes.rfind("xMin=\"", t_at);
    return atof(t_boxes.c_str() + t_min + 6);
  };
  double t_shin = t_left_of("\xD7\xA9");
  double t_ayin = t_left_of("\xD7\xA2");
  ASSERT_GT(t_shin, 0) << t_boxes;
  ASSERT_GT(t_ayin, 0) << t_boxes;
  // In right-to-left text the first word is on the right, so its first letter has the larger x.
  EXPECT_GT(t_shin, t_ayin);
}

// One script and the output it must give. The script runs after the three-card setup, with card 1
// current.
struct CommandCase {
  const char *body;
  // Compared with the whole standard output, so the final newline counts.
  const char *out;
};

TEST_F(PdfPrintTest, PrintCommandForms) {
  // Scripts that expect an error catch it and print its first item, the error number, so the
  // program still ends with status 0. An empty part before a bar means an empty result.
  const CommandCase kCases[] = {
      // A stack chunk prints every card; n cards count from the current card.
      {"  open printing to pdf ($1 & \"/a.pdf\")\n  print stack \"W\"\n  close printing\n"
       "  put the result & \"|\" & (url (\"binfile:\" & $1 & \"/a.pdf\") is not empty)\n",
       "|true\n"},
      // No printer dialog exists yet: the job is not opened.
      {"  open printing with dialog\n  put the result & \"|\" & the printPageNumber\n",
       "non-system printer dialogs not supported|\n"},
      // A path ending ".ps" is written as PostScript.
      {"  open printing to pdf ($1 & \"/e.ps\")\n  print this card\n  close printing\n"
       "  put char 1 to 4 of url (\"binfile:\" & $1 & \"/e.ps\")\n",
       "%!PS\n"},
      // Cancelling ends the job and leaves no document.
      {"  open printing to pdf ($1 & \"/d.pdf\")\n  print this card\n  cancel printing\n"
       "  put the result & \"|\" & (url (\"binfile:\" & $1 & \"/d.pdf\") is empty) & \"|\" & the printerName\n"
       "  close printing\n  put \"[\" & the printerName & \"]\"\n",
       "Cancel|true|\n[]\n"},
      // A bookmark's "initially" must say open or closed.
      {"  try\n    print bookmark \"B\" initially \"ajar\"\n  catch e\n    put item 1 of line 1 of e\n  end try\n",
       "727\n"},
      // Printing a stack that is not open.
      {"  create invisible stack \"Shut\"\n  close stack \"Shut\"\n  try\n    print card 1 of stack \"Shut\"\n"
       "  catch e\n    put item 1 of line 1 of e\n  end try\n",
       "411\n"},
      // Another destination is refused; the system printer prints nothing.
      {"  try\n    open printing to xps ($1 & \"/c.xps\")\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
       "  print this card\n  put the result\n  set the printerName to \"Office\"\n  put the result\n",
       "709\nprinting failed\nunknown printer\n"},
  };
  for (const CommandCase &t_case : kCases) {
    // Each case starts a new process, so no print job or setting carries over, but they share the
    // folder and therefore use different file names.
    ProcessOutcome t_run = run(std::string(kThreeCards) + t_case.body);
    EXPECT_EQ(t_run.status, 0) << t_case.body << t_run.err;
    // Not fatal, so one failing case does not hide the others; the script is printed to show which
    // it was.
    EXPECT_EQ(t_run.out, t_case.out) << t_case.body;
  }
}

TEST_F(PdfPrintTest, CountedCardsRunFromTheCurrentCardAtTheCardScale) {
  ProcessOutcome t_run = run(std::string(kThreeCards) +
                             "  go card 2\n  set the printScale to 0.5\n"
                             "  open printing to pdf ($1 & \"/b.pdf\")\n  print 2 cards\n  close printing\n"
                             "  put the number of this card\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // Printing cards 2 and 3 leaves card 2 as the current card.
  EXPECT_EQ(t_run.out, "2\n");
  std::string t_text = tool("pdftotext -layout '" + folder + "/b.pdf' -");
  EXPECT_EQ(t_text.find("Card number 1"), std::string::npos) << t_text;
  size_t t_two = t_text.find("Card number 2");
  size_t t_three = t_text.find("Card number 3");
  ASSERT_NE(t_three, std::string::npos) << t_text;
  // Half-size cards: 100 points and a 36-point gutter apart, on one line.
  EXPECT_EQ(t_text.find('\n', t_two), t_text.find('\n', t_three)) << t_text;
  // Half size makes a card 100 by 50, so 98,48 is just inside the lower right corner and shows the
  // card's grey.
  EXPECT_EQ(pixel(folder + "/b.pdf", 72 + 98, 72 + 48), "192,192,192");
  // Two points past the card's right edge is gutter, which stays white.
  EXPECT_EQ(pixel(folder + "/b.pdf", 72 + 102, 72 + 48), "255,255,255");
  // The next card starts after 100 + 36 points; two points further in is grey again.
  EXPECT_EQ(pixel(folder + "/b.pdf", 72 + 100 + 36 + 2, 72 + 48), "192,192,192");
}

TEST_F(PdfPrintTest, MarkedCardsPrintAlone) {
  // The mark is set on the last card while card 1 is current, so printing from the current card or
  // printing all cards would fail the checks.
  ProcessOutcome t_run = run(std::string(kThreeCards) +
                             "  set the mark of card 3 to true\n"
                             "  open printing to pdf ($1 & \"/m.pdf\")\n  print marked cards\n  close printing\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  std::string t_text = tool("pdftotext '" + folder + "/m.pdf' -");
  EXPECT_NE(t_text.find("Card number 3"), std::string::npos) << t_text;
  EXPECT_EQ(t_text.find("Card number 1"), std::string::npos) << t_text;
  EXPECT_EQ(t_text.find("Card number 2"), std::string::npos) << t_text;
}

TEST_F(PdfPrintTest, AJobStillOpenWhenTheProgramEndsIsWrittenOut) {
  // The script never closes the job, so the document can only be complete if the program finishes
  // it on the way out. The setup ends on card 1, hence the text looked for.
  ProcessOutcome t_run = run(std::string(kThreeCards) +
                             "  open printing to pdf ($1 & \"/open.pdf\")\n  print this card\n");
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_NE(tool("pdftotext '" + folder + "/open.pdf' -").find("Card number 1"), std::string::npos);
}

TEST_F(PdfPrintTest, PrintingIsRefusedWhenFilesAre) {
  // With the -f option, the print command itself throws before any job is opened by the script,
  // and the caught error's number is the only output.
  ProcessOutcome t_run = run(std::string(kThreeCards) +
                                 "  try\n    print this card\n  catch e\n    put item 1 of line 1 of e\n  end try\n",
                             {"-f"});
  EXPECT_EQ(t_run.out, "684\n") << t_run.err;
}

}  // namespace
