// Global settings of the screen, the look, sound, images and the paint
// tools. The screen answers what it knows (beeps, the pointer, displays);
// the rest is kept here for the window system, the audio output and the
// paint tools to read when they arrive.
#include <cstdio>

#include "core/color_names.h"
#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/seam.h"
#include "core/event_loop.h"
#include "core/redraw.h"
#include "core/threads.h"
#include "script/global_properties.h"
#include "script/global_properties_rows.h"
#include "script/global_settings.h"
#include "script/object_model.h"
#include "script/sound_volume.h"
#include "services/files.h"

// Keeps the settings of the screen, look, sound, images and paint tools as globals holding their
// defaults, and reads and writes them for scripts. A request reaches a reader or writer with a
// property code and a value in its context. Some writers convert and store the value themselves,
// while others run after it has been stored and only clamp it or pass on its effect. Functions
// that serve several properties choose by the code. Calls to the screen are guarded, because
// Kyscreen may be null; then a reader falls back to a fixed answer or reports the property as not
// available.
double Kyscreengamma = 2.2;
KyOwnedBlock<char> Kybackdrop;
KyRectangle Kywindowboundingrect = {0, 0, 32767, 32767};
// Each colour is held twice, as a packed RRGGBB number and as three 16-bit channels that repeat
// the byte: 0x51 in the packed form of the visited colour is 0x5151 as a channel. Change both
// forms together.
KyColor Kylinkcolor = {0x0000FF, 0, 0, 0xFFFF, kKyColorFlagsAll};
KyColor Kylinkhilitecolor = {0xFF0000, 0xFFFF, 0, 0, kKyColorFlagsAll};
KyColor Kylinkvisitedcolor = {0x511E75, 0x5151, 0x1E1E, 0x7575, kKyColorFlagsAll};
bool Kyunderlinelinks = true;
bool Kyselectintersect = false;
double Kypixelscale = 1.0;
bool Kyusepixelscaling = false;
uint16_t Kyplayloudness = 100;
uint16_t Kysoundchannel = 0;
uint16_t Kyjpegquality = 100;
uint16_t Kypaintcompression = kKyPaintCompressionRle;
KyOwnedBlock<char> Kyiconmenu;
KyOwnedBlock<char> Kystatusiconmenu;
KyOwnedBlock<char> Kystatusicontooltip;
uint32_t Kystatusicon = 0;
uint32_t Kyicon = 0;
// The three shapes are stored with the built-in offset of 100 already added, so 108, 102 and 134
// read back in a script as 8, 2 and 34.
uint32_t Kybrush = 108;
uint32_t Kyeraser = 102;
uint32_t Kyspray = 134;
KyColor Kybrushcolor = {0xFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kKyColorFlagsAll};
KyColor Kypencolor = {0x000000, 0, 0, 0, kKyColorFlagsAll};
// Zero stands for no pattern. Setting the brush or pen colour puts the matching one back to zero.
uint32_t Kybrushpattern = 0;
uint32_t Kypenpattern = 0;
uint16_t Kylinesize = 1;
bool Kyfilled = false;
bool Kyroundends = false;
uint16_t Kypolysides = 4;
uint16_t Kystartangle = 0;
uint16_t Kyarcangle = 360;
uint16_t Kyroundradius = 15;
bool Kymultiple = false;
uint16_t Kymultispace = 1;
uint16_t Kyslices = 16;
// The list and Kyndashes go together: readers loop by the count, so the count must be 0 whenever
// the list is null.
KyOwnedBlock<uint16_t[]> Kydashes;
uint16_t Kyndashes = 0;

