/* A plug-in of the callback table form. Built twice: as "tableA" and as
   "tableB" (PLUGIN_NAME, PLUGIN_WORD), both defining the command "foo",
   which answers the plug-in's word. The rest shows the handler rows and
   the callbacks: "fail" fails with a text, "passOn" passes, "ping" is a
   command that a function call must not reach, "twice" a function, and
   "arrays" works on the calling handler's variables. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "include/ky_external.h"

static const KyXCallback *s_callbacks;
static KyXFree s_engine_free;
static int s_shutdowns;
static const KyXSecurity *s_security;

static char *Copy(const char *p_text) {
  char *t_copy = malloc(strlen(p_text) + 1);
  strcpy(t_copy, p_text);
  return t_copy;
}

static void Answer(char **r_result, int *r_pass, int *r_error, char *p_result, int p_pass, int p_error) {
  *r_result = p_result;
  *r_pass = p_pass;
  *r_error = p_error;
}

static void Foo(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  Answer(r_result, r_pass, r_error, Copy(PLUGIN_WORD), 0, 0);
}

static void Fail(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  Answer(r_result, r_pass, r_error, Copy(p_count > 0 ? p_args[0] : "failed"), 0, 1);
}

static void PassOn(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  Answer(r_result, r_pass, r_error, NULL, 1, 0);
}

static void Twice(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  const char *t_arg = p_count > 0 ? p_args[0] : "";
  char *t_out = malloc(2 * strlen(t_arg) + 1);
  strcpy(t_out, t_arg);
  strcat(t_out, t_arg);
  Answer(r_result, r_pass, r_error, t_out, 0, 0);
}

/* No-op handlers for the benchmark. */
static void Nothing(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  Answer(r_result, r_pass, r_error, NULL, 0, 0);
}

/* arrays name: reads the array variable named by the argument, answering
   "count,key=value,..." in the array's order (count from a first call with
   count 0), then replaces the variable "made" with the elements x, y, z
   stored without keys; the status of each callback follows. */
