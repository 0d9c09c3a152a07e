#include "objects/object_seams.h"

#include "core/install_hook.h"

namespace {
KyModeObjectProperties *s_mode_properties = nullptr;
KyStackImporter *s_importer = nullptr;
}  // namespace

KyModeObjectProperties *KyModeObjectPropertiesGet() { return s_mode_properties; }
void KyModeObjectPropertiesInstall(KyModeObjectProperties *p_properties) {
  KyInstallHook(s_mode_properties, p_properties);
}

KyStackImporter *KyStackImporterGet() { return s_importer; }
void KyStackImporterInstall(KyStackImporter *p_importer) { KyInstallHook(s_importer, p_importer); }
