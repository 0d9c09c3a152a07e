// The HyperCard reader over stacks saved by HyperCard itself and over small
// stacks made here, bare and in their wrappers, whole and damaged.
#include "import/hypercard/hc_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/string_slice.h"
#include "hc_test_stack.h"
#include "import/hypercard/hc_binhex.h"
#include "import/hypercard/hc_status.h"
#include "script/global_properties.h"

namespace {

// Checks what the HyperCard reader makes of saved stacks and of stacks built in memory with
// hctest. Most tests pass a string of bytes through Read and then look at the status, the filled
// KyHyperCardFile and the text from Messages. That text comes from one global status which Read
// starts afresh, so Messages must be asked before the next read. Summary reduces a file to one
// line, so that the bare, MacBinary and BinHex forms of a stack can be compared. Checks that make
// BinHex files need the binhex command and are left out without it.
std::string ReadAll(const std::string &p_path) {
  std::ifstream t_in(p_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(t_in), std::istreambuf_iterator<char>());
}
// A fixture that cannot be opened gives an empty string, not an error here; the test then fails on
// the status, as an empty input does not read as a stack.
std::string Fixture(const char *p_name) { return ReadAll(std::string(KY_TEST_DATA_DIR) + "/hypercard/" + p_name); }

// The bytes go over as pointer and length, so zero bytes inside them count like any others.
int Read(const std::string &p_bytes, KyHyperCardFile &r_file) {
  // Without a new start the messages of an earlier read would still be there. The page entry test
  // reads twice and expects one message each time.
  KyHyperCardStatusStart("t");
  return KyHyperCardReadBytes(r_file, reinterpret_cast<const uint8_t *>(p_bytes.data()), p_bytes.size());
}

// Drops the first line, the heading that starting the status writes. No line feed means that
// nothing followed the heading, so a quiet read gives an empty string.
std::string Messages() {
  std::string t_all = Kyhcimportstat != nullptr ? Kyhcimportstat.get() : "";
  size_t t_first = t_all.find('\n');
  return t_first == std::string::npos ? "" : t_all.substr(t_first + 1);
}

// What a read gave, in one line, for comparing forms of one stack.
std::string Summary(const KyHyperCardFile &p_file) {
  // The lists are walked in their own order, so the same items in another order give another line.
  // The file name is left out because the wrapped forms take theirs from the header; texts and
  // scripts are left out too, so equal lines do not prove equal texts.
  std::string t_out = std::to_string(p_file.layout) + " " + std::to_string(p_file.card_width) + "x" +
                      std::to_string(p_file.card_height) + " hi" + std::to_string(p_file.highest_id);
  for (KyHyperCardCard *t_card : p_file.cards) {
    // Id, background, then the counts of buttons, fields and contents: " c100/0/1/0/2" is card 100
    // on background 0 with one button, no field and two contents.
    t_out += " c" + std::to_string(t_card->id) + "/" + std::to_string(t_card->background_id) + "/" +
             std::to_string(t_card->buttons.count()) + "/" + std::to_string(t_card->fields.count()) + "/" +
             std::to_string(t_card->contents.count());
  }
  for (KyHyperCardBackground *t_background : p_file.backgrounds)
    t_out += " b" + std::to_string(t_background->id) + "/" + std::to_string(t_background->part_count);
  for (KyHyperCardBitmap *t_bitmap : p_file.bitmaps)
    t_out += " p" + std::to_string(t_bitmap->id) + "/" + std::to_string(t_bitmap->image_rect.width) + "x" +
             std::to_string(t_bitmap->image_rect.height);
  for (uint16_t i = 0; i < p_file.font_count; i++) t_out += std::string(" f") + p_file.fonts[i].name.get();
  return t_out;
}

// Tests run as parallel processes: each keeps its files apart by its pid.
std::string TempPath(const char *p_name) {
  return testing::TempDir() + "/hcreader_" + std::to_string(getpid()) + "_" + p_name;
}

void WriteFile(const std::string &p_path, const std::string &p_bytes) {
  std::ofstream t_out(p_path, std::ios::binary);
  t_out << p_bytes;
}

// BinHex of a MacBinary file by macutils' binhex; empty when it is missing.
std::string BinHexOf(const std::string &p_macbinary) {
  const std::string t_in = TempPath("in.bin"), t_out = TempPath("out.hqx");
  WriteFile(t_in, p_macbinary);
  std::string t_command = "binhex '" + t_in + "' > '" + t_out + "' 2>/dev/null";
  // The shell makes the output file even when binhex cannot run, so the exit status decides and
  // not whether the file is there.
  const bool t_made = system(t_command.c_str()) == 0;
  const std::string t_text = t_made ? ReadAll(t_out) : std::string();
  // The two names are the same for each call in a process, so nothing of one call may stay behind
  // for the next.
  remove(t_in.c_str());
  remove(t_out.c_str());
  return t_text;
}
// Asks the shell whether it can find the command, without running it. Callers check this first, as
// an empty BinHexOf result would look like a reader failure.
bool HaveMacUtils() { return system("command -v binhex >/dev/null 2>&1") == 0; }

TEST(HyperCardReader, SavedStacksReadWhole) {
  struct Expect {
    const char *name;
    int layout;
    uint32_t cards, backgrounds, pictures;
    uint16_t fonts;
  };
  // The columns are layout, cards, backgrounds, pictures and fonts. TestV1 is the one stack of
  // layout 1, and Home the one with fonts.
  for (const Expect &t_expect : {Expect{"TestV1.stack", 1, 9, 3, 7, 0}, Expect{"TestBitmap.stack", 2, 1, 1, 2, 0},
                                 Expect{"Home.stack", 2, 9, 3, 4, 4}}) {
    SCOPED_TRACE(t_expect.name);
    KyHyperCardFile t_file;
    ASSERT_EQ(Read(Fixture(t_expect.name), t_file), kKyHyperCardReadDone);
    EXPECT_EQ(Messages(), "");
    EXPECT_EQ(t_file.layout, t_expect.layout);
    EXPECT_EQ(t_file.card_width, 512);
    EXPECT_EQ(t_file.card_height, 342);
    EXPECT_EQ(t_file.cards.count(), t_expect.cards);
    EXPECT_EQ(t_file.backgrounds.count(), t_expect.backgrounds);
    EXPECT_EQ(t_file.bitmaps.count(), t_expect.pictures);
    EXPECT_EQ(t_file.font_count, t_expect.fonts);
  }
  KyHyperCardFile t_home;
  ASSERT_EQ(Read(Fixture("Home.stack"), t_home), kKyHyperCardReadDone);
  // The card list is not in page order: the import test expects "Stacks" as the sixth card of
  // Home's pages, while here it comes first.
  EXPECT_STREQ(t_home.cards.head()->name.get(), "Stacks");
  // Mac text: the card's script lines end in line feeds.
  ASSERT_NE(t_home.script, nullptr);
  EXPECT_EQ(std::string(t_home.script.get()).find('\r'), std::string::npos);
}

TEST(HyperCardReader, WrappersGiveTheSameStack) {
  for (const char *t_name : {"TestV1.stack", "TestBitmap.stack", "Home.stack"}) {
    SCOPED_TRACE(t_name);
    const std::string t_bare = Fixture(t_name);
    KyHyperCardFile t_plain, t_wrapped;
    ASSERT_EQ(Read(t_bare, t_plain), kKyHyperCardReadDone);
    // The resource fork is empty, so the wrapper adds nothing but the name. Resources could raise
    // highest_id, which is part of the summary.
    const std::string t_macbinary = hctest::MacBinary("Saved Name", t_bare, "");
    ASSERT_EQ(Read(t_macbinary, t_wrapped), kKyHyperCardReadDone);
    EXPECT_EQ(Summary(t_wrapped), Summary(t_plain));
    EXPECT_STREQ(t_wrapped.file_name.get(), "Saved Name");
    if (!HaveMacUtils()) {
      printf("binhex (macutils) is missing: the BinHex form is not checked\n");
      // Goes on with the next stack rather than returning, so the MacBinary form is still checked
      // for all three.
      continue;
    }
    KyHyperCardFile t_binhex;
    ASSERT_EQ(Read(BinHexOf(t_macbinary), t_binhex), kKyHyperCardReadDone);
    EXPECT_EQ(Summary(t_binhex), Summary(t_plain));
    EXPECT_STREQ(t_binhex.file_name.get(), "Saved Name");
  }
}

TEST(HyperCardReader, MacBinaryOfAnotherTypeIsNoStack) {
  KyHyperCardFile t_file;
  // The data fork holds a stack that reads when it is bare, so the refusal comes from the type
  // "TEXT" in the header alone.
  EXPECT_EQ(Read(hctest::MacBinary("n", Fixture("TestBitmap.stack"), "", "TEXT"), t_file), kKyHyperCardReadFailed);
  EXPECT_FALSE(t_file.recognised);
}

TEST(HyperCardReader, UnknownBlocksAreSkippedExceptInBinHex) {
  hctest::Stack t_stack;
  t_stack.extra_blocks = hctest::Block("WXYZ", 9, std::string(16, '\0'));
  hctest::Layer t_card;
  t_card.id = 100;
  t_stack.cards.push_back(t_card);
  KyHyperCardFile t_bare;
  ASSERT_EQ(Read(t_stack.bytes(), t_bare), kKyHyperCardReadDone);
  // The message gives the four type characters as hex: W, X, Y and Z are 57, 58, 59 and 5a.
  EXPECT_EQ(Messages(), "Error: unknown section type -> 5758595a");
  EXPECT_EQ(t_bare.cards.count(), 1u);
  if (!HaveMacUtils()) {
    printf("binhex (macutils) is missing: the BinHex form is not checked\n");
    return;
  }
  KyHyperCardFile t_binhex;
  EXPECT_EQ(Read(BinHexOf(hctest::MacBinary("s", t_stack.bytes(), "")), t_binhex), kKyHyperCardReadFailed);
  // recognised tells a stack that could not be read to its end from a file that is no stack at
  // all, where it stays false.
  EXPECT_TRUE(t_binhex.recognised);
}

TEST(HyperCardReader, PartsAndContents) {
  hctest::Stack t_stack;
  hctest::Layer t_card;
  t_card.id = 100;
  hctest::Part t_button;
  t_button.id = 3;
  // Top, left, bottom, right: the button runs from 10 to 20 across and from 5 to 25 down.
  t_button.rect = {5, 10, 25, 20};
  t_button.name = "Go";
  t_button.script = "on mouseUp\rbeep\rend mouseUp";
  t_card.parts.push_back(t_button);
  // A part of a type that is neither button nor field. It must cost one message and no more: the
  // button before it and the contents after it still have to read.
  t_card.parts.push_back(hctest::Part{});
  t_card.parts.back().type = 7;
  t_card.contents.push_back({-3, "1", {}});
  t_card.contents.push_back({4, "", {}});
  // Two styled runs as offset and style number, and a last character outside ASCII to show that
  // the text is converted.
  t_card.contents.push_back({5, "caf\x8E", {{0, 1}, {2, 2}}});
  t_stack.cards.push_back(t_card);
  KyHyperCardFile t_file;
  ASSERT_EQ(Read(t_stack.bytes(), t_file), kKyHyperCardReadDone);
  EXPECT_EQ(Messages(), "Error: Unknown object type 7");
  KyHyperCardCard *t_read = t_file.cards.head();
  ASSERT_EQ(t_read->buttons.count(), 1u);
  KyHyperCardButtonPart *t_part = t_read->buttons.head();
  EXPECT_EQ(t_part->rect.x, 10);
  // Both edges count: 20 - 10 + 1 is 11 across, and 25 - 5 + 1 is 21 down.
  EXPECT_EQ(t_part->rect.width, 11);
  EXPECT_EQ(t_part->rect.height, 21);
  EXPECT_STREQ(t_part->script.get(), "on mouseUp\nbeep\nend mouseUp");
  ASSERT_EQ(t_read->contents.count(), 3u);
  KyHyperCardContent *t_content = t_read->contents.head();
  EXPECT_TRUE(t_content->background);
  // The sign of the stored id goes into the flag and part_id keeps the plain number, so -3 gives
  // 3.
  EXPECT_EQ(t_content->part_id, 3);
  EXPECT_STREQ(t_content->text.get(), "1");
  t_content = static_cast<KyHyperCardContent *>(t_content->next());
  EXPECT_FALSE(t_content->background);
  EXPECT_STREQ(t_content->text.get(), "");
  t_content = static_cast<KyHyperCardContent *>(t_content->next());
  EXPECT_EQ(t_content->run_count, 2u);
  // The runs lie flat as offset, style, offset, style, so index 2 is the offset of the second run.
  EXPECT_EQ(t_content->runs[2], 2);
  EXPECT_EQ(t_content->text_length, 4u);
  EXPECT_EQ(static_cast<uint8_t>(t_content->text.get()[3]), 0xE9);  // é from the Mac set
}

TEST(HyperCardReader, UnconvertedResourcesAreNamedInTheMessages) {
  hctest::Stack t_stack;
  const std::string t_fork = hctest::ResourceFork({{"PICT", 128, "x", "abc"},
                                                   {"ICON", 5000, "Star", std::string(128, '\x0F')},
                                                   {"CURS", 77, "", std::string(68, '\x01')}});
  KyHyperCardFile t_file;
  ASSERT_EQ(Read(hctest::MacBinary("s", t_stack.bytes(), t_fork), t_file), kKyHyperCardReadDone);
  // The id is padded to five places, which is why three spaces stand before 128.
  EXPECT_EQ(Messages(), "Not converting PICT id   128 \"x\"");
  ASSERT_EQ(t_file.icons.count(), 1u);
  EXPECT_STREQ(t_file.icons.head()->name.get(), "Star");
  // The largest id among the resources, here the icon's; the cursor after it has a lower one and
  // must not bring it down.
  EXPECT_EQ(t_file.highest_id, 5000u);
  ASSERT_EQ(t_file.cursors.count(), 1u);
  // The hot spot follows the 64 bytes of the cursor's two images, so it is made of the last four
  // of the 68 bytes, each 0x01.
  EXPECT_EQ(t_file.cursors.head()->x_hot, 0x0101);
}

// Every prefix of a saved stack, and copies with bytes changed, read or fail
// without touching memory outside the input.
TEST(HyperCardReader, DamagedStacksFailCleanly) {
  for (const char *t_name : {"TestV1.stack", "TestBitmap.stack", "Home.stack"}) {
    SCOPED_TRACE(t_name);
    const std::string t_bare = Fixture(t_name);
    // Steps of 7 bytes cover the first 4096 closely, and steps of 509 keep the rest quick. The
    // whole length is never reached, so each prefix lacks at least one byte and has to fail.
    for (size_t t_length = 0; t_length < t_bare.size(); t_length += t_length < 4096 ? 7 : 509) {
      KyHyperCardFile t_file;
      EXPECT_EQ(Read(t_bare.substr(0, t_length), t_file), kKyHyperCardReadFailed) << t_length;
    }
    uint32_t t_seed = 12345;
    for (int t_round = 0; t_round < 200; t_round++) {
      std::string t_copy = t_bare;
      for (int i = 0; i < 8; i++) {
        // The 32-bit product wraps, which is well defined for unsigned numbers. The fixed seed
        // gives the same damage on every run, so a failure can be repeated.
        t_seed = t_seed * 1103515245u + 12345u;
        t_copy[(t_seed >> 8) % t_copy.size()] = static_cast<char>(t_seed >> 24);
      }
      KyHyperCardFile t_file;
      int t_status = Read(t_copy, t_file);
      // Changed bytes may fall where they do no harm, so either status will do. What counts is
      // that the read comes back with one of the two.
      EXPECT_TRUE(t_status == kKyHyperCardReadDone || t_status == kKyHyperCardReadFailed);
    }
  }
}

TEST(HyperCardReader, BinHexDecodesRunsAndSkipsLineEnds) {
  // "!" is 0; 0x90 0x03 repeats the byte before twice more; 0x90 0x00 is 0x90.
  struct Case {
    const char *text;
    std::vector<uint8_t> bytes;
  };
  // Six-bit groups of 4 characters make 3 bytes.
  const Case t_cases[] = {
      {"!!!!", {0, 0, 0}},
      {"!!\r\n!!:", {0, 0, 0}},
      {"\"!!!", {4, 0, 0}},
  };
  // The quote mark has the value 1. Its six bits 000001 lead the group, so the first byte is
  // 00000100, or 4. The line end inside the second text adds no bits, and the colon ends the data.
  for (const Case &t_case : t_cases) {
    KyOwnedBlock<uint8_t> t_bytes;
    size_t t_count = 0;
    ASSERT_TRUE(
        KyHyperCardBinHexDecode(reinterpret_cast<const uint8_t *>(t_case.text), strlen(t_case.text), t_bytes, t_count));
    EXPECT_EQ(std::vector<uint8_t>(t_bytes.get(), t_bytes.get() + t_count), t_case.bytes) << t_case.text;
  }
  KyOwnedBlock<uint8_t> t_bytes;
  size_t t_count = 0;
  // "~" is not in the BinHex alphabet, so the decoder refuses the text instead of skipping the
  // character as it does a line end.
  EXPECT_FALSE(KyHyperCardBinHexDecode(reinterpret_cast<const uint8_t *>("!!~!"), 4, t_bytes, t_count));
}

}  // namespace

