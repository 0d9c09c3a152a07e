// HyperCard stacks opened by scripts through the shipped program: the
// fixtures saved by HyperCard itself, bare and in their wrappers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "hc_test_stack.h"
#include "import/hypercard/hc_reader.h"
#include "import/hypercard/hc_status.h"
#include "support/installer_run.h"

namespace {

std::string FixturePath(const char *p_name) { return std::string(KY_TEST_DATA_DIR) + "/hypercard/" + p_name; }

ProcessOutcome RunWith(const std::string &p_body, const std::vector<std::string> &p_arguments) {
  return RunInstallerScript("script \"HC\"\non startUp\n" + p_body + "  quit 0\nend startUp\n", p_arguments);
}

// The cards of Home in page order with their backgrounds, and what a card
// holds, read through the ways a script names a stack file.
TEST(HyperCardImportTest, HomeOpensWithItsCardsInPageOrder) {
  ProcessOutcome t_run = RunWith(
      "  put the number of cards of stack $1\n"
      "  go stack $1\n"
      "  put the short name of this stack && the number of cards && the number of bgs\n"
      "  repeat with i = 1 to the number of cards\n"
      "    put the id of card i & \":\" & the backgroundIds of card i & \":\" & the short name of card i\n"
      "  end repeat\n"
      "  put the width of this stack && the height of this stack\n"
      "  put the short name of card button 1 of card \"Stack Kit\" && the style of card button 1 of card \"Stack "
      "Kit\"\n"
      "  put bg field \"card title\" of card 1\n"
      "  put bg field \"Card Position\" of card 3\n"
      "  put the number of card fields of card \"User Preferences\" && the short name of card field 1 of card "
      "\"User Preferences\"\n",
      {FixturePath("Home.stack")});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out,
            "9\nHome.stack 9 3\n"
            "3916:2717:Welcome to...\n16724:2717:Stack Kit\n6749:2717:Card 3\n5101:2717:Card 4\n"
            "6978:2717:Card 5\n2376:16078:Stacks\n3517:16078:Applications\n3090:16078:Documents\n"
            "5698:4099:User Preferences\n512 342\n"
            "Readymade Buttons rectangle\nWelcome to HyperCard\n3\n7 User Name\n");
}

}  // namespace

