// Colour palettes: the grid and its cells, what a palette draws and a click
// picks (on an offscreen card and in a real window clicked through XTest),
// selectedColor and its error, the record that forgets the pick, and a
// stack file of palettes read and scripted by a packed installer.
#include <gtest/gtest.h>
#include <X11/extensions/XTest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controls/color_palette.h"
#include "controls/eps.h"
#include "core/engine_init.h"
#include "core/color_names.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "platform/windows/windows_screen.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/object_properties.h"
#include "support/offscreen_card.h"
#include "support/script_harness.h"
#include "support/x11_engine_fixture.h"
#include "support/x11_screenshot.h"

namespace {

KyExecStatus Set(KyObject *p_object, KyPropertyCode p_which, const std::string &p_value) {
  return KyTestSetProperty(p_object, p_which, p_value);
}

std::string Get(KyObject *p_object, KyPropertyCode p_which) { return KyTestGetProperty(p_object, p_which); }

// Standard colour n as "r,g,b".
std::string Standard(uint32_t p_index) {
  // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the masks drop what lies above.
  // A pixel of 0xFF8000 gives "255,128,0", the form in which selectedColor reads.
  const uint32_t t_pixel = Kystandardpalette[p_index];
  return std::to_string(t_pixel >> 16 & 0xFF) + "," + std::to_string(t_pixel >> 8 & 0xFF) + "," +
         std::to_string(t_pixel & 0xFF);
}

// Checks the grid arithmetic by itself, without a palette object. Drawing and clicking both depend
// on it, so a cell's rectangle and the cell found at a point have to agree.
TEST(ColorPaletteGridTest, DepthsGiveTheirGridsAndCellsSplitTheAreaByIntegerDivision) {
  // Up to depth 8 the grid has 2 to the power of the depth cells, so depth 6 gives 8 x 8 = 64.
  // Deeper screens stay at the 256 cells of depth 8.
  const struct {
    uint16_t depth, columns, rows;
  } t_grids[] = {{1, 2, 1}, {2, 2, 2}, {4, 4, 4}, {6, 8, 8}, {8, 16, 16}, {24, 16, 16}, {32, 16, 16}};
  for (const auto &t_grid : t_grids) {
    uint16_t t_columns = 0, t_rows = 0;
    KyColorPaletteGetGrid(t_grid.depth, t_columns, t_rows);
    EXPECT_EQ(t_columns, t_grid.columns) << t_grid.depth;
    EXPECT_EQ(t_rows, t_grid.rows) << t_grid.depth;
  }
  // 16 columns over 100 pixels: 6 or 7 wide, starting 0, 6, 12, 18, 25.
  const KyRectangle t_area{0, 0, 100, 100};
  // The left edge of column n is n * 100 / 16 rounded down: 6.25, 12.5 and 18.75 become 6, 12 and
  // 18, and column 4 starts at exactly 25.
  const int16_t t_left[] = {0, 6, 12, 18, 25};
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(KyColorPaletteCellRect(t_area, 16, 16, i).x, t_left[i]) << i;
  uint32_t t_total = 0;
  for (uint32_t i = 0; i < 16; i++) t_total += KyColorPaletteCellRect(t_area, 16, 16, i).width;
  // The widths add up to the full area, so rounding leaves no strip at the right edge without a
  // cell.
  EXPECT_EQ(t_total, 100u);
  // A click at (15, 25) of a 160 x 160 palette is row 2, column 1.
  EXPECT_EQ(KyColorPaletteCellAt(KyRectangle{0, 0, 160, 160}, 16, 16, 15, 25), 33);
  // x = 160 is one past the last column of pixels, so the right edge is outside.
  EXPECT_EQ(KyColorPaletteCellAt(KyRectangle{0, 0, 160, 160}, 16, 16, 160, 25), -1);
  // An area without width or height has no cells, and must give -1 instead of dividing by its
  // size.
  EXPECT_EQ(KyColorPaletteCellAt(KyRectangle{4, 4, 0, 0}, 16, 16, 4, 4), -1);
}

// Runs palettes on an offscreen card, where drawn pixels can be read back and clicks are fed to
// the card directly, without a window. Drawing happens when KyRedrawUpdateScreen is called, so a
// test must call it before px() to see a change.
class ColorPaletteTest : public ::testing::Test {
 protected:
  KyColorPalette *place(const KyRectangle &p_rect) {
    KyColorPalette *t_palette = KyColorPaletteNew(nullptr);
    m_offscreen.place(t_palette, p_rect);
    return t_palette;
  }
  // Drops the top byte of the pixel; the palette entries compared with it are masked the same way.
  uint32_t px(int32_t x, int32_t y) { return m_offscreen.surface()->pixel(x, y) & 0xFFFFFF; }
  // Writes a picture just when KY_TEST_PNG_DIR is set, so an ordinary run leaves no files behind.
  void keep(const char *p_name) {
    const char *t_dir = getenv("KY_TEST_PNG_DIR");
    if (t_dir == nullptr) return;
    EXPECT_TRUE(KyOffscreenSurfaceWritePng(*m_offscreen.surface(), (std::string(t_dir) + "/" + p_name).c_str()));
  }
  // A press and release of button 1 at a card point.
  void click(int16_t p_x, int16_t p_y) {
    KyCard *t_card = m_offscreen.card;
    // The global holds the buttons that are down, one bit each, and is set before the press and
    // cleared before the release. mousedown takes no position, so the move in front of it decides
    // where the click lands.
    Kybuttonstate = 1;
    t_card->mousemove(p_x, p_y);
    t_card->mousedown(1);
    Kybuttonstate = 0;
    t_card->mouseup(1, false);
  }

