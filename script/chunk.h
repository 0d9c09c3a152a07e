// KyChunk: the expression that names an object ("field 3 of card 2 of stack
// x"), a piece of text ("word 2 to 4 of line 5 of field 1", "char 1 of x"),
// or both. Put, get, delete, select, the property expressions and every
// command that takes an object go through one.
//
// Levels go from inner to outer in the text: character, token, word, item,
// line, then the controls, group, card, background, stack and url. The chunk
// keeps one slot per level type; stacks, groups and leading "control"
// levels are lists, outermost first.
//
// Ownership: the chunk owns every level (and each level its two
// expressions and the rest of its list), the source expression and the
// destination variable. The next link chains the chunks of one command list
// and is not owned. Objects are borrowed, opaque: only the object model
// (script/chunk_objects.h) looks inside them.
//
// Files: chunk.cpp (model and parse), chunk_object.cpp (the object a chunk's
// source names; its levels are walked by the object model),
// chunk_access.cpp (value, put, delete, select, properties). The text
// ranges themselves are computed by script/chunk_text.h.
//
// Main thread only.
#ifndef KY_SCRIPT_CHUNK_H
#define KY_SCRIPT_CHUNK_H

#include <cstdint>
#include <memory>

#include "script/chunk_forms.h"
#include "script/expression.h"
#include "script/keyword_codes.h"

class KyScriptCursor;
class KyEvalContext;
class KyObject;
class KyVariableExpression;
struct KyName;
enum KyCharClass : uint8_t;

// Where a chunk's object or text comes from.
enum KyChunkSource : uint8_t {
  kKyChunkSourceNone = 0,         // object levels only, or the source expression's text
  kKyChunkSourceDestination = 1,  // built as a destination, nothing else parsed
  kKyChunkSourceVariable = 2,     // a destination naming a variable
  kKyChunkSourceExpression = 3,   // an operand that may name an object at run time
  kKyChunkSourceMe = 4,
  kKyChunkSourceMenuObject = 5,
  kKyChunkSourceTarget = 6,
  kKyChunkSourceTemplateButton = 7,
  kKyChunkSourceTemplateCard = 8,
  kKyChunkSourceTemplateField = 9,
  kKyChunkSourceTemplateGroup = 10,
  kKyChunkSourceTemplateImage = 11,
  kKyChunkSourceTemplateGraphic = 12,
  kKyChunkSourceTemplateEps = 13,
  kKyChunkSourceTemplateScrollbar = 14,
  kKyChunkSourceTemplateAudioClip = 15,
  kKyChunkSourceTemplateVideoClip = 16,
  kKyChunkSourceTemplatePlayer = 17,
  kKyChunkSourceTemplateStack = 18,
  kKyChunkSourceSelectedObject = 19,
  kKyChunkSourceErrorObject = 20,
  kKyChunkSourceTopStack = 21,
  kKyChunkSourceClickStack = 22,
  kKyChunkSourceMouseStack = 23,
  kKyChunkSourceFunction = 24,  // a function that names an object or a text range
  kKyChunkSourceOwner = 25,     // the source expression is another chunk
  kKyChunkSourceThisMe = 26,
};

// Chunk flags.
enum : uint8_t {
  kKyChunkFlagMarked = 1,       // only marked cards count for the card level
  kKyChunkFlagTookLevels = 2,   // text levels came from a value resolved at run time
};

// Positions of KyChunk::select.
enum : uint32_t {
  kKyChunkSelectAfter = 1,
  kKyChunkSelectChunk = 3,
  kKyChunkSelectBefore = 4,
};

// Parse errors of chunks.
enum : uint16_t {
  kKyParseErrorChunkBadCode = 34,         // an unusable chunk keyword
  kKyParseErrorChunkNotDestination = 35,  // an operand where a destination was expected
  kKyParseErrorChunkBadSource = 36,       // a bad source expression or a missing ")"
  kKyParseErrorChunkOrder = 37,           // levels out of order or repeated
  kKyParseErrorChunkPreposition = 38,     // a preposition where a target was expected
  kKyParseErrorChunkSecondTo = 39,        // a second "to" on one level
  kKyParseErrorChunkNoTarget = 41,        // a missing or bad target
  kKyParseErrorChunkBadRangeEnd = 42,
  kKyParseErrorChunkBadLevel = 43,        // a bad level expression
  kKyParseErrorChunkBadDestination = 44,  // neither an object nor a variable
  kKyParseErrorChunkBadOwner = 290,       // a bad chunk after "owner"
  kKyParseErrorChunkOwnerNoOf = 297,      // "owner" without "of" or "the"
};

