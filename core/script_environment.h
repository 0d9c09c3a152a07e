// KyScriptEnvironment: a host for scripts written in another scripting
// language, made by the screen for a language name
// (KyScreen::createscriptenvironment). No screen of this build has one, so
// every screen answers none; the do command's "as" form and the proxy
// scripts of httpProxyForURL are its users.
//
// Contract:
// - the screen hands it out with one reference; release drops one and the
//   last closes the environment;
// - define adds a named callback the scripts may call as a global function
//   (false when it cannot be added); a callback answers a new text from
//   the core memory helpers, or null;
// - run runs the text and answers its "result" global as a new text from
//   the core memory helpers (empty when it set none), or null when the
//   script failed; call does the same for one of its functions;
// - main thread only; callbacks run during run and call.
#ifndef KY_CORE_SCRIPT_ENVIRONMENT_H
#define KY_CORE_SCRIPT_ENVIRONMENT_H

#include <cstdint>

typedef char *(*KyScriptEnvironmentCallback)(const char *const *p_arguments, uint32_t p_count);

class KyScriptEnvironment {
 public:
  virtual void retain() = 0;
  virtual void release() = 0;
  virtual bool define(const char *p_name, KyScriptEnvironmentCallback p_callback) = 0;
  virtual char *run(const char *p_script) = 0;
  virtual char *call(const char *p_function, const char *const *p_arguments, uint32_t p_count) = 0;

 protected:
  virtual ~KyScriptEnvironment() = default;
};

#endif
