// The "encrypt" and "decrypt" commands: a named cipher of the security
// library with a key (and IV) or a password (and salt), or RSA with a PEM
// key; the bytes go into "it", failures a script can test into the result.
//
//   encrypt source using cipher with [key] key [and iv iv] [at size bit]
//   encrypt source using cipher with [password] password [and salt salt]
//       [and iv iv] [at size bit]
//   encrypt source using rsa with public | private key key
//       [and passphrase passphrase]
//
// The operands after "with" are single operands: "and" joins the clauses,
// so a key written as an expression needs parentheses.
#ifndef KY_BUILTINS_CIPHER_COMMANDS_H
#define KY_BUILTINS_CIPHER_COMMANDS_H

#include <cstdint>
#include <memory>

#include "script/expression.h"
#include "script/statement.h"
#include "script/variable_expression.h"

enum : uint16_t {
  kKyParseErrorCipherNoUsing = 460,
  kKyParseErrorCipherNoWith = 461,
  kKyParseErrorCipherNoBit = 462,
  kKyParseErrorCipherSource = 463,
  kKyParseErrorCipherName = 464,
  kKyParseErrorCipherKey = 465,
  kKyParseErrorCipherSalt = 466,
  kKyParseErrorCipherIv = 467,
  kKyParseErrorCipherKeySize = 468,
  kKyParseErrorCipherWord = 469,
};

enum : uint16_t {
  kKyErrorCipherArgument = 368,
  kKyErrorCipherSource = 471,
};

inline constexpr char kKyCipherInvalidName[] = "invalid cipher name";
inline constexpr char kKyCipherInvalidKey[] = "invalid keystring for specified keysize";
// A cipher failure the library gave no text for.
inline constexpr char kKyCipherFailed[] = "error: SSL operation failed";

class KyDecrypt : public KyStatement {
 public:
  explicit KyDecrypt(KyStatementCode p_code);

  KyParseStatus parse(KyScriptCursor &p_cursor) override;
  KyExecStatus exec(KyEvalContext &x_context) override;
  // The RSA form.
  virtual KyExecStatus execrsa(KyEvalContext &x_context);

 private:
  KyParseStatus parsersa(KyScriptCursor &p_cursor);
  KyParseStatus parsesymmetric(KyScriptCursor &p_cursor);
  // Puts the bytes into "it" (which takes the block) and empties the result.
  KyExecStatus giveit(KyEvalContext &x_context, char *p_bytes, uint32_t p_length);

  bool m_decrypt;
  bool m_rsa;
  bool m_password;
  uint8_t m_key_kind;
  std::unique_ptr<KyExpression> m_source;
  std::unique_ptr<KyExpression> m_cipher;
  std::unique_ptr<KyExpression> m_key;
  std::unique_ptr<KyExpression> m_salt;
  std::unique_ptr<KyExpression> m_iv;
  std::unique_ptr<KyExpression> m_key_size;
  std::unique_ptr<KyExpression> m_passphrase;
  std::unique_ptr<KyVariableExpression> m_it;
};

void KyCipherCommandsRegisterStatements();

#endif
