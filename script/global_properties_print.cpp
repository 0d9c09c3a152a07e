// Global settings of printing. The page size, margins, scale and copies are
// the printer's (Kyprinter); the rest of the job settings are kept here for
// the printing layer, which reads them when a job starts.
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

enum PrintOrientation : uint8_t {
  kPortrait = 0,
  kReversePortrait = 1,
  kLandscape = 2,
  kReverseLandscape = 3,
};

enum PrintOutput : uint8_t {
  kOutputDevice = 0,
  kOutputPreview = 1,
  kOutputFile = 2,
  kOutputSystem = 3,
};

enum PrintDuplex : uint8_t {
  kDuplexNone = 0,
  kDuplexShortEdge = 1,
  kDuplexLongEdge = 2,
};

// Page ranges: count 0 all pages, -1 the current page, -2 the selection.
enum : int32_t {
  kRangesCurrent = -1,
  kRangesSelection = -2,
};

struct PrintSettings {
  KyOwnedBlock<char> command;
  KyOwnedBlock<char> fonttable;
  KyOwnedBlock<char> title;
  KyOwnedBlock<char> outputpath;
  bool cardborders;
  bool colors;
  bool collate;
  bool rowsfirst;
  PrintOrientation orientation;
  PrintOutput output;
  PrintDuplex duplex;
  int16_t gutterh;
  int16_t gutterv;
  double paperscale;
  KyRangeList ranges;
};

PrintSettings s_print = {nullptr, nullptr,   nullptr,    nullptr,     false, true, true, true, kPortrait,
                         kOutputDevice, kDuplexNone, 12, 12, 1.0, {nullptr, 0}};

const char *const kOrientationNames[] = {"portrait", "reverse portrait", "landscape", "reverse landscape"};
const char *const kDuplexNames[] = {"none", "short edge", "long edge"};

bool Fail(KyGlobalRequest &x_request) {
  KyGlobalErrorWithValue(x_request, kKyErrorGlobalPrinting);
  return false;
}

bool GetFlag(KyGlobalRequest &x_request, bool &r_flag) {
  return x_request.context.getboolean(r_flag, x_request.line, x_request.column, kKyErrorGlobalPrinting);
}

