/* ky_external.h: the binary interface between the runtime and a plug-in
   library, for plug-in authors. Include it from C or C++ and build a shared
   library (.so); a stack names it in its externals, one library a line.

   A library takes one of two forms, chosen by what it exports:
   - the interface record form exports KyExternalDescribe (and optionally
     KyExternalInitialize and KyExternalFinalize); handlers take and answer
     engine values through the callbacks of KyExternalInterface;
   - the callback table form exports getXtable (and optionally
     setExternalInterfaceVersion, configureSecurity and shutdownXtable);
     handlers take C strings and answer a C string.
   A library exporting both is taken in the interface record form.

   Every callback must be called on the main thread during a call from the
   runtime into the library (a handler, initialise, finalise, a wait
   callback or a function run on the main thread), except
   RunOnMainThread, which any thread may call. */
#ifndef KY_EXTERNAL_H
#define KY_EXTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#define KY_EXTERNAL_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#define KY_EXTERNAL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ------------------------------------------------------------------------
   The callback table form. */

/* Callback statuses, written through the last argument of a callback. */
enum {
  kKyXStatusDone = 0,
  kKyXStatusFailed = 1,   /* nothing found, no calling handler, a script error */
  kKyXStatusEnded = 2     /* the script ended otherwise (exit, pass) */
};

/* Every callback is called as callback(first, second, third, status); which
   arguments mean what is listed beside each number. Texts answered are
   copies the library frees with the engine free function. */
typedef char *(*KyXCallback)(const void *p_first, const void *p_second, const void *p_third, int *r_status);

enum {
  kKyXScheduleIdle = 0,         /* value */
  kKyXSetIdleRate = 2,          /* (intptr_t) milliseconds */
  kKyXSendCardMessage = 3,      /* command text */
  kKyXSendMessage = 4,          /* command text */
  kKyXEvalExpression = 5,       /* expression text -> its value */
  kKyXGetGlobal = 6,            /* name -> value */
  kKyXSetGlobal = 7,            /* name, value text */
  kKyXGetFieldByName = 8,       /* field, card flag ("true", "false", other) -> text */
  kKyXGetFieldByNumber = 9,
  kKyXGetFieldById = 10,
  kKyXSetFieldByName = 11,      /* field, card flag, text */
  kKyXSetFieldByNumber = 12,
  kKyXSetFieldById = 13,
  kKyXShowImageByName = 14,     /* image, card flag */
  kKyXShowImageByNumber = 15,
  kKyXShowImageById = 16,       /* id, or an object reference */
  kKyXGetVariable = 17,         /* name -> value, in the calling handler */
  kKyXSetVariable = 18,         /* name, value text */
  kKyXGetVariableElement = 19,  /* name, key, KyXView out */
  kKyXSetVariableElement = 20,  /* name, key, KyXView in */
  kKyXGetArray = 21,            /* name, -, KyXArray in and out */
  kKyXSetArray = 22,            /* name, -, KyXArray in */
  kKyXAddWaitCallback = 23,     /* void (*)(void *), data, void ** handle out */
  kKyXRemoveWaitCallback = 24,  /* handle */
  kKyXWait = 25,
  kKyXStackToScreenRect = 26,   /* (uintptr_t) window, KyXRect in and out */
  kKyXScreenToStackRect = 27,
  kKyXLoadLibrary = 51,         /* library name, void ** handle out */
  kKyXFreeLibrary = 52,         /* handle */
  kKyXGetSymbol = 53,           /* handle, entry-point name, void ** address out */
  kKyXCallbackCount = 55        /* 0 to 53 and an empty entry; 1 and 28 to 50 empty */
};

/* A view into the engine's memory, valid until the next call into it. */
typedef struct KyXView {
  const char *buffer;
  int32_t length;
} KyXView;

typedef struct KyXArray {
  int32_t count;
  KyXView *values;
  char **keys;
} KyXArray;

typedef struct KyXRect {
  int32_t x, y, width, height;
} KyXRect;

