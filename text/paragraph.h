// KyParagraph: one paragraph of styled text: a byte buffer, the ring of
// runs that carve it into stretches of equal character attributes, the
// ring of laid-out lines, the caret, and an optional paragraph attribute
// record. Also the stack-file record that carries field text (tags 12 and
// 26), followed by its runs' records.
//
// Invariants:
// - Once runs exist they tile the text: the first starts at 0, each starts
//   where the one before ends, the last ends at the length. Runs may be
//   empty.
// - A UTF-16 run holds an even number of bytes, in host order in memory
//   (big-endian only inside a file).
// - Insertion never grows the text past kKyParagraphMaxLength; a file may
//   bring up to 65,534 bytes. Text beyond that goes to further paragraphs
//   (insertlines, join), never dropped.
// - The paragraph owns its text, its run and line rings (destroyed with
//   it) and its attributes.
// - While open, every run is open too.
//
// Main thread only.
#ifndef KY_TEXT_PARAGRAPH_H
#define KY_TEXT_PARAGRAPH_H

#include <cstdint>

#include "core/geometry.h"
#include "core/list_node.h"
#include "core/memory.h"
#include "core/ring.h"
#include "core/screen_types.h"
#include "core/string_slice.h"
#include "text/block.h"
#include "text/line.h"
#include "text/paragraph_attrs.h"

struct KyFont;
struct KyStream;
struct KyDrawContext;
class KyBlock;
class KyLine;
class KyTextContainer;
class KyObjectVisitor;
class KyArray;
class KyObject;
struct KyName;
struct KyParagraphStyle;
struct KyCharStyle;

enum : uint32_t {
  kKyParagraphMaxLength = 65502,
  kKyParagraphNoIndex = 0xFFFF,
};

enum : uint8_t {
  kKyParagraphStateSelectionFromPrevious = 0x01,  // the selection covers the start
  kKyParagraphStateSelectionToNext = 0x02,        // and goes on past the end
  kKyParagraphStateStale = 0x04,
  kKyParagraphChanged = 0x01,
};

// A range query's values: in, the container's effective values; out, the
// first run's own values where it has them, whether the result's style has
// the asked style kind, and the bits of what differs inside the range.
struct KyTextRangeAtts {
  KyName *font;  // borrowed
  uint16_t size;
  uint16_t style;
  KyColor fore_color;
  KyColor back_color;
  int16_t shift;
  bool has_kind;
  uint8_t mixed;
};

enum : uint8_t {
  kKyTextMixedFont = 0x01,
  kKyTextMixedSize = 0x02,
  kKyTextMixedStyle = 0x04,
  kKyTextMixedColor = 0x08,
  kKyTextMixedShift = 0x10,
  kKyTextMixedStyleKind = 0x80,
};

class KyParagraph : public KyListNode {
 public:
  KyParagraph() { notechange(); }
  explicit KyParagraph(const KyParagraph &p_other);
  ~KyParagraph() override;

  KyParagraph *next() const { return static_cast<KyParagraph *>(KyListNode::next()); }
  KyParagraph *prev() const { return static_cast<KyParagraph *>(KyListNode::previous()); }

  void setparent(KyTextContainer *p_parent) {
    m_parent = p_parent;
    notechange();
  }
  // Counts every change of any paragraph's length, links or owner, so a
  // place measured over a ring can tell that it still holds.
  static uint64_t changecount() { return s_changes; }
  static void notechange() { ++s_changes; }
  KyTextContainer *getparent() const { return m_parent; }
  KyFont *getparentfont() const;
  // The container, or the defaults of text without one.
  KyTextContainer &container() const;

  void open(KyFont *p_font);
  void close();
  bool isopen() const { return m_opened != 0; }

  int load(KyStream *p_stream, const char *p_version, bool p_has_attributes);
  // Kind 1: the paragraph before its runs, 0: after them, else runs only.
  bool visit(uint32_t p_kind, KyObjectVisitor *p_visitor);
  int save(KyStream *p_stream);

