// Symmetric ciphers, the cipher list, RSA and certificate authorities.
#include "services/ciphers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/cstring.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/variable.h"
#include "services/security_library.h"

namespace {

// OpenSSL's constants that these calls use.
enum : uint64_t {
  kInitLoadCryptoStrings = 0x00000002L,
  kInitAddAllCiphers = 0x00000004L,
  kInitAddAllDigests = 0x00000008L,
  kInitLoadSslStrings = 0x00200000L,
};
constexpr int kNameTypeCipher = 2;
constexpr int kRsaPkcs1Padding = 1;
constexpr uint32_t kMaxKeyBits = 2048;
constexpr uint32_t kIvLength = 16;
constexpr uint32_t kSaltLength = 8;
constexpr uint32_t kSaltedHeaderLength = 16;
const char kSaltedMagic[] = "Salted__";
// What a KyEvalContext (and so any script value) can hold.
constexpr uint64_t kMaxOutput = 0xFFFFFE00u;

bool s_initialized = false;
// The providers asked for, held for the life of the process: the library
// cannot be loaded twice, so neither can they.
void *s_providers[2] = {nullptr, nullptr};

KySecurityCrypto &Crypto() { return Kysecuritycrypto; }

// A cipher context, freed with the scope.
class CipherContext {
 public:
  CipherContext() : m_context(Crypto().EVP_CIPHER_CTX_new()) {}
  ~CipherContext() {
    if (m_context != nullptr) Crypto().EVP_CIPHER_CTX_free(m_context);
  }
  CipherContext(const CipherContext &) = delete;
  CipherContext &operator=(const CipherContext &) = delete;
  void *get() const { return m_context; }

 private:
  void *m_context;
};

char *CopyText(const char *p_text) {
  char *t_copy = nullptr;
  KyCStringClone(p_text, t_copy);
  return t_copy;
}

// The error text and, when the library has queued one, its reason.
char *RsaError(const char *p_text) {
  unsigned long t_code = Crypto().ERR_get_error();
  const char *t_reason = t_code != 0 ? Crypto().ERR_reason_error_string(t_code) : nullptr;
  if (t_reason == nullptr) return CopyText(p_text);
  size_t t_size = strlen(p_text) + strlen(t_reason) + 16;
  char *t_text;
  if (!KyMemoryAllocate(t_size, t_text)) return nullptr;
  snprintf(t_text, t_size, "%s (SSL error: %s)", p_text, t_reason);
  return t_text;
}

bool IsFolder(const char *p_path) {
  struct stat t_info;
  return stat(p_path, &t_info) == 0 && S_ISDIR(t_info.st_mode);
}

bool IsFile(const char *p_path) {
  struct stat t_info;
  return stat(p_path, &t_info) == 0 && S_ISREG(t_info.st_mode);
}

bool EndsWith(const char *p_name, const char *p_suffix) {
  size_t t_name = strlen(p_name), t_suffix = strlen(p_suffix);
  return t_name >= t_suffix && strcmp(p_name + t_name - t_suffix, p_suffix) == 0;
}

struct CipherWalk {
  KyEvalContext *context;
  bool first;
};

void AddCipherName(const KySslObjectName *p_name, void *p_walk) {
  CipherWalk &t_walk = *static_cast<CipherWalk *>(p_walk);
  if (p_name == nullptr || p_name->name == nullptr || !(p_name->name[0] >= 'a' && p_name->name[0] <= 'z')) return;
  t_walk.context->concatcstring(p_name->name, kKyConcatDelimiterLineFeed, t_walk.first);
  t_walk.first = false;
  const void *t_cipher = Crypto().EVP_get_cipherbyname(p_name->name);
  if (t_cipher != nullptr && Crypto().EVP_CIPHER_get_key_length != nullptr)
    t_walk.context->appendformat(",%d", Crypto().EVP_CIPHER_get_key_length(t_cipher) * 8);
}

}  // namespace

bool KySslInitialize() {
  if (s_initialized) return true;
  if (!KySecurityInitializeCrypto()) return false;
  if (!KySecurityInitializeSsl()) {
    KySecurityUnbindCrypto();
    return false;
  }
  Crypto().OPENSSL_init_crypto(kInitLoadCryptoStrings | kInitAddAllCiphers | kInitAddAllDigests, nullptr);
  // Scripts name the older ciphers too (bf-cbc, des-cbc, rc4), which live in
  // the legacy provider; loading one provider stops the default one loading
  // by itself, so both are asked for.
  if (Crypto().OSSL_PROVIDER_load != nullptr && s_providers[0] == nullptr) {
    s_providers[0] = Crypto().OSSL_PROVIDER_load(nullptr, "default");
    s_providers[1] = Crypto().OSSL_PROVIDER_load(nullptr, "legacy");
  }
  Kysecurityssl.OPENSSL_init_ssl(kInitLoadSslStrings, nullptr);
  // The library seeds itself from the system; the engine's seed is only
  // mixed in.
  Crypto().RAND_seed(&Kyrandomseed, static_cast<int>(sizeof(Kyrandomseed)));
  s_initialized = true;
  return true;
}

