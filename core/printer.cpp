/*
 * Holds the print settings, places card rectangles on pages and runs the nested print job on top
 * of whatever device a subclass supplies. The first openjob level starts the device, and the
 * closejob that brings m_nesting back to zero finishes it. Device answers go through setstatus,
 * which on cancel or failure records the job state and gives up the device, so later drawing calls
 * find isrunning false and do nothing. Work on a page goes layoutrect, beginrect, endrect, then
 * newpage, while ispageselected drops output for pages outside the ranges. A subclass without
 * printers refuses each job at its start.
 */
#include "core/printer.h"

#include <cmath>
#include <cstring>

#include "core/assert.h"
#include "core/engine_init.h"
#include "core/screen.h"
#include "core/string_slice.h"
#include "core/variable.h"

namespace {

// m_error_text points straight at this constant, so it is never freed and may be cleared or copied
// freely.
const char kPrintingFailed[] = "printing failed";
const char kUnknownPrinter[] = "unknown printer";

// A copy of the text, null for null; false only when out of memory.
bool StoreText(KyOwnedBlock<char> &r_slot, const char *p_text) {
  // The copy is made before the slot changes, so running out of memory leaves the old text in
  // place.
  if (p_text == nullptr) {
    r_slot.reset();
    return true;
  }
  char *t_copy = KyCStringDuplicate(p_text);
  if (t_copy == nullptr) return false;
  r_slot.reset(t_copy);
  return true;
}

// Rounds up so that a scaled card never gets less room than it needs: 101 at a scale of 0.5 is
// 50.5 and takes 51.
int32_t CeilScaled(int32_t p_value, double p_scale) {
  return static_cast<int32_t>(std::ceil(p_value * p_scale));
}

}  // namespace

// Leaves the strings and page ranges alone, which is why setdefaults frees them first. It zeroes
// m_nesting without finishing a device, so no job may be open. The defaults leave 612 - 144 = 468
// by 792 - 144 = 648 between the margins.
void KyPrinter::resetsettings() {
  m_settings_changed = true;
  m_output_kind = kKyPrinterOutputDevice;
  m_printable_area = {0, 0, 612, 792};
  m_features = 0;
  m_paper_width = 612;
  m_paper_height = 792;
  m_orientation = kKyPrinterPortrait;
  m_margin_left = m_margin_top = m_margin_right = m_margin_bottom = 72;
  m_paper_scale = 1.0;
  m_copies = 1;
  m_collate = false;
  m_duplex = 0;
  m_colors = true;
  m_card_borders = false;
  m_row_gap = m_column_gap = 36;
  m_card_scale = 1.0;
  m_rows_first = true;
  m_nesting = 0;
}

// Cannot call initialize, which is still pure virtual while the base is being built; setdefaults
// does that once the whole object exists.
KyPrinter::KyPrinter() : m_page_ranges{nullptr, 0}, m_device(nullptr), m_destroyed(false) {
  resetsettings();
  m_layout_x = m_layout_y = m_layout_extent = 0;
  m_error_text = nullptr;
  m_job_state = kKyPrinterJobRunning;
  m_page_number = 0;
}

KyPrinter::~KyPrinter() { freestrings(); }

// Can run twice, as it does when destroy is followed by the base destructor, because the pointers
// and the count are cleared after freeing.
void KyPrinter::freestrings() {
  m_output_location.reset();
  m_print_command.reset();
  m_font_table.reset();
  m_job_title.reset();
  KyMemoryFree(m_page_ranges.pairs);
  m_page_ranges = {nullptr, 0};
}

// The flag makes a second call do nothing until setdefaults lowers it again. The device is
// finished before finalize, while the subclass still has its own state to do so.
void KyPrinter::destroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  // A job still open when the printer goes is finished unprinted.
  if (m_device != nullptr) {
    finishprinting(m_device);
    m_device = nullptr;
  }
  finalize();
  freestrings();
}

// Does not call finalize, so a printer already initialized must be finalized first, as reset does.
// initialize comes last and may therefore replace any default set above it.
void KyPrinter::setdefaults() {
  KY_ASSERT(m_device == nullptr);
  freestrings();
  resetsettings();
  m_error_text = nullptr;
  m_job_state = kKyPrinterJobRunning;
  m_page_number = 0;
  m_destroyed = false;
  initialize();
}