static void Arrays(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  char t_out[512];
  int t_status = -1;
  KyXArray t_record = {0, NULL, NULL};
  s_callbacks[kKyXGetArray](p_count > 0 ? p_args[0] : "", NULL, &t_record, &t_status);
  int t_length = snprintf(t_out, sizeof(t_out), "%d:%d", t_status, t_record.count);
  KyXView t_values[8];
  char *t_keys[8];
  t_record.values = t_values;
  t_record.keys = t_keys;
  if (t_record.count > 8) t_record.count = 8;
  s_callbacks[kKyXGetArray](p_count > 0 ? p_args[0] : "", NULL, &t_record, &t_status);
  for (int i = 0; i < t_record.count; i++)
    t_length += snprintf(t_out + t_length, sizeof(t_out) - (size_t)t_length, ",%s=%.*s", t_keys[i],
                         (int)t_values[i].length, t_values[i].buffer);
  KyXView t_new[3] = {{"x", 1}, {"y", 1}, {"z", 1}};
  KyXArray t_set = {3, t_new, NULL};
  s_callbacks[kKyXSetArray]("made", NULL, &t_set, &t_status);
  t_length += snprintf(t_out + t_length, sizeof(t_out) - (size_t)t_length, "|%d", t_status);
  char *t_value = s_callbacks[kKyXGetVariable]("made", NULL, NULL, &t_status);
  snprintf(t_out + t_length, sizeof(t_out) - (size_t)t_length, "|%d", t_status);
  if (t_value != NULL) s_engine_free(t_value);
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

/* variables name: sets the variable to "seen" and answers its value and
   the value of the expression "1 + 2" through the callbacks. */
static void Variables(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  int t_status = -1;
  const char *t_name = p_count > 0 ? p_args[0] : "";
  s_callbacks[kKyXSetVariable](t_name, "seen", NULL, &t_status);
  char *t_value = s_callbacks[kKyXGetVariable](t_name, NULL, NULL, &t_status);
  char *t_sum = s_callbacks[kKyXEvalExpression]("1 + 2", NULL, NULL, &t_status);
  char t_out[256];
  snprintf(t_out, sizeof(t_out), "%s,%s", t_value != NULL ? t_value : "(none)", t_sum != NULL ? t_sum : "(none)");
  if (t_value != NULL) s_engine_free(t_value);
  if (t_sum != NULL) s_engine_free(t_sum);
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

/* security: the security table's answers, "disk,host,anything". */
static void Security(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  char t_out[64];
  snprintf(t_out, sizeof(t_out), "%d,%d,%d", s_security->canaccessdisk(), s_security->canaccesshost("example.com"),
           s_security->candoanything());
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

/* fieldTexts name: sets the card field of that name to "set by plug-in", then
   answers the text of field 1 either way and of the background field 1
   (none here), each with its status: "text:status,text:status,status". */
static void Fields(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  int t_set = -1;
  int t_card = -1;
  int t_background = -1;
  s_callbacks[kKyXSetFieldByName](p_count > 0 ? p_args[0] : "", "true", "set by plug-in", &t_set);
  char *t_text = s_callbacks[kKyXGetFieldByNumber]("1", "either", NULL, &t_card);
  char *t_none = s_callbacks[kKyXGetFieldByNumber]("1", "false", NULL, &t_background);
  char t_out[256];
  snprintf(t_out, sizeof(t_out), "%d,%s:%d,%s:%d", t_set, t_text != NULL ? t_text : "(none)", t_card,
           t_none != NULL ? t_none : "(none)", t_background);
  if (t_text != NULL) s_engine_free(t_text);
  if (t_none != NULL) s_engine_free(t_none);
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

/* cardDo text: runs the text in the current card; answers the status. */
static void CardDo(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  int t_status = -1;
  s_callbacks[kKyXSendCardMessage](p_count > 0 ? p_args[0] : "", NULL, NULL, &t_status);
  char t_out[16];
  snprintf(t_out, sizeof(t_out), "%d", t_status);
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

/* watchWaits registers a wait callback; waitsSeen() removes it and answers
   whether it ran, with the statuses: "add,remove,ran". */
static int s_waits;
static void *s_wait_handle;
static int s_add_status = -1;

static void OnWait(void *p_data) {
  (void)p_data;
  s_waits++;
}

static void WatchWaits(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  s_waits = 0;
  s_callbacks[kKyXAddWaitCallback]((const void *)OnWait, NULL, &s_wait_handle, &s_add_status);
  Answer(r_result, r_pass, r_error, NULL, 0, 0);
}

static void WaitsSeen(char *p_args[], int p_count, char **r_result, int *r_pass, int *r_error) {
  (void)p_args;
  (void)p_count;
  int t_status = -1;
  s_callbacks[kKyXRemoveWaitCallback](s_wait_handle, NULL, NULL, &t_status);
  char t_out[32];
  snprintf(t_out, sizeof(t_out), "%d,%d,%d", s_add_status, t_status, s_waits > 0);
  Answer(r_result, r_pass, r_error, Copy(t_out), 0, 0);
}

static KyXHandlerRow s_table[] = {
    {"foo", "C", NULL, Foo, NULL},         {"fail", "C", NULL, Fail, NULL},
    {"passOn", "C", NULL, PassOn, NULL},   {"ping", "C", NULL, Foo, NULL},
    {"twice", "F", NULL, Twice, NULL},     {"arrays", "F", NULL, Arrays, NULL},
    {"variables", "F", NULL, Variables, NULL}, {"security", "F", NULL, Security, NULL},
    {"tableNoop", "C", NULL, Nothing, NULL}, {"tableNoopF", "F", NULL, Nothing, NULL},
    {"fieldTexts", "F", NULL, Fields, NULL}, {"cardDo", "F", NULL, CardDo, NULL},
    {"watchWaits", "C", NULL, WatchWaits, NULL}, {"waitsSeen", "F", NULL, WaitsSeen, NULL},
    {"", NULL, NULL, NULL, NULL},
};

static void LibraryFree(void *p_block) { free(p_block); }

void getXtable(const KyXCallback *p_callbacks, KyXFree p_engine_free, const char **r_name, KyXHandlerRow **r_table,
               KyXFree *r_library_free) {
  s_callbacks = p_callbacks;
  s_engine_free = p_engine_free;
  *r_name = PLUGIN_NAME;
  *r_table = s_table;
  *r_library_free = LibraryFree;
}

void configureSecurity(const KyXSecurity *p_security) { s_security = p_security; }

void shutdownXtable(void) { s_shutdowns++; }

/* For tests that load the library in their own process: a callback called
   with no handler running, and its status. */
int KyTestCallOutside(int p_entry) {
  int t_status = -1;
  KyXView t_view = {"v", 1};
  KyXArray t_record = {0, NULL, NULL};
  const void *t_third = p_entry == kKyXGetArray || p_entry == kKyXSetArray ? (const void *)&t_record
                                                                           : (const void *)&t_view;
  char *t_text = s_callbacks[p_entry]("x", "1", t_third, &t_status);
  if (t_text != NULL) s_engine_free(t_text);
  return t_status;
}
