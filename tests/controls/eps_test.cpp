// EPS objects: the comments they read (bounding box, "(atend)", pages, a
// preview, DOS EPS sections in and out of bounds), the sizes and scales
// they derive, their properties and errors, the record read back byte for
// byte, and a script making, saving and reopening one in a packed
// installer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/eps.h"
#include "core/memory.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "support/installer_run.h"
#include "support/object_properties.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "support/two_card_stack.h"

namespace {

// A screen of 2400 x 2400 pixels over 635 mm: 0.75 points a pixel.
class PointScreen : public KyScreen {
 public:
  // 635 mm is 25 inches, or 1800 points, and 1800 / 2400 gives the 0.75. Width and height match,
  // so both axes share one factor.
  uint16_t getwidthmm() override { return 635; }
  uint16_t getheightmm() override { return 635; }
  uint16_t getwidth() override { return 2400; }
  uint16_t getheight() override { return 2400; }
};

// Puts the PointScreen in the global Kyscreen for the length of each test, so that sizes derived
// from points come out the same on every machine.
class EPSTest : public KyTwoCardStackTest {
 protected:
  void SetUp() override {
    KyTwoCardStackTest::SetUp();
    m_saved_screen = Kyscreen;
    Kyscreen = &m_screen;
  }
  void TearDown() override {
    // m_screen is a member and dies with the fixture, so the global has to be put back here or
    // later tests would reach a destroyed screen.
    Kyscreen = m_saved_screen;
    KyTwoCardStackTest::TearDown();
  }

  // A new EPS holding p_text as an imported file would.
  std::unique_ptr<KyEPS> imported(const std::string &p_text, const char *p_name = "/a/b/pic.eps") {
    std::unique_ptr<KyEPS> t_eps(KyEPSNew(nullptr));
    // The length is passed along with the pointer, so the zero bytes in a DOS EPS header do not
    // end the data early.
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(p_text.data(), static_cast<uint32_t>(p_text.size())));
    // EXPECT rather than ASSERT, because the fatal form needs a function that returns void. A
    // failed import is reported and the object is still returned.
    EXPECT_TRUE(t_eps->import(p_name, t_stream));
    KyStreamClose(t_stream);
    return t_eps;
  }
  // Saves into a growing memory stream and copies the bytes out. The buffer taken from the stream
  // belongs to the caller, hence the KyMemoryFree once the vector has its copy.
  static std::vector<uint8_t> Record(KyEPS *p_eps) {
    KyStream *t_stream = KyStreamCreateGrowable();
    EXPECT_EQ(p_eps->save(t_stream, false, false), kKyStreamDone);
    void *t_bytes = nullptr;
    uint32_t t_length = 0;
    EXPECT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
    std::vector<uint8_t> t_record(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
    KyMemoryFree(t_bytes);
    return t_record;
  }
  // Loads a record made by Record. Loading starts at the second byte, because save writes a
  // leading type byte that load does not expect. The record must hold at least that byte, or
  // size() - 1 would wrap around.
  static std::unique_ptr<KyEPS> Read(const std::vector<uint8_t> &p_record, const char *p_version = "2.7") {
    KyStream *t_stream = KyStreamCreateOnMemory(KyStringSliceMake(reinterpret_cast<const char *>(p_record.data()) + 1,
                                                                  static_cast<uint32_t>(p_record.size() - 1)));
    std::unique_ptr<KyEPS> t_eps(KyEPSNew(nullptr));
    EXPECT_EQ(t_eps->load(t_stream, p_version), kKyStreamDone);
    KyStreamClose(t_stream);
    return t_eps;
  }

  KyScriptHarness m_harness;
  PointScreen m_screen;
  KyScreen *m_saved_screen = nullptr;
};

TEST_F(EPSTest, TheCommentsGiveTheBoxAndPagesAndTheBoxGivesTheSize) {
  // The keyword matches in either case and extra blanks are skipped. Fractions are cut, not
  // rounded: 110.9 gives 110. An "(atend)" box is taken from the later comment. One unreadable
  // number drops the whole box, so "1 2 three 4" gives the same 612 x 792 page, US Letter in
  // points, as a text with no box.
  const struct {
    const char *text;
    const char *box;
  } t_cases[] = {
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n", "0,0,200,100"},
      {"%!PS\n%%boundingbox:  10.5 20 110.9 70\n", "10,20,110,70"},
      {"%!PS\n%%BoundingBox: (atend)\nstuff\n%%BoundingBox: 5 6 55 66\n", "5,6,55,66"},
      {"%!PS\n%%BoundingBox: 1 2 three 4\n", "0,0,612,792"},
      {"%!PS\nno comments at all\n", "0,0,612,792"},
  };
  for (const auto &t_case : t_cases) {
    SCOPED_TRACE(t_case.text);
    std::unique_ptr<KyEPS> t_eps = imported(t_case.text);
    EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyBoundingRect), t_case.box);
  }
  // 200 x 100 points at 0.5 on a screen of 0.75 points a pixel, and the
  // border of 2 on each side.
  std::unique_ptr<KyEPS> t_eps = imported("%!PS\n%%BoundingBox: 0 0 200 100\n%%Page: 1 1\nA\n%%Page: 2 2\nB\n");
  // 200 * 0.5 / 0.75 is 133.3 and 100 * 0.5 / 0.75 is 66.7. The expected 133 and 66 show that the
  // pixel size is cut down, not rounded.
  EXPECT_EQ(t_eps->getrect().width, 133 + 4);
  EXPECT_EQ(t_eps->getrect().height, 66 + 4);
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyShortName), "pic.eps");
  // Fatal on a mismatch, since the lines below index two offsets.
  ASSERT_EQ(t_eps->getpagecount(), 2);
  // An offset counts bytes from the start of the text and lands on the page comment itself, not on
  // the line after it. The second check reads two characters more to tell page 2 from page 1.
  EXPECT_EQ(std::string(t_eps->getpostscript() + t_eps->getpageoffsets()[0], 8), "%%Page: ");
  EXPECT_EQ(std::string(t_eps->getpostscript() + t_eps->getpageoffsets()[1], 10), "%%Page: 2 ");
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertySize), std::to_string(t_eps->getlength()));
}

