// The program's implementations of small seams of the lower layers, each
// calling down into the layers that answer it; visible so a test can derive
// from one and override a method.
#ifndef KY_PROGRAM_SEAMS_PROGRAM_SEAMS_H
#define KY_PROGRAM_SEAMS_PROGRAM_SEAMS_H

#include "builtins/text_functions.h"
#include "core/color_names.h"
#include "core/geometry.h"
#include "core/paths.h"
#include "core/redraw.h"

class KyProgramRedrawServices : public KyRedrawServices {
 public:
  bool haseffects() override;
  void runeffects() override;
  void dirtyallstacks() override;
  bool updatestacks() override;
};

class KyProgramUrlServices : public KyUrlServices {
 public:
  void readfile(KyEvalContext &x_context, bool p_binary) override;
  void writefile(const KyStringSlice &p_path, KyEvalContext &p_data, bool p_binary) override;
  void notsupported() override;
  void sendget(KyObject *p_object, const KyStringSlice &p_url) override;
  void sendput(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) override;
};

class KyProgramBitmapPixels : public KyBitmapPixels {
 public:
  bool readpixel(KyBitmap *p_bitmap, int32_t p_x, int32_t p_y, uint32_t &r_pixel) override;
  void free(KyBitmap *p_bitmap) override;
};

class KyProgramStackScreenPlacement : public KyStackScreenPlacement {
 public:
  bool rectangletoscreen(KyStack *p_stack, const KyRectangle &p_rect, KyRectangle &r_rect) override;
};

class KyProgramBoardTypes : public KyBoardTypes {
 public:
  bool querytypes(KyPropertyCode p_board, uint32_t *r_types, uint32_t p_max, uint32_t &r_count) override;
};

#endif
