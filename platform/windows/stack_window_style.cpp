/*
 * Turns a stack's look into a pair of window style words, and those words into the traits an X11
 * window needs. KyStackWindowStyleCompute must run first, since KyX11WindowTraitsFromStyle reads
 * its result together with the same look. Within the style step the order matters: decoration bits
 * or a default frame, then the mode's rules, then always-on-top, mask or opacity, and mouse
 * handling, with later steps overriding or clearing earlier bits. No state is kept, so the same
 * input gives the same answer.
 */
#include "platform/windows/stack_window_style.h"

#include "objects/stack.h"

namespace {

// Relies on the mode values from pulldown to combo box being contiguous; the tooltip is tested
// apart from that range.
bool IsMenuMode(uint32_t p_mode) {
  return (p_mode >= kKyStackModePulldown && p_mode <= kKyStackModeComboBox) || p_mode == kKyStackModeTooltip;
}

// Custom decorations build the style from the decoration bits alone; a
// window left with no frame at all is a popup tool window and the mode has
// no say. Answers whether the mode rules still apply.
bool CustomDecorations(uint16_t p_decorations, KyStackWindowStyle &x_style) {
  if ((p_decorations & kKyDecorationTitle) != 0) x_style.style |= kKyWindowStyleCaption;
  if ((p_decorations & kKyDecorationMenu) != 0) x_style.style |= kKyWindowStyleSystemMenu;
  if ((p_decorations & kKyDecorationMinimize) != 0)
    x_style.style |= kKyWindowStyleMinimizeBox | kKyWindowStyleSystemMenu;
  if ((p_decorations & kKyDecorationMaximize) != 0)
    x_style.style |= kKyWindowStyleMaximizeBox | kKyWindowStyleSystemMenu;
  if ((p_decorations & kKyDecorationAlwaysOnTop) != 0) x_style.extended_style |= kKyWindowExStyleTopmost;
  if ((p_decorations & kKyDecorationTaskbarButton) != 0) x_style.extended_style |= kKyWindowExStyleAppWindow;
  // Only style bits count as a frame. With just always-on-top set, style is still 0, so the window
  // becomes a popup but keeps its topmost bit.
  if (x_style.style != 0) return true;
  x_style.style = kKyWindowStylePopup;
  x_style.extended_style |= kKyWindowExStyleToolWindow;
  return false;
}

// A fixed-size window loses its maximize box too, even one that custom decorations asked for; the
// system menu bit that came with it stays.
void SizeBox(bool p_resizable, KyStackWindowStyle &x_style) {
  if (p_resizable)
    x_style.style |= kKyWindowStyleThickFrame;
  else
    x_style.style &= ~(kKyWindowStyleThickFrame | kKyWindowStyleMaximizeBox);
}

void ModeRules(const KyStackWindowLook &p_look, KyStackWindowStyle &x_style) {
  bool t_titled = !p_look.custom_decorations || (p_look.decorations & kKyDecorationTitle) != 0;
  switch (p_look.mode) {
    case kKyStackModeToplevel:
    case kKyStackModeToplevelLocked:
      if (!p_look.custom_decorations) x_style.style |= kKyWindowStyleOverlapped;
      SizeBox(p_look.resizable, x_style);
      break;
    case kKyStackModeModeless:
      // For the default frame this gives 0xCA0000 | 0x80400800 = 0x80CA0800, before the size box
      // is settled.
      x_style.style |= 0x80400800;
      SizeBox(p_look.resizable, x_style);
      // Assigned, not or'ed: extended bits from the decorations are dropped here, and
      // KyStackWindowStyleCompute puts topmost back afterwards.
      x_style.extended_style = kKyWindowExStyleToolWindow;
      break;
    case kKyStackModePalette:
    case kKyStackModeDrawer:
      if (t_titled) x_style.extended_style |= kKyWindowExStyleToolWindow;
      // Unlike SizeBox this only adds the frame, so a maximize box survives on a fixed-size
      // palette or drawer.
      if (p_look.resizable) x_style.style |= kKyWindowStyleThickFrame;
      break;
    case kKyStackModeModal:
    case kKyStackModeSheet:
      // Starts the style afresh, discarding the default frame or the decoration bits; a titled
      // window gets its caption from the bits added below.
      x_style.style = 0x880;
      x_style.extended_style = kKyWindowExStyleDialogFrame;
      if (p_look.resizable) x_style.style |= kKyWindowStyleThickFrame;
      if (t_titled) {
        x_style.style |= 0x80C00000;
        x_style.extended_style |= kKyWindowExStyleToolWindow;
      }
      break;
    default:
      x_style.style = kKyWindowStylePopup;
      x_style.extended_style = kKyWindowExStyleToolWindow | kKyWindowExStyleTopmost;
      break;
  }
}

}  // namespace