  // Members are built in this order and destroyed in reverse, so the harness exists before the
  // offscreen card and is still there when the card goes.
  KyScriptHarness m_harness;
  KyOffscreenCard m_offscreen{320, 240};
};

TEST_F(ColorPaletteTest, ItDrawsTheStandardColoursAndAClickPicksTheCellUnderThePoint) {
  KyColorPalette *t_palette = place(KyRectangle{0, 0, 160, 160});
  // Without a border the cells fill the whole 160 x 160 rectangle and are exactly 10 pixels wide
  // and high.
  ASSERT_EQ(Set(t_palette, kKyPropertyBorderWidth, "0"), kKyExecStatusNormal);
  ASSERT_TRUE(t_palette->setscript(
      "global g\non mouseDown b\n  put \"down\" && b & \";\" after g\nend mouseDown\n"
      "on mouseUp b\n  put \"up\" && b & \";\" after g\nend mouseUp\n"));
  // Before a pick the property reads as black.
  EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), "0,0,0");
  KyRedrawUpdateScreen();
  // Cells of 10 x 10, colour n at row n / 16, column n % 16 (centres away
  // from the frame a picked cell carries).
  for (uint32_t t_cell : {1u, 33u, 100u, 254u})
    EXPECT_EQ(px(static_cast<int32_t>(t_cell % 16) * 10 + 5, static_cast<int32_t>(t_cell / 16) * 10 + 5),
              Kystandardpalette[t_cell] & 0xFFFFFF)
        << t_cell;
  // Column 15 / 10 = 1 and row 25 / 10 = 2 give cell 2 * 16 + 1 = 33.
  click(15, 25);
  EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), Standard(33));
  EXPECT_EQ(m_harness.global("g"), "down 1;up 1;");
  KyRedrawUpdateScreen();
  keep("color_palette.png");
  // Button 3 only reports itself.
  Kybuttonstate = 4;
  // No move comes first, so the pointer is still at 15,25 from the click before. Button 3 is bit 4
  // in Kybuttonstate.
  m_offscreen.card->mousedown(3);
  Kybuttonstate = 0;
  m_offscreen.card->mouseup(3, false);
  EXPECT_EQ(m_harness.global("g"), "down 1;up 1;down 3;up 3;");
  EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), Standard(33));
}

