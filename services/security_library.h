// The security library: OpenSSL 3 (libcrypto and libssl), never linked in,
// loaded at run time and every function bound by its name.
//
// Where the library comes from is a setting (Kysecuritylibrarynames): the
// versioned file names "libcrypto.so.3" and "libssl.so.3". A name is handed
// to the dynamic loader only when it has no "/" in it, so the loader finds
// it on the system's library path alone: never in the current folder, the
// engine's folder or at a path a script could give, where a planted library
// would run inside the program.
//
// Each half binds all its required names or none: a half with a required
// name missing is unloaded again and reports failure; an optional name that
// is missing leaves its pointer null. Callers call through the tables only
// after a successful bind. The library's objects are opaque here (void *);
// the signatures are those of OpenSSL 3.
//
// Main thread only.
#ifndef KY_SERVICES_SECURITY_LIBRARY_H
#define KY_SERVICES_SECURITY_LIBRARY_H

#include <cstddef>
#include <cstdint>

// The library's name record, as the cipher walk hands it out.
struct KySslObjectName {
  int type;
  int alias;
  const char *name;
  const char *data;
};

typedef int (*KySslPasswordCallback)(char *r_buffer, int p_size, int p_writing, void *p_context);
typedef void (*KySslNameWalker)(const KySslObjectName *p_name, void *p_context);

// X(return type, name, parameters, optional)
#define KY_SECURITY_CRYPTO_FUNCTIONS(X)                                                                     \
  X(int, OPENSSL_init_crypto, (uint64_t, const void *), false)                                             \
  X(void *, OSSL_PROVIDER_load, (void *, const char *), true)                                               \
  X(unsigned long, ERR_get_error, (), false)                                                                \
  X(unsigned long, ERR_peek_error, (), false)                                                               \
  X(void, ERR_clear_error, (), false)                                                                       \
  X(void, ERR_error_string_n, (unsigned long, char *, size_t), false)                                       \
  X(const char *, ERR_reason_error_string, (unsigned long), false)                                          \
  X(const void *, EVP_get_cipherbyname, (const char *), false)                                              \
  X(void *, EVP_CIPHER_CTX_new, (), false)                                                                  \
  X(void, EVP_CIPHER_CTX_free, (void *), false)                                                             \
  X(int, EVP_CipherInit_ex, (void *, const void *, void *, const unsigned char *, const unsigned char *, int), \
    false)                                                                                                  \
  X(int, EVP_CipherUpdate, (void *, unsigned char *, int *, const unsigned char *, int), false)             \
  X(int, EVP_CipherFinal_ex, (void *, unsigned char *, int *), false)                                       \
  X(int, EVP_CIPHER_CTX_set_key_length, (void *, int), false)                                               \
  X(int, EVP_CIPHER_CTX_get_key_length, (const void *), false)                                              \
  X(int, EVP_CIPHER_CTX_get_block_size, (const void *), false)                                              \
  X(int, EVP_CIPHER_get_key_length, (const void *), true)                                                   \
  X(int, EVP_BytesToKey,                                                                                    \
    (const void *, const void *, const unsigned char *, const unsigned char *, int, int, unsigned char *,   \
     unsigned char *),                                                                                      \
    false)                                                                                                  \
  X(const void *, EVP_md5, (), false)                                                                       \
  X(int, RAND_bytes, (unsigned char *, int), false)                                                         \
  X(void, RAND_seed, (const void *, int), false)                                                            \
  X(void, OBJ_NAME_do_all_sorted, (int, KySslNameWalker, void *), true)                                     \
  X(void *, BIO_new_mem_buf, (const void *, int), false)                                                    \
  X(int, BIO_free, (void *), false)                                                                         \
  X(void *, PEM_read_bio_PUBKEY, (void *, void **, KySslPasswordCallback, void *), false)                   \
  X(void *, PEM_read_bio_PrivateKey, (void *, void **, KySslPasswordCallback, void *), false)               \
  X(void *, PEM_read_bio_X509_AUX, (void *, void **, KySslPasswordCallback, void *), false)                 \
  X(void *, X509_get_pubkey, (void *), false)                                                               \
  X(void, X509_free, (void *), false)                                                                       \
  X(void, EVP_PKEY_free, (void *), false)                                                                   \
  X(void *, EVP_PKEY_get1_RSA, (void *), false)                                                             \
  X(void, RSA_free, (void *), false)                                                                        \
  X(int, RSA_size, (const void *), false)                                                                   \
  X(int, RSA_public_encrypt, (int, const unsigned char *, unsigned char *, void *, int), false)             \
  X(int, RSA_private_encrypt, (int, const unsigned char *, unsigned char *, void *, int), false)            \
  X(int, RSA_public_decrypt, (int, const unsigned char *, unsigned char *, void *, int), false)             \
  X(int, RSA_private_decrypt, (int, const unsigned char *, unsigned char *, void *, int), false)             \
  X(int, X509_STORE_CTX_get_error, (const void *), false)                                                   \
  X(int, X509_STORE_CTX_get_error_depth, (const void *), false)                                             \
  X(void *, X509_STORE_CTX_get_current_cert, (const void *), false)                                         \
  X(void *, X509_get_issuer_name, (const void *), false)                                                    \
  X(void *, X509_get_subject_name, (const void *), false)                                                   \
  X(char *, X509_NAME_oneline, (const void *, char *, int), false)                                          \
  X(const char *, X509_verify_cert_error_string, (long), false)

