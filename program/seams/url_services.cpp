// The url containers' files and messages (core/paths.h).
#include "core/paths.h"
#include "objects/url_messages.h"
#include "program/seams/program_seams.h"
#include "services/files.h"

// No path is passed separately: x_context has to carry it in and the contents out, unlike
// writefile, which takes path and data apart.
void KyProgramUrlServices::readfile(KyEvalContext &x_context, bool p_binary) { KySystemReadUrlFile(x_context, p_binary); }
void KyProgramUrlServices::writefile(const KyStringSlice &p_path, KyEvalContext &p_data, bool p_binary) {
  KySystemWriteUrlFile(p_path, p_data, p_binary);
}
void KyProgramUrlServices::notsupported() { KySystemNotSupported(); }
void KyProgramUrlServices::sendget(KyObject *p_object, const KyStringSlice &p_url) {
  KyUrlContainerSendGet(p_object, p_url);
}
// Data comes before the url; both are the same slice type, so swapped arguments would still
// compile.
void KyProgramUrlServices::sendput(KyObject *p_object, const KyStringSlice &p_data, const KyStringSlice &p_url) {
  KyUrlContainerSendPut(p_object, p_data, p_url);
}
