/*
 * Prints by replaying recorded card marks as paths, text, images and groups on a custom
 * destination, which here is the PDF printer. The loader wraps that destination as an ordinary
 * printer; starting a job makes a device, and the device opens pages when something first needs
 * one. Between a device's begin and end the marks are only recorded; end maps the source rectangle
 * onto the page and plays them. Marks the destination cannot take as they are can be drawn into a
 * bitmap at four times the size and sent as an image. A failure during the replay is remembered,
 * stops further output and comes back as the job's status.
 */
#include "platform/windows/printing/custom_printer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/geometry.h"
#include "core/memory.h"
#include "core/string_slice.h"
#include "core/text_encoding.h"
#include "core/seam.h"
#include "graphics/draw_text_fonts.h"
#include "graphics/gfx_context.h"
#include "graphics/gfx_image.h"
#include "graphics/gfx_text.h"
#include "text/font.h"

namespace {

// The blend inks form one unbroken range, and KyCustomPrinterBlendMode turns them into blend modes
// by subtraction.
const uint8_t kInkSrcCopy = 3;
const uint8_t kInkBlendSrc = 27;
const uint8_t kInkBlendExclusion = 49;
// Composites are drawn at four device units a point.
const double kCompositeScale = 4.0;

}  // namespace

// Ink 27 becomes blend 0 and ink 49 becomes 22, so the destination's blend modes must keep the
// order of the inks. Source copy prints as plain over. Other inks have no counterpart, and
// candrawmark refuses a group that uses one.
uint32_t KyCustomPrinterBlendMode(uint32_t p_ink) {
  if (p_ink == kInkSrcCopy) return kKyCustomBlendOver;
  if (p_ink >= kInkBlendSrc && p_ink <= kInkBlendExclusion) return p_ink - kInkBlendSrc;
  return kKyCustomBlendNone;
}

// ---------------------------------------------------------------------------
// The wrapper: the engine's printer while a job goes to a destination.

namespace {

class KyCustomPrinterDevice;

// Owns the destination object from construction on, and the copies of the option texts that begin
// receives by pointer. It therefore has to outlive the devices it hands out.
class KyCustomPrinterWrapper : public KyPrinter {
 public:
  KyCustomPrinterWrapper(const char *p_destination, KyCustomPrinter *p_printer)
      : m_destination(KyCStringDuplicate(p_destination)), m_printer(p_printer) {}
  ~KyCustomPrinterWrapper() override {
    // The inherited teardown runs first, while the destination still exists.
    destroy();
    m_printer->destroy();
  }

  // Call it once, on a fresh wrapper: the texts are found at 2 * i and 2 * i + 1, which holds only
  // if the list started empty. Growing the list moves the owners but not the characters, so the
  // stored pointers stay good.
  bool takeoptions(const KyPrinterOption *p_options, uint32_t p_count) {
    for (uint32_t i = 0; i < p_count; i++) {
      m_option_texts.emplace_back(KyCStringDuplicate(p_options[i].name));
      m_option_texts.emplace_back(KyCStringDuplicate(p_options[i].value));
      if (m_option_texts[2 * i] == nullptr || m_option_texts[2 * i + 1] == nullptr) return false;
      m_option_names.push_back(m_option_texts[2 * i].get());
      m_option_values.push_back(m_option_texts[2 * i + 1].get());
    }
    // The constructor cannot report that copying the destination failed, so it is tested here.
    return m_destination != nullptr;
  }
  void takepagesettings(const KyPrinter &p_current) { copypagesettings(p_current); }

  void initialize() override {}
  void finalize() override {}
  bool resettoprinter(const char *p_name) override {
    // The lengths are compared first, since the caseless comparison looks at just that many bytes
    // and would accept a prefix.
    return p_name != nullptr && strlen(p_name) == strlen(m_destination.get()) &&
           KyMemoryCompareCaseless(p_name, m_destination.get(), static_cast<uint32_t>(strlen(p_name))) == 0;
  }
  // Accepts only an empty block, which is what fetchsettings gives out.
  bool resettosettings(const void *, uint32_t p_length) override { return p_length == 0; }
  const char *getname() override { return m_destination.get(); }
  void fetchsettings(const void *&r_settings, uint32_t &r_length) override {
    r_settings = nullptr;
    r_length = 0;
  }
  void resync() override {}
  KyPrinterDialogResult printerdialog(bool) override { return kKyPrinterDialogError; }
  KyPrinterDialogResult pagesetupdialog(bool) override { return kKyPrinterDialogError; }
  KyPrinterStatus startprinting(const char *p_document, KyPrinterDevice *&r_device) override;
  KyPrinterStatus finishprinting(KyPrinterDevice *p_device) override;

 private:
  KyOwnedBlock<char> m_destination;
  // Owned, though a raw pointer: it is released through its own destroy call and not by delete.
  KyCustomPrinter *m_printer;
  // Names and values in turn; the two lists below point into these texts.
  std::vector<KyOwnedBlock<char>> m_option_texts;
  std::vector<const char *> m_option_names;
  std::vector<const char *> m_option_values;
};

// Lives for one job, from startprinting to finishprinting. A page is either open or not, and what
// needs one calls ensurepage first. Once cancelled, the device sends nothing more to the
// destination.
class KyCustomPrinterDevice : public KyPrinterDevice {
 public:
  KyCustomPrinterDevice(KyCustomPrinter *p_printer, const KyRectangle &p_page)
      : m_printer(p_printer),
        m_page_area{0, 0, static_cast<double>(p_page.width), static_cast<double>(p_page.height)} {}

