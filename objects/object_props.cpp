// The common object properties: what the object base itself does with a
// property code in getprop, getarrayprop, setprop and setarrayprop. Each
// class answers its own codes first and hands the rest to its base; here is
// the end of that chain.
//
// Rules kept here:
// - every failure adds its numbered execution error (at 0, 0: the property
//   expression adds its own with the place) and leaves the object as it
//   was; unknown codes are 348 (get) and 361 (set);
// - "effective" reads what is in force: a colour, pattern or text attribute
//   the object does not set itself is asked of its parent with the same
//   arguments;
// - geometry set with "effective" addresses the effective rectangle, and
//   the change is applied to the plain rectangle by the same offsets;
// - an unchanged value changes nothing and sends nothing (name, flags,
//   blendLevel, ink, rectangle);
// - the properties array is read with errors ignored; each row's value is
//   what its getter left.
#include "objects/object_props.h"

#include <cstdio>
#include <cstring>

#include "core/array.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/scoped_restore.h"
#include "core/screen.h"
#include "core/text_encoding.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/custom_properties.h"
#include "objects/dispatcher.h"
#include "objects/message_path.h"
#include "objects/object.h"
#include "objects/object_pointer.h"
#include "objects/object_seams.h"
#include "objects/parent_script.h"
#include "objects/stack.h"
#include "objects/text_styles.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/keywords.h"
#include "objects/selection.h"

// The position in this table is the ink's number as m_ink holds it: "srcCopy" is 3 and "blend" is
// 18. Names are turned into numbers and back by position alone, so inserting or moving one would
// change the look of every object that already holds a later number.
const char *const Kyinknames[kKyInkCount] = {
    "clear",         "srcAnd",        "srcAndReverse", "srcCopy",      "notSrcAnd",    "noop",
    "srcXor",        "srcOr",         "notSrcAndReverse", "notSrcXor", "reverse",      "srcOrReverse",
    "notSrcCopy",    "notSrcOr",      "notSrcOrReverse", "set",        "srcBic",       "notSrcBic",
    "blend",         "addpin",        "addOver",       "subPin",       "transparent",  "addMax",
    "subOver",       "adMin",         "blendClear",    "blendSrc",     "blendDst",     "blendSrcOver",
    "blendDstOver",  "blendSrcIn",    "blendDstIn",    "blendSrcOut",  "blendDstOut",  "blendSrcAtop",
    "blendDstAtop",  "blendXor",      "blendPlus",     "blendMultiply", "blendScreen", "blendOverlay",
    "blendDarken",   "blendLighten",  "blendDodge",    "blendBurn",    "blendHardLight", "blendSoftLight",
    "blendDifference", "blendExclusion",
};

// Gives the index of the first name that matches, or -1 when none does. The ink setter takes -1 as
// a reason to leave the ink alone, not as an error.
int32_t KyInkFromName(const char *p_chars, uint32_t p_length) {
  KyStringSlice t_name = KyStringSliceMake(p_chars, p_length);
  for (uint32_t i = 0; i < kKyInkCount; i++)
    if (t_name.isequalto(KyStringSliceFromCString(Kyinknames[i]))) return static_cast<int32_t>(i);
  return -1;
}

// Looks the word up in lower case, from a copy in a fixed buffer. The copy needs no terminating
// zero, since the slice carries the length. An empty word and one of 64 characters or more give
// kKyPropertyNone without a lookup, and so does a keyword that is not a property.
KyPropertyCode KyPropertyCodeFromWord(const char *p_chars, uint32_t p_length) {
  char t_lowered[64];
  if (p_length == 0 || p_length >= sizeof(t_lowered)) return kKyPropertyNone;
  for (uint32_t i = 0; i < p_length; i++) t_lowered[i] = KyCharLower(p_chars[i]);
  const KyKeywordEntry *t_entry = KyKeywordLookup(kKyKeywordClassFactor, KyStringSliceMake(t_lowered, p_length));
  if (t_entry == nullptr || t_entry->type != kKyTokenTypeProperty) return kKyPropertyNone;
  return static_cast<KyPropertyCode>(t_entry->which);
}