namespace {

enum : uint16_t {
  kErrorBadPoint = 350,
  kErrorBadRectangle = 356,
  kErrorColorMap = 416,
  kErrorUmask = 462,
  kErrorPixelScale = 801,
  kErrorPixelScaleFixed = 803,
  kErrorPixelScaling = 804,
  kErrorBeep = 443,
  kErrorDashes = 233,
  kErrorBrushNotNumber = 444,
  kErrorBrushNoImage = 445,
  kErrorBrushPatternNotNumber = 446,
  kErrorBrushPatternNoImage = 447,
  kErrorPenPatternNotNumber = 458,
  kErrorPenPatternNoImage = 459,
};

// Built-in brush shapes are images 100 up; built-in patterns 136 up.
enum : uint32_t {
  // The shape limit is compared with the number as the script gave it, before the offset is added:
  // 0 to 135 are built-in and are stored as 100 to 235.
  kBuiltInShapeLimit = 136,
  kBuiltInShapeOffset = 100,
  kBuiltInPatternLimit = 300,
  kBuiltInPatternOffset = 136,
};

// The values Kylookandfeel is compared with and set to. Any other value reads back as Motif.
enum LookAndFeel : uint16_t {
  kLookMotif = 2,
  kLookMacintosh = 4,
  kLookWindows95 = 5,
};

// The colour names as written (null: read back as r,g,b).
KyOwnedBlock<char> s_accent_name;
KyOwnedBlock<char> s_hilite_name;
KyOwnedBlock<char> s_link_name;
KyOwnedBlock<char> s_link_hilite_name;
KyOwnedBlock<char> s_link_visited_name;
KyOwnedBlock<char> s_selection_handle_name;
KyOwnedBlock<char> s_brush_name;
KyOwnedBlock<char> s_pen_name;
// Null when nothing is set, since the writer stores an empty value as no text.
KyOwnedBlock<char> s_color_dialog_colors;

// Ties a property code to the colour it changes and to the name kept for reading it back. The
// pointers refer to globals, so a row owns nothing.
struct ColorSetting {
  uint16_t code;
  KyColor *color;
  KyOwnedBlock<char> *name;
};

// Reading, writing and the reset of the names all go through this table. A new colour property
// needs a row here, and a case in KyGlobalSetColor if changing it has a further effect.
const ColorSetting kColorSettings[] = {
    {kKyPropertyAccentColor, &Kyaccentcolor, &s_accent_name},
    {kKyPropertySelectionHandleColor, &Kyselectionhandlecolor, &s_selection_handle_name},
    {kKyPropertyLinkColor, &Kylinkcolor, &s_link_name},
    {kKyPropertyLinkHiliteColor, &Kylinkhilitecolor, &s_link_hilite_name},
    {kKyPropertyLinkVisitedColor, &Kylinkvisitedcolor, &s_link_visited_name},
    {kKyPropertyHiliteColor, &Kyhilitecolor, &s_hilite_name},
    {kKyPropertyBrushColor, &Kybrushcolor, &s_brush_name},
    {kKyPropertyPenColor, &Kypencolor, &s_pen_name},
};

// Null when the code has no row. The colour reader and writer then return false without adding an
// error of their own.
const ColorSetting *FindColorSetting(uint16_t p_code) {
  for (const ColorSetting &t_setting : kColorSettings)
    if (t_setting.code == p_code) return &t_setting;
  return nullptr;
}

// The question is put to the default stack, so the answer for one id can change when another stack
// becomes the default.
bool ImageExists(uint32_t p_id) {
  KyScriptObjectModel &t_objects = KyScriptObjects();
  return t_objects.stackhasimage(t_objects.defaultstack(), p_id);
}

}  // namespace

bool KyGlobalSetRedrawAll(KyGlobalRequest &) {
  KyRedrawDirtyAllStacks();
  return true;
}

// The new value is not read from the request: it is already stored when this runs, and the screen
// is only told to act on it. Without a screen the setting still succeeds.
bool KyGlobalSetRaiseWindows(KyGlobalRequest &) {
  if (Kyscreen != nullptr) Kyscreen->enactraisewindows();
  return true;
}

// No native theme can be loaded in this system, so the look is one of the
// three built-in ones.
bool KyGlobalGetLookAndFeel(KyGlobalRequest &x_request) {
  switch (Kylookandfeel) {
    case kLookMacintosh: x_request.context.setstaticcstring("Macintosh"); break;
    case kLookWindows95: x_request.context.setstaticcstring("Windows 95"); break;
    default: x_request.context.setstaticcstring("Motif"); break;
  }
  return true;
}