// Reads the colour under a point first and then clicks there, so drawing and hit testing are
// compared with each other and not with a table of expected cells.
TEST_F(ColorPaletteTest, WithABorderTheClickPicksTheCellDrawnUnderIt) {
  KyColorPalette *t_palette = place(KyRectangle{20, 20, 168, 168});
  ASSERT_EQ(Set(t_palette, kKyPropertyShowBorder, "true"), kKyExecStatusNormal);
  // A border of 4 leaves a content area of 160 x 160 starting at 24,24, with cells of 10.
  ASSERT_EQ(Set(t_palette, kKyPropertyBorderWidth, "4"), kKyExecStatusNormal);
  // A colour the table lacks frames no cell, so each pixel is its cell's.
  ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, "1,2,3"), kKyExecStatusNormal);
  KyRedrawUpdateScreen();
  // Points where dividing the whole rectangle instead of the content would
  // fall a cell early or late.
  for (const int16_t t_point : {int16_t(33), int16_t(114), int16_t(177)}) {
    // At 33 the content gives (33 - 24) / 10 = cell 0, while the whole rectangle would give 13 *
    // 16 / 168 = 1. At 114 it is 9 against 8, and at 177 it is 15 against 14.
    SCOPED_TRACE(t_point);
    // Read before the click, because the pick draws a frame into the cell.
    const uint32_t t_drawn = px(t_point, t_point);
    click(t_point, t_point);
    const std::string t_picked = Get(t_palette, kKyPropertySelectedColor);
    EXPECT_EQ(t_picked, std::to_string(t_drawn >> 16) + "," + std::to_string(t_drawn >> 8 & 0xFF) + "," +
                            std::to_string(t_drawn & 0xFF));
    // Takes the frame off again before the next point is sampled, which needs a redraw as well.
    ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, "1,2,3"), kKyExecStatusNormal);
    KyRedrawUpdateScreen();
  }
}

// In each look the cells stay their colours and a bordered palette with an
// EPS beside it draws its frame (pictures kept under KY_TEST_PNG_DIR).
TEST_F(ColorPaletteTest, EachLookDrawsTheCellsAndTheBorders) {
  KyColorPalette *t_palette = place(KyRectangle{10, 10, 160, 160});
  ASSERT_EQ(Set(t_palette, kKyPropertyShowBorder, "true"), kKyExecStatusNormal);
  ASSERT_EQ(Set(t_palette, kKyPropertyThreeD, "true"), kKyExecStatusNormal);
  // Cell 17 is not one of the cells sampled below.
  ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, Standard(17)), kKyExecStatusNormal);
  KyEPS *t_eps = KyEPSNew(nullptr);
  m_offscreen.place(t_eps, KyRectangle{190, 10, 100, 100});
  // Saves the present look and puts it back at the end of the test, which leaves the loop free to
  // assign the global.
  KyScopedRestore<uint16_t> t_look(Kylookandfeel);
  // The cells lie inside the default border of 2.
  const KyRectangle t_area = KyRectangleInset(t_palette->getrect(), 2);
  for (const uint16_t t_each : {uint16_t{kKyLookMotif}, uint16_t{kKyLookMacintosh}, uint16_t{kKyLookWindows95}}) {
    SCOPED_TRACE(t_each);
    Kylookandfeel = t_each;
    // Assigning the global marks nothing for redrawing, so both objects are invalidated by hand;
    // otherwise the picture could still be that of the previous look.
    t_palette->invalidateall();
    t_eps->invalidateall();
    KyRedrawUpdateScreen();
    keep(("color_palette_look_" + std::to_string(t_each) + ".png").c_str());
    for (uint32_t t_cell : {0u, 100u, 200u}) {
      const KyRectangle t_rect = KyColorPaletteCellRect(t_area, 16, 16, t_cell);
      // Samples the centre, away from the edges where a frame or border could lie.
      EXPECT_EQ(px(t_rect.x + t_rect.width / 2, t_rect.y + t_rect.height / 2), Kystandardpalette[t_cell] & 0xFFFFFF);
    }
    // The borders stand out from the card behind them.
    EXPECT_NE(px(169, 169), px(5, 5));
    // 190,10 is the top left corner of the EPS, and 185,5 is bare card just outside it. For the
    // palette above, 169 is its last pixel, 10 + 160 - 1.
    EXPECT_NE(px(190, 10), px(185, 5));
  }
}

