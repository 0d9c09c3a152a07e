/*
 * Keeps an EPS document as text with the geometry read from its comments, and moves it between
 * streams, scripts and the screen. New text enters through import or the PostScript property; both
 * run parsepostscript, which may shorten the text and sets the box and page list. After that,
 * import sizes the rectangle from the box and the scales, while the property keeps the rectangle
 * and refits the scales. load does no parsing: it takes box, scales and pages from the record, in
 * the order save wrote them. The two points-per-pixel values are shared by all EPS objects and
 * must be set before any size or scale is worked out.
 */
#include "controls/eps.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/cstring.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/names.h"
#include "core/number_text.h"
#include "core/screen.h"
#include "core/stream.h"
#include "core/text_utils.h"
#include "core/typed_io.h"
#include "graphics/draw_context.h"
#include "objects/card.h"
#include "objects/custom_properties.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "script/keyword_codes.h"

// Leaves the calling function with the status unless it is kKyStreamDone, so an end of stream
// counts as a failure here too. The do/while makes it one statement, which lets it follow an if
// without braces.
#define KY_EPS_TRY(p_expression)                            \
  do {                                                      \
    int t_try_status = (p_expression);                      \
    if (t_try_status != kKyStreamDone) return t_try_status; \
  } while (false)

// 72 points over 96 pixels gives 0.75, which stays in force as long as no screen exists.
double Kyepspointsperpixelh = 0.75;
double Kyepspointsperpixelv = 0.75;

namespace {

// The box assumed for a document without a readable bounding box: 8.5 by 11 inches at 72 points an
// inch.
constexpr uint16_t kLetterWidth = 612;
constexpr uint16_t kLetterHeight = 792;

// Points per pixel of one screen dimension; a screen that reports no size
// counts as 96 pixels an inch.
double PointsPerPixel(uint16_t p_millimetres, uint16_t p_pixels) {
  if (p_millimetres == 0 || p_pixels == 0) return 72.0 / 96.0;
  // Millimetres become points through 25.4 mm and 72 points an inch. A screen 508 mm and 1920
  // pixels wide is 20 inches or 1440 points, so 0.75 points a pixel.
  return p_millimetres * 72.0 / (p_pixels * 25.4);
}

void ComputePointsPerPixel() {
  // Without a screen the shared values stay as they are instead of being reset.
  if (Kyscreen == nullptr) return;
  Kyepspointsperpixelh = PointsPerPixel(Kyscreen->getwidthmm(), Kyscreen->getwidth());
  Kyepspointsperpixelv = PointsPerPixel(Kyscreen->getheightmm(), Kyscreen->getheight());
}

// The first caseless match of the needle in [p_from, p_length), or -1.
int64_t FindCaseless(const char *p_text, uint32_t p_length, uint32_t p_from, const char *p_needle) {
  const size_t t_needle = strlen(p_needle);
  // With this check and the size_t sum in the loop, a match is tried only where the whole needle
  // fits in the text.
  if (p_text == nullptr || t_needle == 0 || p_length < t_needle) return -1;
  for (uint32_t i = p_from; i + t_needle <= p_length; i++) {
    // A NUL inside the text is just a mismatch, so binary data does not end the search. The
    // callers' needles begin with a newline, so they match only comments that follow one, not a
    // comment on the very first line.
    if (strncasecmp(p_text + i, p_needle, t_needle) == 0) return i;
  }
  return -1;
}

uint32_t LittleEndian32(const uint8_t *p_bytes) {
  // Each byte is widened to unsigned 32 bits before its shift, as shifting a promoted int by 24
  // could reach the sign bit. Bytes 1E 00 00 00 give 30.
  return uint32_t{p_bytes[0]} | uint32_t{p_bytes[1]} << 8 | uint32_t{p_bytes[2]} << 16 | uint32_t{p_bytes[3]} << 24;
}

// A number in the text from p_at: blanks, then a decimal float.
bool ReadNumber(const char *p_text, uint32_t p_length, uint32_t &x_at, double &r_value) {
  while (x_at < p_length && (p_text[x_at] == ' ' || p_text[x_at] == '\t')) x_at++;
  uint32_t t_end = x_at;
  // This gathers any run of characters a number may hold, and strtod then decides where the number
  // really ends. Newlines are not among the skipped blanks, so a number is not looked for on the
  // next line.
  while (t_end < p_length && (isdigit(static_cast<unsigned char>(p_text[t_end])) || p_text[t_end] == '.' ||
                              p_text[t_end] == '-' || p_text[t_end] == '+' || p_text[t_end] == 'e' ||
                              p_text[t_end] == 'E'))
    t_end++;
  if (t_end == x_at) return false;
  char t_number[64];
  // The text is copied because strtod needs a NUL-terminated string; a run longer than 63
  // characters is read from its first 63.
  const uint32_t t_size = t_end - x_at < sizeof(t_number) - 1 ? t_end - x_at : sizeof(t_number) - 1;
  memcpy(t_number, p_text + x_at, t_size);
  t_number[t_size] = '\0';
  char *t_stop = nullptr;
  r_value = strtod(t_number, &t_stop);
  if (t_stop == t_number) return false;
  // Only what strtod used is consumed: "10-20" is gathered whole but read as 10, leaving x_at at
  // "-20" for the next call.
  x_at += static_cast<uint32_t>(t_stop - t_number);
  return true;
}

int16_t ToInt16(double p_value) {
  // Written as a negated test so that a NaN also ends here instead of reaching the cast, which is
  // undefined for values out of range.
  if (!(p_value > -32768.0)) return -32768;
  if (p_value > 32767.0) return 32767;
  return static_cast<int16_t>(p_value);
}

uint16_t ToUInt16(double p_value) {
  // Zero, negative values and NaN give 0, so a bounding box with its corners swapped ends with an
  // extent of 0, which computescales then leaves out.
  if (!(p_value > 0.0)) return 0;
  if (p_value > 65535.0) return 65535;
  return static_cast<uint16_t>(p_value);
}

}  // namespace