// Execution errors of chunks (object resolution and access).
enum : uint16_t {
  kKyErrorChunkBadBackground = 62,  // bad background or group level
  kKyErrorChunkBadCard = 63,
  kKyErrorChunkNoText = 65,         // a text chunk of an object that has no such text
  kKyErrorChunkBadUrl = 66,
  kKyErrorChunkBadObject = 69,      // bad object level, or a source value naming nothing
  kKyErrorChunkBadStack = 72,
  kKyErrorChunkFieldRange = 73,
  kKyErrorChunkCantDelete = 76,
  kKyErrorChunkNoObject = 77,
  kKyErrorChunkGetTextAtts = 78,
  kKyErrorChunkBadVariable = 79,    // a bad variable or URL
  kKyErrorChunkBadSourceValue = 81,
  kKyErrorChunkBadText = 82,        // applying the text levels failed
  kKyErrorChunkMark = 83,
  kKyErrorChunkSetTextAtts = 84,
  kKyErrorChunkStore = 85,
  kKyErrorChunkGroupNotFound = 87,  // background or group not found, or a level inside a non-group
  kKyErrorChunkNoCard = 88,
  kKyErrorChunkObjectNotFound = 89,
  kKyErrorChunkProperty = 90,       // property failed, or a text chunk where an object is needed
  kKyErrorChunkStackNotFound = 91,
  kKyErrorChunkNoSourceObject = 92,
  kKyErrorChunkNotOpen = 93,
  kKyErrorChunkObjectHasNoText = 94,
  kKyErrorChunkNoDestination = 95,
  kKyErrorChunkReadDestination = 96,
  kKyErrorChunkBadDestinationType = 97,
  kKyErrorChunkNotButton = 145,
  kKyErrorChunkNotBoolean = 352,
  kKyErrorChunkUnicodeIntoVariable = 766,
};

// One level of a chunk. The form is an ordinal (8-25), 27 by id, 28 by
// expression, or 29 a range; the prefix is 44 (background) or 45 (card)
// for "bg button 2" and "card field 1", else 0.
class KyChunkLevel {
 public:
  KyChunkLevel() = default;
  // Frees the rest of the list too, in a loop: lists may be long.
  ~KyChunkLevel();
  KyChunkLevel(const KyChunkLevel &) = delete;
  KyChunkLevel &operator=(const KyChunkLevel &) = delete;

  uint16_t form = kKyChunkFormNone;
  KyChunkType type = kKyChunkTypeNone;
  uint16_t prefix = 0;
  std::unique_ptr<KyExpression> start;
  std::unique_ptr<KyExpression> end;
  std::unique_ptr<KyChunkLevel> next;
};

// 0 for 0, 8 for 1-7, 26 for the ordinals 8-25, 27 and 28 unchanged, 65 for
// anything else (the range form among them).
uint32_t KyChunkTypeClass(uint32_t p_form);

class KyChunk : public KyExpression {
 public:
  // All levels empty; source kind 1 for a destination, else 0.
  explicit KyChunk(bool p_destination);
  ~KyChunk() override;

  // 1 done; 0 after an error added to Kyparseerrors at the cursor's token.
  KyParseStatus parse(KyScriptCursor &p_cursor, bool p_the) override;
  // The chunk's value into the context (object text, field range, a
  // variable's or expression's text narrowed to the text levels).
  bool eval(KyEvalContext &x_context) override;
  // The destination variable, else the source expression's reference.
  KyVariableExpression *getvarref() override;

  // No source expression, no text level and a destination variable.
  bool isvariable() const;
  // Any text level, or a function source naming a text range.
  bool istextchunk() const;
  // A line level and nothing finer, or a line function as the source.
  bool islinechunk() const;
  bool hastextlevels() const {
    return m_line_level != nullptr || m_token_level != nullptr || m_item_level != nullptr || m_word_level != nullptr ||
           m_char_level != nullptr;
  }
  bool hasobjectlevels() const;
  // Moves the other chunk's text levels into this one (replacing this
  // chunk's of the same type) and sets kKyChunkFlagTookLevels.
  void takelevels(KyChunk &x_other);