// Unknown words are not an error: whatever is not one of the three words tested here selects
// Motif.
bool KyGlobalSetLookAndFeel(KyGlobalRequest &x_request) {
  uint16_t t_look;
  if (KyGlobalValueIs(x_request.context, "Windows 95"))
    t_look = kLookWindows95;
  else if (KyGlobalValueIs(x_request.context, "Macintosh"))
    t_look = kLookMacintosh;
  else if (KyGlobalValueIs(x_request.context, "Appearance Manager"))
    return true;  // the native theme cannot be loaded: nothing changes
  else
    t_look = kLookMotif;
  // Setting the look that is already in use ends here, which spares a redraw of every stack.
  if (t_look == Kylookandfeel) return true;
  Kylookandfeel = t_look;
  KyRedrawDirtyAllStacks();
  return true;
}

bool KyGlobalGetScreenMouseLoc(KyGlobalRequest &x_request) {
  int16_t t_x = 0, t_y = 0;
  if (Kyscreen != nullptr) Kyscreen->querymouse(t_x, t_y);
  return x_request.context.setpoint(t_x, t_y);
}

// The point is parsed before the screen is looked at, so malformed text is reported even when
// there is no pointer to move.
bool KyGlobalSetScreenMouseLoc(KyGlobalRequest &x_request) {
  int16_t t_x, t_y;
  if (!KyPointParse(KyGlobalValueText(x_request.context), t_x, t_y)) {
    KyGlobalErrorWithValue(x_request, kErrorBadPoint);
    return false;
  }
  if (Kyscreen != nullptr) Kyscreen->setmouse(t_x, t_y);
  return true;
}

bool KyGlobalGetColorMap(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring("fixed");
  return true;
}

// The colour map reads as "fixed", and each attempt to set it fails with the same error, whatever
// the value.
bool KyGlobalSetColorMap(KyGlobalRequest &x_request) {
  KyGlobalError(x_request, kErrorColorMap);
  return false;
}

// Turns the bits per pixel into the number of colours, 2 to the power of the depth, up to 8 bits:
// depth 4 gives 16 and depth 8 gives 256. Deeper screens get a word. A missing screen counts as
// depth 0 and so lands in the default case, "millions".
bool KyGlobalGetBufferMode(KyGlobalRequest &x_request) {
  uint16_t t_depth = Kyscreen != nullptr ? Kyscreen->getdepth() : 0;
  switch (t_depth) {
    case 1: x_request.context.setstaticcstring("bw"); break;
    case 2: x_request.context.setuintnumber(4); break;
    case 4: x_request.context.setuintnumber(16); break;
    case 8: x_request.context.setuintnumber(256); break;
    case 16: x_request.context.setstaticcstring("thousands"); break;
    default: x_request.context.setstaticcstring("millions"); break;
  }
  return true;
}

// Depth 1 is black and white, so colour starts at 2 bits. Without a screen the answer is false.
bool KyGlobalGetColorWorld(KyGlobalRequest &x_request) {
  x_request.context.setboolean(Kyscreen != nullptr && Kyscreen->getdepth() > 1);
  return true;
}

bool KyGlobalGetUmask(KyGlobalRequest &x_request) {
  x_request.context.setuintnumber(0);
  return true;
}

bool KyGlobalSetUmask(KyGlobalRequest &x_request) {
  uint32_t t_mask;
  if (!KyGlobalGetUInt32(x_request, kErrorUmask, t_mask)) return false;
  KySystemUmask(t_mask);
  return true;
}

bool KyGlobalGetBackdrop(KyGlobalRequest &x_request) {
  if (Kybackdrop == nullptr) {
    x_request.context.setstaticcstring("none");
    return true;
  }
  return x_request.context.copycstring(Kybackdrop.get());
}

