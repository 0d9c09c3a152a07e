// KySystemServices: what the core asks of the system services above it (the
// engine clock, the process id, cryptographic random bytes, the process
// environment). The core owns the interface; the program installs the one
// implementation at start-up (KySystemServicesInstall) and it lives until the
// process ends.
//
// Contract:
// - every member is called on the main thread only;
// - gettime answers the engine clock in seconds since 1970, never going back
//   when the wall clock is changed;
// - randombytes fills all p_count bytes or answers false, and then the bytes
//   are not to be used;
// - setenv and unsetenv answer false when the name is empty, holds "=", or
//   the change could not be made; an empty value keeps the variable, empty;
// - nativetounicode and unicodetonative convert through the code page of a
//   character-set number (core/charsets.h), lengths in bytes, UTF-16
//   little-endian; a null output or a capacity of 0 measures, a result
//   that does not fit gives 0.
// While none is installed the core's callers read a clock of 0, a process id
// of 0, no random bytes, and leave the environment alone.
#ifndef KY_CORE_SYSTEM_SERVICES_H
#define KY_CORE_SYSTEM_SERVICES_H

#include <cstddef>
#include <cstdint>

class KySystemServices {
 public:
  virtual ~KySystemServices() = default;

  virtual long double gettime() = 0;
  virtual uint32_t getprocessid() = 0;
  virtual bool randombytes(size_t p_count, void *r_bytes) = 0;
  virtual bool setenv(const char *p_name, const char *p_value) = 0;
  virtual bool unsetenv(const char *p_name) = 0;
  virtual uint32_t nativetounicode(const char *p_bytes, uint32_t p_length, uint16_t *r_units, uint32_t p_capacity,
                                   uint8_t p_charset) = 0;
  virtual uint32_t unicodetonative(const uint16_t *p_units, uint32_t p_length, char *r_bytes, uint32_t p_capacity,
                                   uint8_t p_charset) = 0;
};

// The installed services (borrowed), or null.
KySystemServices *KySystemServicesGet();
// Installs the services once; a second install is a programming error.
void KySystemServicesInstall(KySystemServices *p_services);

#endif
