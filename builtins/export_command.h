// export: images and snapshots written in an image format. This runtime
// has neither image objects nor image encoders yet, so every form fails
// with 900; the snapshot forms
//   export snapshot [from ...] [at size *w,h*] ... (the import clauses)
// first take their snapshot, so that a bad clause or an object that gives
// none reports its own error (191, 635).
#ifndef KY_BUILTINS_EXPORT_COMMAND_H
#define KY_BUILTINS_EXPORT_COMMAND_H

#include "builtins/snapshot_source.h"
#include "script/statement.h"

enum : uint16_t {
  kKyParseErrorExportNoToken = 108,
  kKyParseErrorExportBadClause = 191,
  kKyErrorExportBadValue = 191,
  kKyErrorExportNoSnapshot = 635,
};

class KyExport : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  bool m_snapshot = false;
  KySnapshotSource m_source;
};

void KyExportRegisterStatement();

#endif
