// The HyperCard import entry point: read the file, build the stack, hand it
// to the main stacks and show the messages when there are any.
#include "import/hypercard/hypercard_import.h"

#include <cstring>

#include "builtins/object_edit.h"
#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/variable.h"
#include "import/hypercard/hc_convert.h"
#include "import/hypercard/hc_reader.h"
#include "import/hypercard/hc_status.h"
#include "objects/stack.h"

namespace {

// Shows the messages only if at least one line was added after the "Loading stack" heading, which
// is not counted: a clean import has a count of 0 and returns here, before the new stack is
// opened.
void ShowStatus(KyStack *p_made) {
  if (Kylockerrordialogs || KyHyperCardStatusAdded() == 0 || Kydefaultstack == nullptr) return;
  KyStack *t_status = Kydefaultstack->findstackbyname(KyStringSliceFromCString("HyperCard Import Status"));
  if (t_status == nullptr) return;
  if (p_made != nullptr) p_made->open();
  // An open status stack already shows the messages.
  if (!t_status->isopen()) t_status->openrect(Kydefaultstack->getrect(), kKyStackModeModeless, nullptr, 0, 0);
}

}  // namespace

int KyHyperCardImport(char *p_file_name, KyStream *p_stream, KyStack *&r_stack) {
  r_stack = nullptr;
  if (p_stream == nullptr) return kKyHyperCardImportNotHyperCard;
  const int64_t t_start = KyStreamTell(p_stream);
  KyHyperCardStatusStart(p_file_name);
  KyHyperCardFile t_file;
  // The reader may replace file_name with a name from a header, so it gets its own copy and
  // p_file_name stays intact for setfilename and for the caller on failure.
  if (!KyCStringClone(p_file_name != nullptr ? p_file_name : "", t_file.file_name)) return kKyHyperCardImportFailed;
  if (KyHyperCardReadFile(t_file, p_stream) != kKyHyperCardReadDone) {
    // Reading has moved the stream, so it goes back to t_start, which need not be 0. The result is
    // set only for a recognised stack; other input just answers kKyHyperCardImportNotHyperCard.
    KyStreamSeekAbsolute(p_stream, t_start);
    ShowStatus(nullptr);
    if (!t_file.recognised) return kKyHyperCardImportNotHyperCard;
    if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString("can't read HyperCard stack"));
    return kKyHyperCardImportFailed;
  }
  KyStack *t_stack = KyHyperCardBuildStack(t_file);
  if (t_stack == nullptr) {
    KyStreamSeekAbsolute(p_stream, t_start);
    if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString("can't convert HyperCard stack"));
    return kKyHyperCardImportFailed;
  }
  KyObjectEditAddMainStack(t_stack);
  t_stack->setfilename(p_file_name);
  // Ownership passes only here, past every failure return, and after setfilename has read the
  // name.
  KyMemoryFree(p_file_name);
  ShowStatus(t_stack);
  r_stack = t_stack;
  return kKyHyperCardImportDone;
}
