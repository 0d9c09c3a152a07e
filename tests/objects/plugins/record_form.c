/* A plug-in of the interface record form. It also exports getXtable, so it
   shows that a library with both entries is taken in this form. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/ky_external.h"

/* Offers a set of small commands and functions that exercise the host's external interface and
   report what came back as text. The host gets the handler table from KyExternalDescribe and the
   interface pointer goes in through KyExternalInitialize, which must run before a handler that
   uses s_api. Handlers take their arguments through Arg and mostly answer through Text. Host
   errors are usually written into the answer, so a handler can succeed while reporting a failed
   call. */
static const KyExternalInterface *s_api;
static int s_inits;
static int s_finals;

/* Turns the store's status into the handler's own success flag, so callers can return it directly. */
static bool Text(KyExternalValueRef p_result, const char *p_text) {
  return s_api->StoreValue(p_result, kKyExternalOptionAsCString, p_text) == kKyExternalErrorNone;
}

/* A missing argument and one that can't be fetched both read as the empty string, so handlers can
   ask for any index without checking the count first. */
static const char *Arg(KyExternalValueRef *p_args, uint32_t p_count, uint32_t p_index) {
  const char *t_text = "";
  if (p_index < p_count &&
      s_api->FetchValue(p_args[p_index], kKyExternalOptionAsCString | (3u << kKyExternalOptionNumberFormatShift),
                        &t_text) != kKyExternalErrorNone)
    t_text = "";
  return t_text;
}

static bool Hello(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  (void)p_args;
  (void)p_count;
  return Text(p_result, "hello from record");
}

/* Sums as doubles: 1 and 2.5 give 3.5, and no arguments give 0. */
static bool Add(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  double t_sum = 0;
  for (uint32_t i = 0; i < p_count; i++) {
    double t_value = 0;
    KyExternalError t_error =
        s_api->FetchValue(p_args[i], kKyExternalOptionAsReal | (2u << kKyExternalOptionOctalShift), &t_value);
    /* One bad argument drops the partial sum. The position is counted from one, so a failure at
       index 1 reads "argument 2: status N", and false marks the call as failed. */
    if (t_error != kKyExternalErrorNone) {
      char t_text[64];
      snprintf(t_text, sizeof(t_text), "argument %u: status %u", i + 1, t_error);
      Text(p_result, t_text);
      return false;
    }
    t_sum += t_value;
  }
  return s_api->StoreValue(p_result, kKyExternalOptionAsReal, &t_sum) == kKyExternalErrorNone;
}

/* The text is stored before returning false, so the failure carries a message. */
static bool Fail(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  (void)p_args;
  (void)p_count;
  Text(p_result, "broken");
  return false;
}

static bool Counts(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  (void)p_args;
  (void)p_count;
  char t_text[64];
  snprintf(t_text, sizeof(t_text), "%d,%d", s_inits, s_finals);
  return Text(p_result, t_text);
}

/* sendTo object, message [, argument]: "status,outcome". */
static bool SendTo(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  KyExternalObjectRef t_object = NULL;
  /* The 99 stays in the answer when the object doesn't resolve, since no message is sent then. */
  uint32_t t_outcome = 99;
  KyExternalError t_error = s_api->ResolveObject(Arg(p_args, p_count, 0), &t_object);
  if (t_error == kKyExternalErrorNone) {
    /* Only the third argument is forwarded, as an array of one; later ones are ignored. */
    t_error = s_api->SendMessage(t_object, 0, Arg(p_args, p_count, 1), p_count > 2 ? p_args + 2 : NULL,
                                 p_count > 2 ? 1 : 0, &t_outcome);
    /* Released only after a successful resolve, and t_error keeps the status of the send. */
    s_api->ReleaseObject(t_object);
  }
  char t_text[64];
  snprintf(t_text, sizeof(t_text), "%u,%u", t_error, t_outcome);
  return Text(p_result, t_text);
}

/* propOf object, property [, key]: the property's value, or "status N". */
static bool PropOf(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  KyExternalObjectRef t_object = NULL;
  KyExternalError t_error = s_api->ResolveObject(Arg(p_args, p_count, 0), &t_object);
  if (t_error == kKyExternalErrorNone) {
    /* The property goes straight into p_result, so success needs no further store. With two
       arguments the key is NULL, while an empty third argument is passed on as an empty string. */
    t_error = s_api->GetProperty(t_object, 0, Arg(p_args, p_count, 1), p_count > 2 ? Arg(p_args, p_count, 2) : NULL,
                                 p_result);
    s_api->ReleaseObject(t_object);
  }
  if (t_error == kKyExternalErrorNone) return true;
  char t_text[32];
  snprintf(t_text, sizeof(t_text), "status %u", t_error);
  return Text(p_result, t_text);
}

/* setPropOf object, property, key or empty, value: the status. */
static bool SetPropOf(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  KyExternalObjectRef t_object = NULL;
  KyExternalError t_error = s_api->ResolveObject(Arg(p_args, p_count, 0), &t_object);
  if (t_error == kKyExternalErrorNone) {
    /* An absent key reads as empty too, and both become NULL in the call below. */
    const char *t_key = Arg(p_args, p_count, 2);
    t_error = s_api->SetProperty(t_object, 0, Arg(p_args, p_count, 1), *t_key != '\0' ? t_key : NULL,
                                 p_count > 3 ? p_args[3] : NULL);
    s_api->ReleaseObject(t_object);
  }
  char t_text[32];
  snprintf(t_text, sizeof(t_text), "%u", t_error);
  return Text(p_result, t_text);
}

