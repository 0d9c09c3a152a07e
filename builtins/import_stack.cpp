// import stack from file *path*: the file goes to the stack importer (a
// HyperCard stack becomes a new main stack), which is then opened.
#include <string>

#include "builtins/import_command.h"
#include "core/cstring.h"
#include "core/error_add.h"
#include "core/memory.h"
#include "core/seam.h"
#include "objects/object_seams.h"
#include "objects/stack.h"

KyExecStatus KyImport::stack(const std::string &p_name, KyStream *p_stream) {
  KyOwnedBlock<char> t_name;
  KyStack *t_stack = nullptr;
  int t_status = kKyStackImportNotMine;
  if (KyCStringClone(p_name.c_str(), t_name)) {
    t_status = KySeam<KyStackImporter>().import(t_name.get(), p_stream, t_stack);
    // The new stack took the name.
    if (t_status == kKyStackImportDone) (void)t_name.release();
  }
  if (t_status != kKyStackImportDone || t_stack == nullptr) return fail(kKyErrorImportFailed, p_name);
  t_stack->open();
  return kKyExecStatusNormal;
}