// A colour shows through the screen; an image or pattern id needs the
// patterns of the image layer.
bool KyGlobalSetBackdrop(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // The value is compared with the text as it was last written, so repeating a setting does not
  // configure the screen again.
  if (Kybackdrop != nullptr && t_text.isequalexact(KyStringSliceFromCString(Kybackdrop.get()))) return true;
  // "0" has to be caught here, before the number test below, or it would be refused as an image id
  // instead of removing the backdrop.
  if (t_text.length == 0 || KyGlobalValueIs(x_request.context, "none") || KyGlobalValueIs(x_request.context, "0")) {
    Kybackdrop.reset();
    if (Kyscreen != nullptr) Kyscreen->disablebackdrop(false);
    return true;
  }
  double t_number;
  // Any other number is an image or pattern id, which fails with the value in the error. The
  // current backdrop stays as it was.
  if (KyNumberParseReal(t_text, t_number, false)) return KyGlobalNotAvailable(x_request, true);
  KyColor t_color = {};
  // The parser also hands back a colour name, which is dropped: the backdrop keeps the script's
  // own text, whichever form of colour it used.
  KyOwnedBlock<char> t_unused;
  if (!KyGlobalParseColor(x_request, kKyErrorGlobalBadColor, t_color, t_unused)) return false;
  // Stored before the screen is touched, so a failed copy leaves the displayed backdrop unchanged.
  if (!KyGlobalStoreText(x_request, Kybackdrop, true)) return false;
  if (Kyscreen != nullptr) {
    Kyscreen->configurebackdrop(t_color, nullptr, nullptr);
    Kyscreen->enablebackdrop(false);
  }
  return true;
}

bool KyGlobalGetWindowBoundingRect(KyGlobalRequest &x_request) {
  return x_request.context.setrectangle(Kywindowboundingrect);
}

bool KyGlobalSetWindowBoundingRect(KyGlobalRequest &x_request) {
  int16_t t_left, t_top, t_right, t_bottom;
  if (!KyRectangleParse(KyGlobalValueText(x_request.context), t_left, t_top, t_right, t_bottom)) {
    KyGlobalErrorWithValue(x_request, kErrorBadRectangle);
    return false;
  }
  // The differences are taken in 32 bits because two 16-bit edges can lie up to 65535 apart. A
  // reversed or empty rectangle is raised to a size of 1 instead of being refused: 10,10,5,200
  // gives a width of -5, stored as 1, and a height of 190.
  int32_t t_width = int32_t{t_right} - t_left;
  int32_t t_height = int32_t{t_bottom} - t_top;
  Kywindowboundingrect = KyRectangleSet(t_left, t_top, static_cast<uint16_t>(t_width < 1 ? 1 : t_width),
                                        static_cast<uint16_t>(t_height < 1 ? 1 : t_height));
  return true;
}

// The kept name is passed along with the colour, so a colour set by name reads back by name; with
// a null name it reads as r,g,b.
bool KyGlobalGetColor(KyGlobalRequest &x_request) {
  const ColorSetting *t_setting = FindColorSetting(x_request.code);
  if (t_setting == nullptr) return false;
  return x_request.context.setcolorname(*t_setting->color, t_setting->name->get());
}

bool KyGlobalSetColor(KyGlobalRequest &x_request) {
  const ColorSetting *t_setting = FindColorSetting(x_request.code);
  if (t_setting == nullptr) return false;
  // The parser writes straight into the global colour and its name through the table row. The
  // effects below run only after it has succeeded.
  if (!KyGlobalParseColor(x_request, kKyErrorGlobalBadColor, *t_setting->color, *t_setting->name)) return false;
  // Link colours appear in the stacks, so all of them are redrawn. The handle colour only marks
  // the selection for a later redraw. A new brush or pen colour takes the place of the pattern,
  // which therefore goes back to none.
  switch (x_request.code) {
    case kKyPropertyLinkColor:
    case kKyPropertyLinkHiliteColor:
    case kKyPropertyLinkVisitedColor:
      KyRedrawDirtyAllStacks();
      break;
    case kKyPropertySelectionHandleColor:
      Kyselectionredrawpending = true;
      break;
    case kKyPropertyBrushColor:
      Kybrushpattern = 0;
      break;
    case kKyPropertyPenColor:
      Kypenpattern = 0;
      break;
    default:
      break;
  }
  return true;
}

bool KyGlobalGetSelectionMode(KyGlobalRequest &x_request) {
  x_request.context.setstaticcstring(Kyselectintersect ? "intersect" : "surround");
  return true;
}

// Every word other than "intersect" selects "surround", without an error.
bool KyGlobalSetSelectionMode(KyGlobalRequest &x_request) {
  Kyselectintersect = KyGlobalValueIs(x_request.context, "intersect");
  return true;
}