TEST_F(EPSTest, APreviewAndTheSectionsAroundADOSPostScriptSectionAreDropped) {
  const std::string t_body = "%!PS\n%%BoundingBox: 0 0 20 10\nshow\n";
  std::unique_ptr<KyEPS> t_eps =
      imported("%!PS\n%%BeginPreview: 1 1 1 1\n%FF\n%%EndPreview\n%%BoundingBox: 0 0 30 30\n");
  // The cut runs from the BeginPreview line to the end of the EndPreview line, newline included,
  // so the lines on either side meet with nothing between them. The box after the preview is still
  // found.
  EXPECT_EQ(std::string(t_eps->getpostscript(), t_eps->getlength()), "%!PS\n%%BoundingBox: 0 0 30 30\n");
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyBoundingRect), "0,0,30,30");

  // A DOS EPS header: the PostScript section at 30, a "TIFF" section after.
  std::string t_dos(30, '\0');
  // C5 D0 D3 C6 is the signature that opens a DOS EPS binary file.
  t_dos[0] = '\xC5';
  t_dos[1] = '\xD0';
  t_dos[2] = '\xD3';
  t_dos[3] = '\xC6';
  // Writes a 32-bit number with its lowest byte first, the order the header uses: 30 becomes 1E 00
  // 00 00.
  auto Put32 = [&](size_t p_at, uint32_t p_value) {
    for (int i = 0; i < 4; i++) t_dos[p_at + i] = static_cast<char>(p_value >> (8 * i) & 0xFF);
  };
  // Byte 4 holds where the PostScript section starts and byte 8 how long it is. The header is 30
  // bytes long, so the text follows it directly.
  Put32(4, 30);
  Put32(8, static_cast<uint32_t>(t_body.size()));
  const std::string t_file = t_dos + t_body + "TIFFBYTES";
  t_eps = imported(t_file);
  // Equality with the body checks both ends: no header byte in front and none of the trailing
  // section behind.
  EXPECT_EQ(std::string(t_eps->getpostscript(), t_eps->getlength()), t_body);
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyBoundingRect), "0,0,20,10");
  // A section past the data is not followed: the data stays whole.
  Put32(8, 0x7FFFFFF0);
  // The start at 30 is still inside the data and only the length runs past it. The 30 header bytes
  // therefore stay in the text and count in its length.
  t_eps = imported(t_dos + t_body);
  EXPECT_EQ(t_eps->getlength(), t_dos.size() + t_body.size());
}

