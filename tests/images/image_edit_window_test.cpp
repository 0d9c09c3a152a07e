// The editing commands on images in a real stack window under Xvfb: a
// rotated and a flipped image draw as turned, and a copied image reaches
// another X client as PNG of its pixels or as its own JPEG bytes. A
// screenshot is kept for a person to look at.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/cursors.h"
#include "core/memory.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "images/image.h"
#include "images/image_test_support.h"
#include "images/image_writers.h"
#include "objects/selection.h"
#include "objects/templates.h"
#include "platform/windows/windows_screen.h"
#include "script/transfer.h"
#include "support/file_bytes.h"
#include "support/process_run.h"
#include "support/x11_peer.h"
#include "support/x11_screenshot.h"
#include "support/x11_stack_fixture.h"

#include <X11/extensions/Xfixes.h>

namespace {

// Quarters: red, green / blue, yellow.
uint32_t Quarters(uint32_t x, uint32_t y, uint32_t p_side) {
  // Both axes are split at half of p_side, so a picture that is not square has to scale its y
  // first, as the 16 x 8 JPEG below does.
  const uint32_t t_half = p_side / 2;
  if (y < t_half) return x < t_half ? 0xFFFF0000u : 0xFF00C000u;
  return x < t_half ? 0xFF0000FFu : 0xFFFFFF00u;
}

// Tests place images on the card with addimage(), edit them by script through run(), then check
// the result from outside the engine: pixel() samples the window, and readclipboard() asks as a
// separate X client.
class ImageEditWindowTest : public KyX11StackTest {
 protected:
  void SetUp() override {
    KyX11StackTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(KyTransferBoardsCreate());
    // A pasted picture is made from the template image.
    Kytemplateimage = KyImageNew(nullptr);
  }
  void TearDown() override {
    // The template goes before the base teardown, and the global is cleared so that no later test
    // sees a dangling pointer.
    delete Kytemplateimage;
    Kytemplateimage = nullptr;
    KyTransferBoardsDestroy();
    KyX11StackTest::TearDown();
  }

  // The image is placed with the stack and then given the card as its parent, which is where the
  // scripts look for it. Its bytes are set last, and a refusal is recorded without stopping the
  // test.
  KyImage *addimage(const char *p_name, const std::vector<uint8_t> &p_bytes, const KyRectangle &p_rect) {
    KyImage *t_image = place(m_stack, KyImageNew(nullptr), p_name, p_rect);
    t_image->setparent(m_card);
    EXPECT_TRUE(t_image->setdata(p_bytes.data(), static_cast<uint32_t>(p_bytes.size())));
    return t_image;
  }
  // The assertions leave only this helper when they fail: the failure is recorded, but the calling
  // test goes on with its next line.
  void run(const std::string &p_body) {
    ASSERT_TRUE(m_harness.load("on t\n" + p_body + "\nend t\n"));
    KyScriptOutcome t_out = m_harness.call("t");
    ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  }
  // The top byte is masked off, so expected values are plain 0xRRGGBB.
  uint32_t pixel(int p_x, int p_y) {
    uint32_t t_pixel = 0;
    EXPECT_TRUE(KyX11PixelAt(m_display, windowof(m_stack), p_x, p_y, t_pixel));
    return t_pixel & 0xFFFFFF;
  }
  // What another client reads of the clipboard under the target.
  std::string readclipboard(const char *p_target) {
    std::string t_data;
    std::atomic<bool> t_done{false};
    // An X selection is handed over by its owner, here this process, so the peer has to read on a
    // thread of its own while this one pumps events to answer it. The string is returned only
    // after the join, when the peer no longer writes to it. The 30 seconds limit the pumping, not
    // the join.
    std::thread t_thread([&]() {
      KyX11Peer t_peer;
      t_peer.read("CLIPBOARD", p_target, t_data);
      t_done = true;
    });
    auto t_start = std::chrono::steady_clock::now();
    while (!t_done && std::chrono::steady_clock::now() - t_start < std::chrono::seconds(30)) pump(0.02);
    t_thread.join();
    return t_data;
  }
};

TEST_F(ImageEditWindowTest, RotatedAndFlippedImagesDrawTurned) {
  const std::vector<uint8_t> t_png = MakeImagePng(40, 40, [](uint32_t x, uint32_t y) { return Quarters(x, y, 40); });
  addimage("Plain", t_png, KyRectangle{20, 20, 40, 40});
  addimage("Turned", t_png, KyRectangle{80, 20, 40, 40});
  addimage("Flipped", t_png, KyRectangle{140, 20, 40, 40});
  KyImage *t_free = addimage("Free", t_png, KyRectangle{40, 90, 40, 40});
  // The edits run before the window opens, so its first drawing already shows them.
  run("rotate image \"Turned\" by 90\nflip image \"Flipped\" horizontal\n"
      "set the resizeQuality of image \"Free\" to \"good\"\nrotate image \"Free\" by 30");
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.3);
  // Anticlockwise: green to the top left, yellow to the bottom left.
  EXPECT_EQ(pixel(90, 30), 0x00C000u);
  EXPECT_EQ(pixel(110, 30), 0xFFFF00u);
  EXPECT_EQ(pixel(90, 50), 0xFF0000u);
  EXPECT_EQ(pixel(110, 50), 0x0000FFu);
  // Mirrored: green and red change sides.
  EXPECT_EQ(pixel(150, 30), 0x00C000u);
  EXPECT_EQ(pixel(170, 30), 0xFF0000u);
  EXPECT_EQ(pixel(150, 50), 0xFFFF00u);
  // 40 x 40 by 30 degrees fits 55 x 55 about the same centre.
  const KyRectangle r = t_free->getrect();
  // The box of a turned square is 40 * cos 30 + 40 * sin 30 = 34.6 + 20 = 54.6, rounded up to 55.
  // The centre stays at 40 + 20 = 60, so the left edge moves to 33, and 33 + 55 / 2 is 60 again in
  // whole numbers.
  EXPECT_EQ(r.width, 55);
  EXPECT_EQ(r.height, 55);
  EXPECT_EQ(r.x + r.width / 2, 60);
  // One pixel inside the box's corner lies outside the turned square, so the card should show
  // through. The point 20,150 is bare card below all four images and gives the colour to match.
  const uint32_t t_card = pixel(r.x + 1, r.y + 1);
  EXPECT_EQ(pixel(20, 150), t_card) << "the corners outside the turned picture are transparent";
  EXPECT_TRUE(KyX11KeepScreenshot(m_display, windowof(m_stack), "image_edit_rotate_flip.png"));
}

