// The program's answers to the screen's needs (core/screen_services.h),
// visible so a test can derive from them and override one method.
#ifndef KY_PROGRAM_SEAMS_SCREEN_SERVICES_H
#define KY_PROGRAM_SEAMS_SCREEN_SERVICES_H

#include "core/screen_services.h"

// Answers what the core's screen code asks of the layers above it, such as time, socket waits,
// message delivery, object rectangles and font files. It declares no data of its own;
// KyProgramWire registers one static instance as the KyScreenServices seam and aborts the start if
// that seam is missing.
class KyProgramScreenServices : public KyScreenServices {
 public:
  double gettime() override;
  bool waitforsockets(double p_timeout, const int *p_descriptors, uint32_t p_count) override;
  double checksockettimeouts(double p_now) override;
  void deliver(KyObject *p_target, KyName *p_name, KyParameter *p_parameters) override;
  uint32_t send(KyObject *p_target, KyName *p_name, const char *p_parameter) override;
  KyObject *getdefaultcard() override;
  // The list comes back through r_parameters, a reference to the caller's pointer, since the
  // result itself is only a bool.
  bool newtextparameters(const char *p_first, const char *p_second, KyParameter *&r_parameters) override;
  void freeparameters(KyParameter *p_parameters) override;
  bool getlongid(KyObject *p_object, KyEvalContext &r_value) override;
  KyRectangle getrect(KyObject *p_object) override;
  void setrect(KyObject *p_object, const KyRectangle &p_rect) override;
  KyPoint windowtostackloc(KyStack *p_stack, KyPoint p_point) override;
  KyPoint stacktowindowloc(KyStack *p_stack, KyPoint p_point) override;
  void updatemenubar(bool p_flag) override;
  // Hands the handle back by reference; unloadfontfile wants it together with the path, so a
  // caller has to keep both.
  bool loadfontfile(const char *p_path, void *&r_handle) override;
  bool unloadfontfile(const char *p_path, void *p_handle) override;
};

#endif
