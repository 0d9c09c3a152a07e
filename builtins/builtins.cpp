/*
 * Fills the language's table of commands and functions by calling one registration function after
 * another. The statement families among them hand KyRegisterStatement a statement code and a
 * factory, so the parser can later make a fresh statement object from the code alone. No call
 * returns a status and no value passes from one to the next. The calls all run in one pass, and a
 * family joins the language only through its own call.
 */
#include "builtins/builtins.h"

#include "builtins/arithmetic.h"
#include "builtins/card_commands.h"
#include "builtins/clipboard.h"
#include "builtins/cipher_commands.h"
#include "builtins/choose.h"
#include "builtins/control.h"
#include "builtins/dates.h"
#include "builtins/do.h"
#include "builtins/edit_command.h"
#include "builtins/mark_commands.h"
#include "builtins/menu_commands.h"
#include "builtins/reset_command.h"
#include "builtins/encoding_functions.h"
#include "builtins/file_commands.h"
#include "builtins/find.h"
#include "builtins/filter.h"
#include "builtins/replace_command.h"
#include "builtins/folder_commands.h"
#include "builtins/functions.h"
#include "builtins/go.h"
#include "builtins/export_command.h"
#include "builtins/import_command.h"
#include "builtins/media_commands.h"
#include "builtins/input_simulation.h"
#include "builtins/io_commands.h"
#include "builtins/socket_commands.h"
#include "builtins/math_functions.h"
#include "builtins/message_commands.h"
#include "builtins/object_edit.h"
#include "builtins/put.h"
#include "builtins/query_functions.h"
#include "builtins/repeat.h"
#include "builtins/print_command.h"
#include "builtins/shell_function.h"
#include "builtins/show_hide.h"
#include "builtins/sort.h"
#include "builtins/text_functions.h"
#include "builtins/transform_commands.h"

// A new command family needs both its header above and a call in this list; nothing here discovers
// families by itself.
void KyBuiltinsRegister() {
  KyControlRegisterStatements();
  KyRepeatRegisterStatement();
  KyPutRegisterStatements();
  KyDoRegisterStatements();
  KyFilterRegisterStatement();
  KyReplaceRegisterStatement();
  KyTransformCommandsRegisterStatements();
  KyFolderCommandsRegisterStatements();
  KyIoCommandsRegisterStatements();
  KyImportRegisterStatement();
  KyMediaRegisterStatements();
  KyExportRegisterStatement();
  KyPrintRegisterStatement();
  KySocketCommandsRegister();
  KyFileCommandsRegisterStatements();
  KyFunctionsRegister();
  KyTextFunctionsRegister();
  KyArithmeticRegisterStatements();
  KyMathFunctionsRegister();
  KySortRegisterStatement();
  KyDatesRegisterStatement();
  KyEncodingFunctionsRegister();
  // One class serves both encrypt and decrypt, so this call binds two statement codes to it.
  KyCipherCommandsRegisterStatements();
  KyShellFunctionRegister();
  KyMessageCommandsRegisterStatements();
  KyChooseRegisterStatement();
  KyFindRegisterStatement();
  KyMenuCommandsRegisterStatements();
  KyEditCommandsRegisterStatements();
  KyMarkRegisterStatements();
  KyResetRegisterStatement();
  KyCardCommandsRegisterStatements();
  KyGoRegisterStatements();
  // Besides copy, cut and paste this also registers select, which lives with the clipboard
  // commands.
  KyClipboardRegisterStatements();
  KyInterfaceFunctionsRegister();
  KySystemFunctionsRegister();
  KyRegistryFunctionsRegister();
  KyObjectFunctionsRegister();
  KyFontFunctionsRegister();
  KyShowHideRegisterStatements();
  KyInputSimulationRegisterStatements();
  KyObjectEditRegisterStatements();
}
