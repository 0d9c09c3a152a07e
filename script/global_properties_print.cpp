// Global settings of printing: every one is the printer's (Kyprinter), which
// formats nothing itself; the words and number forms are read and written
// here.
#include <cstdio>

#include "core/cstring.h"
#include "core/engine_init.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/printer.h"
#include "core/screen.h"
#include "script/global_properties_rows.h"
#include "services/security.h"

namespace {

// The index is the printer's orientation code, for reading and for setting alike, so the order
// must match those codes. The getter masks with 3 and relies on there being four names.
const char *const kOrientationNames[] = {"portrait", "reverse portrait", "landscape", "reverse landscape"};
// Indexed by the printer's duplex code. The getter takes the remainder by 3, which has to stay
// equal to the length of this table.
const char *const kDuplexNames[] = {"none", "short edge", "long edge"};

// Returns false after recording the error with the offending value, so a caller can refuse and
// leave in one statement.
bool Fail(KyGlobalRequest &x_request) {
  KyGlobalErrorWithValue(x_request, kKyErrorGlobalPrinting);
  return false;
}

bool GetFlag(KyGlobalRequest &x_request, bool &r_flag) {
  return x_request.context.getboolean(r_flag, x_request.line, x_request.column, kKyErrorGlobalPrinting);
}

bool ReadRanges(KyEvalContext &x_context) {
  const KyRangeList &t_ranges = Kyprinter->getpageranges();
  // The count doubles as a marker for two special choices. Both are tested before the general test
  // for zero or less, so that neither can be taken for "all".
  if (t_ranges.count == kKyPrinterRangesCurrent) {
    x_context.setstaticcstring("current");
    return true;
  }
  if (t_ranges.count == kKyPrinterRangesSelection) {
    x_context.setstaticcstring("selection");
    return true;
  }
  if (t_ranges.count <= 0) {
    x_context.setstaticcstring("all");
    return true;
  }
  x_context.clear();
  for (int32_t i = 0; i < t_ranges.count; i++) {
    const KyRangeListPair &t_pair = t_ranges.pairs[i];
    // A range of one page is written as a single number. The pairs 1 to 3 and 5 to 5 give "1-3,5";
    // the last argument keeps the comma away from the first item.
    bool t_done = t_pair.from == t_pair.to
                      ? x_context.concatint(t_pair.from, kKyConcatDelimiterComma, i == 0)
                      : x_context.concatint(t_pair.from, kKyConcatDelimiterComma, i == 0) &&
                            x_context.appendchar('-') && x_context.appendint(t_pair.to);
    if (!t_done) return false;
  }
  return true;
}

// A whole decimal number of the text, at least 1.
bool ParsePage(const char *p_chars, uint32_t p_length, int32_t &r_page) {
  // Only blanks at the two ends are dropped; one inside the number fails the digit test, as does a
  // sign.
  while (p_length > 0 && *p_chars == ' ') {
    p_chars++;
    p_length--;
  }
  while (p_length > 0 && p_chars[p_length - 1] == ' ') p_length--;
  // Nine digits at most: 999999999 still fits in 32 signed bits, so the sum below can't overflow.
  if (p_length == 0 || p_length > 9) return false;
  int32_t t_page = 0;
  for (uint32_t i = 0; i < p_length; i++) {
    if (p_chars[i] < '0' || p_chars[i] > '9') return false;
    t_page = t_page * 10 + (p_chars[i] - '0');
  }
  if (t_page < 1) return false;
  // Written only on success, so the caller must not use the page after a false return.
  r_page = t_page;
  return true;
}

// Turns text such as "2-5, 8" into the pairs 2 to 5 and 8 to 8. The printer is told only after the
// whole list has parsed, so a bad item leaves its ranges as they were.
bool SetRanges(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (t_text.length == 0 || KyGlobalValueIs(x_request.context, "all") ||
      KyGlobalValueIs(x_request.context, "current") || KyGlobalValueIs(x_request.context, "selection")) {
    // Empty text and "all" both come out as count 0, which ReadRanges shows as "all". The special
    // choices carry no pairs, hence the null array.
    int32_t t_count = KyGlobalValueIs(x_request.context, "current")     ? kKyPrinterRangesCurrent
                      : KyGlobalValueIs(x_request.context, "selection") ? kKyPrinterRangesSelection
                                                                        : 0;
    return Kyprinter->setpageranges(t_count, nullptr);
  }
  KyRangeListPair *t_pairs = nullptr;
  int32_t t_count = 0;
  uint32_t t_start = 0;
  // The inclusive bound makes a trailing comma yield one more, empty item, which ParsePage
  // refuses: "1," is an error.
  while (t_start <= t_text.length) {
    uint32_t t_end = t_start;
    while (t_end < t_text.length && t_text.chars[t_end] != ',') t_end++;
    const char *t_item = t_text.chars + t_start;
    uint32_t t_length = t_end - t_start;
    // The first dash splits the item. If the scan reaches the end there is none, and the item is a
    // single page used as both ends of its range. "3-" fails because nothing follows the dash.
    uint32_t t_dash = 0;
    while (t_dash < t_length && t_item[t_dash] != '-') t_dash++;
    int32_t t_from, t_to;
    bool t_good = t_dash == t_length ? ParsePage(t_item, t_length, t_from)
                                     : ParsePage(t_item, t_dash, t_from) &&
                                           ParsePage(t_item + t_dash + 1, t_length - t_dash - 1, t_to);
    if (t_dash == t_length) t_to = t_from;
    if (!t_good || t_from > t_to || !KyRangeListInclude(t_pairs, t_count, t_from, t_to)) {
      // Takes ownership just to free the pairs gathered so far on the way out. A reversed range
      // such as "4-2" ends here too.
      KyOwnedBlock<KyRangeListPair[]> t_dropped(t_pairs);
      return Fail(x_request);
    }
    t_start = t_end + 1;
  }
  // Frees the array when the function returns, which is after the call below, so the printer must
  // take what it needs during that call.
  KyOwnedBlock<KyRangeListPair[]> t_kept(t_pairs);
  return Kyprinter->setpageranges(t_count, t_pairs);
}

bool ReadOutput(KyEvalContext &x_context) {
  switch (Kyprinter->getoutputkind()) {
    case kKyPrinterOutputPreview: x_context.setstaticcstring("preview"); return true;
    case kKyPrinterOutputFile: {
      const char *t_path = Kyprinter->getoutputlocation();
      // A file output without a path still reads as "file:", as formatting a null string would be
      // undefined.
      return x_context.setformat("file:%s", t_path != nullptr ? t_path : "");
    }
    // An output kind other than preview and file is reported as "device".
    default: x_context.setstaticcstring("device"); return true;
  }
}

bool SetOutput(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (KyGlobalValueIs(x_request.context, "preview")) return Kyprinter->setoutput(kKyPrinterOutputPreview, nullptr);
  if (KyGlobalValueIs(x_request.context, "device")) return Kyprinter->setoutput(kKyPrinterOutputDevice, nullptr);
  // The length is tested first so that the comparison stays inside the text. The prefix matches in
  // any letter case and the rest is kept as it is: "FILE:out.ps" gives the path "out.ps".
  if (t_text.length >= 5 && KyMemoryCompareCaseless(t_text.chars, "file:", 5) == 0) {
    // The rest of the slice is duplicated to get a null-terminated string. It lives until the
    // printer has been told, and a failed copy returns false.
    KyOwnedBlock<char> t_path(KyCStringDuplicateChars(t_text.chars + 5, t_text.length - 5));
    return t_path != nullptr && Kyprinter->setoutput(kKyPrinterOutputFile, t_path.get());
  }
  return Fail(x_request);
}

// One of the names, by index.
bool SetChoice(KyGlobalRequest &x_request, const char *const *p_names, uint8_t p_count, uint8_t &r_choice) {
  for (uint8_t i = 0; i < p_count; i++) {
    if (KyGlobalValueIs(x_request.context, p_names[i])) {
      r_choice = i;
      return true;
    }
  }
  return Fail(x_request);
}

// A setting string of the printer: a copy of the value's text, empty
// storing none when asked.
bool StoreText(KyGlobalRequest &x_request, bool (KyPrinter::*p_setter)(const char *), bool p_empty_clears) {
  KyOwnedBlock<char> t_text;
  if (!KyGlobalStoreText(x_request, t_text, p_empty_clears)) return false;
  return (Kyprinter->*p_setter)(t_text.get());
}

bool ReadPrintRectangle(KyEvalContext &x_value) {
  // Changed settings can make the known page area out of date, so the printer is brought into line
  // before the area is read.
  if (Kyprinter->getsettingschanged()) Kyprinter->resync();
  const KyRectangle &t_area = Kyprinter->getprintablearea();
  // The area is held as origin and size, while scripts get left, top, right and bottom: x 10 with
  // width 500 gives a right edge of 510.
  return x_value.setrectanglecoords(t_area.x, t_area.y, t_area.x + t_area.width, t_area.y + t_area.height);
}

bool ReadFeatures(KyEvalContext &x_value) {
  if (Kyprinter->getsettingschanged()) Kyprinter->resync();
  // Bit i of the features stands for name i, so the order must match the printer's feature bits.
  // Bits 1 and 3 give "copies,duplex".
  static const char *const kNames[] = {"collate", "copies", "color", "duplex"};
  uint32_t t_features = Kyprinter->getfeatures();
  x_value.clear();
  bool t_first = true;
  for (uint32_t i = 0; i < 4; i++) {
    if ((t_features & (1u << i)) == 0) continue;
    if (!x_value.concatcstring(kNames[i], kKyConcatDelimiterComma, t_first)) return false;
    t_first = false;
  }
  return true;
}

}  // namespace