namespace {

// Returns the error status so that a getter or setter can add its error and leave in one
// statement.
KyExecStatus Fail(uint16_t p_code) {
  KyExecErrorAdd(p_code, 0, 0);
  return kKyExecStatusError;
}

KyExecStatus FailWithText(uint16_t p_code, const KyStringSlice &p_text) {
  KyExecErrorAdd(p_code, 0, 0, p_text);
  return kKyExecStatusError;
}

// Adds no error of its own: a false answer from a helper becomes a bare error status.
KyExecStatus Status(bool p_done) { return p_done ? kKyExecStatusNormal : kKyExecStatusError; }

// The build mode's answer, asked before a property is refused as unknown.
KyExecStatus ModeProperty(KyObject *p_object, KyPropertyCode p_which, KyEvalContext &x_value) {
  // With no mode object the answer is "not handled". The callers treat everything but a normal
  // status as a refusal, so the two cases need no telling apart.
  KyModeObjectProperties *t_mode = KyModeObjectPropertiesGet();
  if (t_mode == nullptr) return kKyExecStatusNotHandled;
  return t_mode->getobjectproperty(p_object, p_which, x_value);
}

// A value the object does not set itself: its parent's when effective,
// else empty.
KyExecStatus Inherited(KyObject *p_parent, uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                       bool p_effective) {
  // The parent gets the same code and part id with effective still on, so the question climbs from
  // owner to owner until one of them sets the value. Past the last parent the answer is empty,
  // with a normal status.
  if (p_effective && p_parent != nullptr) return p_parent->getprop(p_part_id, p_which, r_value, true);
  r_value.setempty();
  return kKyExecStatusNormal;
}

KyStringSlice TextOf(KyEvalContext &x_value) {
  // Has no way to report failure: an array, or a value that cannot become a string, reads as empty
  // text. A setter for which empty text means a reset therefore sees an array the same way, and
  // one that must refuse arrays has to test the format itself.
  if (x_value.getformat() == kKyValueFormatArray || !x_value.ensurestring()) return KyStringSliceMake("", 0);
  return x_value.getstring();
}

// Rests on the order of the type constants: the group and every type numbered above it count as
// controls. A new type that is no control must be numbered below the group, or the cast in
// AsControl would be wrong.
bool IsControl(KyObject *p_object) { return p_object->gettype() >= kKyObjectTypeGroup; }

KyControl *AsControl(KyObject *p_object) {
  return IsControl(p_object) ? static_cast<KyControl *>(p_object) : nullptr;
}

// The controls redraw themselves when their look changes; stacks and cards
// redraw with their windows.
void RedrawIfOpen(KyObject *p_object) {
  KyControl *t_control = AsControl(p_object);
  if (t_control != nullptr && t_control->isopen()) t_control->invalidateall();
}

bool GetBoolean(KyEvalContext &x_value, bool &r_flag) {
  return x_value.getboolean(r_flag, 0, 0, kKyErrorObjectNotBoolean);
}

bool GetInteger(KyEvalContext &x_value, int32_t &r_number) {
  // Arrays are turned away before the conversion, with the same error number as text that is not a
  // number.
  if (x_value.getformat() == kKyValueFormatArray) {
    Fail(kKyErrorObjectNotInteger);
    return false;
  }
  return x_value.getint32(r_number, 0, 0, kKyErrorObjectNotInteger);
}

// Slot of a colour, pixel or pattern code.
uint16_t SlotOf(uint32_t p_which, uint32_t p_first) { return static_cast<uint16_t>(p_which - p_first); }

// The card the control is on: the card of the part id, or the current card.
KyCard *CardOf(KyObject *p_object, uint32_t p_part_id) { return p_object->getcard(p_part_id); }

// The card's control under the pointer, when the object's stack is the
// stack under the pointer and the object is open; else null (and r_tracked
// false).
KyCard *PointerCard(KyObject *p_object, bool &r_tracked) {
  // True only together with a card that is not null, so a caller that has seen the flag may use
  // the card.
  r_tracked = false;
  if (!p_object->isopen() || Kymousestack == nullptr || p_object->getstack() != Kymousestack) return nullptr;
  KyObject *t_card = Kymousestack->getcurrentcard();
  if (t_card == nullptr || t_card->gettype() != kKyObjectTypeCard) return nullptr;
  r_tracked = true;
  return static_cast<KyCard *>(t_card);
}

KyControl *ControlUnderPointer(KyCard *p_card) {
  // A card without a pointer reference gives null, and a reference that resolves to no control
  // does so too.
  if (p_card == nullptr || p_card->getmouseref() == nullptr) return nullptr;
  return p_card->getmouseref()->getref();
}

bool Encloses(KyObject *p_outer, KyObject *p_inner) {
  // Climbs from the inner object through its parents and starts with the object itself, so an
  // object encloses itself.
  for (KyObject *t_object = p_inner; t_object != nullptr; t_object = t_object->getparent())
    if (t_object == p_outer) return true;
  return false;
}

void SendPointerMove(KyCard *p_card) {
  // Replays the last known pointer position, so that the card can work out again what lies under
  // it although the mouse has not moved.
  if (p_card != nullptr) p_card->mousemove(Kymouseloc.x, Kymouseloc.y);
}

// The card drops the focus the object has.
void DropFocus(KyObject *p_object) {
  // An object without the focus is left alone. Otherwise the card's reference is cleared first,
  // and only when it leads to this object, so that the focus of another control on the card
  // survives. The object's own focusout and its state bit follow.
  if (!p_object->getstate(kKyObjectStateFocused)) return;
  KyCard *t_card = p_object->getcard(0);
  if (t_card != nullptr && t_card->getfocused() != nullptr && t_card->getfocused()->getref() == p_object)
    t_card->setfocused(nullptr);
  p_object->focusout();
  p_object->setstate(false, kKyObjectStateFocused);
}

// A colour entry's text: its name, else its red, green and blue bytes.
bool ColorText(const KyColor &p_color, const char *p_name, KyEvalContext &r_value) {
  return r_value.setcolorname(p_color, p_name);
}

// Properties array rows, by object type: names as stored, their codes from
// the keyword table.
const char kStackRows[] =
    "altId,alwaysBuffer,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,bottomColor,"
    "bottomPattern,cantAbort,cantDelete,cantModify,decorations,destroyStack,destroyWindow,dynamicPaths,editMenus,"
    "externals,fileName,focusColor,focusPattern,foreColor,forePattern,formatForPrinting,fullscreen,fullscreenmode,"
    "hcAddressing,hiliteColor,hilitePattern,icon,iconic,id,linkColor,linkHiliteColor,linkVisitedColor,liveResizing,"
    "maxHeight,maxWidth,menubar,metal,minHeight,minWidth,name,rect,resizable,scalefactor,shadow,shadowColor,"
    "shadowPattern,shadowOffset,startUpIconic,style,stackFiles,systemWindow,textFont,textSize,textStyle,title,"
    "topColor,topPattern,underlineLinks,visible,windowManagerPlace,windowShape";
const char kAudioClipRows[] = "altID,id,name,playLoudness";
const char kVideoClipRows[] = "altID,dontRefresh,frameRate,id,name,playLoudness,scale";
const char kCardRows[] =
    "altId,backColor,backPattern,behavior,borderColor,borderPattern,borderWidth,bottomColor,bottomPattern,"
    "blendLevel,cantDelete,defaultButton,dontSearch,focusColor,focusPattern,foreColor,forePattern,hiliteColor,"
    "hilitePattern,id,ink,layer,mark,name,shadowColor,shadowPattern,shadowOffset,showBorder,textFont,textSize,"
    "textStyle,threeD,topColor,topPattern";
const char kGroupRows[] =
    "altId,backColor,backPattern,backgroundBehavior,behavior,blendLevel,borderColor,borderPattern,borderWidth,"
    "bottomColor,bottomPattern,boundingRect,cantDelete,cantSelect,colorOverlay,disabled,dontSearch,dropShadow,"
    "focusColor,focusPattern,foreColor,forePattern,hiliteColor,hilitedButton,hilitePattern,hScroll,hScrollbar,id,"
    "ink,innerGlow,innerShadow,layer,layerMode,lockLoc,margins,name,outerGlow,opaque,radioBehavior,rect,"
    "selectGroupedControls,scrollbarWidth,shadowColor,shadowPattern,shadowOffset,sharedBehavior,showBorder,"
    "showFocusBorder,showName,tabGroupBehavior,textFont,textSize,textStyle,threeD,topColor,topPattern,traversalOn,"
    "unboundedHScroll,unboundedVScroll,label,toolTip,visible,vScroll,vScrollbar";
const char kButtonRows[] =
    "accelKey,accelMods,accelText,altId,armed,armedIcon,armBorder,armFill,autoArm,autoHilite,backColor,backPattern,"
    "behavior,blendLevel,borderColor,borderPattern,borderWidth,bottomColor,bottomPattern,cantSelect,colorOverlay,"
    "default,disabled,disabledIcon,dropShadow,family,focusColor,focusPattern,foreColor,forePattern,hilited,"
    "hiliteBorder,hiliteColor,hiliteFill,hiliteIcon,hilitePattern,hoverIcon,icon,iconGravity,id,ink,innerGlow,"
    "innerShadow,label,labelWidth,layer,layerMode,lockLoc,margins,menuHistory,menuLines,menuMouseButton,menuMode,"
    "menuName,mnemonic,name,outerGlow,opaque,rect,shadow,shadowColor,shadowOffset,shadowPattern,sharedHilite,"
    "showBorder,showFocusBorder,showHilite,showIcon,showName,style,textAlign,textFont,textSize,textStyle,threeD,"
    "titleWidth,topColor,topPattern,traversalOn,text,toolTip,visible,visitedIcon";
const char kScrollbarRows[] =
    "altId,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,borderWidth,bottomColor,"
    "bottomPattern,cantSelect,colorOverlay,disabled,dropShadow,endValue,focusColor,focusPattern,foreColor,"
    "forePattern,hiliteColor,hilitePattern,id,ink,innerGlow,innerShadow,layer,layerMode,lineInc,lockLoc,name,"
    "numberFormat,outerGlow,opaque,pageInc,rect,shadowColor,shadowPattern,shadowOffset,showBorder,showFocusBorder,"
    "showValue,startValue,style,textFont,textSize,textStyle,threeD,thumbPosition,toolTip,topColor,topPattern,"
    "traversalOn,visible,thumbSize";
const char kPlayerRows[] =
    "altId,alwaysBuffer,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,borderWidth,"
    "bottomColor,bottomPattern,callbacks,cantSelect,colorOverlay,disabled,dropShadow,endTime,fileName,focusColor,"
    "focusPattern,foreColor,forePattern,hiliteColor,hilitePattern,id,ink,innerGlow,innerShadow,layer,layerMode,"
    "lockLoc,looping,name,outerGlow,opaque,playRate,playSelection,rect,shadowColor,shadowPattern,shadowOffset,"
    "showBadge,showBorder,showController,showFocusBorder,showSelection,startTime,textFont,textSize,textStyle,"
    "threeD,toolTip,topColor,topPattern,traversalOn,visible";
const char kImageRows[] =
    "altId,angle,alwaysBuffer,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,borderWidth,"
    "bottomColor,bottomPattern,cantSelect,centerRect,colorOverlay,constantMask,currentFrame,disabled,dontDither,"
    "dropShadow,fileName,focusColor,focusPattern,foreColor,forePattern,hiliteColor,hilitePattern,hotSpot,id,ink,"
    "innerGlow,innerShadow,layer,layerMode,lockLoc,name,outerGlow,opaque,palindromeFrames,rect,repeatCount,"
    "resizeQuality,shadowColor,shadowPattern,shadowOffset,showBorder,showFocusBorder,text,threeD,topColor,"
    "topPattern,traversalOn,toolTip,visible,xHot,yHot";
const char kGraphicRows[] =
    "altId,angle,antialiased,arcAngle,arrowSize,backColor,backPattern,behavior,blendLevel,borderColor,"
    "borderPattern,borderWidth,bottomColor,bottomPattern,cantSelect,colorOverlay,dashes,disabled,dontResize,"
    "dropShadow,endArrow,filled,focusColor,focusPattern,foreColor,forePattern,hiliteColor,hilitePattern,id,ink,"
    "innerGlow,innerShadow,label,layer,layerMode,lineSize,lockLoc,margins,markerDrawn,markerFilled,markerPoints,"
    "name,points,polySides,outerGlow,opaque,rect,roundEnds,roundRadius,shadowColor,shadowPattern,shadowOffset,"
    "showBorder,showFocusBorder,showName,startArrow,style,textFont,textSize,textStyle,threeD,topColor,topPattern,"
    "traversalOn,toolTip,visible,markerLineSize,startAngle,fillRule,fillGradient,strokeGradient,editMode,capStyle,"
    "joinStyle,miterLimit";
const char kEpsRows[] =
    "altId,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,borderWidth,bottomColor,"
    "bottomPattern,boundingBox,cantSelect,currentPage,disabled,focusColor,focusPattern,foreColor,forePattern,"
    "hiliteColor,hilitePattern,id,ink,layer,lockLoc,name,opaque,pageCount,postScript,prolog,rect,retainImage,"
    "retainPostScript,scale,scaleIndependently,shadowColor,shadowPattern,showBorder,showFocusBorder,threeD,toolTip,"
    "topColor,topPattern,traversalOn,visible,xExtent,xOffset,xScale,yExtent,yOffset,xScale,yScale";
const char kColorPaletteRows[] = "name,id,selectedColor,rect";
const char kFieldRows[] =
    "altId,autoHilite,autoTab,backColor,backPattern,behavior,blendLevel,borderColor,borderPattern,borderWidth,"
    "bottomColor,bottomPattern,cantSelect,colorOverlay,disabled,dontSearch,dontWrap,dropShadow,firstIndent,"
    "fixedLineHeight,focusColor,focusPattern,foreColor,forePattern,hGrid,hiliteColor,hilitedLines,hilitePattern,"
    "hScroll,hScrollbar,htmlText,id,ink,innerGlow,innerShadow,layer,layerMode,listBehavior,lockLoc,lockText,"
    "margins,multipleHilites,name,noncontiguousHilites,outerGlow,opaque,rect,scrollbarWidth,shadow,shadowColor,"
    "shadowOffset,shadowPattern,sharedText,showBorder,showFocusBorder,showLines,style,tabStops,textAlign,textFont,"
    "textHeight,textSize,textStyle,threeD,threeDHilite,toggleHilites,topColor,topPattern,toolTip,traversalOn,"
    "vGrid,visible,vScroll,vScrollbar";

// The lists have commas and no spaces, because GetPropertiesArray cuts only at commas and uses the
// pieces as keys just as they are spelled. A type without a list gives null, which reads as an
// empty value and not as a failure.
const char *RowsOf(uint32_t p_type) {
  switch (p_type) {
    case kKyObjectTypeStack: return kStackRows;
    case kKyObjectTypeAudioClip: return kAudioClipRows;
    case kKyObjectTypeVideoClip: return kVideoClipRows;
    case kKyObjectTypeCard: return kCardRows;
    case kKyObjectTypeGroup: return kGroupRows;
    case kKyObjectTypeButton: return kButtonRows;
    case kKyObjectTypeScrollbar: return kScrollbarRows;
    case kKyObjectTypePlayer: return kPlayerRows;
    case kKyObjectTypeImage: return kImageRows;
    case kKyObjectTypeGraphic: return kGraphicRows;
    case kKyObjectTypeEPS: return kEpsRows;
    case kKyObjectTypeColorPalette: return kColorPaletteRows;
    case kKyObjectTypeField: return kFieldRows;
    default: return nullptr;
  }
}

bool IsWord(const KyStringSlice &p_word, const char *p_text) {
  // An exact compare: the rows with special handling are known by their spelling in the lists
  // above, so "toolTip", "label", "title", "text" and "name" must stay written that way there.
  return p_word.isequalexact(KyStringSliceFromCString(p_text));
}

// A property that may hold UTF-16 text is stored under its Unicode key
// when its text has no native form, else as native text under the row's
// name.
bool StoreUnicodeRow(KyObject *p_object, uint32_t p_part_id, bool p_effective, KyVariableValue &x_array,
                     const KyEvalContext &p_settings, const KyStringSlice &p_native_key, const char *p_unicode_key,
                     KyPropertyCode p_unicode_code) {
  KyEvalContext t_value;
  KyEvalContextCopySettings(t_value, p_settings);
  p_object->getprop(p_part_id, p_unicode_code, t_value, p_effective);
  // Exactly one of the two keys is written. Text with a native form, and an empty value too, goes
  // under the row's own name; other text goes under the Unicode key alone. A reader of the array
  // may thus find "unicodeLabel" and no "label".
  if (t_value.getformat() != kKyValueFormatEmpty && !t_value.trynative())
    return x_array.storeelement(t_value, KyStringSliceFromCString(p_unicode_key));
  return x_array.storeelement(t_value, p_native_key);
}

bool GetPropertiesArray(KyObject *p_object, uint32_t p_part_id, bool p_effective, KyEvalContext &r_value) {
  const char *t_rows = RowsOf(p_object->gettype());
  r_value.setempty();
  if (t_rows == nullptr) return true;

  // The rows are walked from the last to the first.
  const char *t_starts[128];
  uint32_t t_lengths[128];
  uint32_t t_count = 0;
  // A first pass notes where each word starts and how long it is, since the text can only be split
  // going forward while the rows are wanted from the end. The arrays hold 128 words, and the loop
  // stops there.
  for (const char *t_cursor = t_rows; *t_cursor != '\0' && t_count < 128;) {
    const char *t_end = strchr(t_cursor, ',');
    if (t_end == nullptr) t_end = t_cursor + strlen(t_cursor);
    t_starts[t_count] = t_cursor;
    t_lengths[t_count] = static_cast<uint32_t>(t_end - t_cursor);
    t_count++;
    // Steps over a comma, or stays on the terminating zero, which ends the loop. For "id,name" the
    // pass notes start 0 with length 2 and start 3 with length 4.
    t_cursor = *t_end == ',' ? t_end + 1 : t_end;
  }

  KyVariableValue *t_array = nullptr;
  if (!KyVariableValueCreate(t_array)) return false;
  if (!t_array->setnewarray(64)) {
    KyVariableValueFree(t_array);
    return false;
  }
  KyEvalContext t_settings;
  // In force until the function returns, so that a row whose getter refuses neither leaves an
  // error behind nor keeps the other rows from being read.
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);
  bool t_ok = true;
  const bool t_button = p_object->gettype() == kKyObjectTypeButton;
  const bool t_stack = p_object->gettype() == kKyObjectTypeStack;
  // The test looks at i and then lowers it, so the body runs from t_count - 1 down to 0. t_ok is
  // tested first, and a row that could not be stored ends the walk.
  for (uint32_t i = t_count; t_ok && i-- > 0;) {
    KyStringSlice t_key = KyStringSliceMake(t_starts[i], t_lengths[i]);
    KyPropertyCode t_code = KyPropertyCodeFromWord(t_key.chars, t_key.length);
    // A listed word that the keyword table does not know as a property gets no key at all.
    if (t_code == kKyPropertyNone) continue;
    if (IsWord(t_key, "toolTip")) {
      t_ok = StoreUnicodeRow(p_object, p_part_id, p_effective, *t_array, t_settings, t_key, "unicodeToolTip",
                             kKyPropertyUnicodeToolTip);
      continue;
    }
    // Both words read the same property. Only the key for text without a native form differs:
    // "unicodeTitle" for a stack, "unicodeLabel" for other objects.
    if (IsWord(t_key, "label") || IsWord(t_key, "title")) {
      t_ok = StoreUnicodeRow(p_object, p_part_id, p_effective, *t_array, t_settings, t_key,
                             t_stack ? "unicodeTitle" : "unicodeLabel", kKyPropertyUnicodeLabel);
      continue;
    }
    // For buttons only: images list "text" as well, and theirs takes the plain path below.
    if (t_button && IsWord(t_key, "text")) {
      t_ok = StoreUnicodeRow(p_object, p_part_id, p_effective, *t_array, t_settings, t_key, "unicodeText",
                             kKyPropertyUnicodeText);
      continue;
    }
    KyEvalContext t_value;
    if (IsWord(t_key, "name")) {
      KyName *t_name = p_object->getname();
      // An object without a name stores an empty value, and the getter is not asked. With a name,
      // the short form is stored.
      if (t_name != nullptr && !KyNameIsEmpty(t_name)) p_object->getprop(p_part_id, kKyPropertyShortName, t_value, false);
    } else if (t_code >= kKyPropertyCustomProperties) {
      // Codes from kKyPropertyCustomProperties on take a key and so go to the array getter, here
      // with the empty key. KyObjectSetPropertiesFromArray splits the codes at the same place, and
      // the two must agree.
      p_object->getarrayprop(p_part_id, t_code, t_value, Kyemptyname, p_effective);
    } else {
      p_object->getprop(p_part_id, t_code, t_value, p_effective);
    }
    t_ok = t_array->storeelement(t_value, t_key);
  }
  if (!t_ok) {
    KyVariableValueFree(t_array);
    return false;
  }
  // From here on the value holds the array, and this function no longer frees it; the failing
  // paths above do that themselves.
  r_value.setarray(t_array, true);
  return true;
}

