// Printing to a destination that writes a document itself: the printer
// object of the destination (KyCustomPrinter), the printer the engine holds
// for the length of such a job (KyCustomPrinterWrapper), its job device and
// the recording context whose marks become the destination's calls: paths
// with paints, images, glyph runs, groups with blend modes, links, anchors
// and bookmarks. What the destination cannot draw is composited into images
// at four times the page resolution.
//
// The one destination is "pdf", built in (KyPdfPrinterCreate): a Cairo PDF
// surface in points, or PostScript for a path ending ".ps".
#ifndef KY_PLATFORM_WINDOWS_PRINTING_CUSTOM_PRINTER_H
#define KY_PLATFORM_WINDOWS_PRINTING_CUSTOM_PRINTER_H

#include <cstdint>

#include "core/printer.h"
#include "graphics/recording_draw_context.h"

struct KyCustomPrinterDocument {
  const char *name;
  const char *location;
  uint32_t option_count;
  const char *const *option_names;
  const char *const *option_values;
};

struct KyCustomPrinterPage {
  double width;
  double height;
  double scale;
};

enum KyCustomPrinterPaintKind : uint32_t {
  kKyCustomPaintNone = 0,
  kKyCustomPaintSolid = 1,
  kKyCustomPaintPattern = 2,
  kKyCustomPaintGradient = 3,
};

struct KyCustomPrinterPaint {
  uint32_t kind;
  double red, green, blue;  // 0-1
};

enum KyCustomPrinterCap : uint32_t { kKyCustomCapButt = 0, kKyCustomCapRound = 1, kKyCustomCapSquare = 2 };
enum KyCustomPrinterJoin : uint32_t { kKyCustomJoinBevel = 0, kKyCustomJoinRound = 1, kKyCustomJoinMiter = 2 };

struct KyCustomPrinterStroke {
  double width;
  uint32_t cap;
  uint32_t join;
  uint32_t dash_count;
  double dash_offset;
  const double *dashes;
  double miter_limit;
};

enum KyCustomPrinterPathCommand : uint32_t {
  kKyCustomPathEnd = 0,
  kKyCustomPathClose = 1,
  kKyCustomPathMove = 2,
  kKyCustomPathLine = 3,
  kKyCustomPathCubic = 4,
  kKyCustomPathQuadratic = 5,
};

struct KyCustomPrinterPath {
  const uint32_t *commands;  // ends with kKyCustomPathEnd
  const double *points;      // x, y pairs
};

enum KyCustomPrinterImageKind : uint32_t {
  kKyCustomImageOpaque = 1,
  kKyCustomImageMasked = 2,   // alpha only fully clear or fully opaque
  kKyCustomImageAlpha = 3,    // premultiplied, partial alpha
  kKyCustomImageGif = 4,
  kKyCustomImageJpeg = 5,
  kKyCustomImagePng = 6,
};

struct KyCustomPrinterImage {
  uint32_t kind;
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // pixel rows
  const void *data;
  uint32_t length;  // bytes of the encoded kinds
};

struct KyCustomPrinterGroup {
  uint32_t blend_mode;  // KyCustomPrinterBlendMode
  double opacity;       // 0-1
};

struct KyCustomPrinterGlyph {
  uint32_t id;
  double x;  // from the text origin, in the font's units
  double y;
};

struct KyCustomPrinterFont {
  double size;
  void *handle;  // the run's font (a Pango font)
};

// x' = a x + c y + tx, y' = b x + d y + ty
struct KyCustomPrinterTransform {
  double a, b, c, d, tx, ty;
};

struct KyCustomPrinterArea {
  double left, top, right, bottom;
};

// Blend modes: the engine's blend inks minus 27; srcCopy and blendSrcOver
// are 2 (over).
enum : uint32_t {
  kKyCustomBlendOver = 2,
  kKyCustomBlendMultiply = 12,
  kKyCustomBlendExclusion = 22,
  kKyCustomBlendNone = 0xFFFFFFFF,
};
uint32_t KyCustomPrinterBlendMode(uint32_t p_ink);