  // The object the chunk names (chunk_object.cpp): 1 found, 0 not. The card
  // part id is the card to look controls up on going in, and the id of the
  // card found coming out. p_resolve_values lets a variable or expression
  // source name an object; nested resolutions pass it clear.
  uint32_t getobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id, bool p_resolve_values);

  // Access (chunk_access.cpp). p_preposition: 1 after, 4 before, 7 into.
  bool set(KyEvalContext &x_context, uint32_t p_preposition);
  // The context holds UTF-16 text; only object chunks.
  bool setunicode(KyEvalContext &x_context, uint32_t p_preposition);
  bool del(KyEvalContext &x_context);
  // p_position: 3 the chunk, 1 after it, 4 before it.
  bool select(KyEvalContext &x_context, uint32_t p_position, bool p_text_of, bool p_first);
  // The object and card part for a property: 77 when not found, 90 when the
  // chunk addresses text.
  bool getobjectforprop(KyEvalContext &x_context, KyObject *&r_object, uint32_t &r_part_id);
  // A property of the chunk's object, or of its text (field text attributes,
  // button menu-item markers). p_key is null for a plain property.
  bool getprop(KyPropertyCode p_which, KyEvalContext &x_context, KyName *p_key, bool p_effective);
  bool setprop(KyPropertyCode p_which, KyEvalContext &x_context, KyName *p_key, bool p_effective);
  // The field, card part and character range of a text chunk of a field
  // (65 when the object is not a field).
  bool getfieldrange(KyEvalContext &x_context, KyObject *&r_field, uint32_t &r_part_id, int32_t &r_start,
                     int32_t &r_end);
  bool changeprop(KyEvalContext &x_context, KyPropertyCode p_which, bool p_value);

  // Text ranges over the context's text (the rules are script/chunk_text.h).
  // Marks the text levels: byte offsets [start, end) of the context's
  // string. p_pad inserts missing delimiters (the context's text grows);
  // p_whole widens the range for deletion; p_characters applies the
  // character level. False after an execution error.
  bool mark(KyEvalContext &x_context, int32_t &r_start, int32_t &r_end, bool p_pad, bool p_whole,
            bool p_characters);
  // mark without pad or whole, then narrows the context's string (83).
  bool gettext(KyEvalContext &x_context);
  // "the number of": the count of units or objects of the type into the
  // context as a number.
  bool count(KyChunkType p_type, KyEvalContext &x_context);

  // The model, for the property expression, the commands and the functions.
  KyChunkLevel *geturllevel() const { return m_url.get(); }
  KyChunkLevel *getstacklevels() const { return m_stacks.get(); }
  KyChunkLevel *getbackgroundlevel() const { return m_background.get(); }
  KyChunkLevel *getcardlevel() const { return m_card.get(); }
  KyChunkLevel *getgrouplevels() const { return m_groups.get(); }
  KyChunkLevel *getobjectlevels() const { return m_objects.get(); }
  KyChunkLevel *getlinelevel() const { return m_line_level.get(); }
  KyChunkLevel *gettokenlevel() const { return m_token_level.get(); }
  KyChunkLevel *getitemlevel() const { return m_item_level.get(); }
  KyChunkLevel *getwordlevel() const { return m_word_level.get(); }
  KyChunkLevel *getcharacterlevel() const { return m_char_level.get(); }
  // The level of a text type (60-64), or null.
  KyChunkLevel *gettextlevel(KyChunkType p_type) const;
  KyExpression *getsource() const { return m_source.get(); }
  KyVariableExpression *getdestination() const { return m_destination.get(); }
  KyObject *getscriptobject() const { return m_script_object; }
  KyChunkSource getsourcekind() const { return m_source_kind; }
  KyFunctionCode getfunction() const { return m_function; }
  uint8_t getflags() const { return m_flags; }
  bool ismarked() const { return (m_flags & kKyChunkFlagMarked) != 0; }
  // Object lists (statement.h parseobjectlist) chain their chunks: each owns
  // the rest of the list, which is deleted one chunk at a time.
  KyChunk *getnext() const { return m_next.get(); }
  void setnext(std::unique_ptr<KyChunk> p_next) { m_next = std::move(p_next); }

  // An execution error at the chunk's position, with the text when given.
  void adderror(uint16_t p_code) const;
  void adderror(uint16_t p_code, const KyStringSlice &p_text) const;

  // Builders for commands that assemble a chunk themselves. Each takes
  // ownership of what it is handed.
  void setsource(KyExpression *p_source, KyChunkSource p_kind);
  void setdestination(KyVariableExpression *p_destination);

 private:
  // The object a variable or expression source names (chunk_object.cpp).
  uint32_t valueobject(KyEvalContext &x_context, KyObject *&r_found, uint32_t &x_part_id, bool p_resolve_values);
  // The object the chunk after "owner of" names; false after 69.
  bool ownedobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id);

  // Parse helpers (chunk.cpp): each reads one word (or a few) of the
  // chunk and answers the parse's result, or kKyParseStatusNoMatch to read
  // on.
  struct ParseState;
  KyParseStatus parseword(KyScriptCursor &p_cursor, ParseState &x_state, KyCharClass p_kind);
  KyParseStatus parseoperand(KyScriptCursor &p_cursor, ParseState &x_state);
  KyParseStatus parsename(KyScriptCursor &p_cursor, ParseState &x_state);
  KyParseStatus parseother(KyScriptCursor &p_cursor, ParseState &x_state);
  KyParseStatus parselevel(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_type);
  KyParseStatus parselevelform(KyScriptCursor &p_cursor, ParseState &x_state, KyChunkLevel &x_level);
  KyParseStatus parsethisme(KyScriptCursor &p_cursor);
  KyParseStatus parsefunction(KyScriptCursor &p_cursor, ParseState &x_state, uint32_t p_code);
  KyParseStatus parseowner(KyScriptCursor &p_cursor, ParseState &x_state);
  KyParseStatus parserange(KyScriptCursor &p_cursor, ParseState &x_state);
  KyParseStatus parsesource(KyScriptCursor &p_cursor, bool p_give_back_the, KyChunkSource p_kind);
  bool storelevel(std::unique_ptr<KyChunkLevel> p_level);
  KyParseStatus destinationvariable(KyScriptCursor &p_cursor);

  // Access helpers (chunk_access.cpp).
  // getobject with values resolved; false after p_error when nothing is
  // named.
  bool needobject(KyEvalContext &x_context, KyObject *&r_object, uint32_t &x_part_id, uint16_t p_error);
  bool fieldrange(KyEvalContext &x_context, KyObject *p_field, uint32_t p_part_id, int32_t &r_start,
                  int32_t &r_end, bool p_pad, bool p_whole, bool p_export);
  bool evalobject(KyEvalContext &x_context);
  // The text of the object found, narrowed to the text levels.
  bool evalobjecttext(KyEvalContext &x_context, KyObject *p_object, uint32_t p_part_id);
  // Narrows the context's value to the text levels.
  bool evalsourcevalue(KyEvalContext &x_context);
  // The URL level's content into the context.
  bool evalurl(KyEvalContext &x_context, uint16_t p_error);
  // Text containers of put and delete: the destination variable, the URL's
  // content, a field, an object's text or a button's menu.
  struct TextHolder;
  bool urlname(const KyEvalContext &p_settings, KyEvalContext &r_url, bool p_own);
  bool puttarget(KyEvalContext &x_context, TextHolder &r_holder);
  // The holder's text into r_work; false after p_error.
  bool readtext(KyEvalContext &x_context, TextHolder &x_holder, KyEvalContext &r_work, uint16_t p_error);
  // readtext, then the text levels marked with padding: [r_start, r_end)
  // of r_work's text (83 when marking fails).
  bool marktext(KyEvalContext &x_context, TextHolder &x_holder, KyEvalContext &r_work, int32_t &r_start,
                int32_t &r_end, bool p_whole, uint16_t p_read_error);
  bool writetext(TextHolder &x_holder, KyEvalContext &x_work, const KyStringSlice &p_new, uint32_t p_preposition,
                 int32_t p_start, int32_t p_end);
  // Puts p_new into the text levels' range by the preposition; a deletion
  // puts nothing into the range widened for it (p_whole).
  bool puttext(KyEvalContext &x_context, TextHolder &x_holder, const KyStringSlice &p_new, uint32_t p_preposition,
               bool p_whole);
  bool selectmenuitem(KyEvalContext &x_context, KyObject *p_button, uint32_t p_part_id);
  // Reading and writing a URL's content (chunk.cpp).
  bool urlget(KyEvalContext &x_context, const KyStringSlice &p_url);
  bool urlput(KyEvalContext &p_value, const KyStringSlice &p_url);

  std::unique_ptr<KyChunkLevel> m_url;
  std::unique_ptr<KyChunkLevel> m_stacks;
  std::unique_ptr<KyChunkLevel> m_background;
  std::unique_ptr<KyChunkLevel> m_card;
  std::unique_ptr<KyChunkLevel> m_groups;
  std::unique_ptr<KyChunkLevel> m_objects;
  std::unique_ptr<KyChunkLevel> m_line_level;
  std::unique_ptr<KyChunkLevel> m_token_level;
  std::unique_ptr<KyChunkLevel> m_item_level;
  std::unique_ptr<KyChunkLevel> m_word_level;
  std::unique_ptr<KyChunkLevel> m_char_level;
  std::unique_ptr<KyExpression> m_source;
  std::unique_ptr<KyVariableExpression> m_destination;
  KyObject *m_script_object;
  KyChunkSource m_source_kind;
  KyFunctionCode m_function;
  uint8_t m_flags;
  std::unique_ptr<KyChunk> m_next;
};

// Whether evaluating the expression surely runs no script: constants,
// plain variables and text chunks of them, joined by grouping, arithmetic
// and concatenation (chunk_access.cpp).
bool KyExpressionRunsNoScript(const KyExpression *p_expression);

#endif