void KyPrinter::copypagesettings(const KyPrinter &p_other) {
  m_paper_width = p_other.m_paper_width;
  m_paper_height = p_other.m_paper_height;
  m_orientation = p_other.m_orientation;
  m_margin_left = p_other.m_margin_left;
  m_margin_top = p_other.m_margin_top;
  m_margin_right = p_other.m_margin_right;
  m_margin_bottom = p_other.m_margin_bottom;
  m_paper_scale = p_other.m_paper_scale;
  m_card_borders = p_other.m_card_borders;
  m_row_gap = p_other.m_row_gap;
  m_column_gap = p_other.m_column_gap;
  m_rows_first = p_other.m_rows_first;
  m_card_scale = p_other.m_card_scale;
  // The job keeps the title the script gave it.
  StoreText(m_job_title, p_other.m_job_title.get());
  // Must follow the copies above: getpagesize reads the paper size, scale and orientation just
  // taken. The whole page becomes the printable area.
  m_printable_area = getpagesize();
}

// ---------------------------------------------------------------------------
// Settings

bool KyPrinter::setoutput(uint32_t p_kind, const char *p_location) {
  // The location is stored first, so a failed copy leaves both the old kind and the old location
  // and the two still match.
  if (!StoreText(m_output_location, p_location)) return false;
  m_output_kind = p_kind;
  return true;
}

bool KyPrinter::setprintcommand(const char *p_command) {
  // An empty command is stored as null, so getprintcommand has just one value for "no command".
  return StoreText(m_print_command, p_command != nullptr && *p_command != '\0' ? p_command : nullptr);
}

bool KyPrinter::setfonttable(const char *p_table) { return StoreText(m_font_table, p_table); }
bool KyPrinter::setjobtitle(const char *p_title) { return StoreText(m_job_title, p_title); }

// m_settings_changed rises only on a real difference, and setting the old value again does not
// lower it; clearsettingschanged does that.
void KyPrinter::setpapersize(int32_t p_width, int32_t p_height) {
  if (p_width != m_paper_width || p_height != m_paper_height) m_settings_changed = true;
  m_paper_width = p_width;
  m_paper_height = p_height;
}

void KyPrinter::setorientation(uint32_t p_orientation) {
  if (p_orientation != m_orientation) m_settings_changed = true;
  m_orientation = p_orientation;
}

void KyPrinter::getmargins(int32_t &r_left, int32_t &r_top, int32_t &r_right, int32_t &r_bottom) const {
  r_left = m_margin_left;
  r_top = m_margin_top;
  r_right = m_margin_right;
  r_bottom = m_margin_bottom;
}

// Does not move the current layout position; the next resetlayout starts from the new left and
// top.
void KyPrinter::setmargins(int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom) {
  m_margin_left = p_left;
  m_margin_top = p_top;
  m_margin_right = p_right;
  m_margin_bottom = p_bottom;
}

void KyPrinter::setpaperscale(double p_scale) {
  if (p_scale != m_paper_scale) m_settings_changed = true;
  m_paper_scale = p_scale;
}

void KyPrinter::setcopies(int32_t p_copies) {
  if (p_copies != m_copies) m_settings_changed = true;
  m_copies = p_copies;
}

void KyPrinter::setcollate(bool p_collate) {
  if (p_collate != m_collate) m_settings_changed = true;
  m_collate = p_collate;
}

void KyPrinter::setduplex(uint32_t p_duplex) {
  if (p_duplex != m_duplex) m_settings_changed = true;
  m_duplex = p_duplex;
}

// Copies before freeing, so a failed allocation keeps the old ranges. A count such as -1 is kept
// with null pairs, and ispageselected then accepts every page.
bool KyPrinter::setpageranges(int32_t p_count, const KyRangeListPair *p_pairs) {
  KyRangeListPair *t_pairs = nullptr;
  if (p_count > 0) {
    t_pairs = static_cast<KyRangeListPair *>(KyMemoryMalloc(sizeof(KyRangeListPair) * p_count));
    if (t_pairs == nullptr) return false;
    memcpy(t_pairs, p_pairs, sizeof(KyRangeListPair) * p_count);
  }
  KyMemoryFree(m_page_ranges.pairs);
  m_page_ranges = {t_pairs, p_count};
  return true;
}