TEST_F(ColorPaletteTest, SelectedColorReadsBackAndABadValueIsRefusedKeepingTheOld) {
  KyColorPalette *t_palette = place(KyRectangle{0, 0, 160, 160});
  const struct {
    const char *value;
    const char *reads;
  } t_cases[] = {{"255,0,0", "255,0,0"}, {"#00FF00", "0,255,0"}, {"blue", "0,0,255"}, {"12,34,56", "12,34,56"}};
  // Names, hex and number triples all read back as numbers. The last row leaves 12,34,56 behind,
  // the value that the refused colour below must not disturb.
  for (const auto &t_case : t_cases) {
    ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, t_case.value), kKyExecStatusNormal) << t_case.value;
    EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), t_case.reads) << t_case.value;
  }
  EXPECT_EQ(Set(t_palette, kKyPropertySelectedColor, "nocolourlikethis"), kKyExecStatusError);
  EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), "12,34,56");
  // Every cell of the picked colour carries the frame, a repeated entry of
  // the table too.
  ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, Standard(255)), kKyExecStatusNormal);
  KyRedrawUpdateScreen();
  // Inside the default border of 2, where the cells lie.
  const KyRectangle t_area = KyRectangleInset(t_palette->getrect(), 2);
  uint32_t t_framed = 0;
  for (uint32_t t_cell = 0; t_cell < 256; t_cell++) {
    const KyRectangle t_rect = KyColorPaletteCellRect(t_area, 16, 16, t_cell);
    const uint32_t t_fill = Kystandardpalette[t_cell] & 0xFFFFFF;
    // A frame shows where the top left or the bottom right pixel of a cell differs from its fill;
    // one of the two is enough.
    const bool t_frame = px(t_rect.x, t_rect.y) != t_fill || px(t_rect.x + t_rect.width - 1, t_rect.y + t_rect.height - 1) != t_fill;
    // Checked in both directions: a cell of the picked colour without a frame fails, and so does a
    // frame on a cell of another colour.
    EXPECT_EQ(t_frame, t_fill == (Kystandardpalette[255] & 0xFFFFFF)) << t_cell;
    if (t_frame) t_framed++;
  }
  // Not exactly one, since the table may hold the picked colour more than once.
  EXPECT_GE(t_framed, 1u);
}

