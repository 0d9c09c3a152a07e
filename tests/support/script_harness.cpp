/*
 * Runs the handlers of one parsed script and gathers what they leave in the engine's globals as
 * plain strings. Both ways of calling share one path: Prepare clears the traces of the last run, a
 * Run carries the request to RunHandler and its status back, and Finish reads the result variable
 * and the error lists. As these are globals, an outcome is a snapshot that the next run does not
 * change. The fiber variant adds a separate stack and a tighter recursion limit, both undone
 * before it returns.
 */
#include "support/script_harness.h"

#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/event_loop.h"
#include "core/names.h"
#include "core/variable.h"
#include "platform/host/fiber.h"
#include "script/expression.h"
#include "script/expression_parser.h"
#include "script/handler_list.h"
#include "support/test_text.h"

namespace {

std::string ValueText(KyVariable *p_variable) {
  if (p_variable == nullptr) return "<none>";
  if (p_variable->getvalue().isarray()) return "<array>";
  KyEvalContext t_context;
  p_variable->getvalue().fetch(t_context, false);
  if (!t_context.ensurestring()) return "<array>";
  return Text(t_context.getstring());
}

std::string ListText(KyErrorList *p_list) { return p_list != nullptr ? Text(p_list->gettext()) : std::string(); }

// A chain of parameters holding copies of the texts, as a message sent with
// text parameters carries them.
KyParameter *MakeParameters(const std::vector<std::string> &p_texts) {
  // No texts give a null chain. For {"7", "8"} the answer is the parameter "7", whose next is "8".
  KyParameter *t_first = nullptr;
  KyParameter *t_last = nullptr;
  for (const std::string &t_text : p_texts) {
    KyParameter *t_parameter = new KyParameter();
    KyEvalContext t_value;
    t_value.copychars(t_text.data(), static_cast<uint32_t>(t_text.size()));
    t_parameter->setvalue(t_value);
    // Each later parameter is owned by the one before it, while the first is owned by nobody here,
    // so the caller must free the chain from its head.
    if (t_last == nullptr)
      t_first = t_parameter;
    else
      t_last->setnext(std::unique_ptr<KyParameter>(t_parameter));
    t_last = t_parameter;
  }
  return t_first;
}

// One struct holds the whole request because a fiber's main function gets a single pointer. It
// lives on the caller's stack, which stays in place while the fiber runs. The field back is null
// for a direct call.
struct Run {
  KyHandlerList *list;
  KyName *name;
  KyHandlerKind kind;
  KyParameter *parameters;
  KyExecStatus status;
  KyFiber *back;
};

void RunHandler(Run &x_run) {
  KyHandler *t_handler = nullptr;
  // Whatever status the lookup fails with, the test sees handler not found.
  if (x_run.list->findhandler(x_run.kind, x_run.name, t_handler) != kKyExecStatusNormal) {
    x_run.status = kKyExecStatusHandlerNotFound;
    return;
  }
  x_run.status = KyHandlerRun(*t_handler, x_run.parameters);
}

void FiberMain(void *p_run) {
  Run &t_run = *static_cast<Run *>(p_run);
  // Recursion is measured from the top of this fiber's stack.
  Kystackbase = __builtin_frame_address(0);
  RunHandler(t_run);
  // The status is already in the Run here, so the caller finds it when its KyFiberSwitch comes
  // back.
  KyFiberExitTo(t_run.back);
}

// Prepare leaves the parse errors alone, so those of an earlier load can still appear in the
// outcome of a call.
KyScriptOutcome Finish(KyExecStatus p_status) {
  KyScriptOutcome t_outcome;
  t_outcome.status = p_status;
  t_outcome.result = ValueText(Kyresult);
  t_outcome.execerrors = ListText(Kyexecerrors);
  t_outcome.parseerrors = ListText(Kyparseerrors);
  return t_outcome;
}

// The two flags are reset as well, since a script that ended with either set would otherwise
// influence the next run.
void Prepare() {
  if (Kyexecerrors != nullptr) Kyexecerrors->clear();
  if (Kyresult != nullptr) Kyresult->clear();
  Kyexittop = false;
  Kyerrorsignored = false;
}

}  // namespace

// The order matters: the name table comes before the predefined names, and those before the
// globals that are looked up by Kyname_msg and Kyname_each.
KyScriptHarness::KyScriptHarness() : m_list(nullptr), m_loaded(false) {
  KyNameTableInitialize();
  KyNamesInitialize();
  KyErrorListsCreate();
  KyVariableCreateWithCString("Kyresult", Kyresult);
  if (KyVariableEnsureGlobal(Kyname_msg, Kymsgvariable)) Kymsgvariable->setflag(kKyVariableFlagMessageBox);
  KyVariableEnsureGlobal(Kyname_each, Kyeachvariable);
  Kyexittop = false;
  Kyerrorsignored = false;
  Kyexplicitvariables = false;
  Kypreservevariables = false;
  m_list = new KyHandlerList();
}

