// Libraries loaded by name.

#include "objects/libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/cstring.h"
#include "core/engine_start.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "support/hook_override.h"
#include "support/script_harness.h"

namespace {

// Libraries: a copy of the compression library in a folder of its own
// stands for a plug-in next to the engine.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dl_info t_info;
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&zlibVersion), &t_info), 0);
    ASSERT_NE(t_info.dli_fname, nullptr);
    char t_template[] = "/tmp/ky_libs_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    m_folder = t_template;
    std::ifstream t_source(t_info.dli_fname, std::ios::binary);
    std::ofstream t_copy(m_folder + "/libkyplugin.so", std::ios::binary);
    t_copy << t_source.rdbuf();
    m_engine = m_folder + "/qor";
    m_saved_engine = Kyenginepath;
    Kyenginepath = m_engine.c_str();
  }
  void TearDown() override {
    Kyenginepath = m_saved_engine;
    delete Kydispatcher;
    Kydispatcher = nullptr;
    std::error_code t_error;
    std::filesystem::remove_all(m_folder, t_error);
  }

  KyScriptHarness m_harness;
  std::string m_folder;
  std::string m_engine;
  const char *m_saved_engine = nullptr;
};

TEST_F(LibraryTest, ARelativeNameIsTriedAgainInTheEnginesFolder) {
  void *t_handle = KyLibraryLoad("libkyplugin.so");
  ASSERT_NE(t_handle, nullptr);
  EXPECT_NE(KyLibraryGetSymbol(t_handle, "zlibVersion"), nullptr);
  EXPECT_EQ(KyLibraryGetSymbol(t_handle, "noSuchEntryPoint"), nullptr);
  KyLibraryUnload(t_handle);

  EXPECT_EQ(KyLibraryLoad("libnosuchplugin.so"), nullptr);
  EXPECT_EQ(KyLibraryLoad((m_folder + "/libnosuchplugin.so").c_str()), nullptr);
  EXPECT_EQ(KyLibraryLoad(nullptr), nullptr);
  // Without a "/" in the engine path there is no folder to try.
  Kyenginepath = "qor";
  EXPECT_EQ(KyLibraryLoad("libkyplugin.so"), nullptr);
}

std::string *s_mapped_path;

TEST_F(LibraryTest, TheDispatchersMappingGivesThePathForAName) {
  std::string t_path = m_folder + "/libkyplugin.so";
  s_mapped_path = &t_path;
  KyHookOverride t_hook(Kylibraryhooks.mappedpath, [](const char *p_name, char *&r_path) {
    if (!KyCStringEqualCaseless(p_name, "compression")) return false;
    return KyCStringClone(s_mapped_path->c_str(), r_path);
  });
  // The mapping belongs to the dispatcher: without one it is not read.
  EXPECT_EQ(KyLibraryLoad("Compression"), nullptr);
  Kydispatcher = new KyDispatcher();
  void *t_handle = KyLibraryLoad("Compression");
  ASSERT_NE(t_handle, nullptr);
  EXPECT_NE(KyLibraryGetSymbol(t_handle, "zlibVersion"), nullptr);
  KyLibraryUnload(t_handle);
  // Names not mapped are loaded as they are.
  t_handle = KyLibraryLoad(t_path.c_str());
  EXPECT_NE(t_handle, nullptr);
  KyLibraryUnload(t_handle);
  s_mapped_path = nullptr;
}


}  // namespace
