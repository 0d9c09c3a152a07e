// export: a snapshot (or an image) written in an image format to a file or
// into a container:
//   export snapshot [from ...] [at size *w,h*] (the import clauses) ...
//   export [*format* | *image*] ...
// then
//   [with | and metadata *options*] to file *name* | to *container*
//   [with mask *mask file*]
//   [as *format* [with palette *colours* | with standard palette |
//                 with [*count* color[s]] [optimized] palette]]
// "raw" after "as" takes an optional byte order word (argb when none), and
// "raw" with given colours writes packed palette indices. The palette
// clause is read for gif, png and raw only. Without "as" the first format
// word is the format, and a snapshot without either is written as PPM.
//
// The image written is the one named, else the first selected object, else
// the last image of the current card: none is 191, an object that is not an
// image 192. A failed write leaves no file (nor mask file) behind.
#ifndef KY_BUILTINS_EXPORT_COMMAND_H
#define KY_BUILTINS_EXPORT_COMMAND_H

#include <memory>

#include "builtins/snapshot_source.h"
#include "images/image_export.h"
#include "script/chunk.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorExportBadFileName = 102,
  kKyParseErrorExportBadMask = 103,
  kKyParseErrorExportNotFormat = 104,
  kKyParseErrorExportBadDestination = 105,
  kKyParseErrorExportNoMaskWord = 106,
  kKyParseErrorExportNoTo = 107,
  kKyParseErrorExportNoToken = 108,
  kKyParseErrorExportBadClause = 191,
  kKyParseErrorExportBadPalette = 482,
  kKyErrorExportBadFileName = 188,
  kKyErrorExportCantOpen = 189,
  kKyErrorExportFailed = 190,
  kKyErrorExportBadValue = 191,
  kKyErrorExportNotImage = 192,
  kKyErrorExportNoSnapshot = 635,
  kKyErrorExportNoDisk = 679,
  kKyErrorExportBadPaletteColors = 705,
  kKyErrorExportBadPaletteCount = 706,
};

class KyExport : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsedestination(KyScriptCursor &p_cursor);
  KyParseStatus parseformat(KyScriptCursor &p_cursor);
  KyParseStatus parsepalette(KyScriptCursor &p_cursor);
  KyExecStatus takebitmap(KyEvalContext &x_context, KyBitmap *&r_bitmap, bool &r_dither);
  KyExecStatus write(KyEvalContext &x_context, const KyBitmap *p_bitmap, bool p_dither,
                     const KyImageExportOptions *p_options, KyStream *p_stream, KyStream *p_mask_stream, const KyStringSlice &p_name);
  KyExecStatus fail(uint16_t p_code);
  KyExecStatus fail(uint16_t p_code, const KyStringSlice &p_token);

  uint32_t m_format = kKyImageExportFormatSnapshot;
  bool m_snapshot = false;
  KySnapshotSource m_source;
  // The image named (not the snapshot's object).
  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyExpression> m_metadata;
  std::unique_ptr<KyExpression> m_file;
  std::unique_ptr<KyChunk> m_destination;
  std::unique_ptr<KyExpression> m_mask;
  uint32_t m_palette = kKyImageExportPaletteNone;
  std::unique_ptr<KyExpression> m_palette_colors;
  std::unique_ptr<KyExpression> m_palette_count;
};

void KyExportRegisterStatement();

#endif