// The pick is set before saving and cloning, so the black read from the loaded palette and from
// the copy shows that it was dropped and not merely never set.
TEST_F(ColorPaletteTest, TheRecordRoundTripsAndNeitherItNorACopyKeepsThePick) {
  KyColorPalette *t_palette = place(KyRectangle{8, 9, 100, 50});
  t_palette->setname("Swatches");
  ASSERT_EQ(Set(t_palette, kKyPropertySelectedColor, "255,0,0"), kKyExecStatusNormal);
  KyStream *t_stream = KyStreamCreateGrowable();
  ASSERT_EQ(t_palette->save(t_stream, false, false), kKyStreamDone);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  // Copied into a vector so that the buffer handed over by the stream can be freed at once and the
  // bytes compared later.
  std::vector<uint8_t> t_record(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  ASSERT_FALSE(t_record.empty());
  // The record opens with its tag.
  EXPECT_EQ(t_record[0], 17);

  // Starts one byte in, because load() expects the tag to have been read already, as it is when a
  // file reader uses it to choose the type of control.
  KyStream *t_in = KyStreamCreateOnMemory(
      KyStringSliceMake(reinterpret_cast<const char *>(t_record.data()) + 1, static_cast<uint32_t>(t_record.size() - 1)));
  std::unique_ptr<KyColorPalette> t_read(KyColorPaletteNew(nullptr));
  ASSERT_EQ(t_read->load(t_in, "2.7"), kKyStreamDone);
  KyStreamClose(t_in);
  EXPECT_EQ(Get(t_read.get(), kKyPropertySelectedColor), "0,0,0");
  EXPECT_EQ(Get(t_read.get(), kKyPropertyShortName), "Swatches");
  KyStream *t_again = KyStreamCreateGrowable();
  ASSERT_EQ(t_read->save(t_again, false, false), kKyStreamDone);
  ASSERT_EQ(KyStreamTakeBuffer(t_again, t_bytes, t_length), kKyStreamDone);
  // The second save must match the first completely, tag included, although the loaded palette has
  // no pick.
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length),
            t_record);
  KyMemoryFree(t_bytes);

  std::unique_ptr<KyControl> t_copy(t_palette->clone(false, 0, false));
  ASSERT_NE(t_copy, nullptr);
  EXPECT_EQ(t_copy->gettype(), uint32_t{kKyObjectTypeColorPalette});
  EXPECT_EQ(Get(t_copy.get(), kKyPropertySelectedColor), "0,0,0");
}