  // Cancellation comes before errors, so a cancelled job reports that even if the last call
  // failed. The destination's own error state counts even when the call itself succeeded.
  KyPrinterStatus settle(bool p_done) {
    if (m_cancelled) return kKyPrinterStatusCancelled;
    if (!p_done || m_printer->geterror()) return kKyPrinterStatusError;
    return kKyPrinterStatusSuccess;
  }
  KyPrinterStatus state() { return settle(true); }
  // Opening late means that a job which ends right after showpage gets no extra blank page.
  bool ensurepage() {
    if (m_page_open) return true;
    // The page area starts at 0, 0, so its right and bottom are the width and height.
    KyCustomPrinterPage t_page = {m_page_area.right, m_page_area.bottom, 1.0};
    if (!m_printer->beginpage(t_page)) return false;
    m_page_open = true;
    return true;
  }
  KyPrinterStatus finish() {
    if (m_cancelled) return kKyPrinterStatusCancelled;
    bool t_done = !m_printer->geterror();
    // A page left open is closed first, unless the destination already has an error.
    if (t_done && m_page_open) t_done = m_printer->endpage();
    m_page_open = false;
    // end stands to the left of && so that it runs even when an earlier step failed.
    t_done = m_printer->end() && t_done;
    return t_done ? kKyPrinterStatusSuccess : kKyPrinterStatusError;
  }

  KyPrinterStatus getstatus() override { return state(); }
  KyPrinterStatus cancel() override {
    // The destination is told once; later calls just repeat the answer.
    if (!m_cancelled) m_printer->cancel();
    m_cancelled = true;
    return kKyPrinterStatusCancelled;
  }
  KyPrinterStatus showpage() override {
    if (state() != kKyPrinterStatusSuccess) return state();
    // An empty page is still a page.
    bool t_done = ensurepage() && m_printer->endpage();
    // Cleared even when endpage failed, so that finish does not close the same page again.
    m_page_open = false;
    return settle(t_done);
  }
  KyPrinterStatus begin(const KyPrinterRect &p_source, const KyPrinterRect &p_page,
                        KyDrawContext *&r_context) override {
    r_context = nullptr;
    if (state() != kKyPrinterStatusSuccess) return state();
    if (!ensurepage()) return settle(false);
    KyRectangle t_clip = KyRectangleFromPoints(static_cast<int16_t>(std::floor(p_source.left)),
                                               static_cast<int16_t>(std::floor(p_source.top)),
                                               static_cast<int16_t>(std::ceil(p_source.right)),
                                               static_cast<int16_t>(std::ceil(p_source.bottom)));
    // The size comes from the edges after rounding outwards: 10.2 to 20.5 gives left 10 and width
    // 21 - 10 = 11.
    t_clip.width = static_cast<uint16_t>(std::ceil(p_source.right) - std::floor(p_source.left));
    t_clip.height = static_cast<uint16_t>(std::ceil(p_source.bottom) - std::floor(p_source.top));
    KyCustomPrintDrawContext *t_context = KyNew<KyCustomPrintDrawContext>(m_printer, t_clip, m_page_area);
    if (t_context == nullptr) return kKyPrinterStatusError;
    // Kept for end, which does the mapping. There is room for one pair, so begin and end cannot be
    // nested.
    m_source = p_source;
    m_page = p_page;
    r_context = t_context;
    return kKyPrinterStatusSuccess;
  }
  KyPrinterStatus end(KyDrawContext *p_context) override {
    KyCustomPrintDrawContext *t_context = static_cast<KyCustomPrintDrawContext *>(p_context);
    // After a cancel or an error the marks are dropped but the context is still freed. The true
    // only means that playing added no failure; settle reports the real state.
    bool t_done = state() == kKyPrinterStatusSuccess ? t_context->playonto(m_source, m_page) : true;
    delete t_context;
    return settle(t_done);
  }
  // Anchors, links and bookmarks go to the destination at once, in page coordinates, while marks
  // wait for end. Any of them may be what opens the page.
  KyPrinterStatus anchor(const char *p_name, double p_x, double p_y) override {
    if (state() != kKyPrinterStatusSuccess) return state();
    return settle(ensurepage() && m_printer->anchor(p_x, p_y, p_name));
  }
  KyPrinterStatus link(const char *p_target, const KyPrinterRect &p_area, uint32_t p_kind) override {
    if (state() != kKyPrinterStatusSuccess) return state();
    KyCustomPrinterArea t_area = {p_area.left, p_area.top, p_area.right, p_area.bottom};
    return settle(ensurepage() && m_printer->link(t_area, p_target, p_kind));
  }
  KyPrinterStatus bookmark(const char *p_title, double p_x, double p_y, int32_t p_depth, bool p_closed) override {
    if (state() != kKyPrinterStatusSuccess) return state();
    return settle(ensurepage() && m_printer->bookmark(p_x, p_y, p_title, p_depth, p_closed));
  }

 private:
  // Borrowed from the wrapper, which destroys it.
  KyCustomPrinter *m_printer;
  bool m_cancelled = false;
  bool m_page_open = false;
  KyCustomPrinterArea m_page_area;
  KyPrinterRect m_source{};
  KyPrinterRect m_page{};
};

KyPrinterStatus KyCustomPrinterWrapper::startprinting(const char *p_document, KyPrinterDevice *&r_device) {
  r_device = nullptr;
  // Made before the destination begins, so that running out of memory leaves no job started.
  KyCustomPrinterDevice *t_device = KyNew<KyCustomPrinterDevice>(m_printer, getpagesize());
  if (t_device == nullptr) return kKyPrinterStatusError;
  KyCustomPrinterDocument t_document = {p_document,
                                        getoutputlocation(),
                                        static_cast<uint32_t>(m_option_names.size()),
                                        m_option_names.data(),
                                        m_option_values.data()};
  // A job that did not begin gets no end call: the device is simply deleted.
  if (!m_printer->begin(t_document)) {
    delete t_device;
    return kKyPrinterStatusError;
  }
  r_device = t_device;
  return kKyPrinterStatusSuccess;
}

// p_device must come from startprinting; it is deleted whatever the status, so it must not be used
// afterwards.
KyPrinterStatus KyCustomPrinterWrapper::finishprinting(KyPrinterDevice *p_device) {
  KyCustomPrinterDevice *t_device = static_cast<KyCustomPrinterDevice *>(p_device);
  KyPrinterStatus t_status = t_device->finish();
  delete t_device;
  return t_status;
}

}  // namespace

