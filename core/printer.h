// KyPrinter: the printer the engine holds in Kyprinter. It keeps every print
// setting scripts see through the print properties, lays cards out on pages
// and keeps the state of the print job, turning print commands into calls
// on a KyPrinterDevice, the object that really draws one job's pages.
//
// The system side (choosing a printer, its settings record, its dialogs,
// starting and ending a job) is a subclass's: KyNullPrinter (a screen
// without printers: it has no name, no settings and cannot print), and the
// printers of the printing layer. Walking the cards of a stack belongs to
// the print command, which drives the layout and page operations here.
//
// Jobs nest: openjob opens a level, closejob closes one, and the device is
// started by the first level and finished by the last. Once the device
// fails (status 3) or cancels (2) the job stops printing; the result says
// "printing failed" or "Cancel" when the last level closes.
#ifndef KY_CORE_PRINTER_H
#define KY_CORE_PRINTER_H

#include <cstdint>

#include "core/memory.h"
#include "core/numeric.h"
#include "core/screen_types.h"

struct KyDrawContext;

// Dialog and job answers.
enum KyPrinterDialogResult : uint32_t {
  kKyPrinterDialogOk = 0,
  kKyPrinterDialogCancelled = 1,
  kKyPrinterDialogError = 2,
};
enum KyPrinterStatus : uint32_t {
  kKyPrinterStatusSuccess = 0,
  kKyPrinterStatusCancelled = 2,
  kKyPrinterStatusError = 3,
};

enum KyPrinterOutputKind : uint32_t {
  kKyPrinterOutputPreview = 0,
  kKyPrinterOutputDevice = 1,
  kKyPrinterOutputFile = 2,
};

enum KyPrinterOrientation : uint32_t {
  kKyPrinterPortrait = 0,
  kKyPrinterReversePortrait = 1,
  kKyPrinterLandscape = 2,
  kKyPrinterReverseLandscape = 3,
};

enum : uint32_t {
  kKyPrinterFeatureCollate = 1,
  kKyPrinterFeatureCopies = 2,
  kKyPrinterFeatureColor = 4,
  kKyPrinterFeatureDuplex = 8,
};

// Page ranges: a count of 0 prints every page, -1 and -2 keep the
// "current" and "selection" choices (which print every page here).
enum : int32_t {
  kKyPrinterRangesCurrent = -1,
  kKyPrinterRangesSelection = -2,
};

enum KyPrinterJobState : int32_t {
  kKyPrinterJobRunning = 0,
  kKyPrinterJobCancelled = 1,
  kKyPrinterJobFailed = 2,
};

// Left, top, right, bottom in points (or card units for a source).
struct KyPrinterRect {
  double left;
  double top;
  double right;
  double bottom;
};

// One print job. Every operation answers a KyPrinterStatus. The context
// begin hands out is the device's recording of one card rectangle; end
// draws it on the page and deletes it.
class KyPrinterDevice {
 public:
  virtual ~KyPrinterDevice() = default;
  virtual KyPrinterStatus getstatus() = 0;
  virtual KyPrinterStatus cancel() = 0;
  // Ends the current page; the next drawing starts a new one.
  virtual KyPrinterStatus showpage() = 0;
  virtual KyPrinterStatus begin(const KyPrinterRect &p_source, const KyPrinterRect &p_page,
                                KyDrawContext *&r_context) = 0;
  virtual KyPrinterStatus end(KyDrawContext *p_context) = 0;
  virtual KyPrinterStatus anchor(const char *p_name, double p_x, double p_y) = 0;
  virtual KyPrinterStatus link(const char *p_target, const KyPrinterRect &p_area, uint32_t p_kind) = 0;
  // The title is UTF-8.
  virtual KyPrinterStatus bookmark(const char *p_title, double p_x, double p_y, int32_t p_depth,
                                   bool p_closed) = 0;
};

class KyPrinter {
 public:
  KyPrinter();
  // Subclasses call destroy() in their destructors (finalize is virtual).
  virtual ~KyPrinter();

  // Every default of a new printer; then initialize.
  void setdefaults();