// A stack file holding palettes, written here and then opened and scripted
// by a packed installer as a user's stack would be.
TEST(ColorPaletteStackFileTest, AnInstallerOpensAStackOfPalettesAndScriptsThem) {
  // Builds a stack file in this process, then has a separate installer run open it, so the palette
  // record is tested inside a whole file and through script.
  KyScriptHarness t_harness;
  // mkdtemp writes the folder's name over the X characters, so this has to be a writable array.
  char t_template[] = "/tmp/ky_palette_stack_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const std::string t_path = t_folder + "/palettes.qor";
  {
    // The block limits the replaced globals to the writing of the file; they are back in place
    // before the installer is run.
    KyScreen t_screen;
    KyScopedRestore<KyScreen *> t_saved_screen(Kyscreen, &t_screen);
    KyScopedRestore<uint32_t> t_version(Kystackfileversion, 5500);
    // Files are big-endian, as the program writes them.
    KyScopedRestore<bool> t_swap(Kyswapbytes, true);
    std::unique_ptr<KyDispatcher> t_dispatcher(new KyDispatcher());
    // Declared after the dispatcher and so undone before it: Kydispatcher has its old value again
    // by the time the dispatcher is deleted.
    KyScopedRestore<KyDispatcher *> t_saved(Kydispatcher, t_dispatcher.get());
    // The first main stack is the installer's own, which is never saved.
    KyStack *t_stack = nullptr;
    // When the loop ends t_stack is "Palettes", the second one, which then gets the card and the
    // controls.
    for (const char *t_stack_name : {"Installer", "Palettes"}) {
      t_stack = new KyStack();
      t_stack->setname(t_stack_name);
      t_stack->setparent(Kydispatcher);
      Kydispatcher->appendstack(t_stack);
    }
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    t_stack->appendcard(t_card);
    t_stack->setcurrentcardonly(t_card);
    for (const char *t_name : {"First", "Second"}) {
      KyColorPalette *t_palette = KyColorPaletteNew(nullptr);
      t_palette->setname(t_name);
      t_palette->setidfield(t_stack->newid());
      t_palette->setrect(KyRectangle{10, 10, 160, 160});
      // Each palette is given an id and added to the stack first, then placed on the card.
      t_stack->appendcontrol(t_palette);
      t_card->newcontrol(t_palette);
    }
    EXPECT_EQ(Kydispatcher->savestackfile(t_stack, t_path.c_str()), kKyDispatcherFileDone);
  }
  // The path of the file arrives in the script as $1. The script gathers its answers in tOut and
  // prints them together before it quits with 0.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  go stack $1\n"
      "  put the number of controls & \":\" & the short name of colorPalette 2 & \":\" & "
      "the selectedColor of colorPalette \"First\" & return after tOut\n"
      "  set the selectedColor of colorPalette \"First\" to \"#FF8000\"\n"
      "  put the selectedColor of colorPalette 1 & return after tOut\n"
      "  try\n"
      "    set the selectedColor of colorPalette 1 to \"not a colour\"\n"
      "  catch tError\n"
      "    put item 1 of line 1 of tError & \":\" & the selectedColor of colorPalette 1 & return after tOut\n"
      "  end try\n"
      "  put tOut\n"
      "  quit 0\n"
      "end startUp\n",
      {t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // Two controls, the second one's name, and black since the file holds no pick; then #FF8000 as
  // numbers; then error 109 for the bad colour, with the earlier one kept.
  EXPECT_EQ(t_run.out, "2:Second:0,0,0\n255,128,0\n109:255,128,0\n") << t_run.err;
  RemoveTree(t_folder);
}

// A person's click in a real window picks the cell under the pointer.
class ColorPaletteWindowTest : public KyX11EngineTest {};

TEST_F(ColorPaletteWindowTest, AClickInTheWindowPicksTheCellUnderThePointer) {
  KyStack *t_stack = newstack("Palette", KyRectangle{100, 100, 200, 200});
  KyCard *t_card = static_cast<KyCard *>(t_stack->getcards());
  KyColorPalette *t_palette = KyColorPaletteNew(nullptr);
  t_palette->setidfield(t_stack->newid());
  t_palette->setrect(KyRectangle{20, 20, 160, 160});
  // The script records the press in gLog, which takelog() reads further down.
  ASSERT_TRUE(t_palette->setscript("on mouseDown b\n  global gLog\n  put \"down\" && b after gLog\nend mouseDown\n"));
  t_stack->appendcontrol(t_palette);
  t_card->newcontrol(t_palette);
  ASSERT_TRUE(t_stack->openrect(t_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  pump(0.3);
  Window t_child;
  int t_x = 0, t_y = 0;
  // XTest moves the pointer in root window coordinates, so the point is translated first. It lies
  // 15,25 inside the palette at 20,20; within the border of 2 that is column 13 * 16 / 156 = 1 and
  // row 23 * 16 / 156 = 2, so cell 33.
  XTranslateCoordinates(m_display, windowof(t_stack), DefaultRootWindow(m_display), 20 + 15, 20 + 25, &t_x, &t_y,
                        &t_child);
  XTestFakeMotionEvent(m_display, DefaultScreen(m_display), t_x, t_y, 0);
  XTestFakeButtonEvent(m_display, 1, True, 0);
  XTestFakeButtonEvent(m_display, 1, False, 0);
  XFlush(m_display);
  // The events arrive through the X server at a time of their own. This waits in steps of 0.1 for
  // at most 5 seconds and stops as soon as a colour other than black is picked.
  for (int i = 0; i < 50 && Get(t_palette, kKyPropertySelectedColor) == "0,0,0"; i++) pump(0.1);
  EXPECT_EQ(Get(t_palette, kKyPropertySelectedColor), Standard(33));
  EXPECT_EQ(takelog(), "down 1");
  // Lets the redraw after the pick reach the window before a screenshot is taken.
  pump(0.3);
  if (const char *t_dir = getenv("KY_TEST_PNG_DIR")) {
    const std::string t_png = std::string(t_dir) + "/color_palette_window.png";
    EXPECT_TRUE(KyX11Screenshot(m_display, windowof(t_stack), t_png.c_str()));
  }
}

}  // namespace
