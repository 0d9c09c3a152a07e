// Plug-in libraries: loading and the handler tables, both binary forms, and
// scripts calling plug-in commands and functions through the shipped
// program. The plug-ins are built by the test build from
// tests/objects/plugins/ against the published header.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/eval_context.h"
#include "core/names.h"
#include "core/notify.h"
#include "core/variable.h"
#include "include/ky_external.h"
#include "objects/dispatcher.h"
#include "objects/externals.h"
#include "objects/libraries.h"
#include "support/installer_run.h"
#include "support/script_harness.h"

namespace {

// Looks up an exported function of the plug-in's module and casts it to T. Nothing checks the
// signature, so T has to match the plug-in's definition exactly.
template <typename T>
T Symbol(KyExternal *p_external, const char *p_name) {
  return reinterpret_cast<T>(KyLibraryGetSymbol(p_external->getmodule(), p_name));
}

// Engine state for plug-ins loaded in this process; every plug-in goes at
// the end, as at shutdown.
class ExternalsTest : public ::testing::Test {
 protected:
  // A destructor body runs before the class's own members are destroyed, so the plug-ins are
  // finalised while m_harness still exists. Handler lists local to a test, and members of derived
  // fixtures, are gone by then.
  ~ExternalsTest() override { KyExternalFinalizeAll(); }
  KyScriptHarness m_harness;
};

// Both tables define the same commands, and the load order decides: A is loaded first, so foo must
// leave "A" in the result.
TEST_F(ExternalsTest, TheFirstLibraryToDefineANameAnswersIt) {
  KyExternalHandlerList t_list;
  ASSERT_TRUE(t_list.load(KY_PLUGIN_TABLE_A));
  ASSERT_TRUE(t_list.load(KY_PLUGIN_TABLE_B));
  KyEvalContext t_names;
  ASSERT_TRUE(t_list.listexternals(t_names));
  // Library names come back in load order, one to a line, with no line end after the last.
  EXPECT_EQ(std::string(t_names.getstring().chars, t_names.getstring().length), "tableA\ntableB");
  // Each name once, although both libraries define them all.
  ASSERT_TRUE(t_list.listhandlers(t_names, kKyExternalCommand));
  std::vector<std::string> t_commands;
  std::string t_text(t_names.getstring().chars, t_names.getstring().length);
  // Splits the text at line ends. For the last piece find returns npos, which min turns into the
  // text's size; t_at then becomes size + 1 and the loop ends. Because of the <=, a trailing line
  // end would show up as an extra empty name.
  for (size_t t_at = 0; t_at <= t_text.size();) {
    size_t t_end = std::min(t_text.find('\n', t_at), t_text.size());
    t_commands.push_back(t_text.substr(t_at, t_end - t_at));
    t_at = t_end + 1;
  }
  // Sorted so that the comparison does not depend on the order in which the list gives the names.
  std::sort(t_commands.begin(), t_commands.end());
  EXPECT_EQ(t_commands, (std::vector<std::string>{"fail", "foo", "passOn", "ping", "tableNoop", "watchWaits"}));

  KyName *t_foo = nullptr;
  // The tables list the command as "foo"; the upper-case name shows that handlers are found
  // regardless of case.
  ASSERT_TRUE(KyNameCreateWithCString("FOO", t_foo));
  EXPECT_EQ(t_list.handle(nullptr, kKyHandlerKindMessage, t_foo, nullptr), kKyExecStatusNormal);
  // The plug-in's answer arrives in the engine's global result, not as a return value of handle,
  // so it must be read before another command replaces it.
  KyStringSlice t_result = Kyresult->getvalue().getstring();
  EXPECT_EQ(std::string(t_result.chars, t_result.length), "A");
  KyNameRelease(t_foo);
}

// The dispatcher's global set answers at the end of the message path; a
// command row never answers a function call of its name.
TEST_F(ExternalsTest, TheDispatchersGlobalSetAnswersItsCommands) {
  Kydispatcher = new KyDispatcher();
  // A load that fails must not leave an empty set behind, which the null getexternalhandlers on
  // the next line confirms.
  EXPECT_FALSE(Kydispatcher->loadexternal("/nonexistent/libnone.so"));
  EXPECT_EQ(Kydispatcher->getexternalhandlers(), nullptr);
  ASSERT_TRUE(Kydispatcher->loadexternal(KY_PLUGIN_TABLE_B));
  KyName *t_foo = nullptr;
  ASSERT_TRUE(KyNameCreateWithCString("foo", t_foo));
  // Only table B is loaded into the dispatcher, so this time the same command answers "B".
  EXPECT_EQ(Kydispatcher->handle(kKyHandlerKindMessage, t_foo, nullptr, nullptr), kKyExecStatusNormal);
  KyStringSlice t_result = Kyresult->getvalue().getstring();
  EXPECT_EQ(std::string(t_result.chars, t_result.length), "B");
  EXPECT_EQ(Kydispatcher->handle(kKyHandlerKindFunction, t_foo, nullptr, nullptr), kKyExecStatusNotHandled);
  KyNameRelease(t_foo);
  // Deleted here, before the fixture's destructor finalises the plug-ins, and the global is
  // cleared so that nothing later reaches a freed dispatcher.
  delete Kydispatcher;
  Kydispatcher = nullptr;
}

// The two lists are on the heap so that the test can choose when each lets go of the library. The
// library's own counters tell how often it was initialised and finalised.
TEST_F(ExternalsTest, ALibrarySharedByTwoSetsIsInitialisedOnceAndFinalisedAfterBoth) {
  auto *t_first = new KyExternalHandlerList();
  ASSERT_TRUE(t_first->load(KY_PLUGIN_RECORD));
  KyExternal *t_record = KyExternalFirst();
  auto t_inits = Symbol<int (*)()>(t_record, "KyTestInits");
  auto t_finals = Symbol<int (*)()>(t_record, "KyTestFinals");
  // The first load has already been counted, so one is taken off to get the count before it.
  // Working from differences keeps the test right even if the counters do not start at zero.
  // Starting from 0, the count is 1 after both loads and 2 after the third list.
  const int t_inits_before = t_inits() - 1;
  const int t_finals_before = t_finals();
  auto *t_second = new KyExternalHandlerList();
  ASSERT_TRUE(t_second->load(KY_PLUGIN_RECORD));
  EXPECT_EQ(KyExternalFirst(), t_record);  // one plug-in for the module
  EXPECT_EQ(t_inits(), t_inits_before + 1);
  delete t_first;
  // The second list still uses the library, so deleting the first must not finalise it.
  EXPECT_EQ(t_finals(), t_finals_before);
  delete t_second;
  // The function is called after the last list has let go, so this also depends on the module
  // staying in memory: finalising a plug-in is not unloading it.
  EXPECT_EQ(t_finals(), t_finals_before + 1);
  // Used again, it is initialised again.
  KyExternalHandlerList t_third;
  ASSERT_TRUE(t_third.load(KY_PLUGIN_RECORD));
  EXPECT_EQ(t_inits(), t_inits_before + 2);
}

// The same library is tried twice. The refusal has to be remembered, as the counters below show.
TEST_F(ExternalsTest, ALibraryThatDescribesNothingIsRefusedAtEveryLoadAndNeverInitialised) {
  EXPECT_EQ(KyExternalLoad(KY_PLUGIN_REFUSED), nullptr);
  EXPECT_EQ(KyExternalLoad(KY_PLUGIN_REFUSED), nullptr);
  // A refused library still has its entry among the plug-ins, which is how its exported counters
  // can be reached here.
  KyExternal *t_refused = KyExternalFirst();
  ASSERT_NE(t_refused, nullptr);
  // One call for two load attempts: the second attempt used the remembered refusal instead of
  // asking the library again.
  EXPECT_EQ(Symbol<int (*)()>(t_refused, "KyTestDescribes")(), 1);
  EXPECT_EQ(Symbol<int (*)()>(t_refused, "KyTestInits")(), 0);
  // Nor is a library that is no plug-in, nor a bare name the system would
  // look for in its own library folders.
  EXPECT_EQ(KyExternalLoad("libz.so.1"), nullptr);
  KyExternalHandlerList t_list;
  EXPECT_FALSE(t_list.load("libm.so.6"));
  // A failed load adds nothing to the list.
  EXPECT_TRUE(t_list.isempty());
}

TEST_F(ExternalsTest, TableCallbacksThatReadTheCallingHandlerFailOutsideAHandler) {
  KyExternalHandlerList t_list;
  ASSERT_TRUE(t_list.load(KY_PLUGIN_TABLE_A));
  // The exported helper calls the callback table entry with the given number. Here it is called
  // straight from C++, so no script handler is running.
  auto t_call = Symbol<int (*)(int)>(KyExternalFirst(), "KyTestCallOutside");
  // These entries work on the variables or expressions of the handler that called the plug-in.
  // With none they have to report a failure instead of reaching for a handler that is not there.
  for (int t_entry : {kKyXEvalExpression, kKyXGetVariable, kKyXSetVariable, kKyXGetVariableElement,
                      kKyXSetVariableElement, kKyXGetArray, kKyXSetArray})
    EXPECT_EQ(t_call(t_entry), kKyXStatusFailed) << "entry " << t_entry;
  // Globals need no handler.
  EXPECT_EQ(t_call(kKyXSetGlobal), kKyXStatusDone);
  // Read through the script harness, so the global really is the engine's own and not something
  // kept by the plug-in.
  EXPECT_EQ(m_harness.global("x"), "1");
  EXPECT_EQ(t_call(kKyXGetGlobal), kKyXStatusDone);
}

// The interface record of the record-form plug-in, initialised.
class RecordInterfaceTest : public ExternalsTest {
 protected:
  // The order matters: loading the library initialises it, its exported function then returns the
  // interface record it was given, and only with that record can a value be made for the tests to
  // work on.
  void SetUp() override {
    ASSERT_TRUE(m_list.load(KY_PLUGIN_RECORD));
    m_api = Symbol<const KyExternalInterface *(*)()>(KyExternalFirst(), "KyTestInterface")();
    ASSERT_NE(m_api, nullptr);
    ASSERT_EQ(m_api->version, 5u);
    ASSERT_EQ(m_api->NewValue(&m_value), kKyExternalErrorNone);
  }
  // Done before m_list is destroyed, so the value is given back while the plug-in is still in use.
  void TearDown() override { m_api->ReleaseValue(m_value); }
  KyExternalHandlerList m_list;
  const KyExternalInterface *m_api = nullptr;
  KyExternalValueRef m_value = nullptr;
};

// Settings for the two-way octal choice: 1 reads a leading zero as octal, 2 as decimal. A field
// left at 0 asks for the calling handler's setting, which does not exist in these tests, so text
// rows must name one.
constexpr uint32_t kOctal = 1u << kKyExternalOptionOctalShift;
constexpr uint32_t kDecimal = 2u << kKyExternalOptionOctalShift;

// Each case stores a text or a real number in m_value and fetches it as a signed or unsigned
// 32-bit integer, comparing the status and, on success, the number.
TEST_F(RecordInterfaceTest, FetchingIntegersFollowsTheOptionsAndTheRange) {
  struct Case {
    const char *text;  // null: the number
    double number;
    uint32_t options;
    KyExternalError status;
    // Compared only when the status is 0. It is 64 bits wide to hold both -2147483648 and
    // 4294967295.
    int64_t answer;
  };
  // "017" in octal is 1 * 8 + 7 = 15, while "08" has no octal reading. Hexadecimal and surrounding
  // blanks are accepted in decimal mode: " 0x1F " is 16 + 15 = 31. The bounds are tried at
  // -2147483648, 2147483648, -1 and 4294967295. The reals next to 3 on either side count as 3, but
  // 3.5 is no integer, and infinity is out of range where NAN is not a number. Rows with a real
  // give no octal choice, since no text is parsed.
  const Case kCases[] = {
      {"007", 0, kKyExternalOptionAsInteger | kOctal, 0, 7},
      {"007", 0, kKyExternalOptionAsInteger | kDecimal, 0, 7},
      {"017", 0, kKyExternalOptionAsInteger | kOctal, 0, 15},
      {"08", 0, kKyExternalOptionAsInteger | kOctal, kKyExternalErrorNotANumber, 0},
      {"08", 0, kKyExternalOptionAsInteger | kDecimal, 0, 8},
      {" 0x1F ", 0, kKyExternalOptionAsInteger | kDecimal, 0, 31},
      {"-12.000", 0, kKyExternalOptionAsInteger | kDecimal, 0, -12},
      {"1.5", 0, kKyExternalOptionAsInteger | kDecimal, kKyExternalErrorNotAnInteger, 0},
      {"12a", 0, kKyExternalOptionAsInteger | kDecimal, kKyExternalErrorNotANumber, 0},
      {"", 0, kKyExternalOptionAsInteger | kDecimal, kKyExternalErrorNotANumber, 0},
      {"-2147483648", 0, kKyExternalOptionAsInteger | kDecimal, 0, -2147483648LL},
      {"2147483648", 0, kKyExternalOptionAsInteger | kDecimal, kKyExternalErrorOutOfRange, 0},
      {"4294967295", 0, kKyExternalOptionAsCardinal | kDecimal, 0, 4294967295LL},
      {"-1", 0, kKyExternalOptionAsCardinal | kDecimal, kKyExternalErrorOutOfRange, 0},
      {nullptr, 3.0000000000000004, kKyExternalOptionAsInteger, 0, 3},
      {nullptr, 2.9999999999999996, kKyExternalOptionAsInteger, 0, 3},
      {nullptr, 3.5, kKyExternalOptionAsInteger, kKyExternalErrorNotAnInteger, 0},
      {nullptr, -1, kKyExternalOptionAsCardinal, kKyExternalErrorOutOfRange, 0},
      {nullptr, 4294967296.0, kKyExternalOptionAsCardinal, kKyExternalErrorOutOfRange, 0},
      {nullptr, -2147483649.0, kKyExternalOptionAsInteger, kKyExternalErrorOutOfRange, 0},
      {nullptr, NAN, kKyExternalOptionAsInteger, kKyExternalErrorNotANumber, 0},
      {nullptr, INFINITY, kKyExternalOptionAsCardinal, kKyExternalErrorOutOfRange, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : std::to_string(c.number));
    if (c.text != nullptr)
      ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, c.text), 0u);
    else
      ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsReal, &c.number), 0u);
    int64_t t_answer = 0;
    // The fetch writes through an untyped pointer, so the variable must have the type the option
    // names: int32_t for an integer, uint32_t for a cardinal. Widening afterwards keeps the sign
    // of one and the full range of the other.
    if ((c.options & kKyExternalOptionTypeMask) == kKyExternalOptionAsInteger) {
      int32_t t_int = 0;
      EXPECT_EQ(m_api->FetchValue(m_value, c.options, &t_int), c.status);
      t_answer = t_int;
    } else {
      uint32_t t_uint = 0;
      EXPECT_EQ(m_api->FetchValue(m_value, c.options, &t_uint), c.status);
      t_answer = t_uint;
    }
    // On a failure nothing is expected of the output variable.
    if (c.status == 0) {
      EXPECT_EQ(t_answer, c.answer);
    }
  }
}

