// open printing, close printing and cancel printing: the levels of a print
// job on Kyprinter. A destination word ("open printing to pdf path") puts a
// printer made for it into Kyprinter for the length of the job; closing or
// cancelling the job puts the system printer back.
#include <vector>

#include "builtins/io_commands.h"
#include "builtins/print_command.h"
#include "core/array.h"
#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/printer.h"
#include "core/seam.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "services/security.h"

namespace {

enum : uint16_t {
  kKyErrorOpenPrintingLocation = 368,
  kKyErrorOpenPrintingOptions = 707,
  kKyErrorNoPrinterForDestination = 709,
};

// The options array's elements as texts, in the array's order.
struct OptionTexts {
  std::vector<KyOwnedBlock<char>> texts;
  std::vector<KyPrinterOption> options;
};

bool CollectOptions(KyEvalContext &x_context, OptionTexts &r_options) {
  KyVariableValue *t_value = x_context.getarray();
  if (t_value == nullptr || t_value->getarray() == nullptr) return true;
  const KyArray &t_array = *t_value->getarray();
  uint32_t t_bucket = 0;
  for (KyArrayEntry *t_entry = t_array.nextentry(t_bucket, nullptr); t_entry != nullptr;
       t_entry = t_array.nextentry(t_bucket, t_entry)) {
    KyEvalContext t_element;
    if (!t_entry->value.fetch(t_element, false)) return false;
    KyStringSlice t_key = t_entry->getkey();
    KyStringSlice t_text = t_element.getstring();
    KyOwnedBlock<char> t_name(KyCStringDuplicateChars(t_key.chars, t_key.length));
    KyOwnedBlock<char> t_copy(KyCStringDuplicateChars(t_text.chars, t_text.length));
    if (t_name == nullptr || t_copy == nullptr) return false;
    r_options.options.push_back({t_name.get(), t_copy.get()});
    r_options.texts.push_back(std::move(t_name));
    r_options.texts.push_back(std::move(t_copy));
  }
  return true;
}

}  // namespace

// A printer made for a destination is the job's only: the system printer
// comes back once the job is over.
void KyPrinterRestoreSystem(bool p_end_job) {
  if (Kyprinter == Kysystemprinter || Kysystemprinter == nullptr) return;
  // A cancelled job on a destination ends at once, its levels with it.
  if (p_end_job)
    while (Kyprinter->isjobopen()) Kyprinter->closejob();
  if (Kyprinter->isjobopen()) return;
  delete Kyprinter;
  Kyprinter = Kysystemprinter;
}

KyExecStatus KyOpen::execprinting(KyEvalContext &x_context) {
  if (!KySecureModeCanPrint()) {
    KyExecErrorAdd(kKyErrorPrintingDisallowed, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kyprinter == nullptr) {
    KyExecErrorAdd(kKyErrorNoPrinterForDestination, m_line, m_column);
    return kKyExecStatusError;
  }
  if (m_destination != nullptr) {
    if (!KyIoEvalText(m_name.get(), x_context)) {
      KyExecErrorAdd(kKyErrorOpenPrintingLocation, m_line, m_column);
      return kKyExecStatusError;
    }
    KyOwnedBlock<char> t_path(KyCStringDuplicateChars(x_context.getstring().chars, x_context.getstring().length));
    OptionTexts t_options;
    if (m_options != nullptr && (!m_options->eval(x_context) || !CollectOptions(x_context, t_options))) {
      KyExecErrorAdd(kKyErrorOpenPrintingOptions, m_line, m_column);
      return kKyExecStatusError;
    }
    // A job already open on a destination printer only deepens.
    if (Kyprinter != Kysystemprinter && Kyprinter->isjobopen()) {
      Kyprinter->openjob(KyPrintDocumentName());
      return kKyExecStatusNormal;
    }
    KyPrinter *t_printer =
        t_path == nullptr ? nullptr
                          : KySeam<KyPrinterDestinations>().load(m_destination.get(), t_path.get(),
                                                                 t_options.options.data(),
                                                                 static_cast<uint32_t>(t_options.options.size()),
                                                                 *Kyprinter);
    if (t_printer == nullptr) {
      KyExecErrorAdd(kKyErrorNoPrinterForDestination, m_line, m_column);
      return kKyExecStatusError;
    }
    KyPrinterRestoreSystem(false);
    Kyprinter = t_printer;
    Kyprinter->openjob(KyPrintDocumentName());
    return kKyExecStatusNormal;
  }
  if (m_dialog) {
    const char *t_answer = Kyprinter->printersetup(m_sheet);
    if (t_answer != nullptr) {
      KyResultSetText(t_answer);
      return kKyExecStatusNormal;
    }
  }
  Kyprinter->openjob(KyPrintDocumentName());
  return kKyExecStatusNormal;
}

KyExecStatus KyClose::execprinting(KyEvalContext &) {
  if (Kyprinter == nullptr) return kKyExecStatusNormal;
  Kyprinter->closejob();
  KyPrinterRestoreSystem(false);
  return kKyExecStatusNormal;
}