unsigned long KySslGetErrorText(char *r_buffer) {
  if (!s_initialized) {
    if (r_buffer != nullptr) snprintf(r_buffer, 256, "%s", kKySslNotFound);
    return 0;
  }
  unsigned long t_code = Crypto().ERR_get_error();
  if (r_buffer != nullptr) {
    r_buffer[0] = '\0';
    if (t_code != 0) Crypto().ERR_error_string_n(t_code, r_buffer, 256);
  }
  return t_code;
}

char *KySslCipher(bool p_decrypt, const char *p_cipher, const char *p_data, uint32_t p_length,
                  uint32_t &x_length_or_error, const char *p_key, uint32_t p_key_length, bool p_password,
                  uint32_t p_key_bits, const char *p_salt, uint32_t p_salt_length, const char *p_iv,
                  uint32_t p_iv_length) {
  if (!KySslInitialize()) return nullptr;
  Crypto().ERR_clear_error();
  // A key size the cipher could not take is refused, never cut to fit.
  if (p_key_bits > kMaxKeyBits || p_key_bits % 8 != 0) {
    x_length_or_error = kKySslCipherBadKey;
    return nullptr;
  }
  const void *t_cipher = Crypto().EVP_get_cipherbyname(p_cipher);
  if (t_cipher == nullptr) {
    x_length_or_error = kKySslCipherNotFound;
    return nullptr;
  }
  CipherContext t_context;
  const int t_encrypt = p_decrypt ? 0 : 1;
  if (t_context.get() == nullptr ||
      !Crypto().EVP_CipherInit_ex(t_context.get(), t_cipher, nullptr, nullptr, nullptr, t_encrypt))
    return nullptr;
  if (p_key_bits != 0 && !Crypto().EVP_CIPHER_CTX_set_key_length(t_context.get(), static_cast<int>(p_key_bits / 8)))
    return nullptr;

  unsigned char t_key[kMaxKeyBits / 8] = {};
  unsigned char t_iv[kIvLength] = {};
  unsigned char t_salt[kSaltLength] = {};
  const char *t_data = p_data;
  uint32_t t_length = p_length;
  const int t_key_bytes = Crypto().EVP_CIPHER_CTX_get_key_length(t_context.get());
  if (t_key_bytes <= 0 || t_key_bytes > static_cast<int>(sizeof(t_key))) return nullptr;

  if (p_password) {
    const bool t_salt_given = p_salt != nullptr && p_salt_length > 0;
    if (t_salt_given)
      memcpy(t_salt, p_salt, p_salt_length < kSaltLength ? p_salt_length : kSaltLength);
    else if (Crypto().RAND_bytes(t_salt, kSaltLength) != 1)
      return nullptr;
    if (p_decrypt && t_length >= kSaltedHeaderLength && memcmp(t_data, kSaltedMagic, 8) == 0) {
      if (!t_salt_given) memcpy(t_salt, t_data + 8, kSaltLength);
      t_data += kSaltedHeaderLength;
      t_length -= kSaltedHeaderLength;
    }
    if (p_key_length > 0x7FFFFFFF) return nullptr;
    // The derivation "enc" uses, for the files it reads and writes.
    Crypto().EVP_BytesToKey(t_cipher, Crypto().EVP_md5(), t_salt, reinterpret_cast<const unsigned char *>(p_key),
                            static_cast<int>(p_key_length), 1, t_key, t_iv);
  } else {
    if (p_key_length != static_cast<uint32_t>(t_key_bytes)) {
      x_length_or_error = kKySslCipherBadKey;
      return nullptr;
    }
    memcpy(t_key, p_key, p_key_length);
  }
  if (p_iv != nullptr && p_iv_length > 0) {
    memset(t_iv, 0, sizeof(t_iv));
    memcpy(t_iv, p_iv, p_iv_length < kIvLength ? p_iv_length : kIvLength);
  }
  if (!Crypto().EVP_CipherInit_ex(t_context.get(), nullptr, nullptr, t_key, t_iv, t_encrypt)) return nullptr;

  // Sizes in 64 bits: a length near 4 GiB plus the padding must not wrap.
  const uint64_t t_block = static_cast<uint64_t>(Crypto().EVP_CIPHER_CTX_get_block_size(t_context.get()));
  const uint64_t t_size = t_block + t_length + 18;
  char *t_output;
  if (t_size > kMaxOutput || t_length > 0x7FFFFFFF || !KyMemoryAllocate(static_cast<size_t>(t_size), t_output)) {
    x_length_or_error = kKySslCipherNoMemory;
    return nullptr;
  }
  KyOwnedBlock<char> t_owned_output(t_output);
  uint32_t t_written = 0;
  if (p_password && !p_decrypt) {
    memcpy(t_output, kSaltedMagic, 8);
    memcpy(t_output + 8, t_salt, kSaltLength);
    t_written = kSaltedHeaderLength;
  }
  unsigned char *t_out = reinterpret_cast<unsigned char *>(t_output);
  int t_part = 0;
  bool t_ok = true;
  if (t_length > 0)
    t_ok = Crypto().EVP_CipherUpdate(t_context.get(), t_out + t_written, &t_part,
                                     reinterpret_cast<const unsigned char *>(t_data), static_cast<int>(t_length)) == 1;
  if (t_ok) {
    t_written += static_cast<uint32_t>(t_part);
    t_ok = Crypto().EVP_CipherFinal_ex(t_context.get(), t_out + t_written, &t_part) == 1;
    if (t_ok) t_written += static_cast<uint32_t>(t_part);
  }
  memset(t_key, 0, sizeof(t_key));
  if (!t_ok) return nullptr;
  t_output[t_written] = '\0';
  x_length_or_error = t_written;
  return t_owned_output.release();
}

