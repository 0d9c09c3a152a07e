/*
 * Parses and runs the export statement, which writes a snapshot or an image in a chosen format to
 * a file or into a container. Parsing goes through the source, the metadata, the destination with
 * its mask, then the format and palette, and leaves expressions that are evaluated at run time.
 * exec takes the bitmap first, then evaluates the options, opens the files, writes, and last puts
 * the files in place or sets the container. Files go through a replacement that is committed after
 * a successful write, and container output is collected in a memory stream. Parse failures add a
 * parse error at the cursor, and run-time failures add an execution error at the statement's
 * position.
 */
#include "builtins/export_command.h"

#include <string>

#include "builtins/io_commands.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "graphics/bitmap.h"
#include "images/image.h"
#include "images/pixel_algorithms.h"
#include "objects/card.h"
#include "objects/object.h"
#include "objects/selection.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/chunk_forms.h"
#include "script/cursor.h"
#include "script/expression.h"
#include "script/factories.h"
#include "script/keyword_codes.h"
#include "script/keywords.h"
#include "services/files.h"
#include "services/replacement_file.h"
#include "services/security.h"

namespace {

// Callers chain this with || and go on to other clauses after false, so they count on a word that
// does not match being left unread.
bool SkipWord(KyScriptCursor &p_cursor, const char *p_word) { return KySnapshotSkipWord(p_cursor, p_word); }

KyParseStatus ParseError(uint16_t p_code, KyScriptCursor &p_cursor) {
  KyParseErrorAdd(p_code, p_cursor);
  return kKyParseStatusError;
}

// The next token as a format word, taken; false (nothing taken) otherwise.
bool TakeFormatWord(KyScriptCursor &p_cursor, uint32_t &r_code) {
  // Set by the lookup and read only after it succeeds, so it needs no starting value.
  const KyKeywordEntry *t_entry;
  if (KyIoSkipTableWord(p_cursor, kKyKeywordClassFormat, -1, t_entry) != kKyParseStatusNormal) return false;
  r_code = t_entry->which;
  return true;
}

// Decides whether parseformat looks for a palette clause. For other formats a following "with" is
// left unread.
bool FormatTakesPalette(uint32_t p_format) {
  return p_format == kKyImageExportFormatGif || p_format == kKyImageExportFormatPng ||
         KyImageExportFormatIsRaw(p_format);
}

// A file the export writes beside its target and puts in place only when
// the export succeeded, so a failure leaves the old file as it was.
class ExportFile {
 public:
  // The stream is what the rest of the code tests: exec takes a null stream() to mean that no file
  // was asked for.
  bool open(const char *p_path) { return m_file.begin(p_path); }
  KyStream *stream() const { return m_file.stream(); }
  // Puts the file in place when p_keep; false when it was not written or
  // could not be put in place.
  bool close(bool p_keep) {
    // A file that was never opened passes p_keep through, so exec can close the mask file without
    // asking whether there was a mask clause.
    if (m_file.stream() == nullptr) return p_keep;
    if (p_keep) return m_file.commit();
    // An abandoned file reports false, so a false result alone does not tell a failed commit from
    // a deliberate discard; exec checks its own t_ok for that.
    m_file.abandon();
    return false;
  }

 private:
  KyReplacementFile m_file;
};

// The text of an expression naming a file, checked against the disk
// category and opened for writing.
KyExecStatus OpenExportFile(KyExpression *p_name, KyEvalContext &x_context, uint16_t p_line, uint16_t p_column,
                            std::string &r_name, ExportFile &r_file) {
  // The name is evaluated in a context of its own, which leaves x_context's value alone. Each of
  // the three steps, evaluation, disk permission and opening, has its own error, and the
  // permission check must stay ahead of the open.
  KyEvalContext t_name;
  t_name.freshfrom(x_context);
  if (!KyIoEvalText(p_name, t_name)) {
    KyExecErrorAdd(kKyErrorExportBadFileName, p_line, p_column);
    return kKyExecStatusError;
  }
  // Copied out because t_name ends with this function, while exec goes on using the name as the
  // token of later errors.
  r_name.assign(t_name.getstring().chars, t_name.getstring().length);
  if (!KySecureModeCanAccessDisk()) {
    KyExecErrorAdd(kKyErrorExportNoDisk, p_line, p_column);
    return kKyExecStatusError;
  }
  if (!r_file.open(r_name.c_str())) {
    KyExecErrorAdd(kKyErrorExportCantOpen, p_line, p_column, KyStringSliceMake(r_name.data(), r_name.size()));
    return kKyExecStatusError;
  }
  return kKyExecStatusNormal;
}

// What "export" without an image or selection writes: the image imported
// or made last, as a script usually means.
KyObject *LastImageOfCurrentCard() {
  // Null when there is no default stack or its current object is not a card, as well as when no
  // image is found; takebitmap reports each as a bad value. The type check must come before the
  // cast to KyCard.
  KyObject *t_card = Kydefaultstack != nullptr ? Kydefaultstack->getcurrentcard() : nullptr;
  if (t_card == nullptr || t_card->gettype() != kKyObjectTypeCard) return nullptr;
  return static_cast<KyCard *>(t_card)->getchild(kKyChunkFormLast, KyStringSliceMake("", 0), kKyObjectTypeImage,
                                                 kKyCardQualifierNone);
}

}  // namespace