// The SSL half: what secure sockets and the certificate authorities call.
#define KY_SECURITY_SSL_FUNCTIONS(X)                                         \
  X(int, OPENSSL_init_ssl, (uint64_t, const void *), false)                 \
  X(const void *, TLS_method, (), false)                                     \
  X(const void *, TLS_client_method, (), false)                              \
  X(const void *, TLS_server_method, (), false)                              \
  X(void *, SSL_CTX_new, (const void *), false)                              \
  X(void, SSL_CTX_free, (void *), false)                                     \
  X(long, SSL_CTX_ctrl, (void *, int, long, void *), false)                  \
  X(int, SSL_CTX_set_default_verify_paths, (void *), false)                  \
  X(int, SSL_CTX_load_verify_locations, (void *, const char *, const char *), false) \
  X(void, SSL_CTX_set_verify, (void *, int, void *), false)                  \
  X(void, SSL_CTX_set_verify_depth, (void *, int), false)                    \
  X(void *, SSL_CTX_get_cert_store, (const void *), false)                   \
  X(int, SSL_CTX_set_cipher_list, (void *, const char *), false)             \
  X(int, SSL_CTX_use_certificate_file, (void *, const char *, int), false)   \
  X(int, SSL_CTX_use_PrivateKey_file, (void *, const char *, int), false)    \
  X(int, SSL_CTX_check_private_key, (const void *), false)                   \
  X(void *, SSL_new, (void *), false)                                        \
  X(void, SSL_free, (void *), false)                                         \
  X(int, SSL_set_fd, (void *, int), false)                                   \
  X(int, SSL_get_fd, (const void *), false)                                  \
  X(long, SSL_ctrl, (void *, int, long, void *), false)                      \
  X(void, SSL_set_connect_state, (void *), false)                            \
  X(void, SSL_set_accept_state, (void *), false)                             \
  X(int, SSL_connect, (void *), false)                                       \
  X(int, SSL_accept, (void *), false)                                        \
  X(int, SSL_read, (void *, void *, int), false)                             \
  X(int, SSL_write, (void *, const void *, int), false)                      \
  X(int, SSL_pending, (const void *), false)                                 \
  X(int, SSL_get_error, (const void *, int), false)                          \
  X(int, SSL_shutdown, (void *), false)                                      \
  X(void, SSL_set_quiet_shutdown, (void *, int), false)                      \
  X(long, SSL_get_verify_result, (const void *), false)                      \
  X(void *, SSL_get1_peer_certificate, (const void *), false)                \
  X(const void *, SSL_get_current_cipher, (const void *), false)             \
  X(const char *, SSL_CIPHER_get_name, (const void *), false)                \
  X(int, SSL_set1_host, (void *, const char *), false)

#define KY_SECURITY_FIELD(type, name, parameters, optional) type(*name) parameters;
struct KySecurityCrypto {
  KY_SECURITY_CRYPTO_FUNCTIONS(KY_SECURITY_FIELD)
};
struct KySecuritySsl {
  KY_SECURITY_SSL_FUNCTIONS(KY_SECURITY_FIELD)
};
#undef KY_SECURITY_FIELD

// The bound functions; every pointer null until its half binds.
extern KySecurityCrypto Kysecuritycrypto;
extern KySecuritySsl Kysecurityssl;

// The setting: the file names of the two halves.
struct KySecurityLibraryNames {
  const char *crypto;
  const char *ssl;
};
extern KySecurityLibraryNames Kysecuritylibrarynames;

// Binds the half from the file; 1 bound, 0 failed (nothing stays loaded).
int KySecurityBindCrypto(const char *p_file);
int KySecurityBindSsl(const char *p_file);
// Clears the half's pointers (the file itself stays mapped: the library
// cannot be loaded a second time in one process).
void KySecurityUnbindCrypto();
void KySecurityUnbindSsl();
// Binds the half from the setting's file; non-zero when bound.
int KySecurityInitializeCrypto();
int KySecurityInitializeSsl();

#endif