// Splits a text at line feeds into the lines that are not empty.
template <typename Step>
bool ForEachLine(const KyStringSlice &p_text, Step p_step) {
  uint32_t t_start = 0;
  while (t_start < p_text.length) {
    uint32_t t_end = t_start;
    while (t_end < p_text.length && p_text.chars[t_end] != '\n') t_end++;
    // Empty lines are passed over, and the first false from the step ends the walk. The text "ab",
    // line feed, line feed, "c" gives two calls: "ab" from 0 to 2, nothing at 3, then "c" from 4
    // to 5.
    if (t_end > t_start && !p_step(KyStringSliceMake(p_text.chars + t_start, t_end - t_start))) return false;
    t_start = t_end + 1;
  }
  return true;
}

// Every slot value from p_first on, one line each.
KyExecStatus SlotLines(KyObject *p_object, uint32_t p_part_id, KyPropertyCode p_first, KyEvalContext &r_value,
                       bool p_effective) {
  KyEvalContext t_line;
  r_value.setempty();
  // The codes of the slots must follow one another from p_first, because each is found by adding
  // the slot number. A slot that reads empty still adds its line, so the first line belongs to
  // slot 0, the second to slot 1 and so on. One slot that fails fails the whole list.
  for (uint32_t t_slot = 0; t_slot < kKyColorSlotCount; t_slot++) {
    t_line.setempty();
    if (p_object->getprop(p_part_id, static_cast<KyPropertyCode>(p_first + t_slot), t_line, p_effective) !=
            kKyExecStatusNormal ||
        !r_value.concat(TextOf(t_line), kKyConcatDelimiterLineFeed, t_slot == 0))
      return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

}  // namespace

// ---------------------------------------------------------------------------
// The property groups
//
// getprop and setprop hand a code to each group in turn; a group answers
// kKyExecStatusNotHandled for a code it does not own, which no property of
// its own ever answers.

namespace {

constexpr KyExecStatus kNotMine = kKyExecStatusNotHandled;

using PropertyGroup = KyExecStatus (KyObject::*)(uint32_t, KyPropertyCode, KyEvalContext &, bool);

// The answer of the first group that owns the code.
template <size_t N>
KyExecStatus AskGroups(KyObject *p_object, const PropertyGroup (&p_groups)[N], uint32_t p_part_id,
                       KyPropertyCode p_which, KyEvalContext &x_value, bool p_effective) {
  // A group that owns the code ends the search even with an error, so a refused value is not
  // offered to a later group. The order matters where one group passes codes on, as setflagprop
  // does to setlookprop.
  for (PropertyGroup t_group : p_groups) {
    KyExecStatus t_status = (p_object->*t_group)(p_part_id, p_which, x_value, p_effective);
    if (t_status != kNotMine) return t_status;
  }
  return kNotMine;
}

// A geometry property is what it reads or writes along each axis: the
// start edge, the middle, the end edge or the extent; the rectangle is all
// four at once. Reading and setting both follow this one description.
enum GeometryPart : uint8_t { kPartNone, kPartStart, kPartMiddle, kPartEnd, kPartExtent, kPartWhole };

// kPartNone means the property has nothing to do with that axis. kPartWhole stands on both axes
// together, so the code tests for it on the horizontal one alone.
struct GeometryProperty {
  KyPropertyCode code;
  GeometryPart horizontal;
  GeometryPart vertical;
};

// A row with kPartNone on one axis reads and takes a single number, and a row with a part on each
// axis takes a point. Extents stand only in the single rows; NewRectangle relies on that when it
// ignores SetPart's answer for points, because an extent is the one part that can be refused.
const GeometryProperty kGeometryProperties[] = {
    {kKyPropertyLeft, kPartStart, kPartNone},         {kKyPropertyTop, kPartNone, kPartStart},
    {kKyPropertyRight, kPartEnd, kPartNone},          {kKyPropertyBottom, kPartNone, kPartEnd},
    {kKyPropertyWidth, kPartExtent, kPartNone},       {kKyPropertyHeight, kPartNone, kPartExtent},
    {kKyPropertyTopLeft, kPartStart, kPartStart},     {kKyPropertyTopRight, kPartEnd, kPartStart},
    {kKyPropertyBottomLeft, kPartStart, kPartEnd},    {kKyPropertyBottomRight, kPartEnd, kPartEnd},
    {kKyPropertyLocation, kPartMiddle, kPartMiddle},  {kKyPropertyRectangle, kPartWhole, kPartWhole},
};

const GeometryProperty *FindGeometry(KyPropertyCode p_which) {
  for (const GeometryProperty &t_property : kGeometryProperties)
    if (t_property.code == p_which) return &t_property;
  return nullptr;
}

// With a start of 10 and an extent of 25, the middle is 22, the end 35 and the extent 25. Halving
// drops the odd unit, and SetPart halves in the same way.
int32_t PartValue(GeometryPart p_part, int32_t p_start, int32_t p_extent) {
  switch (p_part) {
    case kPartMiddle: return p_start + p_extent / 2;
    case kPartEnd: return p_start + p_extent;
    case kPartExtent: return p_extent;
    default: return p_start;
  }
}

KyExecStatus GetGeometry(const GeometryProperty &p_property, const KyRectangle &p_rect, KyEvalContext &r_value) {
  // Reads as left, top, right and bottom, not as position and size: x 10, y 20, width 100 and
  // height 50 give "10,20,110,70".
  if (p_property.horizontal == kPartWhole)
    return Status(r_value.setformat("%d,%d,%d,%d", p_rect.x, p_rect.y, p_rect.x + p_rect.width,
                                    p_rect.y + p_rect.height));
  int32_t t_x = PartValue(p_property.horizontal, p_rect.x, p_rect.width);
  int32_t t_y = PartValue(p_property.vertical, p_rect.y, p_rect.height);
  // One axis answers with a plain number instead of a text. The value worked out above for the
  // axis that is not there is dropped.
  if (p_property.vertical == kPartNone) {
    r_value.setnumber(t_x);
    return kKyExecStatusNormal;
  }
  if (p_property.horizontal == kPartNone) {
    r_value.setnumber(t_y);
    return kKyExecStatusNormal;
  }
  return Status(r_value.setformat("%d,%d", t_x, t_y));
}

// Moves or sizes one axis for a value; a width or height keeps the centre
// unless the location is locked.
bool SetPart(GeometryPart p_part, int32_t p_value, bool p_locked, int32_t &x_start, int32_t &x_extent) {
  switch (p_part) {
    case kPartStart: x_start = p_value; return true;
    // The inverse of PartValue, so a location reads back as it was set: 50 with an extent of 25
    // gives a start of 38, and 38 + 12 is 50 again.
    case kPartMiddle: x_start = p_value - x_extent / 2; return true;
    case kPartEnd: x_start = p_value - x_extent; return true;
    case kPartExtent:
      if (p_value < 0) {
        Fail(kKyErrorObjectNotInteger);
        return false;
      }
      // Half of the change goes to the start, so shrinking 100 to 50 from a start of 10 moves it
      // to 35 and keeps the centre at 60. For an odd difference the shift rounds down: growing 10
      // to 15 moves the start by -3. The old extent is needed here, so it is overwritten only
      // afterwards.
      if (!p_locked) x_start += (x_extent - p_value) >> 1;
      // 0 is accepted and becomes 1, so that a rectangle is never empty along an axis.
      x_extent = p_value < 1 ? 1 : p_value;
      return true;
    default: return true;
  }
}

// The rectangle a geometry property's value asks for, from the current one
// (the effective rectangle when effective).
KyExecStatus NewRectangle(const GeometryProperty &p_property, KyEvalContext &x_value, bool p_locked,
                          KyRectangle &x_rect) {
  // The work is done on 32-bit copies, so that a result outside the stored ranges can still be
  // seen and refused at the end. x_rect changes only when the whole value was accepted.
  int32_t t_x = x_rect.x;
  int32_t t_y = x_rect.y;
  int32_t t_width = x_rect.width;
  int32_t t_height = x_rect.height;
  if (p_property.horizontal == kPartWhole) {
    int16_t t_left, t_top, t_right, t_bottom;
    if (!KyRectangleParse(TextOf(x_value), t_left, t_top, t_right, t_bottom))
      return FailWithText(kKyErrorObjectNotRectangle, TextOf(x_value));
    t_x = t_left;
    t_y = t_top;
    t_width = int32_t{t_right} - t_left;
    t_height = int32_t{t_bottom} - t_top;
    // Edges that meet or are swapped give the least extent and no error: "10,20,10,5" becomes 1
    // wide and 1 high at 10,20.
    if (t_width < 1) t_width = 1;
    if (t_height < 1) t_height = 1;
  } else if (p_property.horizontal == kPartNone || p_property.vertical == kPartNone) {
    // Both axes are handed to SetPart although the row names only one, since kPartNone leaves its
    // axis alone and succeeds. Whatever fails first has already added its error.
    int32_t t_value;
    if (!GetInteger(x_value, t_value) || !SetPart(p_property.horizontal, t_value, p_locked, t_x, t_width) ||
        !SetPart(p_property.vertical, t_value, p_locked, t_y, t_height))
      return kKyExecStatusError;
  } else {
    int16_t t_a, t_b;
    if (!KyPointParse(TextOf(x_value), t_a, t_b)) return FailWithText(kKyErrorObjectNotPoint, TextOf(x_value));
    SetPart(p_property.horizontal, t_a, p_locked, t_x, t_width);
    SetPart(p_property.vertical, t_b, p_locked, t_y, t_height);
  }
  // Positions are stored as signed and extents as unsigned 16-bit numbers, and the casts below
  // would silently wrap anything larger. Only these four are tested: a left of 32767 with a width
  // of 100 passes, although its right edge lies beyond that range.
  if (t_width > 0xFFFF || t_height > 0xFFFF || t_x < -32768 || t_x > 32767 || t_y < -32768 || t_y > 32767)
    return Fail(kKyErrorObjectNotInteger);
  x_rect.x = static_cast<int16_t>(t_x);
  x_rect.y = static_cast<int16_t>(t_y);
  x_rect.width = static_cast<uint16_t>(t_width);
  x_rect.height = static_cast<uint16_t>(t_height);
  return kKyExecStatusNormal;
}

bool SameRectangle(const KyRectangle &p_a, const KyRectangle &p_b) {
  return p_a.x == p_b.x && p_a.y == p_b.y && p_a.width == p_b.width && p_a.height == p_b.height;
}

// The properties that are one object flag. Those that redraw are set here
// alike: an unchanged flag does nothing, a changed one redraws; the others
// have setters of their own.
struct FlagProperty {
  KyPropertyCode code;
  uint32_t flag;
  // Set when the property says the opposite of its flag, as enabled does of kKyObjectFlagDisabled.
  bool inverted;
  // When false, setflagprop passes the code on and setlookprop sets it; reading treats both kinds
  // alike. setflagprop does not look at inverted, so a row must not have both set.
  bool redraws;
};

// opaque and filled share one flag, so setting either changes what the other reads. disabled and
// enabled are two views of one flag in the same way.
const FlagProperty kFlagProperties[] = {
    {kKyPropertyShowBorder, kKyObjectFlagShowBorder, false, true},
    {kKyPropertyOpaque, kKyObjectFlagOpaque, false, true},
    {kKyPropertyFilled, kKyObjectFlagOpaque, false, true},
    {kKyPropertyThreeD, kKyObjectFlagThreeD, false, true},
    {kKyPropertyLockLocation, kKyObjectFlagLockLocation, false, true},
    {kKyPropertyShadow, kKyObjectFlagShadow, false, false},
    {kKyPropertyDisabled, kKyObjectFlagDisabled, false, false},
    {kKyPropertyEnabled, kKyObjectFlagDisabled, true, false},
    {kKyPropertyTraversalOn, kKyObjectFlagTraversalOn, false, false},
};

const FlagProperty *FindFlag(KyPropertyCode p_which) {
  for (const FlagProperty &t_property : kFlagProperties)
    if (t_property.code == p_which) return &t_property;
  return nullptr;
}

// The font attribute bit of textFont, textSize or textStyle.
uint8_t FontAttributeOf(KyPropertyCode p_which) {
  // Whatever is neither the font nor the size counts as the style, so a caller must already know
  // that the code is one of the three.
  return p_which == kKyPropertyTextFont   ? kKyTextAttributeFont
         : p_which == kKyPropertyTextSize ? kKyTextAttributeSize
                                          : kKyTextAttributeStyle;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

KyExecStatus KyObject::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  static const PropertyGroup kGroups[] = {&KyObject::getgeometryprop, &KyObject::getflagprop,
                                          &KyObject::getidentityprop, &KyObject::getlookprop,
                                          &KyObject::getcolorprop,    &KyObject::gettextprop,
                                          &KyObject::getscriptprop};
  KyExecStatus t_status = AskGroups(this, kGroups, p_part_id, p_which, r_value, p_effective);
  if (t_status != kNotMine) return t_status;
  // The mode object is asked last. Any answer from it but a normal one, an error included, ends as
  // the unknown property error.
  if (ModeProperty(this, p_which, r_value) == kKyExecStatusNormal) return kKyExecStatusNormal;
  return Fail(kKyErrorObjectUnknownProperty);
}

KyExecStatus KyObject::getgeometryprop(uint32_t, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  const GeometryProperty *t_geometry = FindGeometry(p_which);
  if (t_geometry == nullptr) return kNotMine;
  // The two rectangles can differ, and all twelve geometry properties are worked out from
  // whichever is chosen here; right, bottom and the middle are not stored anywhere.
  return GetGeometry(*t_geometry, p_effective ? getrectangle(true) : m_rect, r_value);
}

KyExecStatus KyObject::getflagprop(uint32_t, KyPropertyCode p_which, KyEvalContext &r_value, bool) {
  const FlagProperty *t_flag = FindFlag(p_which);
  if (t_flag == nullptr) return kNotMine;
  // The comparison turns the flag round for inverted rows. With the disabled flag set, disabled is
  // true != false and reads true, while enabled is true != true and reads false.
  r_value.setboolean(getflag(t_flag->flag) != t_flag->inverted);
  return kKyExecStatusNormal;
}

// Names, ids, number, owner and layer.
KyExecStatus KyObject::getidentityprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool) {
  switch (p_which) {
    case kKyPropertyName:
    case kKyPropertyShortName:
    case kKyPropertyAbbreviatedName:
    case kKyPropertyLongName:
    case kKyPropertyId:
    case kKyPropertyShortId:
    case kKyPropertyAbbreviatedId:
    case kKyPropertyLongId:
      return Status(KyObjectGetNameProp(this, p_which, r_value));
    case kKyPropertyAltId: r_value.setnumber(m_alt_id); return kKyExecStatusNormal;
    case kKyPropertyNumber: r_value.setnumber(getnumberprop(p_part_id)); return kKyExecStatusNormal;
    case kKyPropertyOwner:
    case kKyPropertyShortOwner:
    case kKyPropertyAbbreviatedOwner:
    case kKyPropertyLongOwner:
      if (m_parent == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      // Asks the parent for its own name in the matching form. The code is moved by its distance
      // from kKyPropertyOwner, so the plain, short, abbreviated and long forms must stand in the
      // same order among the owner codes and among the name codes.
      return m_parent->getprop(p_part_id, static_cast<KyPropertyCode>(kKyPropertyName + (p_which - kKyPropertyOwner)),
                               r_value, false);
    case kKyPropertyLayer: {
      KyControl *t_control = AsControl(this);
      // An object that is no control, or has no parent, reads as layer 0. A control that has a
      // parent but no card for the part id is an error instead.
      if (m_parent == nullptr || t_control == nullptr) {
        r_value.setnumber(0);
        return kKyExecStatusNormal;
      }
      KyCard *t_card = CardOf(this, p_part_id);
      if (t_card == nullptr) return Fail(kKyErrorObjectNoCard);
      r_value.setnumber(t_card->getlayer(t_control));
      return kKyExecStatusNormal;
    }
    default: return kNotMine;
  }
}

// A control's number among its kind on the card, a clip's in its stack.
uint32_t KyObject::getnumberprop(uint32_t p_part_id) {
  // Stays 0 for an object without a parent, for a type that is neither control nor clip, and when
  // there is no card or the card's count does not find the control.
  uint32_t t_number = 0;
  KyControl *t_control = AsControl(this);
  if (t_control != nullptr && m_parent != nullptr) {
    KyCard *t_card = CardOf(this, p_part_id);
    if (t_card != nullptr) {
      // Under HyperCard-style addressing the parent decides the qualifier: background for a
      // control in a group, card for one outside. Otherwise no qualifier narrows the count.
      uint32_t t_qualifier = kKyCardQualifierNone;
      KyStack *t_stack = getstack();
      if (t_stack != nullptr && t_stack->hcaddressing())
        t_qualifier = m_parent->gettype() == kKyObjectTypeGroup ? kKyCardQualifierBackground : kKyCardQualifierCard;
      uint32_t t_count = 0;
      // The count includes the object itself.
      if (t_card->count(gettype(), t_qualifier, t_control, t_count, false)) t_number = t_count;
    }
  } else if ((gettype() == kKyObjectTypeAudioClip || gettype() == kKyObjectTypeVideoClip) && m_parent != nullptr) {
    KyStack *t_stack = getstack();
    if (t_stack != nullptr) t_number = t_stack->count(gettype(), this);
  }
  return t_number;
}

// Visibility, selection, borders, blending and ink.
KyExecStatus KyObject::getlookprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                   bool p_effective) {
  switch (p_which) {
    case kKyPropertyShadowOffset: r_value.setnumber(m_shadow_offset); return kKyExecStatusNormal;
    case kKyPropertyVisible:
    case kKyPropertyInvisible: {
      bool t_visible = getflag(kKyObjectFlagVisible);
      // Only an object that is itself shown asks its group, and the group asks its own group in
      // the same way, so one hidden group above is enough to make the answer false. Without
      // effective, the object's own flag decides alone.
      if (t_visible && p_effective && m_parent != nullptr && m_parent->gettype() == kKyObjectTypeGroup) {
        KyEvalContext t_group;
        if (m_parent->getprop(p_part_id, kKyPropertyVisible, t_group, true) != kKyExecStatusNormal)
          return kKyExecStatusError;
        t_visible = KyValueIsTrue(t_group);
      }
      r_value.setboolean(p_which == kKyPropertyVisible ? t_visible : !t_visible);
      return kKyExecStatusNormal;
    }
    case kKyPropertyShowFocusBorder:
      // The bit records the absence of the border, so an object with no display bits set reads
      // true.
      r_value.setboolean((m_display_bits & kKyDisplayBitNoFocusBorder) == 0);
      return kKyExecStatusNormal;
    case kKyPropertyCantSelect: r_value.setboolean(!isselectable(!p_effective)); return kKyExecStatusNormal;
    case kKyPropertySelected: r_value.setboolean(getstate(kKyObjectStateSelected)); return kKyExecStatusNormal;
    // Four names for one field, so setting any of them changes what the other three read.
    case kKyPropertyBorderWidth:
    case kKyPropertyPenWidth:
    case kKyPropertyPenHeight:
    case kKyPropertyLineSize: r_value.setnumber(m_border_width); return kKyExecStatusNormal;
    // Stored as opacity and read as what is missing to 100: an opacity of 75 is a blendLevel of
    // 25. setblendlevelprop does the reverse.
    case kKyPropertyBlendLevel: r_value.setnumber(100 - int32_t{m_opacity}); return kKyExecStatusNormal;
    case kKyPropertyInk:
      // A stored number beyond the table reads as the default ink's name, which keeps the index
      // inside the array.
      r_value.setstaticcstring(m_ink < kKyInkCount ? Kyinknames[m_ink] : Kyinknames[kKyObjectDefaultInk]);
      return kKyExecStatusNormal;
    case kKyPropertyEncoding:
      r_value.setstaticcstring((m_text_attribute_bits & kKyTextAttributeUnicodeFont) != 0 ? "unicode" : "native");
      return kKyExecStatusNormal;
    default: return kNotMine;
  }
}

// Colours, pixels and patterns: what the object sets itself, else inherited.
KyExecStatus KyObject::getcolorprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                    bool p_effective) {
  switch (p_which) {
    // The brush and pen names are other words for backColor and foreColor. They go back through
    // getprop, so that a class with its own answer for those colours gives it here too.
    case kKyPropertyBrushColor: return getprop(p_part_id, kKyPropertyBackColor, r_value, p_effective);
    case kKyPropertyPenColor: return getprop(p_part_id, kKyPropertyForeColor, r_value, p_effective);
    case kKyPropertyForeColor:
    case kKyPropertyBackColor:
    case kKyPropertyHiliteColor:
    case kKyPropertyBorderColor:
    case kKyPropertyTopColor:
    case kKyPropertyBottomColor:
    case kKyPropertyShadowColor:
    case kKyPropertyFocusColor: {
      uint16_t t_index;
      // True only when the object sets this slot itself. The index is then the place of the colour
      // in m_colors and of its name in m_color_names, which have to be kept in step.
      if (getcolorindex(SlotOf(p_which, kKyPropertyForeColor), t_index))
        return Status(ColorText(m_colors[t_index], m_color_names[t_index], r_value));
      return Inherited(m_parent, p_part_id, p_which, r_value, p_effective);
    }
    case kKyPropertyForePixel:
    case kKyPropertyBackPixel:
    case kKyPropertyHilitePixel:
    case kKyPropertyBorderPixel:
    case kKyPropertyTopPixel:
    case kKyPropertyBottomPixel:
    case kKyPropertyShadowPixel:
    case kKyPropertyFocusPixel: {
      uint16_t t_index;
      if (getcolorindex(SlotOf(p_which, kKyPropertyForePixel), t_index)) {
        KyColor &t_color = m_colors[t_index];
        // The colour of an object that is not open may have no pixel yet, so the screen is asked
        // for one before the pixel is read. t_color is a reference, so the object's own entry is
        // what the screen is given.
        if (!isopen() && Kyscreen != nullptr) Kyscreen->alloccolor(t_color);
        uint32_t t_pixel = t_color.pixel;
        // With no screen and a closed object, the number is built from the high bytes of the
        // 16-bit channels: red 0xFFFF, green 0x8080 and blue 0 give 0xFF8000, which is 16744448.
        if (Kyscreen == nullptr && !isopen())
          t_pixel = (uint32_t{t_color.red} >> 8) << 16 | (uint32_t{t_color.green} >> 8) << 8 | (t_color.blue >> 8);
        r_value.setnumber(t_pixel);
        return kKyExecStatusNormal;
      }
      return Inherited(m_parent, p_part_id, p_which, r_value, p_effective);
    }
    case kKyPropertyColors: return SlotLines(this, p_part_id, kKyPropertyForeColor, r_value, p_effective);
    case kKyPropertyForePattern:
    case kKyPropertyBackPattern:
    case kKyPropertyHilitePattern:
    case kKyPropertyBorderPattern:
    case kKyPropertyTopPattern:
    case kKyPropertyBottomPattern:
    case kKyPropertyShadowPattern:
    case kKyPropertyFocusPattern: {
      uint16_t t_index;
      if (getpatternindex(SlotOf(p_which, kKyPropertyForePattern), t_index)) {
        uint32_t t_id = m_patterns[t_index].id;
        // Ids from 137 to 299 are reported 136 lower, so 140 reads as 4. Ids up to 136 and from
        // 300 on read as they are stored.
        if (t_id > 136 && t_id < 300) t_id -= 136;
        r_value.setnumber(t_id);
        return kKyExecStatusNormal;
      }
      return Inherited(m_parent, p_part_id, p_which, r_value, p_effective);
    }
    case kKyPropertyPatterns: return SlotLines(this, p_part_id, kKyPropertyForePattern, r_value, p_effective);
    case kKyPropertyBrushPattern:
    case kKyPropertyPenPattern:
    case kKyPropertyFillBack:
    case kKyPropertyPenBack: r_value.setempty(); return kKyExecStatusNormal;
    default: return kNotMine;
  }
}

