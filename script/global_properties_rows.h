// Inside the catalogue of global settings: the request every reader and
// writer receives, the helpers they share, and the readers and writers of
// the settings that need more than a stored value. Each group of settings
// lives in a file of its own (global_properties_*.cpp); the table that maps
// codes to them is in global_properties.cpp.
#ifndef KY_SCRIPT_GLOBAL_PROPERTIES_ROWS_H
#define KY_SCRIPT_GLOBAL_PROPERTIES_ROWS_H

#include <cstdint>

#include "core/memory.h"
#include "core/string_slice.h"
#include "script/keyword_codes.h"

class KyEvalContext;
struct KyName;
class KyStack;
struct KyColor;

struct KyGlobalRequest {
  KyPropertyCode code;
  KyEvalContext &context;
  KyName *key;
  bool effective;
  uint16_t line;
  uint16_t column;
};

typedef bool (*KyGlobalAccess)(KyGlobalRequest &x_request);

// Error codes of the catalogue that more than one file reports.
enum : uint16_t {
  kKyErrorGlobalReadOnly = 448,
  kKyErrorGlobalNotBoolean = 452,
  kKyErrorGlobalNotNumber = 453,
  kKyErrorGlobalBadColor = 415,
  kKyErrorGlobalPrinting = 438,
  kKyErrorGlobalNotAvailable = 449,
  kKyErrorGlobalGetFailed = 456,
};

// Adds the code at the request's place, without and with the value.
void KyGlobalError(const KyGlobalRequest &p_request, uint16_t p_code);
void KyGlobalErrorWithValue(KyGlobalRequest &x_request, uint16_t p_code);
// Fails a setting (p_setting) or a reading whose part of the runtime is not
// there yet: 449 with the value, or 456. Always false.
bool KyGlobalNotAvailable(KyGlobalRequest &x_request, bool p_setting);
// The value as text: empty for an array or nothing.
KyStringSlice KyGlobalValueText(KyEvalContext &x_context);
// The value is exactly this word, caselessly.
bool KyGlobalValueIs(KyEvalContext &x_context, const char *p_word);
// The open stack of that name: through the default stack while there is
// one, else through the dispatcher. Null when none is found.
KyStack *KyGlobalFindStack(const KyStringSlice &p_name);

// The conversions of the table, each reporting its own error.
bool KyGlobalGetBoolean(KyGlobalRequest &x_request, bool &r_value);
bool KyGlobalGetUInt16(KyGlobalRequest &x_request, uint16_t p_error, uint16_t &r_value);
bool KyGlobalGetUInt32(KyGlobalRequest &x_request, uint16_t p_error, uint32_t &r_value);
bool KyGlobalGetInt32(KyGlobalRequest &x_request, uint16_t p_error, int32_t &r_value);
bool KyGlobalGetReal(KyGlobalRequest &x_request, uint16_t p_error, double &r_value);
// Replaces the text by a copy of the value's; with p_empty_clears an empty
// value leaves none (null).
bool KyGlobalStoreText(KyGlobalRequest &x_request, char *&x_text, bool p_empty_clears);
bool KyGlobalStoreText(KyGlobalRequest &x_request, KyOwnedBlock<char> &x_text, bool p_empty_clears);
// Reads a stored text (null reads empty).
bool KyGlobalReadText(KyGlobalRequest &x_request, const char *p_text);
// A colour: a name or r,g,b (and the other forms of the screen's parser).
// The name (null for other forms) replaces x_name.
bool KyGlobalParseColor(KyGlobalRequest &x_request, uint16_t p_error, KyColor &x_color, KyOwnedBlock<char> &x_name);

// Recomputes the cursor of the mouse stack, else of the default stack.
void KyGlobalResetCursor();

// Frees the texts each group holds (KyGlobalPropertiesReset).
void KyGlobalEnvironmentReset();
void KyGlobalScreenReset();
void KyGlobalPrintReset();
void KyGlobalTransferReset();

