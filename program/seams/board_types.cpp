// The keys of the clipboardData and the dragData: the board's own types
// (builtins/text_functions.h).
#include "program/seams/program_seams.h"
#include "script/transfer.h"

bool KyProgramBoardTypes::querytypes(KyPropertyCode p_board, uint32_t *r_types, uint32_t p_max,
                                     uint32_t &r_count) {
  // Any code but kKyPropertyDragData selects the clipboard.
  KyTransferData *t_board =
      p_board == kKyPropertyDragData ? static_cast<KyTransferData *>(Kydragdata) : Kyclipboarddata;
  // r_count is written only once the board is locked.
  if (t_board == nullptr || !t_board->lock()) return false;
  const KyTransferType *t_types;
  uint32_t t_count;
  bool t_queried = t_board->querytypes(t_types, t_count);
  r_count = 0;
  // Copied while the lock is held and cut at p_max: six types with p_max 4 give r_count 4.
  for (uint32_t i = 0; t_queried && i < t_count && i < p_max; i++) r_types[r_count++] = t_types[i];
  t_board->unlock();
  return t_queried;
}