namespace {

TEST(HyperCardReader, PageEntriesTooShortAreRefused) {
  // An entry needs four bytes for the card id and one for its flags, so 4 is the largest size that
  // is too small.
  for (uint16_t t_size : {0, 4}) {
    hctest::Stack t_stack;
    t_stack.page_entry_size = t_size;
    t_stack.pages = {{100, false}};
    KyHyperCardFile t_file;
    EXPECT_EQ(Read(t_stack.bytes(), t_file), kKyHyperCardReadFailed);
    EXPECT_EQ(Messages(), "Error: page entry size " + std::to_string(t_size) + " is too small");
  }
}

}  // namespace

namespace {

// A mask rectangle without mask data masks exactly that rectangle.
TEST(HyperCardReader, AMaskRectangleWithoutDataIsFilled) {
  hctest::Stack t_stack;
  hctest::Picture t_picture;
  t_picture.id = 7;
  // Covers pixels 8 to 23 of both rows, while the image is 32 pixels wide. mask_data stays empty.
  t_picture.mask = {0, 8, 2, 24};
  t_picture.image = {0, 0, 2, 32};
  t_picture.image_data = "\xA2\x81";
  t_stack.pictures.push_back(t_picture);
  KyHyperCardFile t_file;
  ASSERT_EQ(Read(t_stack.bytes(), t_file), kKyHyperCardReadDone);
  KyHyperCardBitmap *t_read = t_file.bitmaps.head();
  ASSERT_NE(t_read->mask, nullptr);
  EXPECT_EQ(t_read->mask_rect.x, 0);
  EXPECT_EQ(t_read->mask_rect.width, 32);
  const uint8_t *t_rows = t_read->mask.get();
  // Four bytes a row at one bit a pixel: byte 0 is pixels 0 to 7, bytes 1 and 2 are pixels 8 to 23
  // and set, byte 3 is clear again.
  EXPECT_EQ(std::vector<uint8_t>(t_rows, t_rows + 8), (std::vector<uint8_t>{0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0}));
}

}  // namespace