bool ReadRanges(KyEvalContext &x_context) {
  if (s_print.ranges.count == kRangesCurrent) {
    x_context.setstaticcstring("current");
    return true;
  }
  if (s_print.ranges.count == kRangesSelection) {
    x_context.setstaticcstring("selection");
    return true;
  }
  if (s_print.ranges.count <= 0) {
    x_context.setstaticcstring("all");
    return true;
  }
  x_context.clear();
  for (int32_t i = 0; i < s_print.ranges.count; i++) {
    const KyRangeListPair &t_pair = s_print.ranges.pairs[i];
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
  while (p_length > 0 && *p_chars == ' ') {
    p_chars++;
    p_length--;
  }
  while (p_length > 0 && p_chars[p_length - 1] == ' ') p_length--;
  if (p_length == 0 || p_length > 9) return false;
  int32_t t_page = 0;
  for (uint32_t i = 0; i < p_length; i++) {
    if (p_chars[i] < '0' || p_chars[i] > '9') return false;
    t_page = t_page * 10 + (p_chars[i] - '0');
  }
  if (t_page < 1) return false;
  r_page = t_page;
  return true;
}

bool SetRanges(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (t_text.length == 0 || KyGlobalValueIs(x_request.context, "all") ||
      KyGlobalValueIs(x_request.context, "current") || KyGlobalValueIs(x_request.context, "selection")) {
    KyMemoryFree(s_print.ranges.pairs);
    s_print.ranges.pairs = nullptr;
    s_print.ranges.count = KyGlobalValueIs(x_request.context, "current")     ? kRangesCurrent
                           : KyGlobalValueIs(x_request.context, "selection") ? kRangesSelection
                                                                             : 0;
    return true;
  }
  KyRangeListPair *t_pairs = nullptr;
  int32_t t_count = 0;
  uint32_t t_start = 0;
  while (t_start <= t_text.length) {
    uint32_t t_end = t_start;
    while (t_end < t_text.length && t_text.chars[t_end] != ',') t_end++;
    const char *t_item = t_text.chars + t_start;
    uint32_t t_length = t_end - t_start;
    uint32_t t_dash = 0;
    while (t_dash < t_length && t_item[t_dash] != '-') t_dash++;
    int32_t t_from, t_to;
    bool t_good = t_dash == t_length ? ParsePage(t_item, t_length, t_from)
                                     : ParsePage(t_item, t_dash, t_from) &&
                                           ParsePage(t_item + t_dash + 1, t_length - t_dash - 1, t_to);
    if (t_dash == t_length) t_to = t_from;
    if (!t_good || t_from > t_to || !KyRangeListInclude(t_pairs, t_count, t_from, t_to)) {
      KyOwnedBlock<KyRangeListPair[]> t_dropped(t_pairs);
      return Fail(x_request);
    }
    t_start = t_end + 1;
  }
  KyMemoryFree(s_print.ranges.pairs);
  s_print.ranges.pairs = t_pairs;
  s_print.ranges.count = t_count;
  return true;
}

bool ReadOutput(KyEvalContext &x_context) {
  switch (s_print.output) {
    case kOutputPreview: x_context.setstaticcstring("preview"); return true;
    case kOutputFile: return x_context.setformat("file:%s", s_print.outputpath != nullptr ? s_print.outputpath.get() : "");
    case kOutputSystem: x_context.setstaticcstring("system"); return true;
    default: x_context.setstaticcstring("device"); return true;
  }
}

bool SetOutput(KyGlobalRequest &x_request) {
  KyStringSlice t_text = KyGlobalValueText(x_request.context);
  if (KyGlobalValueIs(x_request.context, "preview")) {
    s_print.output = kOutputPreview;
  } else if (KyGlobalValueIs(x_request.context, "device")) {
    s_print.output = kOutputDevice;
  } else if (t_text.length >= 5 && KyMemoryCompareCaseless(t_text.chars, "file:", 5) == 0) {
    char *t_path = KyCStringDuplicateChars(t_text.chars + 5, t_text.length - 5);
    if (t_path == nullptr) return false;
    s_print.outputpath.reset(t_path);
    s_print.output = kOutputFile;
  } else {
    return Fail(x_request);
  }
  return true;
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

}  // namespace

bool KyGlobalGetPrint(KyGlobalRequest &x_request) {
  KyEvalContext &t_value = x_request.context;
  switch (x_request.code) {
    case kKyPropertyAvailablePrinters:
      if (!KySecureModeCheckPrinting(x_request.line, x_request.column)) return false;
      if (Kyscreen == nullptr) {
        t_value.clear();
        return true;
      }
      Kyscreen->listprinters(t_value);
      return true;
    case kKyPropertyPrintCommand: return KyGlobalReadText(x_request, s_print.command.get());
    case kKyPropertyPrintFontTable: return KyGlobalReadText(x_request, s_print.fonttable.get());
    case kKyPropertyPrintTitle: return KyGlobalReadText(x_request, s_print.title.get());
    case kKyPropertyPrintCardBorders: t_value.setboolean(s_print.cardborders); return true;
    case kKyPropertyPrintColors: t_value.setboolean(s_print.colors); return true;
    case kKyPropertyPrintCollate: t_value.setboolean(s_print.collate); return true;
    case kKyPropertyPrintRowsFirst: t_value.setboolean(s_print.rowsfirst); return true;
    case kKyPropertyPrintRotated:
      t_value.setboolean(s_print.orientation == kLandscape || s_print.orientation == kReverseLandscape);
      return true;
    case kKyPropertyPrintPaperOrientation: t_value.setstaticcstring(kOrientationNames[s_print.orientation]); return true;
    case kKyPropertyPrintGutters: return t_value.setpoint(s_print.gutterh, s_print.gutterv);
    case kKyPropertyPrinterOutput: return ReadOutput(t_value);
    case kKyPropertyPrintDuplex: t_value.setstaticcstring(kDuplexNames[s_print.duplex]); return true;
    case kKyPropertyPrintRanges: return ReadRanges(t_value);
    case kKyPropertyPrintPaperScale: t_value.setnumber(s_print.paperscale); return true;
    // No print job can run before the printing layer exists.
    case kKyPropertyPrintPageNumber: t_value.clear(); return true;
    default: break;
  }
  if (Kyprinter == nullptr) return KyGlobalNotAvailable(x_request, false);
  int16_t t_left, t_top, t_right, t_bottom;
  Kyprinter->getpagemargins(t_left, t_top, t_right, t_bottom);
  switch (x_request.code) {
    case kKyPropertyPrinterName: return t_value.copycstring(Kyprinter->getname());
    case kKyPropertyPrinterSettings: {
      const void *t_settings;
      uint32_t t_length;
      Kyprinter->fetchsettings(t_settings, t_length);
      return t_value.copybytes(t_settings, t_length);
    }
    // The printer layer names the features of a real printer.
    case kKyPropertyPrinterFeatures: t_value.clear(); return true;
    case kKyPropertyPrintMargins: return t_value.setrectanglecoords(t_left, t_top, t_right, t_bottom);
    case kKyPropertyPrintPaperSize: return t_value.setformat("%u,%u", Kyprinter->getpagewidth(), Kyprinter->getpageheight());
    case kKyPropertyPrintScale: t_value.setnumber(Kyprinter->getscale()); return true;
    case kKyPropertyPrintCopies: t_value.setuintnumber(Kyprinter->getcopies()); return true;
    case kKyPropertyPrintRectangle:
      return t_value.setrectanglecoords(t_left, t_top, Kyprinter->getpagewidth() - t_right,
                                        Kyprinter->getpageheight() - t_bottom);
    case kKyPropertyPrintPaperRectangle:
      return t_value.setrectanglecoords(0, 0, Kyprinter->getpagewidth(), Kyprinter->getpageheight());
    default: return false;
  }
}

bool KyGlobalSetPrint(KyGlobalRequest &x_request) {
  KyEvalContext &t_value = x_request.context;
  switch (x_request.code) {
    case kKyPropertyPrintCommand: return KyGlobalStoreText(x_request, s_print.command, true);
    case kKyPropertyPrintFontTable: return KyGlobalStoreText(x_request, s_print.fonttable, true);
    case kKyPropertyPrintTitle: return KyGlobalStoreText(x_request, s_print.title, true);
    case kKyPropertyPrintCardBorders: return GetFlag(x_request, s_print.cardborders);
    case kKyPropertyPrintColors: return GetFlag(x_request, s_print.colors);
    case kKyPropertyPrintCollate: return GetFlag(x_request, s_print.collate);
    case kKyPropertyPrintRowsFirst: return GetFlag(x_request, s_print.rowsfirst);
    case kKyPropertyPrintRotated: {
      bool t_rotated;
      if (!GetFlag(x_request, t_rotated)) return false;
      s_print.orientation = t_rotated ? kLandscape : kPortrait;
      return true;
    }
    case kKyPropertyPrintPaperOrientation: {
      uint8_t t_choice;
      if (!SetChoice(x_request, kOrientationNames, 4, t_choice)) return false;
      s_print.orientation = static_cast<PrintOrientation>(t_choice);
      return true;
    }
    case kKyPropertyPrintGutters: {
      int16_t t_h, t_v;
      if (!KyNumberParsePair(KyGlobalValueText(t_value), t_h, t_v)) return Fail(x_request);
      s_print.gutterh = t_h;
      s_print.gutterv = t_v;
      return true;
    }
    case kKyPropertyPrinterOutput: return SetOutput(x_request);
    case kKyPropertyPrintDuplex: {
      uint8_t t_choice;
      if (!SetChoice(x_request, kDuplexNames, 3, t_choice)) return false;
      s_print.duplex = static_cast<PrintDuplex>(t_choice);
      return true;
    }
    case kKyPropertyPrintRanges: return SetRanges(x_request);
    case kKyPropertyPrintPaperScale: return KyGlobalGetReal(x_request, kKyErrorGlobalPrinting, s_print.paperscale);
    default: break;
  }
  if (Kyprinter == nullptr) return KyGlobalNotAvailable(x_request, true);
  switch (x_request.code) {
    // Choosing a printer by name needs the printing layer's printer list.
    case kKyPropertyPrinterName: return KyGlobalNotAvailable(x_request, true);
    case kKyPropertyPrinterSettings: {
      KyStringSlice t_bytes = KyGlobalValueText(t_value);
      if (!Kyprinter->resettosettings(t_bytes.chars, t_bytes.length)) return Fail(x_request);
      return true;
    }
    case kKyPropertyPrintMargins: {
      int16_t t_left, t_top, t_right, t_bottom;
      if (!KyNumberParseQuad(KyGlobalValueText(t_value), t_left, t_top, t_right, t_bottom)) return Fail(x_request);
      Kyprinter->setpagemargins(t_left, t_top, t_right, t_bottom);
      return true;
    }
    case kKyPropertyPrintPaperSize: {
      int16_t t_width, t_height;
      if (!KyNumberParsePair(KyGlobalValueText(t_value), t_width, t_height) || t_width < 0 || t_height < 0)
        return Fail(x_request);
      Kyprinter->setpagesize(static_cast<uint16_t>(t_width), static_cast<uint16_t>(t_height));
      return true;
    }
    case kKyPropertyPrintScale: {
      double t_scale;
      if (!KyGlobalGetReal(x_request, kKyErrorGlobalPrinting, t_scale)) return false;
      Kyprinter->setscale(t_scale);
      return true;
    }
    case kKyPropertyPrintCopies: {
      int32_t t_copies;
      if (!KyGlobalGetInt32(x_request, kKyErrorGlobalPrinting, t_copies)) return false;
      // A job never prints fewer than one copy.
      Kyprinter->setcopies(t_copies < 1 ? 1 : static_cast<uint32_t>(t_copies));
      return true;
    }
    default: return false;
  }
}

void KyGlobalPrintReset() {
  KyMemoryFree(s_print.ranges.pairs);
  s_print = PrintSettings{nullptr, nullptr,       nullptr,     nullptr, false, true, true, true, kPortrait,
                          kOutputDevice, kDuplexNone, 12, 12, 1.0, {nullptr, 0}};
}