/* evalIt expression: "status:value". */
static bool EvalIt(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  KyExternalValueRef t_value = NULL;
  s_api->NewValue(&t_value);
  /* The value lands in t_value, which this handler created and must release. */
  KyExternalError t_error = s_api->Evaluate(Arg(p_args, p_count, 0), 0, NULL, NULL, t_value);
  char t_text[256];
  /* The text is copied into t_text before t_value is released. On an error nothing follows the
     colon, and text beyond the 255 characters that fit is cut. */
  snprintf(t_text, sizeof(t_text), "%u:%s", t_error, t_error == 0 ? Arg(&t_value, 1, 0) : "");
  s_api->ReleaseValue(t_value);
  return Text(p_result, t_text);
}

/* execIt statements: the status. */
static bool ExecIt(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  char t_text[16];
  /* A failing script still leaves the handler successful; its status is the answer. */
  snprintf(t_text, sizeof(t_text), "%u", s_api->Execute(Arg(p_args, p_count, 0), 0, NULL, NULL));
  return Text(p_result, t_text);
}

/* bump variable: adds one to a variable passed by reference. */
static bool Keys(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  /* With no argument the answer is empty; otherwise it is "status,count" for the first argument's
     keys, where 99 means that no count was written. */
  if (p_count == 0) return Text(p_result, "");
  uint32_t t_count = 99;
  KyExternalError t_error = s_api->CountKeys(p_args[0], &t_count);
  char t_text[32];
  snprintf(t_text, sizeof(t_text), "%u,%u", t_error, t_count);
  return Text(p_result, t_text);
}

/* contextOf(): the calling handler's settings and its "it" as the context
   query gives them: "item,line,case,octals,it". */
static bool ContextOf(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  (void)p_args;
  (void)p_count;
  /* These defaults show up in the answer if a query writes nothing. */
  int32_t t_item = 0;
  int32_t t_line = 0;
  bool t_case = false;
  bool t_octals = false;
  KyExternalValueRef t_it = NULL;
  s_api->QueryContext(kKyExternalContextItemDelimiter, &t_item);
  s_api->QueryContext(kKyExternalContextLineDelimiter, &t_line);
  s_api->QueryContext(kKyExternalContextCaseSensitive, &t_case);
  s_api->QueryContext(kKyExternalContextConvertOctals, &t_octals);
  s_api->QueryContext(kKyExternalContextIt, &t_it);
  char t_text[128];
  /* The item delimiter is printed as a character but the line delimiter as a number: 44 and 10,
     with both flags false and no "it", give ",,10,0,0,(none)". */
  snprintf(t_text, sizeof(t_text), "%c,%d,%d,%d,%s", (char)t_item, t_line, t_case, t_octals,
           t_it != NULL ? Arg(&t_it, 1, 0) : "(none)");
  return Text(p_result, t_text);
}

/* Succeeds without touching the result, and serves both a command row and a function row. */
static bool Nothing(KyExternalValueRef *p_args, uint32_t p_count, KyExternalValueRef p_result) {
  (void)p_args;
  (void)p_count;
  (void)p_result;
  return true;
}

/* Each row ties a kind and a script name to its C function. The row with the NULL name closes the
   table, so new rows belong above it. */
static KyExternalHandlerInfo s_handlers[] = {
    {kKyExternalHandlerCommand, "recordHello", Hello},
    {kKyExternalHandlerFunction, "recordAdd", Add},
    {kKyExternalHandlerCommand, "recordFail", Fail},
    {kKyExternalHandlerFunction, "recordCounts", Counts},
    {kKyExternalHandlerCommand, "sendTo", SendTo},
    {kKyExternalHandlerFunction, "propOf", PropOf},
    {kKyExternalHandlerCommand, "setPropOf", SetPropOf},
    {kKyExternalHandlerFunction, "evalIt", EvalIt},
    {kKyExternalHandlerCommand, "execIt", ExecIt},
    {kKyExternalHandlerFunction, "keysOf", Keys},
    {kKyExternalHandlerFunction, "contextOf", ContextOf},
    {kKyExternalHandlerCommand, "recordNoop", Nothing},
    {kKyExternalHandlerFunction, "recordNoopF", Nothing},
    {0, NULL, NULL},
};

static KyExternalInfo s_info = {0, 0, "record", s_handlers};

/* Points at static storage, which the caller must not free. */
KyExternalInfo *KyExternalDescribe(void) { return &s_info; }

bool KyExternalInitialize(const KyExternalInterface *p_interface) {
  /* Stored and counted before the version check, so s_inits also includes calls that return false. */
  s_api = p_interface;
  s_inits++;
  return p_interface->version == kKyExternalInterfaceVersion;
}

void KyExternalFinalize(void) { s_finals++; }

/* The other form's entry, never called when this one is there. */
void getXtable(const KyXCallback *p_callbacks, KyXFree p_engine_free, const char **r_name, KyXHandlerRow **r_table,
               KyXFree *r_library_free) {
  (void)p_callbacks;
  (void)p_engine_free;
  (void)r_library_free;
  /* Ends the process at once, so a host that picks this entry can't go unnoticed. */
  abort();
  *r_name = "wrong form";
  *r_table = NULL;
}

/* For tests that load the library in their own process. */
const KyExternalInterface *KyTestInterface(void) { return s_api; }
int KyTestInits(void) { return s_inits; }
int KyTestFinals(void) { return s_finals; }
