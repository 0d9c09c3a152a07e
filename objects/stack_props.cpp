// The properties a stack answers itself. Codes the stack does not know go
// to the common object properties (which ask the mode's hook first).
//
// Rules kept here:
// - a setting that fails leaves the stored value as it was: every value is
//   checked (and any text converted) before anything is stored; decorations
//   are parsed into a new word first, so a bad word keeps the old ones;
// - a flag set to the value it has already changes nothing and touches no
//   window;
// - settings that change the window go through the stack's window
//   operations, which do nothing without one.
//
// Main thread, script fiber only.
#include <cstring>

#include "core/assert.h"
#include "core/cstring.h"
#include "core/geometry.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/rows.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/text_encoding.h"
#include "objects/card.h"
#include "objects/card_list.h"
#include "objects/control.h"
#include "objects/dispatcher.h"
#include "objects/group.h"
#include "objects/message_path.h"
#include "objects/object_props.h"
#include "objects/object_pointer.h"
#include "objects/stack.h"
#include "script/chunk_forms.h"

namespace {

// Execution errors of stack properties.
enum : uint16_t {
  kErrorNotBoolean = 352,
  kErrorNotInteger = 354,
  kErrorNotProperty = 361,
  kErrorBadColor = 415,
  kErrorBadUnderline = 452,
  kErrorBadDecoration = 556,
  kErrorBadId = 557,
  kErrorCantMainStack = 560,
  kErrorBadIcon = 561,
  kErrorBadSize = 563,
  kErrorNotMainStack = 566,
  kErrorNoStack = 565,
  kErrorNoSubstack = 559,
  kErrorBadTileSize = 744,
  kErrorBadCompositor = 745,
  kErrorCompositorUnsupported = 746,
  kErrorBadFullscreenMode = 800,
  kErrorBadScaleFactor = 802,
};

// Decoration bits.
enum : uint16_t {
  kDecorTitle = 0x1,
  kDecorMenu = 0x2,
  kDecorMinimize = 0x4,
  kDecorMaximize = 0x8,
  kDecorClose = 0x10,
  kDecorShape = 0x20,
  kDecorMetal = 0x40,
  kDecorNoShadow = 0x80,
  kDecorSystem = 0x100,
  kDecorLiveResizing = 0x200,
  kDecorForceTaskbar = 0x400,
  // Marks a word that was given as a number. The low 15 bits then hold that number, and reading
  // the decorations returns it instead of the list of words.
  kDecorNumber = 0x8000,
  // The set a stack begins with when a single decoration is set while its decorations are still
  // the default ones: 1 + 2 + 4 + 8 + 16 = 0x1F.
  kDecorStart = 0x1F,  // title, menu, minimize, maximize, close
};

// Adds the error and hands back the error status in one expression, so a setter can refuse a value
// with a single return. FailWith also records the offending text.
KyExecStatus Fail(uint16_t p_error) {
  KyExecErrorAdd(p_error, 0, 0);
  return kKyExecStatusError;
}
KyExecStatus FailWith(uint16_t p_error, const KyStringSlice &p_text) {
  KyExecErrorAdd(p_error, 0, 0, p_text);
  return kKyExecStatusError;
}
// Turns the success flag of a helper into a status. It adds no execution error of its own, so a
// failure carries just what the helper reported.
KyExecStatus Done(bool p_ok) { return p_ok ? kKyExecStatusNormal : kKyExecStatusError; }

// A value that cannot be turned into text reads as empty here. Callers therefore treat it as they
// treat an empty value, by clearing, refusing or using a default.
KyStringSlice TextOf(KyEvalContext &p_value) {
  if (!p_value.ensurestring()) return KyStringSliceMake("", 0);
  return p_value.getstring();
}

// A new copy of the value's text; with p_empty_clears an empty value gives
// none (null). False when no memory is left.
bool CopyValueText(KyEvalContext &p_value, bool p_empty_clears, KyOwnedBlock<char> &r_copy) {
  // With p_empty_clears false an empty value still gives an allocated empty string, so null after
  // a true return means "cleared" and can occur only when p_empty_clears is set. The file name and
  // the externals use the clearing form, the stack files the other one.
  const KyStringSlice t_text = TextOf(p_value);
  r_copy.reset();
  if (p_empty_clears && t_text.length == 0) return true;
  r_copy.reset(KyCStringDuplicateChars(t_text.chars, t_text.length));
  return r_copy != nullptr;
}

bool IsWord(const KyStringSlice &p_text, const char *p_word) {
  return p_text.isequalto(KyStringSliceFromCString(p_word));
}

bool GetBoolean(KyEvalContext &p_value, bool &r_on) { return p_value.getboolean(r_on, 0, 0, kErrorNotBoolean); }

// A whole number from 0 to p_max. The plain conversions wrap (70000 would
// become a width of 4464, -1 an id of 4294967295): out of range is refused
// with the property's error as a value that is no number is.
bool GetUnsigned(KyEvalContext &p_value, uint32_t p_max, uint16_t p_error, uint32_t &r_value) {
  double t_number;
  if (!p_value.getreal(t_number, 0, 0, p_error)) return false;
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused too. The test comes before rounding: -0.4 is refused although it would round to 0.
  if (!(t_number >= 0 && t_number <= p_max)) {
    KyExecErrorAdd(p_error, 0, 0, TextOf(p_value));
    return false;
  }
  // Rounds to the nearest whole number, halves upwards: 2.5 becomes 3. At the top of the range the
  // half would pass the limit, as 4294967295 + 0.5 does for a 32-bit maximum, and casting that to
  // uint32_t would be undefined, so the limit itself is taken.
  r_value = static_cast<uint32_t>(t_number + 0.5 > p_max ? p_max : t_number + 0.5);
  return true;
}

// Simple flags: the property's word, its mask and what a change does to an
// open window.
enum class FlagWord : uint8_t { kFlags, kFlags2, kState };
// What setstackflagprop does after the bit has changed, and only for an open stack. A new value
// here needs a case in its switch.
enum class WindowEffect : uint8_t { kNone, kExStyle, kSyncRect, kReopen, kIconic, kSettings, kModified, kFont };
// One row serves both directions: getprop reads the masked bit of the chosen word and
// setstackflagprop writes it. A row with settable false can be read, but setprop refuses it with
// the error for something that is not a property.
struct FlagProperty {
  KyPropertyCode code;
  FlagWord word;
  uint32_t mask;
  WindowEffect effect;
  bool settable;
};
// Both getprop and setprop look here before anything else, so a code listed here does not reach
// their switches. The word must be the one the mask belongs to, since the same bit value can mean
// something different in m_flags, m_flags2 and m_state.
const FlagProperty kFlagProperties[] = {
    {kKyPropertyIgnoreMouseEvents, FlagWord::kFlags2, kKyStackFlag2IgnoreMouseEvents, WindowEffect::kExStyle, true},
    {kKyPropertyEditMenus, FlagWord::kState, kKyStackStateEditMenus, WindowEffect::kSyncRect, true},
    {kKyPropertyCantAbort, FlagWord::kFlags, kKyStackFlagCantAbort, WindowEffect::kNone, true},
    {kKyPropertyCantDelete, FlagWord::kFlags, kKyStackFlagCantDelete, WindowEffect::kNone, true},
    {kKyPropertyResizable, FlagWord::kFlags, kKyStackFlagResizable, WindowEffect::kReopen, true},
    {kKyPropertyIconic, FlagWord::kState, kKyStackStateIconic, WindowEffect::kIconic, true},
    {kKyPropertyStartupIconic, FlagWord::kFlags, kKyStackFlagStartUpIconic, WindowEffect::kSettings, true},
    {kKyPropertyDestroyStack, FlagWord::kFlags, kKyStackFlagDestroyStack, WindowEffect::kNone, true},
    {kKyPropertyDestroyWindow, FlagWord::kFlags, kKyStackFlagDestroyWindow, WindowEffect::kNone, true},
    {kKyPropertyAlwaysBuffer, FlagWord::kFlags, kKyStackFlagAlwaysBuffer, WindowEffect::kNone, true},
    {kKyPropertyWindowManagerPlace, FlagWord::kFlags, kKyStackFlagWindowManagerPlace, WindowEffect::kNone, true},
    {kKyPropertyHCAddressing, FlagWord::kFlags, kKyStackFlagHcAddressing, WindowEffect::kNone, true},
    {kKyPropertyHCStack, FlagWord::kFlags, kKyStackFlagHcStack, WindowEffect::kNone, false},
    {kKyPropertyDynamicPaths, FlagWord::kFlags, kKyStackFlagDynamicPaths, WindowEffect::kNone, true},
    {kKyPropertyModifiedMark, FlagWord::kFlags2, kKyStackFlag2ModifiedMark, WindowEffect::kModified, true},
    {kKyPropertyFormatForPrinting, FlagWord::kFlags, kKyStackFlagFormatForPrinting, WindowEffect::kFont, true},
};

const FlagProperty *FindFlag(KyPropertyCode p_which) { return KyFindRow(kFlagProperties, p_which); }

// Decoration booleans: the bit each sets (0 for draggable, which only
// makes the decorations explicit).
struct DecorationProperty {
  // The pairing is not one to one: zoom box and maximize box share a bit, as do collapse box and
  // minimize box, so setting either of a pair also changes what the other reads.
  KyPropertyCode code;
  uint16_t bit;
};
// The shadow row holds the bit for having no shadow, so both getprop and setdecorationprop turn
// its boolean round. The bit in the draggable row is used for reading; setting that property
// leaves the bits as they are.
const DecorationProperty kDecorationProperties[] = {
    {kKyPropertyCloseBox, kDecorClose},       {kKyPropertyZoomBox, kDecorMaximize},
    {kKyPropertyMaximizeBox, kDecorMaximize}, {kKyPropertyMinimizeBox, kDecorMinimize},
    {kKyPropertyCollapseBox, kDecorMinimize}, {kKyPropertyMetal, kDecorMetal},
    {kKyPropertySystemWindow, kDecorSystem},  {kKyPropertyLiveResizing, kDecorLiveResizing},
    {kKyPropertyDraggable, kDecorTitle},      {kKyPropertyShadow, kDecorNoShadow},
};

const DecorationProperty *FindDecoration(KyPropertyCode p_which) { return KyFindRow(kDecorationProperties, p_which); }

// The words of the decorations property, in the order they are written,
// with the bits each adds when set.
struct DecorationWord {
  // shown is the bit tested when the property is read, added the bits put in when the word is set.
  // They differ where a decoration needs a title bar: setting "close" alone stores 0x10 | 0x1 =
  // 0x11, which reads back as "title,close".
  const char *word;
  uint16_t shown;
  uint16_t added;
};
// Reading walks this table from the top, so the words come out in this order whatever order they
// were set in. Live resizing and the window shape have bits but no word, so they do not show in
// the list.
const DecorationWord kDecorationWords[] = {
    {"title", kDecorTitle, kDecorTitle},
    {"menu", kDecorMenu, kDecorMenu | kDecorTitle},
    {"minimize", kDecorMinimize, kDecorMinimize | kDecorTitle},
    {"maximize", kDecorMaximize, kDecorMaximize | kDecorTitle},
    {"close", kDecorClose, kDecorClose | kDecorTitle},
    {"metal", kDecorMetal, kDecorMetal},
    {"system", kDecorSystem, kDecorSystem},
    {"noshadow", kDecorNoShadow, kDecorNoShadow},
    {"forcetaskbar", kDecorForceTaskbar, kDecorForceTaskbar},
};

// Settings that need no code of their own: what a stack does with each.
enum class SetKind : uint8_t {
  kRefused,    // not a stack property
  kIgnored,    // accepted and changes nothing
  kLink,       // a link colour or the underline (setlinkprop)
  kSizeLimit,  // a smallest or largest size (setsizelimitprop)
  kBoolean,    // true or false, then setbooleanprop
};
struct SetRow {
  KyPropertyCode code;
  SetKind kind;
};
// Looked up after the flag and decoration tables and before the switch in setprop. A code listed
// here is fully dealt with by its kind and goes neither to that switch nor to the common object
// properties.
const SetRow kSetRows[] = {
    {kKyPropertyLayer, SetKind::kRefused},
    {kKyPropertyShowBorder, SetKind::kRefused},
    {kKyPropertyDisabled, SetKind::kRefused},
    {kKyPropertyEnabled, SetKind::kRefused},
    {kKyPropertyThreeD, SetKind::kRefused},
    {kKyPropertyBorderWidth, SetKind::kRefused},
    {kKyPropertyToolTip, SetKind::kRefused},
    {kKyPropertyUnicodeToolTip, SetKind::kRefused},
    {kKyPropertySaveCompressed, SetKind::kIgnored},
    {kKyPropertyLinkColor, SetKind::kLink},
    {kKyPropertyLinkHiliteColor, SetKind::kLink},
    {kKyPropertyLinkVisitedColor, SetKind::kLink},
    {kKyPropertyUnderlineLinks, SetKind::kLink},
    {kKyPropertyMinWidth, SetKind::kSizeLimit},
    {kKyPropertyMinHeight, SetKind::kSizeLimit},
    {kKyPropertyMaxWidth, SetKind::kSizeLimit},
    {kKyPropertyMaxHeight, SetKind::kSizeLimit},
    {kKyPropertyLockScreen, SetKind::kBoolean},
    {kKyPropertyFullScreen, SetKind::kBoolean},
    {kKyPropertyAcceleratedRendering, SetKind::kBoolean},
    {kKyPropertyDeferScreenUpdates, SetKind::kBoolean},
};

const SetRow *FindSetRow(KyPropertyCode p_which) { return KyFindRow(kSetRows, p_which); }

// The common properties whose change redraws every stack: the colours and
// patterns and the text settings.
bool ChangesLook(KyPropertyCode p_which) {
  // The two range tests depend on the order of the property codes: a code added between the ends
  // of a range counts as a change of look and makes setprop redraw all stacks.
  return (p_which >= kKyPropertyForePixel && p_which <= kKyPropertyPatterns) ||
         (p_which >= kKyPropertyTextFont && p_which <= kKyPropertyTextSize) || p_which == kKyPropertyTextStyle;
}

// The fullscreen modes by name ("" the default, mode 1).
const char *const kFullscreenModes[] = {"", "exactFit", "letterbox", "noBorder", "noScale", "showAll"};

bool ParseUnsigned(const KyStringSlice &p_text, uint32_t &r_value) {
  // Ten digits are enough for 4294967295, the largest 32-bit value. The limit also keeps the sum
  // below far from overflowing 64 bits, since ten digits reach at most 9999999999.
  if (p_text.length == 0 || p_text.length > 10) return false;
  uint64_t t_value = 0;
  for (uint32_t i = 0; i < p_text.length; i++) {
    // Digits alone are accepted: a sign, a space or a decimal point makes the text no number.
    // setdecorationsprop relies on this to tell a number from a list of words.
    if (p_text.chars[i] < '0' || p_text.chars[i] > '9') return false;
    t_value = t_value * 10 + static_cast<uint32_t>(p_text.chars[i] - '0');
  }
  // Catches the ten-digit numbers that are too large, such as 4294967296. r_value is written only
  // after this, so a refused text leaves it untouched.
  if (t_value > UINT32_MAX) return false;
  r_value = static_cast<uint32_t>(t_value);
  return true;
}

// The link-colour defaults in 16-bit components.
KyColor LinkDefault(uint32_t p_index) {
  // The rows stand in the order LinkIndex numbers the properties: link (a blue), highlighted link
  // (red), visited link (a purple). The index is not checked, so it must be 0, 1 or 2.
  static const uint16_t kDefaults[3][3] = {{0, 0, 0xEFBE}, {0xFFFF, 0, 0}, {0x5144, 0x1861, 0x8038}};
  KyColor t_color{};
  t_color.red = kDefaults[p_index][0];
  t_color.green = kDefaults[p_index][1];
  t_color.blue = kDefaults[p_index][2];
  return t_color;
}

uint32_t LinkIndex(KyPropertyCode p_which) {
  // Whatever is neither of the two tested codes counts as the visited colour. Callers must
  // therefore have sorted out the underline property before they ask.
  return p_which == kKyPropertyLinkColor ? 0 : p_which == kKyPropertyLinkHiliteColor ? 1 : 2;
}

// The short id or name of every object of a ring the filter keeps, one a
// line.
template <typename T, typename Filter>
bool ListRing(T *p_ring, KyPropertyCode p_form, KyEvalContext &r_value, Filter p_keep) {
  // The ring is circular, so the walk stops on coming back to where it began. An empty ring gives
  // an empty value and counts as success; a failure midway returns false with the lines gathered
  // so far still in r_value.
  r_value.setempty();
  if (p_ring == nullptr) return true;
  bool t_first = true;
  T *t_object = p_ring;
  do {
    if (p_keep(t_object)) {
      KyEvalContext t_item;
      if (!KyObjectGetNameProp(t_object, p_form, t_item) ||
          !r_value.concat(t_item.getstring(), kKyConcatDelimiterLineFeed, t_first))
        return false;
      // Cleared only once an object has been added, so that objects the filter drops at the front
      // do not cause an empty first line.
      t_first = false;
    }
    t_object = static_cast<T *>(t_object->next());
  } while (t_object != p_ring);
  return true;
}
template <typename T>
bool ListRing(T *p_ring, KyPropertyCode p_form, KyEvalContext &r_value) {
  // The form without a filter keeps every object of the ring; cards and substacks are listed this
  // way.
  return ListRing(p_ring, p_form, r_value, [](T *) { return true; });
}

// The groups of a control ring: background groups, or shared ones.
bool ListGroups(KyObject *p_controls, bool p_shared, bool p_names, KyEvalContext &r_value) {
  // The two lists are not opposites. Shared groups are those with the shared flag, background
  // groups those without the not-background flag, so one group can stand in both lists or in
  // neither.
  return ListRing(p_controls, p_names ? kKyPropertyShortName : kKyPropertyShortId, r_value, [&](KyObject *p_object) {
    // The type is tested first because a control ring mixes kinds of objects, and the group flags
    // below are meant for groups.
    if (p_object->gettype() != kKyObjectTypeGroup) return false;
    return p_shared ? p_object->getflag(kKyGroupFlagShared) : !p_object->getflag(kKyGroupFlagNotBackground);
  });
}

// The number (from 1) of the display that holds most of the rectangle.
uint32_t ScreenOf(const KyRectangle &p_rect) {
  KyDisplayInfo *t_displays = nullptr;
  uint32_t t_count = 0;
  // Without a screen, or when the displays cannot be fetched, the answer is display 1, so the
  // property has a usable number in a headless program as well.
  if (Kyscreen == nullptr || !Kyscreen->fetchdisplays(false, t_displays, t_count)) return 1;
  // Takes over the array handed out by fetchdisplays, so it is freed on leaving the function.
  KyOwnedBlock<KyDisplayInfo[]> t_owned(t_displays);
  uint32_t t_best = 1;
  // Starting below zero lets the first display win even when it shares nothing with the rectangle,
  // so a stack placed off all displays answers 1.
  int64_t t_best_area = -1;
  for (uint32_t i = 0; i < t_count; i++) {
    KyRectangle t_part = KyRectangleIntersect(p_rect, t_displays[i].viewport);
    int64_t t_area = int64_t{t_part.width} * t_part.height;
    // The strict comparison keeps the earlier display on a tie. A rectangle 200 wide and 100 high
    // with 50 columns on display 1 and 150 on display 2 scores 5000, then 15000, and gives 2.
    if (t_area > t_best_area) {
      t_best_area = t_area;
      t_best = i + 1;
    }
  }
  return t_best;
}

}  // namespace

