// import: new objects from files or from the screen. This runtime has the
// screen-snapshot forms:
//   import snapshot [from rect | rectangle *rect*] [at size *width,height*]
//   import snapshot from [rect | rectangle *rect* of] window | stack | wd |
//     project | proj *window id* [of] [display *display*] [at size *w,h*]
//   import snapshot from [rect | rectangle *rect* of] *object*
//     [with | without effects] [at size *w,h*]
// The snapshot is taken as specified (a cancelled selection ends the
// command with nothing imported; an object that gives none fails with
// 636); the image it would become needs the image objects, which this
// runtime lacks, so a taken snapshot fails with 900 rather than pretend.
// The file forms parse and fail with 900 when run.
#ifndef KY_BUILTINS_IMPORT_COMMAND_H
#define KY_BUILTINS_IMPORT_COMMAND_H

#include "builtins/snapshot_source.h"
#include "script/statement.h"

// The format word "stack".
constexpr uint16_t kKyImportFormatStack = 9;

enum : uint16_t {
  kKyParseErrorImportBadClause = 191,
  kKyParseErrorImportNotFormat = 193,
  kKyParseErrorImportNoFrom = 195,
  kKyParseErrorImportNoTarget = 194,
  kKyParseErrorImportNoToken = 197,
  kKyErrorImportBadValue = 191,
  kKyErrorImportBadExpression = 261,
  kKyErrorImportCantModify = 264,
  kKyErrorImportPrivacy = 685,
  kKyErrorImportNoSnapshot = 636,
  kKyErrorImportCantOpen = 262,
  kKyErrorImportCantRead = 263,
  kKyErrorImportNoDisk = 679,
};

class KyImport : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsesnapshot(KyScriptCursor &p_cursor);
  KyExecStatus snapshot(KyEvalContext &x_context);
  // import stack from file *path*: a HyperCard stack converted and opened
  // (import_stack.cpp).
  KyParseStatus parsestackfile(KyScriptCursor &p_cursor);
  KyExecStatus stackfile(KyEvalContext &x_context);

  uint16_t m_format = 0;
  // A form this runtime cannot run (a file).
  bool m_unavailable = false;
  KySnapshotSource m_source;
  std::unique_ptr<KyExpression> m_stack_file;
};

void KyImportRegisterStatement();

#endif