TEST_F(ImageEditWindowTest, CopiedImagesReachAnotherClientAsPngOrTheirOwnJpeg) {
  if (access("/usr/bin/pngtopnm", X_OK) != 0) GTEST_SKIP() << "pngtopnm (netpbm) is not installed";
  // Pixels of the image's own (the legacy form) go as PNG of them.
  KyImage *t_own = place(m_stack, KyImageNew(nullptr), "Own", KyRectangle{10, 10, 4, 2});
  t_own->setparent(m_card);
  // Each pixel is four bytes, with red, green and blue in the last three. Eight pixels fill the 4
  // x 2 image; for i = 3 they are 255, 90, 140, 3, so every pixel differs and a swapped channel or
  // row would show.
  run("put empty into tData\n"
      "repeat with i = 0 to 7\n"
      "  put numToByte(255) & numToByte(i * 30) & numToByte(200 - i * 20) & numToByte(i) after tData\n"
      "end repeat\n"
      "set the imageData of image \"Own\" to tData\n"
      "copy image \"Own\"");
  const std::string t_png = readclipboard("image/png");
  ASSERT_GT(t_png.size(), 8u);
  char t_folder[] = "/tmp/ky_image_copy_XXXXXX";
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  const std::string t_path = std::string(t_folder) + "/copy.png";
  WriteFileBytes(t_path, t_png);
  // An outside decoder reads the PNG, so the check does not lean on the engine's own reader. The
  // files are removed before the status is asserted, so a failed decode leaves nothing behind.
  const ProcessOutcome t_decoded = RunProcess("/usr/bin/pngtopnm", {t_path});
  unlink(t_path.c_str());
  rmdir(t_folder);
  ASSERT_EQ(t_decoded.status, 0) << t_decoded.err;
  std::istringstream t_header(t_decoded.out);
  std::string t_magic;
  int t_width = 0, t_height = 0, t_max = 0;
  t_header >> t_magic >> t_width >> t_height >> t_max;
  ASSERT_EQ(t_magic, "P6");
  ASSERT_EQ(t_width, 4);
  ASSERT_EQ(t_height, 2);
  // The samples are the last 8 * 3 = 24 bytes. Counting from the end avoids having to know how
  // long the text header is.
  const std::string t_rgb = t_decoded.out.substr(t_decoded.out.size() - 24);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(static_cast<uint8_t>(t_rgb[i * 3]), i * 30) << i;
    EXPECT_EQ(static_cast<uint8_t>(t_rgb[i * 3 + 1]), 200 - i * 20) << i;
    EXPECT_EQ(static_cast<uint8_t>(t_rgb[i * 3 + 2]), i) << i;
  }

  // JPEG bytes go as they are.
  KyBitmap *t_bitmap = nullptr;
  ASSERT_TRUE(KyBitmapCreate(16, 8, t_bitmap));
  // Doubling y maps the 8 rows onto the 16 of Quarters: row 4 becomes 8, which is where the lower
  // colours start.
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 16; x++) KyBitmapSetPixel(t_bitmap, x, y, Quarters(x, y * 2, 16));
  KyStream *t_stream = KyStreamCreateGrowable();
  uint32_t t_count = 0;
  ASSERT_TRUE(KyImageExportJpeg(t_bitmap, nullptr, t_stream, t_count));
  KyBitmapDestroy(t_bitmap);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  ASSERT_EQ(KyStreamTakeBuffer(t_stream, t_bytes, t_length), kKyStreamDone);
  // The bytes are copied into the vector first because the buffer taken from the stream is freed
  // by hand on the next line.
  const std::vector<uint8_t> t_jpeg(static_cast<uint8_t *>(t_bytes), static_cast<uint8_t *>(t_bytes) + t_length);
  KyMemoryFree(t_bytes);
  addimage("Photo", t_jpeg, KyRectangle{40, 10, 16, 8});
  run("copy image \"Photo\"");
  EXPECT_EQ(readclipboard("image/jpeg"), std::string(t_jpeg.begin(), t_jpeg.end()));
  // A lone selected image cut goes the same way.
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  // Copying Own first puts another picture on the clipboard, so the JPEG found afterwards must
  // come from the cut and not from the earlier copy of Photo.
  run("select image \"Own\"\ncopy\nselect image \"Photo\"\ncut");
  EXPECT_EQ(t_own->getparent(), m_card);
  EXPECT_EQ(readclipboard("image/jpeg"), std::string(t_jpeg.begin(), t_jpeg.end()));
  // Only Own is left: copying kept it on the card, while cutting took Photo away.
  run("global gLog\nput the number of images into gLog");
  EXPECT_EQ(takelog(), "1");
  // The selection lists outlive the fixture's objects, so they are emptied before teardown.
  KySelectionListsReset();

}