typedef void (*KyXFree)(void *p_block);

/* A handler sets all three outputs; the result is allocated by the library
   (or null) and freed with the library free function. */
typedef void (*KyXHandler)(char *p_arguments[], int p_count, char **r_result, int *r_pass, int *r_error);

/* Handler rows end at a row whose name is empty (""). The type's first
   character is 'C' for a command, 'F' for a function. */
typedef struct KyXHandlerRow {
  const char *name;
  const char *type;
  void *unused1;
  KyXHandler handler;
  void *unused2;
} KyXHandlerRow;

typedef struct KyXSecurity {
  bool (*canaccessdisk)(void);
  bool (*canaccesshost)(const char *p_host);
  bool (*candoanything)(void);
} KyXSecurity;

/* The entries the library exports. */
typedef void (*KyXGetTable)(const KyXCallback *p_callbacks, KyXFree p_engine_free, const char **r_name,
                            KyXHandlerRow **r_table, KyXFree *r_library_free);
typedef void (*KyXSetInterfaceVersion)(int p_version); /* called with 3 */
typedef void (*KyXConfigureSecurity)(const KyXSecurity *p_security);
typedef void (*KyXShutdown)(void);

/* ------------------------------------------------------------------------
   The interface record form. */

typedef struct KyExternalValue *KyExternalValueRef;   /* an engine value */
typedef struct KyExternalObject *KyExternalObjectRef; /* an object handle */
typedef uint32_t KyExternalError;

enum {
  kKyExternalErrorNone = 0,
  kKyExternalErrorOutOfMemory = 1,
  kKyExternalErrorNotImplemented = 2,
  kKyExternalErrorNoValue = 3,
  kKyExternalErrorNoOtherValue = 4,
  kKyExternalErrorNoIterator = 5,
  kKyExternalErrorBadCombination = 6,
  kKyExternalErrorUnknownType = 8,
  kKyExternalErrorNotABoolean = 9,
  kKyExternalErrorNotANumber = 10,
  kKyExternalErrorNotAnInteger = 11,
  kKyExternalErrorNotAString = 12,
  kKyExternalErrorNulInString = 13,
  kKyExternalErrorNotAnArray = 14,
  kKyExternalErrorIsAnArray = 15,
  kKyExternalErrorOutOfRange = 16,
  kKyExternalErrorBadCase = 18,
  kKyExternalErrorUnknownValueQuery = 19,
  kKyExternalErrorUnknownContextQuery = 20,
  kKyExternalErrorBufferTooSmall = 22,
  kKyExternalErrorNoObject = 23,
  kKyExternalErrorNoObjectText = 24,
  kKyExternalErrorNoMessage = 25,
  kKyExternalErrorNoArguments = 26,
  kKyExternalErrorMalformedObject = 27,
  kKyExternalErrorObjectGone = 29,
  kKyExternalErrorNoDefaultStack = 30,
  kKyExternalErrorScriptFailed = 32,
  kKyExternalErrorScriptExited = 33,
  kKyExternalErrorNoPropertyName = 34,
  kKyExternalErrorNoPropertyValue = 35,
  kKyExternalErrorUnknownInterfaceQuery = 36
};

/* The options word. Its type says what a source, destination or key points
   at: for type 0 it is itself a KyExternalValueRef; for 1 to 4 it points at
   a bool, int32_t, uint32_t or double; for 5 at a KyExternalString; for 6 a
   source or key is the C string itself and a destination a const char **.
   Texts handed out point into the value and last until it changes. */
enum {
  kKyExternalOptionAsValue = 0, /* a KyExternalValueRef */
  kKyExternalOptionAsBoolean = 1,
  kKyExternalOptionAsInteger = 2,
  kKyExternalOptionAsCardinal = 3,
  kKyExternalOptionAsReal = 4,
  kKyExternalOptionAsString = 5, /* a KyExternalString */
  kKyExternalOptionAsCString = 6,
  kKyExternalOptionTypeMask = 0xf,
  kKyExternalOptionNumberFormatShift = 26, /* 0 handler's, 1 %f, 2 %e, 3 %0.16g */
  kKyExternalOptionOctalShift = 28,        /* 0 handler's, 1 octal, 2 and 3 decimal */
  kKyExternalOptionCaseShift = 30          /* 0 handler's, 1 case matters, 2 it does not */
};