// Knows one destination, "pdf" in upper or lower case. The result belongs to the caller; null
// means an unknown destination, no memory, or options or an output that were not accepted.
KyPrinter *KyCustomPrinterLoad(const char *p_destination, const char *p_path, const KyPrinterOption *p_options,
                               uint32_t p_option_count, const KyPrinter &p_current) {
  if (p_destination == nullptr || strlen(p_destination) != 3 ||
      KyMemoryCompareCaseless(p_destination, "pdf", 3) != 0)
    return nullptr;
  KyCustomPrinter *t_printer = KyPdfPrinterCreate();
  if (t_printer == nullptr) return nullptr;
  KyCustomPrinterWrapper *t_wrapper = KyNew<KyCustomPrinterWrapper>(p_destination, t_printer);
  if (t_wrapper == nullptr) {
    // Without a wrapper nothing else owns the destination yet. After this point deleting the
    // wrapper destroys it.
    t_printer->destroy();
    return nullptr;
  }
  // The defaults go in first, or they could undo the output and the page settings that follow.
  t_wrapper->setdefaults();
  if (!t_wrapper->takeoptions(p_options, p_option_count) || !t_wrapper->setoutput(kKyPrinterOutputFile, p_path)) {
    delete t_wrapper;
    return nullptr;
  }
  t_wrapper->takepagesettings(p_current);
  return t_wrapper;
}

// ---------------------------------------------------------------------------
// The page's recording

KyCustomPrintDrawContext::KyCustomPrintDrawContext(KyCustomPrinter *p_printer, const KyRectangle &p_clip,
                                                   const KyCustomPrinterArea &p_page_area)
    : KyRecordingDrawContext(p_clip), m_printer(p_printer), m_page_area(p_page_area) {}

// Releases a composite that was begun but not ended; endcomposite clears the pointer.
KyCustomPrintDrawContext::~KyCustomPrintDrawContext() { KyGfxContextRelease(m_composite); }

// Sets up x' = scale * x + offset for each axis. A source of 100 to 300 on a page span of 72 to
// 172 gives scale 0.5 and offset 72 - 50 = 22, so 100 lands on 72 and 300 on 172. An empty source
// keeps scale 1, which avoids dividing by zero.
bool KyCustomPrintDrawContext::playonto(const KyPrinterRect &p_source, const KyPrinterRect &p_page) {
  double t_width = p_source.right - p_source.left;
  double t_height = p_source.bottom - p_source.top;
  m_x_scale = t_width > 0 ? (p_page.right - p_page.left) / t_width : 1.0;
  m_y_scale = t_height > 0 ? (p_page.bottom - p_page.top) / t_height : 1.0;
  m_x_offset = p_page.left - m_x_scale * p_source.left;
  m_y_offset = p_page.top - m_y_scale * p_source.top;
  // A recording that lost marks is not printed in part.
  m_failed = hasfailed();
  if (!m_failed) play();
  // Asked again, because playing can itself lose marks.
  return !m_failed && !hasfailed();
}

// Cuts the mapped clip to the page. A clip that lies off the page comes out with right at or below
// left, or bottom at or below top, which the drawing methods treat as nothing to draw.
KyCustomPrinterArea KyCustomPrintDrawContext::mapclip(const KyRectangle &p_clip) const {
  KyCustomPrinterArea t_area = {mapx(p_clip.x), mapy(p_clip.y), mapx(p_clip.x) + p_clip.width * m_x_scale,
                                mapy(p_clip.y) + p_clip.height * m_y_scale};
  t_area.left = std::max(t_area.left, m_page_area.left);
  t_area.top = std::max(t_area.top, m_page_area.top);
  t_area.right = std::min(t_area.right, m_page_area.right);
  t_area.bottom = std::min(t_area.bottom, m_page_area.bottom);
  return t_area;
}

// Paths stay in card units and are moved by this matrix, while clips are already in page units.
KyCustomPrinterTransform KyCustomPrintDrawContext::pagetransform() const {
  return {m_x_scale, 0, 0, m_y_scale, m_x_offset, m_y_offset};
}

