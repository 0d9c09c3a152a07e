// A packed installer magnifies an image headless: the "Magnify" stack is a
// stack file holding a magnifier, read through the program's own control
// maker; with no display nothing fails.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/typed_io.h"
#include "images/magnifier.h"
#include "objects/card.h"
#include "objects/dispatcher.h"
#include "objects/stack.h"
#include "script/global_settings.h"
#include "support/file_bytes.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

// Works in two halves: the objects are built and saved to a stack file in this process, then an
// installer script is run with that file's path as its argument, $1.
TEST(ImageMagnifyScriptTest, AnInstallerSetsTheMagnifyOfAnImageHeadless) {
  KyScriptHarness t_harness;
  char t_template[] = "/tmp/ky_magnify_stack_XXXXXX";
  // mkdtemp writes the final name over the X's, so the template must be a writable array, and the
  // folder name is copied only afterwards.
  ASSERT_NE(mkdtemp(t_template), nullptr);
  const std::string t_folder = t_template;
  const std::string t_path = t_folder + "/magnify.qor";
  {
    // The screen and the dispatcher live only in this block. Each global pointing at one is
    // restored before the object goes, because locals are destroyed in reverse order.
    KyScreen t_screen;
    KyScopedRestore<KyScreen *> t_saved_screen(Kyscreen, &t_screen);
    KyScopedRestore<uint32_t> t_version(Kystackfileversion, 5500);
    KyScopedRestore<bool> t_swap(Kyswapbytes, true);
    std::unique_ptr<KyDispatcher> t_dispatcher(new KyDispatcher());
    KyScopedRestore<KyDispatcher *> t_saved(Kydispatcher, t_dispatcher.get());
    // The first main stack is the installer's own, which is never saved.
    KyStack *t_stack = nullptr;
    for (const char *t_stack_name : {"Installer", "Magnify"}) {
      // The pointer is overwritten on each round, so after the loop t_stack is "Magnify", the
      // stack that gets the card and the magnifier and is saved.
      t_stack = new KyStack();
      t_stack->setname(t_stack_name);
      t_stack->setparent(Kydispatcher);
      Kydispatcher->appendstack(t_stack);
    }
    KyCard *t_card = new KyCard();
    t_card->setidfield(t_stack->newid());
    t_stack->appendcard(t_card);
    t_stack->setcurrentcardonly(t_card);
    KyMagnifier *t_magnifier = KyMagnifierNew(nullptr);
    t_magnifier->setname("Lens");
    t_magnifier->setidfield(t_stack->newid());
    t_magnifier->setrect(KyRectangle{0, 0, 800, 800});
    t_stack->appendcontrol(t_magnifier);
    t_card->newcontrol(t_magnifier);
    EXPECT_EQ(Kydispatcher->savestackfile(t_stack, t_path.c_str()), kKyDispatcherFileDone);
  }
  const ProcessOutcome t_run = RunInstallerScript(
      "script \"T\"\n"
      "on startUp\n"
      "  put the number of controls of stack $1 & \":\" & the short name of control 1 of stack $1 & return "
      "after tOut\n"
      "  create invisible stack \"W\"\n"
      "  set the defaultStack to \"W\"\n"
      "  create image \"I\"\n"
      "  set the rect of image \"I\" to 0,0,100,60\n"
      "  set the magnify of image \"I\" to true\n"
      "  put the magnify of image \"I\" && the maxWidth of stack \"Magnify\" && the maxHeight of stack "
      "\"Magnify\" && the width of stack \"Magnify\" && the height of stack \"Magnify\" & return after tOut\n"
      "  put \"[\" & the openStacks & \"]\" & return after tOut\n"
      "  try\n"
      "    set the magnify of image \"I\" to \"maybe\"\n"
      "  catch tError\n"
      "    put item 1 of line 1 of tError & return after tOut\n"
      "  end try\n"
      "  set the magnify of image \"I\" to false\n"
      "  put the magnify of image \"I\" & return after tOut\n"
      "  put tOut\n"
      "  quit 0\n"
      "end startUp\n",
      {t_path});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // "1:Lens" shows that the saved magnifier was read back. The image is 100 x 60 and is enlarged
  // eight times, hence the limits of 800 and 480, while the palette itself stays at 32 * 8 = 256 a
  // side. The empty brackets mean that no stack counts as open, and 352 is the first item of the
  // error that "maybe" raises.
  EXPECT_EQ(t_run.out, "1:Lens\ntrue 800 480 256 256\n[]\n352\nfalse\n") << t_run.err;
  RemoveTree(t_folder);
}

}  // namespace