// Text attributes.
KyExecStatus KyObject::gettextprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                   bool p_effective) {
  switch (p_which) {
    case kKyPropertyTextFont:
    case kKyPropertyTextSize:
    case kKyPropertyTextStyle:
      // Font, size and style share one record, which may exist for the sake of just one of them.
      // The attribute bit tells whether this one is the object's own, so both the bit and the
      // record are needed.
      if ((m_text_attribute_bits & FontAttributeOf(p_which)) != 0 && m_text_attributes != nullptr) {
        KyTextAttributeValue t_value{m_flags, m_text_attributes->font_name, 0,
                                     static_cast<int16_t>(m_text_attributes->size), m_text_attributes->style};
        return Status(KyTextAttsFormat(p_which, r_value, t_value));
      }
      return Inherited(m_parent, p_part_id, p_which, r_value, p_effective);
    case kKyPropertyTextHeight: {
      // 0 means that no height was fixed. The plain property then reads empty, and only the
      // effective one is worked out from the text size.
      if (m_text_height != 0) {
        r_value.setnumber(m_text_height);
        return kKyExecStatusNormal;
      }
      if (!p_effective) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      // From the effective textSize as that property answers it, so an
      // object that sets no size gets the inherited default (14, giving 18).
      KyExecStatus t_status = gettextprop(p_part_id, kKyPropertyTextSize, r_value, true);
      if (t_status != kKyExecStatusNormal) return t_status;
      // r_value has served as scratch space for the size and is overwritten with the height below.
      // A size that is not a number from 0 to 65535 cannot be used, and geteffectivetextheight
      // answers in its place.
      bool t_sized = r_value.stringtonumber() && r_value.getnumber() >= 0 && r_value.getnumber() <= 65535;
      uint32_t t_size = t_sized ? static_cast<uint32_t>(r_value.getnumber()) : 0;
      r_value.setnumber(t_sized ? textheightforsize(t_size) : geteffectivetextheight());
      return kKyExecStatusNormal;
    }
    case kKyPropertyTextAlign: {
      // The alignment is kept in the object's flags, so the flags are the only part filled in.
      // Effective plays no role: the parent is not asked.
      KyTextAttributeValue t_value{m_flags, nullptr, 0, 0, 0};
      return Status(KyTextAttsFormat(kKyPropertyTextAlign, r_value, t_value));
    }
    default: return kNotMine;
  }
}