KyEPS::KyEPS()
    : m_length(0),
      m_x_scale(0.5),
      m_y_scale(0.5),
      m_angle(0),
      m_x_offset(0),
      m_y_offset(0),
      m_x_extent(kLetterWidth),
      m_y_extent(kLetterHeight),
      m_current_page(1),
      m_page_count(0) {
  m_flags |= kKyEPSFlagRetainPostScript;
  // Must come before sizetobox, which divides by these values. With 0.75 points a pixel, the
  // default box and scales give 612 * 0.5 / 0.75 = 408 by 528 pixels.
  ComputePointsPerPixel();
  KyCStringClone("", m_postscript);
  KyCStringClone("", m_prolog);
  sizetobox();
}

KyEPS::KyEPS(const KyEPS &p_source)
    : KyControl(p_source),
      m_length(p_source.m_length),
      m_x_scale(p_source.m_x_scale),
      m_y_scale(p_source.m_y_scale),
      m_angle(p_source.m_angle),
      m_x_offset(p_source.m_x_offset),
      m_y_offset(p_source.m_y_offset),
      m_x_extent(p_source.m_x_extent),
      m_y_extent(p_source.m_y_extent),
      m_current_page(p_source.m_current_page),
      m_page_count(0) {
  ComputePointsPerPixel();
  void *t_copy = nullptr;
  // Length and text are kept in step: if there is no text or the copy fails, the length taken over
  // in the initialiser list falls back to 0.
  if (p_source.m_postscript != nullptr && KyMemoryAllocateCopy(p_source.m_postscript.get(), m_length + 1, t_copy))
    m_postscript.reset(static_cast<char *>(t_copy));
  else
    m_length = 0;
  if (p_source.m_prolog != nullptr) KyCStringClone(p_source.m_prolog.get(), m_prolog);
  // The count starts at 0 and is set only once the offsets are copied, so a failed allocation
  // leaves a copy without pages rather than a count with no array.
  if (p_source.m_page_count != 0 &&
      KyMemoryAllocateCopy(p_source.m_page_offsets.get(), p_source.m_page_count * sizeof(uint32_t), t_copy)) {
    m_page_offsets.reset(static_cast<uint32_t *>(t_copy));
    m_page_count = p_source.m_page_count;
  }
  if (p_source.m_image != nullptr) {
    // The image is cloned unattached, since it belongs to this object alone, and its parent must
    // become the copy rather than the source. If the clone fails the copy simply has no image, and
    // save then clears the flag in the record.
    m_image.reset(p_source.m_image->clone(false, 0, false));
    if (m_image != nullptr) m_image->setparent(this);
  }
}

KyEPS::~KyEPS() = default;

uint32_t KyEPS::gettype() { return kKyObjectTypeEPS; }

const char *KyEPS::gettypename() { return "EPS"; }

KyEPS *KyEPSNew(KyObject *p_parent) {
  KyEPS *t_eps = KyNew<KyEPS>();
  if (t_eps != nullptr) t_eps->setparent(p_parent);
  return t_eps;
}

KyControl *KyEPS::clone(bool p_attach, uint32_t p_placement, bool p_invisible) {
  KyEPS *t_copy = KyNew<KyEPS>(*this);
  if (t_copy == nullptr) return nullptr;
  if (p_attach) t_copy->attach(p_placement, p_invisible);
  return t_copy;
}

// Geometry -----------------------------------------------------------------

KyRectangle KyEPS::innerrect() const {
  return getflag(kKyObjectFlagShowBorder) ? KyRectangleInset(m_rect, m_border_width) : m_rect;
}

