/*
 * Turns the word after the keyword into a code at parse time and acts on that code at run time.
 * The parse skips an optional "the", insists on a further word and looks it up in the reset table;
 * exec then switches on the stored code. What changes is global state: the cursors of the screen,
 * the paint settings, the current printer or one of the template objects. No branch reports an
 * error, so exec answers normal even when nothing was changed.
 */
#include "builtins/reset_command.h"

#include "builtins/object_edit.h"
#include "builtins/statement_classes.h"
#include "builtins/statement_words.h"
#include "core/engine_init.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/geometry.h"
#include "core/printer.h"
#include "core/screen.h"
#include "objects/card.h"
#include "objects/group.h"
#include "objects/stack.h"
#include "objects/templates.h"
#include "script/cursor.h"
#include "script/global_properties.h"
#include "script/global_settings.h"
#include "script/keywords.h"

namespace {

// A colour setting by name, through its setter, so that its pixel and its
// name are the ones a script's set would leave.
void SetColor(KyPropertyCode p_which, const char *p_name) {
  KyEvalContext t_value;
  t_value.setstaticcstring(p_name);
  KyGlobalPropertySet(p_which, t_value, nullptr, false, 0, 0);
}

void ResetPaint() {
  // Built-in brushes, sprays and erasers are stored with 100 added.
  Kybrush = 108;
  // With the 100 taken off this is spray 31, and the eraser below is 2.
  Kyspray = 131;
  Kyeraser = 102;
  Kycentered = false;
  Kyfilled = false;
  Kygrid = false;
  Kygridsize = 8;
  Kylinesize = 1;
  Kymultiple = false;
  Kymultispace = 1;
  Kypolysides = 4;
  Kyroundends = false;
  Kyslices = 16;
  SetColor(kKyPropertyPenColor, "black");
  SetColor(kKyPropertyBrushColor, "white");
  // The colours' setters drop the patterns already; this keeps it so
  // should they change.
  Kypenpattern = 0;
  Kybrushpattern = 0;
}

void ResetPrinting() {
  if (Kyprinter == nullptr) return;
  Kyprinter->reset();
  // The system printer must not be deleted, and without one the current printer has to stay, so in
  // both cases the first reset is all. Otherwise the current printer is deleted and the global
  // moves to the system printer, which gets its own reset.
  if (Kyprinter == Kysystemprinter || Kysystemprinter == nullptr) return;
  delete Kyprinter;
  Kyprinter = Kysystemprinter;
  Kyprinter->reset();
}

template <typename T>
void Remake(T *&x_template, T *p_fresh) {
  // The caller makes the new object before the old one is deleted, so when that fails the old
  // template stays in place.
  if (p_fresh == nullptr) return;
  delete x_template;
  x_template = p_fresh;
}

}  // namespace

KyParseStatus KyReset::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  // No match only means that "the" was left out; just an error ends the parse.
  if (p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeThe, 0) == kKyParseStatusError) return kKyParseStatusError;
  if (KyStatementAtLineEnd(p_cursor)) {
    KyParseErrorAdd(kKyParseErrorResetNothing, p_cursor);
    return kKyParseStatusError;
  }
  const KyKeywordEntry *t_word = KyStatementSkipTableWord(p_cursor, kKyKeywordClassReset);
  if (t_word == nullptr) {
    KyParseErrorAdd(kKyParseErrorResetBadWhat, p_cursor);
    return kKyParseStatusError;
  }
  m_what = t_word->which;
  return kKyParseStatusNormal;
}

KyExecStatus KyReset::exec(KyEvalContext &) {
  switch (m_what) {
    case kKyResetCursors:
      if (Kyscreen != nullptr) Kyscreen->resetcursors();
      break;
    case kKyResetPaint:
      ResetPaint();
      break;
    case kKyResetPrinting:
      ResetPrinting();
      break;
    case kKyResetTemplateButton:
      KyObjectEditRemakeTemplate(Kytemplatebutton);
      break;
    case kKyResetTemplateEps:
      KyObjectEditRemakeTemplate(Kytemplateeps);
      break;
    case kKyResetTemplateField:
      KyObjectEditRemakeTemplate(Kytemplatefield);
      break;
    case kKyResetTemplateGraphic:
      KyObjectEditRemakeTemplate(Kytemplategraphic);
      break;
    case kKyResetTemplateImage:
      KyObjectEditRemakeTemplate(Kytemplateimage);
      break;
    case kKyResetTemplateScrollbar:
      KyObjectEditRemakeTemplate(Kytemplatescrollbar);
      break;
    case kKyResetTemplateCard:
      Remake(Kytemplatecard, KyNew<KyCard>());
      break;
    case kKyResetTemplateGroup:
      Remake(Kytemplategroup, KyNew<KyGroup>());
      break;
    case kKyResetTemplateStack:
      Remake(Kytemplatestack, KyStackNew());
      break;
    default:
      // Players and clips have no template in this build.
      break;
  }
  return kKyExecStatusNormal;
}

void KyResetRegisterStatement() { KyRegisterStatement(kKyStatementReset, KyStatementMake<KyReset>); }