namespace {

// A stack of three listed cards (one more unlisted) on one background: a
// field with a text per card, a shared field, a check box with a hilite per
// card, a default button, a scrolling field; two card pictures, one with a
// mask; a styled run; and in the resource fork an icon the card's button
// shows, a cursor and a picture resource that is not converted.
hctest::Stack MiniStack() {
  hctest::Stack t_stack;
  t_stack.width = 400;
  t_stack.height = 300;
  t_stack.script = "on openStack\rput 1 into x\rend openStack";
  t_stack.pages = {{2003, false}, {2001, true}, {2002, false}};
  t_stack.fonts = {{3, "Geneva"}};
  t_stack.styles = {{1, 3, 18, 0x100}};
  hctest::Layer t_background;
  t_background.id = 1000;
  t_background.name = "Main";
  auto Field = [](int16_t p_id, const char *p_name) {
    hctest::Part t_part;
    t_part.id = p_id;
    t_part.type = 2;
    t_part.rect = {100, 10, 180, 200};
    t_part.name = p_name;
    return t_part;
  };
  auto Button = [](int16_t p_id, const char *p_name, int8_t p_style) {
    hctest::Part t_part;
    t_part.id = p_id;
    t_part.style = p_style;
    t_part.name = p_name;
    return t_part;
  };
  t_background.parts.push_back(Field(1, "Notes"));
  t_background.parts.push_back(Field(2, "Shared"));
  t_background.parts.back().flags_high = 0x08;
  t_background.parts.push_back(Button(3, "Check", 5));
  t_background.parts.back().flags_low = 0x10;  // a hilite per card
  t_background.parts.push_back(Button(4, "OK", 9));
  t_background.parts.push_back(Field(5, "Scroll"));
  t_background.parts.back().style = 7;
  t_background.parts.push_back(Button(6, "Pick", 11));
  t_background.parts.back().icon = 2;  // the menu's chosen line
  t_background.parts.back().label_width = 40;
  t_background.contents.push_back({2, "everyone", {}});
  t_background.contents.push_back({6, "One\rTwo\rThree", {}});
  t_stack.backgrounds.push_back(t_background);

  hctest::Layer t_card;
  t_card.background = 1000;
  t_card.id = 2001;
  t_card.bitmap = 3000;
  t_card.parts.push_back(Button(1, "CardBtn", 3));
  t_card.parts.back().icon = 5000;
  t_card.contents = {{1, "first\rsecond", {}}, {3, "1", {}}};
  t_stack.cards.push_back(t_card);
  t_card.id = 2002;
  t_card.bitmap = 3001;
  t_card.parts.clear();
  t_card.contents = {{1, "two", {}}, {3, "0", {}}};
  t_stack.cards.push_back(t_card);
  t_card.id = 2003;
  t_card.bitmap = 0;
  // A style number the table lacks, and a run past the text's end.
  t_card.contents = {{1, "bold plain\rline", {{0, 1}, {4, 9}, {500, 1}}}};
  t_stack.cards.push_back(t_card);
  t_card.id = 2004;
  t_card.contents.clear();
  t_stack.cards.push_back(t_card);

  // Four pixels of black on the first row, then white rows.
  const std::string t_rows("\x80\xF0\x00\x00\x00\xA3\x81", 7);
  hctest::Picture t_plain;
  t_plain.id = 3000;
  t_plain.image = {50, 64, 54, 96};
  t_plain.image_data = t_rows;
  t_stack.pictures.push_back(t_plain);
  hctest::Picture t_masked = t_plain;
  t_masked.id = 3001;
  t_masked.mask = t_masked.image;
  t_masked.mask_data = "\xA4\x82";
  t_stack.pictures.push_back(t_masked);
  return t_stack;
}

std::string MiniFork() {
  return hctest::ResourceFork({{"PICT", 128, "x", "abc"},
                               {"ICON", 5000, "Star", std::string(128, '\xFF')},
                               {"CURS", 77, "Hand", std::string(64, '\xFF') + std::string("\x00\x03\x00\x05", 4)},
                               {"snd ", 300, "Boing", hctest::Sound("abcd", 11025)}});
}

std::string WriteTemp(const char *p_name, const std::string &p_bytes) {
  std::string t_folder = testing::TempDir();
  if (!t_folder.empty() && t_folder.back() == '/') t_folder.pop_back();
  // Tests run as parallel processes: each keeps its files in a folder of
  // its own, so names (which become stack names) stay as they are.
  t_folder += "/hcimport_" + std::to_string(getpid());
  mkdir(t_folder.c_str(), 0700);
  const std::string t_path = t_folder + "/" + p_name;
  std::ofstream t_out(t_path, std::ios::binary);
  t_out << p_bytes;
  return t_path;
}

const char kMiniScript[] =
    "  go stack $1\n"
    "  put the short name of this stack && the number of cards && the number of bgs && the rect of this stack\n"
    "  repeat with i = 1 to the number of cards\n"
    "    put the id of card i && the mark of card i\n"
    "  end repeat\n"
    "  go card id 2001\n"
    "  put bg field \"Notes\" & \"|\" & the hilite of bg button \"Check\"\n"
    "  go card id 2002\n"
    "  put bg field \"Notes\" & \"|\" & the hilite of bg button \"Check\"\n"
    "  put bg field \"Shared\" && the sharedText of bg field \"Shared\"\n"
    "  put the style of bg button \"OK\" && the default of bg button \"OK\" && the altId of bg button \"OK\"\n"
    "  put the style of bg button \"Check\" && the sharedHilite of bg button \"Check\"\n"
    "  put the vScrollbar of bg field \"Scroll\" && the hScrollbar of bg field \"Scroll\"\n"
    "  put the style of bg button \"Pick\" && the menuMode of bg button \"Pick\" && the menuHistory of bg button "
    "\"Pick\" && the label of bg button \"Pick\" && the labelWidth of bg button \"Pick\"\n"
    "  go card id 2003\n"
    "  put the textStyle of char 1 to 4 of bg field \"Notes\" && the textSize of char 1 to 4 of bg field \"Notes\" "
    "&& the textFont of char 1 to 4 of bg field \"Notes\" && the textStyle of char 6 to 10 of bg field \"Notes\"\n"
    "  put the alphaData of image id 3000 into a\n"
    "  put the imageData of image id 3000 into d\n"
    "  put charToNum(char 1 of a) && charToNum(char 4 of d) && charToNum(char 5 of a)\n"
    "  put the alphaData of image id 3001 into a\n"
    "  put the imageData of image id 3001 into d\n"
    "  put charToNum(char 1 of a) && charToNum(char 4 of d) && charToNum(char 5 of a) && charToNum(char 20 of d)\n"
    "  put the rect of image id 3000\n"
    "  put the icon of card button \"CardBtn\" of card id 2001 && the style of card button \"CardBtn\" of card id "
    "2001\n"
    "  put the id of card button \"CardBtn\" of card id 2001 && the id of bg field \"Notes\" && the id of bg field "
    "\"Scroll\"\n"
    "  put the hcImportStat\n"
    "  put the script of this stack\n";

// The same stack bare and in MacBinary with its resource fork: the wrapped
// one is named after the MacBinary name, its button shows the icon of the
// fork, and its new ids count up from the icon's id.
TEST(HyperCardImportTest, SmallStackConverts) {
  const char *t_common =
      "2003 false\n2001 true\n2002 false\n"
      "first\nsecond|true\ntwo|false\n"
      "everyone true\nstandard true 4\ncheckbox false\ntrue false\nmenu option 2 Two 40\n"
      "bold 18 Geneva \n"
      // Without a mask white is transparent; with one it shows.
      "255 0 0\n255 0 255 255\n64,50,96,54\n";
  const std::string t_bare = WriteTemp("mini.stack", MiniStack().bytes());
  ProcessOutcome t_run = RunWith(kMiniScript, {t_bare});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, std::string("mini.stack 3 1 0,0,400,300\n") + t_common +
                           "330 roundrect\n3002 3003 3007\n"
                           "Loading stack " +
                           t_bare +
                           "...\n"
                           "on openStack\nput 1 into x\nend openStack\n");