TEST_F(EPSTest, PropertiesSetTheirValuesAndRefuseWhatTheyCannotRead) {
  std::unique_ptr<KyEPS> t_eps(KyEPSNew(nullptr));
  t_eps->setrect(KyRectangle{0, 0, 300, 200});
  // xScale 1 on 300 pixels at 0.75 points a pixel: 225 points.
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyXScale, "1"), kKyExecStatusNormal);
  // The full 300 pixels count here: 300 * 0.75 = 225. Taking off a border of 2 on each side would
  // give 222.
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyXExtent), "225");
  // Setting one axis alone switches this on; the test never set it itself.
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyScaleIndependently), "true");
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyPostScript, "%!PS\n%%Page: 1 1\n%%Page: 2 2\n"),
            kKyExecStatusNormal);
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyPageCount), "2");
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyCurrentPage, "9"), kKyExecStatusNormal);
  // A page past the end is not an error. It is brought down to the last page, here 9 to 2.
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyCurrentPage), "2");
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyBoundingRect, "10,20,10,60"), kKyExecStatusNormal);
  // A right edge equal to the left one is moved one point on, from 10 to 11, so the box does not
  // end up with zero width.
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyBoundingRect), "10,20,11,60");
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyProlog, "/x 1 def"), kKyExecStatusNormal);
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyProlog), "/x 1 def");
  // A zero extent leaves the scales as they were.
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyScaleIndependently, "false"), kKyExecStatusNormal);
  const std::string t_scale = KyTestGetProperty(t_eps.get(), kKyPropertyScale);
  // The set still reports success: a zero is passed over quietly, unlike the values in t_bad,
  // which raise an error.
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyXExtent, "0"), kKyExecStatusNormal);
  EXPECT_EQ(KyTestGetProperty(t_eps.get(), kKyPropertyScale), t_scale);

  // Each value fails in its own way: "2" is a number but no boolean, and "1,2,3" is one number
  // short of a rectangle.
  const struct {
    KyPropertyCode property;
    const char *value;
  } t_bad[] = {{kKyPropertyRetainImage, "maybe"},   {kKyPropertyScaleIndependently, "2"},
               {kKyPropertyAngle, "ten"},           {kKyPropertyXScale, "x"},
               {kKyPropertyBoundingRect, "1,2,3"}, {kKyPropertyCurrentPage, "first"}};
  for (const auto &t_case : t_bad) {
    SCOPED_TRACE(t_case.value);
    // Read just before the attempt, so the comparison holds whatever the steps above left behind,
    // and a refused value that was partly stored would show.
    const std::string t_before = KyTestGetProperty(t_eps.get(), t_case.property);
    EXPECT_EQ(KyTestSetProperty(t_eps.get(), t_case.property, t_case.value), kKyExecStatusError);
    EXPECT_EQ(KyTestGetProperty(t_eps.get(), t_case.property), t_before);
  }
}

TEST_F(EPSTest, TheRecordReadsBackByteForByteAndRetainImageWithoutAnImageSavesFalse) {
  std::unique_ptr<KyEPS> t_eps =
      imported("%!PS\n%%BoundingBox: 0 0 200 100\n%%Page: 1 1\nA\n%%Page: 2 2\nB\n", "pic.eps");
  t_eps->setidfield(m_stack->newid());
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyYScale, "0.25"), kKyExecStatusNormal);
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyRetainImage, "true"), kKyExecStatusNormal);
  ASSERT_EQ(KyTestSetProperty(t_eps.get(), kKyPropertyProlog, "%prolog"), kKyExecStatusNormal);
  const std::vector<uint8_t> t_record = Record(t_eps.get());
  ASSERT_FALSE(t_record.empty());
  EXPECT_EQ(t_record[0], 19);
  std::unique_ptr<KyEPS> t_read = Read(t_record);
  // Saving what was read and comparing the bytes covers the fields of the record without naming
  // them: one that load skipped or misplaced would change the second record.
  EXPECT_EQ(Record(t_read.get()), t_record);
  // The property was set to true above, but no image was ever made, so the record says false.
  EXPECT_EQ(KyTestGetProperty(t_read.get(), kKyPropertyRetainImage), "false");
  // Scales are kept in 65535ths.
  EXPECT_NEAR(std::stod(KyTestGetProperty(t_read.get(), kKyPropertyYScale)), 0.25, 1.0 / 65535);
  EXPECT_EQ(KyTestGetProperty(t_read.get(), kKyPropertyProlog), "%prolog");
  EXPECT_EQ(t_read->getpagecount(), 2);
  EXPECT_EQ(std::string(t_read->getpostscript(), t_read->getlength()),
            std::string(t_eps->getpostscript(), t_eps->getlength()));
  // Files of 1.3 and before have no pages in the record; a copy keeps them.
  std::unique_ptr<KyControl> t_copy(t_eps->clone(false, 0, false));
  EXPECT_EQ(static_cast<KyEPS *>(t_copy.get())->getpagecount(), 2);
  // A record cut inside its text fails instead of reading past its end.
  std::vector<uint8_t> t_cut(t_record.begin(), t_record.begin() + static_cast<long>(t_record.size() / 2));
  // Built by hand because Read expects the load to succeed. The type byte is skipped in the same
  // way.
  KyStream *t_stream = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(t_cut.data()) + 1, static_cast<uint32_t>(t_cut.size() - 1)));
  std::unique_ptr<KyEPS> t_broken(KyEPSNew(nullptr));
  EXPECT_NE(t_broken->load(t_stream, "2.7"), kKyStreamDone);
  KyStreamClose(t_stream);
}

