// Graphics through the shipped program: a script makes graphics, sets their
// properties (errors included), clones, copies and deletes them, saves the
// stack and reads everything back from the reopened file.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "support/file_bytes.h"
#include "support/installer_run.h"

namespace {

// One script run does all the work, and the test compares its whole output as one text. The script
// collects its results in the global gOut and puts them out once at the end, so a failure part way
// through shows up as missing output rather than as one wrong line.
TEST(GraphicScriptTest, CreateSetSaveAndReopen) {
  // mkdtemp writes the folder's real name over the X characters, so the template has to be a
  // writable array and not a pointer to a literal.
  char t_template[] = "/tmp/ky_graphic_script_XXXXXX";
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  // The handler check builds its statement with do, so a refused value raises its error while the
  // script runs, inside the try, and item 1 of the error's first line is the code that gets noted.
  // The stack is deleted after saving and before it is opened again, so the later values have to
  // come from the file and not from the copy in memory. The folder reaches the script as $1.
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on check pWhat, pCode\n"
      "  global gOut\n"
      "  try\n"
      "    do \"set the\" && pWhat\n"
      "    put return & pWhat && \"ok\" after gOut\n"
      "  catch tError\n"
      "    put return & pWhat && (item 1 of line 1 of tError) after gOut\n"
      "  end try\n"
      "end check\n"
      "on startUp\n"
      "  global gOut\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create graphic \"G\"\n"
      "  put the style of graphic \"G\" && the lineSize of graphic \"G\" && the rect of graphic \"G\" into gOut\n"
      "  set the style of graphic \"G\" to \"polygon\"\n"
      "  set the points of graphic \"G\" to \"10,10\" & return & \"90,10\" & return & \"50,70\"\n"
      "  set the filled of graphic \"G\" to true\n"
      "  set the lineSize of graphic \"G\" to 3\n"
      "  set the dashes of graphic \"G\" to \"6,2\"\n"
      "  set the markerPoints of graphic \"G\" to \"-2,-2\" & return & \"2,2\"\n"
      "  set the unicodeLabel of graphic \"G\" to uniEncode(\"Zed\")\n"
      "  set the showName of graphic \"G\" to true\n"
      "  set the fillGradient[\"type\"] of graphic \"G\" to \"radial\"\n"
      "  set the fillGradient[\"ramp\"] of graphic \"G\" to \"0,255,0,0\" & return & \"1,0,0,255,128\"\n"
      "  set the miterLimit of graphic \"G\" to 3\n"
      "  check \"startAngle of graphic G to -370\"\n"
      "  check \"dashes of graphic G to 300\"\n"
      "  check \"capStyle of graphic G to pointed\"\n"
      "  check \"joinStyle of graphic G to sharp\"\n"
      "  check \"fillRule of graphic G to odd\"\n"
      "  check \"endArrow of graphic G to maybe\"\n"
      "  check \"editMode of graphic G to circle\"\n"
      "  check \"fillGradient[\" & quote & \"mirror\" & quote & \"] of graphic G to maybe\"\n"
      "  check \"fillGradient[\" & quote & \"type\" & quote & \"] of graphic G to square\"\n"
      "  check \"fillGradient[\" & quote & \"from\" & quote & \"] of graphic G to 3\"\n"
      "  check \"fillGradient[\" & quote & \"quality\" & quote & \"] of graphic G to best\"\n"
      "  check \"fillGradient[\" & quote & \"shape\" & quote & \"] of graphic G to 1\"\n"
      "  put return & the startAngle of graphic \"G\" && the arcAngle of graphic \"G\" after gOut\n"
      "  put return & the points of graphic \"G\" after gOut\n"
      "  put return & the rect of graphic \"G\" && the dashes of graphic \"G\" after gOut\n"
      "  clone graphic \"G\"\n"
      "  put return & the number of graphics && the fillGradient[\"type\"] of graphic 2 after gOut\n"
      "  delete graphic 2\n"
      "  put return & the number of graphics after gOut\n"
      "  save stack \"W\" as ($1 & \"/w.ky\")\n"
      "  delete stack \"W\"\n"
      "  go invisible stack ($1 & \"/w.ky\")\n"
      "  set the defaultStack to \"W\"\n"
      "  put return & the style of graphic \"G\" && the lineSize of graphic \"G\" && the filled of graphic \"G\" "
      "after gOut\n"
      "  put return & the points of graphic \"G\" after gOut\n"
      "  put return & the dashes of graphic \"G\" && the miterLimit of graphic \"G\" && "
      "(the unicodeLabel of graphic \"G\" is uniEncode(\"Zed\")) && the label of graphic \"G\" after gOut\n"
      "  put return & the fillGradient[\"ramp\"] of graphic \"G\" after gOut\n"
      "  put return & the fillGradient[\"type\"] of graphic \"G\" && the markerPoints of graphic \"G\" after gOut\n"
      "  put gOut\n"
      "  quit 0\n"
      "end startUp\n",
      {t_folder});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // The order follows the script. A start angle of -370 is accepted and wraps to 350 (-370 + 720),
  // while the other checked values are refused. The dashes still read 6,2 after 300 was refused,
  // so an error leaves the old value alone. The three points come back as four because setting
  // filled repeated the first one at the end. The key "shape" gives 664, unlike the codes for
  // known keys with bad values. Ramp offsets come back with five decimals, and the second stop
  // keeps its fourth colour number, 128.
  EXPECT_EQ(t_run.out,
            "rectangle 1 -64,-16,64,16\n"
            "startAngle of graphic G to -370 ok\n"
            "dashes of graphic G to 300 233\n"
            "capStyle of graphic G to pointed 665\n"
            "joinStyle of graphic G to sharp 666\n"
            "fillRule of graphic G to odd 659\n"
            "endArrow of graphic G to maybe 352\n"
            "editMode of graphic G to circle 704\n"
            "fillGradient[\"mirror\"] of graphic G to maybe 658\n"
            "fillGradient[\"type\"] of graphic G to square 660\n"
            "fillGradient[\"from\"] of graphic G to 3 662\n"
            "fillGradient[\"quality\"] of graphic G to best 663\n"
            "fillGradient[\"shape\"] of graphic G to 1 664\n"
            "350 360\n"
            "10,10\n90,10\n50,70\n10,10\n"
            "5,5,95,75 6,2\n"
            "2 radial\n"
            "1\n"
            "polygon 3 true\n"
            "10,10\n90,10\n50,70\n10,10\n"
            "6,2 3 true Zed\n"
            "0.00000,255,0,0\n1.00000,0,0,255,128\n"
            "radial -2,-2\n2,2\n")
      << t_run.err;
  // The checks above are EXPECT and not ASSERT, so the folder is removed even when they fail.
  RemoveTree(t_folder);
}

}  // namespace