void KyEPS::sizetobox() {
  const int32_t t_border = getflag(kKyObjectFlagShowBorder) ? 2 * int32_t{m_border_width} : 0;
  const double t_width = std::trunc(m_x_extent * m_x_scale / Kyepspointsperpixelh) + t_border;
  const double t_height = std::trunc(m_y_extent * m_y_scale / Kyepspointsperpixelv) + t_border;
  m_rect.width = ToUInt16(t_width);
  m_rect.height = ToUInt16(t_height);
}

// The reverse of sizetobox: the rectangle and the box are given, the scales follow. It reads the
// inner rectangle, so a change of border, size or extent has to be in place before the call.
void KyEPS::computescales() {
  const KyRectangle t_inner = innerrect();
  const double t_width = t_inner.width, t_height = t_inner.height;
  // Each axis fills the rectangle on its own here, and an extent of 0 on one axis does not stop
  // the other from being updated.
  if (getflag(kKyEPSFlagScaleIndependently)) {
    if (m_x_extent != 0) m_x_scale = t_width * Kyepspointsperpixelh / m_x_extent;
    if (m_y_extent != 0) m_y_scale = t_height * Kyepspointsperpixelv / m_y_extent;
    return;
  }
  // The aspect ratios are compared by cross-multiplying, which needs no division. A 300 by 200 box
  // in a 400 by 400 rectangle gives 80000 against 120000, so the width is the limit and both
  // scales become 400 * 0.75 / 300 = 1.
  if (m_x_extent == 0 || m_y_extent == 0) return;
  // One scale for both, fitting the picture inside the rectangle.
  if (t_width * m_y_extent >= t_height * m_x_extent)
    m_x_scale = m_y_scale = t_height * Kyepspointsperpixelh / m_y_extent;
  else
    m_x_scale = m_y_scale = t_width * Kyepspointsperpixelh / m_x_extent;
}

void KyEPS::setrect(const KyRectangle &p_rect) {
  // Compared before the base class takes the new rectangle. A plain move keeps the scales,
  // including ones set by script that do not fit the rectangle.
  const bool t_resized = p_rect.width != m_rect.width || p_rect.height != m_rect.height;
  KyControl::setrect(p_rect);
  if (t_resized) computescales();
}

// The document -------------------------------------------------------------

void KyEPS::parsepostscript() {
  // Defaults go in first, so nothing of the previous document's box survives when the new text has
  // none.
  m_x_offset = m_y_offset = 0;
  m_x_extent = kLetterWidth;
  m_y_extent = kLetterHeight;
  const uint8_t *t_bytes = reinterpret_cast<const uint8_t *>(m_postscript.get());
  // A DOS EPS binary header names the PostScript section; the preview and
  // TIFF sections go. A section outside the data leaves the data whole.
  if (t_bytes != nullptr && m_length >= 12 && t_bytes[0] == 0xC5) {
    const uint32_t t_offset = LittleEndian32(t_bytes + 4);
    const uint32_t t_size = LittleEndian32(t_bytes + 8);
    KyOwnedBlock<char> t_section;
    // The offset is checked first, so the subtraction cannot wrap, as adding the two header values
    // could. With 100 bytes of data, offset 30 and size 70 pass, while size 71 leaves the data
    // whole.
    if (t_offset <= m_length && t_size <= m_length - t_offset &&
        KyCStringCloneSubstring(m_postscript.get() + t_offset, t_size, t_section)) {
      m_postscript = std::move(t_section);
      m_length = t_size;
    }
  }
  // Taken only now, because the header step may have replaced the block.
  char *t_text = m_postscript.get();
  // A preview is dropped from the text.
  const int64_t t_begin = FindCaseless(t_text, m_length, 0, "\n%%BeginPreview:");
  if (t_begin >= 0) {
    const int64_t t_end = FindCaseless(t_text, m_length, static_cast<uint32_t>(t_begin), "\n%%EndPreview");
    if (t_end >= 0) {
      // 13 is the length of the end marker with its leading newline. The cut starts at the newline
      // before the begin marker, and whatever follows the end marker on its line stays.
      const uint32_t t_cut_end = static_cast<uint32_t>(t_end) + 13;
      const uint32_t t_cut = t_cut_end - static_cast<uint32_t>(t_begin);
      memmove(t_text + t_begin, t_text + t_cut_end, m_length - t_cut_end + 1);
      m_length -= t_cut;
    }
  }
  // "(atend)" puts the real box in a later comment. The keyword with its newline takes 15
  // characters and one blank is expected, so the word is looked for at 16 and ends at 23. If no
  // second comment follows, the default box stays.
  int64_t t_box = FindCaseless(t_text, m_length, 0, "\n%%BoundingBox:");
  if (t_box >= 0 && static_cast<uint64_t>(t_box) + 23 <= m_length &&
      strncasecmp(t_text + t_box + 16, "(atend)", 7) == 0)
    t_box = static_cast<uint64_t>(t_box) + 24 <= m_length
                ? FindCaseless(t_text, m_length, static_cast<uint32_t>(t_box) + 24, "\n%%BoundingBox:")
                : -1;
  if (t_box >= 0) {
    uint32_t t_at = static_cast<uint32_t>(t_box) + 15;
    double t_box_values[4];
    bool t_read = true;
    // Reading stops at the first failure, and the box is applied only when all four numbers were
    // read.
    for (double &t_value : t_box_values) t_read = t_read && ReadNumber(t_text, m_length, t_at, t_value);
    if (t_read) {
      m_x_offset = ToInt16(t_box_values[0]);
      m_y_offset = ToInt16(t_box_values[1]);
      // The extent is cut from the exact difference, not from the cut offsets. A box of 10 20 310
      // 220 gives offset 10, 20 and extent 300 by 200.
      m_x_extent = ToUInt16(std::trunc(t_box_values[2] - t_box_values[0]));
      m_y_extent = ToUInt16(std::trunc(t_box_values[3] - t_box_values[1]));
    }
  }
  // Pages: where each "%%Page:" comment starts.
  m_page_offsets.reset();
  m_page_count = 0;
  uint32_t t_capacity = 0;
  for (int64_t t_page = FindCaseless(t_text, m_length, 0, "\n%%Page:"); t_page >= 0 && m_page_count < UINT16_MAX;
       t_page = FindCaseless(t_text, m_length, static_cast<uint32_t>(t_page) + 1, "\n%%Page:")) {
    // The array doubles from 8 entries. If it cannot grow, the pages found so far are kept and the
    // count still matches the filled entries.
    if (m_page_count == t_capacity) {
      t_capacity = t_capacity == 0 ? 8 : t_capacity * 2;
      if (!KyMemoryReallocate(m_page_offsets, t_capacity * sizeof(uint32_t))) break;
    }
    // One past the match, so the offset points at the first percent sign and not at the newline
    // before it. Offsets refer to the text after the header and preview have been removed.
    m_page_offsets.get()[m_page_count++] = static_cast<uint32_t>(t_page) + 1;
  }
  if (m_current_page > m_page_count && m_page_count != 0) m_current_page = m_page_count;
}