  const std::string t_wrapped = WriteTemp("mini.bin", hctest::MacBinary("Mini", MiniStack().bytes(), MiniFork()));
  t_run = RunWith(kMiniScript + std::string("  put the long name of image id 5000\n  put the name of image id 77\n  "
                                            "put the xHot of image id 77 && the yHot of image id 77\n"
                                            "  put the number of audioClips && the short name of audioClip 1 && "
                                            "the id of audioClip 1\n"),
                  {t_wrapped});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  // The resource groups count as backgrounds.
  EXPECT_EQ(t_run.out, std::string("Mini 3 3 0,0,400,300\n") + t_common +
                           "5000 roundrect\n5001 5002 5006\n"
                           "Loading stack " +
                           t_wrapped +
                           "...\nNot converting PICT id   128 \"x\"\n"
                           "on openStack\nput 1 into x\nend openStack\n"
                           "bkgnd image \"Star\" of bkgnd \"HC Icons\" of stack \"" +
                           t_wrapped +
                           "\"\n"
                           "bkgnd image \"Hand\"\n5 3\n"
                           // The sound is a clip with an id after every other.
                           "1 Boing 5010\n");
}

}  // namespace

namespace {

// The status stack opens modeless when the import had something to say,
// and stays closed when it had not.
TEST(HyperCardImportTest, MessagesOpenTheStatusStack) {
  const std::string t_quiet = WriteTemp("quiet.stack", MiniStack().bytes());
  const std::string t_noisy = WriteTemp("noisy.bin", hctest::MacBinary("Noisy", MiniStack().bytes(), MiniFork()));
  ProcessOutcome t_run = RunWith(
      "  create invisible stack \"HyperCard Import Status\"\n"
      "  close stack \"HyperCard Import Status\"\n"
      "  go stack $1\n"
      "  put the mode of stack \"HyperCard Import Status\"\n"
      "  go stack $2\n"
      "  put the mode of stack \"HyperCard Import Status\"\n",
      {t_quiet, t_noisy});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "0\n3\n");
}