void KyPrinter::getgutters(int32_t &r_row_gap, int32_t &r_column_gap) const {
  r_row_gap = m_row_gap;
  r_column_gap = m_column_gap;
}

void KyPrinter::setgutters(int32_t p_row_gap, int32_t p_column_gap) {
  m_row_gap = p_row_gap;
  m_column_gap = p_column_gap;
}

void KyPrinter::setcardscale(double p_scale) {
  // A NaN fails this comparison too and is ignored like a negative scale.
  if (p_scale >= 0) m_card_scale = p_scale;
}

// Dividing by the scale gives the page in card units: 612 by 792 at 0.75 is 816 by 1056, and
// landscape turns that into 1056 by 816. A scale of zero or less counts as 1.
KyRectangle KyPrinter::getpagesize() const {
  double t_scale = m_paper_scale > 0 ? m_paper_scale : 1.0;
  int32_t t_width = static_cast<int32_t>(std::ceil(m_paper_width / t_scale));
  int32_t t_height = static_cast<int32_t>(std::ceil(m_paper_height / t_scale));
  if (m_orientation == kKyPrinterLandscape || m_orientation == kKyPrinterReverseLandscape) {
    int32_t t_swap = t_width;
    t_width = t_height;
    t_height = t_swap;
  }
  return {0, 0, static_cast<uint16_t>(t_width), static_cast<uint16_t>(t_height)};
}

void KyPrinter::setprintername(const char *p_name) {
  if (!resettoprinter(p_name)) KyResultSetText(kUnknownPrinter);
}

void KyPrinter::setprintersettings(const void *p_settings, uint32_t p_length) {
  // An empty block chooses the default printer, and p_settings is not read.
  if (p_length == 0) {
    resettoprinter(nullptr);
    return;
  }
  if (!resettosettings(p_settings, p_length)) KyResultSetText(kUnknownPrinter);
}

namespace {

const char *DialogAnswer(KyPrinterDialogResult p_result) {
  switch (p_result) {
    case kKyPrinterDialogOk: return nullptr;
    case kKyPrinterDialogCancelled: return "cancel";
    default: return "unable to open dialog";
  }
}

// The null test must come before hasfeature; without a screen the dialogs count as unsupported.
bool SystemDialogs() {
  return Kysystemprintselector && Kyscreen != nullptr && Kyscreen->hasfeature(kKyScreenFeaturePrintDialogs);
}

}  // namespace

const char *KyPrinter::printersetup(bool p_as_sheet) {
  if (!SystemDialogs()) return "non-system printer dialogs not supported";
  return DialogAnswer(printerdialog(p_as_sheet));
}

const char *KyPrinter::pagesetup(bool p_as_sheet) {
  if (!SystemDialogs()) return "non-system page setup dialogs not supported";
  return DialogAnswer(pagesetupdialog(p_as_sheet));
}

// ---------------------------------------------------------------------------
// Jobs

void KyPrinter::setstatus(KyPrinterStatus p_status) {
  if (p_status == kKyPrinterStatusSuccess) return;
  if (p_status == kKyPrinterStatusCancelled) {
    m_job_state = kKyPrinterJobCancelled;
    m_error_text = nullptr;
  } else {
    m_job_state = kKyPrinterJobFailed;
    m_error_text = kPrintingFailed;
  }
  if (m_device != nullptr) {
    KyPrinterDevice *t_device = m_device;
    // Cleared before finishing, so nothing reached from finishprinting can find the device and
    // finish it again.
    m_device = nullptr;
    finishprinting(t_device);
  }
}

void KyPrinter::setresult() {
  switch (m_job_state) {
    case kKyPrinterJobRunning: KyResultClear(); break;
    case kKyPrinterJobCancelled: KyResultSetText("Cancel"); break;
    default: KyResultSetText(m_error_text != nullptr ? m_error_text : kPrintingFailed); break;
  }
}

void KyPrinter::resetlayout() {
  m_layout_x = m_margin_left;
  m_layout_y = m_margin_top;
  m_layout_extent = 0;
}

