// The style words a stack's mode, decorations and flags give, what they
// become on an X window, and the size limits of its hints. No display.
#include <gtest/gtest.h>

#include "objects/stack.h"
#include "platform/windows/stack_window.h"
#include "platform/windows/stack_window_style.h"

namespace {

// One row of the table: the look goes in, the two style words must come out, and the text names
// the row when a check fails.
struct StyleCase {
  const char *what;
  KyStackWindowLook look;
  uint32_t style;
  uint32_t extended_style;
};

// The arguments are in the order the tables vary them, not the order of the struct's fields:
// resizable comes second here but fourth in KyStackWindowLook. The struct is filled by position,
// so a change to its field order has to be repeated here. The defaults describe a plain stack: no
// custom decorations, no mask, full opacity, taking the mouse.
KyStackWindowLook Look(uint32_t p_mode, bool p_resizable, bool p_custom = false, uint16_t p_decorations = 0,
                       bool p_mask = false, uint8_t p_opacity = 100, bool p_ignore_mouse = false) {
  return KyStackWindowLook{p_mode, p_decorations, p_custom, p_resizable, p_mask, p_opacity, p_ignore_mouse};
}

TEST(StackWindowStyle, WordsFollowModeDecorationsAndFlags) {
  // The rows are best read in pairs. A fixed toplevel loses 0x00050000 against a resizable one
  // (0x00CF0000 to 0x00CA0000), while a modeless stack differs by 0x00040000 alone (0x80CE0800 to
  // 0x80CA0800). Popup is passed as resizable and still gets the same words as pulldown, so the
  // flag has no effect there. Ignoring the mouse gives 0x80020: the 0x80000 that translucency also
  // sets, plus 0x20.
  const StyleCase t_cases[] = {
      {"toplevel, resizable", Look(kKyStackModeToplevel, true), 0x00CF0000, 0},
      {"toplevel, fixed size: no thick frame, no maximise box", Look(kKyStackModeToplevel, false), 0x00CA0000, 0},
      {"locked toplevel", Look(kKyStackModeToplevelLocked, true), 0x00CF0000, 0},
      {"modeless, fixed size", Look(kKyStackModeModeless, false), 0x80CA0800, 0x80},
      {"modeless, resizable", Look(kKyStackModeModeless, true), 0x80CE0800, 0x80},
      {"palette, resizable", Look(kKyStackModePalette, true), 0x00CE0000, 0x80},
      {"drawer", Look(kKyStackModeDrawer, false), 0x00CA0000, 0x80},
      {"modal, fixed size", Look(kKyStackModeModal, false), 0x80C00880, 0x81},
      {"sheet, resizable", Look(kKyStackModeSheet, true), 0x80C40880, 0x81},
      {"pulldown", Look(kKyStackModePulldown, false), 0x80000000, 0x88},
      {"popup", Look(kKyStackModePopup, true), 0x80000000, 0x88},
      {"tooltip", Look(kKyStackModeTooltip, false), 0x80000000, 0x88},
      {"custom, no frame decorations: popup tool window whatever the mode",
       Look(kKyStackModeModal, true, true, kKyDecorationClose), 0x80000000, 0x80},
      {"custom title only, fixed size", Look(kKyStackModeToplevel, false, true, kKyDecorationTitle), 0x00C00000, 0},
      {"custom title, always on top, resizable",
       Look(kKyStackModeToplevel, true, true, kKyDecorationTitle | kKyDecorationAlwaysOnTop), 0x00C40000, 0x8},
      {"custom minimise adds the system menu", Look(kKyStackModeToplevel, false, true, kKyDecorationMinimize),
       0x000A0000, 0},
      {"custom title and taskbar button, palette",
       Look(kKyStackModePalette, false, true, kKyDecorationTitle | kKyDecorationTaskbarButton), 0x00C00000,
       0x40080},
      {"custom menu only, modal, resizable: no caption",
       Look(kKyStackModeModal, true, true, kKyDecorationMenu), 0x00040880, 0x1},
      {"mask shape drops the frame for a layered popup", Look(kKyStackModeToplevel, true, false, 0, true),
       0x80000000, 0x80000},
      {"mask shape on a modal clears the dialog frame", Look(kKyStackModeModal, false, false, 0, true), 0x80000880,
       0x80080},
      {"translucent", Look(kKyStackModeToplevel, true, false, 0, false, 50), 0x00CF0000, 0x80000},
      {"ignoring the mouse", Look(kKyStackModeToplevel, true, false, 0, false, 100, true), 0x00CF0000, 0x80020},
  };
  for (const StyleCase &t_case : t_cases) {
    KyStackWindowStyle t_style = KyStackWindowStyleCompute(t_case.look);
    EXPECT_EQ(t_style.style, t_case.style) << t_case.what;
    EXPECT_EQ(t_style.extended_style, t_case.extended_style) << t_case.what;
  }
}

// Takes the same computation through a live stack's fields instead of a hand-made look. The stack
// has no window, and none is needed to work out the words.
TEST(StackWindowStyle, StackFieldsReachTheStyleWords) {
  KyStack t_stack;
  t_stack.setmode(kKyStackModeModeless);
  t_stack.setflag(false, kKyStackFlagResizable);
  uint32_t t_style = 0, t_extended = 0;
  KyX11StackWindowsGet()->getwindowstyle(t_stack, t_style, t_extended);
  EXPECT_EQ(t_style, 0x80CA0800u);
  EXPECT_EQ(t_extended, 0x80u);
  // Custom decorations switched on with none chosen take the frame away, so the modeless word
  // 0x80CA0800 shrinks to the bare 0x80000000. An opacity of 40 then adds 0x80000 to the 0x80
  // already in the extended word, giving 0x80080.
  t_stack.setflag(true, kKyStackFlagDecorations);
  t_stack.setdecorations(0);
  t_stack.setopacity(40);
  KyX11StackWindowsGet()->getwindowstyle(t_stack, t_style, t_extended);
  EXPECT_EQ(t_style, 0x80000000u);
  EXPECT_EQ(t_extended, 0x80080u);
}

// Here the style words are turned into what X understands. An override-redirect window is left
// alone by the window manager, which is why pulldown, popup and tooltip have it and are not
// transient, while palette, modal and sheet are managed and transient.
TEST(StackWindowStyle, TraitsOnX) {
  struct Case {
    const char *what;
    KyStackWindowLook look;
    KyX11WindowType type;
    bool override_redirect, above, skip_taskbar, modal, transient, argb;
  };
  // Palettes stay above other windows, modal and sheet do not but are marked modal. An opacity of
  // 99 is already enough to ask for an alpha channel, as a mask shape does.
  const Case t_cases[] = {
      {"toplevel", Look(kKyStackModeToplevel, true), kKyX11WindowTypeNormal, false, false, false, false, false, false},
      {"palette", Look(kKyStackModePalette, false), kKyX11WindowTypeUtility, false, true, true, false, true, false},
      {"modal", Look(kKyStackModeModal, false), kKyX11WindowTypeDialog, false, false, true, true, true, false},
      {"sheet", Look(kKyStackModeSheet, false), kKyX11WindowTypeDialog, false, false, true, true, true, false},
      {"pulldown", Look(kKyStackModePulldown, false), kKyX11WindowTypeDropdownMenu, true, true, true, false, false,
       false},
      {"popup", Look(kKyStackModePopup, false), kKyX11WindowTypePopupMenu, true, true, true, false, false, false},
      {"tooltip", Look(kKyStackModeTooltip, false), kKyX11WindowTypeTooltip, true, true, true, false, false, false},
      {"always on top", Look(kKyStackModeToplevel, false, true, kKyDecorationTitle | kKyDecorationAlwaysOnTop),
       kKyX11WindowTypeNormal, false, true, false, false, false, false},
      {"translucent", Look(kKyStackModeToplevel, true, false, 0, false, 99), kKyX11WindowTypeNormal, false, false,
       false, false, false, true},
      {"mask shape", Look(kKyStackModeToplevel, true, false, 0, true), kKyX11WindowTypeNormal, false, false, false,
       false, false, true},
  };
  for (const Case &t_case : t_cases) {
    // The look is passed twice, once directly and once as its computed style; both must come from
    // the same case, or the traits would describe a mixture.
    KyX11WindowTraits t_traits = KyX11WindowTraitsFromStyle(t_case.look, KyStackWindowStyleCompute(t_case.look));
    EXPECT_EQ(t_traits.type, t_case.type) << t_case.what;
    EXPECT_EQ(t_traits.override_redirect, t_case.override_redirect) << t_case.what;
    EXPECT_EQ(t_traits.above, t_case.above) << t_case.what;
    EXPECT_EQ(t_traits.skip_taskbar, t_case.skip_taskbar) << t_case.what;
    EXPECT_EQ(t_traits.modal, t_case.modal) << t_case.what;
    EXPECT_EQ(t_traits.transient, t_case.transient) << t_case.what;
    EXPECT_EQ(t_traits.argb, t_case.argb) << t_case.what;
  }
}

TEST(StackWindowStyle, MotifHintsFollowTheFrame) {
  KyStackWindowLook t_plain = Look(kKyStackModeToplevel, true);
  KyX11WindowTraits t_traits = KyX11WindowTraitsFromStyle(t_plain, KyStackWindowStyleCompute(t_plain));
  // A resizable toplevel has the whole set, six decorations and five functions; the cases below
  // take parts of it away.
  EXPECT_EQ(t_traits.motif_decorations, kKyMotifDecorTitle | kKyMotifDecorBorder | kKyMotifDecorMenu |
                                            kKyMotifDecorMinimize | kKyMotifDecorMaximize | kKyMotifDecorResizeH);
  EXPECT_EQ(t_traits.motif_functions, kKyMotifFunctionMove | kKyMotifFunctionResize | kKyMotifFunctionMinimize |
                                          kKyMotifFunctionMaximize | kKyMotifFunctionClose);
  // Custom decorations without either close bit: no close; a popup frame
  // has no decorations at all.
  KyStackWindowLook t_titled = Look(kKyStackModeToplevel, false, true, kKyDecorationTitle);
  t_traits = KyX11WindowTraitsFromStyle(t_titled, KyStackWindowStyleCompute(t_titled));
  EXPECT_EQ(t_traits.motif_decorations, kKyMotifDecorTitle | kKyMotifDecorBorder);
  EXPECT_EQ(t_traits.motif_functions, uint32_t(kKyMotifFunctionMove));
  // The alternate close bit brings no visible frame, so the decorations are 0, yet closing stays
  // allowed along with moving.
  KyStackWindowLook t_bare = Look(kKyStackModeToplevel, false, true, kKyDecorationCloseAlternate);
  t_traits = KyX11WindowTraitsFromStyle(t_bare, KyStackWindowStyleCompute(t_bare));
  EXPECT_EQ(t_traits.motif_decorations, 0u);
  EXPECT_EQ(t_traits.motif_functions, kKyMotifFunctionMove | kKyMotifFunctionClose);
}

// The second argument decides between "KyWinClassW" (0) and "KyWinClass" (4) for ordinary windows.
// Pulldown and tooltip get the popup class with either value.
TEST(StackWindowStyle, ClassNames) {
  EXPECT_STREQ(KyStackWindowClassName(kKyStackModeToplevel, 0), "KyWinClassW");
  EXPECT_STREQ(KyStackWindowClassName(kKyStackModeSheet, 4), "KyWinClass");
  EXPECT_STREQ(KyStackWindowClassName(kKyStackModePulldown, 0), "KyPopupWinClass");
  EXPECT_STREQ(KyStackWindowClassName(kKyStackModeTooltip, 4), "KyPopupWinClass");
}

TEST(StackWindowStyle, SizeLimitsStopAt32767) {
  // The arguments are the smallest width and height, the largest width and height, and the scale.
  // Both maxima are beyond 32767, the largest signed 16-bit value, and are cut to it.
  KyStackWindowSizeLimits t_limits = KyStackWindowSizeLimitsCompute(32, 40, 40000, 65535, 1.0);
  EXPECT_EQ(t_limits.min_width, 32);
  EXPECT_EQ(t_limits.min_height, 40);
  EXPECT_EQ(t_limits.max_width, 32767);
  EXPECT_EQ(t_limits.max_height, 32767);
  // Scaling comes before the cut: 20000 alone would fit, but doubled it is 40000 and stops at
  // 32767. The others just double, 33 to 66 and 500 to 1000.
  t_limits = KyStackWindowSizeLimitsCompute(33, 10, 20000, 500, 2.0);
  EXPECT_EQ(t_limits.min_width, 66);
  EXPECT_EQ(t_limits.max_width, 32767);
  EXPECT_EQ(t_limits.max_height, 1000);
}

}  // namespace