// Tries the source in a fixed order: the word "snapshot", then a format word, then an image. A
// format word given here stays in m_format unless "as" replaces it later, and m_object stays null
// unless an object was really named.
KyParseStatus KyExport::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  KyCharClass t_kind;
  // The token is looked at and put back, so that "export" with nothing after it gets its own error
  // instead of the one for a bad format.
  if (p_cursor.nexttoken(t_kind) != kKyParseStatusNormal) return ParseError(kKyParseErrorExportNoToken, p_cursor);
  p_cursor.backup();
  m_snapshot = SkipWord(p_cursor, "snapshot");
  if (m_snapshot) {
    if (m_source.parse(p_cursor, true) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportBadClause, p_cursor);
  } else if (!TakeFormatWord(p_cursor, m_format)) {
    std::unique_ptr<KyChunk> t_object = KyMakeOwned<KyChunk>(false);
    if (t_object == nullptr || t_object->parse(p_cursor, false) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportNotFormat, p_cursor);
    // "export to ...": neither a format nor an image, which is allowed.
    if (t_object->getobjectlevels() != nullptr) m_object = std::move(t_object);
  }
  // The snapshot's object clause may already have taken the "with".
  bool t_with = SkipWord(p_cursor, "with") || SkipWord(p_cursor, "and");
  // "metadata" is accepted without a "with" or "and" before it, but either of those words without
  // "metadata" after it is an error. The mask's "with" belongs after the destination and is read
  // there.
  if (SkipWord(p_cursor, "metadata")) {
    if (KyIoParseExpression(p_cursor, m_metadata) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportBadClause, p_cursor);
  } else if (t_with) {
    return ParseError(kKyParseErrorExportBadClause, p_cursor);
  }
  // parsedestination has already added its error, so only the status is passed on.
  if (parsedestination(p_cursor) != kKyParseStatusNormal) return kKyParseStatusError;
  return parseformat(p_cursor);
}

// On success exactly one of m_file and m_destination is set. exec relies on this: it uses
// m_destination without a test whenever m_file is null.
KyParseStatus KyExport::parsedestination(KyScriptCursor &p_cursor) {
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeTo, kKyPrepositionTo) != kKyParseStatusNormal)
    return ParseError(kKyParseErrorExportNoTo, p_cursor);
  if (SkipWord(p_cursor, "file")) {
    if (KyIoParseExpression(p_cursor, m_file) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportBadFileName, p_cursor);
  } else {
    std::unique_ptr<KyChunk> t_destination = KyMakeOwned<KyChunk>(true);
    if (t_destination == nullptr || t_destination->parse(p_cursor, false) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportBadDestination, p_cursor);
    m_destination = std::move(t_destination);
  }
  // The first "with" after the destination must start a mask clause. The mask word is looked up in
  // the format table, where it carries the paint code, so another format word such as "gif" is
  // refused here. A palette clause can therefore follow "as" or a mask clause, but not the
  // destination directly.
  if (SkipWord(p_cursor, "with")) {
    uint32_t t_word;
    if (!TakeFormatWord(p_cursor, t_word) || t_word != kKyImageExportFormatPaint)
      return ParseError(kKyParseErrorExportNoMaskWord, p_cursor);
    if (KyIoParseExpression(p_cursor, m_mask) != kKyParseStatusNormal)
      return ParseError(kKyParseErrorExportBadMask, p_cursor);
  }
  return kKyParseStatusNormal;
}