void KySslListCiphers(KyEvalContext &x_context) {
  x_context.clear();
  if (!KySslInitialize()) {
    if (Kyresult != nullptr) Kyresult->setstring(KyStringSliceMake(kKySslNotFound, sizeof(kKySslNotFound) - 1));
    return;
  }
  if (Crypto().OBJ_NAME_do_all_sorted == nullptr) return;
  CipherWalk t_walk = {&x_context, true};
  Crypto().OBJ_NAME_do_all_sorted(kNameTypeCipher, &AddCipherName, &t_walk);
}

bool KySslReadPemKey(const char *p_text, uint32_t p_length, KySslKeyKind p_kind, const char *p_passphrase,
                     void *&r_key) {
  if (!KySslInitialize() || p_length > 0x7FFFFFFF) return false;
  void *t_bio = Crypto().BIO_new_mem_buf(p_text, static_cast<int>(p_length));
  if (t_bio == nullptr) return false;
  // With no callback the library takes the context as the passphrase.
  void *t_passphrase = const_cast<char *>(p_passphrase != nullptr ? p_passphrase : "");
  void *t_key = nullptr;
  switch (p_kind) {
    case kKySslKeyPublic:
      t_key = Crypto().PEM_read_bio_PUBKEY(t_bio, nullptr, nullptr, t_passphrase);
      break;
    case kKySslKeyCertificate: {
      void *t_certificate = Crypto().PEM_read_bio_X509_AUX(t_bio, nullptr, nullptr, t_passphrase);
      if (t_certificate != nullptr) {
        t_key = Crypto().X509_get_pubkey(t_certificate);
        Crypto().X509_free(t_certificate);
      }
      break;
    }
    case kKySslKeyPrivate:
      t_key = Crypto().PEM_read_bio_PrivateKey(t_bio, nullptr, nullptr, t_passphrase);
      break;
  }
  Crypto().BIO_free(t_bio);
  r_key = t_key;
  return t_key != nullptr;
}

