// Loading the two halves of the security library and binding their names.
#include "services/security_library.h"

#include <dlfcn.h>

#include <cstring>

KySecurityCrypto Kysecuritycrypto = {};
KySecuritySsl Kysecurityssl = {};
KySecurityLibraryNames Kysecuritylibrarynames = {"libcrypto.so.3", "libssl.so.3"};

namespace {

struct Binding {
  const char *name;
  bool optional;
  size_t offset;
};

#define KY_CRYPTO_BINDING(type, name, parameters, optional) {#name, optional, offsetof(KySecurityCrypto, name)},
const Binding kCryptoBindings[] = {KY_SECURITY_CRYPTO_FUNCTIONS(KY_CRYPTO_BINDING)};
#undef KY_CRYPTO_BINDING

#define KY_SSL_BINDING(type, name, parameters, optional) {#name, optional, offsetof(KySecuritySsl, name)},
const Binding kSslBindings[] = {KY_SECURITY_SSL_FUNCTIONS(KY_SSL_BINDING)};
#undef KY_SSL_BINDING

void *s_crypto_module = nullptr;
void *s_ssl_module = nullptr;

// Only a bare file name goes to the loader, which then searches the
// system's library path and nothing else.
void *LoadSystemLibrary(const char *p_file) {
  if (p_file == nullptr || *p_file == '\0' || strchr(p_file, '/') != nullptr) return nullptr;
  return dlopen(p_file, RTLD_NOW | RTLD_LOCAL);
}

template <typename Table, size_t N>
int Bind(const char *p_file, const Binding (&p_bindings)[N], Table &x_table, void *&x_module) {
  if (x_module != nullptr) return 1;
  void *t_module = LoadSystemLibrary(p_file);
  if (t_module == nullptr) return 0;
  Table t_table = {};
  for (const Binding &t_binding : p_bindings) {
    void *t_address = dlsym(t_module, t_binding.name);
    if (t_address == nullptr && !t_binding.optional) {
      dlclose(t_module);
      return 0;
    }
    // A function pointer's bytes from the object pointer dlsym hands out.
    memcpy(reinterpret_cast<char *>(&t_table) + t_binding.offset, &t_address, sizeof(t_address));
  }
  x_table = t_table;
  x_module = t_module;
  return 1;
}

// OpenSSL 3 cannot be unloaded and loaded again in one process (its
// at-exit state would be lost), so the file stays mapped: only the
// functions are forgotten.
template <typename Table>
void Unbind(Table &x_table, void *&x_module) {
  x_table = Table{};
  x_module = nullptr;
}

}  // namespace

int KySecurityBindCrypto(const char *p_file) {
  return Bind(p_file, kCryptoBindings, Kysecuritycrypto, s_crypto_module);
}

int KySecurityBindSsl(const char *p_file) { return Bind(p_file, kSslBindings, Kysecurityssl, s_ssl_module); }

void KySecurityUnbindCrypto() { Unbind(Kysecuritycrypto, s_crypto_module); }

void KySecurityUnbindSsl() { Unbind(Kysecurityssl, s_ssl_module); }

int KySecurityInitializeCrypto() { return KySecurityBindCrypto(Kysecuritylibrarynames.crypto); }

int KySecurityInitializeSsl() { return KySecurityBindSsl(Kysecuritylibrarynames.ssl); }