namespace {

// Brings 16-bit channels into the range 0 to 1: 65535 becomes 1.0.
KyCustomPrinterPaint SolidPaint(const KyColor &p_color) {
  return {kKyCustomPaintSolid, p_color.red / 65535.0, p_color.green / 65535.0, p_color.blue / 65535.0};
}

// Whether the mark's fill is a plain colour the destination paints.
bool PlainFill(const KyRecordedMark *p_mark) {
  // A mark without a fill passes as well, since it is painted in black.
  return p_mark->fill == nullptr || (p_mark->fill->mode == kKyFillModeSolid && p_mark->fill->gradient == nullptr);
}

// A path being built: commands and point pairs in card units.
struct PathBuilder {
  // The lists are read in step: a move or line uses one pair of points, a quadratic two, a cubic
  // three, and a close none.
  std::vector<uint32_t> commands;
  std::vector<double> points;
  void move(double p_x, double p_y) { add(kKyCustomPathMove, p_x, p_y); }
  void line(double p_x, double p_y) { add(kKyCustomPathLine, p_x, p_y); }
  void cubic(double p_x1, double p_y1, double p_x2, double p_y2, double p_x, double p_y) {
    commands.push_back(kKyCustomPathCubic);
    points.insert(points.end(), {p_x1, p_y1, p_x2, p_y2, p_x, p_y});
  }
  void close() { commands.push_back(kKyCustomPathClose); }
  void add(uint32_t p_command, double p_x, double p_y) {
    commands.push_back(p_command);
    points.push_back(p_x);
    points.push_back(p_y);
  }
  void rectangle(double p_x, double p_y, double p_w, double p_h) {
    move(p_x, p_y);
    line(p_x + p_w, p_y);
    line(p_x + p_w, p_y + p_h);
    line(p_x, p_y + p_h);
    close();
  }
  // An elliptical arc from the start angle through the sweep (degrees,
  // counter-clockwise as the engine measures them), in quarter turns at
  // most per curve.
  void arc(double p_cx, double p_cy, double p_rx, double p_ry, double p_start, double p_sweep, bool p_move) {
    // A sweep of 200 degrees takes 3 curves of about 66.7 each. A sweep of 0 still makes one, so
    // there is no division by zero.
    int t_pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(p_sweep) / 90.0)));
    double t_step = p_sweep / t_pieces * M_PI / 180.0;
    double t_angle = p_start * M_PI / 180.0;
    // The usual handle length for a circular arc, in radii: a quarter turn gives 4/3 * tan(22.5
    // degrees), about 0.5523. A negative sweep makes it negative, which turns the handles round as
    // well.
    double t_k = 4.0 / 3.0 * std::tan(t_step / 4.0);
    double t_x0 = p_cx + p_rx * std::cos(t_angle), t_y0 = p_cy - p_ry * std::sin(t_angle);
    // Without p_move a line joins the arc to the path so far: a side of the round rectangle, or a
    // sector's first radius.
    if (p_move)
      move(t_x0, t_y0);
    else
      line(t_x0, t_y0);
    for (int i = 0; i < t_pieces; i++) {
      double t_a1 = t_angle + t_step;
      // Both handles lie on the tangents at the curve's ends. With radius 10 around 0, 0 the first
      // quarter runs from (10, 0) by (10, -5.52) and (5.52, -10) to (0, -10).
      double t_c1x = t_x0 - t_k * p_rx * std::sin(t_angle);
      double t_c1y = t_y0 - t_k * p_ry * std::cos(t_angle);
      double t_x1 = p_cx + p_rx * std::cos(t_a1), t_y1 = p_cy - p_ry * std::sin(t_a1);
      double t_c2x = t_x1 + t_k * p_rx * std::sin(t_a1);
      double t_c2y = t_y1 + t_k * p_ry * std::cos(t_a1);
      cubic(t_c1x, t_c1y, t_c2x, t_c2y, t_x1, t_y1);
      t_angle = t_a1;
      t_x0 = t_x1;
      t_y0 = t_y1;
    }
  }
  // The pointers lead into this builder's lists, so it must stay alive and unchanged while the
  // path is used. Call it last and once, since each call adds an end command.
  KyCustomPrinterPath finish() {
    commands.push_back(kKyCustomPathEnd);
    return {commands.data(), points.data()};
  }
};

// Printed text is laid out on the main thread in one context, made on first
// use and kept for the run (its fonts are the font map's).
PangoContext *LayoutContext() {
  static PangoContext *s_context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  return s_context;
}

// The inset of a shape's outline: half the stroke (half a unit for a
// hairline) keeps strokes on pixel centres or, with the inside flag, within
// the rectangle; fills move in only with the flag.
double ShapeInset(const KyRecordedMark *p_mark, bool p_inside) {
  if (p_mark->stroke == nullptr) return p_inside ? 0.5 : 0.0;
  // With the flag a width of 4 moves the outline in by 2, without it by 0; a hairline moves by 0.5
  // either way.
  if (p_mark->stroke->width == 0) return 0.5;
  return p_inside ? p_mark->stroke->width / 2.0 : 0.0;
}

}  // namespace

bool KyCustomPrintDrawContext::candrawmark(const KyRecordedMark *p_mark) {
  // After a failure the mark is claimed here and then dropped by drawmark, which avoids asking for
  // a composite on a page that has already failed.
  if (m_failed) return true;
  switch (p_mark->kind) {
    case kKyRecordedMarkLine:
    case kKyRecordedMarkPolygon:
    case kKyRecordedMarkText:
    case kKyRecordedMarkRectangle:
    case kKyRecordedMarkRoundRect:
    case kKyRecordedMarkArc:
    case kKyRecordedMarkPath:
      return PlainFill(p_mark);
    case kKyRecordedMarkImage: {
      const KyRecordedImage *t_image = static_cast<const KyRecordedImage *>(p_mark);
      // drawimagemark has no handling for a centre, so such an image is refused here.
      if (t_image->image.flags & kKyImageDescriptorHasCentre) return false;
      if (KyGfxImageIsOpaque(t_image->image.image)) return true;
      // Opaque images are taken without asking. For the others the question needs only the kind,
      // so the rest of the record stays empty.
      KyCustomPrinterImage t_record = {kKyCustomImageAlpha, 0, 0, 0, nullptr, 0};
      return m_printer->canrenderimage(t_record);
    }
    case kKyRecordedMarkGroup: {
      const KyRecordedGroup *t_group = static_cast<const KyRecordedGroup *>(p_mark);
      // The group record carries just a blend mode and an opacity, with no place for effects.
      if (t_group->effects != nullptr) return false;
      uint32_t t_blend = KyCustomPrinterBlendMode(t_group->ink);
      if (t_blend == kKyCustomBlendNone) return false;
      KyCustomPrinterGroup t_record = {t_blend, t_group->opacity / 255.0};
      return m_printer->canrendergroup(t_record);
    }
    case kKyRecordedMarkNamedPoint: return true;
    default: return false;
  }
}

