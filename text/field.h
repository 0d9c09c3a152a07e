// KyField: the text control: a box of styled text, a list of selectable
// lines, or the text part of a combo box. It keeps one text per card (or
// one shared text), shows the text of the card that is open, lays it out
// and is the container its paragraphs ask for fonts, wrap width and
// paragraph defaults.
//
// Rules kept here:
// - each card's text is a KyCardData record of cardtexts; the record of
//   the open card is the head, and it owns the live ring (m_paragraphs only
//   borrows it), so a record is never without its text and copying or
//   saving a record always sees the live text. Whoever makes another
//   paragraph the ring's first calls setlive so the two stay one;
// - a second open (a background field shown by the next card before the
//   previous card closes it) keeps the previous card's record and ring as
//   "previous" until the matching close;
// - sharedText fields keep their text under card id 0;
// - indices of chunk expressions are bytes over the card's paragraphs,
//   every paragraph counting its length plus one for its line end, a UTF-16
//   character two bytes;
// - the own scrollbars are scrollbar controls, which this build does not
//   have yet: the slots and the linked bits are kept and a record that
//   carries one fails to read; while none can be made, hScrollbar and
//   vScrollbar show scrollbars the field draws itself (field_scrollbar.h).
//
// Main thread only.
#ifndef KY_TEXT_FIELD_H
#define KY_TEXT_FIELD_H

#include <cstddef>
#include <cstdint>

#include "core/geometry.h"
#include "core/text_utils.h"
#include "objects/card.h"
#include "objects/control.h"
#include "objects/menu_stack.h"
#include "text/field_scrollbar.h"
#include "text/paragraph_ring.h"
#include "text/text_container.h"
#include "text/text_interchange.h"

class KyCardData;
class KyExpression;
class KyParagraph;
class KyTransferData;
struct KySharedData;

// The field's bits of the flags word.
enum : uint32_t {
  kKyFieldFlagVGrid = 0x1,
  kKyFieldFlagHGrid = 0x2,
  kKyFieldFlagAutoTab = 0x4000,
  kKyFieldFlagDontSearch = 0x8000,
  kKyFieldFlagDontWrap = 0x10000,
  kKyFieldFlagFixedLineHeight = 0x20000,
  kKyFieldFlagLockText = 0x40000,
  kKyFieldFlagShowLines = 0x80000,
  kKyFieldFlagSharedText = 0x100000,
  kKyFieldFlagListBehavior = 0x200000,
  kKyFieldFlagHScrollbar = 0x400000,
  kKyFieldFlagVScrollbar = 0x800000,
  kKyFieldFlagMultipleHilites = 0x1000000,
  kKyFieldFlagNoncontiguousHilites = 0x2000000,
  kKyFieldFlagTabStops = 0x4000000,
  kKyFieldFlagNoAutoHilite = 0x10000000,
  kKyFieldFlagToggleHilites = 0x20000000,
  kKyFieldFlagThreeDHilite = 0x40000000,
  kKyFieldFlagAutoArm = 0x80000000,
};

// The field's bits of the state word.
enum : uint32_t {
  kKyFieldStateSettingText = 0x2,
  kKyFieldStateIBeam = 0x10000,
  kKyFieldStateEdited = 0x20000,
  kKyFieldStateLinkedVScrollbar = 0x400000,
  kKyFieldStateLinkedHScrollbar = 0x800000,
  kKyFieldStateMenuList = 0x1000000,
  kKyFieldStateTextChanged = 0x4000000,
  kKyFieldStateDragOver = 0x100000,
  kKyFieldStatePendingDrag = 0x200000,  // pressed inside the selection
  kKyFieldStateTextDrag = 0x8000000,  // the drag carries the selection
};

// Execution errors of field properties.
enum : uint16_t {
  kKyErrorFieldBadScrollbarWidth = 202,
  kKyErrorFieldBadTabs = 204,
  kKyErrorFieldBadFirstIndent = 351,
  kKyErrorFieldNotBoolean = 352,
  kKyErrorFieldNoScrollbar = 354,
  kKyErrorFieldBadRtf = 783,  // rtfText that does not read as RTF
};

enum : uint16_t {
  kKyFieldDefaultMargin = 8,
  kKyFieldWideMargin = 14,
  kKyFieldDefaultScrollbarWidth = 20,
};

class KyField : public KyControl, public KyTextContainer {
 public:
  KyField();
  // A closed copy: see the rules in field.cpp.
  KyField(const KyField &p_source);
  KyField &operator=(const KyField &) = delete;
  ~KyField() override;