// The stream is gathered in a local block, so a failed read or allocation leaves the present
// document untouched.
bool KyEPS::import(const char *p_name, KyStream *p_stream) {
  KyOwnedBlock<char> t_text;
  uint32_t t_length = 0, t_capacity = 0;
  for (;;) {
    if (t_capacity - t_length < 65536) {
      // Stops the growth before the 32-bit capacity, or the extra byte for the NUL, could wrap.
      if (t_capacity > UINT32_MAX - 65536 * 2) return false;
      t_capacity += 65536;
      if (!KyMemoryReallocate(t_text, t_capacity + 1)) return false;
    }
    uint32_t t_count = t_capacity - t_length;
    const int t_status = KyStreamRead(t_text.get() + t_length, 1, t_count, p_stream);
    // The count goes in as the free room and comes back as the bytes read. It is added before the
    // status is looked at, so bytes delivered together with the end of the stream are kept.
    t_length += t_count;
    if (t_status == kKyStreamEnd || (t_status == kKyStreamDone && t_count == 0)) break;
    if (t_status != kKyStreamDone) return false;
  }
  t_text.get()[t_length] = '\0';
  m_postscript = std::move(t_text);
  m_length = t_length;
  const char *t_slash = p_name != nullptr ? strrchr(p_name, '/') : nullptr;
  if (p_name != nullptr) setname(t_slash != nullptr ? t_slash + 1 : p_name);
  // Parsing must come first, since sizetobox uses the extents it sets. The scales stay and the
  // rectangle changes.
  parsepostscript();
  sizetobox();
  return true;
}

// Record ---------------------------------------------------------------------

