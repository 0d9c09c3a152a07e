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
#include "support/installer_run.h"
#include "support/script_harness.h"
#include "support/seam_override.h"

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

// The dispatcher's mapping, standing in for one that maps "compression".
class CompressionMapping : public KyLibraryMapping {
 public:
  explicit CompressionMapping(std::string p_path) : m_path(std::move(p_path)) {}
  bool mappedpath(const char *p_name, char *&r_path) override {
    if (!KyCStringEqualCaseless(p_name, "compression")) return false;
    return KyCStringClone(m_path.c_str(), r_path);
  }

 private:
  std::string m_path;
};

TEST_F(LibraryTest, TheDispatchersMappingGivesThePathForAName) {
  std::string t_path = m_folder + "/libkyplugin.so";
  CompressionMapping t_mapping(t_path);
  KySeamOverride<KyLibraryMapping> t_use(t_mapping);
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
}

// Through the shipped program: a stack's externals are loaded when the
// closed stack first takes a message. A library really loads (its
// constructor speaks), by its path or by a relative name beside the
// engine; a missing one is named, and so is one that loads but is no
// plug-in, rather than leaving the script guessing.
TEST(LibraryE2e, AStacksExternalsAreLoadedAndEachOutcomeIsReported) {
  const std::string kLoaded = "plugin library constructor ran\nHost: cannot load plug-in library ";
  const std::string kNoPlugins = "\n";
  struct Case {
    const char *label;
    std::string externals;  // script text of the externals value
    bool beside_engine;     // a copy of the library next to the installer
    std::string err;
  };
  const Case kCases[] = {
      {"paths, a blank line and a missing library",
       "\"" KY_TEST_PLUGIN_PATH "  \" & return & return & \"/nonexistent/libnone.so\"", false,
       kLoaded + KY_TEST_PLUGIN_PATH + kNoPlugins + "Host: cannot load plug-in library /nonexistent/libnone.so\n"},
      {"a relative name beside the engine", "\"libkytestplugin.so\"", true,
       kLoaded + "libkytestplugin.so" + kNoPlugins},
      {"a relative name found nowhere", "\"libkytestplugin.so\"", false,
       "Host: cannot load plug-in library libkytestplugin.so\n"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.label);
    char t_template[] = "/tmp/ky_externals_XXXXXX";
    ASSERT_NE(mkdtemp(t_template), nullptr);
    const std::string t_folder = t_template;
    const std::string t_script =
        "script \"Plugins\"\n"
        "on startUp\n"
        "  create invisible stack \"Host\"\n"
        "  set the script of stack \"Host\" to \"on ping\" & return & \"put 1 & return\" & return & \"end ping\"\n"
        "  set the externals of stack \"Host\" to " + c.externals + "\n"
        "  close stack \"Host\"\n"
        "  send \"ping\" to stack \"Host\"\n"
        "  put the externalCommands of stack \"Host\" & \"|\"\n"
        "  quit 0\n"
        "end startUp\n";
    ASSERT_TRUE(PackInstaller(t_script, t_folder));
    if (c.beside_engine)
      std::filesystem::copy_file(KY_TEST_PLUGIN_PATH, t_folder + "/libkytestplugin.so");
    ProcessOutcome t_run = RunProcess(t_folder + "/setup", {"-ui"});
    EXPECT_EQ(t_run.status, 0) << t_run.err;
    EXPECT_EQ(t_run.out, "1\n|\n");
    EXPECT_EQ(t_run.err, c.err);
    std::error_code t_error;
    std::filesystem::remove_all(t_folder, t_error);
  }
}

}  // namespace