// Readers and writers by group. A setting whose value is stored in a global
// is read from it; its writer then either converts and stores the value
// itself or (for most) only adds the effect after the table stored it.
#define KY_GLOBAL_ACCESS(name) bool name(KyGlobalRequest &x_request)

// Locks, cursors, stacks, environment, timing (global_properties_env.cpp).
KY_GLOBAL_ACCESS(KyGlobalSetLockCursor);
KY_GLOBAL_ACCESS(KyGlobalSetLockErrorDialogs);
KY_GLOBAL_ACCESS(KyGlobalSetLockMenus);
KY_GLOBAL_ACCESS(KyGlobalGetLockMoves);
KY_GLOBAL_ACCESS(KyGlobalSetLockMoves);
KY_GLOBAL_ACCESS(KyGlobalGetLockScreen);
KY_GLOBAL_ACCESS(KyGlobalSetLockScreen);
KY_GLOBAL_ACCESS(KyGlobalGetCursor);
KY_GLOBAL_ACCESS(KyGlobalSetCursor);
KY_GLOBAL_ACCESS(KyGlobalGetDefaultStack);
KY_GLOBAL_ACCESS(KyGlobalSetDefaultStack);
KY_GLOBAL_ACCESS(KyGlobalGetEditBackground);
KY_GLOBAL_ACCESS(KyGlobalSetEditBackground);
KY_GLOBAL_ACCESS(KyGlobalGetDefaultFolder);
KY_GLOBAL_ACCESS(KyGlobalSetDefaultFolder);
KY_GLOBAL_ACCESS(KyGlobalGetTool);
KY_GLOBAL_ACCESS(KyGlobalSetTool);
KY_GLOBAL_ACCESS(KyGlobalSetUserModify);
KY_GLOBAL_ACCESS(KyGlobalGetStackFileVersion);
KY_GLOBAL_ACCESS(KyGlobalSetStackFileVersion);
KY_GLOBAL_ACCESS(KyGlobalGetSecureMode);
KY_GLOBAL_ACCESS(KyGlobalSetSecureMode);
KY_GLOBAL_ACCESS(KyGlobalGetSecurityCategories);
KY_GLOBAL_ACCESS(KyGlobalGetSecurityPermissions);
KY_GLOBAL_ACCESS(KyGlobalSetSecurityPermissions);
KY_GLOBAL_ACCESS(KyGlobalGetStackLimit);
KY_GLOBAL_ACCESS(KyGlobalSetStackLimit);
KY_GLOBAL_ACCESS(KyGlobalGetRecursionLimit);
KY_GLOBAL_ACCESS(KyGlobalSetRecursionLimit);
KY_GLOBAL_ACCESS(KyGlobalGetRecentCards);
KY_GLOBAL_ACCESS(KyGlobalGetMenuBar);
KY_GLOBAL_ACCESS(KyGlobalGetDefaultMenuBar);
KY_GLOBAL_ACCESS(KyGlobalSetDefaultMenuBar);
KY_GLOBAL_ACCESS(KyGlobalGetAddress);
KY_GLOBAL_ACCESS(KyGlobalGetStacksInUse);
KY_GLOBAL_ACCESS(KyGlobalGetNetworkInterfaces);
KY_GLOBAL_ACCESS(KyGlobalSetDefaultNetworkInterface);
KY_GLOBAL_ACCESS(KyGlobalGetFontFilesInUse);
KY_GLOBAL_ACCESS(KyGlobalGetSpecialFolder);
KY_GLOBAL_ACCESS(KyGlobalGetUrlResponse);
KY_GLOBAL_ACCESS(KyGlobalGetProcessType);
KY_GLOBAL_ACCESS(KyGlobalSetProcessType);
KY_GLOBAL_ACCESS(KyGlobalSetErrorMode);
KY_GLOBAL_ACCESS(KyGlobalGetOutputTextEncoding);
KY_GLOBAL_ACCESS(KyGlobalSetOutputTextEncoding);
KY_GLOBAL_ACCESS(KyGlobalGetOutputLineEndings);
KY_GLOBAL_ACCESS(KyGlobalSetOutputLineEndings);
KY_GLOBAL_ACCESS(KyGlobalGetSessionLifetime);
KY_GLOBAL_ACCESS(KyGlobalSetSessionLifetime);
KY_GLOBAL_ACCESS(KyGlobalGetIdleTicks);
KY_GLOBAL_ACCESS(KyGlobalSetIdleTicks);
KY_GLOBAL_ACCESS(KyGlobalSetSocketTimeout);
KY_GLOBAL_ACCESS(KyGlobalGetSocketTimeout);
KY_GLOBAL_ACCESS(KyGlobalSetRandomSeed);
KY_GLOBAL_ACCESS(KyGlobalGetDialogData);
KY_GLOBAL_ACCESS(KyGlobalSetDialogData);