typedef struct KyExternalString {
  const char *buffer;
  uint32_t length;
} KyExternalString;

/* RunOnMainThread options. */
enum {
  kKyExternalRunDontWait = 1 << 0,
  kKyExternalRunWithCancelled = 1 << 1, /* callback is void (*)(void *, bool cancelled) */
  kKyExternalRunUnsafe = 1 << 2,        /* may run at any point, not only a safe one */
  kKyExternalRunNow = 1 << 4,
  kKyExternalRunNowToo = 1 << 5
};

/* QueryContext codes. */
enum {
  kKyExternalContextThis = 1,
  kKyExternalContextTarget = 2,
  kKyExternalContextResult = 3,
  kKyExternalContextIt = 4,
  kKyExternalContextCaseSensitive = 5,
  kKyExternalContextConvertOctals = 6,
  kKyExternalContextItemDelimiter = 8,
  kKyExternalContextLineDelimiter = 9,
  kKyExternalContextColumnDelimiter = 10,
  kKyExternalContextRowDelimiter = 11,
  kKyExternalContextDefaultStack = 12,
  kKyExternalContextDefaultCard = 13,
  kKyExternalContextWholeMatches = 14
};

/* QueryValue codes. */
enum {
  kKyExternalValueIsTemporary = 1,
  kKyExternalValueIsTransient = 2,
  kKyExternalValueKind = 3, /* 0 empty, 1 text, 2 number, 3 both, 4 array */
  kKyExternalValueRefCount = 4,
  kKyExternalValueIsAnArray = 5,
  kKyExternalValueIsASequence = 6,
  kKyExternalValueIsEmpty = 7
};

/* SendMessage outcomes. */
enum {
  kKyExternalSendHandled = 0,
  kKyExternalSendNotHandled = 1,
  kKyExternalSendPassed = 2,
  kKyExternalSendError = 3,
  kKyExternalSendExited = 4
};

typedef void (*KyExternalThreadCallback)(void *p_state);