void KyCustomPrintDrawContext::drawmark(const KyRecordedMark *p_mark) {
  if (m_failed) return;
  switch (p_mark->kind) {
    case kKyRecordedMarkText: check(drawtextmark(static_cast<const KyRecordedText *>(p_mark))); break;
    case kKyRecordedMarkImage: check(drawimagemark(static_cast<const KyRecordedImage *>(p_mark))); break;
    case kKyRecordedMarkGroup: {
      const KyRecordedGroup *t_group = static_cast<const KyRecordedGroup *>(p_mark);
      uint32_t t_blend = KyCustomPrinterBlendMode(t_group->ink);
      // Fully opaque and plainly over, so the children are drawn directly with no group at the
      // destination.
      if (t_group->opacity == 255 && t_blend == kKyCustomBlendOver) {
        playchildren(t_group);
        break;
      }
      KyCustomPrinterGroup t_record = {t_blend, t_group->opacity / 255.0};
      // A group that could not begin is not ended, and its children are skipped.
      if (!m_printer->begingroup(mapclip(t_group->clip), t_record)) {
        m_failed = true;
        break;
      }
      playchildren(t_group);
      // Reached even when a child failed, so that each group begun is also closed.
      check(m_printer->endgroup());
      break;
    }
    case kKyRecordedMarkNamedPoint: {
      const KyRecordedNamedPoint *t_point = static_cast<const KyRecordedNamedPoint *>(p_mark);
      // Becomes a link to the name. The area is mapped but, unlike a clip, not cut to the page.
      KyCustomPrinterArea t_area = {mapx(t_point->area.x), mapy(t_point->area.y),
                                    mapx(t_point->area.x) + t_point->area.width * m_x_scale,
                                    mapy(t_point->area.y) + t_point->area.height * m_y_scale};
      check(m_printer->link(t_area, t_point->name, 0));
      break;
    }
    default: check(drawshape(p_mark)); break;
  }
}

bool KyCustomPrintDrawContext::paintpath(const KyRecordedMark *p_mark, const uint32_t *p_commands,
                                         const double *p_points, bool p_even_odd) {
  KyCustomPrinterPath t_path = {p_commands, p_points};
  // The fill colour paints strokes too; black stands in when the mark has no fill.
  KyCustomPrinterPaint t_paint = SolidPaint(p_mark->fill != nullptr ? p_mark->fill->color : getblackcolor());
  KyCustomPrinterArea t_clip = mapclip(p_mark->clip);
  // A mark that is wholly clipped away counts as done, not as an error.
  if (t_clip.right <= t_clip.left || t_clip.bottom <= t_clip.top) return true;
  // A mark is either filled or stroked: one with a stroke does not get its inside filled.
  if (p_mark->stroke == nullptr) return m_printer->fillpath(t_path, p_even_odd, t_paint, pagetransform(), t_clip);
  const KyRecordedStroke *t_stroke = p_mark->stroke;
  double t_dashes[256];
  for (uint32_t i = 0; i < t_stroke->dash_count && i < 256; i++) t_dashes[i] = t_stroke->dashes[i];
  KyCustomPrinterStroke t_record = {
      t_stroke->width == 0 ? 1.0 : static_cast<double>(t_stroke->width),
      t_stroke->cap == kKyLineCapButt    ? kKyCustomCapButt
      : t_stroke->cap == kKyLineCapRound ? kKyCustomCapRound
                                         : kKyCustomCapSquare,
      t_stroke->join == kKyLineJoinBevel  ? kKyCustomJoinBevel
      : t_stroke->join == kKyLineJoinRound ? kKyCustomJoinRound
                                           : kKyCustomJoinMiter,
      t_stroke->dash_count,
      static_cast<double>(t_stroke->dash_offset),
      t_dashes,
      t_stroke->width == 0 ? 10.0 : t_stroke->miter_limit};
  // A hairline, drawn one unit wide, gets butt caps and mitred joins whatever the stroke asks for.
  if (t_stroke->width == 0) {
    t_record.cap = kKyCustomCapButt;
    t_record.join = kKyCustomJoinMiter;
  }
  return m_printer->strokepath(t_path, t_record, t_paint, pagetransform(), t_clip);
}

