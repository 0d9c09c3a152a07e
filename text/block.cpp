// Runs: characters, attributes, widths, fitting and the run record.
//
// Rules kept here:
// - stepping off a run's end looks at the next non-empty run first, so a
//   step into a UTF-16 run moves a whole unit, never into its middle;
// - a segment for fitting ends after a tab, at a break opportunity, at the
//   paragraph's end or at the run's end; once a segment has fitted, the
//   first one that passes the width ends the fitting and the break before
//   it stands; trailing white space stays on the line;
// - the file record inverts the three font bits under bit 0x8, so a set
//   bit in a file means "inherited"; the flags in memory never change on
//   writing.
#include "text/block.h"

#include <cmath>
#include <cstring>

#include "core/assert.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/scoped_restore.h"
#include "core/stream.h"
#include "core/typed_io.h"
#include "core/unicode.h"
#include "objects/object.h"
#include "objects/text_styles.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "text/font.h"
#include "text/fonts.h"
#include "text/paragraph.h"
#include "text/style_records.h"
#include "text/text_container.h"

namespace {

enum : uint32_t { kVerticalTab = 11, kTab = 9 };

// The no-break spaces U+00A0, U+2007 and U+202F are left out on purpose of the lists, so a run of
// digits held together by them is not treated as white space. Native text stops at the ASCII
// codes; its byte 0xA0 is not a space either.
bool IsSpaceCode(uint32_t c, bool p_utf16) {
  if (c == 32 || (c >= 9 && c <= 13)) return true;
  if (!p_utf16) return false;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x205F || c == 0x3000;
}

// The two halves of a UTF-16 surrogate pair. A pair takes four bytes and is stepped over as one
// character when both halves lie in the same run.
bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A null name counts as success and gives null, so callers can pass optional names straight
// through. On success r_name holds a reference that must be released later.
bool RetainName(KyName *p_name, KyName *&r_name) {
  r_name = nullptr;
  return p_name == nullptr || KyNameRetain(p_name, r_name);
}

// Takes over the caller's reference to p_name without retaining it again. Passing a borrowed name
// here would release it once too often when the slot is cleared.
void ReplaceName(KyName *&x_slot, KyName *p_name) {
  KyNameRelease(x_slot);
  x_slot = p_name;
}

// Six bytes go out, the figure getextlength() counts for a colour. The pixel is not written;
// ReadColor() computes it again from the components.
int WriteColor(const KyColor &p_color, KyStream *p_stream) {
  int t_status = KyStreamWriteUInt16(p_color.red, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(p_color.green, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(p_color.blue, p_stream);
  return t_status;
}

// The pixel is 0xRRGGBB from the components' high bytes, and back.
void ComputePixel(KyColor &x_color) {
  x_color.pixel = (uint32_t(x_color.red >> 8) << 16) | (uint32_t(x_color.green >> 8) << 8) | (x_color.blue >> 8);
}

KyColor ColorFromPixel(uint32_t p_pixel) {
  KyColor t_color{};
  t_color.pixel = p_pixel & 0xFFFFFF;
  // Multiplying by 257 repeats the byte in both halves, 0xAB becoming 0xABAB, so ComputePixel()
  // gets the same pixel back from the high bytes and 0xFF reaches the full 0xFFFF.
  t_color.red = static_cast<uint16_t>(((p_pixel >> 16) & 0xFF) * 257);
  t_color.green = static_cast<uint16_t>(((p_pixel >> 8) & 0xFF) * 257);
  t_color.blue = static_cast<uint16_t>((p_pixel & 0xFF) * 257);
  return t_color;
}

int ReadColor(std::unique_ptr<KyColor> &r_color, KyStream *p_stream) {
  if (!r_color) r_color = KyMakeOwned<KyColor>();
  if (!r_color) return kKyStreamError;
  *r_color = KyColor{};
  int t_status = KyStreamReadUInt16(r_color->red, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(r_color->green, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(r_color->blue, p_stream);
  ComputePixel(*r_color);
  return t_status;
}

// The text is read just to move the stream past it. The owning block takes the buffer whatever the
// status, so a string read in part is freed as well.
int SkipString(KyStream *p_stream) {
  char *t_text = nullptr;
  int t_status = KyStreamReadStringRaw(t_text, 2, p_stream);
  KyOwnedBlock<char> t_skipped(t_text);
  return t_status;
}

// Bytes a name takes in the file: two for an empty or null name, otherwise two plus the text and
// one more byte, with that second part capped at 65535. "abc" gives 2 + 4 = 6. The result feeds
// the length that save() writes and load() checks, so it has to agree with what
// KyStreamWriteName() puts out.
uint32_t NameWrittenSize(KyName *p_name) {
  const uint32_t t_length = p_name != nullptr ? KyNameGetLength(p_name) : 0;
  if (t_length == 0) return 2;
  return 2 + (t_length + 1 > UINT16_MAX ? UINT16_MAX : t_length + 1);
}

}  // namespace

// The four names are counted references and need a release here; the colours are owned pointers
// and go by themselves.
KyBlockAttrs::~KyBlockAttrs() {
  KyNameRelease(link_text);
  KyNameRelease(image_source);
  KyNameRelease(metadata);
  KyNameRelease(font_name);
}

// The flags are copied first, because the body asks this run's own flags which font parts to take.
// Font, image, cached width and open count are not taken from the other run; split() opens the new
// run itself where needed.
KyBlock::KyBlock(const KyBlock &p_other)
    : KyListNode(p_other), m_parent(p_other.m_parent), m_flags(p_other.m_flags), m_index(p_other.m_index),
      m_size(p_other.m_size) {
  // With no record to back them, attribute bits would send readers to a null m_atts, so they are
  // cleared together.
  if (!p_other.m_atts || !needatts()) {
    m_flags &= ~kKyBlockAttributeMask;
    return;
  }
  const KyBlockAttrs &s = *p_other.m_atts;
  KyBlockAttrs &a = *m_atts;
  if (s.fore_color && (a.fore_color = KyMakeOwned<KyColor>())) *a.fore_color = *s.fore_color;
  if (s.back_color && (a.back_color = KyMakeOwned<KyColor>())) *a.back_color = *s.back_color;
  // A colour bit promises a colour object, which save() dereferences without a test. If the object
  // could not be made, the bit has to go too.
  if (!a.fore_color) m_flags &= ~kKyBlockFlagForeColor;
  if (!a.back_color) m_flags &= ~kKyBlockFlagBackColor;
  RetainName(s.link_text, a.link_text);
  RetainName(s.image_source, a.image_source);
  RetainName(s.metadata, a.metadata);
  if (getflag(kKyBlockFlagFontName)) RetainName(s.font_name, a.font_name);
  if (getflag(kKyBlockFlagFontSize)) a.font_size = s.font_size;
  if (getflag(kKyBlockFlagFontStyle)) a.font_style = s.font_style;
  a.shift = s.shift;
}

// An open run holds a font reference and may hold an opened image, so the nested opens are unwound
// before the attributes are freed.
KyBlock::~KyBlock() {
  while (m_opened != 0) close();
  freeatts();
}

const char *KyBlock::text() const { return m_parent != nullptr ? m_parent->m_text.get() : nullptr; }

// p_index is a byte index into the paragraph's text, not a character count. A UTF-16 run may start
// at an odd byte, hence the memcpy instead of a 16-bit read through a cast pointer. The uint8_t
// cast keeps native bytes above 127 from turning into large values by sign extension.
uint32_t KyBlock::unitat(uint32_t p_index) const {
  const char *t_text = text();
  if (!isunicode()) return static_cast<uint8_t>(t_text[p_index]);
  uint16_t t_unit;
  memcpy(&t_unit, t_text + p_index, 2);
  return t_unit;
}

// Caches whether the run holds a tab, which lets measure() take the text in one piece and
// getwidth() trust its cached width. It has to run again after a change of range, and the loop
// bound leaves out a lone last byte of a UTF-16 run.
void KyBlock::computetab() {
  bool t_tab = false;
  const char *t_text = text();
  if (t_text != nullptr)
    for (uint32_t i = m_index; !t_tab && i + unitsize() <= getend(); i += unitsize()) t_tab = unitat(i) == kTab;
  setflag(kKyBlockFlagHasTab, t_tab);
}

bool KyBlock::needatts() {
  if (!m_atts) m_atts = KyMakeOwned<KyBlockAttrs>();
  return m_atts != nullptr;
}

// The flag bits decide, not the fields, so a setter must set its bit before calling this or the
// value just stored is lost. References into *m_atts may dangle afterwards.
void KyBlock::freeattsifempty() {
  if ((m_flags & kKyBlockAttributeMask) == 0) m_atts.reset();
}

// Drops the link, image source and metadata but keeps font, colours and shift. The image is closed
// first, since it was found through the source name about to be released.
void KyBlock::clearreferences() {
  closeimage();
  if (!m_atts) return;
  for (KyName **t_slot : {&m_atts->link_text, &m_atts->image_source, &m_atts->metadata}) ReplaceName(*t_slot, nullptr);
  m_flags &= ~(kKyBlockFlagLinkText | kKyBlockFlagImageSource | kKyBlockFlagMetadata);
  freeattsifempty();
}

void KyBlock::freeatts() {
  closeimage();
  m_atts.reset();
  m_flags &= ~kKyBlockAttributeMask;
}

KyFont *KyBlock::containerfont() const { return m_parent != nullptr ? m_parent->getparentfont() : nullptr; }

// Does nothing if an image is already held, so repeated calls do not open it twice. The open()
// here is paired with the close() in closeimage(), which happens while m_opened is not zero;
// callers therefore resolve images for open runs. The cached width is dropped because the run now
// measures as its image.
void KyBlock::resolveimage() {
  if (!getflag(kKyBlockFlagImageSource) || m_atts->image != nullptr) return;
  KyTextContainer *t_container = m_parent != nullptr ? m_parent->getparent() : nullptr;
  if (t_container == nullptr) return;
  // Hidden images keep their pixels while a run shows them.
  KyScopedRestore<bool> t_buffer(Kybufferhiddenimages, true);
  m_atts->image = t_container->resolveimage(m_atts->image_source);
  if (m_atts->image != nullptr) m_atts->image->open();
  m_width = 0;
}

void KyBlock::closeimage() {
  if (!m_atts || m_atts->image == nullptr) return;
  if (m_opened != 0) m_atts->image->close();
  m_atts->image = nullptr;
  m_width = 0;
}

// Opens nest, and the first one does the work; p_field_font is ignored by the inner ones. Pixels
// are computed here because the setters skip them on a closed run.
void KyBlock::open(KyFont *p_field_font) {
  if (m_opened++ != 0) return;
  openfont(p_field_font);
  resolveimage();
  if (m_atts) {
    for (KyColor *t_color : {m_atts->fore_color.get(), m_atts->back_color.get()})
      if (t_color != nullptr) ComputePixel(*t_color);
  }
  m_width = 0;
}

// An extra close() is harmless, as the count stops at zero.
void KyBlock::close() {
  if (m_opened == 0) return;
  // The image has to go while the count is still 1: closeimage() calls close() on the object just
  // when m_opened is not zero, so after the decrement the object would stay open.
  if (m_opened == 1) closeimage();
  if (--m_opened != 0) return;
  KyFontRelease(m_font);
  m_font = nullptr;
}

// Gives the run a font reference of its own: the field's font, retained, when the run sets no font
// part, otherwise one made from its own parts filled up from the container. If creation fails
// m_font is null.
void KyBlock::openfont(KyFont *p_field_font) {
  KyFont *t_old = m_font;
  m_font = nullptr;
  if (!hasfont()) {
    KyFontRetain(p_field_font);
    m_font = p_field_font;
  } else {
    KyName *t_face = nullptr;
    uint16_t t_size = 0, t_style = 0;
    getfontattrs(t_face, t_size, t_style);
    uint16_t t_flags = KyTextStyleToFontFlags(t_style);
    // The printer flag follows the field's font, so a run with its own face or size is still made
    // for the same kind of output.
    if (KyFontIsPrinterFont(p_field_font)) t_flags |= kKyFontFlagPrinter;
    if (!KyFontCreate(t_face, t_flags, t_size, m_font)) m_font = nullptr;
  }
  // The old font is released last. If the new choice is the same font, releasing it first could
  // destroy it between the two steps.
  KyFontRelease(t_old);
}

bool KyBlock::changefont(KyFont *p_field_font) {
  if (m_opened == 0) return false;
  KyFont *t_old = m_font;
  // The extra reference keeps the old font alive through openfont(). Without it the old font could
  // be freed and a new one placed at the same address, and the comparison below would report no
  // change.
  KyFontRetain(t_old);
  openfont(p_field_font);
  const bool t_changed = m_font != t_old;
  KyFontRelease(t_old);
  if (t_changed) m_width = 0;
  return t_changed;
}

// Parts the run does not set come from the container, or from a default container when there is
// none; the run's own parts then overwrite them. With just a size of 18 set, face and style are
// the container's and the size is 18. The run's own face is handed out without a retain.
void KyBlock::getfontattrs(KyName *&r_face, uint16_t &r_size, uint16_t &r_style) const {
  r_face = nullptr;
  r_size = 0;
  r_style = 0;
  if ((m_flags & kKyBlockFontMask) != kKyBlockFontMask) {
    KyTextContainer t_defaults;
    KyTextContainer *t_container = m_parent != nullptr ? m_parent->getparent() : nullptr;
    (t_container != nullptr ? t_container : &t_defaults)->gettextattrs(r_face, r_size, r_style);
  }
  if (!m_atts) return;
  if (getflag(kKyBlockFlagFontName)) r_face = m_atts->font_name;
  if (getflag(kKyBlockFlagFontSize)) r_size = m_atts->font_size;
  if (getflag(kKyBlockFlagFontStyle)) r_style = m_atts->font_style;
}

// computetab() reads the new range, so the paragraph's text must already hold those bytes. An
// image run stands for a placeholder character, and once its range is empty it loses its
// attributes, or an invisible image would stay behind.
void KyBlock::setrange(uint16_t p_index, uint16_t p_size) {
  m_index = p_index;
  m_size = p_size;
  m_width = 0;
  computetab();
  if (m_size == 0 && getflag(kKyBlockFlagImageSource)) freeatts();
}

void KyBlock::moverange(int32_t p_delta_index, int32_t p_delta_size) {
  // A run never moves before the text's start nor shrinks past empty: the
  // 16-bit fields would wrap to a range far beyond the text.
  KY_ASSERT(int32_t{m_index} + p_delta_index >= 0 && int32_t{m_size} + p_delta_size >= 0);
  m_index = static_cast<uint16_t>(m_index + p_delta_index);
  // A pure move still covers the same characters, so the cached width and the tab flag stay valid
  // and the scan is skipped.
  if (p_delta_size == 0) return;
  m_size = static_cast<uint16_t>(m_size + p_delta_size);
  m_width = 0;
  computetab();
  if (m_size == 0 && getflag(kKyBlockFlagImageSource)) freeatts();
}

// Cuts the run at a byte index and returns the new tail, which carries the same attributes. Bytes
// 10 to 30 cut at 18 leave index 10, size 8 here and index 18, size 12 in the tail. Either end is
// allowed as p_index and makes one side empty. If no copy can be made the result is null and this
// run is unchanged.
KyBlock *KyBlock::split(uint16_t p_index) {
  KY_ASSERT(p_index >= m_index && p_index <= getend());
  std::unique_ptr<KyBlock> t_owned = KyMakeOwned<KyBlock>(*this);
  if (t_owned == nullptr) return nullptr;
  // The end is taken before setrange() shortens this run, as getend() would then give the cut.
  const uint16_t t_end = static_cast<uint16_t>(getend());
  t_owned->setrange(p_index, static_cast<uint16_t>(t_end - p_index));
  setrange(m_index, static_cast<uint16_t>(p_index - m_index));
  // A run of a paragraph joins its ring; a lone run (tests) its own.
  KyBlock *t_tail = t_owned.get();
  if (m_parent != nullptr)
    m_parent->m_runs.insertafter(this, std::move(t_owned));
  else
    splitat(t_owned.release());
  if (m_opened != 0) t_tail->open(m_parent != nullptr ? m_parent->getparentfont() : nullptr);
  return t_tail;
}

// Bytes from p_index to the start of the next character. Units are counted from the run's start,
// not from the text's: in a UTF-16 run starting at 3, index 6 lies in the unit at 5, so the result
// is 1 and the step lands on 7. A surrogate pair counts as four bytes; a lone last byte counts as
// one.
uint32_t KyBlock::nextcharsize(uint32_t p_index) const {
  if (!isunicode()) return 1;
  const uint32_t t_start = p_index - ((p_index - m_index) & 1);
  const uint32_t t_remaining = getend() > t_start ? getend() - t_start : 0;
  if (t_remaining < 2) return 1;
  uint32_t t_size = 2;
  if (t_remaining >= 4 && IsHigh(unitat(t_start)) && IsLow(unitat(t_start + 2))) t_size = 4;
  return t_size - (p_index - t_start);
}

// Bytes from p_index back to the start of the character before it. The run holding byte p_index -
// 1 is looked up first, which passes over empty runs. In a UTF-16 run starting at 0 with a pair in
// bytes 4 to 7, index 8 finds the low half at 6 and the high half at 4, giving 4.
uint32_t KyBlock::prevcharsize(uint32_t p_index) const {
  if (p_index == 0) return 1;
  const KyBlock *r = this;
  const KyBlock *t_first = m_parent != nullptr ? m_parent->m_runs.head() : this;
  while (!(r->m_index <= p_index - 1 && p_index - 1 < r->getend())) {
    if (r == t_first) return 1;
    r = r->prev();
  }
  if (!r->isunicode()) return 1;
  const uint32_t t_unit = (p_index - 1) - ((p_index - 1 - r->m_index) & 1);
  // The high half must lie in the same run, so unitat() is not asked for bytes before the run's
  // start, which may be native text.
  if (t_unit >= uint32_t(r->m_index) + 2 && IsLow(r->unitat(t_unit)) && IsHigh(r->unitat(t_unit - 2)) &&
      t_unit + 2 <= r->getend())
    return p_index - (t_unit - 2);
  return p_index - t_unit;
}

// Moves an index inside a UTF-16 unit to one of its edges, counted from the run's start: with the
// run at 3, index 6 becomes 7 forward or 5 back.
uint32_t KyBlock::alignindex(uint32_t p_index, bool p_forward) const {
  if (!isunicode() || ((p_index - m_index) & 1) == 0) return p_index;
  return p_forward ? p_index + 1 : p_index - 1;
}

// Looks through the neighbouring runs for the one holding p_index and gives -1 beyond the first or
// last. Native bytes are decoded as Windows-1252, so 0x80 gives U+20AC. UTF-16 text gives a single
// unit, so at a surrogate pair the result is the high half, not the combined code point.
int32_t KyBlock::getcharat(uint32_t p_index) const {
  const KyBlock *r = this;
  const KyBlock *t_first = m_parent != nullptr ? m_parent->m_runs.head() : this;
  while (p_index >= r->getend()) {
    if (r->next() == t_first) return -1;
    r = r->next();
  }
  while (p_index < r->m_index) {
    if (r == t_first) return -1;
    r = r->prev();
  }
  if (p_index >= r->getend()) return -1;
  if (!r->isunicode()) return static_cast<int32_t>(KyWindows1252ToUnicode(static_cast<uint8_t>(r->text()[p_index])));
  const uint32_t t_start = p_index - ((p_index - r->m_index) & 1);
  if (r->getend() - t_start < 2) return static_cast<uint8_t>(r->text()[t_start]);
  return static_cast<int32_t>(r->unitat(t_start));
}

// Steps over the character at x_index and returns the run that held it; the new index may equal
// that run's end. Null means the paragraph's end was reached, with x_index unchanged.
KyBlock *KyBlock::nextchar(uint32_t &x_index) {
  KyBlock *r = this;
  KyBlock *t_first = m_parent != nullptr ? m_parent->m_runs.head() : this;
  while (x_index >= r->getend()) {
    if (r->next() == t_first) return nullptr;
    r = r->next();
  }
  // A surrogate pair is one character.
  x_index += r->nextcharsize(x_index);
  return r;
}

KyBlock *KyBlock::prevchar(uint32_t &x_index) {
  if (x_index == 0) return nullptr;
  KyBlock *r = this;
  KyBlock *t_first = m_parent != nullptr ? m_parent->m_runs.head() : this;
  // Runs that start at or after x_index, and empty ones, hold nothing before it. Skipping them
  // makes the step use the unit size of the run that really owns the previous character.
  while (x_index <= r->m_index || r->m_size == 0) {
    if (r == t_first) return nullptr;
    r = r->prev();
  }
  x_index -= r->prevcharsize(x_index);
  return r;
}

// Compares the raw unit, not a decoded character: a native 0x80 matches 0x80 and not U+20AC. An
// index outside the run, or one whose unit would pass its end, gives false.
bool KyBlock::ischar(uint32_t p_index, uint32_t p_char) const {
  if (m_size == 0 || p_index < m_index || p_index + unitsize() > getend()) return false;
  return unitat(p_index) == p_char;
}

bool KyBlock::isspace(uint32_t p_index) const {
  if (m_size == 0 || p_index < m_index || p_index + unitsize() > getend()) return false;
  return IsSpaceCode(unitat(p_index), isunicode());
}

// r_index is set just past the vertical tab, at the first byte of what follows. Without one it is
// left untouched.
bool KyBlock::findverticaltab(uint32_t &r_index) const {
  if (text() == nullptr) return false;
  for (uint32_t i = m_index; i + unitsize() <= getend(); i += unitsize())
    if (unitat(i) == kVerticalTab) {
      r_index = i + unitsize();
      return true;
    }
  return false;
}

// Searches a caller's buffer, not the run's text, but reads it in this run's unit size. r_offset
// is a byte offset from p_text, and an odd last byte of UTF-16 input is not looked at.
bool KyBlock::findchar(const char *p_text, uint32_t p_length, uint32_t p_char, uint32_t &r_offset) const {
  const uint32_t t_unit = unitsize();
  for (uint32_t i = 0; i + t_unit <= p_length; i += t_unit) {
    uint16_t c = static_cast<uint8_t>(p_text[i]);
    if (t_unit == 2) memcpy(&c, p_text + i, 2);
    if (c == p_char) {
      r_offset = i;
      return true;
    }
  }
  return false;
}

// Sets or removes one attribute. An empty text or a zero size or style means "inherit again" and
// clears the bit. The record is made even for a removal and is freed near the end if nothing is
// left in it.
bool KyBlock::setatts(uint16_t p_property, const char *p_text, uint32_t p_number) {
  const bool t_empty = p_text == nullptr || *p_text == '\0';
  const bool t_font_part = p_property == kKyPropertyTextFont || p_property == kKyPropertyTextSize ||
                           p_property == kKyPropertyTextStyle || p_property == kKyBlockSetStyleKindOn ||
                           p_property == kKyBlockSetStyleKindOff;
  if (!needatts()) return false;
  KyBlockAttrs &a = *m_atts;
  // The image belongs to the old source name, so it is closed before that name is replaced. An
  // open run looks up the new one after the switch.
  if (p_property == kKyPropertyImageSource) closeimage();
  switch (p_property) {
    case kKyPropertyLinkText:
    case kKyPropertyImageSource:
    case kKyPropertyMetadata:
    case kKyPropertyTextFont: {
      KyName *t_name = nullptr;
      // Failure returns before ReplaceName(), so the old name stays in its slot with its bit.
      if (!t_empty && !KyNameCreateWithCString(p_text, t_name)) return false;
      const uint32_t t_bit = p_property == kKyPropertyLinkText      ? kKyBlockFlagLinkText
                             : p_property == kKyPropertyImageSource ? kKyBlockFlagImageSource
                             : p_property == kKyPropertyMetadata    ? kKyBlockFlagMetadata
                                                                    : kKyBlockFlagFontName;
      KyName *&t_slot = p_property == kKyPropertyLinkText      ? a.link_text
                        : p_property == kKyPropertyImageSource ? a.image_source
                        : p_property == kKyPropertyMetadata    ? a.metadata
                                                               : a.font_name;
      ReplaceName(t_slot, t_name);
      setflag(t_bit, t_name != nullptr);
      break;
    }
    case kKyPropertyFlagged: setflag(kKyBlockFlagFlagged, p_number == 1); break;
    case kKyPropertyTextSize:
      a.font_size = static_cast<uint16_t>(p_number);
      setflag(kKyBlockFlagFontSize, p_number != 0);
      break;
    case kKyPropertyTextStyle:
      a.font_style = static_cast<uint16_t>(p_number);
      setflag(kKyBlockFlagFontStyle, p_number != 0);
      break;
    case kKyBlockSetStyleKindOn:
    case kKyBlockSetStyleKindOff: {
      // Switching one kind needs a full style to start from. A run that inherits takes the
      // effective style first, so turning on bold over an inherited italic keeps the italic.
      if (!getflag(kKyBlockFlagFontStyle)) {
        KyName *t_face = nullptr;
        uint16_t t_size = 0;
        getfontattrs(t_face, t_size, a.font_style);
      }
      KyTextStyleSetKind(a.font_style, p_number, p_property == kKyBlockSetStyleKindOn);
      // The bit is set even when the style ends up plain: turning off the last inherited kind must
      // override the container, not fall back to it.
      setflag(kKyBlockFlagFontStyle, true);
      break;
    }
    default: break;
  }
  // The record may be freed here, so the reference a must not be used below this point.
  freeattsifempty();
  if (t_font_part && m_opened != 0) changefont(containerfont());
  if (p_property == kKyPropertyImageSource && m_opened != 0) resolveimage();
  m_width = 0;
  return true;
}

// A null colour removes the attribute. Failing to allocate takes the same path, so the bit is
// never left set without an object; importatts() asks for the colour afterwards to tell the two
// apart.
void KyBlock::setforecolor(const KyColor *p_color) {
  if (p_color != nullptr && needatts() && (m_atts->fore_color || (m_atts->fore_color = KyMakeOwned<KyColor>()))) {
    *m_atts->fore_color = *p_color;
    // A closed run may keep a stale pixel, since open() computes it from the components.
    if (m_opened != 0) ComputePixel(*m_atts->fore_color);
    setflag(kKyBlockFlagForeColor, true);
    return;
  }
  if (m_atts) m_atts->fore_color.reset();
  setflag(kKyBlockFlagForeColor, false);
  freeattsifempty();
}

void KyBlock::setbackcolor(const KyColor *p_color) {
  if (p_color != nullptr && needatts() && (m_atts->back_color || (m_atts->back_color = KyMakeOwned<KyColor>()))) {
    *m_atts->back_color = *p_color;
    if (m_opened != 0) ComputePixel(*m_atts->back_color);
    setflag(kKyBlockFlagBackColor, true);
    return;
  }
  if (m_atts) m_atts->back_color.reset();
  setflag(kKyBlockFlagBackColor, false);
  freeattsifempty();
}

// Zero is the same as no shift, so it clears the bit and may free the record.
void KyBlock::setshift(int16_t p_shift) {
  if (p_shift != 0 && needatts()) {
    m_atts->shift = p_shift;
    setflag(kKyBlockFlagShift, true);
    return;
  }
  if (m_atts) m_atts->shift = 0;
  setflag(kKyBlockFlagShift, false);
  freeattsifempty();
}

// Tells whether two runs carry the same attributes under the chosen mask. Names are compared by
// pointer, so equal text counts as equal when both runs hold the same name object.
bool KyBlock::sameatts(const KyBlock &p_other, bool p_visible_only) const {
  const uint32_t t_mask = p_visible_only ? kKyBlockVisibleMergeMask : kKyBlockMergeMask;
  if ((m_flags & t_mask) != (p_other.m_flags & t_mask)) return false;
  // Image runs do not match even each other; two images in a row with the same source must stay
  // two runs, or one would vanish.
  if (getflag(kKyBlockFlagImageSource) || p_other.getflag(kKyBlockFlagImageSource)) return false;
  if (!m_atts || !p_other.m_atts) return !m_atts && !p_other.m_atts;
  const KyBlockAttrs &a = *m_atts;
  const KyBlockAttrs &b = *p_other.m_atts;
  auto same_color = [](const KyColor *x, const KyColor *y) {
    if (x == nullptr || y == nullptr) return x == y;
    // The components are compared and not the pixel, which may be out of date on a closed run.
    return x->red == y->red && x->green == y->green && x->blue == y->blue;
  };
  if (getflag(kKyBlockFlagFontName) && a.font_name != b.font_name) return false;
  if (getflag(kKyBlockFlagFontStyle) && a.font_style != b.font_style) return false;
  if (getflag(kKyBlockFlagFontSize) && a.font_size != b.font_size) return false;
  if (a.link_text != b.link_text || a.metadata != b.metadata) return false;
  if (!same_color(a.fore_color.get(), b.fore_color.get()) || !same_color(a.back_color.get(), b.back_color.get()))
    return false;
  return !getflag(kKyBlockFlagShift) || a.shift == b.shift;
}

// Tells whether the run shows p_image. With p_forget the pointer is dropped without calling
// close() on the object, unlike closeimage(); the source name stays, so a later resolveimage() can
// look it up again.
bool KyBlock::imagechanged(KyObject *p_image, bool p_forget) {
  if (!getflag(kKyBlockFlagImageSource) || m_atts->image == nullptr || m_atts->image != p_image) return false;
  if (p_forget) {
    m_atts->image = nullptr;
    m_width = 0;
  }
  return true;
}

// Fills the style from the run, with set telling which parts are present. The names are lent
// without a retain, so they must be used or retained before the run's attributes change. Colours
// leave as 24-bit pixels, which loses the low bytes: a component of 0x1234 comes back from
// importatts() as 0x1212.
void KyBlock::exportatts(KyCharStyle &r_style) {
  r_style = KyCharStyle{};
  if (!m_atts) return;
  const KyBlockAttrs &a = *m_atts;
  // A closed run's pixels were not computed from its components.
  for (KyColor *t_color : {a.fore_color.get(), a.back_color.get()})
    if (t_color != nullptr && m_opened == 0) ComputePixel(*t_color);
  struct Part {
    uint32_t flag;
    uint16_t bit;
  } const kParts[] = {
      {kKyBlockFlagForeColor, kKyCharStyleTextColor},  {kKyBlockFlagBackColor, kKyCharStyleBackColor},
      {kKyBlockFlagLinkText, kKyCharStyleLinkText},    {kKyBlockFlagImageSource, kKyCharStyleImageSource},
      {kKyBlockFlagMetadata, kKyCharStyleMetadata},    {kKyBlockFlagFontName, kKyCharStyleTextFont},
      {kKyBlockFlagFontStyle, kKyCharStyleTextStyle}, {kKyBlockFlagFontSize, kKyCharStyleTextSize},
      {kKyBlockFlagShift, kKyCharStyleTextShift},
  };
  for (const Part &t_part : kParts)
    if (getflag(t_part.flag)) r_style.set |= t_part.bit;
  if (a.fore_color) r_style.text_color = a.fore_color->pixel & 0xFFFFFF;
  if (a.back_color) r_style.background_color = a.back_color->pixel & 0xFFFFFF;
  r_style.link_text = a.link_text;
  r_style.image_source = a.image_source;
  r_style.metadata = a.metadata;
  if (getflag(kKyBlockFlagFontName)) r_style.text_font = a.font_name;
  if (getflag(kKyBlockFlagFontStyle)) r_style.text_style = a.font_style;
  if (getflag(kKyBlockFlagFontSize)) r_style.text_size = a.font_size;
  if (getflag(kKyBlockFlagShift)) r_style.text_shift = a.shift;
}

// Replaces the run's attributes as a whole: parts missing from p_style are removed, not kept.
// False means out of memory or a name that could not be retained, by which time the old attributes
// are already gone.
bool KyBlock::importatts(const KyCharStyle &p_style) {
  const uint16_t t_set = p_style.set;
  struct Name {
    uint16_t bit;
    uint32_t flag;
    KyName *name;
    KyName *taken;
  } t_names[] = {
      {kKyCharStyleLinkText, kKyBlockFlagLinkText, p_style.link_text, nullptr},
      {kKyCharStyleImageSource, kKyBlockFlagImageSource, p_style.image_source, nullptr},
      {kKyCharStyleMetadata, kKyBlockFlagMetadata, p_style.metadata, nullptr},
      {kKyCharStyleTextFont, kKyBlockFlagFontName, p_style.text_font, nullptr},
  };
  // The style may borrow this run's own names: they are taken before the
  // run lets go of its attributes. An empty name removes the part.
  bool t_taken = true;
  for (Name &t_name : t_names)
    if ((t_set & t_name.bit) != 0 && t_name.name != nullptr && !KyNameIsEmpty(t_name.name))
      t_taken = t_taken && RetainName(t_name.name, t_name.taken);
  // A shift alone needs no record up front, as setshift() makes one when the value is not zero.
  // The other bits need it, because the code below writes to m_atts directly.
  const bool t_need = t_taken && (t_set & ~kKyCharStyleTextShift) != 0;
  freeatts();
  if (!t_taken || (t_need && !needatts())) {
    for (Name &t_name : t_names) KyNameRelease(t_name.taken);
    return false;
  }
  for (Name &t_name : t_names) {
    if (t_name.taken == nullptr) continue;
    KyName *&t_slot = t_name.flag == kKyBlockFlagLinkText      ? m_atts->link_text
                      : t_name.flag == kKyBlockFlagImageSource ? m_atts->image_source
                      : t_name.flag == kKyBlockFlagMetadata    ? m_atts->metadata
                                                               : m_atts->font_name;
    // The reference taken above moves into the slot, so it is not released again here.
    t_slot = t_name.taken;
    setflag(t_name.flag, true);
  }
  if ((t_set & kKyCharStyleTextStyle) != 0 && p_style.text_style != 0) {
    m_atts->font_style = p_style.text_style;
    setflag(kKyBlockFlagFontStyle, true);
  }
  if ((t_set & kKyCharStyleTextSize) != 0 && p_style.text_size != 0) {
    m_atts->font_size = p_style.text_size;
    setflag(kKyBlockFlagFontSize, true);
  }
  // The setters free the record when it is left empty, so they come last.
  auto color = [&](uint16_t p_bit, uint32_t p_pixel, void (KyBlock::*p_setter)(const KyColor *)) {
    if ((t_set & p_bit) == 0) return;
    const KyColor t_color = ColorFromPixel(p_pixel);
    (this->*p_setter)(&t_color);
  };
  color(kKyCharStyleTextColor, p_style.text_color, &KyBlock::setforecolor);
  color(kKyCharStyleBackColor, p_style.background_color, &KyBlock::setbackcolor);
  if ((t_set & kKyCharStyleTextShift) != 0) setshift(p_style.text_shift);
  // A colour the setters could not store is out of memory, not a success.
  const KyColor *t_stored = nullptr;
  const bool t_colors = ((t_set & kKyCharStyleTextColor) == 0 || getforecolor(t_stored)) &&
                        ((t_set & kKyCharStyleBackColor) == 0 || getbackcolor(t_stored));
  // A style may set bits whose values mean "inherit", such as a size of 0 alone. That leaves an
  // empty record, which goes here.
  freeattsifempty();
  if (!t_colors) return false;
  m_width = 0;
  if (m_opened != 0) {
    changefont(containerfont());
    resolveimage();
  }
  return true;
}

// The container's device transform is part of the measurement, so widths match the device drawn
// on. A run without a container is measured with the identity.
float KyBlock::textwidth(const char *p_text, uint32_t p_length) const {
  KyTextContainer *t_container = m_parent != nullptr ? m_parent->getparent() : nullptr;
  const KyGfxAffineTransform t_transform =
      t_container != nullptr ? t_container->getdevicetransform() : KyGfxAffineTransformMakeIdentity();
  return KyFontMeasureTextExact(m_font, p_text, p_length, isunicode(), t_transform);
}

// Width of p_size bytes from p_start, with p_x the place where that piece begins. The position
// matters for tabs. With text 20 wide before a tab, a stop at 50 and p_x of 0, the tab adds 30 and
// the text after it starts at 50. An image run gives the image's width for a piece of whatever
// size above zero.
float KyBlock::measure(float p_x, uint32_t p_start, uint32_t p_size) const {
  if (p_size == 0 || text() == nullptr) return 0;
  if (getimage() != nullptr) return getimage()->getrect().width;
  const uint32_t t_unit = unitsize();
  // A closing vertical tab is a line break and takes no room, so it is cut off before measuring.
  if (p_size >= t_unit && unitat(p_start + p_size - t_unit) == kVerticalTab) p_size -= t_unit;
  const char *t_text = text();
  if (!getflag(kKyBlockFlagHasTab)) return textwidth(t_text + p_start, p_size);
  float t_width = 0;
  uint32_t t_piece = p_start;
  for (uint32_t i = p_start; i + t_unit <= p_start + p_size; i += t_unit) {
    if (unitat(i) != kTab) continue;
    t_width += textwidth(t_text + t_piece, i - t_piece);
    t_width += gettabwidth(p_x + t_width, i);
    t_piece = i + t_unit;
  }
  return t_width + textwidth(t_text + t_piece, p_start + p_size - t_piece);
}

float KyBlock::getwidth(float p_x) {
  if (getimage() != nullptr) return getimage()->getrect().width;
  // Zero stands for "not measured", which is why changes to font, text or image reset m_width to
  // 0. A run with tabs is measured again on each call, since its width depends on p_x.
  if (m_width != 0 && !getflag(kKyBlockFlagHasTab)) return m_width;
  m_width = measure(p_x, m_index, m_size);
  return m_width;
}

// An index past the run's end is cut to the whole run, and one at or before its start gives 0.
float KyBlock::getsubwidth(float p_x, uint32_t p_index) const {
  if (p_index <= m_index) return 0;
  return measure(p_x, m_index, p_index - m_index < m_size ? p_index - m_index : m_size);
}

// Distance from p_x to the tab's target. Without stops the target stays at p_x and the tab is 1
// wide.
float KyBlock::gettabwidth(float p_x, uint32_t p_tab_index) const {
  uint16_t n = 0;
  bool t_table = false;
  const uint16_t *t_stops = m_parent != nullptr ? m_parent->gettabstops(n, t_table) : nullptr;
  float t_target = p_x;
  if (n != 0) {
    const int32_t t_last = t_stops[n - 1];
    // Past the last stop, the gap between the last two repeats; a single stop repeats its own
    // distance from 0, so 50 continues with 100 and 150.
    const int32_t t_step = n == 1 ? t_stops[0] : t_stops[n - 1] - t_stops[n - 2];
    if (t_table) {
      // In table mode the tab's rank in the paragraph picks the stop, not its position. k counts
      // the tabs before it across the runs. With stops 50 and 120, the third tab has k = 2 and
      // goes to 120 + 70 * 1 = 190.
      uint32_t k = 0;
      for (KyBlock *r = m_parent->m_runs.head(); r != nullptr;) {
        if (r->getflag(kKyBlockFlagHasTab))
          for (uint32_t i = r->m_index; i + r->unitsize() <= r->getend() && i < p_tab_index; i += r->unitsize())
            if (r->unitat(i) == kTab) k++;
        r = r->next();
        if (r == m_parent->m_runs.head()) break;
      }
      t_target = k < n ? float(t_stops[k]) : float(t_last + t_step * int32_t(k - n + 1));
    } else {
      bool t_found = false;
      for (uint16_t i = 0; i < n && !t_found; i++)
        if (float(t_stops[i]) > p_x) {
          t_target = t_stops[i];
          t_found = true;
        }
      if (!t_found) {
        // The next repeat lies past p_x: with stops 50 and 120 and p_x at 200, (200 - 120) / 70 is
        // 1, plus 1 is 2, giving 120 + 140 = 260. The test also keeps a step of zero out of the
        // division.
        if (t_step > 0)
          t_target = float(t_last + t_step * ((int32_t(std::ceil(p_x)) - t_last) / t_step + 1));
        else
          t_target = std::trunc(p_x);
      }
    }
  }
  // A tab exactly on its target still gets a width of 1, so it does not collapse to nothing.
  return t_target == p_x ? 1 : t_target - p_x;
}

// A positive shift takes from the ascent and adds to the descent. With a font ascent of 12,
// descent 3 and shift 2 the result is 16 - 2 - 3 = 11, and getdescent() gives 5. The sum is kept
// signed and cut at 0, as a negative value would wrap in the 16-bit result.
uint16_t KyBlock::getascent() const {
  const int32_t t_shift = getflag(kKyBlockFlagShift) && m_atts ? m_atts->shift : 0;
  if (getimage() != nullptr) {
    const int32_t t_height = int32_t(getimage()->getrect().height) - t_shift + 2;
    return static_cast<uint16_t>(t_height < 0 ? 0 : t_height);
  }
  const int32_t t_ascent = (4 * int32_t(KyFontGetAscent(m_font))) / 3 - t_shift - KyFontGetDescent(m_font);
  return static_cast<uint16_t>(t_ascent < 0 ? 0 : t_ascent);
}

uint16_t KyBlock::getdescent() const {
  const int32_t t_shift = getflag(kKyBlockFlagShift) && m_atts ? m_atts->shift : 0;
  // An image stands on the baseline, so it has a descent just when a positive shift pushes it
  // below.
  if (getimage() != nullptr) return static_cast<uint16_t>(t_shift > 0 ? t_shift : 0);
  const int32_t t_descent = int32_t(KyFontGetDescent(m_font)) + t_shift;
  return static_cast<uint16_t>(t_descent < 0 ? 0 : t_descent);
}

// First unit of the next run, for deciding on a break at this run's end. The paragraph's end gives
// -1, which fit() takes as a break; an empty next run gives -2, which allows none, since what
// follows it is not known here.
int32_t KyBlock::codepointafter() const {
  if (m_parent == nullptr || next() == m_parent->m_runs.head()) return -1;
  if (next()->m_size == 0) return -2;
  return next()->getcharat(next()->m_index);
}

// Finds how much of the run fits in p_width. It returns true when the whole run fits, sets r_fits
// when at least one segment does, and r_break to the last break found. With letters 10 wide,
// spaces 5 and a width of 50, "aa bb cc" adds "aa" (20) and " bb" (45), rejects " cc" (70), and
// breaks after "bb" plus its following space, at 6.
bool KyBlock::fit(float p_x, float p_width, uint32_t &r_break, bool &r_fits) {
  if (m_size == 0) {
    // An empty run takes no room, but it counts as fitting text when it is the last run, as in an
    // empty paragraph.
    r_fits = m_parent == nullptr || next() == m_parent->m_runs.head();
    r_break = m_index;
    return true;
  }
  const uint32_t t_end = getend();
  if (getimage() != nullptr) {
    r_break = t_end;
    r_fits = getimage()->getrect().width <= p_width;
    return r_fits;
  }
  float t_total = 0;
  bool t_fitted = false;
  bool t_ended = false;
  r_fits = false;
  r_break = m_index;
  uint32_t t_pos = m_index;
  while (t_pos < t_end) {
    const uint32_t t_segment = t_pos;
    bool t_at_break = false;
    bool t_tab = false;
    for (;;) {
      const int32_t c = getcharat(t_pos);
      t_pos += nextcharsize(t_pos);
      if (c == kTab) {
        t_tab = t_at_break = true;
        break;
      }
      const int32_t d = t_pos < t_end ? getcharat(t_pos) : codepointafter();
      if (d == -1 || KyTextIsBreak(c, d)) {
        t_at_break = true;
        break;
      }
      // The segment ran into the run's end with no break there, so the word goes on in the next
      // run. r_break stays at the earlier break even if the function returns true, and the caller
      // has to go on with the next run.
      if (t_pos >= t_end) break;
    }
    if (t_tab) {
      t_total = std::floor(t_total);
      // t_pos is already past the tab, so one unit is taken off to name the tab itself; table mode
      // counts the tabs before that index.
      t_total += gettabwidth(p_x + t_total, t_pos - unitsize());
    } else {
      t_total += measure(p_x + t_total, t_segment, t_pos - t_segment);
    }
    // Leaving before r_break is updated keeps the earlier break. An over-wide first segment does
    // not leave here: its break is recorded while r_fits stays false, so a caller can still place
    // a word wider than the line.
    if (t_fitted && t_total > p_width) break;
    if (t_at_break) r_break = t_pos;
    if (t_total <= p_width) {
      r_fits = t_fitted = true;
      t_ended = t_pos >= t_end;
    }
    if (t_total >= p_width) break;
  }
  while (r_break < t_end && isspace(r_break)) r_break += nextcharsize(r_break);
  return t_ended;
}

// Maps a distance from the run's left edge to a byte index. Exact mode gives the character under
// p_x, the other mode the nearest edge between characters. With edges at 10 and 20 and p_x at 7,
// exact mode gives the first character, while the midpoints 5 and 15 give the index of the second.
uint32_t KyBlock::xtoindex(float p_run_x, float p_x, bool p_exact, bool p_last) const {
  if (getimage() != nullptr)
    return p_exact || p_x < getimage()->getrect().width / 2.0f ? m_index : m_index + unitsize();
  const float t_start_x = std::trunc(p_run_x);
  uint32_t t_index = m_index;
  float t_previous = 0;
  while (t_index < getend()) {
    const uint32_t t_size = nextcharsize(t_index);
    // Measured from the run's start each time instead of adding up single characters, so a tab is
    // taken at its true position in the run.
    const float w = measure(t_start_x, m_index, t_index + t_size - m_index);
    if (p_exact ? p_x < std::trunc(w) : p_x < std::trunc((t_previous + w) / 2)) return t_index;
    t_previous = w;
    t_index += t_size;
  }
  // Past the last character of a native run that ends before the paragraph does, the index steps
  // back in front of that character: a run of bytes 0 to 10 gives 9. One byte is a whole character
  // in native text alone.
  if (p_last && m_parent != nullptr && getend() != m_parent->m_length && !isunicode() && t_index > m_index)
    t_index -= 1;
  return t_index;
}

// Size of the part of the record that save() writes after the length: flags, font index, colours,
// shift and names. The run's index and size come after that part and are not counted. A run with a
// font, a text colour and the metadata "abc" gives 4 + 2 + 6 + 6 = 18. A new field in save() has
// to be added here as well.
uint32_t KyBlock::getextlength() const {
  uint32_t t_length = 4;
  if ((m_flags & (kKyBlockFontMask | kKyBlockFlagUnicode)) != 0) t_length += 2;
  if (getflag(kKyBlockFlagForeColor)) t_length += 6;
  if (getflag(kKyBlockFlagBackColor)) t_length += 6;
  if (getflag(kKyBlockFlagShift)) t_length += 2;
  if (getflag(kKyBlockFlagLinkText)) t_length += NameWrittenSize(getlinktext());
  if (getflag(kKyBlockFlagImageSource)) t_length += NameWrittenSize(getimagesource());
  if (getflag(kKyBlockFlagMetadata)) t_length += NameWrittenSize(getmetadata());
  return t_length;
}

int KyBlock::save(KyStream *p_stream) {
  // The longer record is needed just for metadata. An older file version gets tag 13, and the
  // metadata bit is cleared below so that the flags do not announce a field that is not there.
  const bool t_tag27 = Kystackfileversion >= 5500 && getflag(kKyBlockFlagMetadata);
  int t_status = KyStreamWriteUInt8(t_tag27 ? 27 : 13, p_stream);
  if (t_status == kKyStreamDone && t_tag27) t_status = KyStreamWriteCompactUInt(getextlength(), p_stream);
  uint32_t t_flags = m_flags & ~(kKyBlockFlagFlagged | kKyBlockFlagVisited);
  if (!t_tag27) t_flags &= ~kKyBlockFlagMetadata;
  // A Unicode run needs the font index even when its font is inherited, because the table entry
  // carries the Unicode mark.
  const bool t_font_index = (m_flags & (kKyBlockFontMask | kKyBlockFlagUnicode)) != 0;
  if (t_font_index) t_flags = (t_flags | kKyBlockFlagFontIndex) ^ kKyBlockFontMask;
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt32(t_flags, p_stream);
  if (t_status == kKyStreamDone && t_font_index) {
    KyName *t_face = nullptr;
    uint16_t t_size = 0, t_style = 0;
    // The table entry holds the effective font, inherited parts included. The inverted bits tell
    // load() which of those parts to leave as inherited.
    getfontattrs(t_face, t_size, t_style);
    t_status = KyStreamWriteUInt16(KyFontTableAdd(t_face, t_style, t_size, isunicode(), true), p_stream);
  }
  if (t_status == kKyStreamDone && getflag(kKyBlockFlagForeColor)) t_status = WriteColor(*m_atts->fore_color, p_stream);
  if (t_status == kKyStreamDone && getflag(kKyBlockFlagBackColor)) t_status = WriteColor(*m_atts->back_color, p_stream);
  if (t_status == kKyStreamDone && getflag(kKyBlockFlagShift))
    t_status = KyStreamWriteInt16(m_atts->shift, p_stream);
  if (t_status == kKyStreamDone && getflag(kKyBlockFlagLinkText))
    t_status = KyStreamWriteName(m_atts->link_text, 2, p_stream);
  if (t_status == kKyStreamDone && getflag(kKyBlockFlagImageSource))
    t_status = KyStreamWriteName(m_atts->image_source, 2, p_stream);
  if (t_status == kKyStreamDone && t_tag27) t_status = KyStreamWriteName(m_atts->metadata, 2, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(m_index, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamWriteUInt16(m_size, p_stream);
  return t_status;
}

// Reads what save() wrote after the tag byte, in the same order. Flags keep their file meaning
// until the very end, so a font bit tested in between means "inherited". An early return leaves
// them that way; they are ready for use just after kKyStreamDone.
int KyBlock::load(KyStream *p_stream, const char *p_version, bool p_tag27) {
  int64_t t_end = -1;
  int t_status = kKyStreamDone;
  if (p_tag27) {
    uint32_t t_length = 0;
    t_status = KyStreamReadCompactUInt(t_length, p_stream);
    if (t_status != kKyStreamDone) return t_status;
    t_end = KyStreamTell(p_stream) + int64_t(t_length);
  }
  t_status = KyStreamReadUInt32(m_flags, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  if (!p_tag27) m_flags &= ~kKyBlockFlagMetadata;
  // Flagged and visited are marks of this session; a file never carries
  // them (the writer clears both), so a set bit read is dropped too.
  m_flags &= ~(kKyBlockFlagFlagged | kKyBlockFlagVisited);
  if (!needatts()) return kKyStreamError;
  KyBlockAttrs &a = *m_atts;
  // Three characters are compared, so "1.3" with a further suffix still counts as 1.3 and has the
  // inline font. A null version is taken as the newest form.
  const bool t_new_fonts = p_version == nullptr || strncmp(p_version, "1.3", 3) > 0;
  const bool t_before_2 = p_version != nullptr && strncmp(p_version, "2.0", 3) < 0;
  if (getflag(kKyBlockFlagFontIndex)) {
    if (t_new_fonts) {
      uint16_t t_index = 0;
      t_status = KyStreamReadUInt16(t_index, p_stream);
      if (t_status != kKyStreamDone) return t_status;
      KyName *t_face = nullptr;
      uint16_t t_style = 0, t_size = 0;
      bool t_unicode = false;
      KyFontTableLookup(t_index, t_face, t_style, t_size, t_unicode);
      // A clear bit means the run sets this part itself, so it is taken from the table; parts
      // marked as inherited are left alone.
      if (!getflag(kKyBlockFlagFontName) && t_face != nullptr && !RetainName(t_face, a.font_name))
        return kKyStreamError;
      if (!getflag(kKyBlockFlagFontSize)) a.font_size = t_size;
      if (!getflag(kKyBlockFlagFontStyle)) a.font_style = t_style;
    } else {
      // Old files carry the font inline; it is read and kept as inherited.
      t_status = SkipString(p_stream);
      uint16_t t_ignored = 0;
      if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_ignored, p_stream);
      if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(t_ignored, p_stream);
      if (t_status != kKyStreamDone) return t_status;
      // With the three bits set, the inversion at the end clears them, which makes the old run
      // inherit its whole font.
      m_flags |= kKyBlockFontMask;
    }
  }
  if (getflag(kKyBlockFlagForeColor)) {
    t_status = ReadColor(a.fore_color, p_stream);
    if (t_status == kKyStreamDone && getflag(kKyBlockFlagForeColorName)) t_status = SkipString(p_stream);
    m_flags &= ~kKyBlockFlagForeColorName;
    if (t_status != kKyStreamDone) return t_status;
  }
  if (getflag(kKyBlockFlagBackColor)) {
    t_status = ReadColor(a.back_color, p_stream);
    // Before version 2.0 the name follows the background colour whether or not its bit is set;
    // skipping it keeps the following fields in place.
    if (t_status == kKyStreamDone && (t_before_2 || getflag(kKyBlockFlagBackColorName))) t_status = SkipString(p_stream);
    m_flags &= ~kKyBlockFlagBackColorName;
    if (t_status != kKyStreamDone) return t_status;
  }
  if (getflag(kKyBlockFlagShift) && (t_status = KyStreamReadInt16(a.shift, p_stream)) != kKyStreamDone)
    return t_status;
  if (getflag(kKyBlockFlagLinkText) && (t_status = KyStreamReadName(a.link_text, 2, p_stream)) != kKyStreamDone)
    return t_status;
  if (getflag(kKyBlockFlagImageSource) &&
      (t_status = KyStreamReadName(a.image_source, 2, p_stream)) != kKyStreamDone)
    return t_status;
  if (getflag(kKyBlockFlagMetadata) && (t_status = KyStreamReadName(a.metadata, 2, p_stream)) != kKyStreamDone)
    return t_status;
  if (p_tag27) {
    // A length shorter than what was read is damage, not a step back.
    if (KyStreamTell(p_stream) > t_end) return kKyStreamError;
    // Extra bytes inside the stated length are skipped, so a record with added fields can still be
    // read up to its index and size.
    if (KyStreamTell(p_stream) != t_end && (t_status = KyStreamSeekAbsolute(p_stream, t_end)) != kKyStreamDone)
      return t_status;
  }
  t_status = KyStreamReadUInt16(m_index, p_stream);
  if (t_status == kKyStreamDone) t_status = KyStreamReadUInt16(m_size, p_stream);
  if (t_status != kKyStreamDone) return t_status;
  // Turns the font bits back from "inherited" to "set here". Without a font index there are no
  // values behind them, so they are cleared.
  if (getflag(kKyBlockFlagFontIndex))
    m_flags = (m_flags & ~kKyBlockFlagFontIndex) ^ kKyBlockFontMask;
  else
    m_flags &= ~kKyBlockFontMask;
  if (!getflag(kKyBlockFlagFontName)) ReplaceName(a.font_name, nullptr);
  freeattsifempty();
  return kKyStreamDone;
}

// Decides whether a line may break between two neighbouring characters. In "a b" the break lies
// before the space and not after it, and a row of white space is not divided. Latin letters side
// by side give no break. Just codes below 256 count as white here, and a negative p_d gives false,
// so fit() tests for the paragraph's end itself.
bool KyTextIsBreak(int32_t p_c, int32_t p_d) {
  auto white = [](int32_t x) { return x >= 0 && x < 256 && IsSpaceCode(uint32_t(x), false); };
  if (white(p_c) && white(p_d)) return false;
  if (!white(p_c) && white(p_d)) return true;
  const bool t_ideograph = (p_c >= 0xE01 && KyUnicodeIsNoSpaceScript(uint32_t(p_c))) ||
                           (p_d >= 0xE01 && KyUnicodeIsNoSpaceScript(uint32_t(p_d)));
  if (!t_ideograph || p_c < 0 || p_d < 0) return false;
  // For scripts written without spaces a break is allowed unless one side forbids it: bit 2 in the
  // class of the first character bars a break after it, bit 1 in that of the second bars one
  // before it.
  return (KyUnicodeGetLineBreakClass(uint32_t(p_c)) & 2) == 0 && (KyUnicodeGetLineBreakClass(uint32_t(p_d)) & 1) == 0;
}
