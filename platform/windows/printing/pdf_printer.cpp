// The "pdf" destination: a Cairo PDF surface in points (PostScript for a
// path ending ".ps"), written to the job's output path. Text goes in as
// glyphs with their UTF-8 clusters, so the document's text can be searched
// and copied; links, anchors and bookmarks become the document's own; the
// options become its metadata.
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <pango/pangocairo.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/windows/printing/custom_printer.h"

namespace {

// Attribute values of Cairo's tags are quoted with single quotes.
std::string Quoted(const char *p_text) {
  // The text must not be null: the loop reads it at once. An empty one gives '' and nothing
  // between.
  std::string t_out = "'";
  for (const char *t_char = p_text; *t_char != '\0'; t_char++) {
    // A bare quote would end the value early and a bare backslash would swallow the character
    // after it, so both get a backslash in front: it's becomes 'it\'s'.
    if (*t_char == '\'' || *t_char == '\\') t_out += '\\';
    t_out += *t_char;
  }
  t_out += "'";
  return t_out;
}

// Three decimals are kept, so 12.5 becomes 12.500; snprintf cuts whatever would not fit the
// buffer.
std::string Number(double p_value) {
  char t_buffer[64];
  snprintf(t_buffer, sizeof(t_buffer), "%.3f", p_value);
  return t_buffer;
}

// The mode number is the index itself, so the table's order must stay that of the modes: 2 gives
// OVER and 12 gives MULTIPLY. A number past the last entry, 22, falls back to OVER instead of
// reading beyond the table.
cairo_operator_t BlendOperator(uint32_t p_mode) {
  static const cairo_operator_t kOperators[] = {
      CAIRO_OPERATOR_SOURCE,     CAIRO_OPERATOR_DEST,        CAIRO_OPERATOR_OVER,       CAIRO_OPERATOR_DEST_OVER,
      CAIRO_OPERATOR_IN,         CAIRO_OPERATOR_DEST_IN,     CAIRO_OPERATOR_OUT,        CAIRO_OPERATOR_DEST_OUT,
      CAIRO_OPERATOR_ATOP,       CAIRO_OPERATOR_DEST_ATOP,   CAIRO_OPERATOR_XOR,        CAIRO_OPERATOR_ADD,
      CAIRO_OPERATOR_MULTIPLY,   CAIRO_OPERATOR_SCREEN,      CAIRO_OPERATOR_OVERLAY,    CAIRO_OPERATOR_DARKEN,
      CAIRO_OPERATOR_LIGHTEN,    CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN, CAIRO_OPERATOR_HARD_LIGHT,
      CAIRO_OPERATOR_SOFT_LIGHT, CAIRO_OPERATOR_DIFFERENCE,  CAIRO_OPERATOR_EXCLUSION,
  };
  return p_mode < sizeof(kOperators) / sizeof(kOperators[0]) ? kOperators[p_mode] : CAIRO_OPERATOR_OVER;
}

// Options the document's information dictionary has a place for.
struct MetadataName {
  const char *name;
  cairo_pdf_metadata_t key;
};
// begin() looks options up here without regard to case; an option with no entry is passed over
// silently.
const MetadataName kMetadata[] = {
    {"title", CAIRO_PDF_METADATA_TITLE},       {"author", CAIRO_PDF_METADATA_AUTHOR},
    {"subject", CAIRO_PDF_METADATA_SUBJECT},   {"keywords", CAIRO_PDF_METADATA_KEYWORDS},
    {"creator", CAIRO_PDF_METADATA_CREATOR},   {"createdate", CAIRO_PDF_METADATA_CREATE_DATE},
    {"moddate", CAIRO_PDF_METADATA_MOD_DATE},
};

// The calls run begin, then beginpage, marks and endpage for each page, then end or cancel. Marks
// go through clip(), which leaves at most one saved level open on m_cr; code that opens or ends a
// group, or ends a page, must call dropclip() first, or saves and restores would no longer pair
// up. Cairo's errors stick to the context, so the drawing methods run their steps without testing
// each one and ask geterror() once at the end.
class KyPdfPrinter : public KyCustomPrinter {
 public:
  ~KyPdfPrinter() override { close(); }