  // Text and runs. gettext makes the first run when there is none.
  const char *gettext();
  const char *peektext() const { return m_text.get(); }
  uint16_t gettextlength() const { return m_length; }
  // Takes the buffer (from core/memory.h); one run over it.
  void settext(char *p_buffer, uint16_t p_length, bool p_utf16);
  KyBlock *getruns();
  KyBlock *peekruns() const { return m_runs.head(); }
  KyLine *getlines() const { return m_lines.head(); }
  KyBlock *indextorun(uint32_t p_index, bool p_for_insertion);
  bool joinruns();
  bool deleteemptyruns();
  void deleteruns();
  void deletelines();

  // Editing, at the caret (focusedindex) unless given.
  uint16_t getfocusedindex() const { return m_focused; }
  void setfocusedindex(uint16_t p_index) { m_focused = p_index; }
  // The paragraph's share of the selection (kKyParagraphNoIndex: none);
  // start <= end while it is inside the paragraph, the anchor the end that
  // stays while it is extended.
  uint16_t getstartindex() const { return m_start; }
  uint16_t getendindex() const { return m_end; }
  uint16_t getanchorindex() const { return m_anchor; }
  void setselectionindices(uint16_t p_start, uint16_t p_end, uint16_t p_anchor) {
    m_start = p_start;
    m_end = p_end;
    m_anchor = p_anchor;
  }
  void setstate(uint8_t p_bits, bool p_on) { m_state = p_on ? (m_state | p_bits) : (m_state & ~p_bits); }
  // Answers the bytes inserted (cut to the limit).
  uint32_t inserttext(const char *p_bytes, uint32_t p_count, bool p_utf16);
  // Text with line feeds: a new paragraph after each; the last paragraph
  // reached comes back. True when a split happened.
  bool insertlines(const char *p_bytes, uint32_t p_count, bool p_utf16, KyParagraph *&r_last);
  void deletestring(uint32_t p_start, uint32_t p_end);
  // Deletes [start, end) of the selection (the caret goes to its start),
  // then leaves no selection.
  void deleteselection();
  // A copy of the selected text; null without a selection.
  std::unique_ptr<KyParagraph> copyselection() const;
  // Splits at the caret; the second half follows this paragraph in the
  // ring. Null when memory runs out (nothing changed).
  KyParagraph *split();
  // Appends the next paragraph of the ring and destroys it; false (both
  // kept) when the two would pass the length limit.
  bool join(bool p_keep_attributes);
  std::unique_ptr<KyParagraph> copystring(uint32_t p_start, uint32_t p_end) const;
  // Deletes by a key function from the caret (1 character before, 2 word
  // before, 3 character after, 4 word after, 5 to the line's start, 8 to
  // the end) into a new paragraph (none for an empty range); -1 at the
  // start, 1 at the end when nothing can go, else 0.
  int32_t deletebyfunction(uint32_t p_function, std::unique_ptr<KyParagraph> &r_deleted);
  // Moves the caret by a key function; 0, or the code that reports an edge.
  uint32_t movefocus(uint32_t p_function);
  // Appends the text as 8-bit bytes at x_position, byte offsets kept: each
  // UTF-16 unit becomes its native byte (0x7F without one, or for any unit
  // of 128 and more with p_no_conversion) and one 0x7F. True when any run
  // is UTF-16.
  bool getplaintext(bool p_no_conversion, char *r_buffer, uint32_t &x_position);
  // Sets one character property over [start, end): font parts, link text,
  // image source, metadata, flagged (as setatts of a run), colours and the
  // shift. An image source set with p_image_placeholder is followed by an
  // empty run of the image's other attributes, where typing goes on.
  void setatts(uint32_t p_start, uint32_t p_end, uint16_t p_property, const char *p_text, uint32_t p_number,
               const KyColor *p_color, bool p_image_placeholder = false);

