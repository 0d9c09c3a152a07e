// The sockets' settings from the script layer, their message parameters
// from the built-in commands, and the hosts the build mode lets through.
#ifndef KY_PROGRAM_SEAMS_SOCKET_SERVICES_H
#define KY_PROGRAM_SEAMS_SOCKET_SERVICES_H

#include "services/sockets.h"

class KyProgramSocketServices : public KySocketServices {
 public:
  double timeoutinterval() override;
  const char *networkinterface() override;
  bool allowbroadcasts() override;
  bool newparameters(const KyStringSlice *p_texts, uint32_t p_count, KyParameter *&r_parameters) override;
  const char *certificates() override;
  bool canaccesshost(const char *p_host) override;
};

#endif
