// KyBlock: a run, one stretch of a paragraph's text with one set of
// character attributes, and the character-level work of the text model:
// stepping by characters, white space and tabs, widths with tab stops, and
// how much of a run fits into a width. Also the stack-file record that
// follows its paragraph (tags 13 and 27).
//
// Invariants:
// - index + size never passes the paragraph's length; a UTF-16 run's size
//   is even and its units are in host order in memory.
// - atts exists only while an attribute bit (kKyBlockAttributeMask) is set.
// - The tab bit says whether the run's text holds a tab; it is recomputed
//   whenever the range changes.
// - While open (opened > 0) the run holds a font reference.
//
// Main thread only.
#ifndef KY_TEXT_BLOCK_H
#define KY_TEXT_BLOCK_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/list_node.h"
#include "core/screen_types.h"
#include "script/keyword_codes.h"

struct KyName;
struct KyFont;
struct KyStream;
struct KyCharStyle;
struct KyDrawContext;
class KyObject;
class KyParagraph;

enum : uint32_t {
  kKyBlockFlagFontIndex = 0x00000008,
  kKyBlockFlagForeColor = 0x00004000,
  kKyBlockFlagMetadata = 0x00008000,
  kKyBlockFlagShift = 0x00010000,
  kKyBlockFlagBackColor = 0x00020000,
  kKyBlockFlagForeColorName = 0x00040000,
  kKyBlockFlagHasTab = 0x00080000,
  kKyBlockFlagBackColorName = 0x00100000,
  kKyBlockFlagLinkText = 0x00200000,
  kKyBlockFlagImageSource = 0x00400000,
  kKyBlockFlagFlagged = 0x00800000,
  kKyBlockFlagFontName = 0x01000000,
  kKyBlockFlagFontSize = 0x02000000,
  kKyBlockFlagFontStyle = 0x04000000,
  kKyBlockFlagLinkHilite = 0x08000000,
  kKyBlockFlagVisited = 0x10000000,
  kKyBlockFlagUnicode = 0x20000000,
  kKyBlockFontMask = 0x07000000,
  kKyBlockAttributeMask = 0x0763C000,
  kKyBlockMergeMask = 0x3FA3C000,
  kKyBlockVisibleMergeMask = 0x2723C000,
};

// Property codes of the run setter that the keyword table has no entry for.
enum : uint16_t {
  kKyBlockSetStyleKindOn = 299,
  kKyBlockSetStyleKindOff = 300,
};

struct KyBlockAttrs {
  KyBlockAttrs() = default;
  KyBlockAttrs(const KyBlockAttrs &) = delete;
  KyBlockAttrs &operator=(const KyBlockAttrs &) = delete;
  ~KyBlockAttrs();
  std::unique_ptr<KyColor> fore_color;
  std::unique_ptr<KyColor> back_color;
  KyName *link_text = nullptr;
  KyName *image_source = nullptr;
  KyName *metadata = nullptr;
  KyObject *image = nullptr;  // found for the image source while open; not owned
  int16_t image_x = 0;        // where the image was last drawn
  int16_t image_y = 0;
  KyName *font_name = nullptr;
  uint16_t font_size = 0;
  uint16_t font_style = 0;
  int16_t shift = 0;
};

class KyBlock : public KyListNode {
 public:
  KyBlock() = default;
  explicit KyBlock(const KyBlock &p_other);
  ~KyBlock() override;

  KyBlock *next() const { return static_cast<KyBlock *>(KyListNode::next()); }
  KyBlock *prev() const { return static_cast<KyBlock *>(KyListNode::previous()); }

  void setparent(KyParagraph *p_parent) { m_parent = p_parent; }
  KyParagraph *getparent() const { return m_parent; }
  uint32_t getflags() const { return m_flags; }
  bool getflag(uint32_t p_flag) const { return (m_flags & p_flag) != 0; }
  void setflag(uint32_t p_flag, bool p_on) { m_flags = p_on ? (m_flags | p_flag) : (m_flags & ~p_flag); }
  bool isunicode() const { return getflag(kKyBlockFlagUnicode); }
  void setunicode(bool p_on) { setflag(kKyBlockFlagUnicode, p_on); }
  const KyBlockAttrs *getatts() const { return m_atts.get(); }

  void open(KyFont *p_field_font);
  void close();
  bool isopen() const { return m_opened != 0; }
  KyFont *getfont() const { return m_font; }

  // Stack-file record. Load is given the file's version text; the caller
  // has read the tag.
  int load(KyStream *p_stream, const char *p_version, bool p_tag27);
  int save(KyStream *p_stream);
  uint32_t getextlength() const;

  // Range and text.
  uint16_t getindex() const { return m_index; }
  uint16_t getsize() const { return m_size; }
  uint32_t getend() const { return uint32_t(m_index) + m_size; }
  void setrange(uint16_t p_index, uint16_t p_size);
  void moverange(int32_t p_delta_index, int32_t p_delta_size);
  // A copy with the same attributes takes [p_index, end) and follows this
  // run; answers it (null when memory runs out, nothing changed).
  KyBlock *split(uint16_t p_index);
  uint32_t unitsize() const { return isunicode() ? 2 : 1; }
  uint32_t nextcharsize(uint32_t p_index) const;
  uint32_t prevcharsize(uint32_t p_index) const;
  uint32_t alignindex(uint32_t p_index, bool p_forward) const;
  // The code point at a paragraph index, from the run that holds it; -1
  // when none does.
  int32_t getcharat(uint32_t p_index) const;
  KyBlock *nextchar(uint32_t &x_index);
  KyBlock *prevchar(uint32_t &x_index);
  bool ischar(uint32_t p_index, uint32_t p_char) const;
  bool isspace(uint32_t p_index) const;
  // The index just after the run's first vertical tab.
  bool findverticaltab(uint32_t &r_index) const;
  // The byte offset of the first unit of the text (in the run's encoding)
  // that is the character.
  bool findchar(const char *p_text, uint32_t p_length, uint32_t p_char, uint32_t &r_offset) const;