  void destroy() override { delete this; }
  // The drawing methods read nothing of a paint but its red, green and blue, so a paint of another
  // kind has to be turned away here.
  bool canrenderpaint(const KyCustomPrinterPaint &p_paint) override {
    return p_paint.kind == kKyCustomPaintSolid;
  }
  // The same range is tested again in drawimage, which fails outside it; the two must change
  // together.
  bool canrenderimage(const KyCustomPrinterImage &p_image) override {
    return p_image.kind >= kKyCustomImageOpaque && p_image.kind <= kKyCustomImageAlpha;
  }
  // Over and the separable blend modes are the document's own; the others
  // would be rasterised by the surface, so the recording composites them.
  bool canrendergroup(const KyCustomPrinterGroup &p_group) override {
    return p_group.blend_mode == kKyCustomBlendOver ||
           (p_group.blend_mode >= kKyCustomBlendMultiply && p_group.blend_mode <= kKyCustomBlendExclusion);
  }
  // The flag holds failures that Cairo does not know of, and it outlives the context: after
  // close() there is no status left to ask.
  bool geterror() override {
    return m_failed || (m_cr != nullptr && cairo_status(m_cr) != CAIRO_STATUS_SUCCESS);
  }

  bool begin(const KyCustomPrinterDocument &p_document) override {
    if (p_document.location == nullptr || *p_document.location == '\0') return fail();
    m_path = p_document.location;
    size_t t_length = m_path.size();
    // The last three characters decide, in either case: out.PS is PostScript. A path that is
    // nothing but .ps has no name before the ending and becomes a PDF.
    m_postscript = t_length > 3 && strcasecmp(m_path.c_str() + t_length - 3, ".ps") == 0;
    // This size only gets the surface started; beginpage sets the size of each page.
    m_surface = m_postscript ? cairo_ps_surface_create(m_path.c_str(), 612, 792)
                             : cairo_pdf_surface_create(m_path.c_str(), 612, 792);
    // Cairo reports failure through an error object and not through null, so the status has to be
    // asked. What exists by then stays in the members for close() to release.
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) return fail();
    m_cr = cairo_create(m_surface);
    if (cairo_status(m_cr) != CAIRO_STATUS_SUCCESS) return fail();
    if (!m_postscript) {
      // The name goes in before the options, so a title option, set later, replaces it. Of options
      // given twice the last one wins in the same way.
      if (p_document.name != nullptr && *p_document.name != '\0')
        cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, p_document.name);
      for (uint32_t i = 0; i < p_document.option_count; i++) {
        for (const MetadataName &t_entry : kMetadata)
          if (strcasecmp(p_document.option_names[i], t_entry.name) == 0)
            cairo_pdf_surface_set_metadata(m_surface, t_entry.key, p_document.option_values[i]);
      }
    }
    return true;
  }
  void cancel() override {
    // Destroying the surface finishes it, which can still write to the file, so this comes before
    // the unlink. m_path is left alone by close() and is empty when begin() never took a path.
    close();
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  bool end() override {
    if (m_surface == nullptr) return false;
    dropclip();
    bool t_done = !geterror();
    // Finishing writes the rest of the document, so an error such as a full disk may show only
    // now. The status is therefore read before this call from the context and after it from the
    // surface.
    cairo_surface_finish(m_surface);
    t_done = t_done && cairo_surface_status(m_surface) == CAIRO_STATUS_SUCCESS;
    close();
    // With the context gone, only the flag can tell a later geterror() that the document failed.
    if (!t_done) m_failed = true;
    return t_done;
  }
  bool beginpage(const KyCustomPrinterPage &p_page) override {
    if (m_surface == nullptr) return fail();
    // Cairo takes a new size for the current page only while nothing has been drawn on it, so this
    // must come before the first mark.
    if (m_postscript)
      cairo_ps_surface_set_size(m_surface, p_page.width, p_page.height);
    else
      cairo_pdf_surface_set_size(m_surface, p_page.width, p_page.height);
    // Counting up at the start makes the first page 1, the number bookmark() writes into its
    // links.
    m_page++;
    return !geterror();
  }
  bool endpage() override {
    if (m_cr == nullptr) return fail();
    // The clip's saved level would otherwise stay open across the page break and go on limiting
    // the marks of the next page.
    dropclip();
    cairo_show_page(m_cr);
    return !geterror();
  }
  // Opens two levels: a saved state holding the group's clip, and inside it a separate target for
  // the marks. endgroup() closes them in reverse, and the group's settings wait in m_groups, so
  // groups can nest.
  bool begingroup(const KyCustomPrinterArea &p_clip, const KyCustomPrinterGroup &p_group) override {
    // With the old clip dropped, the first mark inside the group sets its own clip on the group's
    // target.
    dropclip();
    cairo_save(m_cr);
    cairo_rectangle(m_cr, p_clip.left, p_clip.top, p_clip.right - p_clip.left, p_clip.bottom - p_clip.top);
    cairo_clip(m_cr);
    cairo_push_group(m_cr);
    m_groups.push_back(p_group);
    return !geterror();
  }
  bool endgroup() override {
    if (m_groups.empty()) return fail();
    KyCustomPrinterGroup t_group = m_groups.back();
    m_groups.pop_back();
    // A clip set inside the group was saved inside it, so it must be restored before the group is
    // popped; the other order would leave Cairo with an unmatched save.
    dropclip();
    cairo_pop_group_to_source(m_cr);
    // Operator and opacity act on the finished group as one picture: two overlapping marks in a
    // group of opacity 0.5 do not show through each other.
    cairo_set_operator(m_cr, BlendOperator(t_group.blend_mode));
    cairo_paint_with_alpha(m_cr, t_group.opacity);
    // Gives back the state saved by begingroup(), which undoes the group's clip as well as the
    // operator and source set here.
    cairo_restore(m_cr);
    return !geterror();
  }
  bool fillpath(const KyCustomPrinterPath &p_path, bool p_even_odd, const KyCustomPrinterPaint &p_paint,
                const KyCustomPrinterTransform &p_transform, const KyCustomPrinterArea &p_clip) override {
    // The clip is in the page's coordinates, so it is set before the transform; the path's points
    // come after it and are read in the mark's own coordinates.
    clip(p_clip);
    cairo_save(m_cr);
    transform(p_transform);
    addpath(p_path);
    cairo_set_fill_rule(m_cr, p_even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(m_cr, p_paint.red, p_paint.green, p_paint.blue);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    return !geterror();
  }
  bool strokepath(const KyCustomPrinterPath &p_path, const KyCustomPrinterStroke &p_stroke,
                  const KyCustomPrinterPaint &p_paint, const KyCustomPrinterTransform &p_transform,
                  const KyCustomPrinterArea &p_clip) override {
    clip(p_clip);
    cairo_save(m_cr);
    transform(p_transform);
    addpath(p_path);
    cairo_set_line_width(m_cr, p_stroke.width);
    cairo_set_line_cap(m_cr, p_stroke.cap == kKyCustomCapButt    ? CAIRO_LINE_CAP_BUTT
                             : p_stroke.cap == kKyCustomCapRound ? CAIRO_LINE_CAP_ROUND
                                                                 : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(m_cr, p_stroke.join == kKyCustomJoinBevel    ? CAIRO_LINE_JOIN_BEVEL
                              : p_stroke.join == kKyCustomJoinRound ? CAIRO_LINE_JOIN_ROUND
                                                                    : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(m_cr, p_stroke.miter_limit);
    // Without dashes nothing needs resetting, because the restore after each stroke brings back
    // the solid line.
    if (p_stroke.dash_count > 0) cairo_set_dash(m_cr, p_stroke.dashes, p_stroke.dash_count, p_stroke.dash_offset);
    cairo_set_source_rgb(m_cr, p_paint.red, p_paint.green, p_paint.blue);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
    return !geterror();
  }
  bool drawimage(const KyCustomPrinterImage &p_image, const KyCustomPrinterTransform &p_transform,
                 const KyCustomPrinterArea &p_clip) override {
    if (p_image.kind < kKyCustomImageOpaque || p_image.kind > kKyCustomImageAlpha) return fail();
    // RGB24 ignores the fourth byte of a pixel, while ARGB32 takes it as alpha with the colours
    // already multiplied by it.
    cairo_format_t t_format = p_image.kind == kKyCustomImageOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // The surface reads the caller's pixels in place and the const is only cast away to suit
    // Cairo's signature. If it cannot be created, setting it as source puts m_cr into error, which
    // the closing geterror() reports.
    cairo_surface_t *t_source = cairo_image_surface_create_for_data(
        static_cast<unsigned char *>(const_cast<void *>(p_image.data)), t_format, static_cast<int>(p_image.width),
        static_cast<int>(p_image.height), static_cast<int>(p_image.stride));
    clip(p_clip);
    cairo_save(m_cr);
    transform(p_transform);
    cairo_set_source_surface(m_cr, t_source, 0, 0);
    // The filter belongs to the source pattern, which the line above has just made, so it cannot
    // be set any earlier.
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
    // One unit is one pixel here; the transform alone gives the image its size and place on the
    // page.
    cairo_rectangle(m_cr, 0, 0, p_image.width, p_image.height);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    // The surface's pixels are the caller's: the document must have its
    // own copy before they go.
    cairo_surface_finish(t_source);
    cairo_surface_destroy(t_source);
    return !geterror();
  }
  // p_clusters has one entry for each byte of p_text: the index of the first glyph of the cluster
  // that byte belongs to.
  bool drawtext(const KyCustomPrinterGlyph *p_glyphs, uint32_t p_glyph_count, const char *p_text,
                uint32_t p_text_length, const uint32_t *p_clusters, const KyCustomPrinterFont &p_font,
                const KyCustomPrinterPaint &p_paint, const KyCustomPrinterTransform &p_transform,
                const KyCustomPrinterArea &p_clip) override {
    if (p_font.handle == nullptr) return fail();
    // The scaled font belongs to the Pango font, so it is not released here.
    cairo_scaled_font_t *t_font = pango_cairo_font_get_scaled_font(static_cast<PangoCairoFont *>(p_font.handle));
    if (t_font == nullptr) return fail();
    std::vector<cairo_glyph_t> t_glyphs(p_glyph_count);
    for (uint32_t i = 0; i < p_glyph_count; i++) t_glyphs[i] = {p_glyphs[i].id, p_glyphs[i].x, p_glyphs[i].y};
    // Bytes sharing a first glyph form one cluster; a cluster's glyphs run
    // up to the next larger first glyph. Right-to-left runs have their
    // first glyphs falling, which is Cairo's backward cluster order.
    std::vector<cairo_text_cluster_t> t_clusters;
    // Comparing the ends of the run is enough to tell its direction: entries 1 1 0 0 fall and so
    // run right to left. A text of one byte or none counts as forward.
    bool t_backward = p_text_length > 1 && p_clusters[0] > p_clusters[p_text_length - 1];
    // Sorted and without repeats, the first glyphs can be searched for the next larger one
    // whichever way the run goes; in a falling run that one belongs to earlier bytes.
    std::vector<uint32_t> t_starts(p_clusters, p_clusters + p_text_length);
    std::sort(t_starts.begin(), t_starts.end());
    t_starts.erase(std::unique(t_starts.begin(), t_starts.end()), t_starts.end());
    uint32_t t_byte = 0;
    while (t_byte < p_text_length) {
      uint32_t t_first = p_clusters[t_byte];
      uint32_t t_end = t_byte;
      while (t_end < p_text_length && p_clusters[t_end] == t_first) t_end++;
      // Two letters of two bytes and one glyph each have entries 0 0 1 1. The first cluster takes
      // 2 bytes and 1 - 0 = 1 glyph; the second finds no larger start, so it runs to the glyph
      // count: 2 bytes and 2 - 1 = 1 glyph. A ligature of two bytes, 0 0 with one glyph, becomes a
      // single cluster of 2 bytes and 1 glyph.
      auto t_next = std::upper_bound(t_starts.begin(), t_starts.end(), t_first);
      uint32_t t_limit = t_next != t_starts.end() ? *t_next : p_glyph_count;
      t_clusters.push_back({static_cast<int>(t_end - t_byte), static_cast<int>(t_limit - t_first)});
      t_byte = t_end;
    }
    if (t_backward) std::reverse(t_clusters.begin(), t_clusters.end());
    clip(p_clip);
    cairo_save(m_cr);
    transform(p_transform);
    cairo_set_scaled_font(m_cr, t_font);
    cairo_set_source_rgb(m_cr, p_paint.red, p_paint.green, p_paint.blue);
    cairo_show_text_glyphs(m_cr, p_text, static_cast<int>(p_text_length), t_glyphs.data(),
                           static_cast<int>(t_glyphs.size()), t_clusters.data(), static_cast<int>(t_clusters.size()),
                           t_backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : static_cast<cairo_text_cluster_flags_t>(0));
    cairo_restore(m_cr);
    return !geterror();
  }
  bool anchor(double p_x, double p_y, const char *p_name) override {
    // Cairo's PostScript surface has no destinations, so leaving the anchor out counts as success
    // and the job goes on.
    if (m_postscript) return true;
    std::string t_attributes = "name=" + Quoted(p_name) + " x=" + Number(p_x) + " y=" + Number(p_y);
    // The tag encloses no drawing; its place comes wholly from the x and y attributes.
    cairo_tag_begin(m_cr, CAIRO_TAG_DEST, t_attributes.c_str());
    cairo_tag_end(m_cr, CAIRO_TAG_DEST);
    return !geterror();
  }
  // Kind 1 goes to an anchor of the document; the others are addresses.
  bool link(const KyCustomPrinterArea &p_area, const char *p_target, uint32_t p_kind) override {
    if (m_postscript) return true;
    // Cairo wants x, y, width and height, not two corners: an area from (10, 20) to (110, 32)
    // becomes rect=[10.000 20.000 100.000 12.000].
    std::string t_rect = " rect=[" + Number(p_area.left) + " " + Number(p_area.top) + " " +
                         Number(p_area.right - p_area.left) + " " + Number(p_area.bottom - p_area.top) + "]";
    std::string t_attributes = (p_kind == 1 ? "dest=" : "uri=") + Quoted(p_target) + t_rect;
    cairo_tag_begin(m_cr, CAIRO_TAG_LINK, t_attributes.c_str());
    cairo_tag_end(m_cr, CAIRO_TAG_LINK);
    return !geterror();
  }
  bool bookmark(double p_x, double p_y, const char *p_title, int32_t p_depth, bool p_closed) override {
    if (m_postscript) return true;
    if (p_depth < 0) p_depth = 0;
    // A level deeper than the one before it hangs from that one.
    if (static_cast<size_t>(p_depth) > m_outline.size()) p_depth = static_cast<int32_t>(m_outline.size());
    // What remains are the ancestors of the new entry; earlier entries of its own depth or deeper
    // can have no more children. After depths 0, 1, 2 a bookmark of depth 1 keeps only the first
    // id and hangs from it. A depth of 3 straight after a single top entry was lowered to 1 above.
    m_outline.resize(p_depth);
    int t_parent = p_depth == 0 ? CAIRO_PDF_OUTLINE_ROOT : m_outline[p_depth - 1];
    std::string t_link = "page=" + std::to_string(m_page) + " pos=[" + Number(p_x) + " " + Number(p_y) + "]";
    int t_id = cairo_pdf_surface_add_outline(m_surface, t_parent, p_title, t_link.c_str(),
                                             p_closed ? static_cast<cairo_pdf_outline_flags_t>(0)
                                                      : CAIRO_PDF_OUTLINE_FLAG_OPEN);
    m_outline.push_back(t_id);
    return !geterror();
  }

 private:
  bool fail() {
    m_failed = true;
    return false;
  }
  // Safe to repeat, since the pointers are cleared: the destructor calls it again after end() or
  // cancel().
  void close() {
    if (m_cr != nullptr) cairo_destroy(m_cr);
    if (m_surface != nullptr) cairo_surface_destroy(m_surface);
    m_cr = nullptr;
    m_surface = nullptr;
  }
  // Consecutive marks mostly share their clip: it stays set in a level of
  // its own until another one comes, so the document states it once.
  void clip(const KyCustomPrinterArea &p_clip) {
    // The edges are compared exactly; a clip that differs in the slightest is simply set anew.
    if (m_clip_set && p_clip.left == m_clip.left && p_clip.top == m_clip.top && p_clip.right == m_clip.right &&
        p_clip.bottom == m_clip.bottom)
      return;
    // Cairo can only narrow a clip, so the old one must be restored away before the next, or the
    // two would intersect.
    dropclip();
    cairo_save(m_cr);
    cairo_rectangle(m_cr, p_clip.left, p_clip.top, p_clip.right - p_clip.left, p_clip.bottom - p_clip.top);
    cairo_clip(m_cr);
    m_clip = p_clip;
    m_clip_set = true;
  }
  void dropclip() {
    if (!m_clip_set) return;
    cairo_restore(m_cr);
    m_clip_set = false;
  }
  void transform(const KyCustomPrinterTransform &p_transform) {
    // Cairo's order is xx, yx, xy, yy, x0, y0, so a point goes to x' = a x + c y + tx and y' = b x
    // + d y + ty. A matrix that cannot be inverted puts the context into error.
    cairo_matrix_t t_matrix = {p_transform.a, p_transform.b, p_transform.c, p_transform.d, p_transform.tx,
                               p_transform.ty};
    cairo_transform(m_cr, &t_matrix);
  }
  // Commands run up to kKyCustomPathEnd and take their coordinates from one shared list: two
  // numbers for a move or line, four for a quadratic, six for a cubic. The list must match the
  // commands, as nothing bounds it.
  void addpath(const KyCustomPrinterPath &p_path) {
    cairo_new_path(m_cr);
    const double *t_point = p_path.points;
    // The end of the last segment, kept because the quadratic case needs its starting point.
    double t_x = 0, t_y = 0;
    for (const uint32_t *t_command = p_path.commands; *t_command != kKyCustomPathEnd; t_command++) {
      switch (*t_command) {
        case kKyCustomPathMove:
          cairo_move_to(m_cr, t_point[0], t_point[1]);
          t_x = t_point[0], t_y = t_point[1];
          t_point += 2;
          break;
        case kKyCustomPathLine:
          cairo_line_to(m_cr, t_point[0], t_point[1]);
          t_x = t_point[0], t_y = t_point[1];
          t_point += 2;
          break;
        case kKyCustomPathCubic:
          cairo_curve_to(m_cr, t_point[0], t_point[1], t_point[2], t_point[3], t_point[4], t_point[5]);
          t_x = t_point[4], t_y = t_point[5];
          t_point += 6;
          break;
        case kKyCustomPathQuadratic: {
          // As the cubic with the same curve.
          double t_cx = t_point[0], t_cy = t_point[1], t_ex = t_point[2], t_ey = t_point[3];
          // Each cubic control point lies two thirds of the way from an end to the quadratic's
          // control point: from (0, 0) by (3, 3) to (6, 0) gives controls (2, 2) and (4, 2).
          cairo_curve_to(m_cr, t_x + 2.0 / 3.0 * (t_cx - t_x), t_y + 2.0 / 3.0 * (t_cy - t_y),
                         t_ex + 2.0 / 3.0 * (t_cx - t_ex), t_ey + 2.0 / 3.0 * (t_cy - t_ey), t_ex, t_ey);
          t_x = t_ex, t_y = t_ey;
          t_point += 4;
          break;
        }
        case kKyCustomPathClose: cairo_close_path(m_cr); break;
        default: break;
      }
    }
  }

  cairo_surface_t *m_surface = nullptr;
  cairo_t *m_cr = nullptr;
  std::string m_path;
  bool m_postscript = false;
  bool m_failed = false;
  int m_page = 0;
  // The open groups, innermost last; endgroup() fails when there is none.
  std::vector<KyCustomPrinterGroup> m_groups;
  KyCustomPrinterArea m_clip{};
  bool m_clip_set = false;
  // Cairo's ids of the latest bookmark and its ancestors, with the depth as index.
  std::vector<int> m_outline;
};

}  // namespace

// Returns null when memory runs out; the object is ended through destroy().
KyCustomPrinter *KyPdfPrinterCreate() { return new (std::nothrow) KyPdfPrinter(); }