int KyEPS::save(KyStream *p_stream, bool p_no_id, bool p_want_extended) {
  // load does not read this tag back; its caller has used it to choose the class. The rest must
  // stay in step with load, field by field.
  KY_EPS_TRY(KyStreamWriteUInt8(kKyEPSRecordTag, p_stream));
  // Without an image the flag cannot be kept: the reader would look for one.
  const uint32_t t_flags = m_flags;
  if (m_image == nullptr) m_flags &= ~kKyEPSFlagRetainImage;
  const int t_status = KyControl::save(p_stream, p_no_id, p_want_extended);
  // Restored before the status is tested, so a failed write does not leave the live object without
  // its flag.
  m_flags = t_flags;
  KY_EPS_TRY(t_status);
  KY_EPS_TRY(KyStreamWriteUInt32(m_length, p_stream));
  if (m_length != 0) KY_EPS_TRY(KyStreamWriteBytes(m_postscript.get(), 1, m_length, p_stream));
  KY_EPS_TRY(KyStreamWriteCString(m_prolog.get(), 2, p_stream));
  // Scales are stored as whole 65535ths, cut down: 0.5 becomes 32767 and reads back as about
  // 0.49999. The second scale is written only when the axes are independent.
  KY_EPS_TRY(KyStreamWriteInt32(static_cast<int32_t>(m_x_scale * 65535.0), p_stream));
  if (getflag(kKyEPSFlagScaleIndependently))
    KY_EPS_TRY(KyStreamWriteInt32(static_cast<int32_t>(m_y_scale * 65535.0), p_stream));
  KY_EPS_TRY(KyStreamWriteInt16(m_angle, p_stream));
  KY_EPS_TRY(KyStreamWriteInt16(m_x_offset, p_stream));
  KY_EPS_TRY(KyStreamWriteInt16(m_y_offset, p_stream));
  KY_EPS_TRY(KyStreamWriteUInt16(m_x_extent, p_stream));
  KY_EPS_TRY(KyStreamWriteUInt16(m_y_extent, p_stream));
  if (getflag(kKyEPSFlagRetainImage) && m_image != nullptr) KY_EPS_TRY(m_image->save(p_stream, p_no_id, p_want_extended));
  KY_EPS_TRY(KyStreamWriteUInt16(m_current_page, p_stream));
  KY_EPS_TRY(KyStreamWriteUInt16(m_page_count, p_stream));
  for (uint16_t i = 0; i < m_page_count; i++) KY_EPS_TRY(KyStreamWriteUInt32(m_page_offsets.get()[i], p_stream));
  return KyObjectSaveCustomPropSets(this, p_stream);
}

int KyEPS::load(KyStream *p_stream, const char *p_version) {
  // Has to come first: it brings back the flags that decide below whether a second scale and an
  // image are in the record.
  KY_EPS_TRY(KyControl::load(p_stream, p_version));
  uint32_t t_length = 0;
  KY_EPS_TRY(KyStreamReadUInt32(t_length, p_stream));
  // A damaged length cannot ask for more than the stream holds.
  uint64_t t_remaining = 0;
  if (KyStreamGetRemaining(p_stream, t_remaining) && t_length > t_remaining) return kKyStreamError;
  // The largest length is refused because adding the NUL in 32 bits, as the copy constructor does,
  // would wrap to 0.
  if (t_length == UINT32_MAX) return kKyStreamError;
  KyOwnedBlock<char> t_text;
  if (!KyMemoryReallocate(t_text, size_t{t_length} + 1)) return kKyStreamError;
  if (t_length != 0) KY_EPS_TRY(KyStreamReadExactly(t_text.get(), t_length, p_stream));
  t_text.get()[t_length] = '\0';
  m_postscript = std::move(t_text);
  m_length = t_length;
  char *t_prolog = nullptr;
  KY_EPS_TRY(KyStreamReadCString(t_prolog, 2, p_stream));
  m_prolog.reset(t_prolog);
  if (m_prolog == nullptr) KyCStringClone("", m_prolog);
  int32_t t_scale = 0;
  KY_EPS_TRY(KyStreamReadInt32(t_scale, p_stream));
  // One stored value serves both axes unless the flag says a second one follows.
  m_x_scale = m_y_scale = t_scale / 65535.0;
  if (getflag(kKyEPSFlagScaleIndependently)) {
    KY_EPS_TRY(KyStreamReadInt32(t_scale, p_stream));
    m_y_scale = t_scale / 65535.0;
  }
  KY_EPS_TRY(KyStreamReadInt16(m_angle, p_stream));
  KY_EPS_TRY(KyStreamReadInt16(m_x_offset, p_stream));
  KY_EPS_TRY(KyStreamReadInt16(m_y_offset, p_stream));
  KY_EPS_TRY(KyStreamReadUInt16(m_x_extent, p_stream));
  KY_EPS_TRY(KyStreamReadUInt16(m_y_extent, p_stream));
  if (getflag(kKyEPSFlagRetainImage)) {
    uint8_t t_tag = 0;
    // The image's tag is read here because its load, like this one, starts after the tag. Any
    // other tag means the record is damaged.
    KY_EPS_TRY(KyStreamReadUInt8(t_tag, p_stream));
    if (t_tag != kKyImageRecordTag) return kKyStreamError;
    std::unique_ptr<KyControl> t_image(KyNewControlForRecordTag(t_tag, this));
    if (t_image == nullptr) return kKyStreamError;
    KY_EPS_TRY(t_image->load(p_stream, p_version));
    m_image = std::move(t_image);
  }
  // Only records of a version after 1.3 hold the page fields. For an older or unknown version the
  // current page and page list stay as the object had them.
  if (p_version != nullptr && strncmp(p_version, "1.3", 3) > 0) {
    KY_EPS_TRY(KyStreamReadUInt16(m_current_page, p_stream));
    uint16_t t_pages = 0;
    KY_EPS_TRY(KyStreamReadUInt16(t_pages, p_stream));
    m_page_offsets.reset();
    m_page_count = 0;
    if (t_pages != 0) {
      // Each offset takes 4 bytes, so 3 pages need at least 12 more bytes. This is checked before
      // memory is asked for.
      if (KyStreamGetRemaining(p_stream, t_remaining) && uint64_t{t_pages} * 4 > t_remaining) return kKyStreamError;
      if (!KyMemoryReallocate(m_page_offsets, t_pages * sizeof(uint32_t))) return kKyStreamError;
      for (uint16_t i = 0; i < t_pages; i++) KY_EPS_TRY(KyStreamReadUInt32(m_page_offsets.get()[i], p_stream));
      // Set after the last offset is read, so a record cut short leaves a count of 0.
      m_page_count = t_pages;
    }
  }
  // A record may end the data (an object copy).
  const int t_status = KyObjectLoadCustomPropSets(this, p_stream);
  return t_status == kKyStreamEnd ? kKyStreamDone : t_status;
}