  virtual void initialize() = 0;
  virtual void finalize() = 0;
  // Null or empty names the system default.
  virtual bool resettoprinter(const char *p_name) = 0;
  virtual bool resettosettings(const void *p_settings, uint32_t p_length) = 0;
  virtual const char *getname() = 0;
  // The settings block (owned by the printer), or null with length 0.
  virtual void fetchsettings(const void *&r_settings, uint32_t &r_length) = 0;
  virtual void resync() = 0;
  virtual KyPrinterDialogResult printerdialog(bool p_as_sheet) = 0;
  virtual KyPrinterDialogResult pagesetupdialog(bool p_as_sheet) = 0;
  // A device for the job, or an error status (a device may come with it,
  // which the printer then finishes).
  virtual KyPrinterStatus startprinting(const char *p_document, KyPrinterDevice *&r_device) = 0;
  // Finishes and frees the device.
  virtual KyPrinterStatus finishprinting(KyPrinterDevice *p_device) = 0;

  // Settings.
  bool getsettingschanged() const { return m_settings_changed; }
  void clearsettingschanged() { m_settings_changed = false; }
  uint32_t getoutputkind() const { return m_output_kind; }
  const char *getoutputlocation() const { return m_output_location.get(); }
  bool setoutput(uint32_t p_kind, const char *p_location);
  const char *getprintcommand() const { return m_print_command.get(); }
  bool setprintcommand(const char *p_command);
  const char *getfonttable() const { return m_font_table.get(); }
  bool setfonttable(const char *p_table);
  const KyRectangle &getprintablearea() const { return m_printable_area; }
  void setprintablearea(const KyRectangle &p_area) { m_printable_area = p_area; }
  uint32_t getfeatures() const { return m_features; }
  void setfeatures(uint32_t p_features) { m_features = p_features; }
  int32_t getpaperwidth() const { return m_paper_width; }
  int32_t getpaperheight() const { return m_paper_height; }
  void setpapersize(int32_t p_width, int32_t p_height);
  uint32_t getorientation() const { return m_orientation; }
  void setorientation(uint32_t p_orientation);
  void getmargins(int32_t &r_left, int32_t &r_top, int32_t &r_right, int32_t &r_bottom) const;
  void setmargins(int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom);
  double getpaperscale() const { return m_paper_scale; }
  void setpaperscale(double p_scale);
  int32_t getcopies() const { return m_copies; }
  void setcopies(int32_t p_copies);
  bool getcollate() const { return m_collate; }
  void setcollate(bool p_collate);
  const char *getjobtitle() const { return m_job_title.get(); }
  bool setjobtitle(const char *p_title);
  uint32_t getduplex() const { return m_duplex; }
  void setduplex(uint32_t p_duplex);
  bool getcolors() const { return m_colors; }
  void setcolors(bool p_colors) { m_colors = p_colors; }
  const KyRangeList &getpageranges() const { return m_page_ranges; }
  // Takes a copy; a count of 0 or less stores no pairs.
  bool setpageranges(int32_t p_count, const KyRangeListPair *p_pairs);
  bool getcardborders() const { return m_card_borders; }
  void setcardborders(bool p_borders) { m_card_borders = p_borders; }
  void getgutters(int32_t &r_row_gap, int32_t &r_column_gap) const;
  void setgutters(int32_t p_row_gap, int32_t p_column_gap);
  bool getrowsfirst() const { return m_rows_first; }
  void setrowsfirst(bool p_rows_first) { m_rows_first = p_rows_first; }
  double getcardscale() const { return m_card_scale; }
  // A negative scale is ignored.
  void setcardscale(double p_scale);
  // {0, 0, width, height} of the page at the paper scale, turned for the
  // landscape orientations.
  KyRectangle getpagesize() const;
  // Chooses a printer; the result says "unknown printer" when refused.
  void setprintername(const char *p_name);
  void setprintersettings(const void *p_settings, uint32_t p_length);
  // Null, or the text of a dialog that was not accepted or not shown.
  const char *printersetup(bool p_as_sheet);
  const char *pagesetup(bool p_as_sheet);

  // Jobs. The document name is the job title, else the caller's (the
  // default stack's title or name). Each puts the job state into the
  // result.
  void openjob(const char *p_document);
  void closejob();
  void canceljob();
  void reset();
  bool isjobopen() const { return m_nesting > 0; }
  // A level is open and nothing has failed or been cancelled.
  bool isrunning() const { return m_nesting > 0 && m_job_state == kKyPrinterJobRunning; }
  int32_t getjobstate() const { return m_job_state; }
  int32_t getpagenumber() const { return m_page_number; }
  bool ispageselected() const;

