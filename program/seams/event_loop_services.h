// The program's answers to the event loop's needs (core/event_loop.h),
// visible so a test can derive from them and override one method.
#ifndef KY_PROGRAM_SEAMS_EVENT_LOOP_SERVICES_H
#define KY_PROGRAM_SEAMS_EVENT_LOOP_SERVICES_H

#include "core/event_loop.h"

class KyProgramEventLoopServices : public KyEventLoopServices {
 public:
  bool hasopenstacks() override;
  void resetcursor() override;
  void redrawselection() override;
  void endtrace() override;
  void destroydeleted() override;
  void purgescriptlists() override;
  void restoredefaultstack() override;
  uint16_t opensocketcount() override;
  void stoppolltimer() override;
};

#endif