// Builds the outline in card units and leaves colour, stroke and mapping to paintpath.
bool KyCustomPrintDrawContext::drawshape(const KyRecordedMark *p_mark) {
  PathBuilder t_path;
  bool t_stroked = p_mark->stroke != nullptr;
  bool t_even_odd = false;
  switch (p_mark->kind) {
    case kKyRecordedMarkLine: {
      const KyRecordedLine *t_line = static_cast<const KyRecordedLine *>(p_mark);
      // Lines go through pixel centres.
      t_path.move(t_line->x1 + 0.5, t_line->y1 + 0.5);
      t_path.line(t_line->x2 + 0.5, t_line->y2 + 0.5);
      break;
    }
    case kKyRecordedMarkPolygon: {
      const KyRecordedPolygon *t_polygon = static_cast<const KyRecordedPolygon *>(p_mark);
      // Stroked corners move to unit centres, so 3 becomes 3.5; filled ones stay on the edges and
      // cover whole units.
      double t_half = t_stroked ? 0.5 : 0.0;
      for (uint16_t i = 0; i < t_polygon->count; i++) {
        if (i == 0)
          t_path.move(t_polygon->points[i].x + t_half, t_polygon->points[i].y + t_half);
        else
          t_path.line(t_polygon->points[i].x + t_half, t_polygon->points[i].y + t_half);
      }
      if (t_polygon->closed) t_path.close();
      break;
    }
    case kKyRecordedMarkRectangle:
    case kKyRecordedMarkRoundRect:
    case kKyRecordedMarkArc: {
      KyRectangle t_rect;
      int16_t t_inside;
      // The three kinds hold the same two values in separate types, so each needs its own cast.
      if (p_mark->kind == kKyRecordedMarkRectangle) {
        t_rect = static_cast<const KyRecordedRectangle *>(p_mark)->rect;
        t_inside = static_cast<const KyRecordedRectangle *>(p_mark)->inside;
      } else if (p_mark->kind == kKyRecordedMarkRoundRect) {
        t_rect = static_cast<const KyRecordedRoundRect *>(p_mark)->rect;
        t_inside = static_cast<const KyRecordedRoundRect *>(p_mark)->inside;
      } else {
        t_rect = static_cast<const KyRecordedArc *>(p_mark)->rect;
        t_inside = static_cast<const KyRecordedArc *>(p_mark)->inside;
      }
      double t_inset = ShapeInset(p_mark, t_inside != 0);
      double t_x = t_rect.x + t_inset, t_y = t_rect.y + t_inset;
      // Kept from going negative: a width of 3 with an inset of 2 gives 0, not -1.
      double t_w = std::max(0.0, t_rect.width - 2 * t_inset), t_h = std::max(0.0, t_rect.height - 2 * t_inset);
      // The inset outline would collapse here: 10 by 1 with an inset of 0.5 leaves 9 by 0. The
      // line runs the full 10 instead, from (0, 0.5) to (10, 0.5) for a rectangle at 0, 0. If both
      // sides are 1, the horizontal line is chosen.
      if (p_mark->kind == kKyRecordedMarkRectangle && t_stroked && (t_rect.height == 1 || t_rect.width == 1)) {
        // A stroked rectangle one unit across is the line it looks like.
        if (t_rect.height == 1) {
          t_path.move(t_rect.x, t_rect.y + 0.5);
          t_path.line(t_rect.x + t_rect.width, t_rect.y + 0.5);
        } else {
          t_path.move(t_rect.x + 0.5, t_rect.y);
          t_path.line(t_rect.x + 0.5, t_rect.y + t_rect.height);
        }
      } else if (p_mark->kind == kKyRecordedMarkRectangle) {
        t_path.rectangle(t_x, t_y, t_w, t_h);
      } else if (p_mark->kind == kKyRecordedMarkRoundRect) {
        // The recorded value is halved, so it acts as a corner's diameter, and it may not pass
        // half of either side: 20 in a box of 100 by 30 gives min(10, 50, 15) = 10.
        double t_r = std::min({static_cast<const KyRecordedRoundRect *>(p_mark)->radius / 2.0, t_w / 2, t_h / 2});
        // Corners go counter-clockwise from the top right; each later arc first draws the straight
        // side that leads to it.
        t_path.arc(t_x + t_w - t_r, t_y + t_r, t_r, t_r, 0, 90, true);
        t_path.arc(t_x + t_r, t_y + t_r, t_r, t_r, 90, 90, false);
        t_path.arc(t_x + t_r, t_y + t_h - t_r, t_r, t_r, 180, 90, false);
        t_path.arc(t_x + t_w - t_r, t_y + t_h - t_r, t_r, t_r, 270, 90, false);
        t_path.close();
      } else {
        const KyRecordedArc *t_arc = static_cast<const KyRecordedArc *>(p_mark);
        double t_cx = t_x + t_w / 2, t_cy = t_y + t_h / 2;
        bool t_sector = (t_arc->flags & kKyRecordedArcSector) != 0;
        // A sector starts at the centre, so the arc's leading line forms one radius and the close
        // the other. A plain arc stays open.
        if (t_sector) t_path.move(t_cx, t_cy);
        // The recorded angle is a sweep, not an end: start 30 and angle 60 stop at 90 degrees.
        t_path.arc(t_cx, t_cy, t_w / 2, t_h / 2, t_arc->start, t_arc->angle, !t_sector);
        if (t_sector) t_path.close();
      }
      break;
    }
    case kKyRecordedMarkPath: {
      const KyRecordedPath *t_recorded = static_cast<const KyRecordedPath *>(p_mark);
      const int32_t *t_point = t_recorded->points;
      // Coordinates are recorded in 256ths of a unit, so 384 is 1.5. Each call moves on by one
      // pair, so the calls must follow the order of the commands.
      auto t_next = [&](double &r_x, double &r_y) {
        r_x = t_point[0] / 256.0;
        r_y = t_point[1] / 256.0;
        t_point += 2;
      };
      double x[3], y[3];
      // There is no count: the list must finish with the end command.
      for (const uint8_t *t_command = t_recorded->commands; *t_command != kKyVectorPathEnd; t_command++) {
        switch (*t_command) {
          case kKyVectorPathMove: t_next(x[0], y[0]); t_path.move(x[0], y[0]); break;
          case kKyVectorPathLine: t_next(x[0], y[0]); t_path.line(x[0], y[0]); break;
          case kKyVectorPathCubic:
            t_next(x[0], y[0]);
            t_next(x[1], y[1]);
            t_next(x[2], y[2]);
            t_path.cubic(x[0], y[0], x[1], y[1], x[2], y[2]);
            break;
          case kKyVectorPathQuadratic:
            t_next(x[0], y[0]);
            t_next(x[1], y[1]);
            // add stores the command with the control point; the end point follows by hand, as the
            // format wants two pairs here.
            t_path.add(kKyCustomPathQuadratic, x[0], y[0]);
            t_path.points.push_back(x[1]);
            t_path.points.push_back(y[1]);
            break;
          case kKyVectorPathClose: t_path.close(); break;
          default: break;
        }
      }
      // Only recorded paths bring a fill rule; the other shapes pass false.
      t_even_odd = t_recorded->even_odd != 0;
      break;
    }
    default: return true;
  }
  KyCustomPrinterPath t_record = t_path.finish();
  return paintpath(p_mark, t_record.commands, t_record.points, t_even_odd);
}