namespace {

// Samples come signed at the rate the base note gives; a sound with
// another encoding, or samples past the resource, is dropped.
TEST(HyperCardReader, SoundsReadSignedSamples) {
  hctest::Stack t_stack;
  std::string t_other = hctest::Sound("ab", 11025);
  // Byte 40 is the encoding in the header that Sound makes, just before the base note at 41.
  t_other[40] = 3;
  std::string t_short = hctest::Sound("abcd", 11025);
  // The header still promises four samples, but two are left in the resource.
  t_short.resize(t_short.size() - 2);
  const std::string t_fork =
      hctest::ResourceFork({{"snd ", 300, "Boing", hctest::Sound(std::string("\x80\xFF\x00\x7F", 4), 22254)},
                            {"snd ", 301, "High", hctest::Sound("x", 22000, 72)},
                            {"snd ", 302, "", t_other},
                            {"snd ", 303, "", t_short}});
  KyHyperCardFile t_file;
  ASSERT_EQ(Read(hctest::MacBinary("s", t_stack.bytes(), t_fork), t_file), kKyHyperCardReadDone);
  // The two bad sounds are dropped without a message, so only the count below shows it.
  EXPECT_EQ(Messages(), "");
  ASSERT_EQ(t_file.sounds.count(), 2u);
  KyHyperCardSound *t_sound = t_file.sounds.head();
  EXPECT_STREQ(t_sound->name.get(), "Boing");
  ASSERT_EQ(t_sound->sample_count, 4u);
  // Stored samples have their middle at 0x80, and 128 is taken off each: 0xFF gives 127, 0x00
  // gives -128 and 0x7F gives -1.
  EXPECT_EQ(std::vector<int8_t>(t_sound->samples.get(), t_sound->samples.get() + 4),
            (std::vector<int8_t>{0, 127, -128, -1}));
  EXPECT_EQ(t_sound->rate, 22254);
  // An octave up halves the rate.
  EXPECT_EQ(static_cast<KyHyperCardSound *>(t_sound->next())->rate, 11000);
  // Ids of dropped sounds count as well: 303 belongs to the one cut short.
  EXPECT_EQ(t_file.highest_id, 303u);
}

}  // namespace