// Script, sets, behavior and the properties array.
KyExecStatus KyObject::getscriptprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value,
                                     bool p_effective) {
  switch (p_which) {
    case kKyPropertyScript: {
      // The dispatcher is asked before the stack, and setscripttext makes the same two tests in
      // the same order, so reading and setting are refused with the same errors.
      if (Kydispatcher != nullptr && !Kydispatcher->allowsediting(true)) return Fail(kKyErrorObjectCantEditScript);
      KyStack *t_stack = getstack();
      if (t_stack != nullptr && !t_stack->iseditable()) return Fail(kKyErrorObjectStackNotEditable);
      if (t_stack != nullptr) t_stack->beginscriptaccess();
      // The script text has to be copied between beginscriptaccess and endscriptaccess. The empty
      // case is part of the same expression so that no path returns before the closing call.
      bool t_done = m_script == nullptr ? (r_value.setempty(), true) : r_value.copyslice(getscripttext());
      if (t_stack != nullptr) t_stack->endscriptaccess();
      return Status(t_done);
    }
    case kKyPropertyCustomPropertySet: r_value.setname(KyObjectGetCustomPropSetName(this)); return kKyExecStatusNormal;
    case kKyPropertyCustomPropertySets: return Status(KyObjectListCustomPropSets(this, r_value));
    case kKyPropertyBehavior: {
      KyParentScript *t_entry = getparentscript();
      if (t_entry == nullptr) {
        r_value.setempty();
        return kKyExecStatusNormal;
      }
      const char *t_stack_name = KyNameGetCString(t_entry->getstackname());
      // An id means that the behavior is a button, as in: button id 1003 of stack "Tools". With id
      // 0 the stack itself is the behavior and only its name is given.
      if (t_entry->getid() != 0) return Status(r_value.setformat("button id %u of stack \"%s\"", t_entry->getid(), t_stack_name));
      return Status(r_value.setformat("stack \"%s\"", t_stack_name));
    }
    case kKyPropertyProperties: return Status(GetPropertiesArray(this, p_part_id, p_effective, r_value));
    default: return kNotMine;
  }
}


KyExecStatus KyObject::getarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, KyName *p_key,
                                    bool p_effective) {
  // A null key and an empty one mean the same thing: no particular set for the custom properties,
  // and the whole property for textStyle.
  bool t_empty_key = p_key == nullptr || KyNameIsEmpty(p_key);
  switch (p_which) {
    case kKyPropertyCustomKeys:
    case kKyPropertyCustomProperties: {
      KyVariableValue *t_set = nullptr;
      r_value.setempty();
      // A set that is missing, or that holds no array, reads as empty with a normal status.
      // r_value was emptied before the search for this reason.
      if (!KyObjectFindCustomProps(this, p_key, t_empty_key, t_set) || !t_set->isarray()) return kKyExecStatusNormal;
      if (p_which == kKyPropertyCustomKeys) return Status(t_set->getarray()->listkeys(r_value));
      return Status(t_set->fetch(r_value, true));
    }
    case kKyPropertyTextStyle: {
      if (t_empty_key) return getprop(p_part_id, kKyPropertyTextStyle, r_value, p_effective);
      KyTextStyleKind t_kind = KyTextStyleParseName(KyNameGetSlice(p_key));
      if (t_kind == kKyTextStyleKindNone) return kKyExecStatusError;
      // A key names one style, so the answer is true or false instead of a list. It is taken from
      // gettextstyle() and not from the attribute record directly.
      r_value.setboolean(KyTextStyleHasKind(gettextstyle(), t_kind));
      return kKyExecStatusNormal;
    }
    default:
      if (ModeProperty(this, p_which, r_value) == kKyExecStatusNormal) return kKyExecStatusNormal;
      return Fail(kKyErrorObjectUnknownProperty);
  }
}

// ---------------------------------------------------------------------------
// Setting

KyExecStatus KyObject::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  // setflagprop stands before setlookprop and leaves to it the flags that need more than a redraw.
  // Unlike getprop, this does not turn to the mode object when no group owns the code.
  static const PropertyGroup kGroups[] = {&KyObject::setgeometryprop, &KyObject::setflagprop,
                                          &KyObject::setidentityprop, &KyObject::setlookprop,
                                          &KyObject::setcolorprop,    &KyObject::settextprop,
                                          &KyObject::setscriptprop};
  KyExecStatus t_status = AskGroups(this, kGroups, p_part_id, p_which, p_value, p_effective);
  if (t_status != kNotMine) return t_status;
  return Fail(kKyErrorObjectCantSetProperty);
}

// Name, ids and layer.
KyExecStatus KyObject::setidentityprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool) {
  switch (p_which) {
    case kKyPropertyName: return setnameprop(p_value);
    case kKyPropertyId: {
      uint32_t t_id;
      // The array test comes first, so the number conversion and its error are meant for single
      // values only. The same pattern stands before the other unsigned conversions in the setters.
      if (p_value.getformat() == kKyValueFormatArray || !p_value.getuint32(t_id, 0, 0, kKyErrorObjectBadId))
        return kKyExecStatusError;
      return Status(setid(t_id));
    }
    case kKyPropertyAltId: {
      uint16_t t_id;
      if (p_value.getformat() == kKyValueFormatArray || !p_value.getuint16(t_id, 0, 0, kKyErrorObjectNotInteger))
        return kKyExecStatusError;
      m_alt_id = t_id;
      return kKyExecStatusNormal;
    }
    case kKyPropertyLayer: {
      KyStringSlice t_text = TextOf(p_value);
      int32_t t_layer;
      if (t_text.isequalto(KyStringSliceFromCString("top"))) {
        // The largest number that the range test below would let through, so "top" asks for at
        // least as high a layer as any number can.
        t_layer = 32767;
      } else if (t_text.isequalto(KyStringSliceFromCString("bottom"))) {
        t_layer = 1;
      } else {
        if (!p_value.getint32(t_layer, 0, 0, kKyErrorObjectBadLayer)) return kKyExecStatusError;
        if (t_layer < -32768 || t_layer > 32767) return FailWithText(kKyErrorObjectBadLayer, t_text);
      }
      KyControl *t_control = AsControl(this);
      KyCard *t_card = m_parent != nullptr && t_control != nullptr ? CardOf(this, p_part_id) : nullptr;
      // Layers are counted from 1, so 0 and negative numbers mean the bottom: -5 is passed on as
      // 1. The card is null for an object that is no control or has no parent, and that ends in
      // the same error as a move the card refuses.
      if (t_card == nullptr || !t_card->relayer(t_control, t_layer < 1 ? 1 : static_cast<uint32_t>(t_layer)))
        return Fail(kKyErrorObjectCantRelayer);
      return kKyExecStatusNormal;
    }
    default: return kNotMine;
  }
}

