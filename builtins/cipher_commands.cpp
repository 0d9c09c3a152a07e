// encrypt and decrypt.
#include "builtins/cipher_commands.h"

#include <cstdio>
#include <cstring>

#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/variable.h"
#include "script/cursor.h"
#include "script/factories.h"
#include "script/keywords.h"
#include "services/ciphers.h"

namespace {

// The cipher words (the cipher keyword table).
enum : uint16_t {
  // These values must agree with the codes in the cipher keyword table: SkipBit compares against
  // one directly, and the others are handed to skiptoken.
  kWordBit = 0,
  kWordIv = 1,
  kWordKey = 2,
  kWordPassword = 3,
  kWordSalt = 4,
  kWordUsing = 5,
  kWordRsa = 9,
  kWordPublic = 10,
  kWordPrivate = 11,
  kWordPassphrase = 12,
};
// "with" is looked up in the repeat command's keyword table, not in the cipher table, so its code
// follows that table's numbering.
constexpr uint16_t kRepeatWordWith = 7;

// "bit": its code is 0, which skiptoken reads as any word of the table.
KyParseStatus SkipBit(KyScriptCursor &p_cursor) {
  KyCharClass t_kind;
  KyParseStatus t_status = p_cursor.nexttoken(t_kind);
  if (t_status != kKyParseStatusNormal) return t_status;
  const KyKeywordEntry *t_entry;
  if (p_cursor.lookup(kKyKeywordClassCipher, t_entry) == kKyParseStatusNormal && t_entry->which == kWordBit)
    return kKyParseStatusNormal;
  // Another word is given back and reported as no match, which Expect then turns into the missing
  // "bit" error.
  p_cursor.backup();
  return kKyParseStatusNoMatch;
}

// Turns an optional match into a required one. A plain mismatch records p_error, while
// kKyParseStatusError passes through without adding a second entry for the same failure.
KyParseStatus Expect(KyScriptCursor &p_cursor, KyParseStatus p_status, uint16_t p_error) {
  if (p_status == kKyParseStatusNormal) return kKyParseStatusNormal;
  if (p_status != kKyParseStatusError) KyParseErrorAdd(p_error, p_cursor);
  return kKyParseStatusError;
}

KyParseStatus Operand(KyScriptCursor &p_cursor, bool p_single, uint16_t p_error,
                      std::unique_ptr<KyExpression> &r_expression) {
  // The source and the cipher name are parsed with p_single false, and the operands after "with"
  // with it true, so that an "and" behind them is left for the next clause.
  if (p_cursor.parseexpression(p_single, false, r_expression) == kKyParseStatusNormal) return kKyParseStatusNormal;
  KyParseErrorAdd(p_error, p_cursor);
  return kKyParseStatusError;
}

// "and" (the operator word) when it follows; given back otherwise.
KyParseStatus SkipAnd(KyScriptCursor &p_cursor) {
  return p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypeBinaryOperator, kKyOperatorAnd);
}

// The value's bytes in a new C string (the text, NUL-terminated).
bool EvalBytes(KyExpression *p_expression, KyEvalContext &x_value) {
  // A null expression counts as failure, so callers must test optional operands such as the salt
  // before calling this.
  return p_expression != nullptr && p_expression->eval(x_value) && x_value.ensurestring() && x_value.grab();
}

}  // namespace

// The statement code fixes the direction for the life of the object; parsing is the same for
// encrypt and decrypt.
KyDecrypt::KyDecrypt(KyStatementCode p_code)
    : m_decrypt(p_code == kKyStatementDecrypt), m_rsa(false), m_password(true), m_key_kind(kKySslKeyPublic) {}

