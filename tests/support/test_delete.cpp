/*
 * Parses an object list into a chain of chunks and deletes them in order when executed.
 */
#include "support/test_delete.h"

#include "core/memory.h"

TestDelete::~TestDelete() = default;

KyParseStatus TestDelete::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  return parseobjectlist(p_cursor, true, m_list);
}

KyExecStatus TestDelete::exec(KyEvalContext &x_context) {
  // The first failure ends the walk; chunks deleted before it stay deleted.
  for (KyChunk *t_chunk = m_list.get(); t_chunk != nullptr; t_chunk = t_chunk->getnext())
    if (!t_chunk->del(x_context)) return kKyExecStatusError;
  return kKyExecStatusNormal;
}

std::unique_ptr<KyStatement> NewTestDelete(KyStatementCode) { return KyMakeOwned<TestDelete>(); }
