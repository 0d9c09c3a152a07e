// Conversion of HyperCard stack files (bare, MacBinary or BinHex 4.0) into
// stacks. Progress and problems are lines of the global property
// hcImportStat, shown in a stack named "HyperCard Import Status" when one
// exists.
#ifndef KY_IMPORT_HYPERCARD_HYPERCARD_IMPORT_H
#define KY_IMPORT_HYPERCARD_HYPERCARD_IMPORT_H

#include <cstdint>

struct KyStream;
class KyStack;

enum : int {
  kKyHyperCardImportDone = 0,
  // The stream holds no HyperCard stack.
  kKyHyperCardImportNotHyperCard = 1,
  // A HyperCard stack that could not be read; the result says so.
  kKyHyperCardImportFailed = 2,
};

// p_stream stands at the start of the file. On success the new stack is one
// of the main stacks and the import takes over p_file_name (a block of the
// core memory helpers, freed here); on failure it stays the caller's and
// r_stack is null.
int KyHyperCardImport(char *p_file_name, KyStream *p_stream, KyStack *&r_stack);

#endif