namespace {

// A file without a stack's form is given up after its first 2048 bytes; a
// stack in a stream reads whole.
TEST(HyperCardReader, StreamsOfOtherFilesAreNotReadOn) {
  const std::string t_other(100000, 'x');
  KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_other.data(), uint32_t(t_other.size())));
  KyHyperCardFile t_file;
  EXPECT_EQ(KyHyperCardReadFile(t_file, t_stream), kKyHyperCardReadFailed);
  EXPECT_FALSE(t_file.recognised);
  // The reader leaves the stream open and at the place where it gave up; closing it is up to the
  // caller.
  EXPECT_EQ(KyStreamTell(t_stream), 2048);
  KyStreamClose(t_stream);
  const std::string t_home = Fixture("Home.stack");
  t_stream = KyStreamCreateOnMemory(KyStringSliceMake(t_home.data(), uint32_t(t_home.size())));
  KyHyperCardFile t_read;
  EXPECT_EQ(KyHyperCardReadFile(t_read, t_stream), kKyHyperCardReadDone);
  EXPECT_EQ(t_read.cards.count(), 9u);
  KyStreamClose(t_stream);
}

}  // namespace

namespace {

// A damaged rectangle far larger than any card does not get rows.
TEST(HyperCardReader, PicturesLargerThanAnyCardAreDropped) {
  hctest::Stack t_stack;
  hctest::Picture t_picture;
  t_picture.id = 9;
  t_picture.image = {0, 0, 30000, 30000};
  t_picture.image_data = "\x81";
  t_stack.pictures.push_back(t_picture);
  KyHyperCardFile t_file;
  ASSERT_EQ(Read(t_stack.bytes(), t_file), kKyHyperCardReadDone);
  // Rows are widened to a multiple of 32 pixels, so 30000 becomes 938 * 32 = 30016. The height
  // stays as it is.
  EXPECT_EQ(Messages(), "Error: picture 9 is 30016 by 30000");
  // The picture stays in the list without its rows, so code that walks the bitmaps has to expect a
  // null image.
  EXPECT_EQ(t_file.bitmaps.head()->image, nullptr);
}

}  // namespace