// The handler list goes first, while the names and variables still exist, and the name table last.
// The global pointers are nulled so that none is left pointing at a destroyed variable.
KyScriptHarness::~KyScriptHarness() {
  delete m_list;
  KyVariableFree(Kyresult);
  Kyresult = nullptr;
  KyVariableDestroyGlobals();
  Kymsgvariable = nullptr;
  Kyeachvariable = nullptr;
  KyErrorListsDestroy();
  KyNamesFinalize();
  KyNameTableFinalize();
}

// The answer is remembered: after a failed parse, calls run nothing and report handler not found.
bool KyScriptHarness::load(const std::string &p_script) {
  m_loaded = m_list->parse(nullptr, p_script.c_str());
  return m_loaded;
}

KyScriptOutcome KyScriptHarness::call(const std::string &p_handler, const std::vector<std::string> &p_parameters,
                                      KyHandlerKind p_kind) {
  Prepare();
  KyName *t_name = nullptr;
  KyNameCreateWithChars(p_handler.data(), static_cast<uint32_t>(p_handler.size()), t_name);
  Run t_run = {m_list, t_name, p_kind, MakeParameters(p_parameters), kKyExecStatusHandlerNotFound, nullptr};

  // Recursion is measured from this frame during the run; the earlier base is put back afterwards.
  void *t_base = Kystackbase;
  Kystackbase = __builtin_frame_address(0);
  if (m_loaded) RunHandler(t_run);
  Kystackbase = t_base;

  KyParameterFreeList(t_run.parameters);
  KyNameRelease(t_name);
  return Finish(t_run.status);
}

KyScriptOutcome KyScriptHarness::callonfiber(const std::string &p_handler,
                                             const std::vector<std::string> &p_parameters, size_t p_stack_size,
                                             KyHandlerKind p_kind) {
  Prepare();
  bool t_converted = false;
  // Switching needs the current thread to be a fiber itself. It is converted back at the end just
  // when this call converted it, so a thread that already was a fiber stays one.
  KyFiber *t_main = KyFiberGetCurrent();
  if (t_main == nullptr) {
    t_main = KyFiberConvertThread();
    t_converted = t_main != nullptr;
  }
  KyName *t_name = nullptr;
  KyNameCreateWithChars(p_handler.data(), static_cast<uint32_t>(p_handler.size()), t_name);
  Run t_run = {m_list, t_name, p_kind, MakeParameters(p_parameters), kKyExecStatusHandlerNotFound, t_main};

  void *t_base = Kystackbase;
  uint32_t t_limit = Kyrecursionlimit;
  // The first test keeps the unsigned subtraction from wrapping. With a commit size of 64 KB, a
  // 256 KB stack caps the limit at 192 KB; a limit already lower is kept.
  if (p_stack_size > kKyFiberCommitSize && Kyrecursionlimit > p_stack_size - kKyFiberCommitSize)
    Kyrecursionlimit = static_cast<uint32_t>(p_stack_size - kKyFiberCommitSize);
  KyFiber *t_fiber = m_loaded && t_main != nullptr
                         ? KyFiberCreate(kKyFiberCommitSize, p_stack_size, FiberMain, &t_run)
                         : nullptr;
  // Without a fiber the status stays handler not found. Otherwise the switch returns once
  // FiberMain exits to t_main, and the finished fiber can be deleted.
  if (t_fiber != nullptr) {
    KyFiberSwitch(t_fiber);
    KyFiberDelete(t_fiber);
  }
  Kystackbase = t_base;
  Kyrecursionlimit = t_limit;
  if (t_converted) KyFiberConvertToThread();

  KyParameterFreeList(t_run.parameters);
  KyNameRelease(t_name);
  return Finish(t_run.status);
}

std::string KyScriptHarness::global(const std::string &p_name) const {
  return ValueText(KyVariableFindGlobalWithCString(p_name.c_str()));
}

bool KyScriptHarness::setglobal(const std::string &p_name, const std::string &p_value) {
  KyVariable *t_global;
  if (!KyVariableEnsureGlobalWithCString(p_name.c_str(), t_global)) return false;
  KyEvalContext t_value;
  t_value.copychars(p_value.data(), static_cast<uint32_t>(p_value.size()));
  return t_global->setvalue(t_value, false);
}

std::string KyScriptHarness::takeglobal(const std::string &p_name) {
  const std::string t_text = global(p_name);
  setglobal(p_name, "");
  return t_text;
}

std::string KyScriptHarness::scriptlocal(const std::string &p_name) const {
  KyName *t_name = KyNameLookupWithCString(p_name.c_str(), true);
  for (uint16_t i = 0; t_name != nullptr && i < m_list->getlocalcount(); i++) {
    KyVariable *t_local = m_list->getlocal(i);
    if (KyNameIsEqualTo(t_local->getname(), t_name, true)) return ValueText(t_local);
  }
  return "<none>";
}

std::string KyScriptHarness::parseerrors() const { return ListText(Kyparseerrors); }

std::string KyScriptHarness::execerrors() const { return ListText(Kyexecerrors); }