  // Character attributes over [start, end) (the field's text properties).
  // The runs looked at: from the one holding start until one that ends at
  // or past the range's end; an empty range at the start of a run other
  // than the first looks at the run before it. getatts answers whether any
  // of them has the property (a property code of the keyword table) of its
  // own; p_kind is a style kind whose presence is compared too (0 none).
  bool getatts(uint32_t p_start, uint32_t p_end, uint16_t p_property, uint32_t p_kind, KyTextRangeAtts &x_atts);
  // Whether the runs agree on having any of the masked flag bits (empty
  // runs after the first do not count); the agreed state in r_value.
  bool getflagstate(uint32_t p_mask, uint32_t p_start, uint32_t p_end, bool &r_value);
  // One line "first,last" (character numbers from 1 through the
  // container's indextochar) per stretch of flagged runs in the range;
  // p_offset is the paragraph's first byte in the container's text.
  bool getflaggedranges(KyEvalContext &x_result, uint32_t p_start, uint32_t p_end, uint32_t p_offset);
  bool getrunvisited(uint32_t p_index);
  KyName *getrunlinktext(uint32_t p_index);
  KyName *getrunimagesource(uint32_t p_index);
  KyName *getrunmetadata(uint32_t p_index);
  // The outermost run of the link p_run is part of (runs styled as links
  // with the same link text) and its start or end index.
  KyBlock *linkstart(KyBlock *p_run, uint32_t &r_index);
  KyBlock *linkend(KyBlock *p_run, uint32_t &r_index);
  // Every run from the one holding start while runs begin before end.
  void setvisited(uint32_t p_start, uint32_t p_end, bool p_visited);
  // The container's font changed: open runs without a font of their own
  // move to it. True when any run's font changed.
  bool changefont(KyFont *p_font);
  // Whether any run shows the image; with p_forget they let go of it.
  bool imagechanged(KyObject *p_image, bool p_forget);

  // Attributes.
  bool hasattributes() const { return m_attrs != nullptr; }
  const KyParagraphAttrs *getattributes() const { return m_attrs.get(); }
  bool setattribute(KyPropertyCode p_property, const KyStringSlice &p_value);
  // With p_effective the value in force; the effective list index is
  // counted back to p_first, the first paragraph of the text (null: this
  // paragraph starts it).
  bool getattribute(KyPropertyCode p_property, KyEvalContext &r_result, bool p_effective,
                    const KyParagraph *p_first = nullptr);
  bool copyattributes(const KyParagraph &p_source);
  void setlistindex(uint16_t p_index);
  void exportstyle(KyParagraphStyle &r_style) const;
  bool importstyle(const KyParagraphStyle &p_style);
  // The keys of a styledText "style" array.
  void setfromarray(KyArray &p_array);

  // Effective values (own, else the container's).
  uint32_t gettextalign() const;
  uint32_t getliststyle() const;
  bool getvgrid() const;
  bool gethgrid() const;
  bool getdontwrap() const;
  bool gethidden() const;
  int32_t getfirstindent() const;
  int32_t getlistindent() const;
  int32_t getlabelindent() const;
  int32_t getleftinset() const;
  int32_t getrightinset() const;
  int32_t geteffectivepadding() const;
  // The stops (own, the container's, or one of eight space widths) and
  // whether table mode (vGrid) is in force.
  const uint16_t *gettabstops(uint16_t &r_count, bool &r_vgrid) const;
  // Borders and spacing; p_first is the first paragraph of the text (a
  // paragraph joins its neighbour's border only inside the text).
  bool joinsborderabove(const KyParagraph *p_first) const;
  bool joinsborderbelow(const KyParagraph *p_first) const;
  int32_t gettopborder(const KyParagraph *p_first) const;
  int32_t getbottomborder(const KyParagraph *p_first) const;
  int32_t gettopspace(const KyParagraph *p_first) const;
  int32_t getbottomspace(const KyParagraph *p_first) const;
  // Where a line starts within the available width (indents, lists, then
  // center and right alignment).
  int32_t getlineoffset(int32_t p_available, const KyLine *p_line) const;
  // The shift of a paragraph wider than the wrap width (center and right).
  int32_t getalignshift(int32_t p_paragraph_width) const;
  int32_t getcellwidth() const;
  void getflowwidths(int32_t &r_first, int32_t &r_others) const;
  // The content box and the border box of the paragraph at (x, y), for an
  // available width A, the paragraph's width P and its height H.
  void getboxes(int32_t p_x, int32_t p_y, int32_t p_available, int32_t p_width, int32_t p_height,
                const KyParagraph *p_first, KyRectangle32 &r_content, KyRectangle32 &r_border) const;
  // The content box's left and width at (0, 0) for the wrap width.
  void getboxextent(int32_t &r_left, int32_t &r_width) const;
  // With vGrid cells: both boxes narrowed to the cell width and moved right
  // by the first line's offset within the old width.
  void fitcellboxes(KyRectangle32 &x_content, KyRectangle32 &x_border) const;
  // Where a line starts: the content box's left plus the line's offset
  // within the content box's width.
  int32_t getlinex(const KyLine *p_line, const KyRectangle32 &p_content) const;

