// The style of a stack's window: the native style words that the window
// mode, the decorations and the flags give (computed as the stack's own
// description of its window, so scripts and tests see the same words on
// every platform), and what those words become on an X window: its hints,
// its window type, its decorations, whether the window manager sees it.
//
// Everything here is pure: no display is needed to compute a style.
#ifndef KY_PLATFORM_WINDOWS_STACK_WINDOW_STYLE_H
#define KY_PLATFORM_WINDOWS_STACK_WINDOW_STYLE_H

#include <cstdint>

// Style word bits.
enum : uint32_t {
  kKyWindowStylePopup = 0x80000000,
  kKyWindowStyleCaption = 0x00C00000,
  kKyWindowStyleSystemMenu = 0x00080000,
  kKyWindowStyleThickFrame = 0x00040000,
  kKyWindowStyleMinimizeBox = 0x00020000,
  kKyWindowStyleMaximizeBox = 0x00010000,
  kKyWindowStyleOverlapped = 0x00CF0000,
  kKyWindowStyleFrameBits = 0x00CF0000,
};

// Extended style word bits.
enum : uint32_t {
  kKyWindowExStyleDialogFrame = 0x1,
  kKyWindowExStyleTopmost = 0x8,
  kKyWindowExStyleTransparent = 0x20,
  kKyWindowExStyleToolWindow = 0x80,
  kKyWindowExStyleAppWindow = 0x40000,
  kKyWindowExStyleLayered = 0x80000,
  kKyWindowExStyleEdgeBits = 0x20301,
};

// Decoration word bits.
enum : uint16_t {
  kKyDecorationTitle = 0x01,
  kKyDecorationMenu = 0x02,
  kKyDecorationMinimize = 0x04,
  kKyDecorationMaximize = 0x08,
  kKyDecorationClose = 0x10,
  kKyDecorationCloseAlternate = 0x20,
  kKyDecorationNoMenuClass = 0x80,
  kKyDecorationAlwaysOnTop = 0x100,
  kKyDecorationTaskbarButton = 0x400,
};

// What of the stack decides the style.
struct KyStackWindowLook {
  uint32_t mode;
  uint16_t decorations;
  bool custom_decorations;
  bool resizable;
  // The window shape is an alpha mask (not a region).
  bool mask_shape;
  // 0-100, 100 opaque.
  uint8_t opacity;
  bool ignore_mouse;
};

struct KyStackWindowStyle {
  uint32_t style;
  uint32_t extended_style;
};

KyStackWindowStyle KyStackWindowStyleCompute(const KyStackWindowLook &p_look);

// The window's class name: "KyWinClassW" (titled in Unicode) or
// "KyWinClass" for the window modes below pulldown, "KyPopupWinClass" above.
// The menu class needs the native theme, which this platform lacks.
const char *KyStackWindowClassName(uint32_t p_mode, uint32_t p_runtime_behaviour);

// _NET_WM_WINDOW_TYPE values.
enum KyX11WindowType : uint32_t {
  kKyX11WindowTypeNormal,
  kKyX11WindowTypeDialog,
  kKyX11WindowTypeUtility,
  kKyX11WindowTypeDropdownMenu,
  kKyX11WindowTypePopupMenu,
  kKyX11WindowTypeTooltip,
  kKyX11WindowTypeCombo,
};

// The atom name of a window type.
const char *KyX11WindowTypeAtomName(KyX11WindowType p_type);

// Motif hint bits (the layout every window manager reads).
enum : uint32_t {
  kKyMotifHintsFunctions = 1,
  kKyMotifHintsDecorations = 2,
  kKyMotifFunctionResize = 2,
  kKyMotifFunctionMove = 4,
  kKyMotifFunctionMinimize = 8,
  kKyMotifFunctionMaximize = 16,
  kKyMotifFunctionClose = 32,
  kKyMotifDecorBorder = 2,
  kKyMotifDecorResizeH = 4,
  kKyMotifDecorTitle = 8,
  kKyMotifDecorMenu = 16,
  kKyMotifDecorMinimize = 32,
  kKyMotifDecorMaximize = 64,
};

// The X side of a style.
struct KyX11WindowTraits {
  KyX11WindowType type;
  uint32_t motif_functions;
  uint32_t motif_decorations;
  // Menus are placed and stacked by the engine, not the window manager.
  bool override_redirect;
  bool above;
  bool skip_taskbar;
  bool modal;
  // Kept over an owner window (WM_TRANSIENT_FOR).
  bool transient;
  // Needs a 32-bit visual with alpha.
  bool argb;
  // Input passes through the window (an empty input shape).
  bool input_transparent;
};

KyX11WindowTraits KyX11WindowTraitsFromStyle(const KyStackWindowLook &p_look, const KyStackWindowStyle &p_style);

#endif
