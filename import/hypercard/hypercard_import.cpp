// The HyperCard import entry point. Without the converter a file that looks
// like a HyperCard stack is reported as one that cannot be converted, so a
// script is not told that its file is no stack at all.
#include "import/hypercard/hypercard_import.h"

#include "core/eval_context.h"
#include "core/stream.h"
#include "core/string_slice.h"
#include "core/variable.h"

namespace {

// A HyperCard stack begins with its stack block: a 32-bit size, then "STAK".
bool LooksLikeHyperCard(KyStream *p_stream) {
  uint8_t t_block[8];
  uint32_t t_count = sizeof(t_block);
  int64_t t_start = KyStreamTell(p_stream);
  int t_status = KyStreamRead(t_block, 1, t_count, p_stream);
  KyStreamSeekAbsolute(p_stream, t_start);
  return t_status == kKyStreamDone && t_count == sizeof(t_block) && t_block[4] == 'S' && t_block[5] == 'T' &&
         t_block[6] == 'A' && t_block[7] == 'K';
}

}  // namespace

int KyHyperCardImport(char *, KyStream *p_stream, KyStack *&r_stack) {
  r_stack = nullptr;
  if (p_stream == nullptr || !LooksLikeHyperCard(p_stream)) return kKyHyperCardImportNotHyperCard;
  if (Kyresult != nullptr)
    Kyresult->getvalue().setstring(KyStringSliceFromCString("can't import HyperCard stacks in this build"));
  return kKyHyperCardImportUnavailable;
}