TEST_F(RecordInterfaceTest, FetchingOtherTypesAndTheHandlerSettingsOutsideAHandler) {
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, "TRUE"), 0u);
  bool t_flag = false;
  // Booleans are matched exactly in lower case: "TRUE" is refused and "true" accepted.
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsBoolean, &t_flag), kKyExternalErrorNotABoolean);
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, "true"), 0u);
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsBoolean, &t_flag), 0u);
  EXPECT_TRUE(t_flag);
  // Octal and number formats 0 are the calling handler's, and there is none.
  int32_t t_int = 0;
  // Without a handler to ask, this is the status the interface reports, for the number format
  // below and for QueryContext as well.
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsInteger, &t_int), kKyExternalErrorOutOfMemory);
  double t_number = 2.5;
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsReal, &t_number), 0u);
  const char *t_text = nullptr;
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsCString, &t_text), kKyExternalErrorOutOfMemory);
  // With the number format given in the options no handler is needed, so the same fetch now
  // succeeds.
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsCString | (3u << kKyExternalOptionNumberFormatShift),
                              &t_text),
            0u);
  EXPECT_STREQ(t_text, "2.5");
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, "010"), 0u);
  // The octal choice applies to reals too: "010" is 8 in octal and 10 in decimal.
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsReal | kOctal, &t_number), 0u);
  EXPECT_EQ(t_number, 8.0);
  EXPECT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsReal | kDecimal, &t_number), 0u);
  EXPECT_EQ(t_number, 10.0);
  // An unknown type, a missing value and an unknown query each have a status of their own, so a
  // plug-in can tell its mistake from a missing handler.
  EXPECT_EQ(m_api->FetchValue(m_value, 7, &t_number), kKyExternalErrorUnknownType);
  EXPECT_EQ(m_api->FetchValue(nullptr, kKyExternalOptionAsReal, &t_number), kKyExternalErrorNoValue);
  uint32_t t_code = 0;
  EXPECT_EQ(m_api->QueryContext(kKyExternalContextItemDelimiter, &t_code), kKyExternalErrorOutOfMemory);
  EXPECT_EQ(m_api->QueryContext(99, &t_code), kKyExternalErrorUnknownContextQuery);
  EXPECT_EQ(m_api->QueryInterface(7, &t_number), kKyExternalErrorUnknownInterfaceQuery);
  // This query writes a double, so the argument must point at one.
  EXPECT_EQ(m_api->QueryInterface(2, &t_number), 0u);
  EXPECT_EQ(t_number, 1.0);
}