bool KyGlobalGetPixelScale(KyGlobalRequest &x_request) {
  x_request.context.setnumber(Kypixelscale);
  return true;
}

bool KyGlobalSetPixelScale(KyGlobalRequest &x_request) {
  double t_scale = 0;
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // scales.
  if (!KyNumberParseReal(t_text, t_scale, false) || !(t_scale > 0)) {
    KyGlobalErrorWithValue(x_request, kErrorPixelScale);
    return false;
  }
  // Even a valid scale is refused, with a different error: 0 reports 801 and 2 reports 803.
  // Kypixelscale is not changed here.
  KyGlobalError(x_request, kErrorPixelScaleFixed);
  return false;
}

bool KyGlobalGetSystemPixelScale(KyGlobalRequest &x_request) {
  x_request.context.setnumber(Kyscreen != nullptr ? Kyscreen->getmaxpixelscale() : 1.0);
  return true;
}

// The value is converted first so that something that is not a boolean gets its own error. A
// proper true or false is then refused as well, and Kyusepixelscaling keeps its value.
bool KyGlobalSetUsePixelScaling(KyGlobalRequest &x_request) {
  bool t_flag;
  if (!KyGlobalGetBoolean(x_request, t_flag)) return false;
  KyGlobalError(x_request, kErrorPixelScaling);
  return false;
}

// Answers for the first display in the screen's list, or 1 when there is no screen or no display.
bool KyGlobalGetScreenPixelScale(KyGlobalRequest &x_request) {
  const KyDisplayInfo *t_displays = nullptr;
  uint32_t t_count = Kyscreen != nullptr ? Kyscreen->getdisplays(t_displays, false) : 0;
  x_request.context.setnumber(t_count != 0 ? t_displays[0].pixel_scale : 1.0);
  return true;
}

// One scale per line, in the order of the screen's list; two displays at 1 and 2 give two lines.
// With no displays the answer is the single number 1.
bool KyGlobalGetScreenPixelScales(KyGlobalRequest &x_request) {
  const KyDisplayInfo *t_displays = nullptr;
  uint32_t t_count = Kyscreen != nullptr ? Kyscreen->getdisplays(t_displays, false) : 0;
  if (t_count == 0) {
    x_request.context.setnumber(1.0);
    return true;
  }
  x_request.context.clear();
  for (uint32_t i = 0; i < t_count; i++)
    if (!x_request.context.concatreal(t_displays[i].pixel_scale, kKyConcatDelimiterLineFeed, i == 0))
      return false;
  return true;
}

// Kept for the colour dialog of the window system.
bool KyGlobalGetColorDialogColors(KyGlobalRequest &x_request) {
  return KyGlobalReadText(x_request, s_color_dialog_colors.get());
}

bool KyGlobalSetColorDialogColors(KyGlobalRequest &x_request) {
  return KyGlobalStoreText(x_request, s_color_dialog_colors, true);
}

bool KyGlobalGetBeep(KyGlobalRequest &x_request) {
  if (Kyscreen == nullptr) return KyGlobalNotAvailable(x_request, false);
  Kyscreen->getbeepproperty(x_request.code, x_request.context);
  return true;
}

// The value is converted before the screen is checked, so a bad number is reported as such even
// without a screen. The screen then receives a fresh context holding the converted integer, not
// the script's own value.
bool KyGlobalSetBeep(KyGlobalRequest &x_request) {
  int32_t t_value;
  if (!KyGlobalGetInt32(x_request, kErrorBeep, t_value)) return false;
  if (Kyscreen == nullptr) return KyGlobalNotAvailable(x_request, true);
  KyEvalContext t_number;
  t_number.setnumber(t_value);
  Kyscreen->setbeepproperty(x_request.code, t_number);
  return true;
}

bool KyGlobalGetBeepSound(KyGlobalRequest &x_request) {
  if (Kyscreen == nullptr) return KyGlobalNotAvailable(x_request, false);
  return x_request.context.copycstring(Kyscreen->getbeepsound());
}

// Fails when the value has no C string or when the screen does not accept the sound; no error is
// added here in either case.
bool KyGlobalSetBeepSound(KyGlobalRequest &x_request) {
  if (Kyscreen == nullptr) return KyGlobalNotAvailable(x_request, true);
  const char *t_name = x_request.context.getcstring();
  return t_name != nullptr && Kyscreen->setbeepsound(t_name);
}