// import stack from file makes the stack; a file that is no HyperCard stack,
// or one that ends early, fails with the file's name.
TEST(HyperCardImportTest, ImportStackFromFile) {
  const std::string t_stack = WriteTemp("imported.stack", MiniStack().bytes());
  const std::string t_bytes = MiniStack().bytes();
  const std::string t_short = WriteTemp("short.stack", t_bytes.substr(0, t_bytes.size() / 2));
  const std::string t_text = WriteTemp("plain.txt", "hello\n");
  ProcessOutcome t_run = RunWith(
      "  import stack from file $1\n"
      "  put the number of cards of stack \"imported.stack\" && the result\n"
      "  try\n    import stack from file $2\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
      "  try\n    import stack from file $3\n  catch e\n    put item 1 of line 1 of e\n  end try\n"
      "  try\n    import stack from file ($3 & \".none\")\n  catch e\n    put item 1 of line 1 of e\n  end try\n",
      {t_stack, t_short, t_text});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, "3 \n263\n263\n262\n");
}

}  // namespace

namespace {

std::string ReadFixture(const char *p_name) {
  std::ifstream t_in(FixturePath(p_name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(t_in), std::istreambuf_iterator<char>());
}

// The version-1 stack bare, in MacBinary and in BinHex (made by macutils'
// binhex) opens with the same cards and texts, named after the header.
TEST(HyperCardImportTest, WrappedFormsOpenAsTheBareStack) {
  const std::string t_bare = FixturePath("TestV1.stack");
  const std::string t_macbinary =
      WriteTemp("v1.bin", hctest::MacBinary("Version One", ReadFixture("TestV1.stack"), ""));
  std::vector<std::string> t_paths = {t_bare, t_macbinary};
  const std::string t_binhex = t_macbinary.substr(0, t_macbinary.size() - 4) + ".hqx";
  if (system(("binhex '" + t_macbinary + "' > '" + t_binhex + "' 2>/dev/null").c_str()) == 0)
    t_paths.push_back(t_binhex);
  else
    printf("binhex (macutils) is missing: the BinHex form is not checked\n");
  for (const std::string &t_path : t_paths) {
    SCOPED_TRACE(t_path);
    ProcessOutcome t_run = RunWith(
        "  go stack $1\n"
        "  put the short name of this stack && the number of cards && the rect of this stack\n"
        "  put bg field 1 of card 2 && the short name of card button 1 of card 5\n",
        {t_path});
    ASSERT_EQ(t_run.status, 0) << t_run.err;
    const std::string t_name = t_path == t_bare ? "TestV1.stack" : "Version One";
    EXPECT_EQ(t_run.out, t_name + " 9 0,0,512,342\nFirst, Previous, Next, Last, Return MacPaint\n");
  }
}

}  // namespace

namespace {

// Damaged copies that still read as stacks convert in the shipped program
// (built with AddressSanitizer for the tests) without a fault.
TEST(HyperCardImportTest, DamagedStacksThatReadConvertCleanly) {
  std::string t_list;
  uint32_t t_seed = 777;
  int t_written = 0;
  const std::string t_sources[] = {ReadFixture("TestV1.stack"), ReadFixture("Home.stack"),
                                   ReadFixture("TestBitmap.stack"), MiniStack().bytes()};
  for (int t_round = 0; t_round < 400 && t_written < 40; t_round++) {
    std::string t_copy = t_sources[t_round % 4];
    for (int i = 0; i < 3; i++) {
      t_seed = t_seed * 1103515245u + 12345u;
      t_copy[(t_seed >> 8) % t_copy.size()] = static_cast<char>(t_seed >> 24);
    }
    KyHyperCardStatusStart("t");
    KyHyperCardFile t_file;
    if (KyHyperCardReadBytes(t_file, reinterpret_cast<const uint8_t *>(t_copy.data()), t_copy.size()) !=
        kKyHyperCardReadDone)
      continue;
    const std::string t_name = "damaged" + std::to_string(t_written++) + ".stack";
    t_list += WriteTemp(t_name.c_str(), t_copy) + "\n";
  }
  ASSERT_GT(t_written, 0);
  const std::string t_paths = WriteTemp("damaged.txt", t_list);
  ProcessOutcome t_run = RunWith(
      "  put 0 into n\n"
      "  repeat for each line p in url (\"file:\" & $1)\n"
      "    try\n      get the number of cards of stack p\n      add 1 to n\n    catch e\n    end try\n"
      "  end repeat\n"
      "  put n\n",
      {t_paths});
  ASSERT_EQ(t_run.status, 0) << t_run.err;
  EXPECT_EQ(t_run.out, std::to_string(t_written) + "\n");
}

}  // namespace
