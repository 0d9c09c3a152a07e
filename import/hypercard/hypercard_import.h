// Conversion of HyperCard stack files into stacks. The converter itself is
// not built yet: every file is answered as one this build cannot convert.
#ifndef KY_IMPORT_HYPERCARD_HYPERCARD_IMPORT_H
#define KY_IMPORT_HYPERCARD_HYPERCARD_IMPORT_H

#include <cstdint>

struct KyStream;
class KyStack;

enum : int {
  kKyHyperCardImportDone = 0,
  // The stream holds no HyperCard stack.
  kKyHyperCardImportNotHyperCard = 1,
  // A HyperCard stack this build cannot convert; the result says so.
  kKyHyperCardImportUnavailable = 2,
};

// p_stream stands at the start of the file. On success the new stack takes
// over p_file_name (a block of the core memory helpers); on failure it stays
// the caller's and r_stack is null.
int KyHyperCardImport(char *p_file_name, KyStream *p_stream, KyStack *&r_stack);

#endif