// On a card an EPS shows its background and border, and while moved a
// dashed cross corner to corner.
TEST(EPSDrawTest, AnOpaqueEPSFillsItsBackAndShowsACrossWhileMoved) {
  KyScriptHarness t_harness;
  KyOffscreenCard t_card(200, 150);
  KyEPS *t_eps = KyEPSNew(nullptr);
  t_card.place(t_eps, KyRectangle{20, 20, 100, 100});
  ASSERT_EQ(KyTestSetProperty(t_eps, kKyPropertyOpaque, "true"), kKyExecStatusNormal);
  ASSERT_EQ(KyTestSetProperty(t_eps, kKyPropertyBackColor, "255,0,0"), kKyExecStatusNormal);
  // Without a border the fill reaches the edge, which the probe at 21,21, one pixel inside the
  // corner, relies on.
  ASSERT_EQ(KyTestSetProperty(t_eps, kKyPropertyShowBorder, "false"), kKyExecStatusNormal);
  KyRedrawUpdateScreen();
  // Drops the top byte so that only red, green and blue are compared.
  auto Px = [&](int x, int y) { return t_card.surface()->pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(Px(70, 30), 0xFF0000u);
  EXPECT_EQ(Px(21, 21), 0xFF0000u);
  EXPECT_NE(Px(10, 10), 0xFF0000u);
  t_eps->setstate(true, kKyControlStateMoving);
  // Marks the area for redrawing, so that the update below paints it in the moving state.
  t_eps->invalidateall();
  KyRedrawUpdateScreen();
  if (const char *t_dir = getenv("KY_TEST_PNG_DIR")) {
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*t_card.surface(), (std::string(t_dir) + "/eps_moving.png").c_str()));
  }
  // Along the diagonal the dashes leave black and red; off it, red only.
  uint32_t t_dark = 0;
  // Walks the diagonal from 20,20 to 119,119. A solid line would darken nearly all 100 pixels and
  // a missing one none, so a count between 30 and 80 means dashes.
  for (int i = 0; i < 100; i++)
    if (Px(20 + i, 20 + i) == 0) t_dark++;
  EXPECT_GT(t_dark, 30u);
  EXPECT_LT(t_dark, 80u);
  // This point is 50 across and 10 down inside the square, well away from both arms of the cross.
  EXPECT_EQ(Px(70, 30), 0xFF0000u);
  t_eps->setstate(false, kKyControlStateMoving);
}

TEST(EPSScriptTest, AScriptMakesAnEPSSavesItsStackAndReadsItBack) {
  // The stack is deleted between saving and reopening, so the second set of values has to come
  // from the file and not from the copy in memory. Error 354 is searched for line by line, because
  // the caught text may hold more than one error.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  put the tempName & \".qor\" into tPath\n"
      "  create stack \"Doc\"\n"
      "  set the defaultStack to \"Doc\"\n"
      "  create eps \"Art\"\n"
      "  set the postscript of eps \"Art\" to \"%!PS\" & return & \"%%BoundingBox: 0 0 144 72\" & return\n"
      "  put the boundingBox of eps \"Art\" & \"|\" & the pageCount of eps \"Art\" & return after tOut\n"
      "  set the prolog of eps \"Art\" to \"/p 1 def\"\n"
      "  save stack \"Doc\" as tPath\n"
      "  delete stack \"Doc\"\n"
      "  go stack tPath\n"
      "  put the boundingBox of eps 1 & \"|\" & the prolog of eps 1 & \"|\" & the short name of eps 1 after tOut\n"
      "  try\n"
      "    set the angle of eps 1 to \"steep\"\n"
      "  catch tError\n"
      "    repeat for each line tLine in tError\n"
      "      if item 1 of tLine is 354 then put return & \"354\" after tOut\n"
      "    end repeat\n"
      "  end try\n"
      "  put tOut\n"
      "  delete file tPath\n"
      "  quit 0\n"
      "end startUp\n");
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // The text has no page comment and still counts as one page. The final newline comes from the
  // put that writes tOut.
  EXPECT_EQ(t_run.out, "0,0,144,72|1\n0,0,144,72|/p 1 def|Art\n354\n") << t_run.err;
}

}  // namespace