TEST_F(ImageEditWindowTest, APictureAnotherClientCopiedPastesAsANewImage) {
  const std::vector<uint8_t> t_png = MakeImagePng(6, 4, [](uint32_t x, uint32_t) { return x < 3 ? 0xFF00FF00u : 0u; });
  const std::string t_bytes(t_png.begin(), t_png.end());
  std::atomic<bool> t_owned{false}, t_stop{false};
  // The peer owns the clipboard and serves requests on its own thread, because the paste below
  // waits in this one for the bytes. The wait on t_owned keeps the paste from running before there
  // is an owner.
  std::thread t_thread([&]() {
    KyX11Peer t_peer;
    t_owned = t_peer.own("CLIPBOARD", {{"image/png", t_bytes}});
    t_peer.serve(t_stop);
  });
  while (!t_owned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(m_harness.setglobal("gPng", t_bytes));
  // The new image must keep the peer's PNG bytes exactly, not merely the same pixels, and paste
  // must leave a description starting with "image" in it.
  ASSERT_TRUE(m_harness.load("global gLog, gPng\non t\npaste\n"
                             "put the number of images && the width of image 1 & \"x\" & the height of image 1 && "
                             "(the text of image 1 is gPng) && (word 1 of it is \"image\") into gLog\nend t\n"));
  KyScriptOutcome t_out = m_harness.call("t");
  // The thread is stopped and joined before the outcome is asserted: an assertion that returned
  // earlier would destroy a joinable std::thread, which ends the process.
  t_stop = true;
  t_thread.join();
  ASSERT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(takelog(), "1 6x4 true true");
}

TEST_F(ImageEditWindowTest, AnImageBecomesTheCursorNoLargerThanTheScreensSize) {
  const std::vector<uint8_t> t_png = MakeImagePng(64, 32, [](uint32_t x, uint32_t y) {
    return x < 32 ? 0xFFFF0000u : y < 16 ? 0xFF0000FFu : 0x00000000u;
  });
  KyImage *t_image = addimage("Pointer", t_png, KyRectangle{200, 100, 64, 32});
  ASSERT_GT(t_image->getid(), 28u);
  ASSERT_TRUE(m_stack->openrect(m_stack->getrect(), kKyStackModeCurrent, nullptr, 0, 0));
  ASSERT_TRUE(waitformapped(m_stack, true));
  pump(0.2);
  m_screen->resetcursors();
  ASSERT_TRUE(Kyalphacursors);
  // The server's best size is larger; a screen of 32 halves this image.
  KyScopedRestore<uint16_t> t_side(Kycursorsize, 32);
  // The server reports the cursor shown at the pointer, so the pointer has to be over the card
  // before the cursor is set.
  movetocard(20, 20);
  // Fitting 64 x 32 into 32 halves everything, the hot spot included: 10,6 becomes 5,3.
  run("set the hotSpot of image \"Pointer\" to 10,6\nset the lockCursor to true\n"
      "set the cursor to the id of image \"Pointer\"");
  pump(0.2);
  XFixesCursorImage *t_shown = XFixesGetCursorImage(m_display);
  ASSERT_NE(t_shown, nullptr);
  EXPECT_EQ(t_shown->width, 32);
  EXPECT_EQ(t_shown->height, 16);
  EXPECT_EQ(t_shown->xhot, 5);
  EXPECT_EQ(t_shown->yhot, 3);
  // The indices assume rows of 32, so they are read only when the size is right. Index 20 is x 20
  // of the top row, from source x 40, which is blue; row 15 at x 20 comes from about 40,30, in the
  // clear quarter.
  if (t_shown->width == 32 && t_shown->height == 16) {
    EXPECT_EQ(t_shown->pixels[0] & 0xFFFFFFFFu, 0xFFFF0000u);
    EXPECT_EQ(t_shown->pixels[20] & 0xFFFFFFFFu, 0xFF0000FFu);
    EXPECT_EQ(t_shown->pixels[15 * 32 + 20] & 0xFFFFFFFFu, 0u);
  }
  XFree(t_shown);
  {
    // A screen without colour or alpha cursors gets black, white and clear.
    KyScopedRestore<bool> t_colour(Kycolorcursors, false), t_alpha(Kyalphacursors, false),
        t_black_white(Kymonochromecursors, true);
    // The cursor is set again so that it is built anew under the changed flags.
    run("set the cursor to the id of image \"Pointer\"");
    pump(0.2);
    t_shown = XFixesGetCursorImage(m_display);
    ASSERT_NE(t_shown, nullptr);
    EXPECT_EQ(t_shown->width, 32);
    bool t_two_colours = true, t_black = false, t_white = false;
    for (int i = 0; i < t_shown->width * t_shown->height; i++) {
      const uint32_t t_pixel = static_cast<uint32_t>(t_shown->pixels[i]);
      t_two_colours = t_two_colours && (t_pixel == 0 || t_pixel == 0xFF000000u || t_pixel == 0xFFFFFFFFu);
      t_black = t_black || t_pixel == 0xFF000000u;
      t_white = t_white || t_pixel == 0xFFFFFFFFu;
    }
    // Both colours must occur, since a cursor all black or all white would also pass the test of
    // allowed values.
    EXPECT_TRUE(t_two_colours && t_black && t_white);
    EXPECT_EQ(t_shown->pixels[15 * 32 + 20] & 0xFFFFFFFFu, 0u);
    XFree(t_shown);
  }
  // Back to no cursor of an image: the next one made replaces it.
  run("set the cursor to arrow\nset the lockCursor to false");
  EXPECT_EQ(Kyscriptimagecursor, nullptr);
  // The default cursor shows over the card while the script sets none.
  run("set the defaultCursor to the id of image \"Pointer\"\nset the cursor to 0");
  ASSERT_NE(Kydefaultimagecursor, nullptr);
  // The pointer moves to a new point, so the window gets a motion event and the cursor is chosen
  // again.
  movetocard(30, 30);
  pump(0.2);
  t_shown = XFixesGetCursorImage(m_display);
  ASSERT_NE(t_shown, nullptr);
  EXPECT_EQ(t_shown->width, 32);
  // The limit of 32 holds until the test ends, so the default cursor is halved in the same way and
  // its hot spot is again at 5.
  EXPECT_EQ(t_shown->xhot, 5);
  XFree(t_shown);
  run("set the defaultCursor to arrow");
  EXPECT_EQ(Kydefaultimagecursor, nullptr);
}

}  // namespace