TEST_F(RecordInterfaceTest, KeysAppendsAndPrepends) {
  // A value that is neither the start nor the end of an iteration, so the 0 found after the call
  // must have been written by IterateKeys. A value without keys is no error: it ends at once.
  uintptr_t t_iterator = 12345;
  EXPECT_EQ(m_api->IterateKeys(m_value, &t_iterator, kKyExternalOptionAsCString, nullptr, nullptr), 0u);
  EXPECT_EQ(t_iterator, 0u);
  EXPECT_EQ(m_api->PrependValue(m_value, kKyExternalOptionAsCString, "x"), kKyExternalErrorNotImplemented);

  // A key given as an engine value holding text is that text.
  const uint32_t kCaseless = 2u << kKyExternalOptionCaseShift;
  KyExternalValueRef t_key = nullptr;
  ASSERT_EQ(m_api->NewValue(&t_key), 0u);
  ASSERT_EQ(m_api->StoreValue(t_key, kKyExternalOptionAsCString, "Alpha"), 0u);
  KyExternalValueRef t_element = nullptr;
  // The flag before the output says whether to create a missing key. With false, a missing key is
  // a success with a null element, so callers must check the pointer as well as the status.
  EXPECT_EQ(m_api->LookupKey(m_value, kKyExternalOptionAsValue | kCaseless, t_key, false, &t_element), 0u);
  EXPECT_EQ(t_element, nullptr);
  ASSERT_EQ(m_api->LookupKey(m_value, kKyExternalOptionAsValue | kCaseless, t_key, true, &t_element), 0u);
  ASSERT_NE(t_element, nullptr);
  ASSERT_EQ(m_api->StoreValue(t_element, kKyExternalOptionAsCString, "one"), 0u);
  KyExternalValueRef t_found = nullptr;
  EXPECT_EQ(m_api->LookupKey(m_value, kKyExternalOptionAsCString | kCaseless, "ALPHA", false, &t_found), 0u);
  // "ALPHA" without regard to case leads to the very element made under "Alpha", not to a second
  // one.
  EXPECT_EQ(t_found, t_element);
  EXPECT_EQ(m_api->LookupKey(m_value, kKyExternalOptionAsCString | (1u << kKyExternalOptionCaseShift), "ALPHA",
                             false, &t_found),
            0u);
  // The pointer held the element from the lookup before, so null here shows that a miss overwrites
  // it.
  EXPECT_EQ(t_found, nullptr);
  EXPECT_EQ(m_api->LookupKey(m_value, kKyExternalOptionAsCString | (3u << kKyExternalOptionCaseShift), "a", false,
                             &t_found),
            kKyExternalErrorBadCase);
  uint32_t t_count = 0;
  EXPECT_EQ(m_api->CountKeys(m_value, &t_count), 0u);
  // One key, although several lookups missed: looking without creating adds nothing.
  EXPECT_EQ(t_count, 1u);
  const char *t_name = nullptr;
  // t_iterator is 0 from the first call, which starts a new iteration. The key comes back in the
  // spelling it was created with. The next call finds no further key and sets the iterator back to
  // 0, the sign to stop.
  EXPECT_EQ(m_api->IterateKeys(m_value, &t_iterator, kKyExternalOptionAsCString, &t_name, &t_found), 0u);
  EXPECT_STREQ(t_name, "Alpha");
  EXPECT_EQ(t_found, t_element);
  EXPECT_EQ(m_api->IterateKeys(m_value, &t_iterator, kKyExternalOptionAsCString, &t_name, &t_found), 0u);
  EXPECT_EQ(t_iterator, 0u);
  // An array is no text to append to; removing the last key empties it.
  int32_t t_seven = 7;
  EXPECT_EQ(m_api->AppendValue(m_value, kKyExternalOptionAsInteger, &t_seven), kKyExternalErrorIsAnArray);
  // Found in lower case because case is ignored. t_element belonged to this key and is not used
  // again below.
  EXPECT_EQ(m_api->RemoveKey(m_value, kKyExternalOptionAsCString | kCaseless, "alpha"), 0u);
  bool t_empty = false;
  EXPECT_EQ(m_api->QueryValue(m_value, kKyExternalValueIsEmpty, &t_empty), 0u);
  EXPECT_TRUE(t_empty);
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, "n="), 0u);
  // The integer is turned into text as it is appended: "n=" becomes "n=7", and the text of t_key
  // then makes it "n=7Alpha".
  EXPECT_EQ(m_api->AppendValue(m_value, kKyExternalOptionAsInteger, &t_seven), 0u);
  EXPECT_EQ(m_api->AppendValue(m_value, kKyExternalOptionAsValue, t_key), 0u);
  const char *t_text = nullptr;
  // No number format is given and there is no handler, yet this succeeds where the real 2.5
  // failed, because the value is text already and needs no conversion.
  ASSERT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsCString, &t_text), 0u);
  EXPECT_STREQ(t_text, "n=7Alpha");
  uint32_t t_kind = 0;
  EXPECT_EQ(m_api->CountKeys(m_value, &t_count), kKyExternalErrorNotAnArray);
  EXPECT_EQ(m_api->QueryValue(m_value, kKyExternalValueKind, &t_kind), 0u);
  EXPECT_EQ(t_kind, 1u);
  // t_key was made by this test with NewValue and has to be released here. The elements came from
  // LookupKey and are not released.
  m_api->ReleaseValue(t_key);
}