// Screen, look, sound, images and paint tools (global_properties_screen.cpp).
// After a setting that changes the look of every stack: redraws them all.
KY_GLOBAL_ACCESS(KyGlobalSetRedrawAll);
KY_GLOBAL_ACCESS(KyGlobalSetRaiseWindows);
KY_GLOBAL_ACCESS(KyGlobalGetLookAndFeel);
KY_GLOBAL_ACCESS(KyGlobalSetLookAndFeel);
KY_GLOBAL_ACCESS(KyGlobalGetScreenMouseLoc);
KY_GLOBAL_ACCESS(KyGlobalSetScreenMouseLoc);
KY_GLOBAL_ACCESS(KyGlobalGetColorMap);
KY_GLOBAL_ACCESS(KyGlobalSetColorMap);
KY_GLOBAL_ACCESS(KyGlobalGetBufferMode);
KY_GLOBAL_ACCESS(KyGlobalGetColorWorld);
KY_GLOBAL_ACCESS(KyGlobalGetUmask);
KY_GLOBAL_ACCESS(KyGlobalSetUmask);
KY_GLOBAL_ACCESS(KyGlobalGetBackdrop);
KY_GLOBAL_ACCESS(KyGlobalSetBackdrop);
KY_GLOBAL_ACCESS(KyGlobalGetWindowBoundingRect);
KY_GLOBAL_ACCESS(KyGlobalSetWindowBoundingRect);
KY_GLOBAL_ACCESS(KyGlobalGetColor);
KY_GLOBAL_ACCESS(KyGlobalSetColor);
KY_GLOBAL_ACCESS(KyGlobalGetSelectionMode);
KY_GLOBAL_ACCESS(KyGlobalSetSelectionMode);
KY_GLOBAL_ACCESS(KyGlobalGetPixelScale);
KY_GLOBAL_ACCESS(KyGlobalSetPixelScale);
KY_GLOBAL_ACCESS(KyGlobalGetSystemPixelScale);
KY_GLOBAL_ACCESS(KyGlobalSetUsePixelScaling);
KY_GLOBAL_ACCESS(KyGlobalGetScreenPixelScale);
KY_GLOBAL_ACCESS(KyGlobalGetScreenPixelScales);
KY_GLOBAL_ACCESS(KyGlobalGetColorDialogColors);
KY_GLOBAL_ACCESS(KyGlobalSetColorDialogColors);
KY_GLOBAL_ACCESS(KyGlobalGetBeep);
KY_GLOBAL_ACCESS(KyGlobalSetBeep);
KY_GLOBAL_ACCESS(KyGlobalGetBeepSound);
KY_GLOBAL_ACCESS(KyGlobalSetBeepSound);
KY_GLOBAL_ACCESS(KyGlobalSetPlayLoudness);
KY_GLOBAL_ACCESS(KyGlobalGetPlayDestination);
KY_GLOBAL_ACCESS(KyGlobalSetPlayDestination);
KY_GLOBAL_ACCESS(KyGlobalSetJpegQuality);
KY_GLOBAL_ACCESS(KyGlobalGetPaintCompression);
KY_GLOBAL_ACCESS(KyGlobalSetPaintCompression);
KY_GLOBAL_ACCESS(KyGlobalGetImageCacheUsage);
KY_GLOBAL_ACCESS(KyGlobalSetStatusText);
KY_GLOBAL_ACCESS(KyGlobalSetStatusIcon);
KY_GLOBAL_ACCESS(KyGlobalSetIcon);
KY_GLOBAL_ACCESS(KyGlobalSetPaintShape);
KY_GLOBAL_ACCESS(KyGlobalGetPaintShape);
KY_GLOBAL_ACCESS(KyGlobalGetPattern);
KY_GLOBAL_ACCESS(KyGlobalSetPattern);
KY_GLOBAL_ACCESS(KyGlobalSetPolySides);
KY_GLOBAL_ACCESS(KyGlobalSetAngle);
KY_GLOBAL_ACCESS(KyGlobalGetDashes);
KY_GLOBAL_ACCESS(KyGlobalSetDashes);