  // The list number: the own list index, else counted back from the
  // previous paragraph while the list goes on, stopping after p_stop (the
  // paragraph before the text's first).
  uint32_t getlistnumber(const KyParagraph *p_stop) const;
  // The label text of the paragraph's list style and number.
  bool getlistlabel(const KyParagraph *p_stop, char (&r_label)[24]) const;

  // Layout (text/line.cpp). Answers whether the line count changed when
  // asked.
  bool layout(bool p_force, bool p_count_lines);
  void flow();
  void noflow();
  uint32_t countlines() const;

  // Selection, hit testing and measures (text/paragraph_geometry.cpp).
  // Points are relative to the paragraph: y 0 is its top (above its space
  // above), x 0 the left of the field's text area. A fixed line height of
  // 0 keeps every line's own height.
  void getselectionrange(uint32_t &r_start, uint32_t &r_end) const;
  void setselectionrange(uint32_t p_start, uint32_t p_end, bool p_from_previous, bool p_to_next);
  bool isselected() const;
  void sethilite(bool p_on);
  bool gethilite() const;
  void swapanchor();
  // Places the caret or extends the selection to the point: -1 the point is
  // above, 1 below (the field goes on with the neighbour, handing the
  // answer over as its direction), 0 the paragraph took it.
  int32_t setfocus(int32_t p_x, int32_t p_y, uint16_t p_fixed_height, bool p_extend, bool p_words, bool p_lines,
                   int32_t p_direction, bool p_first, bool p_last, bool p_set_mode);
  // The start of the word holding the index, and the index of its last
  // character.
  uint32_t wordstart(uint32_t p_index);
  uint32_t wordend(uint32_t p_index);
  // The first line holding the index (the last when none does).
  KyLine *indextoline(uint32_t p_index) const;
  void indextoloc(uint32_t p_index, uint16_t p_fixed_height, int32_t &r_x, int32_t &r_y) const;
  int32_t indextobottom(uint32_t p_index, uint16_t p_fixed_height) const;
  // The index under the point and the end of the character, word or link
  // there.
  void loctoindex(int32_t p_x, int32_t p_y, uint16_t p_fixed_height, uint32_t &r_index, uint32_t &r_extent,
                  bool p_words, bool p_inside_only);
  // The caret rectangle at the index (-1: the caret).
  KyRectangle32 getcursorrect(int32_t p_index, uint16_t p_fixed_height, bool p_extend);
  // The first byte of the line a caret at the index shows on (at a wrap,
  // the line after it).
  uint32_t caretlinestart(uint32_t p_index);
  // Widens [left, right] by the range's x; the range then moves on to be
  // relative to the next paragraph.
  void getxextents(int32_t &x_start, int32_t &x_end, int32_t &x_left, int32_t &x_right) const;
  void markdirty(uint32_t p_start, uint32_t p_end);
  void cleardirty();
  KyRectangle getdirtyrect(uint16_t p_fixed_height) const;
  int32_t getwidth() const;
  void getextents(int32_t &r_width, int32_t &r_ascent, int32_t &r_descent) const;
  int32_t getheight(uint16_t p_fixed_height) const;
  // Takes lines while they fit into the remaining height, from x_line (null:
  // the first); true when the paragraph is used up, else x_line is the line
  // that did not fit.
  bool fitpage(uint16_t p_fixed_height, int32_t &x_height, KyLine *&x_line) const;
  bool fitpagerange(uint16_t p_fixed_height, int32_t &x_height, uint32_t &x_count, KyLine *&x_line) const;