// Editing takes two calls: the first asks for a buffer with room for a given length, the second,
// without pointers, sets the length the text now has.
TEST_F(RecordInterfaceTest, EditingATextInPlace) {
  ASSERT_EQ(m_api->StoreValue(m_value, kKyExternalOptionAsCString, "hello"), 0u);
  void *t_buffer = nullptr;
  uint32_t t_length = 0;
  // Asks for 16 bytes, enough for the 11 written in the end, and reports the current length of 5.
  ASSERT_EQ(m_api->EditValue(m_value, 0, 16, &t_buffer, &t_length), 0u);
  EXPECT_EQ(t_length, 5u);
  // Appends after the 5 bytes already there, so 5 + 6 = 11 is the length to set next. No
  // terminating zero is copied; the fetch below still gives a proper C string.
  memcpy(static_cast<char *>(t_buffer) + 5, " world", 6);
  EXPECT_EQ(m_api->EditValue(m_value, 0, 11, nullptr, nullptr), 0u);
  const char *t_text = nullptr;
  ASSERT_EQ(m_api->FetchValue(m_value, kKyExternalOptionAsCString, &t_text), 0u);
  EXPECT_STREQ(t_text, "hello world");
  // A length of 1048576 does not fit the room the value has, so it is refused instead of being
  // taken on trust.
  EXPECT_EQ(m_api->EditValue(m_value, 0, 1u << 20, nullptr, nullptr), kKyExternalErrorBufferTooSmall);
  // Asking for the buffer but not its length is a combination of its own that is refused; both
  // pointers are given or neither.
  EXPECT_EQ(m_api->EditValue(m_value, 0, 4, &t_buffer, nullptr), kKyExternalErrorBadCombination);
}

