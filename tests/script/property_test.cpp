// Property expressions: the parse of the property phrase (codes, modifiers,
// targets, counts and the parse errors), then script text run against the
// chunk fixture's stack: handler-local settings, object properties with
// good and bad values, custom properties through getprop and setprop
// handlers and custom property sets, properties named by a variable,
// "the number of", effective values and implicit variables.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "core/error_list.h"
#include "objects/custom_properties.h"
#include "objects/message_path.h"
#include "objects/parent_script.h"
#include "script/chunk_fixture.h"
#include "script/cursor.h"
#include "script/property.h"
#include "support/script_harness.h"

namespace {

using chunktest::ChunkFixture;

// Tests reach the property code by two roads: parse() gives one phrase to a bare KyProperty with
// no statement around it, and run() wraps script text in a handler, loads it and calls it.
class PropertyTest : public ChunkFixture {
 protected:
  void SetUp() override {
    ChunkFixture::SetUp();
    // The bodies given to run() are parsed as real script, so the statement words have to be
    // registered before a test loads anything.
    KyPutRegisterStatements();
    KyControlRegisterStatements();
  }

  // The property phrase (after "the" when it starts with it) parsed alone;
  // null with the parse errors in r_errors when it fails.
  std::unique_ptr<KyProperty> parse(const std::string &p_text, std::string &r_errors) {
    // Errors pile up in a shared list, so it is emptied first; r_errors then holds what this one
    // phrase caused.
    Kyparseerrors->clear();
    // The cursor is built on a bare character pointer. Keeping the text in a member rather than a
    // temporary makes it outlive the cursor, up to the next parse.
    m_source = p_text;
    KyScriptCursor t_cursor(nullptr, &m_harness.handlers(), m_source.c_str());
    // A leading "the" is consumed here, and whether it was there is passed on, because some
    // phrases are accepted only with it: "textFont" parses alone, while "foo of button 1" does
    // not.
    bool t_the = t_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusNormal;
    std::unique_ptr<KyProperty> t_property(new KyProperty());
    KyParseStatus t_status = t_property->parse(t_cursor, t_the);
    // The text is copied before the status is looked at, so a caller gets the errors of a
    // successful parse as well.
    r_errors = Text(Kyparseerrors->gettext());
    if (t_status != kKyParseStatusNormal) return nullptr;
    return t_property;
  }