bool KySslRsaCrypt(bool p_encrypt, KySslKeyKind p_kind, const char *p_data, uint32_t p_length, const char *p_key,
                   uint32_t p_key_length, const char *p_passphrase, char *&r_result, uint32_t &r_result_length,
                   char *&r_error, bool &r_out_of_memory) {
  r_result = nullptr;
  r_result_length = 0;
  r_error = nullptr;
  r_out_of_memory = false;
  if (!KySslInitialize()) {
    r_error = CopyText("error: ssl library initialization failed");
    r_out_of_memory = r_error == nullptr;
    return false;
  }
  Crypto().ERR_clear_error();
  void *t_key = nullptr;
  if (!KySslReadPemKey(p_key, p_key_length, p_kind, p_passphrase, t_key)) {
    r_error = RsaError("error: invalid key");
    r_out_of_memory = r_error == nullptr;
    return false;
  }
  void *t_rsa = Crypto().EVP_PKEY_get1_RSA(t_key);
  Crypto().EVP_PKEY_free(t_key);
  if (t_rsa == nullptr) {
    r_error = RsaError("error: not an RSA key");
    r_out_of_memory = r_error == nullptr;
    return false;
  }
  const int t_size = Crypto().RSA_size(t_rsa);
  char *t_result;
  if (t_size <= 0 || !KyMemoryAllocate(static_cast<size_t>(t_size), t_result)) {
    Crypto().RSA_free(t_rsa);
    r_out_of_memory = true;
    return false;
  }
  KyOwnedBlock<char> t_owned_result(t_result);
  const char *t_failure = nullptr;
  int t_made = -1;
  const unsigned char *t_in = reinterpret_cast<const unsigned char *>(p_data);
  unsigned char *t_out = reinterpret_cast<unsigned char *>(t_result);
  const bool t_private = p_kind == kKySslKeyPrivate;
  if (p_encrypt) {
    if (static_cast<uint64_t>(p_length) >= static_cast<uint64_t>(t_size) - 11) {
      t_failure = "error: message too large";
    } else {
      const int t_count = static_cast<int>(p_length);
      t_made = t_private ? Crypto().RSA_private_encrypt(t_count, t_in, t_out, t_rsa, kRsaPkcs1Padding)
                         : Crypto().RSA_public_encrypt(t_count, t_in, t_out, t_rsa, kRsaPkcs1Padding);
    }
  } else if (p_length != static_cast<uint32_t>(t_size)) {
    t_failure = "error: invalid message size";
  } else {
    t_made = t_private ? Crypto().RSA_private_decrypt(t_size, t_in, t_out, t_rsa, kRsaPkcs1Padding)
                       : Crypto().RSA_public_decrypt(t_size, t_in, t_out, t_rsa, kRsaPkcs1Padding);
  }
  if (t_failure == nullptr && t_made < 0) t_failure = "error: SSL operation failed";
  Crypto().RSA_free(t_rsa);
  if (t_failure != nullptr) {
    t_owned_result.reset();
    r_error = RsaError(t_failure);
    r_out_of_memory = r_error == nullptr;
    return false;
  }
  r_result = t_owned_result.release();
  r_result_length = static_cast<uint32_t>(t_made);
  return true;
}

bool KySslLoadSystemRoots(void *p_context) {
  return KySslInitialize() && Kysecurityssl.SSL_CTX_set_default_verify_paths(p_context) == 1;
}

bool KySslLoadCaFolder(void *p_context, const char *p_folder) {
  DIR *t_folder = opendir(p_folder);
  if (t_folder == nullptr) return false;
  bool t_ok = true;
  while (t_ok) {
    struct dirent *t_entry = readdir(t_folder);
    if (t_entry == nullptr) break;
    if (!EndsWith(t_entry->d_name, ".pem")) continue;
    char t_path[4096];
    int t_length = snprintf(t_path, sizeof(t_path), "%s/%s", p_folder, t_entry->d_name);
    if (t_length < 0 || static_cast<size_t>(t_length) >= sizeof(t_path) || IsFolder(t_path)) continue;
    t_ok = Kysecurityssl.SSL_CTX_load_verify_locations(p_context, t_path, nullptr) == 1;
  }
  closedir(t_folder);
  return t_ok;
}

bool KySslLoadCertificateAuthorities(void *p_context, const char *p_certificates, char *&r_error) {
  r_error = nullptr;
  if (!KySslInitialize()) {
    r_error = CopyText(kKySslNotFound);
    return false;
  }
  if (p_certificates == nullptr || *p_certificates == '\0') {
    if (KySslLoadSystemRoots(p_context)) return true;
    r_error = CopyText("Error loading default CAs");
    return false;
  }
  const char *t_line = p_certificates;
  while (*t_line != '\0') {
    const char *t_end = strchr(t_line, '\n');
    size_t t_length = t_end != nullptr ? static_cast<size_t>(t_end - t_line) : strlen(t_line);
    char t_path[4096];
    bool t_loaded = false;
    if (t_length < sizeof(t_path)) {
      memcpy(t_path, t_line, t_length);
      t_path[t_length] = '\0';
      t_loaded = (IsFile(t_path) && Kysecurityssl.SSL_CTX_load_verify_locations(p_context, t_path, nullptr) == 1) ||
                 (IsFolder(t_path) && KySslLoadCaFolder(p_context, t_path));
    } else {
      t_path[0] = '\0';
    }
    if (!t_loaded) {
      size_t t_size = t_length + 64;
      if (KyMemoryAllocate(t_size, r_error))
        snprintf(r_error, t_size, "Error loading CA file and/or directory %.*s", static_cast<int>(t_length), t_line);
      return false;
    }
    if (t_end == nullptr) break;
    t_line = t_end + 1;
  }
  return true;
}

void KySslFeedRandomEvent(uint32_t, uintptr_t, intptr_t) {}

void KySslReset() { s_initialized = false; }

void KySslFinalize() {
  if (!s_initialized) return;
  KySecurityUnbindSsl();
  KySecurityUnbindCrypto();
  s_initialized = false;
}