class KyCustomPrinter {
 public:
  virtual ~KyCustomPrinter() = default;
  virtual void destroy() = 0;
  virtual bool canrenderpaint(const KyCustomPrinterPaint &p_paint) = 0;
  virtual bool canrenderimage(const KyCustomPrinterImage &p_image) = 0;
  virtual bool canrendergroup(const KyCustomPrinterGroup &p_group) = 0;
  virtual bool geterror() = 0;
  virtual bool begin(const KyCustomPrinterDocument &p_document) = 0;
  virtual void cancel() = 0;
  virtual bool end() = 0;
  virtual bool beginpage(const KyCustomPrinterPage &p_page) = 0;
  virtual bool endpage() = 0;
  virtual bool begingroup(const KyCustomPrinterArea &p_clip, const KyCustomPrinterGroup &p_group) = 0;
  virtual bool endgroup() = 0;
  virtual bool fillpath(const KyCustomPrinterPath &p_path, bool p_even_odd, const KyCustomPrinterPaint &p_paint,
                        const KyCustomPrinterTransform &p_transform, const KyCustomPrinterArea &p_clip) = 0;
  virtual bool strokepath(const KyCustomPrinterPath &p_path, const KyCustomPrinterStroke &p_stroke,
                          const KyCustomPrinterPaint &p_paint, const KyCustomPrinterTransform &p_transform,
                          const KyCustomPrinterArea &p_clip) = 0;
  virtual bool drawimage(const KyCustomPrinterImage &p_image, const KyCustomPrinterTransform &p_transform,
                         const KyCustomPrinterArea &p_clip) = 0;
  // The glyphs of one visual run; clusters holds, for every byte of the
  // UTF-8 text, the index of the first glyph of its character.
  virtual bool drawtext(const KyCustomPrinterGlyph *p_glyphs, uint32_t p_glyph_count, const char *p_text,
                        uint32_t p_text_length, const uint32_t *p_clusters, const KyCustomPrinterFont &p_font,
                        const KyCustomPrinterPaint &p_paint, const KyCustomPrinterTransform &p_transform,
                        const KyCustomPrinterArea &p_clip) = 0;
  virtual bool anchor(double p_x, double p_y, const char *p_name) = 0;
  virtual bool link(const KyCustomPrinterArea &p_area, const char *p_target, uint32_t p_kind) = 0;
  virtual bool bookmark(double p_x, double p_y, const char *p_title, int32_t p_depth, bool p_closed) = 0;
};

// The built-in "pdf" destination.
KyCustomPrinter *KyPdfPrinterCreate();

// A printer for the destination ("pdf", caselessly), or null (the caller
// records the error).
KyPrinter *KyCustomPrinterLoad(const char *p_destination, const char *p_path, const KyPrinterOption *p_options,
                               uint32_t p_option_count, const KyPrinter &p_current);

class KyCustomPrinterDestinations : public KyPrinterDestinations {
 public:
  KyPrinter *load(const char *p_destination, const char *p_path, const KyPrinterOption *p_options,
                  uint32_t p_option_count, const KyPrinter &p_current) override {
    return KyCustomPrinterLoad(p_destination, p_path, p_options, p_option_count, p_current);
  }
};

// The recording context of a destination's page: marks become calls on
// the destination, mapped from the card's source rectangle onto the page.
class KyCustomPrintDrawContext : public KyRecordingDrawContext {
 public:
  KyCustomPrintDrawContext(KyCustomPrinter *p_printer, const KyRectangle &p_clip,
                           const KyCustomPrinterArea &p_page_area);
  ~KyCustomPrintDrawContext() override;
  // Plays the recording from the source rectangle onto the page rectangle;
  // false when a destination call failed or the recording did.
  bool playonto(const KyPrinterRect &p_source, const KyPrinterRect &p_page);

 protected:
  bool candrawmark(const KyRecordedMark *p_mark) override;
  void drawmark(const KyRecordedMark *p_mark) override;
  bool begincomposite(const KyRectangle &p_area, KyGfxContext *&r_context) override;
  void endcomposite(uint32_t p_replay_state) override;

 private:
  double mapx(double p_x) const { return p_x * m_x_scale + m_x_offset; }
  double mapy(double p_y) const { return p_y * m_y_scale + m_y_offset; }
  KyCustomPrinterArea mapclip(const KyRectangle &p_clip) const;
  KyCustomPrinterTransform pagetransform() const;
  bool paintpath(const KyRecordedMark *p_mark, const uint32_t *p_commands, const double *p_points,
                 bool p_even_odd);
  bool drawshape(const KyRecordedMark *p_mark);
  bool drawtextmark(const KyRecordedText *p_mark);
  bool drawimagemark(const KyRecordedImage *p_mark);
  void check(bool p_done) {
    if (!p_done) m_failed = true;
  }

  KyCustomPrinter *m_printer;
  double m_x_scale = 1, m_y_scale = 1, m_x_offset = 0, m_y_offset = 0;
  KyCustomPrinterArea m_page_area;
  bool m_failed = false;
  KyRectangle m_composite_area{};
  KyGfxContext *m_composite = nullptr;
};

#endif
