/*
 * Joins the object model to the layers above it through one slot per interface type, which the
 * install functions register and the getters read back.
 */
#include "objects/object_seams.h"

#include "core/seam.h"

KyModeObjectProperties *KyModeObjectPropertiesGet() { return KySeamSlot<KyModeObjectProperties>::instance; }
void KyModeObjectPropertiesInstall(KyModeObjectProperties *p_properties) {
  KySeamRegister<KyModeObjectProperties>(p_properties);
}

KyStackImporter *KyStackImporterGet() { return KySeamSlot<KyStackImporter>::instance; }
void KyStackImporterInstall(KyStackImporter *p_importer) { KySeamRegister<KyStackImporter>(p_importer); }