// Counts the calls of a callback. The counters are atomic because the callback and the loop that
// watches them can be on different threads.
struct RunRecord {
  std::atomic<int> runs{0};
  std::atomic<int> cancelled_runs{0};
};

void CountRun(void *p_state) { static_cast<RunRecord *>(p_state)->runs++; }
// The form of callback used with kKyExternalRunWithCancelled, which is told whether its run was
// cancelled.
void CountCancellable(void *p_state, bool p_cancelled) {
  static_cast<RunRecord *>(p_state)->runs++;
  if (p_cancelled) static_cast<RunRecord *>(p_state)->cancelled_runs++;
}

// From a worker thread, as a plug-in's own thread calls it; the main thread
// drains the queue as its wait would.
TEST_F(RecordInterfaceTest, RunOnMainThreadFromAWorkerThread) {
  // The notification queue has to exist before a worker thread posts to it.
  ASSERT_TRUE(KyNotifyInitialize());
  struct Case {
    uint32_t options;
    KyExternalError status;
    bool cancellable;
  };
  // Each row gives the options, the status the call must return and which kind of callback to
  // pass. A refused row must not run its callback at all.
  const Case kCases[] = {
      {0, kKyExternalErrorNotImplemented, false},  // waiting for a safe point
      {kKyExternalRunDontWait, 0, false},
      {kKyExternalRunUnsafe, 0, false},  // waits until the main thread ran it
      {kKyExternalRunDontWait | kKyExternalRunUnsafe, 0, false},
      {kKyExternalRunDontWait | kKyExternalRunWithCancelled, 0, true},
      {kKyExternalRunNow, 0, false},
      {kKyExternalRunNowToo, 0, false},
      {kKyExternalRunNow | kKyExternalRunDontWait, kKyExternalErrorNotImplemented, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.options);
    // Lives on this loop's stack while its address is with the queue, so a pass may not end before
    // an accepted callback has run.
    RunRecord t_record;
    std::atomic<bool> t_returned{false};
    // No row expects 99, so a status that was never stored cannot pass for a result.
    std::atomic<uint32_t> t_status{99};
    const KyExternalInterface *t_api = m_api;
    std::thread t_worker([&] {
      // The interface has one callback type for both forms, so the form with the extra flag is
      // passed through a cast and must go together with the WithCancelled option. The step through
      // void (*)() makes the change of type explicit.
      KyExternalThreadCallback t_callback =
          c.cancellable ? reinterpret_cast<KyExternalThreadCallback>(reinterpret_cast<void (*)()>(CountCancellable))
                        : CountRun;
      t_status = t_api->RunOnMainThread(t_callback, &t_record, c.options);
      // Set after the status, so once the loop sees it the status is final.
      t_returned = true;
    });
    // Drain until the worker returned and its callback (if queued) ran.
    while (!t_returned || (c.status == 0 && t_record.runs == 0)) {
      // The wait has a limit, so the flags are looked at again even if no wake-up comes. Joining
      // before draining would hang: without kKyExternalRunDontWait the worker can be blocked until
      // this thread has run the callback.
      KyNotifyWaitForWake(10);
      KyNotifyDispatch(true);
    }
    t_worker.join();
    EXPECT_EQ(t_status, c.status);
    // Exactly once for an accepted call, and not at all for a refused one.
    EXPECT_EQ(t_record.runs, c.status == 0 ? 1 : 0);
    EXPECT_EQ(t_record.cancelled_runs, 0);
  }
}