KyStackWindowStyle KyStackWindowStyleCompute(const KyStackWindowLook &p_look) {
  KyStackWindowStyle t_style = {0, 0};
  bool t_mode_rules = true;
  if (p_look.custom_decorations)
    t_mode_rules = CustomDecorations(p_look.decorations, t_style);
  else
    t_style.style = 0xCA0000;
  if (t_mode_rules) ModeRules(p_look, t_style);
  // Repeated after the mode rules because some of them overwrite the extended style. It also gives
  // a resizable window its thick frame when those rules were skipped.
  if (p_look.custom_decorations && (p_look.decorations & kKyDecorationAlwaysOnTop) != 0) {
    t_style.extended_style |= kKyWindowExStyleTopmost;
    if (p_look.resizable) t_style.style |= kKyWindowStyleThickFrame;
  }
  // Has to follow the steps above, so that the frame and edge bits they set are cleared. A mask
  // takes precedence over opacity, but either one makes the window layered; opacity 100 alone does
  // not.
  if (p_look.mask_shape) {
    t_style.style = (t_style.style & ~kKyWindowStyleFrameBits) | kKyWindowStylePopup;
    t_style.extended_style = (t_style.extended_style & ~kKyWindowExStyleEdgeBits) | kKyWindowExStyleLayered;
  } else if (p_look.opacity < 100) {
    t_style.extended_style |= kKyWindowExStyleLayered;
  }
  if (p_look.ignore_mouse) t_style.extended_style |= kKyWindowExStyleLayered | kKyWindowExStyleTransparent;
  return t_style;
}

// The mode is tested first, so the behaviour bit has no effect from pulldown upwards.
const char *KyStackWindowClassName(uint32_t p_mode, uint32_t p_runtime_behaviour) {
  if (p_mode >= kKyStackModePulldown) return "KyPopupWinClass";
  return (p_runtime_behaviour & 0x4) != 0 ? "KyWinClass" : "KyWinClassW";
}

// There is no default case, so a compiler can warn about a type left out; a value outside the enum
// gets the normal name.
const char *KyX11WindowTypeAtomName(KyX11WindowType p_type) {
  switch (p_type) {
    case kKyX11WindowTypeDialog:
      return "_NET_WM_WINDOW_TYPE_DIALOG";
    case kKyX11WindowTypeUtility:
      return "_NET_WM_WINDOW_TYPE_UTILITY";
    case kKyX11WindowTypeDropdownMenu:
      return "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU";
    case kKyX11WindowTypePopupMenu:
      return "_NET_WM_WINDOW_TYPE_POPUP_MENU";
    case kKyX11WindowTypeTooltip:
      return "_NET_WM_WINDOW_TYPE_TOOLTIP";
    case kKyX11WindowTypeCombo:
      return "_NET_WM_WINDOW_TYPE_COMBO";
    case kKyX11WindowTypeNormal:
      break;
  }
  return "_NET_WM_WINDOW_TYPE_NORMAL";
}