bool KyCustomPrintDrawContext::drawtextmark(const KyRecordedText *p_mark) {
  if (p_mark->length == 0) return true;
  KyCustomPrinterArea t_clip = mapclip(p_mark->clip);
  if (t_clip.right <= t_clip.left || t_clip.bottom <= t_clip.top) return true;
  char *t_utf8 = nullptr;
  uint32_t t_utf8_length = 0;
  // The mark's length is in bytes, so two-byte text has half as many units.
  bool t_converted =
      p_mark->unicode ? KyWideCharsToUtf8(reinterpret_cast<const uint16_t *>(p_mark->text), p_mark->length / 2,
                                          t_utf8, t_utf8_length)
                      : KyWindows1252CharsToUtf8(p_mark->text, p_mark->length, t_utf8, t_utf8_length);
  if (!t_converted) return false;
  // Takes over the converted text, so that each return below frees it.
  KyOwnedBlock<char> t_text(t_utf8);
  const KyPlatformSystemFont *t_font = p_mark->font != nullptr ? KyFontGetPlatformFont(p_mark->font) : nullptr;
  double t_size = t_font != nullptr && t_font->size > 0 ? t_font->size : 12.0;
  PangoFontDescription *t_description =
      t_font != nullptr ? KyGfxFontDescriptionAtSize(t_font->handle, t_size) : nullptr;
  // Without a usable font the text is still printed, at the 12 that t_size falls back to.
  if (t_description == nullptr) t_description = pango_font_description_from_string("Sans 12");
  if (t_description == nullptr) return false;
  PangoContext *t_context = LayoutContext();
  PangoLayout *t_layout = t_context != nullptr ? pango_layout_new(t_context) : nullptr;
  if (t_layout == nullptr) {
    pango_font_description_free(t_description);
    return false;
  }
  pango_layout_set_font_description(t_layout, t_description);
  // The layout keeps its own copy of the description, so this one can go now.
  pango_font_description_free(t_description);
  pango_layout_set_single_paragraph_mode(t_layout, TRUE);
  pango_layout_set_text(t_layout, t_text.get(), static_cast<int>(t_utf8_length));
  // Pango measures in 1/PANGO_SCALE units. The mark's y is the baseline, so the top of the text
  // box is y minus this value.
  double t_baseline = pango_layout_get_baseline(t_layout) / double(PANGO_SCALE);

  bool t_done = true;
  // Opaque text first fills its box with the background colour.
  if (p_mark->background != nullptr) {
    PangoRectangle t_logical;
    pango_layout_get_extents(t_layout, nullptr, &t_logical);
    PathBuilder t_box;
    t_box.rectangle(p_mark->x, p_mark->y - t_baseline, t_logical.width / double(PANGO_SCALE),
                    t_logical.height / double(PANGO_SCALE));
    KyCustomPrinterPath t_path = t_box.finish();
    t_done = m_printer->fillpath(t_path, false, SolidPaint(p_mark->background->color), pagetransform(), t_clip);
  }
  KyCustomPrinterPaint t_paint = SolidPaint(p_mark->fill != nullptr ? p_mark->fill->color : getblackcolor());
  // The origin is the text's own starting point, so glyph places below are relative to it.
  KyCustomPrinterTransform t_transform = {m_x_scale, 0, 0, m_y_scale, mapx(p_mark->x), mapy(p_mark->y)};
  PangoLayoutLine *t_line = pango_layout_get_line_readonly(t_layout, 0);
  // The card placed its runs by the screen font's advances: the glyphs are
  // spread to the same width, so runs that follow one another still meet.
  double t_spread = 1.0;
  if (p_mark->font != nullptr) {
    PangoRectangle t_logical;
    pango_layout_get_extents(t_layout, nullptr, &t_logical);
    double t_measured = KySeam<KyDrawTextFonts>().measure(p_mark->font, p_mark->text, p_mark->length,
                                                          p_mark->unicode != 0, KyGfxAffineTransform{1, 0, 0, 1, 0, 0});
    // If the screen measured 110 and the layout 100, the spread is 1.1. An empty measure on either
    // side keeps 1.
    if (t_logical.width > 0 && t_measured > 0) t_spread = t_measured / (t_logical.width / double(PANGO_SCALE));
  }
  // Runs on across all runs, in the layout's own unspread units; resetting it for each run would
  // print them on top of each other.
  double t_pen = 0;
  std::vector<KyCustomPrinterGlyph> t_glyphs;
  std::vector<uint32_t> t_clusters;
  // Runs come in visual order; each glyph's place is the pen plus its offset.
  for (GSList *t_run = t_line != nullptr ? t_line->runs : nullptr; t_run != nullptr && t_done;
       t_run = t_run->next) {
    PangoGlyphItem *t_item = static_cast<PangoGlyphItem *>(t_run->data);
    PangoGlyphString *t_string = t_item->glyphs;
    t_glyphs.clear();
    for (int i = 0; i < t_string->num_glyphs; i++) {
      const PangoGlyphInfo &t_info = t_string->glyphs[i];
      // Only the pen is spread, not the offset or the glyph's shape: a pen of 50 at spread 1.1
      // puts the glyph at 55 plus its offset.
      t_glyphs.push_back({t_info.glyph, t_pen * t_spread + t_info.geometry.x_offset / double(PANGO_SCALE),
                          t_info.geometry.y_offset / double(PANGO_SCALE)});
      t_pen += t_info.geometry.width / double(PANGO_SCALE);
    }
    uint32_t t_bytes = static_cast<uint32_t>(t_item->item->length);
    // Maps each byte of the run to its first glyph, with UINT32_MAX for a byte no glyph starts at.
    t_clusters.assign(t_bytes, UINT32_MAX);
    for (int i = 0; i < t_string->num_glyphs; i++) {
      uint32_t t_start = static_cast<uint32_t>(t_string->log_clusters[i]);
      // Several glyphs can share a cluster, and glyph order may run against byte order, so the
      // lowest index is kept.
      if (t_start < t_bytes && (t_clusters[t_start] == UINT32_MAX || static_cast<uint32_t>(i) < t_clusters[t_start]))
        t_clusters[t_start] = static_cast<uint32_t>(i);
    }
    // The remaining bytes take the glyph of the byte before: with glyph 0 at byte 0 and glyph 1 at
    // byte 2, three bytes give 0, 0, 1.
    for (uint32_t b = 0; b < t_bytes; b++)
      if (t_clusters[b] == UINT32_MAX) t_clusters[b] = b > 0 ? t_clusters[b - 1] : 0;
    // The font is borrowed from the layout's item, which is why the layout is released only after
    // the loop.
    KyCustomPrinterFont t_run_font = {t_size, t_item->item->analysis.font};
    if (!t_glyphs.empty())
      t_done = m_printer->drawtext(t_glyphs.data(), static_cast<uint32_t>(t_glyphs.size()),
                                   t_text.get() + t_item->item->offset, t_bytes, t_clusters.data(), t_run_font,
                                   t_paint, t_transform, t_clip);
  }
  g_object_unref(t_layout);
  return t_done;
}