bool KyGlobalGetPrint(KyGlobalRequest &x_request) {
  KyEvalContext &t_value = x_request.context;
  // Answered before the test for a printer because the list comes from the screen: it works with
  // no Kyprinter. The printing permission is checked first, and without a screen the list is
  // empty.
  if (x_request.code == kKyPropertyAvailablePrinters) {
    if (!KySecureModeCheckPrinting(x_request.line, x_request.column)) return false;
    if (Kyscreen == nullptr) {
      t_value.clear();
      return true;
    }
    Kyscreen->listprinters(t_value);
    return true;
  }
  if (Kyprinter == nullptr) return KyGlobalNotAvailable(x_request, false);
  int32_t t_left, t_top, t_right, t_bottom;
  Kyprinter->getmargins(t_left, t_top, t_right, t_bottom);
  switch (x_request.code) {
    case kKyPropertyPrintCommand: return KyGlobalReadText(x_request, Kyprinter->getprintcommand());
    case kKyPropertyPrintFontTable: return KyGlobalReadText(x_request, Kyprinter->getfonttable());
    case kKyPropertyPrintTitle: return KyGlobalReadText(x_request, Kyprinter->getjobtitle());
    case kKyPropertyPrintCardBorders: t_value.setboolean(Kyprinter->getcardborders()); return true;
    case kKyPropertyPrintColors: t_value.setboolean(Kyprinter->getcolors()); return true;
    case kKyPropertyPrintCollate: t_value.setboolean(Kyprinter->getcollate()); return true;
    case kKyPropertyPrintRowsFirst: t_value.setboolean(Kyprinter->getrowsfirst()); return true;
    case kKyPropertyPrintRotated:
      // Both landscape forms count as rotated, so this boolean tells less than the paper
      // orientation, which names the exact form.
      t_value.setboolean(Kyprinter->getorientation() == kKyPrinterLandscape ||
                         Kyprinter->getorientation() == kKyPrinterReverseLandscape);
      return true;
    case kKyPropertyPrintPaperOrientation:
      t_value.setstaticcstring(kOrientationNames[Kyprinter->getorientation() & 3]);
      return true;
    case kKyPropertyPrintGutters: {
      int32_t t_rows, t_columns;
      Kyprinter->getgutters(t_rows, t_columns);
      return t_value.setformat("%d,%d", t_rows, t_columns);
    }
    case kKyPropertyPrinterOutput: return ReadOutput(t_value);
    case kKyPropertyPrintDuplex: t_value.setstaticcstring(kDuplexNames[Kyprinter->getduplex() % 3]); return true;
    case kKyPropertyPrintRanges: return ReadRanges(t_value);
    case kKyPropertyPrintPaperScale: t_value.setnumber(Kyprinter->getpaperscale()); return true;
    case kKyPropertyPrintPageNumber:
      // A page number has meaning only within an open job; outside one the property reads as empty
      // instead of as a number.
      if (!Kyprinter->isjobopen()) {
        t_value.clear();
        return true;
      }
      t_value.setnumber(Kyprinter->getpagenumber());
      return true;
    case kKyPropertyPrinterName: return t_value.copycstring(Kyprinter->getname());
    case kKyPropertyPrinterSettings: {
      const void *t_settings;
      uint32_t t_length;
      Kyprinter->fetchsettings(t_settings, t_length);
      // The settings are a block of bytes with its own length, not a C string, so a zero byte
      // inside doesn't cut them short.
      return t_value.copybytes(t_settings, t_length);
    }
    case kKyPropertyPrinterFeatures: return ReadFeatures(t_value);
    case kKyPropertyPrintMargins: return t_value.setformat("%d,%d,%d,%d", t_left, t_top, t_right, t_bottom);
    case kKyPropertyPrintPaperSize:
      return t_value.setformat("%d,%d", Kyprinter->getpaperwidth(), Kyprinter->getpaperheight());
    case kKyPropertyPrintScale: t_value.setnumber(Kyprinter->getcardscale()); return true;
    case kKyPropertyPrintCopies: t_value.setnumber(Kyprinter->getcopies()); return true;
    case kKyPropertyPrintRectangle: return ReadPrintRectangle(t_value);
    case kKyPropertyPrintPaperRectangle: {
      KyRectangle t_page = Kyprinter->getpagesize();
      // Starts at the origin and takes only the width and height of the page, unlike the printable
      // area, which keeps its offset.
      return t_value.setrectanglecoords(0, 0, t_page.width, t_page.height);
    }
    default: return false;
  }
}