// The sound playing is heard at the new loudness at once.
bool KyGlobalSetPlayLoudness(KyGlobalRequest &) {
  // The value is already stored when this runs, so it is capped in place, 150 becoming 100. This
  // must come before the notice below, which makes the audio side take up the new loudness.
  if (Kyplayloudness > 100) Kyplayloudness = 100;
  KySeam<KySoundVolume>().volumechanged();
  return true;
}

// The property of the template audio clip, which comes with the audio
// clips.
bool KyGlobalGetPlayDestination(KyGlobalRequest &x_request) { return KyGlobalNotAvailable(x_request, false); }
bool KyGlobalSetPlayDestination(KyGlobalRequest &x_request) { return KyGlobalNotAvailable(x_request, true); }

bool KyGlobalSetJpegQuality(KyGlobalRequest &) {
  if (Kyjpegquality > 100) Kyjpegquality = 100;
  return true;
}

bool KyGlobalGetPaintCompression(KyGlobalRequest &x_request) {
  const char *t_word = "rle";
  if (Kypaintcompression == kKyPaintCompressionGif)
    t_word = "gif";
  else if (Kypaintcompression == kKyPaintCompressionJpeg)
    t_word = "jpeg";
  else if (Kypaintcompression == kKyPaintCompressionPng)
    t_word = "png";
  x_request.context.setstaticcstring(t_word);
  return true;
}

// An unrecognised word is not an error and selects "rle", which is also what the reader answers
// for any value it does not know.
bool KyGlobalSetPaintCompression(KyGlobalRequest &x_request) {
  if (KyGlobalValueIs(x_request.context, "png"))
    Kypaintcompression = kKyPaintCompressionPng;
  else if (KyGlobalValueIs(x_request.context, "jpeg"))
    Kypaintcompression = kKyPaintCompressionJpeg;
  else if (KyGlobalValueIs(x_request.context, "gif"))
    Kypaintcompression = kKyPaintCompressionGif;
  else
    Kypaintcompression = kKyPaintCompressionRle;
  return true;
}

bool KyGlobalGetImageCacheUsage(KyGlobalRequest &x_request) {
  // The render workers change the usage as they decode.
  KyMutexLock(Kyimagereplock);
  // Copied into a local so that the lock is held for the read alone and the number is set after it
  // is released.
  uint64_t t_usage = Kyimagecacheusage;
  KyMutexUnlock(Kyimagereplock);
  x_request.context.setnumber(static_cast<double>(t_usage));
  return true;
}

// Runs after the text has been stored and sends it on. The icon menu has a call of its own, while
// the status icon's menu and tooltip are sent together with the icon id, since the screen takes
// the three at once.
bool KyGlobalSetStatusText(KyGlobalRequest &x_request) {
  if (Kyscreen == nullptr) return true;
  if (x_request.code == kKyPropertyIconMenu)
    Kyscreen->seticonmenu(Kyiconmenu.get());
  else
    Kyscreen->setstatusicon(Kystatusicon, Kystatusiconmenu.get(), Kystatusicontooltip.get());
  return true;
}

// Stores the id itself, since an unchanged id must be noticed before it is overwritten. Without a
// screen the id is still kept.
bool KyGlobalSetStatusIcon(KyGlobalRequest &x_request) {
  uint32_t t_id;
  if (!KyGlobalGetUInt32(x_request, 561, t_id)) return false;
  if (t_id == Kystatusicon) return true;
  Kystatusicon = t_id;
  if (Kyscreen != nullptr) Kyscreen->setstatusicon(Kystatusicon, Kystatusiconmenu.get(), Kystatusicontooltip.get());
  return true;
}

bool KyGlobalSetIcon(KyGlobalRequest &x_request) {
  uint32_t t_id;
  if (!KyGlobalGetUInt32(x_request, 561, t_id)) return false;
  if (t_id == Kyicon) return true;
  Kyicon = t_id;
  if (Kyscreen != nullptr) Kyscreen->seticon(Kyicon);
  return true;
}