namespace {

TEST(HyperCardReader, MacTextAndStylesConvert) {
  struct TextCase {
    std::string mac;
    bool script;
    std::string native;
  };
  // The literals are split because b, d and e are hex digits and would be taken into the escape
  // before them. The ten script bytes become thirteen, so the result may be longer than the input.
  const TextCase t_texts[] = {
      {"a\xAD"
       "b\rc\xB2"
       "d\xB3"
       "e\xC2",
       true, "a<>b\nc<=d>=e\\"},
      // Outside scripts the same bytes are Mac characters.
      {"\x8E\r", false, "\xE9\n"},
  };
  for (const TextCase &t_case : t_texts) {
    KyOwnedBlock<char> t_text;
    uint32_t t_length = 0;
    ASSERT_TRUE(KyHyperCardConvertText(reinterpret_cast<const uint8_t *>(t_case.mac.data()), t_case.mac.size(),
                                       t_case.script, t_text, &t_length));
    EXPECT_EQ(std::string(t_text.get(), t_length), t_case.native);
  }
  KyOwnedBlock<char> t_none;
  // The length pointer may be null when the caller does not need it.
  ASSERT_TRUE(KyHyperCardConvertText(nullptr, 0, true, t_none, nullptr));
  EXPECT_EQ(t_none, nullptr);  // an empty script is none
  // Plain text is 0x55 and each style bit adds its own: 0x100 adds 2 and 0x200 adds 0x100, so
  // 0x300 gives 0x157. 0x0800 adds nothing, and 0xFFFF means plain, not every style at once.
  const uint16_t t_styles[][2] = {{0xFFFF, 0x55},  {0, 0x55},        {0x100, 0x57},  {0x200, 0x155},
                                  {0x400, 0x1055}, {0x8000, 0x4055}, {0x0800, 0x55}, {0x0300, 0x157}};
  for (const auto &t_style : t_styles) EXPECT_EQ(KyHyperCardConvertStyle(t_style[0]), t_style[1]) << t_style[0];
}

}  // namespace