KyExecStatus KyObject::setnameprop(KyEvalContext &p_value) {
  KyEvalContext t_text;
  // Works on a copy, so the caller's value keeps its line feeds. The name itself must fit on one
  // line: "a", line feed, "b" becomes "a_b".
  if (!t_text.copyslice(TextOf(p_value)) || !t_text.replacechar('\n', '_')) return kKyExecStatusError;
  KyName *t_new = nullptr;
  if (!KyNameCreateWithSlice(TextOf(t_text), t_new)) return kKyExecStatusError;
  // Equal names share one pointer, so this compares texts. The reference just created must be
  // given back even though nothing changes.
  if (t_new == m_name) {
    KyNameRelease(t_new);
    return kKyExecStatusNormal;
  }
  // The old name is kept until the message below has gone out with both names, and is released
  // only then. m_name takes over the reference made for the new one.
  KyName *t_old = m_name;
  m_name = t_new;
  // Behaviors are bound by stack name: entries bound to a button of the
  // renamed stack would otherwise keep pointing at it.
  if (gettype() == kKyObjectTypeStack &&
      (static_cast<KyStack *>(this)->getflags2() & kKyStackFlag2UnbindBehaviors) != 0) {
    KyParentScriptFlushStack(static_cast<KyStack *>(this));
    // Cleared together with the flush, so the next rename does not flush again unless the flag has
    // been set in the meantime.
    static_cast<KyStack *>(this)->setflag2(false, kKyStackFlag2UnbindBehaviors);
  }
  // Sent after m_name has changed, so a handler that asks for the name gets the new one.
  if (Kyname_nameChanged != nullptr) messagewithtwonames(Kyname_nameChanged, t_old, t_new);
  KyNameRelease(t_old);
  return kKyExecStatusNormal;
}

KyExecStatus KyObject::setgeometryprop(uint32_t, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  const GeometryProperty *t_geometry = FindGeometry(p_which);
  if (t_geometry == nullptr) return kNotMine;
  // Without effective both rectangles start as m_rect, and the differences taken below then lead
  // to exactly the rectangle asked for.
  KyRectangle t_old_effective = p_effective ? getrectangle(true) : m_rect;
  KyRectangle t_new_effective = t_old_effective;
  KyExecStatus t_status = NewRectangle(*t_geometry, p_value, getflag(kKyObjectFlagLockLocation), t_new_effective);
  if (t_status != kKyExecStatusNormal) return t_status;
  KyRectangle t_rect = m_rect;
  // Only the differences are carried over. Take a plain rectangle at x 10, 100 wide, and an
  // effective one at x 5, 110 wide. Setting the effective width to 130 unlocked moves the
  // effective x to -5, so the plain rectangle goes to x 0 and a width of 120.
  int32_t t_width = int32_t{t_rect.width} + (int32_t{t_new_effective.width} - t_old_effective.width);
  int32_t t_height = int32_t{t_rect.height} + (int32_t{t_new_effective.height} - t_old_effective.height);
  t_rect.x = static_cast<int16_t>(t_rect.x + (t_new_effective.x - t_old_effective.x));
  t_rect.y = static_cast<int16_t>(t_rect.y + (t_new_effective.y - t_old_effective.y));
  // The difference can take the plain extent below 1 even though the effective one is valid: a
  // plain width of 4 under an effective 24, set to 10, would come to -10 and is held at 1.
  t_rect.width = static_cast<uint16_t>(t_width < 1 ? 1 : t_width);
  t_rect.height = static_cast<uint16_t>(t_height < 1 ? 1 : t_height);
  if (SameRectangle(t_rect, m_rect)) return kKyExecStatusNormal;

  bool t_tracked;
  KyCard *t_card = PointerCard(this, t_tracked);
  bool t_pointer_change = false;
  if (t_tracked) {
    // This must be found before the rectangle is set. It compares what the card last saw under the
    // pointer with whether the pointer will lie in the new rectangle; only when the two differ
    // does the pointer enter or leave the object.
    bool t_under = ControlUnderPointer(t_card) == this;
    bool t_inside = KyRectangleContainsPoint(t_rect, Kymouseloc.x, Kymouseloc.y);
    t_pointer_change = t_under != t_inside;
  }
  KyControl *t_control = AsControl(this);
  if (t_control != nullptr) {
    t_control->setrectandinvalidate(t_rect, true);
    // Comes after the control has its new rectangle, since the parent is resized around what its
    // children now cover.
    resizeparent();
  } else {
    setrect(t_rect);
  }
  // Sent last, so that the card looks for the control under the pointer with the new rectangle in
  // place.
  if (t_pointer_change) SendPointerMove(t_card);
  return kKyExecStatusNormal;
}

KyExecStatus KyObject::setflagprop(uint32_t, KyPropertyCode p_which, KyEvalContext &p_value, bool) {
  const FlagProperty *t_flag = FindFlag(p_which);
  // Codes that are no flag, and flags whose row says they do not redraw here, are passed on;
  // setlookprop takes up the second kind.
  if (t_flag == nullptr || !t_flag->redraws) return kNotMine;
  bool t_on;
  if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
  if (getflag(t_flag->flag) == t_on) return kKyExecStatusNormal;
  setflag(t_on, t_flag->flag);
  RedrawIfOpen(this);
  return kKyExecStatusNormal;
}

// The flags with setters of their own, visibility, selection, borders,
// blending and ink.
KyExecStatus KyObject::setlookprop(uint32_t, KyPropertyCode p_which, KyEvalContext &p_value, bool) {
  switch (p_which) {
    case kKyPropertyShadow: return setshadowprop(p_value);
    case kKyPropertyShadowOffset:
    case kKyPropertyBorderWidth:
    case kKyPropertyPenWidth:
    case kKyPropertyPenHeight:
    case kKyPropertyLineSize: {
      int32_t t_value;
      if (!GetInteger(p_value, t_value)) return kKyExecStatusError;
      // The number must fit 16 bits, but just its low 8 bits are stored: a border width of 300 is
      // kept as 44, and a shadow offset of 200 as -56, since the offset is signed. The redraw
      // follows even when the stored value is the same as before.
      if (t_value < -32768 || t_value > 32767) return FailWithText(kKyErrorObjectNotInteger, TextOf(p_value));
      if (p_which == kKyPropertyShadowOffset)
        m_shadow_offset = static_cast<int8_t>(t_value & 0xFF);
      else
        m_border_width = static_cast<uint8_t>(t_value & 0xFF);
      RedrawIfOpen(this);
      return kKyExecStatusNormal;
    }
    case kKyPropertyDisabled:
    case kKyPropertyEnabled: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      // Both words are brought to the sense of the flag before the comparison, so enabled false
      // and disabled true take the same path.
      bool t_disabled = p_which == kKyPropertyDisabled ? t_flag : !t_flag;
      if (getflag(kKyObjectFlagDisabled) == t_disabled) return kKyExecStatusNormal;
      setflag(t_disabled, kKyObjectFlagDisabled);
      // A disabled object cannot keep the focus. The flag is already set when focusout runs.
      if (t_disabled) DropFocus(this);
      RedrawIfOpen(this);
      return kKyExecStatusNormal;
    }
    case kKyPropertyVisible:
    case kKyPropertyInvisible: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      setvisibleprop(p_which == kKyPropertyVisible ? t_flag : !t_flag);
      return kKyExecStatusNormal;
    }
    case kKyPropertyTraversalOn: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      setflag(t_flag, kKyObjectFlagTraversalOn);
      if (!t_flag) setstate(false, kKyObjectStateFocused);
      return kKyExecStatusNormal;
    }
    case kKyPropertyShowFocusBorder: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      KyControl *t_control = AsControl(this);
      // The border is part of what the control draws outside its rectangle, so the old margin is
      // read before the bit changes. Redrawing with the new margin alone could leave the old
      // border on the screen.
      int16_t t_old_margin = t_control != nullptr ? t_control->gettransientmargin() : 0;
      setdisplayflag(!t_flag, kKyDisplayBitNoFocusBorder);
      if (t_control != nullptr && t_control->isopen()) t_control->invalidatewithmargin(t_old_margin);
      return kKyExecStatusNormal;
    }
    case kKyPropertyCantSelect: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      setdisplayflag(t_flag, kKyDisplayBitCantSelect);
      return kKyExecStatusNormal;
    }
    case kKyPropertySelected: {
      bool t_flag;
      if (!GetBoolean(p_value, t_flag)) return kKyExecStatusError;
      setselectedprop(t_flag);
      return kKyExecStatusNormal;
    }
    case kKyPropertyBlendLevel: return setblendlevelprop(p_value);
    case kKyPropertyInk: {
      KyStringSlice t_text = TextOf(p_value);
      int32_t t_ink = KyInkFromName(t_text.chars, t_text.length);
      // A name that is no ink is ignored with a normal status, in contrast to the other setters
      // here, which refuse values they cannot read.
      if (t_ink < 0 || t_ink == m_ink) return kKyExecStatusNormal;
      m_ink = static_cast<uint8_t>(t_ink);
      RedrawIfOpen(this);
      return kKyExecStatusNormal;
    }
    default: return kNotMine;
  }
}

// "true" or "false", else a number that is the offset and turns it on.
KyExecStatus KyObject::setshadowprop(KyEvalContext &p_value) {
  bool t_flag;
  KyStringSlice t_text = TextOf(p_value);
  // The two words are looked for before the number, since a text such as "4" is no boolean but a
  // valid offset. After this match GetBoolean has only a readable value to convert, which is why
  // its answer is not tested.
  if (t_text.isequalto(KyStringSliceFromCString("true")) || t_text.isequalto(KyStringSliceFromCString("false"))) {
    GetBoolean(p_value, t_flag);
  } else {
    int32_t t_offset;
    double t_number;
    if (p_value.getformat() == kKyValueFormatArray || t_text.length == 0 || !p_value.ensurenumber())
      return FailWithText(kKyErrorObjectNotBoolean, t_text);
    t_number = p_value.getnumber();
    // Rounds to the nearest whole number and halves away from zero: 4.5 becomes 5 and -2.5 becomes
    // -3. The cast alone would cut towards zero.
    t_offset = static_cast<int32_t>(t_number < 0 ? t_number - 0.5 : t_number + 0.5);
    m_shadow_offset = static_cast<int8_t>(t_offset & 0xFF);
    // Any number turns the shadow on, 0 included; only "false" turns it off, and that leaves the
    // stored offset as it was.
    t_flag = true;
  }
  setflag(t_flag, kKyObjectFlagShadow);
  RedrawIfOpen(this);
  return kKyExecStatusNormal;
}

// Shown or hidden: the focus goes, the owner resizes or the old look is
// redrawn, and the pointer hears of a control that comes or goes under it.
void KyObject::setvisibleprop(bool p_visible) {
  // An unchanged state ends here, before the focus, the grab or the owner's size is touched.
  if (getflag(kKyObjectFlagVisible) == p_visible) return;
  KyControl *t_control = AsControl(this);
  // Taken before the flag changes, because this is the area that may have to be redrawn
  // afterwards. For a stack or card it stays the plain rectangle and is not used.
  KyRectangle t_old_effective = m_rect;
  if (t_control != nullptr) t_control->geteffectiverect(t_old_effective);

  bool t_tracked;
  KyCard *t_card = PointerCard(this, t_tracked);
  bool t_pointer_change = false;
  if (t_tracked && t_control != nullptr) {
    KyControl *t_under = ControlUnderPointer(t_card);
    // A control that appears matters when the pointer lies in its rectangle. One that disappears
    // matters when it was under the pointer itself, or when it is a group and the control under
    // the pointer is somewhere inside it.
    if (p_visible)
      t_pointer_change = KyRectangleContainsPoint(m_rect, Kymouseloc.x, Kymouseloc.y);
    else
      t_pointer_change =
          t_under == this || (gettype() == kKyObjectTypeGroup && t_under != nullptr && Encloses(this, t_under));
  }
  setflag(p_visible, kKyObjectFlagVisible);
  // Happens on showing as well as on hiding; an object without the focus is not affected.
  DropFocus(this);
  if (t_control != nullptr) {
    t_control->setstate(false, kKyControlStateGrabbed);
    // When resizeparent answers true, no redraw is asked for here. Otherwise an open control
    // redraws what it covered before the change.
    if (!resizeparent() && t_control->isopen()) t_control->invalidateappearance(t_old_effective);
  }
  // The card is told after the flag and the owner's size have settled, so it judges by the new
  // state.
  if (t_pointer_change) SendPointerMove(t_card);
}