// Built-in shapes read back as the numbers a script set.
bool KyGlobalGetPaintShape(KyGlobalRequest &x_request) {
  uint32_t t_id = x_request.code == kKyPropertyBrush ? Kybrush : x_request.code == kKyPropertyEraser ? Kyeraser : Kyspray;
  if (t_id >= kBuiltInShapeOffset && t_id < kBuiltInShapeOffset + kBuiltInShapeLimit) t_id -= kBuiltInShapeOffset;
  x_request.context.setuintnumber(t_id);
  return true;
}

bool KyGlobalSetPaintShape(KyGlobalRequest &x_request) {
  uint32_t t_id;
  if (!KyGlobalGetUInt32(x_request, kErrorBrushNotNumber, t_id)) return false;
  // Small numbers name built-in shapes and need no lookup: 8 is stored as 108. From 136 up the
  // number must be the id of an existing image, otherwise the old shape stays.
  if (t_id < kBuiltInShapeLimit) {
    t_id += kBuiltInShapeOffset;
  } else if (!ImageExists(t_id)) {
    KyGlobalErrorWithValue(x_request, kErrorBrushNoImage);
    return false;
  }
  switch (x_request.code) {
    case kKyPropertyBrush: Kybrush = t_id; break;
    case kKyPropertyEraser: Kyeraser = t_id; break;
    default: Kyspray = t_id; break;
  }
  // Called after the store, so that the cursor is worked out with the new shape in place.
  KyGlobalResetCursor();
  return true;
}

bool KyGlobalGetPattern(KyGlobalRequest &x_request) {
  uint32_t t_id = x_request.code == kKyPropertyBrushPattern ? Kybrushpattern : Kypenpattern;
  if (t_id > kBuiltInPatternOffset && t_id < kBuiltInPatternLimit) t_id -= kBuiltInPatternOffset;
  x_request.context.setuintnumber(t_id);
  return true;
}

bool KyGlobalSetPattern(KyGlobalRequest &x_request) {
  // Chooses the error codes and the global written below. Any code other than the brush pattern's
  // counts as the pen's.
  bool t_brush = x_request.code == kKyPropertyBrushPattern;
  uint32_t t_id;
  if (!KyGlobalGetUInt32(x_request, t_brush ? kErrorBrushPatternNotNumber : kErrorPenPatternNotNumber, t_id))
    return false;
  if (t_id < kBuiltInPatternLimit) {
    t_id += kBuiltInPatternOffset;
  } else if (!ImageExists(t_id)) {
    KyGlobalErrorWithValue(x_request, t_brush ? kErrorBrushPatternNoImage : kErrorPenPatternNoImage);
    return false;
  }
  (t_brush ? Kybrushpattern : Kypenpattern) = t_id;
  return true;
}

bool KyGlobalSetPolySides(KyGlobalRequest &x_request) {
  uint16_t t_sides;
  if (!KyGlobalGetUInt16(x_request, 428, t_sides)) return false;
  uint16_t t_limit = Kyscreen != nullptr ? Kyscreen->getmaxpoints() : 0;
  // The limit applies only when it is usable. Without a screen it is 0, and capping to that would
  // turn every polygon into a triangle. With a limit of 255, 300 sides become 255; 1 side is
  // raised to 3 below.
  if (t_limit >= 3 && t_sides > t_limit) t_sides = t_limit;
  if (t_sides < 3) t_sides = 3;
  Kypolysides = t_sides;
  return true;
}

bool KyGlobalSetAngle(KyGlobalRequest &x_request) {
  bool t_start = x_request.code == kKyPropertyStartAngle;
  uint16_t t_angle;
  if (!KyGlobalGetUInt16(x_request, t_start ? 435 : 413, t_angle)) return false;
  // A start of 360 is the same direction as 0, so it wraps: 450 becomes 90. The arc uses 361 so
  // that 360, a full turn, is kept and does not collapse to 0.
  if (t_start)
    Kystartangle = t_angle % 360;
  else
    Kyarcangle = t_angle % 361;
  return true;
}

// No dashes read as an empty value, because the context is cleared before the loop.
bool KyGlobalGetDashes(KyGlobalRequest &x_request) {
  x_request.context.clear();
  for (uint16_t i = 0; i < Kyndashes; i++)
    if (!x_request.context.concatuint(Kydashes[i], kKyConcatDelimiterComma, i == 0)) return false;
  return true;
}