KyParseStatus KyDecrypt::parse(KyScriptCursor &p_cursor) {
  markposition(p_cursor);
  if (Operand(p_cursor, false, kKyParseErrorCipherSource, m_source) != kKyParseStatusNormal) return kKyParseStatusError;
  if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordUsing),
             kKyParseErrorCipherNoUsing) != kKyParseStatusNormal)
    return kKyParseStatusError;
  // "rsa" has to be tried before the cipher name, because the name is a general expression and
  // would take the word for itself. When it matches, m_cipher stays null and exec takes the RSA
  // path.
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordRsa);
  if (t_status == kKyParseStatusError) return kKyParseStatusError;
  m_rsa = t_status == kKyParseStatusNormal;
  if (!m_rsa && Operand(p_cursor, false, kKyParseErrorCipherName, m_cipher) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassRepeat, kKyTokenTypePlain, kRepeatWordWith),
             kKyParseErrorCipherNoWith) != kKyParseStatusNormal)
    return kKyParseStatusError;
  if ((m_rsa ? parsersa(p_cursor) : parsesymmetric(p_cursor)) != kKyParseStatusNormal) return kKyParseStatusError;
  return parseitvariable(p_cursor, m_it);
}

KyParseStatus KyDecrypt::parsersa(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordPublic);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    m_key_kind = kKySslKeyPublic;
  } else {
    // Without "public" the word "private" is required; there is no default kind of key in the
    // script's syntax.
    if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordPrivate),
               kKyParseErrorCipherWord) != kKyParseStatusNormal)
      return kKyParseStatusError;
    m_key_kind = kKySslKeyPrivate;
  }
  if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordKey),
             kKyParseErrorCipherWord) != kKyParseStatusNormal ||
      Operand(p_cursor, true, kKyParseErrorCipherKey, m_key) != kKyParseStatusNormal)
    return kKyParseStatusError;
  t_status = SkipAnd(p_cursor);
  if (t_status == kKyParseStatusError) return t_status;
  // No "and" ends the command here, and m_passphrase stays null.
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordPassphrase),
             kKyParseErrorCipherWord) != kKyParseStatusNormal)
    return kKyParseStatusError;
  return Operand(p_cursor, true, kKyParseErrorCipherKey, m_passphrase);
}

KyParseStatus KyDecrypt::parsesymmetric(KyScriptCursor &p_cursor) {
  KyParseStatus t_status = p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordKey);
  if (t_status == kKyParseStatusError) return t_status;
  // Anything but the word "key" means the password form, and the word "password" may itself be
  // left out. So "with key x" gives m_password false, while "with password x" and "with x" both
  // give true.
  m_password = t_status != kKyParseStatusNormal;
  if (m_password) {
    t_status = p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordPassword);
    if (t_status == kKyParseStatusError) return t_status;
  }
  if (Operand(p_cursor, true, kKyParseErrorCipherKey, m_key) != kKyParseStatusNormal) return kKyParseStatusError;

  t_status = SkipAnd(p_cursor);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status == kKyParseStatusNormal) {
    // The "and" just read has to introduce a salt or an IV. After "and salt s" the IV is wanted
    // only if another "and" follows; after "and" without "salt" the flag stays true, so "iv" is
    // required. "and salt s and iv v" passes through both parts, and "and salt s" stops after the
    // first.
    bool t_iv_next = true;
    t_status = p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordSalt);
    if (t_status == kKyParseStatusError) return t_status;
    if (t_status == kKyParseStatusNormal) {
      // A salt goes only with a password; with an explicit key it is a parse error.
      if (!m_password) {
        KyParseErrorAdd(kKyParseErrorCipherWord, p_cursor);
        return kKyParseStatusError;
      }
      if (Operand(p_cursor, true, kKyParseErrorCipherSalt, m_salt) != kKyParseStatusNormal) return kKyParseStatusError;
      t_status = SkipAnd(p_cursor);
      if (t_status == kKyParseStatusError) return t_status;
      t_iv_next = t_status == kKyParseStatusNormal;
    }
    if (t_iv_next) {
      if (Expect(p_cursor, p_cursor.skiptoken(kKyKeywordClassCipher, kKyTokenTypePlain, kWordIv),
                 kKyParseErrorCipherWord) != kKyParseStatusNormal ||
          Operand(p_cursor, true, kKyParseErrorCipherIv, m_iv) != kKyParseStatusNormal)
        return kKyParseStatusError;
    }
  }

  t_status = p_cursor.skiptoken(kKyKeywordClassFactor, kKyTokenTypePreposition, kKyPrepositionAt);
  if (t_status == kKyParseStatusError) return t_status;
  if (t_status != kKyParseStatusNormal) return kKyParseStatusNormal;
  if (Operand(p_cursor, true, kKyParseErrorCipherKeySize, m_key_size) != kKyParseStatusNormal)
    return kKyParseStatusError;
  // Once a size is given the word "bit" must follow it.
  return Expect(p_cursor, SkipBit(p_cursor), kKyParseErrorCipherNoBit);
}