// No record stands for the defaults, underlining included. setlinkprop makes the record when a
// first link setting is stored and drops it when a link colour is set to empty, so readers have to
// allow for null.
void KyStack::getlinkatts(KyColor &r_link, KyColor &r_hilite, KyColor &r_visited, bool &r_underline) const {
  r_link = m_link_colors != nullptr ? m_link_colors->link.color : LinkDefault(0);
  r_hilite = m_link_colors != nullptr ? m_link_colors->hilite.color : LinkDefault(1);
  r_visited = m_link_colors != nullptr ? m_link_colors->visited.color : LinkDefault(2);
  r_underline = m_link_colors == nullptr || m_link_colors->underline;
}

// ---------------------------------------------------------------------------
// Reading

KyExecStatus KyStack::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  // The tables are tried first, then the switch, and what is left goes to KyObject::getprop.
  // p_part_id matters to that last step alone: the stack's own properties ignore it.
  if (const FlagProperty *t_flag = FindFlag(p_which)) {
    uint32_t t_word = t_flag->word == FlagWord::kFlags ? m_flags : t_flag->word == FlagWord::kFlags2 ? m_flags2 : m_state;
    r_value.setboolean((t_word & t_flag->mask) != 0);
    return kKyExecStatusNormal;
  }
  if (const DecorationProperty *t_decoration = FindDecoration(p_which)) {
    // m_decorations counts only while this flag is set. With default decorations each of these
    // properties reads false whatever bits are stored, except the shadow, which reads true.
    const bool t_set = getflag(kKyStackFlagDecorations);
    if (p_which == kKyPropertyShadow)
      r_value.setboolean(!(t_set && (m_decorations & kDecorNoShadow) != 0));
    else
      r_value.setboolean(t_set && (m_decorations & t_decoration->bit) != 0);
    return kKyExecStatusNormal;
  }
  switch (p_which) {
    case kKyPropertyEditBackground: r_value.setboolean(iseditingbackground()); return kKyExecStatusNormal;
    case kKyPropertyStackFiles: return Done(getstackfiles(r_value));
    // The lock belongs to the redraw system and not to one stack, so every stack gives the same
    // answer.
    case kKyPropertyLockScreen: r_value.setboolean(KyRedrawIsScreenLocked()); return kKyExecStatusNormal;
    case kKyPropertyLinkColor:
    case kKyPropertyLinkHiliteColor:
    case kKyPropertyLinkVisitedColor: {
      if (m_link_colors == nullptr && p_effective) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      const uint32_t t_index = LinkIndex(p_which);
      // Without a record the default colour is given by its components. A stored link colour is
      // returned below together with the name kept for it, if it has one.
      if (m_link_colors == nullptr) return Done(r_value.setcolor(LinkDefault(t_index)));
      const KyStackLinkColor &t_link =
          t_index == 0 ? m_link_colors->link : t_index == 1 ? m_link_colors->hilite : m_link_colors->visited;
      return Done(r_value.setcolorname(t_link.color, t_link.name.get()));
    }
    case kKyPropertyUnderlineLinks:
      r_value.setboolean(m_link_colors == nullptr || m_link_colors->underline);
      return kKyExecStatusNormal;
    case kKyPropertyNumber: {
      // Stays 0 for a main stack. A substack gets its place in its main stack's ring, counted from
      // 1, so the third substack answers 3.
      uint32_t t_number = 0;
      if (!ismainstack() && m_parent != nullptr) {
        KyStack *t_main = static_cast<KyStack *>(m_parent);
        KyStack *t_substack = t_main->getsubstacks();
        uint32_t t_index = 1;
        // An empty ring must not enter the loop, whose body follows the pointer at once. The loop
        // ends when this stack is found or when the ring has come round.
        if (t_substack != nullptr) do {
          if (t_substack == this) t_number = t_index;
          t_index++;
          t_substack = static_cast<KyStack *>(t_substack->next());
        } while (t_number == 0 && t_substack != t_main->getsubstacks());
      }
      r_value.setuintnumber(t_number);
      return kKyExecStatusNormal;
    }
    case kKyPropertyPixmapId:
    case kKyPropertyLayer: r_value.setuintnumber(0); return kKyExecStatusNormal;
    case kKyPropertyShowBorder:
    case kKyPropertyDisabled:
    case kKyPropertyEnabled:
    case kKyPropertyThreeD:
    case kKyPropertyBorderWidth:
    case kKyPropertyToolTip:
    case kKyPropertyUnicodeToolTip: return Fail(kErrorNotProperty);
    case kKyPropertyFullScreen: r_value.setboolean((m_flags2 & kKyStackFlag2Fullscreen) != 0); return kKyExecStatusNormal;
    case kKyPropertyFullscreenMode: {
      const uint32_t t_mode = getfullscreenmode();
      // Modes count from 1 and the names from 0, so mode 3 reads the entry at index 2,
      // "letterbox". Mode 1 is the empty name; a mode outside 1 to 6 also gives an empty text.
      r_value.setstaticcstring(t_mode >= 1 && t_mode <= 6 ? kFullscreenModes[t_mode - 1] : "");
      return kKyExecStatusNormal;
    }
    case kKyPropertyScaleFactor: r_value.setnumber(getscalefactor()); return kKyExecStatusNormal;
    case kKyPropertyFileName: {
      const char *t_file = m_file_name.get();
      if (!p_effective && !ismainstack()) t_file = getmainstack()->getfilename();
      if (t_file == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Done(r_value.copycstring(t_file));
    }
    // Fixed: setprop accepts this property and stores nothing, so reading it cannot give anything
    // else.
    case kKyPropertySaveCompressed: r_value.setboolean(true); return kKyExecStatusNormal;
    case kKyPropertyCantModify: r_value.setboolean(cantmodify()); return kKyExecStatusNormal;
    case kKyPropertyMinWidth: r_value.setuintnumber(m_min_width); return kKyExecStatusNormal;
    case kKyPropertyMinHeight: r_value.setuintnumber(m_min_height); return kKyExecStatusNormal;
    case kKyPropertyMaxWidth: r_value.setuintnumber(m_max_width); return kKyExecStatusNormal;
    case kKyPropertyMaxHeight: r_value.setuintnumber(m_max_height); return kKyExecStatusNormal;
    case kKyPropertyRecentCards:
    case kKyPropertyRecentNames:
      if (Kyrecentcards == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Done(Kyrecentcards->getnames(p_which == kKyPropertyRecentNames ? kKyPropertyShortName : kKyPropertyLongId,
                                          this, r_value));
    case kKyPropertyMainStack: r_value.setname(getmainstack()->getname()); return kKyExecStatusNormal;
    case kKyPropertySubStacks: return Done(ListRing(firstsubstack(), kKyPropertyShortName, r_value));
    case kKyPropertyBackgroundIds:
    case kKyPropertyBackgroundNames:
    case kKyPropertySharedGroupIds:
    case kKyPropertySharedGroupNames:
      // While a background is being edited, the controls of the stack itself are found in
      // m_saved_controls and not in m_controls. Reading the wrong ring would leave the stack's
      // groups out of the list. firstbackground makes the same choice.
      return Done(ListGroups(iseditingbackground() ? m_saved_controls.head() : m_controls.head(),
                             p_which == kKyPropertySharedGroupIds || p_which == kKyPropertySharedGroupNames,
                             p_which == kKyPropertyBackgroundNames || p_which == kKyPropertySharedGroupNames,
                             r_value));
    case kKyPropertyCardIds: return Done(ListRing(m_cards.head(), kKyPropertyShortId, r_value));
    case kKyPropertyCardNames: return Done(ListRing(m_cards.head(), kKyPropertyShortName, r_value));
    case kKyPropertyExternals:
      if (m_externals == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return Done(r_value.copycstring(m_externals.get()));
    case kKyPropertyExternalPackages:
    case kKyPropertyExternalCommands:
    case kKyPropertyExternalFunctions: return getexternalsprop(p_which, r_value);
    // The answer is empty whether or not a password is set, so a script cannot read one back. The
    // pass key below tells whether the stack can be edited.
    case kKyPropertyPassword: r_value.setempty(); return kKyExecStatusNormal;
    case kKyPropertyPassKey: r_value.setboolean(iseditable()); return kKyExecStatusNormal;
    case kKyPropertyMode: r_value.setuintnumber(getmode()); return kKyExecStatusNormal;
    case kKyPropertyWindowId: {
      // Starts as zero, so a stack without a window, or a program without a screen, answers 0. The
      // handle is cut to its low 32 bits to fit the number.
      KyNativeWindow t_native{};
      if (m_window != nullptr && Kyscreen != nullptr) t_native = Kyscreen->getnativewindow(m_window);
      r_value.setuintnumber(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t_native)));
      return kKyExecStatusNormal;
    }
    case kKyPropertyDecorations: {
      if (!getflag(kKyStackFlagDecorations)) {
        r_value.setstaticcstring("default");
        return kKyExecStatusNormal;
      }
      // Tested before the words, because bits given as a number are returned as that number.
      // Setting 7 stores 0x8007, and masking off the mark gives 7 again rather than
      // "title,menu,minimize".
      if ((m_decorations & kDecorNumber) != 0) {
        r_value.setuintnumber(m_decorations & 0x7FFF);
        return kKyExecStatusNormal;
      }
      r_value.setempty();
      bool t_first = true;
      for (const DecorationWord &t_word : kDecorationWords) {
        if ((m_decorations & t_word.shown) == 0) continue;
        if (!r_value.concatcstring(t_word.word, kKyConcatDelimiterComma, t_first)) return kKyExecStatusError;
        t_first = false;
      }
      return kKyExecStatusNormal;
    }
    // This and the free size are constants and do not measure the stack.
    case kKyPropertySize: r_value.setstaticcstring("10000"); return kKyExecStatusNormal;
    case kKyPropertyFreeSize: r_value.setstaticcstring("0"); return kKyExecStatusNormal;
    case kKyPropertyMenuBar: r_value.setname(m_menu_bar != nullptr ? m_menu_bar : Kyemptyname); return kKyExecStatusNormal;
    // The native 8-bit text of this build is Windows-1252.
    case kKyPropertyCharset:
      r_value.setstaticcstring(getstate(kKyStackStateOtherCharset) ? "MacOS" : "ISO");
      return kKyExecStatusNormal;
    case kKyPropertyWindowShape: r_value.setuintnumber(m_window_shape_id); return kKyExecStatusNormal;
    // Worked out from the stack's stored rectangle, so it has an answer for a stack that has no
    // window too.
    case kKyPropertyScreen: r_value.setuintnumber(ScreenOf(m_rect)); return kKyExecStatusNormal;
    case kKyPropertyCurrentCard:
      if (m_current_card == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      return m_current_card->getprop(0, kKyPropertyShortName, r_value, false);
    case kKyPropertyCompositorType: {
      static const char *const kNames[] = {"", "Software", "CoreGraphics", "Static OpenGL", "Dynamic OpenGL"};
      // The type is an index into the names and has to agree with the numbers
      // setcompositortypeprop gives to its words. Type 0, no compositor, reads as an empty text.
      const uint32_t t_type = gettilecachetype();
      r_value.setstaticcstring(t_type <= 4 ? kNames[t_type] : "");
      return kKyExecStatusNormal;
    }
    case kKyPropertyCompositorCacheLimit:
    case kKyPropertyCompositorTileSize:
      // An empty value tells "no tile cache" apart from a cache whose limit or tile size happens
      // to be a number such as 0.
      if (!hastilecache())
        r_value.setempty();
      else
        r_value.setuintnumber(p_which == kKyPropertyCompositorTileSize ? gettilesize() : gettilecachelimit());
      return kKyExecStatusNormal;
    case kKyPropertyAcceleratedRendering: r_value.setboolean(hastilecache()); return kKyExecStatusNormal;
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel:
      if (m_title == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      // The title is kept as UTF-8 and converted on the way out; the flag picks the Unicode form
      // for the Unicode label and the other form for the plain label.
      return Done(KyObjectGetUtf8Text(m_title.get(), p_which == kKyPropertyUnicodeLabel, r_value));
    case kKyPropertyStyle: {
      static const char *const kStyles[] = {"toplevel", "modeless", "palette", "modal", "sheet"};
      const uint32_t t_style = getstyle();
      r_value.setstaticcstring(t_style <= 4 ? kStyles[t_style] : "toplevel");
      return kKyExecStatusNormal;
    }
    case kKyPropertyIcon: r_value.setuintnumber(m_icon_id); return kKyExecStatusNormal;
    case kKyPropertyScroll:
    case kKyPropertyVScroll: r_value.setnumber(m_vertical_scroll); return kKyExecStatusNormal;
    case kKyPropertyDeferScreenUpdates:
      // The plain property returns the setting as stored. The effective one is true only when
      // there is a tile cache as well, since the stored setting is kept without one.
      r_value.setboolean(m_defer_screen_updates && (!p_effective || hastilecache()));
      return kKyExecStatusNormal;
    default: return KyObject::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

// ---------------------------------------------------------------------------
// Setting

KyExecStatus KyStack::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  // The order is flags, decorations, the rows of kSetRows, the switch, then the common object
  // properties. A code is handled by the first of these that knows it, so adding one to a table
  // takes it away from the later steps.
  if (const FlagProperty *t_flag = FindFlag(p_which)) {
    if (!t_flag->settable) return Fail(kErrorNotProperty);
    return setstackflagprop(p_which, p_value);
  }
  if (FindDecoration(p_which) != nullptr) return setdecorationprop(p_which, p_value);
  if (const SetRow *t_row = FindSetRow(p_which)) {
    switch (t_row->kind) {
      case SetKind::kRefused: return Fail(kErrorNotProperty);
      case SetKind::kIgnored: return kKyExecStatusNormal;
      case SetKind::kLink: return setlinkprop(p_which, p_value);
      case SetKind::kSizeLimit: return setsizelimitprop(p_which, p_value);
      case SetKind::kBoolean: {
        bool t_on;
        // The value is checked here because setbooleanprop returns nothing and could not report an
        // error.
        if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
        setbooleanprop(p_which, t_on);
        return kKyExecStatusNormal;
      }
    }
  }
  switch (p_which) {
    case kKyPropertyEditBackground: {
      // Fails without a message when not a boolean or not open.
      KyStringSlice t_text = TextOf(p_value);
      const bool t_on = IsWord(t_text, "true");
      if ((!t_on && !IsWord(t_text, "false")) || !isopen()) return kKyExecStatusError;
      if (t_on) {
        // A stack with no background group is left as it is: nothing is edited and the setting
        // still succeeds.
        KyGroup *t_group = firstbackground();
        if (t_group != nullptr) editbackground(t_group);
      } else {
        stopediting();
      }
      setstate(true, kKyStackStateTitleStale);
      return kKyExecStatusNormal;
    }
    case kKyPropertyStackFiles: {
      KyOwnedBlock<char> t_copy;
      // An empty value is passed on as an empty string and not as null, unlike the file name and
      // the externals. setstackfiles runs only if the copy succeeded.
      return Done(CopyValueText(p_value, false, t_copy) && setstackfiles(t_copy.get()));
    }
    case kKyPropertyFullscreenMode: {
      KyStringSlice t_text = TextOf(p_value);
      uint32_t t_mode = 0;
      // 0 serves as "not found yet", which is why the modes count from 1. "letterbox" matches at i
      // = 2 and gives mode 3; an empty text matches the first entry and gives mode 1.
      for (uint32_t i = 0; i < 6 && t_mode == 0; i++)
        if (IsWord(t_text, kFullscreenModes[i])) t_mode = i + 1;
      if (t_mode == 0) return FailWith(kErrorBadFullscreenMode, t_text);
      if (t_mode != getfullscreenmode()) setfullscreenmode(t_mode);
      return kKyExecStatusNormal;
    }
    case kKyPropertyScaleFactor: {
      double t_factor;
      if (!p_value.getreal(t_factor, 0, 0, kErrorBadScaleFactor)) return kKyExecStatusError;
      // The negated test refuses zero, negative factors and a NaN together.
      if (!(t_factor > 0)) return FailWith(kErrorBadScaleFactor, TextOf(p_value));
      setscalefactor(t_factor);
      return kKyExecStatusNormal;
    }
    case kKyPropertyFileName: {
      // Files are named for main stacks. A substack is refused before its value is even copied.
      if (!ismainstack()) return Fail(kErrorNotMainStack);
      KyOwnedBlock<char> t_copy;
      return Done(CopyValueText(p_value, true, t_copy) && setfilename(t_copy.get()));
    }
    case kKyPropertyCantModify: return setcantmodifyprop(p_value);
    case kKyPropertyMainStack: return setmainstackprop(p_value);
    case kKyPropertySubStacks: return setsubstacksprop(p_value);
    case kKyPropertyExternals: {
      KyOwnedBlock<char> t_copy;
      return Done(CopyValueText(p_value, true, t_copy) && setexternals(t_copy.get()));
    }
    case kKyPropertyDecorations: return setdecorationsprop(p_value);
    case kKyPropertyMenuBar: {
      KyName *t_name = nullptr;
      if (!KyNameCreateWithSlice(TextOf(p_value), t_name)) return kKyExecStatusError;
      // Two outcomes, one release at the end: when the name is new, its reference moves into
      // m_menu_bar and t_name becomes null; when it is the name already held, the extra reference
      // from the creation is given back.
      if (t_name != m_menu_bar) {
        KyNameRelease(m_menu_bar);
        m_menu_bar = t_name;
        t_name = nullptr;
        // Keeps the flag in step with the name: it is set exactly when a menu bar is named.
        setflag(!KyNameIsEmpty(m_menu_bar), kKyStackFlagMenuBar);
        if (isopen()) {
          if (m_window != nullptr) setwindowrect(m_rect);
          dirtyall();
        }
      }
      KyNameRelease(t_name);
      return kKyExecStatusNormal;
    }
    case kKyPropertyWindowShape: return setwindowshapeprop(p_value);
    case kKyPropertyCurrentCard: {
      KyStringSlice t_text = TextOf(p_value);
      KyCard *t_card = getcard(kKyChunkFormByExpression, t_text, kKyObjectTypeCard);
      // A text that finds no card changes nothing and is not an error.
      if (t_card != nullptr) setcard(t_card, true, false);
      return kKyExecStatusNormal;
    }
    case kKyPropertyCompositorType: return setcompositortypeprop(p_value);
    case kKyPropertyCompositorCacheLimit:
    case kKyPropertyCompositorTileSize: {
      uint32_t t_size;
      if (!GetUnsigned(p_value, UINT32_MAX, kErrorNotInteger, t_size)) return kKyExecStatusError;
      if (p_which == kKyPropertyCompositorCacheLimit) {
        settilecachelimit(t_size);
      } else {
        // Checked before the size is stored, so a refused size leaves the old one working. The
        // cache limit above has no such test; any whole number in the 32-bit range is taken.
        if (!isvalidtilesize(t_size)) return FailWith(kErrorBadTileSize, TextOf(p_value));
        settilesize(t_size);
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyLabel:
    case kKyPropertyUnicodeLabel: {
      char *t_utf8 = nullptr;
      KyStringSlice t_text = TextOf(p_value);
      // Empty text skips the conversion and leaves t_utf8 null, and so settitle receives null;
      // getprop reads a null title as an empty label.
      if (t_text.length != 0 && !KyObjectMakeUtf8Text(t_text, p_which == kKyPropertyUnicodeLabel, t_utf8))
        return kKyExecStatusError;
      // Frees the converted text once settitle has returned, so settitle has to keep a copy of its
      // own.
      KyOwnedBlock<char> t_owned(t_utf8);
      return Done(settitle(t_utf8));
    }
    case kKyPropertyStyle: {
      KyStringSlice t_text = TextOf(p_value);
      // Words not listed below leave this at 0, the top-level style, without an error. Several
      // words share a number: "modal", "dialog" and "movable" all give 3.
      uint32_t t_style = 0;
      if (IsWord(t_text, "sheet") || IsWord(t_text, "modal") || IsWord(t_text, "dialog") || IsWord(t_text, "movable"))
        t_style = 3;
      else if (IsWord(t_text, "modeless"))
        t_style = 1;
      else if (IsWord(t_text, "palette") || IsWord(t_text, "shadow") || IsWord(t_text, "roundrect"))
        t_style = 2;
      // Replaces the style bits alone; the other flags in the same word stay.
      m_flags = (m_flags & ~kKyStackFlagStyleMask) | t_style;
      if (isopen()) {
        m_mode = kKyStackModeToplevel;
        reopenwindow();
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyIcon: {
      uint32_t t_id;
      if (!GetUnsigned(p_value, UINT32_MAX, kErrorBadIcon, t_id)) return kKyExecStatusError;
      if (isopen() && t_id != m_icon_id) {
        m_icon_id = t_id;
        // The window's icon comes with the window layer's icons.
      }
      return kKyExecStatusNormal;
    }
    case kKyPropertyName: {
      // Commas would split the stack's name in stack lists.
      KyEvalContext t_name;
      // The cleaned name goes into a value of its own, which is what the common setter receives,
      // so the caller's value keeps its text. "Cards,old" is stored as "Cards_old", and an empty
      // name becomes "Untitled".
      KyStringSlice t_text = TextOf(p_value);
      if (t_text.length == 0) {
        t_name.setstaticcstring("Untitled");
      } else if (!t_name.copyslice(t_text) || !t_name.replacechar(',', '_')) {
        return kKyExecStatusError;
      }
      KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, t_name, p_effective);
      // Done only after the common setter has accepted the name, since a refused name leaves the
      // title right as it is.
      if (t_status == kKyExecStatusNormal) setstate(true, kKyStackStateTitleStale);
      return t_status;
    }
    case kKyPropertyId: {
      uint32_t t_id;
      // The id can be raised but not lowered, because it is also the counter for the ids of the
      // stack's objects and going back could hand out an id twice. With an id of 1005, "1000" is
      // refused, "1005" does nothing and "1200" is stored.
      if (!ParseUnsigned(TextOf(p_value), t_id) || t_id < m_id) return FailWith(kErrorBadId, TextOf(p_value));
      if (t_id == m_id) return kKyExecStatusNormal;
      const uint32_t t_old = m_id;
      m_id = t_id;
      if (Kyname_idChanged != nullptr)
        messagewithtwonumbers(Kyname_idChanged, static_cast<int32_t>(t_old), static_cast<int32_t>(t_id));
      return kKyExecStatusNormal;
    }
    case kKyPropertyVisible:
    case kKyPropertyInvisible: {
      // The common setter changes the flag first; the window then follows the flag. Going by the
      // flag and not by the value lets visible and invisible, which have opposite senses, share
      // this code.
      KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, p_value, p_effective);
      // A closing stack is left alone so that its window is not shown again while it is being
      // taken down.
      if (t_status != kKyExecStatusNormal || !isopen() || getstate(kKyStackStateClosing) || m_window == nullptr)
        return t_status;
      if (getflag(kKyObjectFlagVisible)) {
        setstate(true, kKyStackStateTitleStale);
        showwindow(false);
      } else if (Kyscreen != nullptr) {
        Kyscreen->closewindow(m_window);
      }
      if (Kyscreen != nullptr) Kyscreen->sync(m_window);
      return t_status;
    }
    case kKyPropertyBlendLevel: {
      const uint8_t t_before = m_opacity;
      KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, p_value, p_effective);
      // Compared with the opacity from before the call, so setting the same level schedules no
      // update. m_applied_opacity records the level from before the change, for the update that is
      // scheduled here.
      if (t_status == kKyExecStatusNormal && m_opacity != t_before) {
        m_applied_opacity = t_before;
        KyRedrawScheduleUpdate();
      }
      return t_status;
    }
    default: break;
  }
  KyExecStatus t_status = KyObject::setprop(p_part_id, p_which, p_value, p_effective);
  // Only a change that was accepted redraws. All stacks are redrawn and not just this one, since
  // objects elsewhere may take their colours and fonts from it.
  if (t_status == kKyExecStatusNormal && ChangesLook(p_which)) KyRedrawDirtyAllStacks();
  return t_status;
}

// Finds the background that setting editBackground to true opens. The current card comes first, in
// the order of its own references, so the user edits a group that is on the card; the stack's
// control ring is searched only when the card has none. Null when there is no background group at
// all.
KyGroup *KyStack::firstbackground() {
  KyCard *t_card = m_current_card != nullptr && m_current_card->gettype() == kKyObjectTypeCard
                       ? static_cast<KyCard *>(m_current_card)
                       : nullptr;
  KyObjectPointer *t_refs = t_card != nullptr ? t_card->getobjects() : nullptr;
  if (t_refs != nullptr) {
    KyObjectPointer *t_ref = t_refs;
    do {
      KyControl *t_control = t_ref->getref();
      // A reference may have no control behind it and is then passed over.
      if (t_control != nullptr && t_control->gettype() == kKyObjectTypeGroup &&
          static_cast<KyGroup *>(t_control)->isbackground())
        return static_cast<KyGroup *>(t_control);
      t_ref = static_cast<KyObjectPointer *>(t_ref->next());
    } while (t_ref != t_refs);
  }
  KyObject *t_controls = iseditingbackground() ? m_saved_controls.head() : m_controls.head();
  if (t_controls == nullptr) return nullptr;
  KyObject *t_object = t_controls;
  do {
    if (t_object->gettype() == kKyObjectTypeGroup && !t_object->getflag(kKyGroupFlagNotBackground))
      return static_cast<KyGroup *>(t_object);
    t_object = static_cast<KyObject *>(t_object->next());
  } while (t_object != t_controls);
  return nullptr;
}

KyExecStatus KyStack::setstackflagprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  // Used without a test for null, so the code must be one that is in the flag table; setprop has
  // checked that before it calls.
  const FlagProperty &p_flag = *FindFlag(p_which);
  bool t_on;
  if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
  // A reference, so that the change below lands in the member itself. The flags of the table are
  // spread over three words.
  uint32_t &t_word = p_flag.word == FlagWord::kFlags ? m_flags : p_flag.word == FlagWord::kFlags2 ? m_flags2 : m_state;
  // Stops here when nothing changes, which spares an open stack a needless reopening of its
  // window.
  if (((t_word & p_flag.mask) != 0) == t_on) return kKyExecStatusNormal;
  if (t_on)
    t_word |= p_flag.mask;
  else
    t_word &= ~p_flag.mask;
  // A closed stack just keeps the bit; there is no open window to bring into line.
  if (!isopen()) return kKyExecStatusNormal;
  switch (p_flag.effect) {
    case WindowEffect::kExStyle: setwindowexstyle(); break;
    case WindowEffect::kSyncRect:
      if (m_window != nullptr) setwindowrect(m_rect);
      break;
    case WindowEffect::kReopen: reopenwindow(); break;
    // Printing fonts lay the text out again.
    case WindowEffect::kFont:
      // The order matters: the font from the parent is set first, then the layout is computed with
      // it, then the result is drawn. A stack without a parent passes null.
      setparentfont(m_parent != nullptr ? m_parent->getfont() : nullptr);
      recompute();
      dirtyall();
      break;
    case WindowEffect::kIconic:
      if (m_window != nullptr && Kyscreen != nullptr) {
        if (t_on)
          Kyscreen->iconifywindow(m_window);
        else
          Kyscreen->uniconifywindow(m_window);
      }
      break;
    // The window's start-up settings and its modified indicator have no
    // counterpart on the window layer yet.
    case WindowEffect::kSettings:
    case WindowEffect::kModified:
    case WindowEffect::kNone: break;
  }
  return kKyExecStatusNormal;
}

void KyStack::setbooleanprop(KyPropertyCode p_which, bool p_on) {
  switch (p_which) {
    case kKyPropertyLockScreen:
      if (p_on)
        KyRedrawLockScreen();
      else
        KyRedrawUnlockScreenWithEffects();
      break;
    case kKyPropertyFullScreen:
      // Without this test, setting full screen to true twice would overwrite the remembered
      // rectangle with the full-screen one.
      if (p_on == ((m_flags2 & kKyStackFlag2Fullscreen) != 0)) break;
      // Taken before the switch to full screen, while m_rect still holds the ordinary rectangle.
      if (p_on) m_old_rect = m_rect;
      setfullscreen(p_on);
      break;
    case kKyPropertyAcceleratedRendering: setacceleratedrendering(p_on); break;
    case kKyPropertyDeferScreenUpdates: m_defer_screen_updates = p_on; break;
    // Reached only if a row of kind kBoolean has been added to kSetRows without a case here.
    default: KY_ASSERT(false); break;
  }
}

KyExecStatus KyStack::setdecorationprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  bool t_on;
  if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
  // Both the flag word and the bits are remembered, because making the decorations explicit is a
  // change even when the bits come out the same.
  const uint32_t t_old_flags = m_flags;
  const uint16_t t_old = m_decorations;
  if (!getflag(kKyStackFlagDecorations)) {
    // The first single decoration on a stack with default ones starts from the full set, so that
    // turning one off leaves the rest. Setting the close box to false gives 0x1F & ~0x10 = 0x0F:
    // title, menu, minimize and maximize.
    m_decorations = kDecorStart;
    setflag(true, kKyStackFlagDecorations);
  }
  const DecorationProperty *t_decoration = FindDecoration(p_which);
  if (p_which == kKyPropertyShadow) {
    // The stored bit means "no shadow", so the boolean is turned round before the common code
    // below. Shadow false on a default stack gives 0x1F | 0x80 = 0x9F.
    t_on = !t_on;
  }
  // Draggable has no bit to change here; its effect is that default decorations become the
  // explicit starting set above.
  if (p_which != kKyPropertyDraggable) {
    if (t_on)
      m_decorations |= t_decoration->bit;
    else
      m_decorations &= static_cast<uint16_t>(~t_decoration->bit);
  }
  if (isopen() && (m_flags != t_old_flags || m_decorations != t_old)) reopenwindow();
  return kKyExecStatusNormal;
}

// Parsed into a new word first: a bad word leaves the decorations as they
// were.
KyExecStatus KyStack::setdecorationsprop(KyEvalContext &p_value) {
  KyStringSlice t_text = TextOf(p_value);
  const uint32_t t_old_flags = m_flags;
  const uint16_t t_old = m_decorations;
  uint16_t t_new = 0;
  bool t_explicit = true;
  uint32_t t_number;
  if (IsWord(t_text, "default")) {
    t_explicit = false;
    // The bits stay as they were and only the flag goes, so the stack reads "default". They are
    // not used again by a later single decoration, which begins from kDecorStart.
    t_new = t_old;
  } else if (ParseUnsigned(t_text, t_number)) {
    // Bit 15 is kept free for the mark, so higher bits of the number are dropped: 32775 is 0x8007
    // and is stored and read back just like 7.
    t_new = static_cast<uint16_t>((t_number & 0x7FFF) | kDecorNumber);
  } else {
    // Every word between commas must be one of the words: an empty value
    // or an empty word is refused as any other.
    uint32_t i = 0;
    // "close, minimize" takes "close" (0x11), steps over the comma and the space, takes "minimize"
    // (0x5) and ends with 0x15. Since the bits are joined with or, a repeated word does no harm.
    for (;;) {
      uint32_t t_start = i;
      while (i < t_text.length && t_text.chars[i] != ',') i++;
      KyStringSlice t_word = KyStringSliceMake(t_text.chars + t_start, i - t_start);
      const DecorationWord *t_found = nullptr;
      for (const DecorationWord &t_entry : kDecorationWords)
        if (IsWord(t_word, t_entry.word)) t_found = &t_entry;
      if (t_found == nullptr) return FailWith(kErrorBadDecoration, t_word);
      t_new |= t_found->added;
      // The end is tested before the comma is stepped over. After a trailing comma the loop
      // therefore runs once more with an empty word, which is refused.
      if (i >= t_text.length) break;
      i++;
      while (i < t_text.length && t_text.chars[i] == ' ') i++;
    }
  }
  // Nothing below can fail, so this is where the new decorations replace the old ones.
  setflag(t_explicit, kKyStackFlagDecorations);
  m_decorations = t_new;
  if (m_flags != t_old_flags || m_decorations != t_old) {
    if (isopen()) {
      // A closed stack may still keep a window that was made with the old decorations. It is
      // destroyed here, its parts first, and the pointer and the shown title are cleared so that
      // neither outlives it.
      reopenwindow();
    } else if (m_window != nullptr) {
      destroywindowparts();
      if (Kyscreen != nullptr) Kyscreen->destroywindow(m_window);
      m_window = nullptr;
      m_shown_title.reset();
    }
  }
  return kKyExecStatusNormal;
}

// All link settings live in one optional record, and kKyStackFlagLinkColors is set exactly when
// this method makes the record and cleared when it drops it. The two must be changed together.
KyExecStatus KyStack::setlinkprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  KyStringSlice t_text = TextOf(p_value);
  // An empty value for any one of the colours drops the whole record, so the other two colours and
  // the underline go back to their defaults as well. For the underline an empty value has no such
  // meaning and is judged as a boolean.
  if (t_text.length == 0 && p_which != kKyPropertyUnderlineLinks) {
    m_link_colors.reset();
    setflag(false, kKyStackFlagLinkColors);
    dirtyall();
    return kKyExecStatusNormal;
  }
  // Checked before the record is made, so a failure changes nothing.
  bool t_underline = false;
  KyColor t_color{};
  char *t_parsed_name = nullptr;
  if (p_which == kKyPropertyUnderlineLinks) {
    if (!p_value.getboolean(t_underline, 0, 0, kErrorBadUnderline)) return kKyExecStatusError;
  } else if (!KyScreen::parsecolor(t_text, t_color, &t_parsed_name)) {
    return FailWith(kErrorBadColor, t_text);
  }
  // Owns the parsed name from here on, so it is freed if making the record fails.
  KyOwnedBlock<char> t_name(t_parsed_name);
  if (m_link_colors == nullptr) {
    m_link_colors = KyMakeOwned<KyStackLinkColors>();
    if (m_link_colors == nullptr) return kKyExecStatusError;
    // The new record is filled with what the properties read without one, so setting a single
    // colour leaves the others looking as before.
    m_link_colors->link.color = LinkDefault(0);
    m_link_colors->hilite.color = LinkDefault(1);
    m_link_colors->visited.color = LinkDefault(2);
    m_link_colors->underline = true;
    setflag(true, kKyStackFlagLinkColors);
  }
  if (p_which == kKyPropertyUnderlineLinks) {
    m_link_colors->underline = t_underline;
  } else {
    const uint32_t t_index = LinkIndex(p_which);
    KyStackLinkColor &t_link =
        t_index == 0 ? m_link_colors->link : t_index == 1 ? m_link_colors->hilite : m_link_colors->visited;
    if (Kyscreen != nullptr) Kyscreen->alloccolor(t_color);
    t_link.color = t_color;
    // Null when the parser gave no name, which also clears a name left from an earlier colour.
    t_link.name = std::move(t_name);
  }
  dirtyall();
  return kKyExecStatusNormal;
}

KyExecStatus KyStack::setcantmodifyprop(KyEvalContext &p_value) {
  bool t_on;
  if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
  // Compared with what cantmodify answers, so asking for the state the stack is already in ends
  // here, before anything is marked stale.
  if (t_on == cantmodify()) return kKyExecStatusNormal;
  setflag(t_on, kKyStackFlagCantModify);
  if (!isopen()) return kKyExecStatusNormal;
  // The flag is already changed at this point, so it is put back before the error is returned. A
  // closed stack has left above and is not asked.
  if (!iseditable()) {
    setflag(!t_on, kKyStackFlagCantModify);
    return Fail(kKyErrorObjectStackNotEditable);
  }
  // Moves an open top-level window between its editable and its locked mode. Clearing the property
  // gives the editable mode only if the dispatcher allows editing; the other modes, such as
  // palette or modal, keep theirs.
  if (m_mode == kKyStackModeToplevel || m_mode == kKyStackModeToplevelLocked)
    m_mode = t_on || (Kydispatcher != nullptr && !Kydispatcher->allowsediting(true)) ? kKyStackModeToplevelLocked
                                                                                      : kKyStackModeToplevel;
  stopediting();
  setstate(true, kKyStackStateTitleStale);
  return kKyExecStatusNormal;
}

// A raised minimum raises its maximum, a lowered maximum lowers its
// minimum.
KyExecStatus KyStack::setsizelimitprop(KyPropertyCode p_which, KyEvalContext &p_value) {
  uint32_t t_value;
  if (!GetUnsigned(p_value, UINT16_MAX, kErrorBadSize, t_value)) return kKyExecStatusError;
  // Loses nothing, since GetUnsigned has refused values above 65535.
  const uint16_t t_size = static_cast<uint16_t>(t_value);
  switch (p_which) {
    case kKyPropertyMinWidth:
      // Keeps the minimum no greater than the maximum. With limits of 200 and 400, a minimum width
      // of 500 makes them 500 and 500; a maximum of 300 after that makes them 300 and 300.
      m_min_width = t_size;
      if (m_max_width < t_size) m_max_width = t_size;
      break;
    case kKyPropertyMinHeight:
      m_min_height = t_size;
      if (m_max_height < t_size) m_max_height = t_size;
      break;
    case kKyPropertyMaxWidth:
      m_max_width = t_size;
      if (m_min_width > t_size) m_min_width = t_size;
      break;
    // The maximum height, the one size limit of kSetRows not named above.
    default:
      m_max_height = t_size;
      if (m_min_height > t_size) m_min_height = t_size;
      break;
  }
  // The platform reads the limits when it makes the window.
  if (isopen()) reopenwindow();
  return kKyExecStatusNormal;
}

// Moves the stack between the dispatcher's list of main stacks and the substacks of another stack.
// Naming the stack itself makes it a main stack. All refusals come before the first change, so a
// failed setting leaves the stack where it was.
KyExecStatus KyStack::setmainstackprop(KyEvalContext &p_value) {
  KyName *t_name = nullptr;
  if (!KyNameCreateWithSlice(TextOf(p_value), t_name)) return kKyExecStatusError;
  KyStack *t_target = Kydispatcher != nullptr ? Kydispatcher->findstackbyname(t_name) : nullptr;
  KyNameRelease(t_name);
  if (t_target == nullptr) return FailWith(kErrorNoStack, TextOf(p_value));
  if (t_target != this && !t_target->ismainstack()) return Fail(kErrorNotMainStack);
  // Three stacks stay put: one without a parent, the first main stack, which serves as parent to
  // the others, and one that has substacks and would become a substack itself, since substacks do
  // not nest.
  if (m_parent == nullptr || (Kydispatcher != nullptr && Kydispatcher->getstacks() == this) ||
      (!m_substacks.empty() && t_target != this))
    return Fail(kErrorCantMainStack);

  // Must be asked before the move, as the answer changes with it. The name is retained so that it
  // can still be sent in the message at the end.
  KyStack *t_old_main = getmainstack();
  KyName *t_old_name = nullptr;
  KyNameRetain(t_old_main->getname(), t_old_name);
  if (Kydispatcher != nullptr && Kydispatcher->ismainstack(this)) {
    Kydispatcher->removestack(this);
  } else if (m_parent->gettype() == kKyObjectTypeStack) {
    KyStack *t_main = static_cast<KyStack *>(m_parent);
    t_main->removesubstack(this);
    // A main stack that has just lost its last substack gives up the opening it held for their
    // sake.
    if (t_main->getsubstacks() == nullptr) t_main->closeforsubstacks(true);
  }
  if (t_target == this) {
    if (Kydispatcher != nullptr) {
      // Asked for after the removal above and before the append below. If no main stack is left,
      // the dispatcher itself becomes the parent.
      setparent(Kydispatcher->getstacks() != nullptr ? static_cast<KyObject *>(Kydispatcher->getstacks())
                                                     : Kydispatcher);
      Kydispatcher->appendstack(this);
    }
  } else {
    t_target->appendsubstack(this);
    t_target->openforsubstacks(false);
  }
  // Sent once the stack stands in its new place, so the message is handled from there. It carries
  // the name of the old main stack, then that of the new one.
  if (Kyname_mainStackChanged != nullptr) messagewithtwonames(Kyname_mainStackChanged, t_old_name, t_target->getname());
  KyNameRelease(t_old_name);
  return kKyExecStatusNormal;
}

// Names found nowhere end the setting with error 559; stacks found only
// elsewhere would have to be copied in, which the mode's stack copy does
// not offer in this build, so they count as not found.
KyExecStatus KyStack::setsubstacksprop(KyEvalContext &p_value) {
  if (!ismainstack()) return Fail(kErrorNotMainStack);
  KyStringSlice t_text = TextOf(p_value);
  const bool t_had = !m_substacks.empty();
  // The whole ring is moved aside and m_substacks starts empty. Stacks named in the text are moved
  // back in the order of the text; whatever is left over is deleted. With A, B and C present, the
  // lines C and A give the ring C, A and drop B.
  KyRing<KyObject> t_pending = std::move(m_substacks);
  KyStringSlice t_missing = KyStringSliceMake("", 0);
  uint32_t i = 0;
  while (i < t_text.length) {
    uint32_t t_start = i;
    while (i < t_text.length && t_text.chars[i] != '\n') i++;
    KyStringSlice t_line = KyStringSliceMake(t_text.chars + t_start, i - t_start);
    if (i < t_text.length) i++;
    if (t_line.length == 0) continue;
    KyStack *t_found = nullptr;
    for (KyObject *t_member : t_pending) {
      KyStack *t_stack = static_cast<KyStack *>(t_member);
      if (t_stack->getname() != nullptr &&
          KyStringSliceFromCString(KyNameGetCString(t_stack->getname())).isequalto(t_line)) {
        t_found = t_stack;
        // Ends the walk before the stack is taken out of the ring below, which would otherwise
        // change the ring under the loop.
        break;
      }
    }
    if (t_found == nullptr) {
      // The remaining lines are still worked through and the error is raised at the end, with the
      // last such name. A name listed twice counts as missing the second time, as its stack has
      // already left t_pending.
      t_missing = t_line;
      continue;
    }
    // take gives up the ring's ownership and release turns it into a plain pointer, so between the
    // two calls nothing else owns the stack.
    appendsubstack(static_cast<KyStack *>(t_pending.take(t_found).release()));
    if (Kyname_mainStackChanged != nullptr) t_found->messagewithtwonames(Kyname_mainStackChanged, m_name, m_name);
  }
  // A handler of a dropped substack may be the one setting the property:
  // the stacks go after the current handler chain, as deleted objects do.
  while (!t_pending.empty()) {
    // The deleter owns it from here.
    KyStack *t_stack = static_cast<KyStack *>(t_pending.take(t_pending.head()).release());
    // The parent is cleared first so that the stack no longer leads to this one while it waits to
    // be deleted.
    t_stack->setparent(nullptr);
    t_stack->scheduledelete();
  }
  // The open kept for the substacks' sake follows whether any are left.
  if (t_had && m_substacks.empty()) closeforsubstacks(true);
  if (!m_substacks.empty()) openforsubstacks(false);
  KyRedrawDirtyAllStacks();
  if (t_missing.length != 0) return FailWith(kErrorNoSubstack, t_missing);
  return kKyExecStatusNormal;
}

// An id other than 0 gives the window a shape in place of its ordinary decorations; 0 takes the
// shape away and returns to the default ones.
KyExecStatus KyStack::setwindowshapeprop(KyEvalContext &p_value) {
  uint32_t t_id;
  if (!GetUnsigned(p_value, UINT32_MAX, kErrorBadIcon, t_id)) return kKyExecStatusError;
  m_window_shape_id = t_id;
  if (t_id != 0) {
    setflag(true, kKyStackFlagDecorations);
    // Of the old bits only "no shadow" survives, since a shaped window has no title bar or boxes:
    // 0x9F becomes 0x80 | 0x20 = 0xA0.
    m_decorations = static_cast<uint16_t>((m_decorations & kDecorNoShadow) | kDecorShape);
  } else {
    m_decorations &= static_cast<uint16_t>(~kDecorShape);
    setflag(false, kKyStackFlagDecorations);
  }
  if (isopen()) {
    reopenwindow();
    if (t_id != 0) dirtyall();
  }
  return kKyExecStatusNormal;
}

// Only no compositor and the software one exist in this build.
KyExecStatus KyStack::setcompositortypeprop(KyEvalContext &p_value) {
  KyStringSlice t_text = TextOf(p_value);
  uint32_t t_type;
  // An empty text means the same as "none", which matches getprop: it reads type 0 as empty, so a
  // value read can be set again.
  if (t_text.length == 0 || IsWord(t_text, "none"))
    t_type = 0;
  else if (IsWord(t_text, "software"))
    t_type = 1;
  else if (IsWord(t_text, "coregraphics"))
    t_type = 2;
  else if (IsWord(t_text, "opengl") || IsWord(t_text, "static opengl"))
    t_type = 3;
  else if (IsWord(t_text, "dynamic opengl"))
    t_type = 4;
  else
    return FailWith(kErrorBadCompositor, t_text);
  // Known words and unknown ones fail differently: "opengl" gives error 746 for a type that is not
  // supported, a word in no branch above gives 745. Either way the current compositor stays.
  if (t_type > 1) return FailWith(kErrorCompositorUnsupported, t_text);
  setcompositortype(t_type);
  return kKyExecStatusNormal;
}
