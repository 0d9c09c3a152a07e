#include "core/printer.h"

KyPrinter::KyPrinter()
    : m_page_width(612),
      m_page_height(792),
      m_margin_left(72),
      m_margin_top(72),
      m_margin_right(72),
      m_margin_bottom(72),
      m_scale(1.0),
      m_copies(1),
      m_destroyed(false) {}

KyPrinter::~KyPrinter() {}

void KyPrinter::destroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  finalize();
}

void KyPrinter::setdefaults() {
  m_page_width = 612;
  m_page_height = 792;
  m_margin_left = m_margin_top = m_margin_right = m_margin_bottom = 72;
  m_scale = 1.0;
  m_copies = 1;
  initialize();
}

void KyPrinter::getpagemargins(int16_t &r_left, int16_t &r_top, int16_t &r_right, int16_t &r_bottom) const {
  r_left = m_margin_left;
  r_top = m_margin_top;
  r_right = m_margin_right;
  r_bottom = m_margin_bottom;
}

// The printer without a user interface: nothing to choose, nothing to print.

KyNullPrinter::~KyNullPrinter() { destroy(); }

void KyNullPrinter::initialize() {}
void KyNullPrinter::finalize() {}
bool KyNullPrinter::resettoprinter() { return false; }
bool KyNullPrinter::resettosettings(const void *, uint32_t) { return false; }
const char *KyNullPrinter::getname() { return ""; }

void KyNullPrinter::fetchsettings(const void *&r_settings, uint32_t &r_length) {
  r_settings = nullptr;
  r_length = 0;
}

void KyNullPrinter::resync() {}
KyPrinterDialogResult KyNullPrinter::printerdialog(bool) { return kKyPrinterDialogError; }
KyPrinterDialogResult KyNullPrinter::pagesetupdialog(bool) { return kKyPrinterDialogError; }
KyPrinterStatus KyNullPrinter::startprinting(const char *) { return kKyPrinterStatusError; }
KyPrinterStatus KyNullPrinter::finishprinting() { return kKyPrinterStatusError; }