// Settles m_format for good. The plain raw code is a passing state: it leaves here as indices or
// argb, so write never sees it.
KyParseStatus KyExport::parseformat(KyScriptCursor &p_cursor) {
  if (SkipWord(p_cursor, "as")) {
    if (!TakeFormatWord(p_cursor, m_format)) return ParseError(kKyParseErrorExportNotFormat, p_cursor);
    uint32_t t_order;
    if (m_format == kKyImageExportFormatRaw) {
      // A byte order word is itself a format code and replaces m_format; the range test needs the
      // order codes to lie together from argb to bgra. TakeFormatWord consumes any format word, so
      // in "as raw gif" the "gif" is taken, found out of range and given back by restoring the
      // saved position.
      KyScriptCursor t_saved(p_cursor);
      if (TakeFormatWord(p_cursor, t_order) && t_order >= kKyImageExportFormatArgb &&
          t_order <= kKyImageExportFormatBgra)
        m_format = t_order;
      else
        p_cursor.copyposition(t_saved);
    }
  }
  // The tests run left to right, so "with" is consumed only for a format that takes a palette, and
  // from then on a palette clause is required. parsepalette may fail without an error of its own;
  // the one added here covers it.
  if (FormatTakesPalette(m_format) && SkipWord(p_cursor, "with") &&
      parsepalette(p_cursor) != kKyParseStatusNormal)
    return ParseError(kKyParseErrorExportBadPalette, p_cursor);
  // Given colours on any raw format write their indices.
  if (KyImageExportFormatIsRaw(m_format) && m_palette == kKyImageExportPaletteGiven)
    m_format = kKyImageExportFormatIndices;
  else if (m_format == kKyImageExportFormatRaw)
    m_format = kKyImageExportFormatArgb;
  return kKyParseStatusNormal;
}

// After "with": palette *colours* | standard palette |
// [*count* color[s]] [optimized] palette.
KyParseStatus KyExport::parsepalette(KyScriptCursor &p_cursor) {
  // "palette" directly after "with" means given colours. It must be tested before the count, which
  // would otherwise be read as an expression from the same place.
  if (SkipWord(p_cursor, "palette")) {
    m_palette = kKyImageExportPaletteGiven;
    return KyIoParseExpression(p_cursor, m_palette_colors);
  }
  if (SkipWord(p_cursor, "standard")) {
    m_palette = kKyImageExportPaletteStandard;
    return SkipWord(p_cursor, "palette") ? kKyParseStatusNormal : kKyParseStatusError;
  }
  m_palette = kKyImageExportPaletteOptimized;
  // Without a leading "optimized" a count is required. "with 16 colors palette" stores the
  // expression 16, while "with optimized palette" leaves m_palette_count null, which write turns
  // into 256.
  if (!SkipWord(p_cursor, "optimized")) {
    if (KyIoParseExpression(p_cursor, m_palette_count) != kKyParseStatusNormal) return kKyParseStatusError;
    if (!SkipWord(p_cursor, "color") && !SkipWord(p_cursor, "colors")) return kKyParseStatusError;
    // The result is ignored because the word is optional once a count was given.
    SkipWord(p_cursor, "optimized");
  }
  return SkipWord(p_cursor, "palette") ? kKyParseStatusNormal : kKyParseStatusError;
}

KyExecStatus KyExport::fail(uint16_t p_code) {
  KyExecErrorAdd(p_code, m_line, m_column);
  return kKyExecStatusError;
}

// As above, with a token that names the file concerned.
KyExecStatus KyExport::fail(uint16_t p_code, const KyStringSlice &p_token) {
  KyExecErrorAdd(p_code, m_line, m_column, p_token);
  return kKyExecStatusError;
}