bool KyGlobalSetDashes(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  uint32_t t_count = 0;
  uint32_t t_total = 0;
  KyOwnedBlock<uint16_t[]> t_owned_dashes;
  uint16_t *t_dashes = nullptr;
  // Two passes: check and count, then fill.
  for (int t_pass = 0; t_pass < 2; t_pass++) {
    uint32_t t_index = 0;
    uint32_t t_start = 0;
    // The end position itself is allowed, so a trailing comma makes one more, empty item that goes
    // to the number parser. An empty text skips the loop and gives a count of 0.
    while (t_text.length != 0 && t_start <= t_text.length) {
      uint32_t t_end = t_start;
      while (t_end < t_text.length && t_text.chars[t_end] != ',') t_end++;
      double t_number;
      // The negated test refuses a NaN as well as negative numbers. Both passes read the same text
      // with the same checks, so a bad item is found in the first one, before anything is
      // allocated.
      if (!KyNumberParseReal(KyStringSliceMake(t_text.chars + t_start, t_end - t_start), t_number, false) ||
          !(t_number >= 0) || t_number > 65535) {
        KyGlobalErrorWithValue(x_request, kErrorDashes);
        return false;
      }
      // Rounds halves up and keeps the result within 16 bits: 2.5 becomes 3, and 65534.7 becomes
      // 65535. The total adds these rounded lengths, so "4,2.5" counts 2 items and a total of 7.
      uint16_t t_length = static_cast<uint16_t>(t_number + 0.5 > 65535 ? 65535 : t_number + 0.5);
      if (t_pass == 0) {
        t_total += t_length;
      } else {
        t_dashes[t_index] = t_length;
      }
      t_index++;
      t_start = t_end + 1;
    }
    if (t_pass == 0) {
      t_count = t_index;
      // Leaving here keeps t_owned_dashes null, which removes the dashes below. An empty value
      // does this, and so does a list whose lengths are all zero, such as "0,0".
      if (t_count == 0 || t_total == 0 || t_count > 65535) break;
      if (!KyMemoryAllocate(t_count * sizeof(uint16_t), t_dashes)) return false;
      // The owner takes the block at once, so a return from the second pass frees it; t_dashes
      // stays only as the pointer used for filling.
      t_owned_dashes.reset(t_dashes);
    }
  }
  // The old dashes are replaced only here, so a bad item or a failed allocation leaves them in
  // force. The count is then taken from the new pointer, which keeps a null list and a count of 0
  // together.
  Kydashes = std::move(t_owned_dashes);
  Kyndashes = Kydashes == nullptr ? 0 : static_cast<uint16_t>(t_count);
  return true;
}

// Frees the kept texts and the dashes and puts settings back to their starting values. Those
// values repeat the ones at the definitions above, so a default has to be changed in both places.
void KyGlobalScreenReset() {
  for (const ColorSetting &t_setting : kColorSettings) t_setting.name->reset();
  s_color_dialog_colors.reset();
  Kybackdrop.reset();
  Kyiconmenu.reset();
  Kystatusiconmenu.reset();
  Kystatusicontooltip.reset();
  Kydashes.reset();
  Kyndashes = 0;
  Kyscreengamma = 2.2;
  Kywindowboundingrect = KyRectangle{0, 0, 32767, 32767};
  Kyunderlinelinks = true;
  Kyselectintersect = false;
  Kypixelscale = 1.0;
  Kyusepixelscaling = false;
  Kyplayloudness = 100;
  Kysoundchannel = 0;
  Kyjpegquality = 100;
  Kypaintcompression = kKyPaintCompressionRle;
  Kystatusicon = 0;
  Kyicon = 0;
  Kybrush = 108;
  Kyeraser = 102;
  Kyspray = 134;
  Kybrushpattern = 0;
  Kypenpattern = 0;
  Kylinesize = 1;
  Kyfilled = false;
  Kyroundends = false;
  Kypolysides = 4;
  Kystartangle = 0;
  Kyarcangle = 360;
  Kyroundradius = 15;
  Kymultiple = false;
  Kymultispace = 1;
  Kyslices = 16;
}