  // A page break in a level of its own.
  void printbreak(const char *p_document);
  void printanchor(const char *p_document, const char *p_name, int32_t p_x, int32_t p_y);
  void printlink(const char *p_document, const char *p_target, const KyRectangle &p_rect, uint32_t p_kind);
  void printbookmark(const char *p_document, const char *p_title, int32_t p_x, int32_t p_y, int32_t p_depth,
                     bool p_closed);

  // Layout of one card rectangle: where it goes on the page, and whether
  // it starts a new page.
  bool layoutrect(const KyRectangle &p_card, KyRectangle &r_page);
  void newpage();
  // The recording context of one card rectangle, or null (the job stops,
  // or the page is not printed). Every context goes back through endrect.
  KyDrawContext *beginrect(const KyRectangle &p_source, const KyRectangle &p_page);
  void endrect(KyDrawContext *p_context);

  // A device status: 2 cancels the job, 3 fails it; either finishes the
  // device at once.
  void setstatus(KyPrinterStatus p_status);
  void setresult();

  // Older names the engine's start-up and tests use.
  uint16_t getpagewidth() const { return static_cast<uint16_t>(m_paper_width); }
  uint16_t getpageheight() const { return static_cast<uint16_t>(m_paper_height); }

 protected:
  // The derived destructor calls this first: finalize is virtual and must
  // run while the derived part still exists. Frees every setting string.
  void destroy();
  // Copies the page settings another printer has (a destination printer
  // takes them from the system printer).
  void copypagesettings(const KyPrinter &p_other);

 private:
  void freestrings();
  // The settings a new printer starts with.
  void resetsettings();
  void resetlayout();

  bool m_settings_changed;
  uint32_t m_output_kind;
  KyOwnedBlock<char> m_output_location;
  KyOwnedBlock<char> m_print_command;
  KyOwnedBlock<char> m_font_table;
  KyRectangle m_printable_area;
  uint32_t m_features;
  int32_t m_paper_width;
  int32_t m_paper_height;
  uint32_t m_orientation;
  int32_t m_margin_left;
  int32_t m_margin_top;
  int32_t m_margin_right;
  int32_t m_margin_bottom;
  double m_paper_scale;
  int32_t m_copies;
  bool m_collate;
  KyOwnedBlock<char> m_job_title;
  uint32_t m_duplex;
  bool m_colors;
  KyRangeList m_page_ranges;
  bool m_card_borders;
  int32_t m_row_gap;
  int32_t m_column_gap;
  double m_card_scale;
  bool m_rows_first;
  int32_t m_nesting;
  int32_t m_layout_x;
  int32_t m_layout_y;
  int32_t m_layout_extent;
  const char *m_error_text;
  int32_t m_job_state;
  int32_t m_page_number;
  KyPrinterDevice *m_device;
  bool m_destroyed;
};

class KyNullPrinter : public KyPrinter {
 public:
  ~KyNullPrinter() override;

  void initialize() override;
  void finalize() override;
  bool resettoprinter(const char *p_name) override;
  bool resettosettings(const void *p_settings, uint32_t p_length) override;
  const char *getname() override;
  void fetchsettings(const void *&r_settings, uint32_t &r_length) override;
  void resync() override;
  KyPrinterDialogResult printerdialog(bool p_as_sheet) override;
  KyPrinterDialogResult pagesetupdialog(bool p_as_sheet) override;
  KyPrinterStatus startprinting(const char *p_document, KyPrinterDevice *&r_device) override;
  KyPrinterStatus finishprinting(KyPrinterDevice *p_device) override;
};

// KyPrinterDestinations: printers for a destination word of "open printing
// to", a seam the printing layer owns below the print commands.
//
// Contract: load answers a new printer (the caller owns it and puts it into
// Kyprinter for the job) for a destination the layer knows, with the page
// settings of the current printer, output to the path and the options
// options (names and values as text, in the order given); an unknown
// destination answers null and records no error (the caller records 709).
struct KyPrinterOption {
  const char *name;
  const char *value;
};
class KyPrinterDestinations {
 public:
  virtual ~KyPrinterDestinations() = default;
  virtual KyPrinter *load(const char *p_destination, const char *p_path, const KyPrinterOption *p_options,
                          uint32_t p_option_count, const KyPrinter &p_current) = 0;
};

#endif
