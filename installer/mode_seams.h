// The build mode's answers to the seams of lower layers: the query
// functions' environment and "resources" folder, and the tips it hears of
// without a native user interface.
#ifndef KY_INSTALLER_MODE_SEAMS_H
#define KY_INSTALLER_MODE_SEAMS_H

#include "builtins/query_functions.h"
#include "objects/tooltip.h"

class KyModeQueries : public KyQueryModeServices {
 public:
  const char *environment() override;
  bool resourcesfolder(KyEvalContext &r_value) override;
};

class KyModeTooltips : public KyTooltipModeListener {
 public:
  void shown(int16_t p_x, int16_t p_y, uint16_t p_size, uint8_t p_red, uint8_t p_green, uint8_t p_blue,
             const char *p_font, const char *p_text) override;
  void closed() override;
};

#endif