KyExecStatus KyDecrypt::giveit(KyEvalContext &x_context, char *p_bytes, uint32_t p_length) {
  // The block goes into x_context first and from there into "it", so p_bytes must be a block that
  // may be handed over, and callers must not use or free it afterwards.
  x_context.grabbuffer(p_bytes, p_length);
  if (m_it == nullptr || !m_it->set(x_context, false)) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  if (Kyresult != nullptr) Kyresult->clear();
  return kKyExecStatusNormal;
}

KyExecStatus KyDecrypt::exec(KyEvalContext &x_context) {
  // Cleared before any operand is evaluated, so the text of an earlier failure cannot be taken for
  // one of this command.
  if (Kyresult != nullptr) Kyresult->clear();
  if (m_rsa) return execrsa(x_context);

  // Each operand has its own context because the slices taken below point into them, and all must
  // stay alive until the cipher call returns.
  KyEvalContext t_cipher, t_key, t_salt, t_iv, t_size;
  for (KyEvalContext *t_each : {&t_cipher, &t_key, &t_salt, &t_iv, &t_size})
    KyEvalContextCopySettings(*t_each, x_context);
  const char *t_cipher_name = nullptr;
  // t_ok chains the operands: after the first failure the rest are not evaluated, and all of them
  // share one error code.
  bool t_ok = m_cipher != nullptr && m_cipher->eval(t_cipher) && (t_cipher_name = t_cipher.getcstring()) != nullptr;
  t_ok = t_ok && EvalBytes(m_key.get(), t_key);
  // The size is taken whole: one no cipher could take is refused by the
  // cipher rather than wrapped to 16 bits.
  uint32_t t_bits = 0;
  if (t_ok && m_key_size != nullptr) {
    t_ok = m_key_size->eval(t_size) && t_size.ensurenumber();
    if (t_ok) {
      double t_number = t_size.getnumber();
      // The range is tested before the cast, since converting an out-of-range double to an integer
      // is undefined. 128 stays 128; 128.5 differs from its truncated value and becomes
      // 0xFFFFFFFF; 65664, which would wrap to 128 in 16 bits, becomes 0xFFFFFFFF too. With no
      // size clause t_bits stays 0.
      t_bits = t_number >= 0 && t_number <= 65535 && t_number == static_cast<double>(static_cast<uint32_t>(t_number))
                   ? static_cast<uint32_t>(t_number)
                   : 0xFFFFFFFFu;
    }
  }
  t_ok = t_ok && (m_salt == nullptr || EvalBytes(m_salt.get(), t_salt));
  t_ok = t_ok && (m_iv == nullptr || EvalBytes(m_iv.get(), t_iv));
  if (!t_ok) {
    KyExecErrorAdd(kKyErrorCipherArgument, m_line, m_column);
    return kKyExecStatusError;
  }
  // The source is evaluated last and into the caller's context, the same one giveit later fills
  // with the output. A failure here has its own error code.
  if (!EvalBytes(m_source.get(), x_context)) {
    KyExecErrorAdd(kKyErrorCipherSource, m_line, m_column);
    return kKyExecStatusError;
  }
  const KyStringSlice t_source = x_context.getstring();
  const KyStringSlice t_key_bytes = t_key.getstring();
  // A missing salt or IV is passed as a null pointer with length 0, which is distinct from an
  // operand that was written but is empty.
  const KyStringSlice t_salt_bytes = m_salt != nullptr ? t_salt.getstring() : KyStringSliceMake(nullptr, 0);
  const KyStringSlice t_iv_bytes = m_iv != nullptr ? t_iv.getstring() : KyStringSliceMake(nullptr, 0);
  uint32_t t_length = 0;
  // On success t_length is the size of the output. When null comes back the same variable carries
  // the reason, and the switch below reads it as a code.
  char *t_output = KySslCipher(m_decrypt, t_cipher_name, t_source.chars, t_source.length, t_length,
                               t_key_bytes.chars, t_key_bytes.length, m_password, t_bits, t_salt_bytes.chars,
                               t_salt_bytes.length, t_iv_bytes.chars, t_iv_bytes.length);
  if (t_output != nullptr) return giveit(x_context, t_output, t_length);
  switch (t_length) {
    case kKySslCipherNotFound:
      // A bad name or key is something a script can test for, so it goes into the result and the
      // handler runs on. Only running out of memory stops it with an execution error.
      if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(kKyCipherInvalidName));
      return kKyExecStatusNormal;
    case kKySslCipherBadKey:
      if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceFromCString(kKyCipherInvalidKey));
      return kKyExecStatusNormal;
    case kKySslCipherNoMemory:
      KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
      return kKyExecStatusError;
    default: {
      char t_text[256];
      // The buffer is filled first and then checked for emptiness, because a script takes an empty
      // result to mean success.
      KySslGetErrorText(t_text);
      // A failure the library queued no text for must still not read as
      // success.
      if (t_text[0] == '\0') snprintf(t_text, sizeof(t_text), "%s", kKyCipherFailed);
      // The text lives on this stack: the result takes a copy.
      if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(t_text));
      return kKyExecStatusNormal;
    }
  }
}

