// The catalogue of global settings: one row per property code, sorted by
// code. A row either names the global that holds the setting and the kind
// of value it takes (the common case: read the global, convert and store the
// value), or the reader and writer of a setting that needs more (the files
// global_properties_*.cpp and debugger.cpp).
//
// Rules kept here:
// - a failed conversion stores nothing; the conversion itself reports the
//   error listed for the setting (kKyErrorNotANumber first for a non-number);
// - a minimum raises smaller values to it after conversion;
// - a row without a writer is read-only: setting it is kKyErrorGlobalReadOnly with the
//   value;
// - an "accepted" setting converts nothing and changes nothing.
#include "script/global_properties.h"

#include <cstdio>

#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/engine_start.h"
#include "core/error_add.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/seam.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/pending.h"
#include "core/screen.h"
#include "script/debug_state.h"
#include "script/debugger.h"
#include "script/expression_parser.h"
#include "script/global_properties_rows.h"
#include "script/global_settings.h"
#include "script/handler_list.h"
#include "services/system.h"

namespace {

// The kind fixes two things at once: the real type behind the untyped storage pointer and the
// conversion used for it. ReadStored and WriteStored cast on the strength of the kind alone, so it
// must match the declared type of the variable exactly.
enum RowKind : uint8_t {
  kRowBoolean,   // bool
  kRowUInt16,    // uint16_t
  // Differs from kRowUInt32 only when written: the value goes through the 16-bit conversion and
  // the row's minimum, then is widened into the variable.
  kRowUInt16In32,  // a 16-bit setting kept in a uint32_t
  kRowUInt32,    // uint32_t
  kRowInt32,     // int32_t
  kRowReal,      // double
  // Storage is the address of the pointer variable, not the text, so a store can replace the
  // pointer.
  kRowText,      // char *, null reads empty
  kRowOwnedText,  // KyOwnedBlock<char>, null reads empty
  kRowTrue,      // reads true, setting accepted
  kRowFalse,     // reads false, setting accepted
  kRowEmpty,     // reads empty, setting accepted
  // Such a row has no storage. ReadStored and WriteStored answer false for it, so its functions
  // must be called instead.
  kRowAccess,    // reader and writer
};

// These are bits that can be combined in Row::flags, so each needs its own power of two. A row
// made by OWNED with kRowGlobalOrObject carries 1 | 16 = 17.
enum : uint8_t {
  // Only KyGlobalPropertyIsGlobalOrObject looks at this; it has no effect on reading or writing
  // the setting.
  kRowGlobalOrObject = 1,
  // Applies to the two text kinds: storing an empty value leaves a null pointer instead of an
  // allocated empty string.
  kRowEmptyClears = 2,
  // Looked at only when a kRowUInt16 row is read; it does not change how the value is written.
  kRowEmptyWhenZero = 4,
  // Needed where the kind alone would accept a value, as kRowEmpty does; the flag makes
  // KyGlobalPropertySet refuse before it looks at the kind.
  kRowReadOnly = 8,
  // The writer converts and stores itself (it checks before it stores).
  kRowOwnWriter = 16,
};

// The rows and the macros below fill this by position, so adding or moving a field means changing
// all of them together.
struct Row {
  // The search key: codes must rise strictly from row to row, or FindRow can miss a row that is
  // there.
  uint16_t code;
  RowKind kind;
  uint8_t flags;
  // Handed to the conversion as the error to report. Boolean rows leave it 0, because
  // KyGlobalGetBoolean has a fixed code of its own; text rows do not pass it on either.
  uint16_t error;
  // Used by the two 16-bit kinds only; 0 means no lower limit. A minimum given to a row of another
  // kind would have no effect.
  uint16_t minimum;
  void *storage;
  // When present it replaces the read from storage completely.
  KyGlobalAccess get;
  // Its role depends on the row. For kRowAccess or kRowOwnWriter it does the whole job of
  // converting and storing; for other kinds it runs after WriteStored has already changed the
  // variable, and may be null.
  KyGlobalAccess set;
};

#define BOOL(code, var) {code, kRowBoolean, 0, 0, 0, &var, nullptr, nullptr}
#define BOOL_GO(code, var) {code, kRowBoolean, kRowGlobalOrObject, 0, 0, &var, nullptr, nullptr}
// The variable must be a uint16_t. The address is passed as void *, so the compiler does not catch
// a 32-bit variable here; U16W is the macro for those.
#define U16(code, var, error, min) {code, kRowUInt16, 0, error, min, &var, nullptr, nullptr}
#define U16_GO(code, var, error, min) {code, kRowUInt16, kRowGlobalOrObject, error, min, &var, nullptr, nullptr}
#define U16W(code, var, error, min) {code, kRowUInt16In32, 0, error, min, &var, nullptr, nullptr}
#define U32(code, var, error) {code, kRowUInt32, 0, error, 0, &var, nullptr, nullptr}
#define TEXT(code, var, flags) {code, kRowText, flags, 0, 0, &var, nullptr, nullptr}
#define OWNED_TEXT(code, var, flags) {code, kRowOwnedText, flags, 0, 0, &var, nullptr, nullptr}
#define FIXED(code, kind, flags) {code, kind, flags, 0, 0, nullptr, nullptr, nullptr}
#define ACCESS(code, flags, get, set) {code, kRowAccess, flags, 0, 0, nullptr, get, set}
// The null writer would be refused for a kRowAccess row even without the flag; the flag states the
// intent for every kind alike.
#define READONLY(code, get) {code, kRowAccess, kRowReadOnly, 0, 0, nullptr, get, nullptr}
// A stored value whose writer adds an effect after the store.
#define STORED(code, kind, flags, error, var, set) {code, kind, flags, error, 0, &var, nullptr, set}
// A stored value read as stored and written by its own writer.
#define OWNED(code, kind, flags, error, var, set) {code, kind, (flags) | kRowOwnWriter, error, 0, &var, nullptr, set}
// Read through a reader; setting is accepted and changes nothing.
#define ACCEPTED(code, flags, get) {code, kRowAccess, flags, 0, 0, nullptr, get, Accept}

// Leaves the value unconverted, so a value of any type is accepted and no conversion error can
// arise.
bool Accept(KyGlobalRequest &) { return true; }

// The order follows the numeric property codes, not the names, so a new row goes where its code
// belongs. Several rows may share one variable: penWidth, penHeight and lineSize all use
// Kylinesize, so setting one changes what the other two read. Several may also share one reader or
// writer, which can tell them apart by the code in the request.
const Row kRows[] = {
    ACCESS(kKyPropertyCursor, 0, KyGlobalGetCursor, KyGlobalSetCursor),
    ACCESS(kKyPropertyDefaultCursor, 0, KyGlobalGetCursor, KyGlobalSetCursor),
    U16(kKyPropertyDragSpeed, Kydragspeed, 419, 0),
    U16W(kKyPropertyMoveSpeed, Kymovespeed, 426, 0),
    ACCESS(kKyPropertyEditBackground, kRowGlobalOrObject, KyGlobalGetEditBackground, KyGlobalSetEditBackground),
    ACCESS(kKyPropertyDefaultStack, 0, KyGlobalGetDefaultStack, KyGlobalSetDefaultStack),
    FIXED(kKyPropertyStackFiles, kRowEmpty, kRowGlobalOrObject),
    BOOL(kKyPropertyLockColorMap, Kylockcolormap),
    STORED(kKyPropertyLockCursor, kRowBoolean, 0, 0, Kylockcursor, KyGlobalSetLockCursor),
    STORED(kKyPropertyLockErrorDialogs, kRowBoolean, 0, 0, Kylockerrordialogs, KyGlobalSetLockErrorDialogs),
    STORED(kKyPropertyLockMenus, kRowBoolean, 0, 0, Kylockmenus, KyGlobalSetLockMenus),
    BOOL(kKyPropertyLockMessages, Kylockmessages),
    ACCESS(kKyPropertyLockMoves, 0, KyGlobalGetLockMoves, KyGlobalSetLockMoves),
    BOOL(kKyPropertyLockRecent, Kylockrecent),
    ACCESS(kKyPropertyLockScreen, kRowGlobalOrObject, KyGlobalGetLockScreen, KyGlobalSetLockScreen),
    ACCESS(kKyPropertyBeepLoudness, 0, KyGlobalGetBeep, KyGlobalSetBeep),
    ACCESS(kKyPropertyBeepPitch, 0, KyGlobalGetBeep, KyGlobalSetBeep),
    ACCESS(kKyPropertyBeepDuration, 0, KyGlobalGetBeep, KyGlobalSetBeep),
    ACCESS(kKyPropertyBeepSound, 0, KyGlobalGetBeepSound, KyGlobalSetBeepSound),
    STORED(kKyPropertyPlayLoudness, kRowUInt16, kRowGlobalOrObject, 5, Kyplayloudness, KyGlobalSetPlayLoudness),
    ACCESS(kKyPropertyPlayDestination, kRowGlobalOrObject, KyGlobalGetPlayDestination, KyGlobalSetPlayDestination),
    ACCESS(kKyPropertyDefaultFolder, 0, KyGlobalGetDefaultFolder, KyGlobalSetDefaultFolder),
    BOOL(kKyPropertyTwelveHourTime, Kytwelvehourtime),
    BOOL(kKyPropertyPrivateColors, Kyprivatecolors),
    U16W(kKyPropertyIdleRate, Kyidlerate, 424, 1),
    ACCESS(kKyPropertyIdleTicks, 0, KyGlobalGetIdleTicks, KyGlobalSetIdleTicks),
    U16(kKyPropertyBlinkRate, Kyblinkrate, 414, 1),
    ACCESS(kKyPropertyRecursionLimit, 0, KyGlobalGetRecursionLimit, KyGlobalSetRecursionLimit),
    U16(kKyPropertyRepeatRate, Kyrepeatrate, 430, 1),
    U16(kKyPropertyRepeatDelay, Kyrepeatdelay, 429, 0),
    U16(kKyPropertyTypingRate, Kytypingrate, 441, 0),
    U16W(kKyPropertySyncRate, Kysyncrate, 439, 1),
    U16(kKyPropertyEffectRate, Kyeffectrate, 420, 0),
    BOOL(kKyPropertyDontUseNS, Kydontusens),
    BOOL(kKyPropertyDontUseQT, Kydontuseqt),
    BOOL(kKyPropertyDontUseQTEffects, Kydontuseqteffects),
    U16(kKyPropertyDoubleClickInterval, Kydoubleclickinterval, 432, 0),
    U16(kKyPropertyDoubleClickDelta, Kydoubleclickdelta, 431, 0),
    BOOL(kKyPropertyLongWindowTitles, Kylongwindowtitles),
    BOOL(kKyPropertyBlindTyping, Kyblindtyping),
    BOOL(kKyPropertyPowerKeys, Kypowerkeys),
    BOOL(kKyPropertyNavigationArrows, Kynavigationarrows),
    BOOL(kKyPropertyTextArrows, Kytextarrows),
    U16(kKyPropertyExtendKey, Kyextendkey, 421, 0),
    ACCESS(kKyPropertyColorMap, 0, KyGlobalGetColorMap, KyGlobalSetColorMap),
    BOOL(kKyPropertyScreenNoPixmaps, Kyscreennopixmaps),
    BOOL(kKyPropertyPointerFocus, Kypointerfocus),
    BOOL(kKyPropertyLowResolutionTimers, Kylowresolutiontimers),
    BOOL(kKyPropertyRaiseMenus, Kyraisemenus),
    BOOL(kKyPropertyActivatePalettes, Kyactivatepalettes),
    BOOL(kKyPropertyHidePalettes, Kyhidepalettes),
    BOOL(kKyPropertyRaisePalettes, Kyraisepalettes),
    STORED(kKyPropertyProportionalThumbs, kRowBoolean, 0, 0, Kyproportionalthumbs, KyGlobalSetRedrawAll),
    BOOL(kKyPropertyScreenSharedMemory, Kyscreensharedmemory),
    BOOL(kKyPropertyScreenVCSharedMemory, Kyscreenvcsharedmemory),
    TEXT(kKyPropertyVideoClipPlayer, Kyvideoclipplayer, 0),
    BOOL(kKyPropertyTraceAbort, Kytraceabort),
    U16(kKyPropertyTraceDelay, Kytracedelay, 436, 0),
    STORED(kKyPropertyTraceReturn, kRowBoolean, 0, 0, Kytracereturn, KyGlobalSetTraceReturn),
    ACCESS(kKyPropertyTraceStack, 0, KyGlobalGetTraceStack, KyGlobalSetTraceStack),
    U32(kKyPropertyTraceUntil, Kytraceuntil, 436),
    TEXT(kKyPropertyShellCommand, Kyshellcommand, 0),
    READONLY(kKyPropertyAvailablePrinters, KyGlobalGetPrint),
    ACCESS(kKyPropertyPrintCommand, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintFontTable, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintCardBorders, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintGutters, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintMargins, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintRotated, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintRowsFirst, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintScale, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrinterName, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrinterSettings, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrinterOutput, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    READONLY(kKyPropertyPrinterFeatures, KyGlobalGetPrint),
    READONLY(kKyPropertyPrintRectangle, KyGlobalGetPrint),
    ACCESS(kKyPropertyPrintPaperSize, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintPaperOrientation, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintPaperScale, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    READONLY(kKyPropertyPrintPaperRectangle, KyGlobalGetPrint),
    ACCESS(kKyPropertyPrintTitle, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintColors, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintCopies, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintCollate, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintDuplex, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    ACCESS(kKyPropertyPrintRanges, 0, KyGlobalGetPrint, KyGlobalSetPrint),
    READONLY(kKyPropertyPrintPageNumber, KyGlobalGetPrint),
    FIXED(kKyPropertyPrintTextAlign, kRowEmpty, 0),
    FIXED(kKyPropertyPrintTextFont, kRowEmpty, 0),
    FIXED(kKyPropertyPrintTextHeight, kRowEmpty, 0),
    FIXED(kKyPropertyPrintTextSize, kRowEmpty, 0),
    FIXED(kKyPropertyPrintTextStyle, kRowEmpty, 0),
    ACCESS(kKyPropertyDialogData, 0, KyGlobalGetDialogData, KyGlobalSetDialogData),
    STORED(kKyPropertyAcceptDrop, kRowBoolean, 0, 0, Kyacceptdrop, KyGlobalSetAcceptDrop),
    ACCESS(kKyPropertyAllowableDragActions, 0, KyGlobalGetAllowableDragActions, KyGlobalSetAllowableDragActions),
    ACCESS(kKyPropertyDragData, 0, KyGlobalGetBoardData, KyGlobalSetBoardData),
    U16(kKyPropertyDragDelta, Kydragdelta, 639, 0),
    ACCESS(kKyPropertyDragAction, 0, KyGlobalGetDragAction, KyGlobalSetDragAction),
    U32(kKyPropertyDragImage, Kydragimage, 453),
    ACCESS(kKyPropertyDragImageOffset, 0, KyGlobalGetDragImageOffset, KyGlobalSetDragImageOffset),
    ACCESS(kKyPropertyClipboardData, 0, KyGlobalGetBoardData, KyGlobalSetBoardData),
    OWNED_TEXT(kKyPropertyHCImportStat, Kyhcimportstat, 0),
    OWNED_TEXT(kKyPropertyScriptTextFont, Kyscripttextfont, 0),
    {kKyPropertyScriptTextSize, kRowUInt16, kRowEmptyWhenZero, 453, 0, &Kyscripttextsize, nullptr, nullptr},
    ACCESS(kKyPropertyLookAndFeel, 0, KyGlobalGetLookAndFeel, KyGlobalSetLookAndFeel),
    ACCESS(kKyPropertyScreenMouseLoc, 0, KyGlobalGetScreenMouseLoc, KyGlobalSetScreenMouseLoc),
    {kKyPropertyScreenGamma, kRowReal, 0, 453, 0, &Kyscreengamma, nullptr, nullptr},
    ACCESS(kKyPropertyUMask, 0, KyGlobalGetUmask, KyGlobalSetUmask),
    ACCEPTED(kKyPropertyBufferMode, 0, KyGlobalGetBufferMode),
    BOOL(kKyPropertyBufferHiddenImages, Kybufferhiddenimages),
    ACCESS(kKyPropertyBackdrop, 0, KyGlobalGetBackdrop, KyGlobalSetBackdrop),
    FIXED(kKyPropertyMultiEffect, kRowFalse, 0),
    BOOL(kKyPropertyAllowInterrupts, Kyallowinterrupts),
    BOOL(kKyPropertyExplicitVariables, Kyexplicitvariables),
    BOOL(kKyPropertyPreserveVariables, Kypreservevariables),
    BOOL(kKyPropertySystemFileSelector, Kysystemfileselector),
    BOOL(kKyPropertySystemColorSelector, Kysystemcolorselector),
    BOOL(kKyPropertySystemPrintSelector, Kysystemprintselector),
    TEXT(kKyPropertyFileType, Kyfiletype, 0),
    TEXT(kKyPropertyStackFileType, Kystackfiletype, 0),
    ACCESS(kKyPropertyStackFileVersion, 0, KyGlobalGetStackFileVersion, KyGlobalSetStackFileVersion),
    ACCESS(kKyPropertySecureMode, 0, KyGlobalGetSecureMode, KyGlobalSetSecureMode),
    TEXT(kKyPropertySerialControlString, Kyserialcontrolstring, 0),
    ACCESS(kKyPropertyTool, 0, KyGlobalGetTool, KyGlobalSetTool),
    FIXED(kKyPropertyEditMenus, kRowTrue, 0),
    FIXED(kKyPropertyEditScripts, kRowTrue, 0),
    ACCEPTED(kKyPropertyColorWorld, 0, KyGlobalGetColorWorld),
    U16_GO(kKyPropertyPenWidth, Kylinesize, 425, 0),
    U16_GO(kKyPropertyPenHeight, Kylinesize, 425, 0),
    FIXED(kKyPropertyAllowKeyInField, kRowTrue, 0),
    FIXED(kKyPropertyRemapColor, kRowTrue, 0),
    BOOL(kKyPropertyHideConsoleWindows, Kyhideconsolewindows),
    ACCESS(kKyPropertyFtpProxy, 0, KyGlobalGetFtpProxy, KyGlobalSetFtpProxy),
    OWNED_TEXT(kKyPropertyHttpHeaders, Kyhttpheaders, kRowEmptyClears),
    TEXT(kKyPropertyHttpProxy, Kyhttpproxy, kRowEmptyClears),
    STORED(kKyPropertyShowInvisibles, kRowBoolean, 0, 0, Kyshowinvisibles, KyGlobalSetRedrawAll),
    ACCESS(kKyPropertySocketTimeoutInterval, 0, KyGlobalGetSocketTimeout, KyGlobalSetSocketTimeout),
    STORED(kKyPropertyRandomSeed, kRowInt32, 0, 460, Kyrandomseed, KyGlobalSetRandomSeed),
    ACCESS(kKyPropertyDefaultMenuBar, 0, KyGlobalGetDefaultMenuBar, KyGlobalSetDefaultMenuBar),
    ACCESS(kKyPropertyAccentColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    STORED(kKyPropertyJpegQuality, kRowUInt16, 0, 453, Kyjpegquality, KyGlobalSetJpegQuality),
    ACCESS(kKyPropertyPaintCompression, kRowGlobalOrObject, KyGlobalGetPaintCompression,
           KyGlobalSetPaintCompression),
    BOOL(kKyPropertyEmacsKeyBindings, Kyemacskeybindings),
    U16(kKyPropertySoundChannel, Kysoundchannel, 453, 0),
    BOOL(kKyPropertyRelayerGroupedControls, Kyrelayergroupedcontrols),
    BOOL_GO(kKyPropertySelectGroupedControls, Kyselectgroupedcontrols),
    ACCESS(kKyPropertySelectionHandleColor, 0, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertySelectionMode, 0, KyGlobalGetSelectionMode, KyGlobalSetSelectionMode),
    ACCESS(kKyPropertyWindowBoundingRect, 0, KyGlobalGetWindowBoundingRect, KyGlobalSetWindowBoundingRect),
    ACCESS(kKyPropertyLinkColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertyLinkHiliteColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertyLinkVisitedColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    STORED(kKyPropertyUnderlineLinks, kRowBoolean, kRowGlobalOrObject, 0, Kyunderlinelinks, KyGlobalSetRedrawAll),
    OWNED(kKyPropertyRecording, kRowBoolean, 0, 0, Kyrecording, KyGlobalSetRecording),
    STORED(kKyPropertyRecordRate, kRowReal, 0, 453, Kyrecordrate, KyGlobalSetRecordRate),
    STORED(kKyPropertyRecordChannels, kRowUInt16, 0, 453, Kyrecordchannels, KyGlobalSetRecordChannels),
    STORED(kKyPropertyRecordSampleSize, kRowUInt16, 0, 453, Kyrecordsamplesize, KyGlobalSetRecordSampleSize),
    ACCESS(kKyPropertyRecordCompression, 0, KyGlobalGetRecordCode, KyGlobalSetRecordCode),
    ACCESS(kKyPropertyRecordFormat, 0, KyGlobalGetRecordFormat, KyGlobalSetRecordFormat),
    ACCESS(kKyPropertyRecordInput, 0, KyGlobalGetRecordCode, KyGlobalSetRecordCode),
    ACCESS(kKyPropertyBreakpoints, 0, KyGlobalGetBreakpoints, KyGlobalSetBreakpoints),
    ACCESS(kKyPropertyDebugContext, 0, KyGlobalGetDebugContext, KyGlobalSetDebugContext),
    READONLY(kKyPropertyExecutionContexts, KyGlobalGetExecutionContexts),
    BOOL(kKyPropertyMessageMessages, Kymessagemessages),
    ACCESS(kKyPropertyWatchedVariables, 0, KyGlobalGetWatchedVariables, KyGlobalSetWatchedVariables),
    BOOL(kKyPropertyAllowInlineInput, Kyallowinlineinput),
    OWNED_TEXT(kKyPropertySslCertificates, Kysslcertificates, 0),
    BOOL(kKyPropertyHideBackdrop, Kyhidebackdrop),
    U16(kKyPropertyQTIdleRate, Kyqtidlerate, 424, 1),
    STORED(kKyPropertyRaiseWindows, kRowBoolean, 0, 0, Kyraisewindows, KyGlobalSetRaiseWindows),
    ACCESS(kKyPropertyProcessType, 0, KyGlobalGetProcessType, KyGlobalSetProcessType),
    {kKyPropertyErrorMode, kRowEmpty, 0, 0, 0, nullptr, nullptr, KyGlobalSetErrorMode},
    STORED(kKyPropertyIconMenu, kRowOwnedText, kRowEmptyClears, 0, Kyiconmenu, KyGlobalSetStatusText),
    OWNED(kKyPropertyStatusIcon, kRowUInt32, 0, 561, Kystatusicon, KyGlobalSetStatusIcon),
    STORED(kKyPropertyStatusIconMenu, kRowOwnedText, kRowEmptyClears, 0, Kystatusiconmenu, KyGlobalSetStatusText),
    STORED(kKyPropertyStatusIconTooltip, kRowOwnedText, kRowEmptyClears, 0, Kystatusicontooltip,
           KyGlobalSetStatusText),
    ACCESS(kKyPropertyOutputTextEncoding, 0, KyGlobalGetOutputTextEncoding, KyGlobalSetOutputTextEncoding),
    ACCESS(kKyPropertyOutputLineEndings, 0, KyGlobalGetOutputLineEndings, KyGlobalSetOutputLineEndings),
    FIXED(kKyPropertySessionSavePath, kRowEmpty, 0),
    ACCESS(kKyPropertySessionLifetime, 0, KyGlobalGetSessionLifetime, KyGlobalSetSessionLifetime),
    FIXED(kKyPropertySessionCookieName, kRowEmpty, 0),
    FIXED(kKyPropertySessionId, kRowEmpty, 0),
    {kKyPropertyScriptExecutionErrors, kRowEmpty, kRowReadOnly, 0, 0, nullptr, nullptr, nullptr},
    {kKyPropertyScriptParsingErrors, kRowEmpty, kRowReadOnly, 0, 0, nullptr, nullptr, nullptr},
    OWNED(kKyPropertyDefaultNetworkInterface, kRowOwnedText, 0, 742, Kydefaultnetworkinterface,
          KyGlobalSetDefaultNetworkInterface),
    U32(kKyPropertyImageCacheLimit, Kyimagecachelimit, 781),
    READONLY(kKyPropertyImageCacheUsage, KyGlobalGetImageCacheUsage),
    READONLY(kKyPropertyAddress, KyGlobalGetAddress),
    READONLY(kKyPropertyStacksInUse, KyGlobalGetStacksInUse),
    READONLY(kKyPropertyNetworkInterfaces, KyGlobalGetNetworkInterfaces),
    READONLY(kKyPropertyFontFilesInUse, KyGlobalGetFontFilesInUse),
    ACCESS(kKyPropertyHiliteColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertyBrush, kRowGlobalOrObject, KyGlobalGetPaintShape, KyGlobalSetPaintShape),
    ACCESS(kKyPropertyBrushColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertyBrushPattern, kRowGlobalOrObject, KyGlobalGetPattern, KyGlobalSetPattern),
    FIXED(kKyPropertyFillBack, kRowEmpty, kRowGlobalOrObject),
    BOOL_GO(kKyPropertyCentered, Kycentered),
    ACCESS(kKyPropertyEraser, kRowGlobalOrObject, KyGlobalGetPaintShape, KyGlobalSetPaintShape),
    BOOL_GO(kKyPropertyFilled, Kyfilled),
    BOOL_GO(kKyPropertyGrid, Kygrid),
    U16_GO(kKyPropertyGridSize, Kygridsize, 423, 1),
    U16_GO(kKyPropertyLineSize, Kylinesize, 425, 0),
    BOOL_GO(kKyPropertyMultiple, Kymultiple),
    U16_GO(kKyPropertyMultiSpace, Kymultispace, 427, 0),
    ACCESS(kKyPropertyPenColor, kRowGlobalOrObject, KyGlobalGetColor, KyGlobalSetColor),
    ACCESS(kKyPropertyPenPattern, kRowGlobalOrObject, KyGlobalGetPattern, KyGlobalSetPattern),
    FIXED(kKyPropertyPenBack, kRowEmpty, kRowGlobalOrObject),
    OWNED(kKyPropertyPolySides, kRowUInt16, kRowGlobalOrObject, 428, Kypolysides, KyGlobalSetPolySides),
    U16_GO(kKyPropertySlices, Kyslices, 434, 2),
    ACCESS(kKyPropertySpray, kRowGlobalOrObject, KyGlobalGetPaintShape, KyGlobalSetPaintShape),
    BOOL_GO(kKyPropertyRoundEnds, Kyroundends),
    FIXED(kKyPropertyTextAlign, kRowEmpty, kRowGlobalOrObject),
    FIXED(kKyPropertyTextFont, kRowEmpty, kRowGlobalOrObject),
    FIXED(kKyPropertyTextHeight, kRowEmpty, kRowGlobalOrObject),
    FIXED(kKyPropertyTextSize, kRowEmpty, kRowGlobalOrObject),
    U16(kKyPropertyUserLevel, Kyuserlevel, 442, 0),
    {kKyPropertyUserModify, kRowTrue, 0, 0, 0, nullptr, nullptr, KyGlobalSetUserModify},
    ACCEPTED(kKyPropertyRecentCards, kRowGlobalOrObject, KyGlobalGetRecentCards),
    ACCEPTED(kKyPropertyRecentNames, kRowGlobalOrObject, KyGlobalGetRecentCards),
    U16(kKyPropertyToolTipDelay, Kytooltipdelay, 440, 0),
    ACCEPTED(kKyPropertyMenuBar, kRowGlobalOrObject, KyGlobalGetMenuBar),
    OWNED(kKyPropertyIcon, kRowUInt32, kRowGlobalOrObject, 561, Kyicon, KyGlobalSetIcon),
    OWNED(kKyPropertyStartAngle, kRowUInt16, kRowGlobalOrObject, 435, Kystartangle, KyGlobalSetAngle),
    OWNED(kKyPropertyArcAngle, kRowUInt16, kRowGlobalOrObject, 413, Kyarcangle, KyGlobalSetAngle),
    U16_GO(kKyPropertyRoundRadius, Kyroundradius, 433, 0),
    ACCESS(kKyPropertyDashes, kRowGlobalOrObject, KyGlobalGetDashes, KyGlobalSetDashes),
    FIXED(kKyPropertyAllowFieldRedraw, kRowFalse, 0),
    U32(kKyPropertyQorRuntimeBehaviour, Kyqorruntimebehaviour, 453),
    READONLY(kKyPropertyUrlResponse, KyGlobalGetUrlResponse),
    ACCESS(kKyPropertySecurityPermissions, 0, KyGlobalGetSecurityPermissions, KyGlobalSetSecurityPermissions),
    READONLY(kKyPropertySecurityCategories, KyGlobalGetSecurityCategories),
    ACCESS(kKyPropertyStackLimit, kRowGlobalOrObject, KyGlobalGetStackLimit, KyGlobalSetStackLimit),
    READONLY(kKyPropertyEngine, KyGlobalGetSpecialFolder),
    READONLY(kKyPropertyTemporary, KyGlobalGetSpecialFolder),
    READONLY(kKyPropertyDocuments, KyGlobalGetSpecialFolder),
    READONLY(kKyPropertyDesktop, KyGlobalGetSpecialFolder),
    READONLY(kKyPropertyHome, KyGlobalGetSpecialFolder),
    BOOL(kKyPropertyAllowDatagramBroadcasts, Kyallowdatagrambroadcasts),
    ACCESS(kKyPropertyColorDialogColors, 0, KyGlobalGetColorDialogColors, KyGlobalSetColorDialogColors),
    ACCESS(kKyPropertyPixelScale, 0, KyGlobalGetPixelScale, KyGlobalSetPixelScale),
    READONLY(kKyPropertySystemPixelScale, KyGlobalGetSystemPixelScale),
    OWNED(kKyPropertyUsePixelScaling, kRowBoolean, 0, 0, Kyusepixelscaling, KyGlobalSetUsePixelScaling),
    READONLY(kKyPropertyScreenPixelScale, KyGlobalGetScreenPixelScale),
    READONLY(kKyPropertyScreenPixelScales, KyGlobalGetScreenPixelScales),
    FIXED(kKyPropertyTextStyle, kRowEmpty, kRowGlobalOrObject),
};

#undef BOOL
#undef BOOL_GO
#undef U16
#undef U16_GO
#undef U16W
#undef U32
#undef TEXT
#undef FIXED
#undef ACCESS
#undef READONLY
#undef STORED
#undef OWNED
#undef ACCEPTED

// Derived from the array, so a new row is searched without a count to update.
constexpr uint32_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// A binary search over the half-open range from t_low up to but not including t_high. With codes
// 10, 20, 30, 40, 50 and 40 wanted, it looks at index 2 (30, too small), index 4 (50, too large),
// then index 3 and finds it. For 35 the same steps end with t_low and t_high both 3, and the
// result is null.
const Row *FindRow(uint16_t p_code) {
  uint32_t t_low = 0;
  uint32_t t_high = kRowCount;
  while (t_low < t_high) {
    uint32_t t_middle = (t_low + t_high) / 2;
    if (kRows[t_middle].code == p_code) return &kRows[t_middle];
    // The middle row is already ruled out. The low end moves past it, while the high end may stop
    // on it because that end is exclusive; either way the range shrinks, so the loop ends.
    if (kRows[t_middle].code < p_code)
      t_low = t_middle + 1;
    else
      t_high = t_middle;
  }
  // Null is an ordinary answer here, not a failure: KyGlobalPropertyIsGlobal relies on it to tell
  // global properties from others.
  return nullptr;
}

// Puts the setting into the request's context, the same context that carries the new value when a
// setting is written. The fixed kinds never touch p_row.storage, which is null for them.
bool ReadStored(const Row &p_row, KyGlobalRequest &x_request) {
  KyEvalContext &t_value = x_request.context;
  switch (p_row.kind) {
    case kRowBoolean:
      t_value.setboolean(*static_cast<bool *>(p_row.storage));
      return true;
    case kRowUInt16: {
      uint16_t t_number = *static_cast<uint16_t *>(p_row.storage);
      // With kRowEmptyWhenZero a stored 0 reads as empty, while 12 reads as 12. Of the rows above,
      // scriptTextSize uses this; elsewhere 0 reads as the number 0.
      if (t_number == 0 && (p_row.flags & kRowEmptyWhenZero) != 0)
        t_value.clear();
      else
        t_value.setuintnumber(t_number);
      return true;
    }
    // Both kinds keep their value in a uint32_t, so reading needs no distinction between them.
    case kRowUInt16In32:
    case kRowUInt32:
      t_value.setuintnumber(*static_cast<uint32_t *>(p_row.storage));
      return true;
    case kRowInt32:
      t_value.setnumber(*static_cast<int32_t *>(p_row.storage));
      return true;
    case kRowReal:
      t_value.setnumber(*static_cast<double *>(p_row.storage));
      return true;
    case kRowText:
      // Passes the pointer as it stands, null included; KyGlobalReadText turns null into an empty
      // value.
      return KyGlobalReadText(x_request, *static_cast<char **>(p_row.storage));
    case kRowOwnedText:
      // Borrows the text through get(), so the global goes on owning it.
      return KyGlobalReadText(x_request, static_cast<KyOwnedBlock<char> *>(p_row.storage)->get());
    case kRowTrue:
      t_value.setboolean(true);
      return true;
    case kRowFalse:
      t_value.setboolean(false);
      return true;
    case kRowEmpty:
      t_value.clear();
      return true;
    case kRowAccess:
      // Rows of this kind are built with a reader, which KyGlobalPropertyGet calls before it would
      // come here, so the false below is only a backstop.
      break;
  }
  return false;
}

// Converts the value in the request and stores it, leaving the variable untouched when the
// conversion fails. Any follow-up effect is left to KyGlobalPropertySet, which runs the row's
// writer only after a true result from here.
bool WriteStored(const Row &p_row, KyGlobalRequest &x_request) {
  switch (p_row.kind) {
    case kRowBoolean:
      // The global itself can be passed as the target, because GetTyped assigns to it only after
      // the conversion has succeeded.
      return KyGlobalGetBoolean(x_request, *static_cast<bool *>(p_row.storage));
    case kRowUInt16: {
      // A local is used so that the minimum is applied before the global changes; other code never
      // sees a value below the limit.
      uint16_t t_number;
      if (!KyGlobalGetUInt16(x_request, p_row.error, t_number)) return false;
      // For blinkRate, with minimum 1, a 0 becomes 1 and 500 stays 500; for slices, with minimum
      // 2, both 0 and 1 become 2. The value is raised silently, with no error.
      if (t_number < p_row.minimum) t_number = p_row.minimum;
      *static_cast<uint16_t *>(p_row.storage) = t_number;
      return true;
    }
    case kRowUInt16In32: {
      // The 16-bit local is required: KyGlobalGetUInt16 takes a uint16_t reference, which cannot
      // bind to the 32-bit variable.
      uint16_t t_number;
      if (!KyGlobalGetUInt16(x_request, p_row.error, t_number)) return false;
      if (t_number < p_row.minimum) t_number = p_row.minimum;
      *static_cast<uint32_t *>(p_row.storage) = t_number;
      return true;
    }
    case kRowUInt32:
      // The wider kinds and the real kind store what was converted without looking at
      // p_row.minimum. A limit for one of them needs a writer of its own.
      return KyGlobalGetUInt32(x_request, p_row.error, *static_cast<uint32_t *>(p_row.storage));
    case kRowInt32:
      return KyGlobalGetInt32(x_request, p_row.error, *static_cast<int32_t *>(p_row.storage));
    case kRowReal:
      return KyGlobalGetReal(x_request, p_row.error, *static_cast<double *>(p_row.storage));
    case kRowText:
      // The flag decides what an empty value leaves behind: null with kRowEmptyClears, otherwise
      // an allocated empty string.
      return KyGlobalStoreText(x_request, *static_cast<char **>(p_row.storage),
                               (p_row.flags & kRowEmptyClears) != 0);
    case kRowOwnedText:
      return KyGlobalStoreText(x_request, *static_cast<KyOwnedBlock<char> *>(p_row.storage),
                               (p_row.flags & kRowEmptyClears) != 0);
    // True although nothing is stored, so the script's set statement succeeds. It also lets a
    // writer on such a row run afterwards, as with errorMode and userModify, whose rows have a
    // writer but no storage.
    case kRowTrue:
    case kRowFalse:
    case kRowEmpty:
      return true;
    case kRowAccess:
      break;
  }
  return false;
}

}  // namespace

// Read-only rows count as well: the answer says that the property exists globally, not that it can
// be set.
bool KyGlobalPropertyIsGlobal(uint16_t p_code) { return FindRow(p_code) != nullptr; }

// Also false for a code with no row, so it can be asked without calling KyGlobalPropertyIsGlobal
// first.
bool KyGlobalPropertyIsGlobalOrObject(uint16_t p_code) {
  const Row *t_row = FindRow(p_code);
  return t_row != nullptr && (t_row->flags & kRowGlobalOrObject) != 0;
}

// Looks up the row, packs the arguments into a request and lets either the row's reader or
// ReadStored put the answer into x_context. The line and column travel in the request so that a
// reader can report errors at the right place in the script.
bool KyGlobalPropertyGet(KyPropertyCode p_code, KyEvalContext &x_context, KyName *p_key, bool p_effective,
                         uint16_t p_line, uint16_t p_column) {
  const Row *t_row = FindRow(p_code);
  // This message goes to stderr and not to the script's error list. KyGlobalPropertyIsGlobal tells
  // beforehand whether a code has a row.
  if (t_row == nullptr) {
    fprintf(stderr, "KyProperty: ERROR no global property %d\n", p_code);
    return false;
  }
  KyGlobalRequest t_request{p_code, x_context, p_key, p_effective, p_line, p_column};
  // The reader has precedence over storage. It must be tried first, because ReadStored can do
  // nothing for a kRowAccess row.
  if (t_row->get != nullptr) return t_row->get(t_request);
  return ReadStored(*t_row, t_request);
}

// A setting takes one of three paths: refused as read-only, handed whole to its writer, or stored
// by WriteStored and then followed by its writer if it has one. Which one applies depends only on
// the row, never on the value.
bool KyGlobalPropertySet(KyPropertyCode p_code, KyEvalContext &x_context, KyName *p_key, bool p_effective,
                         uint16_t p_line, uint16_t p_column) {
  const Row *t_row = FindRow(p_code);
  // Built before the row is checked, because the refusal below needs the request to report the
  // value and position.
  KyGlobalRequest t_request{p_code, x_context, p_key, p_effective, p_line, p_column};
  // The null test must stay first, since the other two read the row. A code with no row is thus
  // reported in the same way as a read-only property.
  if (t_row == nullptr || (t_row->flags & kRowReadOnly) != 0 ||
      (t_row->kind == kRowAccess && t_row->set == nullptr)) {
    KyGlobalErrorWithValue(t_request, kKyErrorGlobalReadOnly);
    return false;
  }
  // These writers are called with the old value still in the variable, so they can check the new
  // one or compare the two before storing. The test above has made sure that a kRowAccess row has
  // a writer; a row with kRowOwnWriter must supply one, as the OWNED macro does.
  if (t_row->kind == kRowAccess || (t_row->flags & kRowOwnWriter) != 0) return t_row->set(t_request);
  // A stored value; the writer, when there is one, adds its effect.
  if (!WriteStored(*t_row, t_request)) return false;
  // The writer runs last, so it finds the converted value already in the variable. For
  // playLoudness, Kyplayloudness is stored first and KyGlobalSetPlayLoudness is called next. If
  // the writer fails, the setting fails but the stored value is not put back. A row without a
  // writer is finished after the store.
  return t_row->set == nullptr || t_row->set(t_request);
}

// ---------------------------------------------------------------------------
// What the readers and writers share

void KyGlobalError(const KyGlobalRequest &p_request, uint16_t p_code) {
  KyExecErrorAdd(p_code, p_request.line, p_request.column);
}

// The request is not const because making text of the value may convert the context in place. A
// caller that still needs the value in its former format should take it before reporting.
void KyGlobalErrorWithValue(KyGlobalRequest &x_request, uint16_t p_code) {
  // With no error list the value is not turned into text at all.
  if (Kyexecerrors != nullptr)
    Kyexecerrors->add(p_code, x_request.line, x_request.column, KyGlobalValueText(x_request.context));
}

// The value is attached only when setting; when reading there is no value from the script to show.
// The result is false in both cases, so a reader or writer can end with a return of this call.
bool KyGlobalNotAvailable(KyGlobalRequest &x_request, bool p_setting) {
  if (p_setting)
    KyGlobalErrorWithValue(x_request, kKyErrorGlobalNotAvailable);
  else
    KyGlobalError(x_request, kKyErrorGlobalGetFailed);
  return false;
}

// Never reports a failure: whatever cannot be given as text comes back as a slice of length 0.
// Callers that treat empty specially, such as KyGlobalStoreText and KyGlobalParseColor, therefore
// treat arrays in the same way.
KyStringSlice KyGlobalValueText(KyEvalContext &x_context) {
  // Arrays and empty values are answered before ensurestring is called, so the context keeps its
  // format in these two cases.
  if (x_context.getformat() == kKyValueFormatArray || x_context.getformat() == kKyValueFormatEmpty)
    return KyStringSliceMake("", 0);
  // A failed conversion looks the same as an empty value to the caller, and no error is added
  // here.
  if (!x_context.ensurestring()) return KyStringSliceMake("", 0);
  return x_context.getstring();
}

// An array, or a value that cannot become text, is compared as empty text, so it does not match a
// word that has letters in it.
bool KyGlobalValueIs(KyEvalContext &x_context, const char *p_word) {
  return KyGlobalValueText(x_context).isequalto(KyStringSliceFromCString(p_word));
}

namespace {

// The value read by p_get; r_value keeps what it had when that fails.
template <typename Number>
bool GetTyped(KyGlobalRequest &x_request, bool (KyEvalContext::*p_get)(Number &, uint16_t, uint16_t, uint16_t),
              uint16_t p_error, Number &r_value) {
  // The conversion writes to this local and not to r_value, so a getter that fails midway cannot
  // damage the global behind r_value. It needs no starting value, because it is read only after
  // success.
  Number t_value;
  // Passing the request's line and column lets the conversion report its own error at the script
  // position; callers of these helpers must not add a second one.
  if (!(x_request.context.*p_get)(t_value, x_request.line, x_request.column, p_error)) return false;
  r_value = t_value;
  return true;
}

}  // namespace

// Takes no error parameter, unlike the number helpers: every boolean setting reports the same
// code.
bool KyGlobalGetBoolean(KyGlobalRequest &x_request, bool &r_value) {
  return GetTyped(x_request, &KyEvalContext::getboolean, kKyErrorGlobalNotBoolean, r_value);
}

// Number is deduced from both the member function and r_value, so the target must be exactly a
// uint16_t. A variable of another width fails to compile here instead of being converted silently.
bool KyGlobalGetUInt16(KyGlobalRequest &x_request, uint16_t p_error, uint16_t &r_value) {
  return GetTyped(x_request, &KyEvalContext::getuint16, p_error, r_value);
}

bool KyGlobalGetUInt32(KyGlobalRequest &x_request, uint16_t p_error, uint32_t &r_value) {
  return GetTyped(x_request, &KyEvalContext::getuint32, p_error, r_value);
}

// The signed form, for settings that may be negative; randomSeed is stored through it.
bool KyGlobalGetInt32(KyGlobalRequest &x_request, uint16_t p_error, int32_t &r_value) {
  return GetTyped(x_request, &KyEvalContext::getint32, p_error, r_value);
}

bool KyGlobalGetReal(KyGlobalRequest &x_request, uint16_t p_error, double &r_value) {
  return GetTyped(x_request, &KyEvalContext::getreal, p_error, r_value);
}

// Replaces the owned text with a copy of the value. An array counts as empty text here, so it
// clears or empties the setting and is not refused.
bool KyGlobalStoreText(KyGlobalRequest &x_request, KyOwnedBlock<char> &x_text, bool p_empty_clears) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  char *t_copy = nullptr;
  // An empty value with p_empty_clears skips the copy and leaves t_copy null, so httpHeaders goes
  // back to null. Without it, as for hcImportStat, a copy of length 0 is made. Both read back as
  // empty through KyGlobalReadText; only code that tests the pointer itself sees a difference.
  if (t_text.length != 0 || !p_empty_clears) {
    t_copy = KyCStringDuplicateChars(t_text.chars, t_text.length);
    // The copy is made before the old text is given up, so when memory runs out the setting keeps
    // its former text. No error is added here.
    if (t_copy == nullptr) return false;
  }
  // Frees the former text. Pointers to it taken earlier are invalid from here on.
  x_text.reset(t_copy);
  return true;
}

// The globals other layers read stay plain pointers; they are owned here
// for the time of the store.
bool KyGlobalStoreText(KyGlobalRequest &x_request, char *&x_text, bool p_empty_clears) {
  // Takes over the block x_text points to, so that pointer must be null or a block KyOwnedBlock
  // can free, never a string literal. For the length of the call both hold the same address, and
  // x_text must not be used until it is assigned again.
  KyOwnedBlock<char> t_text(x_text);
  bool t_stored = KyGlobalStoreText(x_request, t_text, p_empty_clears);
  // This has to run after a failure too: t_text then still holds the old block, and release hands
  // it back. Returning early would let the destructor free the text while x_text still pointed to
  // it.
  x_text = t_text.release();
  return t_stored;
}

bool KyGlobalReadText(KyGlobalRequest &x_request, const char *p_text) {
  // Null and an empty string give the same result, so a script cannot tell a setting that was
  // never given from one set to empty.
  if (p_text == nullptr || *p_text == '\0') {
    x_request.context.clear();
    return true;
  }
  return x_request.context.copycstring(p_text);
}

// Changes x_color and x_name together or not at all: both are assigned after the last point of
// failure, so a bad colour leaves the caller with its former pair.
bool KyGlobalParseColor(KyGlobalRequest &x_request, uint16_t p_error, KyColor &x_color, KyOwnedBlock<char> &x_name) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  // Parsing works on a copy of the present colour, so a failed attempt cannot leave x_color half
  // changed.
  KyColor t_color = x_color;
  char *t_name = nullptr;
  // Empty text is refused without asking the parser, so an empty value or an array is reported
  // with p_error like an unknown colour.
  bool t_parsed = t_text.length != 0 && KyScreen::parsecolor(t_text, t_color, &t_name);
  // The name gets its owner before the result is tested, so it is freed on the failure path as
  // well.
  KyOwnedBlock<char> t_owned_name(t_name);
  if (!t_parsed) {
    KyGlobalErrorWithValue(x_request, p_error);
    return false;
  }
  // Packs the high byte of each 16-bit channel as red, green, blue. Red 0xFFFF, green 0x8000 and
  // blue 0x1234 give 0xFF, 0x80 and 0x12, so the pixel is 0xFF8012. It is worked out again here
  // for each colour, so a pixel value set during parsing does not survive.
  t_color.pixel = (static_cast<uint32_t>(t_color.red >> 8) << 16) |
                  (static_cast<uint32_t>(t_color.green >> 8) << 8) | static_cast<uint32_t>(t_color.blue >> 8);
  x_color = t_color;
  // The former name goes even when the new colour came without one; x_name is then null and does
  // not keep a name that no longer fits the colour.
  x_name = std::move(t_owned_name);
  return true;
}

void KyGlobalResetCursor() {
  KySeam<KyEventLoopServices>().resetcursor();
}

// Does not walk kRows. A setting gets its starting value back only if one of these four calls
// resets it, so a new row alone does not make its variable part of the reset.
void KyGlobalPropertiesReset() {
  KyGlobalEnvironmentReset();
  KyGlobalScreenReset();
  KyGlobalPrintReset();
  KyGlobalTransferReset();
}