// The snapshot, straight and with true flags; or the pixels of the image
// named (else the first selected object). Dithering is the image's
// dontDither inverted; for a snapshot, the template image's.
KyExecStatus KyExport::takebitmap(KyEvalContext &x_context, KyBitmap *&r_bitmap, bool &r_dither) {
  // Success with a null bitmap is a valid result and means an empty image. A bitmap returned with
  // success belongs to the caller, which must destroy it.
  r_bitmap = nullptr;
  if (m_snapshot) {
    // With no template image, dithering is on.
    r_dither = Kytemplateimage == nullptr || !Kytemplateimage->getflag(kKyImageFlagDontDither);
    static const KySnapshotErrors kErrors = {kKyErrorExportBadValue, kKyErrorExportBadValue, kKyErrorExportNoSnapshot,
                                             kKyErrorExportBadValue};
    if (m_source.take(x_context, kErrors, m_line, m_column, r_bitmap) != kKyExecStatusNormal)
      return kKyExecStatusError;
    // Unpremultiplying acts on bitmaps flagged transparent; alpha itself is
    // the same either way.
    KyBitmapCheckTransparency(r_bitmap);
    KyBitmapUnpremultiply(r_bitmap);
    return kKyExecStatusNormal;
  }
  KyObject *t_found = nullptr;
  if (m_object != nullptr) {
    uint32_t t_part = 0;
    // A named object that cannot be found is an error; there is no falling back to the selection.
    if (m_object->getobject(x_context, t_found, t_part, true) == 0 || t_found == nullptr)
      return fail(kKyErrorExportBadValue);
  } else if (Kyselected != nullptr && Kyselected->getfirst() != nullptr) {
    // The first selected object wins even when it is not an image. The export then fails as "not
    // an image" instead of trying the card's last image.
    t_found = Kyselected->getfirst();
  } else {
    t_found = LastImageOfCurrentCard();
  }
  if (t_found == nullptr) return fail(kKyErrorExportBadValue);
  KyImage *t_image = t_found->gettype() == kKyObjectTypeImage ? static_cast<KyImage *>(t_found) : nullptr;
  if (t_image == nullptr) return fail(kKyErrorExportNotImage);
  r_dither = !t_image->getflag(kKyImageFlagDontDither);
  // An empty image writes nothing; the file is still made.
  if (t_image->getrep() == nullptr) return kKyExecStatusNormal;
  // Reading the pixels must not move or resize the image.
  const bool t_locked = t_image->getflag(kKyObjectFlagLockLocation);
  // The old flag is saved first and put back before t_copied is tested, so a failed copy also
  // leaves the image's lock as it was.
  t_image->setflag(true, kKyObjectFlagLockLocation);
  const bool t_copied = t_image->copybitmap(false, nullptr, r_bitmap);
  t_image->setflag(t_locked, kKyObjectFlagLockLocation);
  if (!t_copied) return fail(kKyErrorExportFailed);
  return kKyExecStatusNormal;
}

KyExecStatus KyExport::exec(KyEvalContext &x_context) {
  KyBitmap *t_bitmap = nullptr;
  bool t_dither = true;
  // Returns before t_owner exists, so takebitmap must not hand over a bitmap together with an
  // error.
  if (takebitmap(x_context, t_bitmap, t_dither) != kKyExecStatusNormal) return kKyExecStatusError;
  struct BitmapOwner {
    KyBitmap *bitmap;
    // Runs on every later return, and with a null bitmap when the image was empty.
    ~BitmapOwner() { KyBitmapDestroy(bitmap); }
  } t_owner{t_bitmap};

  // Flags of 0 mean no density was given; the options are then passed to write as null.
  KyImageExportOptions t_options = {0, 0.0};
  // Evaluated before a file is opened, so bad metadata does not reach the disk. A value that is
  // not an array is ignored without an error.
  if (m_metadata != nullptr) {
    KyEvalContext t_metadata;
    t_metadata.freshfrom(x_context);
    if (!m_metadata->eval(t_metadata)) return fail(kKyErrorExportBadValue);
    if (t_metadata.getarray() != nullptr) KyImageParseExportOptions(x_context, *t_metadata.getarray(), t_options);
  }

  std::string t_name, t_mask_name;
  ExportFile t_file, t_mask_file;
  if (m_file != nullptr &&
      OpenExportFile(m_file.get(), x_context, m_line, m_column, t_name, t_file) != kKyExecStatusNormal)
    return kKyExecStatusError;
  if (m_mask != nullptr &&
      OpenExportFile(m_mask.get(), x_context, m_line, m_column, t_mask_name, t_mask_file) != kKyExecStatusNormal)
    return kKyExecStatusError;
  // Refers to t_name's characters, so t_name must not change from here on. It is empty for a
  // container.
  KyStringSlice t_token = KyStringSliceMake(t_name.data(), t_name.size());

  KyStream *t_stream = t_file.stream();
  struct StreamOwner {
    KyStream *stream = nullptr;
    ~StreamOwner() {
      if (stream != nullptr) KyStreamClose(stream);
    }
  } t_memory;
  // No export file means the destination is a container, so the bytes are gathered in memory.
  // t_memory closes that stream on each way out.
  if (t_stream == nullptr) {
    t_memory.stream = KyStreamCreateGrowable();
    if (t_memory.stream == nullptr) return fail(kKyErrorExportFailed, t_token);
    t_stream = t_memory.stream;
  }

  KyExecStatus t_status = kKyExecStatusNormal;
  // A bitmap with no width or height skips write and counts as success. The palette clause is
  // evaluated inside write, so a bad colour count goes unreported in that case.
  if (t_bitmap != nullptr && t_bitmap->width != 0 && t_bitmap->height != 0)
    t_status = write(x_context, t_bitmap, t_dither, (t_options.flags & kKyImageExportHasDensity) != 0 ? &t_options : nullptr,
                     t_stream, t_mask_file.stream(), t_token);
  bool t_ok = t_status == kKyExecStatusNormal;

  if (m_file != nullptr) {
    bool t_closed = t_file.close(t_ok);
    // The mask is put in place only after the main file was, so a main file that cannot be placed
    // discards the mask too.
    bool t_mask_closed = t_mask_file.close(t_ok && t_closed);
    // After a failed write both closes return false, but write has already added its error;
    // testing t_ok keeps a second one from being added.
    if (t_ok && !(t_closed && t_mask_closed)) return fail(kKyErrorExportFailed, t_token);
    return t_status;
  }
  bool t_mask_closed = t_mask_file.close(t_ok);
  void *t_bytes = nullptr;
  uint32_t t_length = 0;
  // The bytes leave the stream here and are handed to x_context below, not freed in this function.
  // The stream itself is still closed by t_memory.
  KyStreamTakeBuffer(t_memory.stream, t_bytes, t_length);
  if (t_bytes != nullptr)
    x_context.grabbuffer(static_cast<char *>(t_bytes), t_length);
  else
    x_context.clear();
  // After a failed write the container is not set and keeps its value, though x_context may by now
  // hold partial output.
  if (!t_ok) return t_status;
  if (!t_mask_closed || !m_destination->set(x_context, kKyPrepositionInto)) return fail(kKyErrorExportFailed);
  return kKyExecStatusNormal;
}