  // Runs the body as handler "t" (from line 2 on); g() is what it returned.
  KyScriptOutcome run(const std::string &p_body) {
    // Cleared before loading, so that a body that does not parse leaves g() empty instead of
    // showing the result of the run before.
    m_result.clear();
    if (!m_harness.load("on t\n" + p_body + "\nend t\n")) {
      ADD_FAILURE() << "does not parse: " << p_body << "\n" << m_harness.parseerrors();
      return KyScriptOutcome{};
    }
    KyScriptOutcome t_out = m_harness.call("t");
    m_result = t_out.result;
    return t_out;
  }
  std::string g() { return m_result; }
  // Result of the latest run() alone; a test that needs two results has to read g() between the
  // runs.
  std::string m_result;
  // The codes of the execution errors, comma-separated.
  static std::string codes(const std::string &p_errors) {
    std::string t_codes;
    size_t t_start = 0;
    while (t_start < p_errors.size()) {
      size_t t_end = p_errors.find('\n', t_start);
      // The last line may lack its newline. Its end is then the end of the text, and the step to
      // t_end + 1 ends the loop.
      if (t_end == std::string::npos) t_end = p_errors.size();
      std::string t_line = p_errors.substr(t_start, t_end - t_start);
      if (!t_codes.empty()) t_codes += ",";
      // The code is what stands before the first comma, so a line "449,2,1" adds "449". A line
      // with no comma is taken whole, since substr accepts npos as a length.
      t_codes += t_line.substr(0, t_line.find(','));
      t_start = t_end + 1;
    }
    return t_codes;
  }
};

// One phrase for parse() and the text it must produce, either from Describe() or built from the
// last error code.
struct ParseCase {
  const char *text;
  const char *expected;  // "code fn unit/prefix target effective", or "error N"
};

// Parts that are not set leave no trace, so one expected string checks both what the parse found
// and what it must not find. The order is fixed: the foo["bar"] of button 1 gives "357 of custom
// foo [key]".
std::string Describe(const KyProperty &p_property) {
  std::string t_text = std::to_string(p_property.getcode());
  if (p_property.getfunction() != kKyFunctionNone) t_text += " fn" + std::to_string(p_property.getfunction());
  // The unit counted comes before the slash and its prefix after it: "card buttons of card 2"
  // gives 49/45, and a unit without a prefix gives 0, as in 45/0 for "cards".
  if (p_property.getcountunit() != kKyChunkTypeNone)
    t_text += " count" + std::to_string(p_property.getcountunit()) + "/" + std::to_string(p_property.getcountprefix());
  if (p_property.gettarget() != nullptr) t_text += " of";
  if (p_property.iseffective()) t_text += " effective";
  if (p_property.getcustomname() != nullptr) t_text += std::string(" custom ") + KyNameGetCString(p_property.getcustomname());
  if (p_property.getcustomkey() != nullptr) t_text += " [key]";
  if (p_property.isimplicitvariable()) t_text += " variable";
  return t_text;
}

TEST_F(PropertyTest, ParsesCodesModifiersTargetsAndCounts) {
  // Modifiers may come in either order: "system long date" and "long system date" both give 2003.
  // Words that are really functions carry their function number too, 43 for the date forms. A
  // following "of" is not taken by all properties: idleRate ends up without a target, while
  // lockScreen of stack 1 has one.
  const ParseCase kCases[] = {
      {"the long name of button 1", "217 of"},
      {"the short id of card 2", "219 of"},
      {"the abbr name of button 1", "216 of"},
      {"the long owner of button 1", "356 of"},
      {"the effective textFont of button 1", "295 of effective"},
      {"the rect (button 1)", "261 of"},
      {"the english date", "1006 fn43"},
      {"the system long date", "2003 fn43"},
      {"the long system date", "2003 fn43"},
      {"the system date", "2007 fn43"},
      {"the internet date", "4 fn43"},
      {"the long english time", "1003 fn222"},
      {"the long seconds", "3 fn179"},
      {"the long files", "3 fn63"},
      {"the working screenrect", "1008 fn174"},
      {"the effective working screenrects", "1003 fn175 effective"},
      {"the foo of button 1", "357 of custom foo"},
      {"the foo[\"bar\"] of button 1", "357 of custom foo [key]"},
      {"the customKeys[\"s\"] of button 1", "641 of [key]"},
      {"the textStyle of button 1", "651 of"},
      {"the number of button 1", "223 of"},
      {"the number of cards", "223 count45/0 of"},
      {"the number of card buttons of card 2", "223 count49/45 of"},
      {"the number of bg fields in card 2", "223 count58/44 of"},
      {"the number of marked cards", "223 count46/0 of"},
      {"the number of lines of x", "223 count60/0 of"},
      {"the marked of card 2", "399 of"},
      {"the itemDelimiter", "12"},
      {"the idleRate of button 1", "45"},
      {"the lockScreen", "34"},
      {"the lockScreen of stack 1", "34 of"},
      {"textFont", "295"},
      {"the textStyle[\"bold\"] of button 1", "651 of [key]"},
      {"the clipboardData[\"text\"]", "122 [key]"},
      {"the clipboardData[", "error 442"},
      {"the clipboardData[\"text\"", "error 443"},
      {"numberFormat", "16"},
      {"the numberFormat of scrollbar 1", "16 of"},
      {"the tool()", "145"},
      {"the engine folder", "618"},
      {"name", "214 variable"},
      {"the internet time", "error 122"},
      {"the long screenrect", "error 122"},
      {"the tool(", "error 125"},
      {"the long abs", "error 144"},
      {"the engine x", "error 145"},
      {"the long x", "error 145"},
      {"the long", "error 146"},
      {"the engine", "error 146"},
      {"the foo[\"bar\" of button 1", "error 291"},
      {"the long rect", "error 292"},
      {"the number of lines", "error 293"},
      {"the rect of", "error 294"},
      {"the", "error 295"},
      {"the effective", "error 295"},
      {"the of", "error 296"},
      {"the number of words x", "error 298"},
  };
  for (const ParseCase &t_case : kCases) {
    std::string t_errors;
    std::unique_ptr<KyProperty> t_property = parse(t_case.text, t_errors);
    // The property's own error is the last one (inner causes come first).
    std::string t_codes = codes(t_errors);
    // With several codes the part after the last comma is kept. With a single code rfind gives
    // npos, npos + 1 wraps to 0, and the whole text is used, so "442" stays "442".
    std::string t_got =
        t_property != nullptr ? Describe(*t_property) : "error " + t_codes.substr(t_codes.rfind(',') + 1);
    EXPECT_EQ(t_got, t_case.expected) << t_case.text << "\n" << t_errors;
  }
  // A word that is no keyword needs "the" and "of", without an error of its
  // own, so the expression parser can read it another way.
  std::string t_errors;
  EXPECT_EQ(parse("foo of button 1", t_errors), nullptr);
  EXPECT_EQ(t_errors, "");
  EXPECT_EQ(parse("the foo", t_errors), nullptr);
  EXPECT_EQ(t_errors, "");
}

// A body for run(), the value it must return and the start of its error code list. Codes are
// compared from the innermost cause outwards, and those beyond the given ones are not looked at.
struct RunCase {
  const char *body;
  const char *g;       // g afterwards
  const char *errors;  // the execution error codes
};

TEST_F(PropertyTest, HandlerLocalSettingsLiveInTheHandlersContext) {
  // Setting and reading back share one body, because the setting ends with its handler. Short and
  // long names reach the same setting, as lineDel and lineDelimiter do. In the numberFormat row
  // the format also acts on the joined number, so 1/3 comes out as 0.33. The failing rows end with
  // 535, after the causes that led to it.
  const RunCase kCases[] = {
      {"set the itemDelimiter to \";\"\nreturn the itemDel", ";", ""},
      {"set the lineDel to \"|\"\nreturn the lineDelimiter", "|", ""},
      {"set the columnDelimiter to \"x\"\nreturn the columnDelimiter", "x", ""},
      {"set the rowDelimiter to \"y\"\nreturn the rowDelimiter", "y", ""},
      {"set the caseSensitive to true\nreturn the caseSensitive", "true", ""},
      {"return the convertOctals", "false", ""},
      {"set the wholeMatches to \"TRUE\"\nreturn the wholeMatches", "true", ""},
      {"set the useSystemDate to true\nreturn the useSystemDate", "true", ""},
      {"set the useUnicode to true\nreturn the useUnicode", "true", ""},
      {"return the centuryCutoff", "35", ""},
      {"set the centuryCutoff to 50\nreturn the centuryCutoff", "50", ""},
      {"return the numberFormat", "0.######", ""},
      {"set the numberFormat to \"0.00\"\nreturn the numberFormat & \":\" & 1/3", "0.00:0.33", ""},
      {"set the caseSensitive to 5", "", "452,535"},
      {"set the centuryCutoff to \"x\"", "", "622,457,535"},
      {"set the itemDel to \"ab\"", "", "621,535"},
  };
  for (const RunCase &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(g(), t_case.g) << t_case.body;
    // The code list is cut to the length of the expected text before comparing. A shorter list is
    // left as it is and so fails to match.
    EXPECT_EQ(codes(t_out.execerrors).substr(0, strlen(t_case.errors)), t_case.errors) << t_case.body;
  }
  // Each handler starts with the defaults again.
  run("set the itemDel to \";\"");
  // A second run() loads and calls anew, so the semicolon set just before must be gone and the
  // comma back.
  run("return the itemDel");
  EXPECT_EQ(g(), ",");
}

TEST_F(PropertyTest, ObjectPropertiesThroughTheirChunk) {
  // Some values are adjusted and others refused. An empty rect 10,10,10,10 grows to one unit each
  // way, and blendLevel 150 is held at 100, but a width of -1 or a showBorder of "maybe" is an
  // error. Failed sets give the property's own code, then 90, 449 and 535; failed reads end in
  // 456.
  const RunCase kCases[] = {
      {"set the width of button \"OK\" to 51\nreturn the width of button \"OK\"", "51", ""},
      {"set the rect of button \"OK\" to 10,10,10,10\nreturn the rect of button \"OK\"", "10,10,11,11", ""},
      {"set the blendLevel of button \"OK\" to 150\nreturn the blendLevel of button \"OK\"", "100", ""},
      {"set the short name of button \"OK\" to \"x\"", "", "361,90,449,535"},
      {"set the width of button \"OK\" to -1", "", "354,90,449,535"},
      {"set the showBorder of button \"OK\" to \"maybe\"", "", "352,90,449,535"},
      {"return the yOffset of button \"OK\"", "", "348,90,456"},
      {"return the rect of button \"Nothing\"", "", "89,77,456"},
      {"set the textStyle[\"bold\"] of button \"OK\" to true\nreturn the textStyle of button \"OK\"", "bold", ""},
      {"return the textStyle[\"italic\"] of button \"OK\"", "false", ""},
      {"return the id of button \"OK\"", "1009", ""},
  };
  for (const RunCase &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(g(), t_case.g) << t_case.body;
    EXPECT_EQ(codes(t_out.execerrors).substr(0, strlen(t_case.errors)), t_case.errors) << t_case.body;
  }
  run("return the long name of button \"OK\"");
  // The leading type word is asked of the object itself, so the comparison fixes just the quoted
  // name and the chain of owners after it.
  EXPECT_EQ(g(), m_ok->gettypename() + std::string(" \"OK\" of card \"Alpha\" of stack \"Main\""));
}

TEST_F(PropertyTest, ANewNameIsAnnouncedWithTheOldOne) {
  // The handler stores the old and new name, joined by a slash, in a custom property of the
  // button, where the script can read them back afterwards.
  ASSERT_EQ(m_ok->setstringprop(kKyPropertyScript, KyStringSliceFromCString("on nameChanged o, n\n"
                                                                           "  set the uSeen of me to o & \"/\" & n\n"
                                                                           "end nameChanged\n")),
            kKyExecStatusNormal);
  // The linefeed is turned into an underscore on the way in, so the button is found again as
  // "a_b", and the message carries the adjusted name too: "OK/a_b".
  KyScriptOutcome t_out = run("set the name of button \"OK\" to \"a\" & lf & \"b\"\n"
                              "return the short name of button \"a_b\" & \":\" & the uSeen of button \"a_b\"");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(g(), "a_b:OK/a_b");
  // The same name again sends nothing.
  t_out = run("set the uSeen of button \"a_b\" to empty\nset the name of button \"a_b\" to \"a_b\"\n"
              "return the uSeen of button \"a_b\"");
  // uSeen was emptied just before the rename; a message would have filled it with "a_b/a_b".
  EXPECT_EQ(g(), "");
}

TEST_F(PropertyTest, GlobalSettingsWithoutATarget) {
  // Without a target textFont reads back as empty after being set, while the same property on a
  // button keeps its value. executionContexts and address refuse to be set, with 448 ahead of the
  // 535.
  const RunCase kCases[] = {
      {"set the idleRate to 20\nreturn the idleRate", "20", ""},
      {"set the textFont to \"x\"\nreturn the textFont", "", ""},
      {"set the textFont of button \"OK\" to \"Times\"\nreturn the textFont of button \"OK\"", "Times", ""},
      {"set the executionContexts to 1", "", "448,535"},
      {"set the address to \"x\"", "", "448,535"},
  };
  for (const RunCase &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(g(), t_case.g) << t_case.body;
    EXPECT_EQ(codes(t_out.execerrors).substr(0, strlen(t_case.errors)), t_case.errors) << t_case.body;
  }
  // An object property without a target is no global setting.
  KyScriptOutcome t_out = run("set the width to 5");
  // Seven characters are exactly "448,535", the first two codes of the list.
  EXPECT_EQ(codes(t_out.execerrors).substr(0, 7), "448,535");
}

TEST_F(PropertyTest, EffectivePropertiesAreInherited) {
  run("set the textSize of stack \"Main\" to 16\n"
      "return the textSize of button \"OK\" & \":\" & the effective textSize of button \"OK\"");
  // The button has no textSize of its own, so the part before the colon is empty; the effective
  // form finds the 16 set on the stack above it.
  EXPECT_EQ(g(), ":16");
  run("return the effective textFont of field \"Notes\"");
  EXPECT_EQ(g(), "Helvetica");
}

TEST_F(PropertyTest, CustomPropertiesAndTheirSets) {
  // The current set, then a named set with a key.
  run("set the uFoo of button \"OK\" to 5\nreturn the uFoo of button \"OK\"");
  EXPECT_EQ(g(), "5");
  run("set the cSet[\"k\"] of button \"OK\" to 7\n"
      "return the cSet[\"k\"] of button \"OK\" & \",\" & the customKeys[\"cSet\"] of button \"OK\"");
  // customKeys with a set name in brackets lists the keys of that set, here the single key "k",
  // without making it the current set.
  EXPECT_EQ(g(), "7,k");
  run("return the customPropertySets of button \"OK\"");
  // uFoo went into the unnamed set, which is not listed; cSet came into being through the first
  // write to it.
  EXPECT_EQ(g(), "cSet");
  // Switching the current set changes what a plain custom property reads.
  run("set the customPropertySet of button \"OK\" to \"cSet\"\nreturn the k of button \"OK\"");
  EXPECT_EQ(g(), "7");
  run("set the customPropertySet of button \"OK\" to empty\nreturn the k of button \"OK\"");
  // Back in the unnamed set there is no "k", so the read gives empty although cSet still holds 7.
  EXPECT_EQ(g(), "");
  // Reading one of an object without sets creates nothing.
  run("return the uBar of button \"Save\"");
  EXPECT_EQ(g(), "");
  // A null pointer shows that the read built no storage for sets; an empty result alone could not
  // tell that apart.
  EXPECT_EQ(m_save->getcustompropsets(), nullptr);
}

TEST_F(PropertyTest, CustomPropertiesGoThroughGetPropAndSetPropHandlers) {
  // The getprop handler decorates the stored value and the setprop handler notes it in uSeen. The
  // pass at its end is what lets the value reach the set.
  ASSERT_EQ(m_ok->setstringprop(kKyPropertyScript,
                                KyStringSliceFromCString("getprop uFoo\n"
                                                         "  return \"got\" && the uFoo of me\n"
                                                         "end uFoo\n"
                                                         "setprop uFoo v\n"
                                                         "  set the uSeen of me to v\n"
                                                         "  pass uFoo\n"
                                                         "end uFoo\n")),
            kKyExecStatusNormal);
  // uSeen is read instead of uFoo, so this step shows that the setprop handler ran without going
  // through getprop.
  KyScriptOutcome t_out = run("set the uFoo of button \"OK\" to 3\nreturn the uSeen of button \"OK\"");
  EXPECT_EQ(t_out.execerrors, "");
  EXPECT_EQ(g(), "3");
  // The handler reads its own property straight from the set.
  t_out = run("return the uFoo of button \"OK\"");
  EXPECT_EQ(t_out.execerrors, "");
  // The 3 is there because setprop passed it on. If reading uFoo inside its own getprop handler
  // called that handler again, the script would never come to an end.
  EXPECT_EQ(g(), "got 3");
}

TEST_F(PropertyTest, APropertyNamedByAVariable) {
  // v is no property word, so its contents name the property: the value lands in the button's
  // built-in textSize.
  run("put \"textSize\" into v\nset the v of button \"OK\" to 12\nreturn the textSize of button \"OK\"");
  EXPECT_EQ(g(), "12");
  run("put \"myProp[k]\" into v\nset the v of button \"OK\" to 4\n"
      "return the myProp[\"k\"] of button \"OK\" & \",\" & the v of button \"OK\"");
  // The text "myProp[k]" is split into a name and a key, and the unquoted k matches the quoted "k"
  // of a direct read. Reading through v takes the same path, hence 4 twice.
  EXPECT_EQ(g(), "4,4");
  run("put \"plain word\" into v\nset the v of button \"OK\" to 1\n"
      "return the customKeys of button \"OK\"");
  // A name that is not a single word is still accepted and becomes a custom property key, space
  // included.
  EXPECT_EQ(g(), "plain word");
}

TEST_F(PropertyTest, TheNumberOfObjectsAndTextUnits) {
  // Alpha's 3 buttons are its 2 card buttons and 1 background button. A trailing comma opens no
  // further item, so "a," has 1, and empty text has 0 words. For a single object such as button
  // "OK" the answer is its own number, not a count. None of this can be set: 449 comes first.
  const RunCase kCases[] = {
      {"return the number of cards", "4", ""},
      {"return the number of marked cards", "2", ""},
      {"return the number of buttons of card \"Alpha\"", "3", ""},
      {"return the number of card buttons of card \"Alpha\"", "2", ""},
      {"return the number of bg buttons of card \"Alpha\"", "1", ""},
      {"return the number of controls of group \"Tools\"", "1", ""},
      {"return the number of lines of (\"a\" & lf & \"b\")", "2", ""},
      {"return the number of items in \"a,\"", "1", ""},
      {"return the number of words of empty", "0", ""},
      {"return the number of button \"OK\"", "2", ""},
      {"set the number of cards to 3", "", "449,535"},
  };
  for (const RunCase &t_case : kCases) {
    KyScriptOutcome t_out = run(t_case.body);
    EXPECT_EQ(g(), t_case.g) << t_case.body;
    EXPECT_EQ(codes(t_out.execerrors).substr(0, strlen(t_case.errors)), t_case.errors) << t_case.body;
  }
}

TEST_F(PropertyTest, WordsAndModifiedFunctions) {
  // A property word without "the" is a variable holding its own name.
  run("return name");
  EXPECT_EQ(g(), "name");
  run("put 5 into rect\nreturn rect");
  // Once put has given rect a value it acts as a variable, and the property of that name is not
  // consulted.
  EXPECT_EQ(g(), "5");
  // The long forms of the clock, in seconds and milliseconds since 1970.
  run("return (the long seconds > 1000000000) & (the long milliseconds > 1000000000000)");
  // Both bounds stand for the same moment, 10^9 seconds or 10^12 milliseconds, long past on a
  // correct clock. Comparing avoids a fixed time, and a wrong unit would make the second test
  // false.
  EXPECT_EQ(g(), "truetrue");
  // The date and time forms answer through the date services.
  KyScriptOutcome t_out = run("return the long date");
  EXPECT_EQ(t_out.execerrors, "");
  // The text changes with the day, so all that can be checked is that there is some.
  EXPECT_NE(g(), "");
  // A modified form cannot be set.
  t_out = run("set the long date to 1");
  EXPECT_EQ(codes(t_out.execerrors).substr(0, 7), "448,535");
}

}  // namespace