// Drawing --------------------------------------------------------------------

void KyEPS::draw(KyDrawContext *p_context, const KyRectangle &p_dirty, bool p_isolated, bool p_sprite) {
  // An isolated draw opens no layer here, and for the same reason returns below before end() and
  // the selection.
  if (!p_isolated && !beginlayer(p_context, p_sprite, m_rect)) return;
  const KyRectangle t_rect = innerrect();
  if (getflag(kKyObjectFlagOpaque)) {
    setforeground(p_context, kKyColorSlotBack, false, false);
    p_context->fillrect(t_rect);
  }
  if (getstate(kKyControlStateMoving) || getstate(kKyControlStateSizing)) {
    static const uint8_t kDashes[2] = {4, 4};
    p_context->setstrokestyle(0, kKyLineStyleDashed, kKyLineCapButt, kKyLineJoinMiter);
    p_context->setdashes(0, kDashes, 2);
    p_context->setforecolor(p_context->getblackcolor());
    p_context->setbackcolor(p_context->getwhitecolor());
    p_context->setfillmode(kKyFillModeSolid, nullptr, 0, 0);
    // Segment ends are the last pixels inside: x 10 and width 100 give 109.
    const int16_t t_right = static_cast<int16_t>(t_rect.x + t_rect.width - 1);
    const int16_t t_bottom = static_cast<int16_t>(t_rect.y + t_rect.height - 1);
    const KySegment t_cross[2] = {{t_rect.x, t_rect.y, t_right, t_bottom}, {t_right, t_rect.y, t_rect.x, t_bottom}};
    p_context->drawsegments(t_cross, 2);
    // The solid style and cleared back colour are put back so that the dashes do not carry over
    // into the border drawn next.
    p_context->setstrokestyle(0, kKyLineStyleSolid, kKyLineCapButt, kKyLineJoinMiter);
    p_context->setbackcolor(KyColor{0, 0, 0, 0, 0});
  }
  drawshownborder(p_context);
  if (getstate(kKyControlStateFocused)) drawfocusborder(p_context, p_dirty);
  if (p_isolated) return;
  p_context->end();
  // Drawn after end(), so the selection marks are not part of the control's own layer.
  if (getstate(kKyControlStateSelected)) drawselection(p_context);
}

// Mouse ----------------------------------------------------------------------

bool KyEPS::mousedown(uint16_t p_button) {
  // While one button is down, further presses are refused until a mouseup clears the state. The
  // state is set before the button and tool are looked at, so it holds even when false is
  // returned.
  if (getstate(kKyControlStatePressed)) return false;
  m_state |= kKyControlStatePressed;
  if (p_button == 2 || p_button == 3) {
    messagewithnumber(Kyname_mouseDown, p_button);
    return true;
  }
  if (p_button != 1) return true;
  switch (gettool()) {
    case kKyToolBrowse: messagewithnumber(Kyname_mouseDown, 1); return true;
    case kKyToolHelp: return true;
    case kKyToolPointer: mousedownselect(true); return true;
    default: return false;
  }
}

bool KyEPS::mouseup(uint16_t p_button, bool p_released) {
  if (!getstate(kKyControlStatePressed)) return false;
  // Cleared for any button, before the button is checked, so the control cannot stay pressed.
  m_state &= ~kKyControlStatePressed;
  // A release forced by the caller counts as outside wherever the pointer is, so scripts get
  // mouseRelease. The test uses the full rectangle, border included.
  const bool t_inside = !p_released && KyRectangleContainsPoint(m_rect, getmousex(), getmousey());
  if (p_button == 2 || p_button == 3) {
    messagewithnumber(t_inside ? Kyname_mouseUp : Kyname_mouseRelease, p_button);
    return true;
  }
  if (p_button != 1) return false;
  switch (gettool()) {
    case kKyToolBrowse: messagewithnumber(t_inside ? Kyname_mouseUp : Kyname_mouseRelease, 1); return true;
    case kKyToolHelp: sendhelp(); return true;
    case kKyToolPointer: endmoveresize(true, p_released); return true;
    default: return false;
  }
}

// Properties -----------------------------------------------------------------

