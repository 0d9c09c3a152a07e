// The message commands: send and call (a message text to an object, at once
// or after a delay), dispatch (a message with evaluated parameters, telling
// in "it" whether it was handled), cancel (a pending message or printing),
// insert and remove (front and back scripts, a background group on a card),
// breakpoint, accept (a listening socket), and reply and request, whose
// inter-application events this platform does not offer.
//
// Rules kept here:
// - the parameters of a send are cut from the message text at commas that
//   are not inside double quotes, and each piece is evaluated in the handler
//   the command was parsed in; a piece that does not evaluate is passed as
//   its text;
// - a send nobody handled runs its text as a command in the target, never
//   when the target's own handler of that name is private;
// - every setting a send or dispatch changes for the duration of the
//   message is put back before the command ends.
//
// Main thread, script fiber only.
#ifndef KY_BUILTINS_MESSAGE_COMMANDS_H
#define KY_BUILTINS_MESSAGE_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/chunk.h"
#include "script/statement.h"
#include "script/variable_expression.h"

class KyHandler;
class KyObject;
struct KyName;

// Parse errors.
enum : uint16_t {
  kKyParseErrorAcceptBad = 4,
  kKyParseErrorCancelBad = 30,
  kKyParseErrorInsertNoObject = 198,
  kKyParseErrorInsertNoInto = 199,
  kKyParseErrorInsertNoList = 200,
  kKyParseErrorInsertNoScript = 201,
  kKyParseErrorAcceptVerification = 259,
  kKyParseErrorRemoveBadObject = 315,
  kKyParseErrorRemoveNoFrom = 316,
  kKyParseErrorRemoveNoList = 317,
  kKyParseErrorReplyBad = 343,
  kKyParseErrorReplyKeyword = 344,
  kKyParseErrorRequestBad = 345,
  kKyParseErrorRequestProgram = 346,
  kKyParseErrorRequestNoEvent = 347,
  kKyParseErrorRequestEventWord = 348,
  kKyParseErrorSendBadMessage = 369,
  kKyParseErrorSendBadEventClass = 370,
  kKyParseErrorSendBadTarget = 371,
  kKyParseErrorDispatchBadMessage = 478,
  kKyParseErrorDispatchBadParameters = 479,
  kKyParseErrorDispatchBadTarget = 480,
};

// Execution errors.
enum : uint16_t {
  kKyErrorAcceptBad = 4,
  kKyErrorCancelBadId = 58,
  kKyErrorInsertBadObject = 265,
  kKyErrorRemoveBadObject = 483,
  kKyErrorRemoveNotGroup = 484,
  kKyErrorRemoveBadCard = 485,
  kKyErrorReplyBadKeyword = 503,
  kKyErrorReplyBadReply = 504,
  kKyErrorRequestBadKeyword = 505,
  kKyErrorRequestBadRequest = 506,
  kKyErrorRequestBadProgram = 507,
  kKyErrorRequestProcessDisallowed = 508,
  kKyErrorSendBadEventClass = 529,
  kKyErrorSendBadMessage = 529,
  kKyErrorSendBadDelay = 530,
  kKyErrorSendBadProgram = 531,
  kKyErrorSendBadTarget = 532,
  kKyErrorSendCommandFailed = 573,
  kKyErrorDispatchBadMessage = 674,
  kKyErrorDispatchHandlerFailed = 675,
  kKyErrorDispatchBadTarget = 676,
  kKyErrorRemoveNestedGroup = 721,
  kKyErrorSendQueueFull = 807,
};

// send (statement 108) and call (9).
class KyCall : public KyStatement {
 public:
  explicit KyCall(KyStatementCode p_code);
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool issend() const { return m_send; }
  bool istoprogram() const { return m_to_program; }
  bool wantsreply() const { return m_reply; }
  KyFunctionCode getunit() const { return m_unit; }
  KyExpression *getdelay() const { return m_delay.get(); }

 private:
  KyParseStatus parseprogram(KyScriptCursor &p_cursor);
  KyExecStatus execprogram(KyEvalContext &x_context);
  // The delay in seconds; false after adding 530.
  bool evaldelay(KyEvalContext &x_context, double &r_seconds);

  KyHandler *m_handler;
  std::unique_ptr<KyExpression> m_message;
  std::unique_ptr<KyExpression> m_event_class;
  std::unique_ptr<KyChunk> m_target;
  // The delay, or the program in the program form.
  std::unique_ptr<KyExpression> m_delay;
  KyFunctionCode m_unit;
  bool m_to_program;
  bool m_reply;
  bool m_send;
};

// dispatch (statement 28).
class KyDispatch : public KyStatement {
 public:
  KyDispatch();
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  // Binds or evaluates every parameter; false after adding 572.
  bool prepareparameters(KyEvalContext &x_context);
  KyExecStatus deliver(KyEvalContext &x_context, KyObject *p_target, KyName *p_message);

  std::unique_ptr<KyExpression> m_message;
  std::unique_ptr<KyChunk> m_target;
  std::unique_ptr<KyParameter> m_parameters;
  std::unique_ptr<KyVariableExpression> m_it;
  bool m_function;
};

// cancel (statement 10): a pending message by id, or printing.
class KyCancel : public KyStatement {
 public:
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_id;
};

// The lists of insert and remove.
enum KyScriptListChoice : uint8_t {
  kKyScriptListBack = 0,
  kKyScriptListFront = 1,
};

// insert the script of an object into front or back (statement 54).
class KyInsert : public KyStatement {
 public:
  KyInsert() : m_list(kKyScriptListBack) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyChunk> m_object;
  uint8_t m_list;
};

// remove (statement 90): a script from front or back, all of them, or a
// group from a card.
class KyRemove : public KyStatement {
 public:
  KyRemove() : m_script(false), m_all(false), m_list(kKyScriptListBack) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  KyParseStatus parselist(KyScriptCursor &p_cursor);
  KyExecStatus execgroup(KyEvalContext &x_context);

  std::unique_ptr<KyChunk> m_object;
  std::unique_ptr<KyChunk> m_card;
  bool m_script;
  bool m_all;
  uint8_t m_list;
};

// breakpoint (statement 8): the base parse, then "traceBreak". (KyBreakpoint
// is the debugger's record of one breakpoint.)
class KyBreakpointStatement : public KyStatement {
 public:
  KyExecStatus exec(KyEvalContext &x_context) override;
};

// accept (statement 1).
class KyAccept : public KyStatement {
 public:
  KyAccept() : m_datagram(false), m_secure(false), m_verification(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

  bool isdatagram() const { return m_datagram; }
  bool issecure() const { return m_secure; }
  bool verifies() const { return m_verification; }

 private:
  std::unique_ptr<KyExpression> m_port;
  std::unique_ptr<KyExpression> m_message;
  bool m_datagram;
  bool m_secure;
  bool m_verification;
};

// reply (statement 94).
class KyReply : public KyStatement {
 public:
  KyReply() : m_error(false) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_reply;
  std::unique_ptr<KyExpression> m_keyword;
  bool m_error;
};

// request (statement 95).
class KyRequest : public KyStatement {
 public:
  KyRequest() : m_event(0) {}
  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;

 private:
  std::unique_ptr<KyExpression> m_request;
  std::unique_ptr<KyExpression> m_program;
  std::unique_ptr<KyVariableExpression> m_it;
  uint16_t m_event;
};

// Registers the message commands with the statement factory.
void KyMessageCommandsRegisterStatements();

#endif
