// The printer interface the engine holds in Kyprinter, reduced to what the
// core needs: the page defaults every printer starts from and the operations
// every printer has, in their order. The printing layer extends it with the
// full settings and jobs.
//
// KyNullPrinter is what a screen without a user interface makes: it has no
// name, no settings and cannot print.
#ifndef KY_CORE_PRINTER_H
#define KY_CORE_PRINTER_H

#include <cstdint>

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

class KyPrinter {
 public:
  KyPrinter();
  // Finalizes and frees the setting strings.
  virtual ~KyPrinter();

  // Page 612 x 792 points, 72-point margins, scale 1, one copy; then
  // initialize.
  void setdefaults();

  virtual void initialize() = 0;
  virtual void finalize() = 0;
  virtual bool resettoprinter() = 0;
  virtual bool resettosettings(const void *p_settings, uint32_t p_length) = 0;
  virtual const char *getname() = 0;
  // The settings block (owned by the printer), or null with length 0.
  virtual void fetchsettings(const void *&r_settings, uint32_t &r_length) = 0;
  virtual void resync() = 0;
  virtual KyPrinterDialogResult printerdialog(bool p_window_modal) = 0;
  virtual KyPrinterDialogResult pagesetupdialog(bool p_window_modal) = 0;
  virtual KyPrinterStatus startprinting(const char *p_output_file) = 0;
  virtual KyPrinterStatus finishprinting() = 0;

  uint16_t getpagewidth() const { return m_page_width; }
  uint16_t getpageheight() const { return m_page_height; }
  void getpagemargins(int16_t &r_left, int16_t &r_top, int16_t &r_right, int16_t &r_bottom) const;
  double getscale() const { return m_scale; }
  uint32_t getcopies() const { return m_copies; }
  // The global print settings write these.
  void setpagesize(uint16_t p_width, uint16_t p_height) {
    m_page_width = p_width;
    m_page_height = p_height;
  }
  void setpagemargins(int16_t p_left, int16_t p_top, int16_t p_right, int16_t p_bottom) {
    m_margin_left = p_left;
    m_margin_top = p_top;
    m_margin_right = p_right;
    m_margin_bottom = p_bottom;
  }
  void setscale(double p_scale) { m_scale = p_scale; }
  void setcopies(uint32_t p_copies) { m_copies = p_copies; }

 protected:
  // The derived destructor calls this first: finalize is virtual and must
  // run while the derived part still exists.
  void destroy();

 private:
  uint16_t m_page_width;
  uint16_t m_page_height;
  int16_t m_margin_left;
  int16_t m_margin_top;
  int16_t m_margin_right;
  int16_t m_margin_bottom;
  double m_scale;
  uint32_t m_copies;
  bool m_destroyed;
};

class KyNullPrinter : public KyPrinter {
 public:
  ~KyNullPrinter() override;

  void initialize() override;
  void finalize() override;
  bool resettoprinter() override;
  bool resettosettings(const void *p_settings, uint32_t p_length) override;
  const char *getname() override;
  void fetchsettings(const void *&r_settings, uint32_t &r_length) override;
  void resync() override;
  KyPrinterDialogResult printerdialog(bool p_window_modal) override;
  KyPrinterDialogResult pagesetupdialog(bool p_window_modal) override;
  KyPrinterStatus startprinting(const char *p_output_file) override;
  KyPrinterStatus finishprinting() override;
};

#endif