KyExecStatus KyEPS::getprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &r_value, bool p_effective) {
  switch (p_which) {
    case kKyPropertySize: r_value.setuintnumber(m_length); return kKyExecStatusNormal;
    case kKyPropertyBoundingRect:
      // Added in 32 bits, as an offset plus an extent can pass the 16-bit range: 32767 + 65535 is
      // 98302.
      return r_value.setrectanglecoords(m_x_offset, m_y_offset, int32_t{m_x_offset} + m_x_extent,
                                        int32_t{m_y_offset} + m_y_extent)
                 ? kKyExecStatusNormal
                 : kKyExecStatusError;
    case kKyPropertyPostScript:
      return r_value.copychars(m_postscript.get() != nullptr ? m_postscript.get() : "", m_length) ? kKyExecStatusNormal
                                                                                                 : kKyExecStatusError;
    case kKyPropertyAngle: return r_value.setint(m_angle) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyProlog:
      return r_value.copycstring(m_prolog.get() != nullptr ? m_prolog.get() : "") ? kKyExecStatusNormal
                                                                                  : kKyExecStatusError;
    case kKyPropertyRetainImage: r_value.setboolean(getflag(kKyEPSFlagRetainImage)); return kKyExecStatusNormal;
    case kKyPropertyRetainPostScript:
      r_value.setboolean(getflag(kKyEPSFlagRetainPostScript));
      return kKyExecStatusNormal;
    case kKyPropertyScaleIndependently:
      r_value.setboolean(getflag(kKyEPSFlagScaleIndependently));
      return kKyExecStatusNormal;
    case kKyPropertyScale:
    case kKyPropertyXScale: r_value.setnumber(m_x_scale); return kKyExecStatusNormal;
    case kKyPropertyYScale: r_value.setnumber(m_y_scale); return kKyExecStatusNormal;
    case kKyPropertyXOffset: return r_value.setint(m_x_offset) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyYOffset: return r_value.setint(m_y_offset) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyXExtent: return r_value.setint(m_x_extent) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyYExtent: return r_value.setint(m_y_extent) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyCurrentPage:
      // A document without page comments may hold 0 here and has a page count of 0; scripts see
      // page 1 of 1.
      return r_value.setint(m_current_page > 0 ? m_current_page : 1) ? kKyExecStatusNormal : kKyExecStatusError;
    case kKyPropertyPageCount:
      return r_value.setint(m_page_count > 0 ? m_page_count : 1) ? kKyExecStatusNormal : kKyExecStatusError;
    default: return KyControl::getprop(p_part_id, p_which, r_value, p_effective);
  }
}

bool KyEPS::setflagprop(KyEvalContext &p_value, uint32_t p_flag, bool &r_changed) {
  bool t_on = false;
  if (!p_value.ensurestring() || !KyStringToBoolean(p_value.getstring(), t_on)) {
    KyExecErrorAdd(kKyErrorEPSNotBoolean, 0, 0, p_value.getstring());
    return false;
  }
  // Compared before the flag is set, as afterwards the two would always agree. On a bad value
  // neither the flag nor r_changed is touched.
  r_changed = t_on != getflag(p_flag);
  setflag(t_on, p_flag);
  return true;
}