typedef struct KyExternalInterface {
  uint32_t version; /* 5 */
  KyExternalError (*RunOnMainThread)(KyExternalThreadCallback p_callback, void *p_state, uint32_t p_options);
  KyExternalError (*QueryContext)(uint32_t p_code, void *r_result);
  KyExternalError (*NewValue)(KyExternalValueRef *r_value);
  KyExternalError (*RetainValue)(KyExternalValueRef p_value);
  KyExternalError (*ReleaseValue)(KyExternalValueRef p_value);
  KyExternalError (*QueryValue)(KyExternalValueRef p_value, uint32_t p_code, void *r_result);
  KyExternalError (*ClearValue)(KyExternalValueRef p_value);
  KyExternalError (*ExchangeValues)(KyExternalValueRef p_first, KyExternalValueRef p_second);
  KyExternalError (*StoreValue)(KyExternalValueRef p_value, uint32_t p_options, const void *p_source);
  KyExternalError (*FetchValue)(KyExternalValueRef p_value, uint32_t p_options, void *r_destination);
  KyExternalError (*AppendValue)(KyExternalValueRef p_value, uint32_t p_options, const void *p_source);
  KyExternalError (*PrependValue)(KyExternalValueRef p_value, uint32_t p_options, const void *p_source);
  KyExternalError (*EditValue)(KyExternalValueRef p_value, uint32_t p_options, uint32_t p_size, void **r_buffer,
                               uint32_t *r_length);
  KyExternalError (*CountKeys)(KyExternalValueRef p_value, uint32_t *r_count);
  KyExternalError (*IterateKeys)(KyExternalValueRef p_value, uintptr_t *x_iterator, uint32_t p_options,
                                 void *r_key, KyExternalValueRef *r_element);
  KyExternalError (*RemoveKey)(KyExternalValueRef p_value, uint32_t p_options, const void *p_key);
  KyExternalError (*LookupKey)(KyExternalValueRef p_value, uint32_t p_options, const void *p_key, bool p_create,
                               KyExternalValueRef *r_element);
  KyExternalError (*ResolveObject)(const char *p_text, KyExternalObjectRef *r_object);
  KyExternalError (*ObjectExists)(KyExternalObjectRef p_object, bool *r_exists);
  KyExternalError (*RetainObject)(KyExternalObjectRef p_object);
  KyExternalError (*ReleaseObject)(KyExternalObjectRef p_object);
  KyExternalError (*SendMessage)(KyExternalObjectRef p_object, uint32_t p_kind, const char *p_message,
                                 KyExternalValueRef *p_arguments, uint32_t p_count, uint32_t *r_outcome);
  KyExternalError (*Wait)(void *p_unused, uint32_t p_options);
  KyExternalError (*BreakWait)(void);
  KyExternalError (*GetProperty)(KyExternalObjectRef p_object, uint32_t p_unused, const char *p_name,
                                 const char *p_key, KyExternalValueRef p_value);
  KyExternalError (*SetProperty)(KyExternalObjectRef p_object, uint32_t p_unused, const char *p_name,
                                 const char *p_key, KyExternalValueRef p_value);
  KyExternalError (*QueryInterface)(uint32_t p_code, void *r_result);
  KyExternalError (*RedrawObject)(KyExternalObjectRef p_object, uint32_t p_options, const int32_t *p_rect);
  KyExternalError (*Evaluate)(const char *p_expression, uint32_t p_unused, void *p_unused2, void *p_unused3,
                              KyExternalValueRef p_result);
  KyExternalError (*Execute)(const char *p_script, uint32_t p_unused, void *p_unused2, void *p_unused3);
} KyExternalInterface;

enum { kKyExternalInterfaceVersion = 5, kKyExternalHandlerCommand = 1, kKyExternalHandlerFunction = 2 };

typedef bool (*KyExternalHandler)(KyExternalValueRef *p_arguments, uint32_t p_count, KyExternalValueRef p_result);

/* Rows end at type 0. */
typedef struct KyExternalHandlerInfo {
  uint32_t type; /* 1 command, 2 function */
  const char *name;
  KyExternalHandler handler;
} KyExternalHandlerInfo;

typedef struct KyExternalInfo {
  uint32_t unused1;
  uint32_t unused2;
  const char *name;
  KyExternalHandlerInfo *handlers;
} KyExternalInfo;

/* The entries the library exports. */
typedef KyExternalInfo *(*KyExternalDescribeFunction)(void);
typedef bool (*KyExternalInitializeFunction)(const KyExternalInterface *p_interface);
typedef void (*KyExternalFinalizeFunction)(void);

#ifdef __cplusplus
}
#endif

/* The layouts a built library relies on (x86-64). */
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyXHandlerRow) == 40 && offsetof(KyXHandlerRow, handler) == 24, "handler row");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyXView) == 16 && sizeof(KyXArray) == 24 && sizeof(KyXRect) == 16, "views");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyXSecurity) == 24, "security table");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyExternalHandlerInfo) == 24 && offsetof(KyExternalHandlerInfo, handler) == 16,
                          "handler info");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyExternalInfo) == 24 && offsetof(KyExternalInfo, name) == 8 &&
                              offsetof(KyExternalInfo, handlers) == 16,
                          "description record");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyExternalInterface) == 8 + 30 * sizeof(void *) &&
                              offsetof(KyExternalInterface, Execute) == 8 + 29 * sizeof(void *),
                          "interface record");
KY_EXTERNAL_STATIC_ASSERT(sizeof(KyExternalString) == 16, "string with length");

#endif