bool KyCustomPrintDrawContext::drawimagemark(const KyRecordedImage *p_mark) {
  KyGfxRaster t_raster;
  if (!KyGfxImageGetRaster(p_mark->image.image, t_raster)) return false;
  // A raster with only alpha has no colours to send.
  if (t_raster.format == kKyGfxRasterFormatAlpha) return false;
  bool t_opaque = KyGfxImageIsOpaque(p_mark->image.image);
  KyCustomPrinterImage t_record = {t_opaque ? kKyCustomImageOpaque : kKyCustomImageAlpha, t_raster.width,
                                   t_raster.height, t_raster.stride, t_raster.pixels, 0};
  KyCustomPrinterArea t_clip = mapclip(p_mark->clip);
  if (t_clip.right <= t_clip.left || t_clip.bottom <= t_clip.top) return true;
  // Page, then the image's place (its source point on the destination),
  // then its own transform and scale.
  double t_xs = p_mark->image.x_scale > 0 ? 1.0 / p_mark->image.x_scale : 1.0;
  double t_ys = p_mark->image.y_scale > 0 ? 1.0 / p_mark->image.y_scale : 1.0;
  // Where the image's own corner falls: source point 20 shown at 100 puts it at 80.
  double t_ox = p_mark->dx - p_mark->sx, t_oy = p_mark->dy - p_mark->sy;
  KyCustomPrinterTransform t_transform;
  if (p_mark->image.flags & kKyImageDescriptorHasTransform) {
    const KyGfxAffineTransform &m = p_mark->image.transform;
    // The pixel scale applies before the image's transform, so x_scale touches a and b, and
    // y_scale c and d.
    double a = m.a * t_xs, b = m.b * t_xs, c = m.c * t_ys, d = m.d * t_ys;
    double tx = m.tx + t_ox, ty = m.ty + t_oy;
    // The page scale applies last, so it follows the output axis: a and c take the x scale, b and
    // d the y scale.
    t_transform = {m_x_scale * a, m_y_scale * b, m_x_scale * c, m_y_scale * d, mapx(tx), mapy(ty)};
  } else {
    t_transform = {m_x_scale * t_xs, 0, 0, m_y_scale * t_ys, mapx(t_ox), mapy(t_oy)};
  }
  return m_printer->drawimage(t_record, t_transform, t_clip);
}

// Gives out a bitmap context for card drawing. It stays owned by this object, and endcomposite
// releases it, so the caller must not. One composite can be open at a time.
bool KyCustomPrintDrawContext::begincomposite(const KyRectangle &p_area, KyGfxContext *&r_context) {
  KyGfxContext *t_context = nullptr;
  // Four pixels a unit: an area of 50 by 20 becomes 200 by 80.
  uint32_t t_width = static_cast<uint32_t>(p_area.width * kCompositeScale);
  uint32_t t_height = static_cast<uint32_t>(p_area.height * kCompositeScale);
  if (m_failed || !KyGfxContextCreate(t_width, t_height, true, t_context)) {
    m_failed = true;
    return false;
  }
  // Wipes the bitmap to transparent, so that the page shows through where nothing is drawn, then
  // goes back to normal drawing.
  KyGfxContextSetBlendMode(t_context, kKyGfxBlendModeClear);
  KyGfxContextAddRectangle(t_context, {0, 0, static_cast<float>(t_width), static_cast<float>(t_height)});
  KyGfxContextFill(t_context);
  KyGfxContextSetBlendMode(t_context, kKyGfxBlendModeSourceOver);
  KyGfxContextScaleCTM(t_context, static_cast<float>(kCompositeScale), static_cast<float>(kCompositeScale));
  // Comes after the scaling, so the shift is in card units and the area's top left corner lands on
  // pixel 0, 0.
  KyGfxContextTranslateCTM(t_context, -p_area.x, -p_area.y);
  m_composite = t_context;
  m_composite_area = p_area;
  r_context = t_context;
  return true;
}

void KyCustomPrintDrawContext::endcomposite(uint32_t) {
  // Nothing to send when begincomposite failed.
  if (m_composite == nullptr) return;
  KyGfxImage *t_image = nullptr;
  bool t_made = KyGfxContextIsValid(m_composite) && KyGfxContextCopyImage(m_composite, t_image);
  KyGfxRaster t_raster;
  if (t_made && KyGfxImageGetRaster(t_image, t_raster)) {
    KyCustomPrinterImage t_record = {kKyCustomImageAlpha, t_raster.width, t_raster.height, t_raster.stride,
                                     t_raster.pixels, 0};
    // Undoes the enlargement: 200 pixels at a quarter of the page scale cover the area's 50 units.
    KyCustomPrinterTransform t_transform = {m_x_scale / kCompositeScale, 0, 0, m_y_scale / kCompositeScale,
                                            mapx(m_composite_area.x), mapy(m_composite_area.y)};
    check(m_printer->drawimage(t_record, t_transform, mapclip(m_composite_area)));
  } else {
    m_failed = true;
  }
  // Only now, since the raster sent above still points at the image's pixels.
  KyGfxImageRelease(t_image);
  KyGfxContextRelease(m_composite);
  // Cleared so that the destructor does not release the same context again.
  m_composite = nullptr;
}