namespace {

KyX11WindowType TypeOfMode(uint32_t p_mode) {
  switch (p_mode) {
    case kKyStackModePalette:
    case kKyStackModeDrawer:
      return kKyX11WindowTypeUtility;
    case kKyStackModeModal:
    case kKyStackModeSheet:
    case kKyStackModeModalPlaced:
      return kKyX11WindowTypeDialog;
    case kKyStackModePulldown:
    case kKyStackModeOption:
    case kKyStackModeCascade:
      return kKyX11WindowTypeDropdownMenu;
    case kKyStackModePopup:
      return kKyX11WindowTypePopupMenu;
    case kKyStackModeComboBox:
      return kKyX11WindowTypeCombo;
    case kKyStackModeTooltip:
      return kKyX11WindowTypeTooltip;
    default:
      return kKyX11WindowTypeNormal;
  }
}

// The frame the style words ask for, as Motif decorations: a popup without
// a caption has none.
uint32_t MotifDecorations(uint32_t p_style) {
  uint32_t t_decorations = 0;
  // The whole caption mask must be present; a style with only part of it gets no title from here,
  // at most a border.
  if ((p_style & kKyWindowStyleCaption) == kKyWindowStyleCaption)
    t_decorations |= kKyMotifDecorTitle | kKyMotifDecorBorder;
  else if ((p_style & 0x00800000) != 0)
    t_decorations |= kKyMotifDecorBorder;
  if ((p_style & kKyWindowStyleSystemMenu) != 0) t_decorations |= kKyMotifDecorMenu;
  if ((p_style & kKyWindowStyleMinimizeBox) != 0) t_decorations |= kKyMotifDecorMinimize;
  if ((p_style & kKyWindowStyleMaximizeBox) != 0) t_decorations |= kKyMotifDecorMaximize;
  if ((p_style & kKyWindowStyleThickFrame) != 0) t_decorations |= kKyMotifDecorResizeH | kKyMotifDecorBorder;
  return t_decorations;
}

// Follows the final style, so a fixed-size toplevel offers neither resize nor maximize. Move is
// offered regardless.
uint32_t MotifFunctions(const KyStackWindowLook &p_look, uint32_t p_style) {
  uint32_t t_functions = kKyMotifFunctionMove;
  if ((p_style & kKyWindowStyleThickFrame) != 0) t_functions |= kKyMotifFunctionResize;
  if ((p_style & kKyWindowStyleMinimizeBox) != 0) t_functions |= kKyMotifFunctionMinimize;
  if ((p_style & kKyWindowStyleMaximizeBox) != 0) t_functions |= kKyMotifFunctionMaximize;
  // Custom decorations without either close bit grey the close item.
  if (!p_look.custom_decorations ||
      (p_look.decorations & (kKyDecorationClose | kKyDecorationCloseAlternate)) != 0)
    t_functions |= kKyMotifFunctionClose;
  return t_functions;
}

}  // namespace

KyX11WindowTraits KyX11WindowTraitsFromStyle(const KyStackWindowLook &p_look, const KyStackWindowStyle &p_style) {
  KyX11WindowTraits t_traits;
  t_traits.type = TypeOfMode(p_look.mode);
  t_traits.motif_decorations = MotifDecorations(p_style.style);
  t_traits.motif_functions = MotifFunctions(p_look, p_style.style);
  // Taken from the mode, not the popup style bit: a masked or frameless toplevel is a popup by
  // style, yet stays under the window manager.
  t_traits.override_redirect = IsMenuMode(p_look.mode);
  // The mode rules give a palette no topmost bit, so it is named here.
  t_traits.above = (p_style.extended_style & kKyWindowExStyleTopmost) != 0 || p_look.mode == kKyStackModePalette;
  // The taskbar button wins: a titled palette with that decoration has both bits and is not
  // skipped.
  t_traits.skip_taskbar = (p_style.extended_style & kKyWindowExStyleToolWindow) != 0 &&
                          (p_style.extended_style & kKyWindowExStyleAppWindow) == 0;
  t_traits.modal = p_look.mode == kKyStackModeModal || p_look.mode == kKyStackModeSheet;
  t_traits.transient = t_traits.modal || p_look.mode == kKyStackModePalette || p_look.mode == kKyStackModeDrawer;
  // Read from the look because the layered bit is also set for ignore_mouse, which needs no alpha
  // visual.
  t_traits.argb = p_look.mask_shape || p_look.opacity < 100;
  t_traits.input_transparent = p_look.ignore_mouse;
  return t_traits;
}