// Only the outermost level starts a device; inner ones just raise the count.
void KyPrinter::openjob(const char *p_document) {
  if (m_nesting == 0 && m_job_state == kKyPrinterJobRunning) {
    const char *t_name = m_job_title != nullptr ? m_job_title.get() : p_document;
    KyPrinterDevice *t_device = nullptr;
    KyPrinterStatus t_status = startprinting(t_name != nullptr ? t_name : "", t_device);
    m_device = t_device;
    // A device that failed to start but exists is finished by setstatus.
    if (t_status == kKyPrinterStatusSuccess && m_device == nullptr) t_status = kKyPrinterStatusError;
    setstatus(t_status);
  }
  if (m_nesting == 0) {
    resetlayout();
    m_page_number = 1;
  }
  // Counts the level even when the start failed, so every openjob needs its closejob whatever the
  // result says.
  m_nesting++;
  setresult();
}

void KyPrinter::closejob() {
  if (m_nesting == 0) return;
  m_nesting--;
  if (m_nesting > 0) {
    setresult();
    return;
  }
  if (m_job_state == kKyPrinterJobRunning && m_device != nullptr) {
    KyPrinterDevice *t_device = m_device;
    // The device is detached first, so a failing answer makes setstatus record the state without
    // finishing it twice.
    m_device = nullptr;
    setstatus(finishprinting(t_device));
  }
  // The result is taken from the state before the next two lines clear it for the next job.
  setresult();
  m_job_state = kKyPrinterJobRunning;
  m_error_text = nullptr;
}

// Levels stay open after a cancel and must still be closed. A success answer from the device
// leaves the job running.
void KyPrinter::canceljob() {
  if (m_nesting > 0 && m_job_state == kKyPrinterJobRunning && m_device != nullptr) setstatus(m_device->cancel());
  setresult();
}

void KyPrinter::reset() {
  if (m_nesting > 0) {
    // Closing every level finishes any device left, as the assertion in setdefaults requires.
    canceljob();
    while (m_nesting > 0) closejob();
  }
  finalize();
  setdefaults();
  setresult();
}

bool KyPrinter::ispageselected() const {
  if (m_page_ranges.count <= 0) return true;
  return KyRangeListContains(m_page_ranges.pairs, m_page_ranges.count, m_page_number);
}

// Unselected pages are counted but not shown, so the ranges match the page's place in the whole
// job.
void KyPrinter::newpage() {
  if (!isrunning()) return;
  if (ispageselected() && m_device != nullptr) setstatus(m_device->showpage());
  m_page_number++;
}

// Inside an open job this ends the current page; on its own it is a complete job.
void KyPrinter::printbreak(const char *p_document) {
  openjob(p_document);
  newpage();
  if (isrunning()) resetlayout();
  closejob();
}

// Places cards along a row, or down a column, wrapping when the next does not fit. With the
// default settings, 200 by 300 cards go to (72,72) and (308,72); the third would reach 744, past
// 540, so it wraps to y = 72 + 36 + 300 = 408. The fifth would start at 744 and pass 720, so it
// answers true and goes to (72,72). Ending the old page is left to the caller.
bool KyPrinter::layoutrect(const KyRectangle &p_card, KyRectangle &r_page) {
  int32_t t_width = CeilScaled(p_card.width, m_card_scale);
  int32_t t_height = CeilScaled(p_card.height, m_card_scale);
  int32_t t_right = m_paper_width - m_margin_right;
  int32_t t_bottom = m_paper_height - m_margin_bottom;
  bool t_new_page = false;
  // A card at the page origin skips the fit tests, so one too large for any page is still placed.
  if (m_layout_x != m_margin_left || m_layout_y != m_margin_top) {
    if (m_rows_first) {
      if (m_layout_x + t_width > t_right) {
        m_layout_x = m_margin_left;
        m_layout_y += m_row_gap + m_layout_extent;
        m_layout_extent = t_height;
        if (m_layout_y + t_height > t_bottom) t_new_page = true;
      }
    } else if (m_layout_y + t_height > t_bottom) {
      m_layout_y = m_margin_top;
      m_layout_x += m_column_gap + m_layout_extent;
      m_layout_extent = t_width;
      if (m_layout_x + t_width > t_right) t_new_page = true;
    }
    if (t_new_page) resetlayout();
  }
  r_page = {static_cast<int16_t>(m_layout_x), static_cast<int16_t>(m_layout_y), static_cast<uint16_t>(t_width),
            static_cast<uint16_t>(t_height)};
  if (m_rows_first) {
    // The extent keeps the tallest card of the row, which sets how far the next row moves down.
    if (t_height > m_layout_extent) m_layout_extent = t_height;
    m_layout_x += t_width + m_column_gap;
  } else {
    if (t_width > m_layout_extent) m_layout_extent = t_width;
    m_layout_y += t_height + m_row_gap;
  }
  return t_new_page;
}