// ---------------------------------------------------------------------------
// Through the shipped program

std::string Quoted(const char *p_path) { return std::string("\"") + p_path + "\""; }

// The script packed in a scratch folder, with a copy of p_beside (when
// given) next to the installer, run with -ui and the arguments.
ProcessOutcome RunPacked(const std::string &p_script, const std::vector<std::string> &p_arguments,
                         const char *p_beside = nullptr) {
  // Each run has a fresh folder, so a library copied beside one installer is not there for the
  // next.
  char t_template[] = "/tmp/ky_externals_XXXXXX";
  if (mkdtemp(t_template) == nullptr) return ProcessOutcome{};
  const std::string t_folder = t_template;
  ProcessOutcome t_run{};
  // Stays -1 when packing fails, so a run that did not happen is not taken for one that ended with
  // 0.
  t_run.status = -1;
  if (PackInstaller(p_script, t_folder)) {
    if (p_beside != nullptr)
      std::filesystem::copy_file(p_beside, t_folder + "/" + std::filesystem::path(p_beside).filename().string());
    // "-ui" goes first and the caller's arguments follow in their order.
    std::vector<std::string> t_arguments = {"-ui"};
    t_arguments.insert(t_arguments.end(), p_arguments.begin(), p_arguments.end());
    t_run = RunProcess(t_folder + "/setup", t_arguments);
  }
  std::error_code t_error;
  // The form with an error code does not throw, so trouble in cleaning up does not hide the
  // outcome of the run.
  std::filesystem::remove_all(t_folder, t_error);
  return t_run;
}