KyExecStatus KyDecrypt::execrsa(KyEvalContext &x_context) {
  KyEvalContext t_key, t_passphrase;
  KyEvalContextCopySettings(t_key, x_context);
  KyEvalContextCopySettings(t_passphrase, x_context);
  // Stays null when there is no passphrase clause, and is passed on as null.
  const char *t_passphrase_text = nullptr;
  // The key is a PEM text, so besides its bytes it must also be available as a C string.
  bool t_ok = EvalBytes(m_key.get(), t_key) && t_key.getcstring() != nullptr;
  if (t_ok && m_passphrase != nullptr)
    t_ok = m_passphrase->eval(t_passphrase) && (t_passphrase_text = t_passphrase.getcstring()) != nullptr;
  // Operands and source share kKyErrorCipherArgument here, unlike in the symmetric form. The
  // source again goes into x_context, which giveit reuses.
  if (!t_ok || !EvalBytes(m_source.get(), x_context)) {
    KyExecErrorAdd(kKyErrorCipherArgument, m_line, m_column);
    return kKyExecStatusError;
  }
  const KyStringSlice t_key_text = t_key.getstring();
  const KyStringSlice t_source = x_context.getstring();
  char *t_result = nullptr;
  char *t_error = nullptr;
  uint32_t t_length = 0;
  bool t_out_of_memory = false;
  // The direction flag is the opposite of the one KySslCipher takes: this call wants true for
  // encrypting, so m_decrypt is negated.
  if (KySslRsaCrypt(!m_decrypt, static_cast<KySslKeyKind>(m_key_kind), t_source.chars, t_source.length,
                    t_key_text.chars, t_key_text.length, t_passphrase_text, t_result, t_length, t_error,
                    t_out_of_memory))
    return giveit(x_context, t_result, t_length);
  // A failure without a message is reported as lack of memory and stops the handler; one with a
  // message goes into the result.
  if (t_error == nullptr) {
    KyExecErrorAdd(kKyErrorOutOfMemory, m_line, m_column);
    return kKyExecStatusError;
  }
  // Frees the message when the function returns, which is why the result is given a copy of it
  // through getvalue().
  KyOwnedBlock<char> t_owned_error(t_error);
  if (Kyresult != nullptr) Kyresult->getvalue().setstring(KyStringSliceFromCString(t_error));
  return kKyExecStatusNormal;
}

void KyCipherCommandsRegisterStatements() {
  // Both codes make a KyDecrypt, and the factory passes the code to the constructor, where it sets
  // the direction.
  KyRegisterStatement(kKyStatementEncrypt, KyStatementMakeWithCode<KyDecrypt>);
  KyRegisterStatement(kKyStatementDecrypt, KyStatementMakeWithCode<KyDecrypt>);
}