// The palette clause evaluated, then the bitmap written.
KyExecStatus KyExport::write(KyEvalContext &x_context, const KyBitmap *p_bitmap, bool p_dither,
                             const KyImageExportOptions *p_options, KyStream *p_stream, KyStream *p_mask_stream,
                             const KyStringSlice &p_name) {
  // With no palette clause, or a standard palette, this goes to the exporter as it stands, with a
  // count of 0 and null colours.
  KyImageExportPalette t_palette = {m_palette, nullptr, 0};
  struct ColorsOwner {
    KyColor *colors = nullptr;
    // Owns the parsed colours until the export is done; t_palette.colors only borrows them.
    ~ColorsOwner() { KyMemoryFree(colors); }
  } t_colors;
  if (m_palette == kKyImageExportPaletteOptimized) {
    t_palette.count = 256;
    if (m_palette_count != nullptr) {
      KyEvalContext t_count;
      t_count.freshfrom(x_context);
      // The limits are tested before the cast to an unsigned type: 1 and 256 pass, while 0, -1 and
      // 257 are refused.
      if (!m_palette_count->eval(t_count) || !t_count.ensurenumber() || t_count.getnumber() < 1 ||
          t_count.getnumber() > 256)
        return fail(kKyErrorExportBadPaletteCount);
      t_palette.count = static_cast<uint32_t>(t_count.getnumber());
    }
  } else if (m_palette == kKyImageExportPaletteGiven) {
    KyEvalContext t_text;
    t_text.freshfrom(x_context);
    // Empty text, text that does not parse and a list of no colours all give the same error. The
    // parser stores straight into t_colors, so the colours are released even when the count is
    // what fails.
    if (!KyIoEvalText(m_palette_colors.get(), t_text) || t_text.getstring().length == 0 ||
        !KyImageParsePalette(t_text.getstring(), t_palette.count, t_colors.colors) || t_palette.count == 0)
      return fail(kKyErrorExportBadPaletteColors);
    t_palette.colors = t_colors.colors;
  }
  // The mask stream is null when no mask file was asked for.
  if (!KyImageExport(p_bitmap, m_format, &t_palette, p_dither, p_options, p_stream, p_mask_stream))
    return fail(kKyErrorExportFailed, p_name);
  return kKyExecStatusNormal;
}

// Ties the export keyword's statement code to KyExport; it has to run before a script using export
// is parsed.
void KyExportRegisterStatement() { KyRegisterStatement(kKyStatementExport, KyStatementMake<KyExport>); }