void KyObject::setselectedprop(bool p_selected) {
  // The state bit is only compared here. The change itself goes through the selection list, which
  // has to know every selected object.
  if (getstate(kKyObjectStateSelected) == p_selected) return;
  if (p_selected)
    Kyselected->add(this, true);
  else
    Kyselected->remove(this, true);
}

KyExecStatus KyObject::setblendlevelprop(KyEvalContext &p_value) {
  uint16_t t_level;
  if (p_value.getformat() == kKyValueFormatArray || !p_value.getuint16(t_level, 0, 0, kKyErrorObjectNotInteger))
    return kKyExecStatusError;
  // Larger levels count as fully blended: 150 becomes 100 and gives an opacity of 0. A level of 30
  // gives 70.
  if (t_level > 100) t_level = 100;
  uint8_t t_opacity = static_cast<uint8_t>(100 - t_level);
  if (t_opacity == m_opacity) return kKyExecStatusNormal;
  m_opacity = t_opacity;
  KyControl *t_control = AsControl(this);
  if (t_control != nullptr && t_control->isopen()) {
    // The opacity takes part in how the layer is composed, so the layer attributes are marked out
    // of date before they are asked for again.
    t_control->setlayerattrsdirty();
    // A control whose layer mode is not static has just its effective rectangle redrawn through
    // invalidaterect; a static one takes the usual way of the other look changes.
    if (t_control->computelayerattrs(false) != kKyLayerModeStatic) {
      KyRectangle t_effective;
      t_control->geteffectiverect(t_effective);
      t_control->invalidaterect(t_effective);
    } else {
      t_control->invalidateall();
    }
  }
  return kKyExecStatusNormal;
}

// Colours, pixels and patterns; each change redraws an open control.
KyExecStatus KyObject::setcolorprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value,
                                    bool p_effective) {
  switch (p_which) {
    // The aliases start again at setprop, so that a class with its own handling of the real
    // property gets the value. That second call also does the redraw, which is why these cases
    // return directly.
    case kKyPropertyBrushColor: return setprop(p_part_id, kKyPropertyBackColor, p_value, p_effective);
    case kKyPropertyPenColor: return setprop(p_part_id, kKyPropertyForeColor, p_value, p_effective);
    case kKyPropertyBrushPattern: return setprop(p_part_id, kKyPropertyBackPattern, p_value, p_effective);
    case kKyPropertyPenPattern: return setprop(p_part_id, kKyPropertyForePattern, p_value, p_effective);
    // Accepted and without effect, so a script that sets them goes on without an error.
    case kKyPropertyFillBack:
    case kKyPropertyPenBack: return kKyExecStatusNormal;
    case kKyPropertyForeColor:
    case kKyPropertyBackColor:
    case kKyPropertyHiliteColor:
    case kKyPropertyBorderColor:
    case kKyPropertyTopColor:
    case kKyPropertyBottomColor:
    case kKyPropertyShadowColor:
    case kKyPropertyFocusColor:
      // The helper has reported what was wrong when it answers false. On success the break leads
      // to the shared redraw below.
      if (!setcolor(SlotOf(p_which, kKyPropertyForeColor), TextOf(p_value))) return kKyExecStatusError;
      break;
    case kKyPropertyColors:
      if (!setcolors(TextOf(p_value))) return kKyExecStatusError;
      break;
    case kKyPropertyForePixel:
    case kKyPropertyBackPixel:
    case kKyPropertyHilitePixel:
    case kKyPropertyBorderPixel:
    case kKyPropertyTopPixel:
    case kKyPropertyBottomPixel:
    case kKyPropertyShadowPixel:
    case kKyPropertyFocusPixel: {
      uint32_t t_pixel;
      if (p_value.getformat() == kKyValueFormatArray || !p_value.getuint32(t_pixel, 0, 0, kKyErrorObjectBadPixel))
        return kKyExecStatusError;
      uint16_t t_slot = SlotOf(p_which, kKyPropertyForePixel);
      uint16_t t_index;
      // A slot shows either a colour or a pattern, so the pattern goes before the colour is added.
      // addcolor then gives the index of the slot's entry, new or already there.
      removepattern(t_slot);
      if (!addcolor(t_slot, t_index)) return kKyExecStatusError;
      KyColor &t_color = m_colors[t_index];
      // Only the low 24 bits count, as red, green and blue bytes. Multiplying by 257 spreads a
      // byte over 16 bits: 0x80 becomes 0x8080 and 255 becomes 65535, so the high byte gives the
      // original back in getcolorprop.
      t_color.pixel = t_pixel & 0xFFFFFF;
      t_color.red = static_cast<uint16_t>(((t_pixel >> 16) & 0xFF) * 257);
      t_color.green = static_cast<uint16_t>(((t_pixel >> 8) & 0xFF) * 257);
      t_color.blue = static_cast<uint16_t>((t_pixel & 0xFF) * 257);
      // A name left from an earlier colour would be reported instead of the new numbers. The
      // pointer is cleared after the free, since the entry stays in use.
      KyMemoryFree(m_color_names[t_index]);
      m_color_names[t_index] = nullptr;
      break;
    }
    case kKyPropertyForePattern:
    case kKyPropertyBackPattern:
    case kKyPropertyHilitePattern:
    case kKyPropertyBorderPattern:
    case kKyPropertyTopPattern:
    case kKyPropertyBottomPattern:
    case kKyPropertyShadowPattern:
    case kKyPropertyFocusPattern:
      if (!setpattern(SlotOf(p_which, kKyPropertyForePattern), TextOf(p_value))) return kKyExecStatusError;
      break;
    case kKyPropertyPatterns:
      if (!setpatterns(TextOf(p_value))) return kKyExecStatusError;
      break;
    default: return kNotMine;
  }
  // Reached by the cases that end in a break, after the change was made. Aliases, ignored codes
  // and errors have returned before this.
  RedrawIfOpen(this);
  return kKyExecStatusNormal;
}

// Text attributes.
KyExecStatus KyObject::settextprop(uint32_t, KyPropertyCode p_which, KyEvalContext &p_value, bool) {
  if (p_which != kKyPropertyTextAlign && p_which != kKyPropertyTextFont && p_which != kKyPropertyTextSize &&
      p_which != kKyPropertyTextStyle && p_which != kKyPropertyTextHeight)
    return kNotMine;
  // A stack whose fonts are not mapped maps them for the change.
  bool t_unmap = gettype() == kKyObjectTypeStack && m_font == nullptr && m_parent != nullptr;
  // releasefont at the end undoes this. No statement in between may return, or the stack would
  // keep its fonts mapped.
  if (t_unmap) mapfont();
  KyExecStatus t_status = kKyExecStatusNormal;
  KyStringSlice t_text = TextOf(p_value);
  // Starts with the object's own flags, so that parsing an alignment changes the alignment bits in
  // an otherwise true copy.
  KyTextAttributeValue t_value{m_flags, nullptr, 0, 0, 0};
  bool t_done = true;
  // Empty text gives up a fixed height: 0 makes the text height follow the text size again. It is
  // handled before the parse, which is for real values.
  if (p_which == kKyPropertyTextHeight && t_text.length == 0) {
    m_text_height = 0;
    recompute();
    t_done = false;
  } else if (!KyTextAttsParse(p_which, t_text, t_value)) {
    t_status = kKyExecStatusError;
    t_done = false;
  } else if (p_which == kKyPropertyTextAlign) {
    // Takes only the alignment bits from the parsed value and keeps every other flag of the object
    // as it is now.
    m_flags = (m_flags & ~kKyTextAlignMask) | (t_value.flags & kKyTextAlignMask);
  } else if (p_which == kKyPropertyTextHeight) {
    m_text_height = t_text.length == 0 ? 0 : static_cast<uint16_t>(t_value.height);
    recompute();
    t_done = false;  // nothing more for the text height
  } else {
    // Font, size and style are all handed over, and the attribute bit tells changefontattrs which
    // one to take. The other two are just the starting values of t_value.
    const char *t_font = t_value.font_name != nullptr ? KyNameGetCString(t_value.font_name) : nullptr;
    if (!changefontattrs(FontAttributeOf(p_which), t_font, static_cast<uint16_t>(t_value.size), t_value.style))
      t_status = kKyExecStatusError;
    // A height fixed for the old size would no longer suit the text, so textHeight goes back to
    // being worked out from the size.
    if (p_which == kKyPropertyTextSize) m_text_height = 0;
  }
  // The parse may have put a font name here with a reference of its own. Failures come through
  // this line as well.
  KyNameRelease(t_value.font_name);
  if (t_done && t_status == kKyExecStatusNormal) {
    bool t_stack_with_parent = gettype() == kKyObjectTypeStack && m_parent != nullptr;
    // The font is worked out again on top of the parent's, and the layout is recomputed only if
    // that answers true. A closed object is left alone, except for a stack with a parent, whose
    // fonts were mapped above if needed.
    if ((t_stack_with_parent || isopen()) && m_parent != nullptr && setparentfont(m_parent->getfont())) recompute();
    RedrawIfOpen(this);
  }
  if (t_unmap) releasefont();
  return t_status;
}

// Script, sets, behavior and the properties array.
KyExecStatus KyObject::setscriptprop(uint32_t, KyPropertyCode p_which, KyEvalContext &p_value, bool) {
  switch (p_which) {
    case kKyPropertyScript: return setscripttext(p_value);
    case kKyPropertyCustomPropertySet: {
      KyName *t_name = nullptr;
      if (!KyNameCreateWithSlice(TextOf(p_value), t_name)) return kKyExecStatusError;
      bool t_done = KyObjectSetCustomPropSet(this, t_name);
      // The name is needed only for the call, so its reference is given back whether or not the
      // set could be chosen.
      KyNameRelease(t_name);
      return Status(t_done);
    }
    case kKyPropertyCustomPropertySets: return Status(KyObjectSetCustomPropSets(this, TextOf(p_value)));
    case kKyPropertyBehavior: return KyParentScriptSetBehavior(this, p_value);
    case kKyPropertyProperties: {
      KyVariableValue *t_value = p_value.getarray();
      // A value that is no array changes nothing and is no error.
      if (t_value == nullptr || t_value->getarray() == nullptr) return kKyExecStatusNormal;
      // The answer is not looked at: a property in the array that cannot be set does not make
      // setting the whole fail.
      KyObjectSetPropertiesFromArray(*t_value->getarray(), this, this);
      return kKyExecStatusNormal;
    }
    default: return kNotMine;
  }
}