  // Attributes (property codes of the keyword table).
  bool setatts(uint16_t p_property, const char *p_text, uint32_t p_number);
  void setforecolor(const KyColor *p_color);
  void setbackcolor(const KyColor *p_color);
  void setshift(int16_t p_shift);
  bool hasfont() const { return (m_flags & kKyBlockFontMask) != 0; }
  // Own values: whether the run has the attribute, and its value.
  bool getfontname(KyName *&r_name) const {
    return own(kKyBlockFlagFontName, m_atts ? m_atts->font_name : nullptr, r_name);
  }
  bool getsize(uint16_t &r_size) const { return own(kKyBlockFlagFontSize, m_atts ? m_atts->font_size : 0, r_size); }
  bool getstyle(uint16_t &r_style) const {
    return own(kKyBlockFlagFontStyle, m_atts ? m_atts->font_style : 0, r_style);
  }
  bool getshift(int16_t &r_shift) const { return own(kKyBlockFlagShift, m_atts ? m_atts->shift : 0, r_shift); }
  bool getforecolor(const KyColor *&r_color) const {
    return own(kKyBlockFlagForeColor, m_atts ? m_atts->fore_color.get() : nullptr, r_color);
  }
  bool getbackcolor(const KyColor *&r_color) const {
    return own(kKyBlockFlagBackColor, m_atts ? m_atts->back_color.get() : nullptr, r_color);
  }
  // The mark of a link the mouse is pressed on.
  void sethilite(bool p_on) { setflag(kKyBlockFlagLinkHilite, p_on); }
  // The effective face (borrowed), size and style: the container's where the
  // run has no part of its own.
  void getfontattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) const;
  KyName *getlinktext() const { return m_atts ? m_atts->link_text : nullptr; }
  KyName *getimagesource() const { return m_atts ? m_atts->image_source : nullptr; }
  KyName *getmetadata() const { return m_atts ? m_atts->metadata : nullptr; }
  bool sameatts(const KyBlock &p_other, bool p_visible_only) const;
  // Releases link text, image source (closing the image) and metadata.
  void clearreferences();
  void freeatts();
  // The exporters' unpacked form (names borrowed), and its inverse, which
  // replaces the run's character attributes (the font resolved anew when
  // open). Import answers false when memory runs out.
  void exportatts(KyCharStyle &r_style);
  bool importatts(const KyCharStyle &p_style);
  // Moves to the new container font; true when the font changed.
  bool changefont(KyFont *p_field_font);
  // The image the run shows while open, or null (the run is then text).
  KyObject *getimage() const { return m_atts ? m_atts->image : nullptr; }
  // Whether the run shows that image; with p_forget it lets go of it.
  bool imagechanged(KyObject *p_image, bool p_forget);

  // Measuring. x is the run's left edge from the line's start.
  float getwidth(float p_x);
  void forgetwidth() { m_width = 0; }
  float measure(float p_x, uint32_t p_start, uint32_t p_size) const;
  float getsubwidth(float p_x, uint32_t p_index) const;
  float gettabwidth(float p_x, uint32_t p_tab_index) const;
  uint16_t getascent() const;
  uint16_t getdescent() const;
  // Whether the run ended the fitting; the break index and whether what
  // went in fits.
  bool fit(float p_x, float p_width, uint32_t &r_break, bool &r_fits);
  uint32_t xtoindex(float p_run_x, float p_x, bool p_exact, bool p_last) const;

  // Drawing (text/paragraph_draw.cpp). Edge flags 1 and 2 draw the left
  // and right side of a box; decoration flags are underline (0x1000),
  // strikeout (0x2000), threedbox (0x800) and box (0x400).
  void draw(KyDrawContext *p_context, float p_x, float p_line_x, int32_t p_baseline, uint32_t p_selection_start,
            uint32_t p_selection_end, uint16_t p_default_style, uint32_t p_edges);
  void drawtext(KyDrawContext *p_context, float p_x, float p_line_x, int32_t p_baseline, uint32_t p_start,
                uint32_t p_size, bool p_opaque, uint32_t p_decorations);

 private:
  template <typename T>
  bool own(uint32_t p_flag, std::common_type_t<T> p_value, T &r_value) const {
    const bool t_own = getflag(p_flag) && m_atts;
    r_value = t_own ? p_value : T{};
    return t_own;
  }
  const char *text() const;
  uint32_t unitat(uint32_t p_index) const;
  void computetab();
  bool needatts();
  void freeattsifempty();
  void openfont(KyFont *p_field_font);
  // The image of the image source, looked up through the container and
  // opened; closing gives it back.
  void resolveimage();
  void closeimage();
  KyFont *containerfont() const;
  float textwidth(const char *p_text, uint32_t p_length) const;
  int32_t codepointafter() const;

  KyParagraph *m_parent = nullptr;
  uint32_t m_flags = 0;
  std::unique_ptr<KyBlockAttrs> m_atts;
  uint16_t m_index = 0;
  uint16_t m_size = 0;
  float m_width = 0;
  uint16_t m_opened = 0;
  KyFont *m_font = nullptr;
};

// Whether a line may break between code points c and d.
bool KyTextIsBreak(int32_t p_c, int32_t p_d);

#endif