  // Object operations.
  uint32_t gettype() override;
  const char *gettypename() override;
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor) override;
  int save(KyStream *p_stream, bool p_no_id, bool p_want_extended) override;
  int load(KyStream *p_stream, const char *p_version) override;
  uint32_t open() override;
  uint32_t close() override;
  void setrect(const KyRectangle &p_rect) override;
  KyExecStatus getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) override;
  KyExecStatus setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) override;
  void recompute() override;
  bool setparentfont(KyFont *p_font) override;
  bool imagechanged(KyImage *p_image, bool p_deleting) override;

  // Control operations.
  KyControl *clone(bool p_attach, uint32_t p_placement, bool p_invisible) override;
  // The card's record (sharedText: id 0), made when p_create asks; the
  // record stays the field's.
  KyCardData *getcarddata(uint32_t p_card_id, bool p_create) override;
  // The record (taken) becomes the card's text; null removes the card's.
  void replacecarddata(uint32_t p_card_id, KyCardData *p_record) override;
  void compactcarddata() override;
  void resetcarddata(KyCard *p_card) override;
  KyExecStatus hscroll(int32_t p_delta, bool p_redraw) override;
  KyExecStatus vscroll(int32_t p_delta, bool p_redraw) override;
  void readscrollbars() override;
  void setscrollbarrects() override;
  void resetscrollbars(bool p_redraw) override;
  void forgetscrollbar(KyControl *p_scrollbar) override;

  // The container of the paragraphs.
  KyFont *gettextfont() override { return m_font != nullptr ? m_font : m_text_font; }
  void gettextattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) override;
  int32_t getwrapwidth() override;
  bool getdontwrap() override { return getflag(kKyFieldFlagDontWrap); }
  bool getvgrid() override { return getflag(kKyFieldFlagVGrid); }
  bool gethgrid() override { return getflag(kKyFieldFlagHGrid); }
  bool getfixedlineheight() override { return getflag(kKyFieldFlagFixedLineHeight); }
  int32_t getfirstindent() override { return m_first_indent; }
  int32_t getleftmargin() override { return m_left_margin; }
  const uint16_t *gettabstops(uint16_t &r_count) override {
    r_count = m_tab_count;
    return m_tabs.get();
  }
  uint32_t indextochar(uint32_t p_index) override;
  KyObject *gettextobject() override { return this; }
  // The paragraphs' alignment where they have none of their own.
  uint32_t gettextalign() override;

  // Per-card text.
  // The card's record in the ring (sharedText: id 0), appended empty when
  // missing and p_create is set.
  KyCardData *findcarddata(uint32_t p_card_id, bool p_create);
  // The card's paragraphs (0: the open card's, or the current card's);
  // made on demand, so a card without text gets one empty paragraph. Null
  // only when out of memory.
  KyParagraph *getparagraphs(uint32_t p_card_id);
  KyParagraph *peekparagraphs() const { return m_paragraphs; }
  KyCardData *peekcardtexts() const { return m_card_texts; }
  // The live ring's first paragraph changed (editing): the head record
  // follows.
  void setlive(KyParagraph *p_first);
  // Replaces the card's whole text by the ring; an open field shown on
  // that card opens it, lays it out and redraws.
  bool replaceparagraphs(uint32_t p_card_id, KyParagraphRing p_ring);

  // The card's whole text (field_text.cpp): paragraphs joined by line
  // feeds, 8-bit (UTF-16 runs converted) or UTF-16. Setting splits at line
  // feeds and, a line longer than a paragraph holds, into more paragraphs.
  bool exporttext(uint32_t p_card_id, bool p_unicode, KyEvalContext &r_text);
  bool settext(uint32_t p_card_id, const KyStringSlice &p_text, bool p_unicode);
  // Lines [p_first, p_first + p_count) of that 8-bit text, which are its
  // paragraphs, and the character offset of the first one's start; r_found
  // false when there is no paragraph p_first. Reads no paragraph past the
  // last one asked for.
  bool exportlines(uint32_t p_card_id, uint32_t p_first, uint32_t p_count, KyEvalContext &r_text, uint32_t &r_start,
                   bool &r_found);
  // The lines of that text as a chunk counts them: a last paragraph that is
  // empty adds none, unless it is the only one.
  uint32_t countlines(uint32_t p_card_id);
  // The hilited lines of a list, by number from 1, comma-separated; setting
  // parses the whole list before any hilite changes.
  bool gethilitedlines(KyEvalContext &r_value);
  bool sethilitedlines(const KyStringSlice &p_list);

  // Layout and selection.
  void relayout(bool p_force);
  void resetselection();
  void openparagraphs();
  void textchanged();
  // The font the text takes while open, made from the effective text
  // attributes when the object model has none for the field; the live
  // paragraphs move to it.
  void refreshfont();
  // Content rectangle and its height and width without margins.
  KyRectangle getcontentrect();

  // Index conversions over the card's text.
  uint32_t countchars(uint32_t p_card_id, uint32_t p_start, uint32_t p_end);
  void indextochar(uint32_t p_card_id, uint32_t &x_start, uint32_t &x_end);
  void chartoindex(uint32_t p_card_id, uint32_t &x_start, uint32_t &x_end, uint32_t p_offset, uint32_t p_count);

  // Text by chunk (field_chunk.cpp). The paragraph holding x_start, with
  // x_start and x_end made relative to it (past the text: its end).
  KyParagraph *indextoparagraph(KyParagraph *p_ring, uint32_t &x_start, uint32_t &x_end);
  // Sum over the card's paragraphs of length + 1.
  uint32_t gettextlength(uint32_t p_card_id);
  // Replaces the byte range with the text (line feeds make paragraphs),
  // keeping the styles of the runs around it.
  bool settextindex(uint32_t p_card_id, uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text,
                    bool p_unicode);

  // Measures and state the properties and tests read.
  int32_t gethscrolloffset() const { return m_hscroll; }
  int32_t getvscrolloffset() const { return m_vscroll; }
  int32_t gettextheightsum() const { return m_text_height_sum; }
  uint16_t gettextwidth() const { return m_text_width; }
  uint16_t getlineascent() const { return m_line_ascent; }
  uint16_t getlinedescent() const { return m_line_descent; }
  uint16_t getfixedheight() const { return m_fixed_height; }
  uint16_t getscrollbarwidth() const { return m_scrollbar_width; }
  const char *getlabel() const { return m_label.get(); }
  bool getrelayoutpending() const { return m_relayout_pending; }
  KyParagraph *getfocusparagraph() const { return m_focus_paragraph; }
  KyParagraph *gettopparagraph() const { return m_top_paragraph; }
  int32_t gettopy() const { return m_top_y; }

  // Drawing, the caret, found text and scrolling (field_draw*.cpp,
  // field_scroll*.cpp).
  void draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) override;
  void drawcontent(KyDrawContext *p_context, const KyRectangle &p_dirty);
  int16_t gettransientmargin() override;
  void getwidgetinfo(KyWidgetInfo &r_info) override;
  void focusin() override;
  void focusout() override;
  // "internal" blinks the caret; other names go to the control base.
  void timer(KyName *p_message, KyParameter *p_parameters) override;
  // What paragraph drawing asks of the field.
  KyParagraph *getparagraphs() override { return m_paragraphs; }
  bool getlistbehavior() override { return getflag(kKyFieldFlagListBehavior); }
  bool getautoarm() override { return getflag(kKyFieldFlagAutoArm); }
  int32_t getborderwidth() override { return m_border_width; }
  int32_t getrightmargin() override { return m_right_margin; }
  KyRectangle getfieldrect() override { return getcontentrect(); }
  void drawhilite3d(KyDrawContext *p_context, const KyRectangle &p_band) override;
  // The stops grid lines are drawn at: the field's own, else one of eight
  // space widths; r_vgrid tells whether vGrid is on.
  const uint16_t *getdrawingtabstops(uint16_t &r_count, bool &r_vgrid);
  // The context's fill takes the slot's pattern with its origin at the
  // scrolled text origin (nothing without a pattern in the slot).
  void setpatternorigin(KyDrawContext *p_context, uint16_t p_slot);
  // Geometry in card coordinates.
  int32_t getcontentwidth();
  int32_t getcontentheight();
  int32_t gettextleft() { return int32_t{m_rect.x} + m_left_margin + m_border_width - m_hscroll - 2; }
  int32_t gettexttop() { return int32_t{m_rect.y} + m_border_width - 6; }
  // Whether a scrollbar is shown (own, linked or drawn by the field) and
  // its rectangle.
  bool hasscrollbar(bool p_horizontal) const;
  KyRectangle getscrollbarrect(bool p_horizontal) const;
  const KyFieldScrollbar &getdrawnscrollbar(bool p_horizontal) const { return p_horizontal ? m_hbar : m_vbar; }

  // The caret: placed from the focus paragraph's caret, optionally
  // scrolling it into view and remembering its x for line moves.
  void placecaret(bool p_scroll, bool p_remember_x);
  void setcaret(bool p_scroll, bool p_remember_x, const KyRectangle32 &p_caret, int32_t p_offset);
  void hidecaret();
  void drawcaret(KyDrawContext *p_context);
  // Found text: brought into view with the caret at its middle; forgotten.
  void showfound();
  void clearfound();
  void setfound(uint32_t p_index, uint16_t p_length);
  uint32_t getfoundindex() const { return m_found_index; }
  uint16_t getfoundlength() const { return m_found_length; }

  // Scrolling by the keyboard's scroll functions (44 to 51: wheel up,
  // down, left, right, top, page up, end, page down); shift swaps the
  // wheel's axis. False when the field has no scrollbar for the axis.
  bool scrollkey(uint32_t p_function, bool p_shift);
  // Brings the line holding the byte index into view (vertically, and
  // horizontally for a non-list field), as the caret would be.
  void scrolltoindex(uint32_t p_index);
  // The paragraph at or above the top of the visible text follows the
  // vertical offset.
  void settoppara();
  // A live paragraph's vertical offset, counted from the top paragraph.
  int32_t paragraphy(KyParagraph *p_paragraph);
  // hScrollbar, vScrollbar and the style "scrolling" while no scrollbar
  // control can be made: the field shows its own drawn scrollbar.
  KyExecStatus setscrollbarprop(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_changed);

  // Text interchange: plain, formatted, HTML, RTF and styledText forms of
  // a byte range of the card's text (0 to kKyExportWholeEnd: all of it).
  // The exporters answer false, the context untouched, when memory runs
  // out; the setters replace the card's text.
  bool exportparagraphs(uint32_t p_flags, KyParagraph *p_paragraphs, uint32_t p_start, uint32_t p_end,
                        KyTextExportCallback p_callback, void *p_context);
  bool exportrange(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end, bool p_unicode);
  bool exportplaintext(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end, bool p_unicode,
                       bool p_formatted);
  bool exportcardhtml(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end, bool p_effective);
  bool exportcardrtf(uint32_t p_card_id, KyEvalContext &r_text, uint32_t p_start, uint32_t p_end);
  bool exportcardstyledtext(uint32_t p_card_id, KyEvalContext &r_value, uint32_t p_start, uint32_t p_end,
                            bool p_formatted, bool p_effective);
  // New rings; empty only when out of memory (styledText: also when the
  // value is no styledText array).
  KyParagraphRing texttoparagraphs(const KyStringSlice &p_text, bool p_unicode);
  KyParagraphRing importhtml(const KyStringSlice &p_text);
  KyParagraphRing importrtf(const KyStringSlice &p_text);
  KyParagraphRing importstyledtext(KyEvalContext &p_value);
  bool setplaintext(uint32_t p_card_id, const KyStringSlice &p_text, bool p_unicode);
  // False with the result set when an earlier text set has not finished.
  bool sethtmltext(uint32_t p_card_id, const KyStringSlice &p_text);
  bool setrtftext(uint32_t p_card_id, const KyStringSlice &p_text);
  bool setstyledtext(uint32_t p_card_id, KyEvalContext &p_value);

  // Text by chunk: descriptions, found and selected ranges, click and mouse
  // chunks, list hilites, find and sort (field_chunk_*.cpp). Ranges are
  // bytes over the card's text as for settextindex.
  // As indextoparagraph, with the ends snapped outwards to character
  // boundaries and the paragraph's number from 1.
  KyParagraph *locaterange(KyParagraph *p_ring, uint32_t &x_start, uint32_t &x_end, uint32_t *r_number);
  // One index moved to a character boundary (forward: at or after it).
  void snapindex(KyParagraph *p_ring, uint32_t &x_index, bool p_forward);
  // The card's text as a whole: formatted text ends a paragraph only at
  // two line feeds in a row; single ones inside become spaces.
  bool settextformatted(uint32_t p_card_id, const KyStringSlice &p_text);
  // "char 2 to 4 of field 3", "line 2 of field 3", "line 2 to 3 of ..."
  // ("card field" for a card's field under hcAddressing), and the point of
  // the character at an index (empty while closed).
  bool charchunk(KyEvalContext &r_result, uint32_t p_start, uint32_t p_end);
  bool linechunk(KyEvalContext &r_result, uint32_t p_start, uint32_t p_end);
  bool locchunk(KyEvalContext &r_result, uint32_t p_index);
  // What a value describes a range by.
  enum Description : uint8_t { kDescribeChunk, kDescribeLine, kDescribeLoc, kDescribeText };
  bool describerange(Description p_kind, uint32_t p_start, uint32_t p_end, KyEvalContext &r_result);
  // False when nothing is found / selected.
  bool foundrange(bool p_whole_line, bool p_line_end, uint32_t &r_start, uint32_t &r_end);
  bool selectedrange(bool p_whole_line, uint32_t &r_start, uint32_t &r_end, bool p_inactive);
  // The found and the selected text as chunk, line, location or text;
  // empty when there is none.
  bool foundvalue(Description p_kind, KyEvalContext &r_result);
  bool selectedvalue(Description p_kind, KyEvalContext &r_result, bool p_inactive = false);
  // The range at a point of the card; false when there is none.
  bool locateatpoint(KyPoint p_point, bool p_line, bool p_word, bool p_inside_only, bool p_line_end,
                     uint32_t &r_start, uint32_t &r_end);
  // The value at the last click (p_use_click) or under the mouse: char
  // (text or chunk), word (text or chunk) or line (chunk).
  enum PointValue : uint8_t { kPointChar, kPointCharChunk, kPointChunk, kPointText, kPointLine };
  bool pointvalue(PointValue p_kind, bool p_use_click, KyEvalContext &r_result);
  // The first byte of the paragraph at a vertical offset (the last
  // paragraph's below the text).
  uint32_t ytoindex(int32_t p_y);
  // The link under a point of the card: its runs' range and the rectangle
  // they take in card coordinates; false when no link is there.
  bool locatelink(KyPoint p_point, uint32_t &r_start, uint32_t &r_end, KyRectangle &r_rect);
  // The first hilited line's number (the line count when none is).
  uint32_t gethilitedline();
  // A list field: the line under the mouse becomes the only hilited one.
  void trackhilite(int32_t p_x, int32_t p_y);
  // Searches the card's text (mode 1 normal, 2 whole, 3 word, 4 chars, 5
  // string); with p_record the match becomes the found text, resuming
  // after the one found before.
  bool find(KyEvalContext &p_context, uint32_t p_card_id, uint32_t p_mode, const KyStringSlice &p_pattern,
            bool p_record);
  // Reorders the card's lines (styles travel with them) or items (plain
  // text after). The key of each piece comes from p_key_rule.
  using SortKeyRule = bool (*)(KyEvalContext &p_settings, KySortRecord &r_record, uint32_t p_type,
                               const char *p_piece, uint32_t p_length, KyExpression *p_by, char *&r_key_store);
  bool sort(KyEvalContext &p_context, uint32_t p_card_id, bool p_items, uint32_t p_direction, uint32_t p_type,
            KyExpression *p_by, SortKeyRule p_key_rule);

  // Text properties of a byte range of the card's text (field_range*.cpp).
  // Reading answers "mixed" where the text differs inside the range, and
  // with p_effective the field's own value where the range has none.
  // Setting records a refused value's error and changes nothing; a field
  // open on that card is laid out and redrawn unless p_no_redraw. Whole
  // lines make backColor and metadata paragraph properties.
  bool gettextatts(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_result, KyName *p_key,
                   bool p_effective, uint32_t p_start, uint32_t p_end, bool p_whole_lines);
  bool settextatts(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, KyName *p_key,
                   uint32_t p_start, uint32_t p_end, bool p_whole_lines, bool p_no_redraw);
  // The byte range of native character offsets [p_start, p_end) of the
  // card's text, as the chunk layer counts them.
  void charrangetobytes(uint32_t p_part_id, int32_t p_start, int32_t p_end, uint32_t &r_start, uint32_t &r_end);

  // Selection and the clipboard (field_clipboard.cpp). Byte ranges of the
  // open card's text. seltext does nothing (false) unless the field is open
  // with traversalOn; it makes the field the active one. Copy and cut
  // without a selection change nothing; cut sends "textChanged". Paste
  // replaces the selection with the clipboard's text and sends
  // "textChanged", false when the field or its stack may not change or
  // there is no text.
  bool seltext(uint32_t p_start, uint32_t p_end, bool p_focus, bool p_show);
  void dropselection();
  bool copytext();
  bool cuttext();
  bool copyrange(uint32_t p_part_id, uint32_t p_start, uint32_t p_end);
  bool cutrange(uint32_t p_part_id, uint32_t p_start, uint32_t p_end);
  bool deletetext(uint32_t p_start, uint32_t p_end);
  bool pastetext();
  // Kyactivefield when it is a field.
  static KyField *getactive();

  // The mouse (field_mouse.cpp): clicks select under the browse tool
  // when the text can be selected; a locked field gives the click to
  // the message path.
  bool mousedown(uint16_t p_button) override;
  bool mouseup(uint16_t p_button, bool p_released) override;
  bool mousedoubledown(uint16_t p_button) override;
  bool mousedoubleup(uint16_t p_button) override;
  bool mousemove(int16_t p_x, int16_t p_y) override;
  bool rangeatpoint(int32_t p_x, int32_t p_y, bool p_word, bool p_line, uint32_t &r_start, uint32_t &r_end);
  void selecttoclick(int32_t p_x, int32_t p_y);
  bool endmouseselect();

  // Keyboard editing (field_keys.cpp, field_edit.cpp). Key functions are
  // the codes of the key tables; the table rows are a keysym and the
  // functions for none, control, alt and control with alt.
  struct KeyRow {
    uint32_t keysym;
    uint8_t functions[4];
  };
  static uint8_t lookupkey(const KeyRow *p_table, uint32_t p_keysym, uint32_t p_column);
  bool keydown(const char *p_text, uint32_t p_keysym) override;
  void undo(KyUndoRecord *p_record) override;
  void freeundo(KyUndoRecord *p_record) override;
  // Replaces the selection with the text; answers the bytes inserted.
  uint32_t typetext(const KyStringSlice &p_text, uint32_t p_keysym, bool p_utf16);
  // False when there is no focus paragraph, or no selection and p_force
  // is clear.
  bool deleteselection(bool p_force);
  bool deletekey(uint32_t p_function);
  void returnkey();
  void tabkey(const char *p_text);
  void focuskey(uint32_t p_function);
  void movekey(uint32_t p_function);
  void recentrekey();
  // Input-method composition (field_ime.cpp), for the window procedure on
  // the active field: provisional text is typed in between start and stop
  // and comes out again when the composition stops with p_remove.
  void startcomposition();
  // The composition cursor, bytes into the provisional text.
  void setcompositioncursor(uint32_t p_offset);
  // The caret rectangle (card coordinates) at a byte offset of the
  // provisional text (-1: its cursor; the caret before there is any text);
  // false when not composing or the offset lies past the text.
  bool getcompositionrect(KyRectangle32 &r_rect, int32_t p_offset);
  // With p_cancel the window's input method is told to drop its text too.
  void stopcomposition(bool p_remove, bool p_cancel);
  void removecomposition();
  // Marks the provisional text (drawn after the text, before the caret).
  void drawcomposition(KyDrawContext *p_context);
  // Whether the byte range lies inside the provisional text.
  static bool compositioncovers(uint32_t p_start, uint32_t p_end);
  // Replaces [start, end) of the open card's text keeping the undo list;
  // answers the bytes the text took (field_edit.cpp).
  uint32_t replacekeepingundos(uint32_t p_start, uint32_t p_end, const KyStringSlice &p_text, bool p_utf16);
  // A list field's keyboard moves: the hilite goes to the line at the
  // move's offset, and with shift in a multipleHilites field the hilited
  // run stretches from the line where it began (field_keys_list.cpp).
  void movelisthilite(uint32_t p_function);
  // The caret (or the selection's moving end) as a byte index over the
  // open card's text, and placing it there (a selection from p_anchor when
  // it differs).
  uint32_t getcaretindex();
  void selectindices(uint32_t p_anchor, uint32_t p_caret);

  // Styled transfer, drag and drop, and their undo (field_clipboard.cpp,
  // field_drag.cpp). Rings handed in are the field's to splice or free.
  // A ring of copies of the selection (every hilited line of a list);
  // empty without a selection.
  KyParagraphRing copyselection();
  KyParagraphRing copyrangeparagraphs(uint32_t p_start, uint32_t p_end);
  // The selection as styles (a pickled styled-text holder).
  KySharedData *pickleselection();
  // The ring replaces the selection, with an undo record; false (nothing
  // changed) when the field is locked, closed or its stack cantModify.
  bool insertparagraphs(KyParagraphRing p_ring);
  // The selection moves to the destination (an index of the text with the
  // selection), with an undo record; the ring is the selection's copy.
  bool movetext(KyParagraphRing p_ring, uint32_t p_destination);
  // The ring spliced into the open card's text at the index, keeping the
  // undo list.
  bool spliceparagraphs(uint32_t p_index, KyParagraphRing p_ring);
  void undomove(KyUndoRecord *p_record);
  // The board's content as new paragraphs: styles, else unicode or text.
  KyParagraphRing transferparagraphs(KyTransferData *p_board);
  // Dragging the selection out and dropping text in.
  void dragstart() override;
  void trackdrop();
  void showdropcaret(bool p_show);
  // The drop on this field (the destination) from the source, if any, as
  // the dispatcher's drop ends: "dragDrop" here, "dragEnd" to the source.
  void droptext(KyObject *p_source);
  // "internal2": the selection or the drop caret follows a mouse outside
  // the field, scrolling it.
  void autoscroll();
  // The system selection's text pasted at the caret (middle button).
  void pasteselection(const KyStringSlice &p_text);
  // The selected text published as the system selection.
  void publishselection();
  // The arrow over the selection, the I-beam elsewhere.
  // The text cursor while the pointer is over the editable field (the
  // arrow over its selection), a request to the stack that
  // endtextcursor ends when the pointer leaves, the field closes or its
  // text is locked.
  void setcursorshape();
  void endtextcursor();
  void mouseleave() override;
  // A list field's hilites follow a click (shift extends with
  // multipleHilites, control toggles with noncontiguousHilites).
  void clickhilite(uint32_t p_index);
  // The press in progress forgets a field that goes.
  static void forgetclick(KyField *p_field);

 private:
  // A range's properties of the run at its start, flag states and extents
  // (field_range.cpp).
  bool getrangeprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_result, bool p_effective,
                    KyParagraph *p_ring, uint32_t p_start, uint32_t p_end, bool p_whole_lines);
  // field_props.cpp.
  KyExecStatus getfieldprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective);
  KyExecStatus setfieldprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool &r_dirty,
                            bool &r_force);
  KyExecStatus settraversal(KyPropertyCode p_which, KyEvalContext &p_value, bool &r_dirty);
  KyExecStatus setstyleprop(KyEvalContext &p_value, bool &r_dirty);
  KyExecStatus settabsprop(KyPropertyCode p_which, KyEvalContext &p_value);
  KyExecStatus setsharedtext(KyEvalContext &p_value, bool &r_dirty);
  void afterchange(int32_t p_old_h, int32_t p_old_v, bool p_force);
  void syncscrollbarflags();
  void destroyscrollbar(KyControl *&x_bar, uint32_t p_linked_bit);

  // After an edit of the open card's text starting in p_first: lays out
  // and redraws what changed (field_chunk.cpp).
  // p_old_*: the first paragraph's measures before the edit.
  void redrawedit(KyParagraph *p_first, int32_t p_first_y, bool p_restructured, int32_t p_old_height,
                  int32_t p_old_width, int32_t p_old_ascent, int32_t p_old_descent);

  uint32_t currentcardid();
  uint32_t outermostid();
  // The vertical offset remembered for a card (with a vertical scrollbar).
  void storescroll(uint32_t p_card_id);
  bool findscroll(uint32_t p_card_id, int32_t &r_offset) const;

  KyCardData *m_card_texts = nullptr;
  KyCardData *m_previous_record = nullptr;
  // Remembered vertical offsets by card id (owned, KyMemoryResizeArray).
  struct CardScroll {
    uint32_t card_id;
    int32_t offset;
  };
  KyOwnedBlock<CardScroll> m_card_scrolls;
  size_t m_card_scroll_count = 0;
  KyParagraph *m_paragraphs = nullptr;
  KyParagraph *m_previous_paragraphs = nullptr;
  int32_t m_hscroll = 0;
  int32_t m_vscroll = 0;
  int32_t m_text_height_sum = 0;
  uint16_t m_text_width = 0;
  // Paragraphs as wide as m_text_width (0: not known), so an edit that
  // narrows one of several widest lays nothing else out.
  uint32_t m_widest_count = 0;
  int16_t m_first_indent = 0;
  uint16_t m_line_ascent = 0;
  uint16_t m_line_descent = 0;
  uint16_t m_fixed_height = 0;
  uint16_t m_found_length = 0;
  uint16_t m_scrollbar_width = kKyFieldDefaultScrollbarWidth;
  uint16_t m_tab_count = 0;
  KyOwnedBlock<uint16_t> m_tabs;
  KyParagraph *m_top_paragraph = nullptr;
  int32_t m_top_y = kKyFieldDefaultMargin;
  KyParagraph *m_focus_paragraph = nullptr;
  int32_t m_focus_y = kKyFieldDefaultMargin;
  // The chunk cursor (field_cursor.cpp): the paragraph last located with the
  // bytes, characters and lines before it, so the next walk over the same
  // ring starts there when that is closer than the first paragraph. It
  // holds while no paragraph anywhere changed since it was taken.
 public:
  enum class KyFieldSeek { kByte, kChar, kLine };
  struct KyFieldCursor {
    const KyParagraph *ring = nullptr;
    KyParagraph *paragraph = nullptr;
    uint32_t byte = 0;
    uint32_t chars = 0;
    uint32_t line = 0;  // from 0
    uint64_t changes = 0;
  };
  // The paragraph holding p_target (a byte index, a character offset or a
  // line from 0), or the last one when the text ends first; r_at tells
  // what lies before it.
  KyParagraph *seek(KyParagraph *p_ring, KyFieldSeek p_by, uint32_t p_target, KyFieldCursor &r_at);
  // After an edit that changed nothing before r_at's paragraph.
  void keepcursor(const KyFieldCursor &p_at);

 private:
  KyFieldCursor m_cursor;
  KyParagraph *m_start_paragraph = nullptr;
  int32_t m_start_y = kKyFieldDefaultMargin;
  KyParagraph *m_end_paragraph = nullptr;
  int32_t m_found_index = 0;
  KyControl *m_vscrollbar = nullptr;  // owned unless linked
  KyControl *m_hscrollbar = nullptr;
  KyOwnedBlock<char> m_label;
  KyFont *m_text_font = nullptr;  // owned reference, while open
  uint8_t m_relayout_pending : 1;
  // The drawn scrollbars: their places and values, kept for controls too.
  KyFieldScrollbar m_hbar;
  KyFieldScrollbar m_vbar;
  KyExecStatus scrollby(int32_t p_delta, bool p_redraw, bool p_vertical);
  KyRectangle getvisiblerect();
  void drawgrid(KyDrawContext *p_context, const KyRectangle &p_content, int32_t p_text_end, int32_t p_last_height);
  void drawruledlines(KyDrawContext *p_context, const KyRectangle &p_area, int32_t p_text_x, int32_t p_text_width);
  void drawscrollbars(KyDrawContext *p_context, const KyRectangle &p_dirty);
  // A caret rectangle of a paragraph (its coordinates, the paragraph at
  // the offset) made taller and moved into card coordinates.
  KyRectangle32 caretincard(const KyRectangle32 &p_caret, int32_t p_offset);
  // Scrolls so that the caret rectangle (card coordinates) shows; it
  // follows the scroll.
  void scrollcaretintoview(KyRectangle32 &x_caret);

  // Whether the card's text is the one the open field shows (card 0: the
  // current card's).
  bool showscard(uint32_t p_card_id);
};