TEST(ExternalsE2e, ACallbackTableLibrarysCommandsAndFunctionsRunFromScript) {
  // Table A comes first in the externals, so foo answers "A". The catcher's script is inserted
  // into the back so that it stands behind the plug-ins on the message path: passOn is passed on
  // by the plug-in and must arrive there, printing "caught". The try blocks keep the run going
  // after ping() and fail.
  const std::string t_script =
      "script \"Plugins\"\n"
      "on startUp\n"
      "  create stack \"Catcher\"\n"
      "  set the script of stack \"Catcher\" to \"on passOn\" & return & \"put \" & quote & \"caught\" & quote & "
      "\" & return\" & return & \"end passOn\"\n"
      "  insert the script of stack \"Catcher\" into back\n"
      "  set the externals of this stack to " + Quoted(KY_PLUGIN_TABLE_A) + " & return & " +
      Quoted(KY_PLUGIN_TABLE_B) + "\n"
      "  foo\n"
      "  put the result & return\n"
      "  put twice(\"ab\") & return\n"
      "  put the externalPackages of this stack & return\n"
      "  put the number of lines of the externalFunctions of this stack & return\n"
      "  try\n"
      "    get ping()\n"
      "  catch tError\n"
      "    put \"ping() not answered\" & return\n"
      "  end try\n"
      "  try\n"
      "    fail \"bad thing\"\n"
      "  catch tError\n"
      "    put line 1 of tError & return\n"
      "  end try\n"
      "  passOn\n"
      "  put \"a\" into tArray[\"k\"]\n"
      "  put arrays(\"tArray\") & return\n"
      "  put made[1] & made[2] & made[3] & return\n"
      "  put variables(\"tSeen\") && tSeen & return\n"
      "  create field \"Notes\"\n"
      "  put fieldTexts(\"Notes\") & \"|\" & field \"Notes\" & return\n"
      "  put fieldTexts(\"Nothing\") & return\n"
      "  global gSent\n"
      "  put cardDo(\"global gSent\" & return & \"put 7 into gSent\") & gSent & cardDo(\"put 1 +\") & return\n"
      "  watchWaits\n"
      "  wait 1 millisecond with messages\n"
      "  put waitsSeen() & return\n"
      "  put security() & return\n"
      "  set the securityPermissions to \"disk,external\"\n"
      "  put security() & return\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(t_script);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // One line or group of lines for each put, in script order. In "071" the first 0 is cardDo's
  // status, 7 is what the script it ran put into gSent, and 1 is the status for the unfinished
  // "put 1 +". The last two lines are security() before and after the permissions are cut to disk
  // and external: two of its three answers drop to 0.
  EXPECT_EQ(t_run.out,
            "A\n"
            "abab\n"
            "tableA\ntableB\n"
            "8\n"
            "ping() not answered\n"
            "634,0,0,bad thing\n"
            "caught\n"
            "0:1,k=a|0|0\n"
            "xyz\n"
            "seen,3 seen\n"
            "0,set by plug-in:0,(none):1|set by plug-in\n"
            "1,set by plug-in:0,(none):1\n"
            "071\n"
            "0,0,1\n"
            "1,1,1\n"
            "1,0,0\n");
  EXPECT_EQ(t_run.err, "");
}

TEST(ExternalsE2e, AnInterfaceRecordLibrarysHandlersReachValuesObjectsAndScripts) {
  // Stack "Target" has one handler for each way a sent message can end: it is handled, passed,
  // missing ("nothing") or stopped by an error. The calls after that reach properties by object
  // reference, and the variables, expressions and settings of the calling handler.
  const std::string t_script =
      "script \"Plugins\"\n"
      "on startUp\n"
      "  set the externals of this stack to " + Quoted(KY_PLUGIN_RECORD) + "\n"
      "  recordHello\n"
      "  put the result & return\n"
      "  put recordAdd(1, \"2.5\", \" 010 \", \"0x10\") & return\n"
      "  try\n"
      "    get recordAdd(1, \"x\")\n"
      "  catch tError\n"
      "    put line 1 of tError & return\n"
      "  end try\n"
      "  try\n"
      "    recordFail\n"
      "  catch tError\n"
      "    put line 1 of tError & return\n"
      "  end try\n"
      "  create stack \"Target\"\n"
      "  set the script of stack \"Target\" to \"on ok\" & return & \"end ok\" & return & \"on passing\" & return & "
      "\"pass passing\" & return & \"end passing\" & return & \"on broken\" & return & \"get 1 / 0\" & return & "
      "\"end broken\" & return & \"on echo x\" & return & \"put x & return\" & return & \"end echo\"\n"
      "  repeat for each item tMessage in \"ok,passing,nothing,broken\"\n"
      "    sendTo \"stack\" && quote & \"Target\" & quote, tMessage\n"
      "    put tMessage & \"=\" & the result & return\n"
      "  end repeat\n"
      "  sendTo \"stack\" && quote & \"Target\" & quote, \"echo\", \"an argument\"\n"
      "  sendTo \"stack\" && quote & \"Nowhere\" & quote, \"ok\"\n"
      "  put the result & return\n"
      "  sendTo \"char 1 of stack\" && quote & \"Target\" & quote, \"ok\"\n"
      "  put the result & return\n"
      "  put propOf(\"stack\" && quote & \"Target\" & quote, \"name\") & return\n"
      "  setPropOf \"stack\" && quote & \"Target\" & quote, \"myProp\", \"\", \"kept\"\n"
      "  put the result & \":\" & the myProp of stack \"Target\" & return\n"
      "  setPropOf \"stack\" && quote & \"Target\" & quote, \"mySet\", \"inner\", \"deep\"\n"
      "  put the mySet[\"inner\"] of stack \"Target\" & \"/\" & propOf(\"stack\" && quote & \"Target\" & quote, "
      "\"mySet\", \"inner\") & return\n"
      "  put 20 into tLocal\n"
      "  put evalIt(\"tLocal + 1\") & return\n"
      "  put evalIt(\"1 +\") & return\n"
      "  execIt \"put 5 into tLocal\"\n"
      "  put the result & \":\" & tLocal & return\n"
      "  put \"b\" into tKeys[1]\n"
      "  put \"c\" into tKeys[2]\n"
      "  put keysOf(tKeys) & \"/\" & keysOf(\"\") & \"/\" & keysOf(\"text\") & return\n"
      "  put the externalCommands of this stack is empty & return\n"
      "  set the itemDelimiter to \";\"\n"
      "  set the caseSensitive to true\n"
      "  get \"it's here\"\n"
      "  put contextOf() & return\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunInstallerScript(t_script);
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // recordAdd gives 1 + 2.5 + 10 + 16 = 29.5, so " 010 " was read as decimal and "0x10" as
  // hexadecimal. For sendTo the second number tells how the message ended: 0 handled, 2 passed, 1
  // not handled, 3 error. A target that cannot be used makes the first number non-zero instead.
  // evalIt sees the handler's own tLocal, 20 + 1 = 21, and execIt changes it to 5. The last line
  // begins with the item delimiter the script set and ends with its "it".
  EXPECT_EQ(t_run.out,
            "hello from record\n"
            "29.5\n"
            "634,0,0,argument 2: status 10\n"
            "634,0,0,broken\n"
            "ok=0,0\n"
            "passing=0,2\n"
            "nothing=0,1\n"
            "broken=0,3\n"
            "an argument\n"
            "18,99\n"
            "27,99\n"
            "stack \"Target\"\n"
            "0:kept\n"
            "deep/deep\n"
            "0:21\n"
            "32:\n"
            "0:5\n"
            "0,2/0,0/14,99\n"
            "false\n"
            ";,10,1,0,it's here\n");
}