  // Drawing (text/paragraph_draw.cpp), with the text origin at (x, y).
  // Found, composition and converted ranges are byte ranges (the
  // converted one relative to the composition's start); empty when none.
  void draw(KyDrawContext *p_context, int32_t p_x, int32_t p_y, uint16_t p_fixed_ascent, uint16_t p_fixed_descent,
            uint32_t p_found_start, uint32_t p_found_end, uint32_t p_composition_start, uint32_t p_composition_end,
            uint32_t p_converted_start, uint32_t p_converted_end, int32_t p_content_width, int32_t p_height,
            int32_t p_clip_top, int32_t p_clip_height, uint16_t p_field_style);
  void drawselection(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y, int32_t p_height,
                     int32_t p_content_left, int32_t p_content_width);
  void drawfound(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y, int32_t p_height,
                 uint32_t p_start, uint32_t p_end);
  void drawcomposition(KyDrawContext *p_context, KyLine *p_line, int32_t p_x, int32_t p_y, int32_t p_height,
                       uint32_t p_start, uint32_t p_end, uint32_t p_converted_start, uint32_t p_converted_end);

  // Checks of the invariants above, for KY_ASSERT: the runs tile the text
  // (each belongs to this paragraph, UTF-16 ones even); the selection is
  // none or start <= end within the text; laid-out lines cover the runs in
  // order, from the first run to the last.
  bool runstiletext() const;
  bool selectionwithintext() const;
  bool linescoverruns() const;

  uint8_t getstate() const { return m_state; }
  bool getchanged() const { return (m_changed & kKyParagraphChanged) != 0; }
  void setchanged() { m_changed |= kKyParagraphChanged; }

  // Importers (text/field_import.cpp): appends the bytes as a run after the
  // last one (reusing it while empty) with the character record; answers
  // the bytes taken, which stop at kKyParagraphMaxLength (UTF-16 whole).
  uint32_t appendrun(const char *p_bytes, uint32_t p_count, bool p_utf16, const KyCharStyle *p_style);

 private:
  friend class KyBlock;
  void makefirstrun();
  // The first paragraph of the text this one is part of.
  const KyParagraph *firstparagraph() const;
  // Where a line starts, from the left of the text area.
  int32_t lineleft(const KyLine *p_line) const;
  // The laid-out line whose range holds the index; none while the lines
  // are stale.
  KyLine *linecontaining(uint32_t p_index) const;
  bool ensurecapacity(uint32_t p_needed);
  void destroyruns();
  // An empty run at p_index with the model's attributes but its image
  // source (and with p_references its link text and metadata too).
  std::unique_ptr<KyBlock> newrunlike(const KyBlock &p_model, uint16_t p_index, bool p_references = false);

  KyTextContainer *m_parent = nullptr;
  static uint64_t s_changes;
  KyOwnedBlock<char> m_text;
  uint16_t m_capacity = 0;
  uint16_t m_length = 0;
  KyRing<KyBlock> m_runs;
  KyRing<KyLine> m_lines;
  uint16_t m_focused = 0;
  uint16_t m_start = kKyParagraphNoIndex;
  uint16_t m_end = kKyParagraphNoIndex;
  uint16_t m_anchor = kKyParagraphNoIndex;
  uint16_t m_opened = 0;
  uint8_t m_state = 0;
  uint8_t m_changed = kKyParagraphChanged;
  KyParagraphAttrsPtr m_attrs;
};

// The bullet of a list style: 149 for native text; U+2022 disc, U+25E6
// circle, U+25AA any other for UTF-16.
uint16_t KyListBulletChar(uint32_t p_style, bool p_utf16);
// "3." for decimal, bijective base 26 for the latin styles ("ab." for 28),
// roman numerals (at most 4000) for the roman styles; empty for others.
void KyListLabelFormat(uint32_t p_style, uint32_t p_number, char (&r_label)[24]);

#endif
