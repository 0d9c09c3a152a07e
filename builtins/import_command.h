// import: new objects from files or from the screen.
//   import snapshot [from rect | rectangle *rect*] [at size *width,height*]
//   import snapshot from [rect | rectangle *rect* of] window | stack | wd |
//     project | proj *window id* [of] [display *display*] [at size *w,h*]
//   import snapshot from [rect | rectangle *rect* of] *object*
//     [with | without effects] [at size *w,h*]
//   import *format* from file *name* [with mask *mask file*]
//     [in | *preposition* *card or group*]
// A snapshot becomes an image on the current card (a cancelled selection
// imports nothing; an object that gives none fails with 636). An image
// file becomes an image (the format word does not matter: the file's
// content says what it is) on the current card or in the card or group
// named; an EPS file likewise becomes an EPS object. Audio and video clips
// join the default stack (builtins/import_clip.h). A HyperCard stack file
// becomes a new main stack, which is opened.
#ifndef KY_BUILTINS_IMPORT_COMMAND_H
#define KY_BUILTINS_IMPORT_COMMAND_H

#include <memory>
#include <string>

#include "builtins/snapshot_source.h"
#include "script/chunk.h"
#include "script/statement.h"

class KyControl;

struct KyStream;

enum : uint16_t {
  kKyParseErrorImportBadDestination = 65,
  kKyParseErrorImportBadClause = 191,
  kKyParseErrorImportBadMask = 192,
  kKyParseErrorImportNotFormat = 193,
  kKyParseErrorImportNoTarget = 194,
  kKyParseErrorImportNoFrom = 195,
  kKyParseErrorImportNoMaskWord = 196,
  kKyParseErrorImportNoToken = 197,
  kKyErrorImportBadDestination = 131,
  kKyErrorImportBadValue = 191,
  kKyErrorImportBadExpression = 261,
  kKyErrorImportCantOpen = 262,
  kKyErrorImportFailed = 263,
  kKyErrorImportCantModify = 264,
  kKyErrorImportNoDisk = 679,
  kKyErrorImportPrivacy = 685,
  kKyErrorImportNoSnapshot = 636,
};

class KyImport : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parsesnapshot(KyScriptCursor &p_cursor);
  KyParseStatus parsefile(KyScriptCursor &p_cursor);
  KyExecStatus snapshot(KyEvalContext &x_context);
  KyExecStatus file(KyEvalContext &x_context);
  // A copy of the template for the card or group named, else for the
  // default stack, not yet placed; null once an error is added.
  KyControl *fromtemplate(KyEvalContext &x_context, KyControl *p_template);
  KyExecStatus image(KyEvalContext &x_context, const std::string &p_name, const std::string &p_mask_name,
                     KyStream *p_stream);
  KyExecStatus eps(KyEvalContext &x_context, const std::string &p_name, KyStream *p_stream);
  // A HyperCard stack converted and opened (import_stack.cpp).
  KyExecStatus stack(const std::string &p_name, KyStream *p_stream);
  KyExecStatus fail(uint16_t p_code);
  KyExecStatus fail(uint16_t p_code, const std::string &p_token);

  uint16_t m_format = 0;
  KySnapshotSource m_source;
  std::unique_ptr<KyExpression> m_file;
  std::unique_ptr<KyExpression> m_mask;
  // The card or group the image goes into; null: the current card.
  std::unique_ptr<KyChunk> m_destination;
};

void KyImportRegisterStatement();

#endif