// The one text caret of the runtime: its rectangle in card coordinates,
// the field showing it (none while hidden), the blink phase, and the x
// line moves keep, in the focus paragraph's coordinates.
struct KyFieldCaret {
  int16_t x;
  int16_t y;
  uint16_t width;
  uint16_t height;
  KyField *field;
  bool shown;
  int32_t remembered_x;
};
extern KyFieldCaret Kyfieldcaret;

// The one input-method composition of the runtime, in the active field:
// composing, the provisional text's first byte in the open card's text and
// its length (0: none yet), and the composition cursor inside it.
struct KyFieldComposition {
  bool composing;
  uint32_t start;
  uint16_t length;
  uint16_t cursor;
};
extern KyFieldComposition Kyfieldcomposition;

// A dotted line of one pixel on, one off from its start, put as pixels (a
// dash pattern that short comes out solid on pixel-snapped strokes), in the
// context's fill, only where it meets the clip.
void KyFieldDrawDots(KyDrawContext *p_context, int64_t p_x, int64_t p_y, int64_t p_length, bool p_horizontal,
                     const KyRectangle &p_clip);

// The field of a control record, parent p_parent; null when out of memory.
KyControl *KyFieldNew(KyObject *p_parent);

// The value takes the bytes appended (empty when there are none).
void KyFieldGrabBytes(KyEvalContext &r_value, KyGrowableBytes &x_bytes);

// Menu stacks number a field item by its hilited line.
class KyFieldMenuItems : public KyMenuItemFields {
 public:
  uint32_t hilitedline(KyObject *p_field) override;
};

#endif