// The printer (global_properties_print.cpp).
KY_GLOBAL_ACCESS(KyGlobalGetPrint);
KY_GLOBAL_ACCESS(KyGlobalSetPrint);

// Boards, drag and drop, networking, recording
// (global_properties_transfer.cpp).
KY_GLOBAL_ACCESS(KyGlobalGetBoardData);
KY_GLOBAL_ACCESS(KyGlobalSetBoardData);
KY_GLOBAL_ACCESS(KyGlobalSetAcceptDrop);
KY_GLOBAL_ACCESS(KyGlobalGetDragAction);
KY_GLOBAL_ACCESS(KyGlobalSetDragAction);
KY_GLOBAL_ACCESS(KyGlobalGetAllowableDragActions);
KY_GLOBAL_ACCESS(KyGlobalSetAllowableDragActions);
KY_GLOBAL_ACCESS(KyGlobalGetDragImageOffset);
KY_GLOBAL_ACCESS(KyGlobalSetDragImageOffset);
KY_GLOBAL_ACCESS(KyGlobalGetFtpProxy);
KY_GLOBAL_ACCESS(KyGlobalSetFtpProxy);
KY_GLOBAL_ACCESS(KyGlobalSetRecording);
KY_GLOBAL_ACCESS(KyGlobalSetRecordRate);
KY_GLOBAL_ACCESS(KyGlobalSetRecordChannels);
KY_GLOBAL_ACCESS(KyGlobalSetRecordSampleSize);
KY_GLOBAL_ACCESS(KyGlobalGetRecordCode);
KY_GLOBAL_ACCESS(KyGlobalSetRecordCode);
KY_GLOBAL_ACCESS(KyGlobalGetRecordFormat);
KY_GLOBAL_ACCESS(KyGlobalSetRecordFormat);

// The debugger's settings (debugger.cpp).
KY_GLOBAL_ACCESS(KyGlobalGetBreakpoints);
KY_GLOBAL_ACCESS(KyGlobalSetBreakpoints);
KY_GLOBAL_ACCESS(KyGlobalGetWatchedVariables);
KY_GLOBAL_ACCESS(KyGlobalSetWatchedVariables);
KY_GLOBAL_ACCESS(KyGlobalGetExecutionContexts);
KY_GLOBAL_ACCESS(KyGlobalGetDebugContext);
KY_GLOBAL_ACCESS(KyGlobalSetDebugContext);
KY_GLOBAL_ACCESS(KyGlobalGetTraceStack);
KY_GLOBAL_ACCESS(KyGlobalSetTraceStack);
KY_GLOBAL_ACCESS(KyGlobalSetTraceReturn);


#endif
