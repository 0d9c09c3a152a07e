// flip, rotate and crop run as script text by a packed installer: the
// pixels that land where, the angles the command rounds, the rectangle it
// cuts to, images that show a file, and the errors.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "builtins/transform_commands.h"
#include "support/installer_run.h"

namespace {

// Handlers of the test stacks: an image "I" of w x h whose pixel (x, y) has
// red x and green y, and the red,green of a pixel.
const char kHelpers[] =
    "on makeImage w, h, x0, y0\n"
    "  create image \"I\"\n"
    "  set the rect of image \"I\" to x0, y0, x0 + w, y0 + h\n"
    "  put empty into tData\n"
    "  repeat with y = 0 to h - 1\n"
    "    repeat with x = 0 to w - 1\n"
    "      put numToByte(255) & numToByte(x) & numToByte(y) & numToByte(7) after tData\n"
    "    end repeat\n"
    "  end repeat\n"
    "  set the imageData of image \"I\" to tData\n"
    "end makeImage\n"
    "function px x, y\n"
    "  put the imageData of image \"I\" into tData\n"
    "  put (y * the width of image \"I\" + x) * 4 into o\n"
    "  return byteToNum(byte o + 2 of tData) & \",\" & byteToNum(byte o + 3 of tData)\n"
    "end px\n"
    "function sz\n"
    "  return the width of image \"I\" & \"x\" & the height of image \"I\"\n"
    "end sz\n"
    "function ownCodes pList\n"
    "  repeat for each line tLine in pList\n"
    "    if item 1 of tLine is among the items of \"72,73,133,134,135,136,137,138,210,211,352,353,513,514,515\" "
    "then put item 1 of tLine & \"/\" after tCodes\n"
    "  end repeat\n"
    "  if tCodes is empty then return \"ok\"\n"
    "  return char 1 to -2 of tCodes\n"
    "end ownCodes\n"
    // The command's own errors when it runs, and when it is compiled.
    "function fails pCommand\n"
    "  try\n"
    "    do pCommand\n"
    "  catch tError\n"
    "    return ownCodes(tError)\n"
    "  end try\n"
    "  return \"ok\"\n"
    "end fails\n"
    "function parseFails pCommand\n"
    "  set the script of image \"I\" to \"on t\" & return & pCommand & return & \"end t\"\n"
    "  return ownCodes(the result)\n"
    "end parseFails\n";

// Wraps the body in a startUp handler, so p_body must be whole script lines, each ending in a
// newline, that leave their answer in tOut. The final put writes tOut to standard output with a
// newline after it, which is why each expected text ends in \n. The helpers come after startUp in
// the same script, so a body can call makeImage, px, sz, fails and parseFails. The arguments reach
// the script as $1 and so on.
std::string RunScript(const std::string &p_body, const std::vector<std::string> &p_arguments = {}) {
  const ProcessOutcome t_run = RunInstallerScript(std::string("script \"T\"\non startUp\n"
                                                              "  create invisible stack \"W\"\n"
                                                              "  set the defaultStack to \"W\"\n") +
                                                      p_body + "  put tOut\nend startUp\n" + kHelpers,
                                                  p_arguments);
  // Not fatal: a script that stops early shows its error text here, and the caller still compares
  // whatever output there was.
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  return t_run.out;
}

// Each pixel carries its own source position, so px names where it came from. A turn by 90 is
// counterclockwise: new (x, y) is old (w - 1 - y, x), so in a 3x2 image (1, 2) comes from (3 - 1 -
// 2, 1) = (0, 1).
TEST(TransformCommands, QuarterTurnsTakeEachCornerFromTheRightPlace) {
  // The turns add up on one image until it is deleted and made again, so that 450 starts from
  // unturned pixels. The third turn leaves out "by", which the command accepts as well.
  EXPECT_EQ(RunScript("  makeImage 3, 2, 0, 0\n"
                "  rotate image \"I\" by 90\n"
                "  put sz() && px(0, 0) && px(1, 2) into tOut\n"
                "  rotate image \"I\" by 90\n"
                "  put return & sz() && px(0, 0) after tOut\n"
                "  rotate image \"I\" 90\n"
                "  put return & sz() && px(0, 0) after tOut\n"
                "  delete image \"I\"\n"
                "  makeImage 3, 2, 0, 0\n"
                "  rotate image \"I\" by 450\n"
                "  put return & sz() && px(0, 0) after tOut\n"
                "  rotate image \"I\" by -90\n"
                "  put return & sz() && px(0, 0) after tOut\n"
                "  rotate image \"I\" by 359.5\n"
                "  rotate image \"I\" by 0.4\n"
                "  put return & sz() && px(0, 0) after tOut\n"),
            "2x3 2,0 0,1\n"  // 90: (0,0) from (2,0), (1,2) from (0,1)
            "3x2 2,1\n"      // 180 in all: from (2,1)
            "2x3 0,1\n"      // 270 in all: from (0,1)
            "2x3 2,0\n"      // 450 is 90
            "3x2 0,0\n"      // and -90 turns it back
            "3x2 0,0\n");    // 359.5 and 0.4 round to nothing
}

// The turned box is 100 cos 30 + 50 sin 30 = 111.6 wide and 50 cos 30 + 100 sin 30 = 93.3 high,
// rounded up to 112x94. Script bytes count from 1, so byte 112 * 47 + 56 is row 47, column 55,
// next to the centre and opaque, while byte 1 is a corner that the turned picture leaves
// transparent.
TEST(TransformCommands, FreeRotationGrowsTheImageAboutItsCentre) {
  EXPECT_EQ(RunScript("  makeImage 100, 50, 0, 0\n"
                "  put the loc of image \"I\" into tLoc\n"
                "  rotate image \"I\" by 30\n"
                "  put sz() && (the loc of image \"I\" is tLoc) into tOut\n"
                "  put the alphaData of image \"I\" into tAlpha\n"
                "  put return & byteToNum(byte 1 of tAlpha) && byteToNum(byte 112 * 47 + 56 of tAlpha) after tOut\n"
                "  set the lockLoc of image \"I\" to true\n"
                "  rotate image \"I\" by 90\n"
                "  put return & sz() after tOut\n"),
            "112x94 true\n0 255\n112x94\n");  // a locked image keeps its rectangle
}

// The rectangle is in card coordinates, not image ones: with the image at 10,10, a crop to
// 30,40,80,60 starts at source pixel (30 - 10, 40 - 10) = (20, 30) and ends at (69, 49). Later
// crops count from where the previous one left the image, so 35,45 is still source (25, 35). The
// last crop is larger than the single pixel left, and the image takes the full 40x40 rectangle.
TEST(TransformCommands, CropCutsToTheCardRectangle) {
  EXPECT_EQ(RunScript("  makeImage 100, 100, 10, 10\n"
                "  set the hotSpot of image \"I\" to 50, 50\n"
                "  crop image \"I\" to 30, 40, 80, 60\n"
                "  put the rect of image \"I\" && px(0, 0) && px(49, 19) && the hotSpot of image \"I\" into tOut\n"
                "  crop image \"I\" to 35, 45, 35, 50\n"
                "  put return & sz() && px(0, 0) after tOut\n"
                "  crop image \"I\" to 40, 50, 30, 40\n"
                "  put return & sz() after tOut\n"
                "  crop image \"I\" 20,30,60,70\n"
                "  put return & sz() && the rect of image \"I\" after tOut\n"),
            "30,40,80,60 20,30 69,49 25,10\n"  // the source pixels from (20,30) on; a centred hot spot
            "1x5 25,35\n"                // right = left keeps one column
            "1x1\n"                      // inverted: one pixel
            "40x40 20,30,60,70\n");
}

// The left flip and the half turn together swap the two rows, so the second row of alphas, 255, 1,
// 254, comes out on top, and the crop keeps its first two pixels. A path that multiplied colours
// by alpha and divided again would lose the red of the alpha 1 pixel, since 1 * 1 / 255 rounds to
// 0.
TEST(TransformCommands, FlipMirrorsPixelsAndPartialAlphaKeepsItsColours) {
  EXPECT_EQ(RunScript("  makeImage 3, 2, 0, 0\n"
                "  flip image \"I\" horizontal\n"
                "  put px(0, 0) && px(2, 1) into tOut\n"
                "  flip image \"I\" down\n"
                "  put return & px(0, 0) after tOut\n"
                "  set the alphaData of image \"I\" to numToByte(3) & numToByte(128) & numToByte(0) & "
                "numToByte(255) & numToByte(1) & numToByte(254)\n"
                "  flip image \"I\" left\n"
                "  rotate image \"I\" by 180\n"
                "  crop image \"I\" to 0, 0, 2, 1\n"
                "  put return & px(0, 0) && px(1, 0) && byteToNum(byte 1 of the alphaData of image \"I\") after tOut\n"),
            "2,0 0,1\n"
            "2,1\n"
            "2,0 1,0 255\n");  // the pixel of alpha 1 keeps red 1
}

// Crop and rotate are refused with 136 and 514, while flip changes only what is shown. The file's
// bytes are read before and after to prove that nothing is written back to it.
TEST(TransformCommands, ImagesShowingAFileAreOnlyFlippedAsShown) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the Xs in
  // place.
  char t_folder[] = "/tmp/ky_transform_XXXXXX";
  // Fatal, since the script would otherwise export its picture to a folder that does not exist.
  ASSERT_NE(mkdtemp(t_folder), nullptr);
  EXPECT_EQ(RunScript("  makeImage 3, 2, 0, 0\n"
                      "  export image \"I\" to file ($1 & \"/p.png\") as png\n"
                      "  delete image \"I\"\n"
                      "  put url (\"binfile:\" & $1 & \"/p.png\") into tBefore\n"
                      "  create image \"I\"\n"
                      "  set the fileName of image \"I\" to ($1 & \"/p.png\")\n"
                      "  put fails(\"crop image I to 0,0,5,5\") && fails(\"rotate image I by 90\") into tOut\n"
                      "  put return & fails(\"flip image I horizontal\") && px(0, 0) && px(2, 1) after tOut\n"
                      "  flip image \"I\" right\n"
                      "  put return & px(0, 0) && (the fileName of image \"I\" ends with \"p.png\") after tOut\n"
                      "  put return & (url (\"binfile:\" & $1 & \"/p.png\") is tBefore) after tOut\n",
                      {t_folder}),
            "136 514\n"
            "ok 2,0 0,1\n"  // shown mirrored
            "0,0 true\n"    // and back
            "true\n");      // the file's own bytes untouched
  // Reached even when the comparison above fails, because EXPECT_EQ does not leave the test, so
  // the folder is removed either way.
  const std::string t_clean = std::string("rm -rf '") + t_folder + "'";
  EXPECT_EQ(system(t_clean.c_str()), 0);
}