KyExecStatus KyEPS::setprop(uint32_t p_part_id, KyPropertyCode p_which, KyEvalContext &p_value, bool p_effective) {
  // Cases that break go on to the redraw at the end; those that return early skip it, either
  // because nothing changed or because the base class handled the property.
  bool t_redraw = true;
  switch (p_which) {
    case kKyPropertyBoundingRect: {
      int16_t t_left, t_top, t_right, t_bottom;
      if (!p_value.ensurestring() || !KyRectangleParse(p_value.getstring(), t_left, t_top, t_right, t_bottom)) {
        KyExecErrorAdd(kKyErrorEPSNotRectangle, 0, 0, p_value.getstring());
        return kKyExecStatusError;
      }
      // An empty or reversed rectangle becomes 1 wide or high, so the extent is never 0. The
      // widest, from -32768 to 32767, is 65535 and still fits in 16 bits.
      const int32_t t_width = int32_t{t_right} - t_left > 1 ? int32_t{t_right} - t_left : 1;
      const int32_t t_height = int32_t{t_bottom} - t_top > 1 ? int32_t{t_bottom} - t_top : 1;
      if (t_left == m_x_offset && t_top == m_y_offset && t_width == m_x_extent && t_height == m_y_extent)
        return kKyExecStatusNormal;
      m_x_offset = t_left;
      m_y_offset = t_top;
      m_x_extent = static_cast<uint16_t>(t_width);
      m_y_extent = static_cast<uint16_t>(t_height);
      computescales();
      break;
    }
    case kKyPropertyPostScript: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_text = p_value.getstring();
      KyOwnedBlock<char> t_copy;
      if (!KyCStringCloneSubstring(t_text.chars, t_text.length, t_copy)) return kKyExecStatusError;
      // The old text is given up only after the copy has succeeded.
      m_postscript = std::move(t_copy);
      // Set by script, the length counts the NUL.
      m_length = t_text.length + 1;
      parsepostscript();
      // Unlike import, this keeps the rectangle and fits the new box into it.
      computescales();
      break;
    }
    case kKyPropertyAngle: {
      int32_t t_angle = 0;
      if (!p_value.getint32(t_angle, 0, 0, kKyErrorEPSNotNumber)) return kKyExecStatusError;
      m_angle = static_cast<int16_t>(t_angle);
      break;
    }
    case kKyPropertyProlog: {
      if (!p_value.ensurestring()) return kKyExecStatusError;
      const KyStringSlice t_text = p_value.getstring();
      KyOwnedBlock<char> t_copy;
      if (!KyCStringCloneSubstring(t_text.chars, t_text.length, t_copy)) return kKyExecStatusError;
      m_prolog = std::move(t_copy);
      break;
    }
    case kKyPropertyRetainImage:
    case kKyPropertyRetainPostScript: {
      bool t_changed = false;
      if (!setflagprop(p_value, p_which == kKyPropertyRetainImage ? kKyEPSFlagRetainImage : kKyEPSFlagRetainPostScript,
                       t_changed))
        return kKyExecStatusError;
      // These flags do not change what draw shows.
      t_redraw = false;
      break;
    }
    case kKyPropertyScaleIndependently: {
      bool t_changed = false;
      if (!setflagprop(p_value, kKyEPSFlagScaleIndependently, t_changed)) return kKyExecStatusError;
      if (!t_changed) return kKyExecStatusNormal;
      computescales();
      break;
    }
    case kKyPropertyScale:
    case kKyPropertyXScale:
    case kKyPropertyYScale: {
      double t_scale = 0;
      if (!p_value.getreal(t_scale, 0, 0, kKyErrorEPSNotNumber)) return kKyExecStatusError;
      if (p_which == kKyPropertyScale) {
        // Sets the scales alone: box and rectangle stay, and the next computescales replaces the
        // value with one that fits.
        m_x_scale = m_y_scale = t_scale;
        break;
      }
      // Once one axis has its own scale, the flag keeps computescales from joining them again and
      // makes save write both.
      m_flags |= kKyEPSFlagScaleIndependently;
      // A scale of 0 would give an endless extent: the extent stays.
      if (p_which == kKyPropertyXScale) {
        m_x_scale = t_scale;
        // With the rectangle fixed, a new scale changes how many points it covers. The 0.5 rounds
        // to the nearest point: 133 pixels at 0.75 and scale 0.5 are 199.5 points, giving 200.
        if (t_scale != 0) m_x_extent = ToUInt16(std::trunc(m_rect.width * Kyepspointsperpixelh / t_scale + 0.5));
      } else {
        m_y_scale = t_scale;
        if (t_scale != 0) m_y_extent = ToUInt16(std::trunc(m_rect.height * Kyepspointsperpixelv / t_scale + 0.5));
      }
      break;
    }
    case kKyPropertyXOffset:
    case kKyPropertyYOffset:
    case kKyPropertyXExtent:
    case kKyPropertyYExtent: {
      int32_t t_number = 0;
      if (!p_value.getint32(t_number, 0, 0, kKyErrorEPSNotNumber)) return kKyExecStatusError;
      // Extents survive the trip through a signed value: 40000 becomes -25536 and the unsigned
      // cast makes it 40000 again.
      const int16_t t_value = static_cast<int16_t>(t_number);
      if (p_which == kKyPropertyXOffset) m_x_offset = t_value;
      if (p_which == kKyPropertyYOffset) m_y_offset = t_value;
      if (p_which == kKyPropertyXExtent || p_which == kKyPropertyYExtent) {
        (p_which == kKyPropertyXExtent ? m_x_extent : m_y_extent) = static_cast<uint16_t>(t_value);
        computescales();
      }
      break;
    }
    case kKyPropertyCurrentPage: {
      uint16_t t_page = 0;
      if (!p_value.getuint16(t_page, 0, 0, kKyErrorEPSNotNumber)) return kKyExecStatusError;
      // Limited to the pages found, so with no page comments any number is stored as 0.
      m_current_page = t_page > m_page_count ? m_page_count : t_page;
      break;
    }
    case kKyPropertyShowBorder:
    case kKyPropertyTraversalOn: {
      const KyExecStatus t_status = KyControl::setprop(p_part_id, p_which, p_value, p_effective);
      // Refitted after the base class has made the change, because a border shown or hidden alters
      // the inner rectangle.
      if (t_status == kKyExecStatusNormal) computescales();
      return t_status;
    }
    default: return KyControl::setprop(p_part_id, p_which, p_value, p_effective);
  }
  if (t_redraw && isopen()) invalidateall();
  return kKyExecStatusNormal;
}