namespace {

// Turns a size into far edges: x 10 with width 100 gives left 10 and right 110.
KyPrinterRect ToPrinterRect(const KyRectangle &p_rect) {
  return {static_cast<double>(p_rect.x), static_cast<double>(p_rect.y),
          static_cast<double>(p_rect.x + p_rect.width), static_cast<double>(p_rect.y + p_rect.height)};
}

}  // namespace

KyDrawContext *KyPrinter::beginrect(const KyRectangle &p_source, const KyRectangle &p_page) {
  if (!isrunning() || !ispageselected() || m_device == nullptr) return nullptr;
  KyDrawContext *t_context = nullptr;
  KyPrinterStatus t_status = m_device->begin(ToPrinterRect(p_source), ToPrinterRect(p_page), t_context);
  // A recording that came with an error is ended here, before setstatus finishes the device it
  // belongs to.
  if (t_status != kKyPrinterStatusSuccess && t_context != nullptr && m_device != nullptr) {
    m_device->end(t_context);
    t_context = nullptr;
  }
  setstatus(t_status);
  return t_context;
}

// Accepts null, so a caller may pass on whatever beginrect answered.
void KyPrinter::endrect(KyDrawContext *p_context) {
  if (p_context == nullptr) return;
  // Nothing stops a job while a card draws into its recording.
  KY_ASSERT(m_device != nullptr);
  if (m_device == nullptr) return;
  setstatus(m_device->end(p_context));
}

// Opens its own level, so it works inside a job or as a job by itself; closejob leaves the outcome
// in the result.
void KyPrinter::printanchor(const char *p_document, const char *p_name, int32_t p_x, int32_t p_y) {
  openjob(p_document);
  if (isrunning() && ispageselected() && m_device != nullptr) setstatus(m_device->anchor(p_name, p_x, p_y));
  closejob();
}

void KyPrinter::printlink(const char *p_document, const char *p_target, const KyRectangle &p_rect,
                          uint32_t p_kind) {
  openjob(p_document);
  if (isrunning() && ispageselected() && m_device != nullptr)
    setstatus(m_device->link(p_target, ToPrinterRect(p_rect), p_kind));
  closejob();
}

void KyPrinter::printbookmark(const char *p_document, const char *p_title, int32_t p_x, int32_t p_y,
                              int32_t p_depth, bool p_closed) {
  openjob(p_document);
  if (isrunning() && ispageselected() && m_device != nullptr)
    setstatus(m_device->bookmark(p_title, p_x, p_y, p_depth, p_closed));
  closejob();
}

// ---------------------------------------------------------------------------
// The printer without a user interface: nothing to choose, nothing to print.

KyNullPrinter::~KyNullPrinter() { destroy(); }

void KyNullPrinter::initialize() {}
void KyNullPrinter::finalize() {}
// Only the default, which is no printer at all, can be chosen.
bool KyNullPrinter::resettoprinter(const char *p_name) { return p_name == nullptr || *p_name == '\0'; }
bool KyNullPrinter::resettosettings(const void *, uint32_t) { return false; }
const char *KyNullPrinter::getname() { return ""; }

// Passing this empty block back to setprintersettings chooses the default, which this printer
// accepts.
void KyNullPrinter::fetchsettings(const void *&r_settings, uint32_t &r_length) {
  r_settings = nullptr;
  r_length = 0;
}

void KyNullPrinter::resync() {}
KyPrinterDialogResult KyNullPrinter::printerdialog(bool) { return kKyPrinterDialogError; }
KyPrinterDialogResult KyNullPrinter::pagesetupdialog(bool) { return kKyPrinterDialogError; }

// The error makes openjob fail the job at once, so the result reads "printing failed" and nothing
// is drawn.
KyPrinterStatus KyNullPrinter::startprinting(const char *, KyPrinterDevice *&r_device) {
  r_device = nullptr;
  return kKyPrinterStatusError;
}

KyPrinterStatus KyNullPrinter::finishprinting(KyPrinterDevice *p_device) {
  delete p_device;
  return kKyPrinterStatusError;
}