// A bare name is looked for beside the installer, never in the folders the
// system searches for libraries, even when they hold it.
TEST(ExternalsE2e, ABareNameIsFoundOnlyBesideTheInstaller) {
  // The plug-in's path is split so that the script can name the bare file while the folder goes
  // into the search path.
  const std::string t_plugins = std::filesystem::path(KY_PLUGIN_TABLE_A).parent_path().string();
  const std::string t_bare = std::filesystem::path(KY_PLUGIN_TABLE_A).filename().string();
  const char *t_saved = getenv("LD_LIBRARY_PATH");
  // Copied, because the pointer getenv returned need not stay valid once setenv has changed the
  // variable.
  const std::string t_saved_path = t_saved != nullptr ? t_saved : "";
  // The installer inherits this environment, so its system loader would find the library by its
  // bare name if it were asked to.
  setenv("LD_LIBRARY_PATH", t_plugins.c_str(), 1);
  for (bool t_beside : {false, true}) {
    SCOPED_TRACE(t_beside ? "beside" : "on the system's path only");
    const std::string t_script =
        "script \"Plugins\"\n"
        "on startUp\n"
        "  set the externals of this stack to \"" + t_bare + "\"\n"
        "  put \"[\" & the externalPackages of this stack & \"]\" & return\n"
        "  quit 0\n"
        "end startUp\n";
    ProcessOutcome t_run = RunPacked(t_script, {}, t_beside ? KY_PLUGIN_TABLE_A : nullptr);
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    // Without the copy the list of packages must be empty even though the search path holds the
    // library. With it the same script finds tableA, so the empty answer was not due to a wrong
    // name.
    EXPECT_EQ(t_run.out, t_beside ? "[tableA]\n" : "[]\n");
  }
  // Put back for the tests that follow. A variable that was not set before is removed, since an
  // empty one is not the same as none.
  if (t_saved != nullptr)
    setenv("LD_LIBRARY_PATH", t_saved_path.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

// Secure mode (-f) disallows every category, plug-ins included.
TEST(ExternalsE2e, SecureModeRefusesEveryLoad) {
  // Names one library of each binary form, so both ways of loading are refused. Setting the
  // externals raises no script error; the refusal shows in what follows.
  const std::string t_script =
      "script \"Plugins\"\n"
      "on startUp\n"
      "  set the externals of this stack to " + Quoted(KY_PLUGIN_TABLE_A) + " & return & " +
      Quoted(KY_PLUGIN_RECORD) + "\n"
      "  try\n"
      "    foo\n"
      "  catch tError\n"
      "    put \"no foo\" & return\n"
      "  end try\n"
      "  put \"[\" & the externalPackages of this stack & \"]\" & return\n"
      "  quit 0\n"
      "end startUp\n";
  ProcessOutcome t_run = RunPacked(t_script, {"-f"});
  EXPECT_EQ(t_run.status, 0) << t_run.err;
  // With nothing loaded, foo has no handler and lands in the catch, and the list of packages
  // between the brackets is empty.
  EXPECT_EQ(t_run.out, "no foo\n[]\n");
}

}  // namespace