bool KyGlobalSetPrint(KyGlobalRequest &x_request) {
  KyEvalContext &t_value = x_request.context;
  if (Kyprinter == nullptr) return KyGlobalNotAvailable(x_request, true);
  // Each case parses its value before calling the printer, so a value that doesn't parse leaves
  // the setting as it was.
  switch (x_request.code) {
    case kKyPropertyPrintCommand: return StoreText(x_request, &KyPrinter::setprintcommand, true);
    case kKyPropertyPrintFontTable: return StoreText(x_request, &KyPrinter::setfonttable, true);
    case kKyPropertyPrintTitle: return StoreText(x_request, &KyPrinter::setjobtitle, true);
    case kKyPropertyPrintCardBorders:
    case kKyPropertyPrintColors:
    case kKyPropertyPrintCollate:
    case kKyPropertyPrintRowsFirst:
    // Five flags share one parse, and just one of the tests below matches the code. For this one,
    // true chooses plain landscape and false plain portrait, so a reverse orientation is not kept.
    case kKyPropertyPrintRotated: {
      bool t_flag;
      if (!GetFlag(x_request, t_flag)) return false;
      if (x_request.code == kKyPropertyPrintCardBorders) Kyprinter->setcardborders(t_flag);
      if (x_request.code == kKyPropertyPrintColors) Kyprinter->setcolors(t_flag);
      if (x_request.code == kKyPropertyPrintCollate) Kyprinter->setcollate(t_flag);
      if (x_request.code == kKyPropertyPrintRowsFirst) Kyprinter->setrowsfirst(t_flag);
      if (x_request.code == kKyPropertyPrintRotated)
        Kyprinter->setorientation(t_flag ? kKyPrinterLandscape : kKyPrinterPortrait);
      return true;
    }
    case kKyPropertyPrintPaperOrientation: {
      uint8_t t_choice;
      if (!SetChoice(x_request, kOrientationNames, 4, t_choice)) return false;
      Kyprinter->setorientation(t_choice);
      return true;
    }
    case kKyPropertyPrintGutters: {
      int16_t t_rows, t_columns;
      // Both numbers must parse as 16-bit values, rows first and then columns, the order in which
      // the getter prints them.
      if (!KyNumberParsePair(KyGlobalValueText(t_value), t_rows, t_columns)) return Fail(x_request);
      Kyprinter->setgutters(t_rows, t_columns);
      return true;
    }
    case kKyPropertyPrinterOutput: return SetOutput(x_request);
    case kKyPropertyPrintDuplex: {
      uint8_t t_choice;
      if (!SetChoice(x_request, kDuplexNames, 3, t_choice)) return false;
      Kyprinter->setduplex(t_choice);
      return true;
    }
    case kKyPropertyPrintRanges: return SetRanges(x_request);
    case kKyPropertyPrintPaperScale: {
      double t_scale;
      if (!KyGlobalGetReal(x_request, kKyErrorGlobalPrinting, t_scale)) return false;
      Kyprinter->setpaperscale(t_scale);
      return true;
    }
    case kKyPropertyPrinterName: {
      // The value's text is a slice with a length, while the printer takes a C string; the
      // temporary copy supplies the terminator and is freed on leaving the case.
      KyOwnedBlock<char> t_name(KyCStringDuplicateChars(KyGlobalValueText(t_value).chars, KyGlobalValueText(t_value).length));
      if (t_name == nullptr) return false;
      Kyprinter->setprintername(t_name.get());
      return true;
    }
    case kKyPropertyPrinterSettings: {
      KyStringSlice t_bytes = KyGlobalValueText(t_value);
      // Passed on with its length and without any check of its content here; this is the
      // counterpart of the copied bytes in the getter.
      Kyprinter->setprintersettings(t_bytes.chars, t_bytes.length);
      return true;
    }
    case kKyPropertyPrintMargins: {
      int16_t t_left, t_top, t_right, t_bottom;
      // Four numbers in the order left, top, right, bottom. Negative margins are not refused here,
      // in contrast to a negative paper size.
      if (!KyNumberParseQuad(KyGlobalValueText(t_value), t_left, t_top, t_right, t_bottom)) return Fail(x_request);
      Kyprinter->setmargins(t_left, t_top, t_right, t_bottom);
      return true;
    }
    case kKyPropertyPrintPaperSize: {
      int16_t t_width, t_height;
      // A negative side is refused together with text that doesn't parse, while zero passes
      // through to the printer.
      if (!KyNumberParsePair(KyGlobalValueText(t_value), t_width, t_height) || t_width < 0 || t_height < 0)
        return Fail(x_request);
      Kyprinter->setpapersize(t_width, t_height);
      return true;
    }
    case kKyPropertyPrintScale: {
      double t_scale;
      if (!KyGlobalGetReal(x_request, kKyErrorGlobalPrinting, t_scale)) return false;
      // This scale applies to the card and is separate from the paper scale above; no range is
      // enforced before the printer gets it.
      Kyprinter->setcardscale(t_scale);
      return true;
    }
    case kKyPropertyPrintCopies: {
      int32_t t_copies;
      if (!KyGlobalGetInt32(x_request, kKyErrorGlobalPrinting, t_copies)) return false;
      // A job never prints fewer than one copy.
      Kyprinter->setcopies(t_copies < 1 ? 1 : t_copies);
      return true;
    }
    default: return false;
  }
}

// The settings are the printer's, which its own reset restores.
void KyGlobalPrintReset() {
  // An open job keeps its settings: the defaults are not restored in the middle of printing, and
  // the reset then does nothing.
  if (Kyprinter != nullptr && !Kyprinter->isjobopen()) Kyprinter->setdefaults();
}
