// Ciphers, RSA and certificate authorities through the security library.
//
// Symmetric ciphers take a raw key or a password. A password derives key
// and IV the way the library's "enc" tool does with "-md md5": the
// "Salted__" file form (8 bytes of text, 8 of salt, the ciphertext) and
// EVP_BytesToKey with MD5 and one iteration. That derivation is weak and is
// kept only because it is the format peers read and write; nothing else
// uses it.
//
// Nothing here works until KySslInitialize has bound the library; every
// operation initialises on first use and reports "ssl library not found"
// (through KySslGetErrorText) when it cannot.
//
// Main thread only.
#ifndef KY_SERVICES_CIPHERS_H
#define KY_SERVICES_CIPHERS_H

#include <cstdint>

class KyEvalContext;

// KySslCipher's failure codes.
enum : uint32_t {
  kKySslCipherNotFound = 789,
  kKySslCipherBadKey = 790,
  kKySslCipherNoMemory = 791,
};

enum KySslKeyKind : uint8_t {
  kKySslKeyPublic = 0,
  kKySslKeyCertificate = 1,
  kKySslKeyPrivate = 2,
};

inline constexpr char kKySslNotFound[] = "ssl library not found";

// Binds both halves once; false (and the next call tries again) when the
// library cannot be had.
bool KySslInitialize();
// The oldest queued library error into r_buffer (at least 256 bytes, or
// null); its code, 0 for none. Uninitialised: "ssl library not found", 0.
unsigned long KySslGetErrorText(char *r_buffer);

// The result bytes in a new block (KyMemoryFree) followed by a NUL, their
// count in x_length_or_error; or null with x_length_or_error set to one of
// the codes above, or left as it was for a library failure (whose text
// KySslGetErrorText gives). Key bits: 0 for the cipher's default; other
// values must be a whole number of bytes the cipher takes.
char *KySslCipher(bool p_decrypt, const char *p_cipher, const char *p_data, uint32_t p_length,
                  uint32_t &x_length_or_error, const char *p_key, uint32_t p_key_length, bool p_password,
                  uint32_t p_key_bits, const char *p_salt, uint32_t p_salt_length, const char *p_iv,
                  uint32_t p_iv_length);

// The cipher names (lower case first), each with ",bits" when it names a
// cipher, one a line; uninitialised: empty, and the result says why.
void KySslListCiphers(KyEvalContext &x_context);

// PEM text to a key (EVP_PKEY) the caller frees with EVP_PKEY_free. The
// passphrase (empty when null) is handed over, so the library never asks.
bool KySslReadPemKey(const char *p_text, uint32_t p_length, KySslKeyKind p_kind, const char *p_passphrase,
                     void *&r_key);

// RSA with PKCS #1 v1.5 padding. On success the result is a new block; on
// failure r_error is a new C string (KyMemoryFree), or null with
// r_out_of_memory set.
bool KySslRsaCrypt(bool p_encrypt, KySslKeyKind p_kind, const char *p_data, uint32_t p_length, const char *p_key,
                   uint32_t p_key_length, const char *p_passphrase, char *&r_result, uint32_t &r_result_length,
                   char *&r_error, bool &r_out_of_memory);

// The certificate authorities of an SSL context (SSL_CTX): the paths of the
// sslCertificates text (one a line) when it is not empty, else the
// system's store (OpenSSL's default paths: /etc/ssl/certs and its bundle).
// False with r_error a new C string when a path or the store fails.
bool KySslLoadCertificateAuthorities(void *p_context, const char *p_certificates, char *&r_error);
bool KySslLoadSystemRoots(void *p_context);
// Every "*.pem" file of the folder; the first that fails fails the folder.
bool KySslLoadCaFolder(void *p_context, const char *p_folder);

// The window procedure's messages as entropy. The installer mode feeds none
// (and the library seeds itself from the system), so this does nothing.
void KySslFeedRandomEvent(uint32_t p_message, uintptr_t p_first, intptr_t p_second);

// Engine start and shutdown.
void KySslReset();
void KySslFinalize();

#endif