// A new script ends in a line feed; an object with an id parses it at once
// and the result holds its parse errors.
KyExecStatus KyObject::setscripttext(KyEvalContext &p_value) {
  if (Kydispatcher != nullptr && !Kydispatcher->allowsediting(true)) return Fail(kKyErrorObjectCantEditScript);
  KyStack *t_stack = getstack();
  if (t_stack != nullptr && !t_stack->iseditable()) return Fail(kKyErrorObjectStackNotEditable);
  // A script cannot be replaced while one of its handlers runs, because the running handler
  // belongs to the parsed form of the old text.
  if (m_handler_depth != 0) return Fail(kKyErrorObjectScriptRunning);
  KyStringSlice t_text = TextOf(p_value);
  if (t_text.length == 0) {
    // Empty text removes the script altogether instead of storing an empty one. The bits that
    // describe the old script are cleared with it, and nothing is parsed.
    setscript(nullptr);
    m_script_bits = 0;
    return kKyExecStatusNormal;
  }
  char *t_copy = nullptr;
  // The text is not empty here, so the index of its last character is valid. "on mouseUp" has 10
  // characters and needs 11 with the added line feed; a text that already ends in one keeps its
  // length.
  bool t_newline = t_text.chars[t_text.length - 1] != '\n';
  uint32_t t_length = t_text.length + (t_newline ? 1 : 0);
  // The first test catches a length that wrapped round when 1 was added. It comes before the
  // allocation, which would otherwise get a size of 0 for the copy that follows.
  if (t_length < t_text.length || !KyMemoryAllocate(t_length, t_copy)) return kKyExecStatusError;
  KyOwnedBlock<char> t_owned(t_copy);
  memcpy(t_copy, t_text.chars, t_text.length);
  if (t_newline) t_copy[t_text.length] = '\n';
  bool t_set = setscript(KyStringSliceMake(t_copy, t_length));
  t_owned.reset();
  if (!t_set) return kKyExecStatusError;
  setobjectbit(false, kKyObjectBitScriptFlag);
  if (t_stack != nullptr) t_stack->endscriptaccess();
  if (m_id != 0) {
    // What the bits said about the old script no longer holds, so they start from 0 before the new
    // text is parsed.
    m_script_bits = 0;
    parsescript(false, true);
    if (Kyparseerrors != nullptr && !Kyparseerrors->isempty()) {
      // Copied: the result would otherwise borrow the list's buffer, which
      // clearing the list overwrites.
      if (Kyresult != nullptr) Kyresult->getvalue().setstring(Kyparseerrors->gettext());
      // Emptied after its text has gone into the result, so that the errors of this script are not
      // reported again with the next one.
      Kyparseerrors->clear();
    } else if (Kyresult != nullptr) {
      // A clean parse clears the result, since an old error text there would look like one from
      // this script. For an object with id 0 there is no parse, and the result keeps what it has.
      Kyresult->clear();
    }
  }
  return kKyExecStatusNormal;
}

KyExecStatus KyObject::setarrayprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                                    bool p_effective) {
  // Has the same meaning as in getarrayprop, so a value is set and read back under the same key.
  bool t_empty_key = p_key == nullptr || KyNameIsEmpty(p_key);
  switch (p_which) {
    case kKyPropertyCustomKeys: {
      KyVariableValue *t_set = nullptr;
      KyStringSlice t_text = TextOf(p_value);
      if (t_text.length == 0) {
        // Removing all keys only looks for the set. One that does not exist already has no keys,
        // and there is no point in asking for it to be made.
        if (KyObjectFindCustomProps(this, p_key, t_empty_key, t_set)) t_set->clear();
        return kKyExecStatusNormal;
      }
      if (!KyObjectGetCustomProps(this, p_key, t_empty_key, t_set)) return kKyExecStatusError;
      KyVariableValue t_new;
      if (!t_new.setnewarray(8)) return kKyExecStatusError;
      bool t_done = ForEachLine(t_text, [&](const KyStringSlice &p_key_text) {
        KyEvalContext t_element;
        // Each listed key takes its present value along, and a new key starts empty. With keys a
        // and b, setting the lines "b" and "c" keeps b with its value, adds an empty c and drops
        // a, as nothing copies it.
        if (t_set->isarray()) t_set->fetchelementifpresent(t_element, p_key_text, true);
        return t_new.storeelement(t_element, p_key_text);
      });
      if (!t_done) return kKyExecStatusError;
      // The new array changes places with the old one only when all the keys were stored, so a
      // failure on the way leaves the set as it was. The old contents go away with t_new.
      t_set->exchange(t_new);
      return kKyExecStatusNormal;
    }
    case kKyPropertyCustomProperties: {
      KyVariableValue *t_set = nullptr;
      // Anything but an array empties the set, again without making one that is missing.
      if (p_value.getformat() != kKyValueFormatArray) {
        if (KyObjectFindCustomProps(this, p_key, t_empty_key, t_set)) t_set->clear();
        return kKyExecStatusNormal;
      }
      if (!KyObjectGetCustomProps(this, p_key, t_empty_key, t_set)) return kKyExecStatusError;
      return Status(t_set->store(p_value));
    }
    case kKyPropertyTextStyle: {
      if (t_empty_key) return setprop(p_part_id, kKyPropertyTextStyle, p_value, p_effective);
      bool t_on;
      if (!GetBoolean(p_value, t_on)) return kKyExecStatusError;
      KyTextStyleKind t_kind = KyTextStyleParseName(KyNameGetSlice(p_key));
      if (t_kind == kKyTextStyleKindNone) return kKyExecStatusError;
      // Starts from the style the object sets itself, or from plain; a style that comes from the
      // parent is not copied in. With an own style of bold, turning italic on gives both.
      uint16_t t_style = (m_text_attribute_bits & kKyTextAttributeStyle) != 0 && m_text_attributes != nullptr
                             ? m_text_attributes->style
                             : static_cast<uint16_t>(kKyTextStylePlain);
      KyTextStyleSetKind(t_style, t_kind, t_on);
      KyEvalContext t_text;
      KyTextAttributeValue t_value{m_flags, nullptr, 0, 0, t_style};
      // The style goes back to text so that it can take the same path as a textStyle set without a
      // key, with its font change and redraw and with any class that handles the property itself.
      if (!KyTextAttsFormat(kKyPropertyTextStyle, t_text, t_value)) return kKyExecStatusError;
      return setprop(p_part_id, kKyPropertyTextStyle, t_text, p_effective);
    }
    default:
      if (ModeProperty(this, p_which, p_value) == kKyExecStatusNormal) return kKyExecStatusNormal;
      return Fail(kKyErrorObjectUnknownProperty);
  }
}

// ---------------------------------------------------------------------------
// Setting from an array

bool KyObjectSetPropertiesFromArray(KyArray &p_array, KyObject *p_object, KyObject *) {
  // Sets what it can and goes on past single properties that fail. False is only for a missing
  // object, before the screen is locked.
  if (p_object == nullptr) return false;
  // Holds back drawing until all properties are set, so the steps between do not show. Each lock
  // needs its unlock, so the loops below must not return.
  KyRedrawLockScreen();
  KyScopedRestore<bool> t_ignored(Kyerrorsignored, true);

  // The ordered keys first.
  for (uint32_t i = 0; i < kKyArrayPropertyOrderCount; i++) {
    const KyArrayPropertyKey &t_key = Kyarraypropertyorder[i];
    KyArrayEntry *t_entry = p_array.lookup(KyStringSliceFromCString(t_key.key), false, false);
    if (t_entry == nullptr) continue;
    KyEvalContext t_value;
    t_entry->value.fetch(t_value, false);
    p_object->setprop(0, static_cast<KyPropertyCode>(t_key.code), t_value, false);
  }

  // Then every other key that is a property word.
  uint32_t t_bucket = 0;
  // Visits the entries in the array's own order, with t_bucket holding the place between calls. No
  // property handled here may depend on another being set first; one that does belongs in the
  // ordered table.
  for (KyArrayEntry *t_entry = p_array.nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = p_array.nextentry(t_bucket, t_entry)) {
    KyStringSlice t_key = KyStringSliceMake(t_entry->getkeychars(), t_entry->keylength);
    // The key is read as a script word, so the spellings that scripts may use for a property work
    // here as well. A key that is no property is skipped without an error, which lets an array
    // carry other entries.
    KyScriptCursor t_cursor(t_key);
    KyCharClass t_kind;
    if (t_cursor.nexttoken(t_kind) != kKyParseStatusNormal) continue;
    const KyKeywordEntry *t_keyword;
    if (t_cursor.lookup(kKyKeywordClassFactor, t_keyword) != kKyParseStatusNormal ||
        t_keyword->type != kKyTokenTypeProperty)
      continue;
    KyPropertyCode t_code = static_cast<KyPropertyCode>(t_keyword->which);
    // An id in the array is not applied by this pass, so a set of properties read from one object
    // can be given to another without its id.
    if (t_code == kKyPropertyId) continue;
    bool t_ordered = false;
    // Compared by code and not by text, so another word for a property of the ordered table is
    // recognised and does not set it a second time.
    for (uint32_t i = 0; i < kKyArrayPropertyOrderCount && !t_ordered; i++)
      t_ordered = Kyarraypropertyorder[i].code == t_code;
    if (t_ordered) continue;
    KyEvalContext t_value;
    t_entry->value.fetch(t_value, false);
    // The same split as in GetPropertiesArray: codes from kKyPropertyCustomProperties on go to the
    // array setter with the empty key, the others to setprop.
    if (t_code < kKyPropertyCustomProperties)
      p_object->setprop(0, t_code, t_value, false);
    else
      p_object->setarrayprop(0, t_code, t_value, Kyemptyname, false);
  }

  // Pairs with the lock above. The error setting is restored after this, when the function's scope
  // ends.
  KyRedrawUnlockScreen();
  return true;
}



// ---------------------------------------------------------------------------
// UTF-8 texts in their script forms

bool KyObjectGetUtf8Text(const char *p_utf8, bool p_wide, KyEvalContext &r_value) {
  // The native form is Windows-1252 text; the wide form is a string of 16-bit units. Both go into
  // the value as copies, because the converted buffer is released when the block ends.
  if (!p_wide) {
    char *t_native = nullptr;
    if (!KyUtf8CStringToWindows1252(p_utf8, t_native)) return false;
    KyOwnedBlock<char> t_owned(t_native);
    return r_value.copycstring(t_native);
  }
  uint16_t *t_wide = nullptr;
  if (!KyUtf8CStringToWide(p_utf8, t_wide)) return false;
  KyOwnedBlock<uint16_t[]> t_owned(t_wide);
  uint32_t t_units = 0;
  while (t_wide[t_units] != 0) t_units++;
  // Two bytes for each unit, without the terminating zero: the text "ab" gives 4 bytes. The length
  // is found by counting, since the conversion returns only a terminated buffer.
  return r_value.copybytes(t_wide, t_units * 2);
}

bool KyObjectMakeUtf8Text(const KyStringSlice &p_text, bool p_wide, char *&r_utf8) {
  // Cleared first, so that the caller finds null after an early failure.
  r_utf8 = nullptr;
  if (!p_wide) {
    // The conversion takes a terminated string and the slice has none, so a terminated copy is
    // made for it.
    KyOwnedBlock<char> t_native(KyCStringDuplicateChars(p_text.chars, p_text.length));
    return t_native != nullptr && KyWindows1252CStringToUtf8(t_native.get(), r_utf8);
  }
  uint16_t *t_units = nullptr;
  // The wide text comes as bytes, two for each unit, and an odd last byte is dropped: 5 bytes make
  // 2 units.
  const uint32_t t_count = p_text.length / 2;
  if (!KyMemoryAllocate((t_count + 1) * sizeof(uint16_t), t_units)) return false;
  KyOwnedBlock<uint16_t[]> t_owned(t_units);
  // Copied as bytes because the text may start at an address that does not suit 16-bit reads. The
  // extra unit allocated above takes the terminating zero.
  memcpy(t_units, p_text.chars, t_count * sizeof(uint16_t));
  t_units[t_count] = 0;
  return KyWideCharsToUtf8(t_units, t_count, r_utf8);
}