// Here fails runs a command through do, and parseFails compiles it inside a handler and reads the
// result. Both keep just the codes listed in ownCodes, so "ok" means that none of those came up,
// not that the command did its work.
TEST(TransformCommands, ErrorsNameWhatWentWrong) {
  // A missing image gives 210 for flip, 513 for rotate and 135 for crop. An angle of "x" gives
  // 515, a rectangle of two items 138, and a rectangle whose expression cannot be evaluated 137.
  // The compile errors tell a missing object (352, 72) from a missing value after "by" or "to"
  // (353, 73).
  EXPECT_EQ(RunScript("  makeImage 2, 2, 0, 0\n"
                "  put fails(\"flip image 9 up\") into tOut\n"
                "  put return & fails(\"rotate image 9 by 10\") && fails(\"rotate image I by \" & quote & \"x\" & quote) "
                "&& fails(\"rotate by 12\") after tOut\n"
                "  put return & fails(\"crop image 9 to 1,1,2,2\") && fails(\"crop image I to \" & quote & \"1,2\" & quote) "
                "&& fails(\"crop to 1,2,3,4\") after tOut\n"
                "  put return & parseFails(\"flip image I sideways\") && parseFails(\"flip\") after tOut\n"
                "  put return & parseFails(\"rotate image\") && parseFails(\"crop image\") after tOut\n"
                "  put return & parseFails(\"rotate image I by\") && parseFails(\"crop image I to\") after tOut\n"
                "  put return & fails(\"crop image I to noSuchFunction()\") after tOut\n"),
            "210\n"
            "513 515 ok\n"
            "135 138 ok\n"
            "134 134\n"
            "352 72\n"
            "353 73\n"
            "137\n");
}

// Calls the rounding directly, without a script. The angle is rounded first and brought into 0 to
// 359 after that: -0.5 becomes -1 and then 359, while 359.5 becomes 360 and then 0.
TEST(TransformCommands, AnglesRoundHalfAwayFromZero) {
  struct Case {
    double angle;
    uint32_t turned;
  };
  // 1e20 is exact as a double and leaves 280 when divided by 360. It is beyond the range of a
  // 64-bit integer, so the reduction cannot go through a plain integer cast.
  const Case kCases[] = {{450, 90}, {-90, 270}, {0.4, 0}, {359.5, 0}, {-0.5, 359}, {719.6, 0}, {-359.5, 0}, {1e20, 280}};
  for (const Case &t_case : kCases) EXPECT_EQ(KyRotateNormalizeAngle(t_case.angle), t_case.turned) << t_case.angle;
}

}  // namespace
