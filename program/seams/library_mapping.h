// The dispatcher's library mapping as the program keeps it.
#ifndef KY_PROGRAM_SEAMS_LIBRARY_MAPPING_H
#define KY_PROGRAM_SEAMS_LIBRARY_MAPPING_H

#include "objects/libraries.h"

class KyProgramLibraryMapping : public KyLibraryMapping {
 public:
  bool mappedpath(const char *p_name, char *&r_path) override;
};

#endif
