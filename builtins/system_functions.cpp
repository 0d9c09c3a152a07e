// What the machine and the runtime are: the platform, the clock, memory,
// files, folders and drives, the DNS servers, URL messages, the proxy for a
// URL, random bytes and UUIDs.
//
// Scripts branch on the platform texts, so they are this machine's own as
// the kernel reports them ("Linux", "x86_64", the kernel release), never
// another system's.
#include <cmath>

#include "builtins/dates.h"
#include "builtins/digest.h"
#include "builtins/functions.h"
#include "builtins/query_functions.h"
#include "builtins/random_bytes.h"
#include "builtins/statement_classes.h"
#include "core/error_add.h"
#include "core/eval_context.h"
#include "core/memory.h"
#include "core/names.h"
#include "core/screen.h"
#include "core/variable.h"
#include "core/variable_value.h"
#include "core/seam.h"
#include "objects/dispatcher.h"
#include "objects/object.h"
#include "script/factories.h"
#include "services/files.h"
#include "services/open_files.h"
#include "services/processes.h"
#include "services/security.h"
#include "services/system.h"

namespace {

// The values are explicit and not in ascending order, so a place in the list means nothing and a
// new entry needs its own number.
enum : uint16_t {
  kErrorUrlStatus = 616,
  kErrorRandomBytes = 717,
  kErrorUuidRandomFailed = 789,
  kErrorUuidType = 783,
  kErrorUuidParameters = 784,
  kErrorUuidKind = 785,
  kErrorUuidNamespace = 786,
  kErrorUuidBadNamespace = 787,
  kErrorUuidName = 788,
  kErrorMciString = 307,
};

constexpr uint32_t kBuildNumber = 5029;
// The answer for both heapSpace and stackSpace; neither is measured.
const char kFixedSpace[] = "1000000";

// The single source for the milliseconds, seconds and ticks answers, which therefore count from
// the same origin.
double Clock() { return static_cast<double>(KySystemGetTime()); }

void SetResult(const char *p_text) {
  // Without a result variable the text is dropped silently; callers needn't test for it.
  if (Kyresult == nullptr) return;
  if (p_text == nullptr)
    Kyresult->clear();
  else
    Kyresult->setstring(KyStringSliceFromCString(p_text));
}

// One class serves every function without parameters; the code kept in m_code picks the answer in
// eval.
class KySystemQuery : public KyFunctionNoArgs {
 public:
  explicit KySystemQuery(KyFunctionCode p_code) : KyFunctionNoArgs(p_code) {}
  bool eval(KyEvalContext &x_context) override;

 private:
  // The disk category, tested before anything is evaluated.
  bool diskallowed() {
    if (KySecureModeCanAccessDisk()) return true;
    adderror(kKyErrorFunctionDiskDisallowed);
    return false;
  }
  bool text(KyEvalContext &x_context, const char *p_text) { return x_context.copycstring(p_text); }
  bool urlmessage(KyEvalContext &x_context);
};

// The answer of the running object's "getCachedURLs" handler is its result.
bool KySystemQuery::urlmessage(KyEvalContext &x_context) {
  KyObject *t_object = x_context.getobject();
  // What the call returns isn't looked at: the answer is whatever the result variable holds
  // afterwards. With no running object no message is sent, and the result is read as it stands.
  if (t_object != nullptr) t_object->message(Kyname_getCachedURLs, nullptr, true, true, false);
  x_context.clear();
  // A missing result variable is no failure; the context was just cleared, so the answer is then
  // empty.
  return Kyresult == nullptr || Kyresult->getvalue().fetch(x_context, true);
}

// Each case leaves its answer in the context and returns true. False stops the script's
// evaluation, so a case that refuses must see to it that an error has been reported.
bool KySystemQuery::eval(KyEvalContext &x_context) {
  switch (m_code) {
    case kKyFunctionPlatform:
      return text(x_context, KySystemGetPlatform());
    case kKyFunctionSystemVersion:
      return text(x_context, KySystemGetRelease());
    case kKyFunctionMachine:
      return text(x_context, KySystemGetMachine());
    case kKyFunctionProcessor:
      return text(x_context, KySystemGetProcessor());
    case kKyFunctionProcessId:
      x_context.setnumber(KySystemGetProcessId());
      return true;
    case kKyFunctionVersion:
      x_context.setstaticcstring(kKyStackFileNewestVersion);
      return true;
    case kKyFunctionBuildNumber:
      x_context.setnumber(kBuildNumber);
      return true;
    case kKyFunctionEnvironment:
      return text(x_context, KySeam<KyQueryModeServices>().environment());
    case kKyFunctionSysError:
      x_context.setnumber(KySystemGetErrno());
      return true;
    case kKyFunctionHeapSpace:
    case kKyFunctionStackSpace:
      // The text has static storage, which is why it can be set as static text while texts held in
      // local buffers go through text().
      x_context.setstaticcstring(kFixedSpace);
      return true;
    case kKyFunctionMillisec:
      // Scaled before the floor, so the fraction counts: a clock of 2.75 gives 2750 milliseconds,
      // 165 ticks and 2 seconds. Flooring first would give 2000 and 120.
      x_context.setnumber(std::floor(Clock() * 1000.0));
      return true;
    case kKyFunctionSec:
      x_context.setnumber(std::floor(Clock()));
      return true;
    case kKyFunctionTick:
      x_context.setnumber(std::floor(Clock() * 60.0));
      return true;
    case kKyFunctionAlternateLanguages:
      // No other script languages are installed for scripts here.
      x_context.clear();
      return true;
    case kKyFunctionFiles:
    case kKyFunctionDirectories:
      if (!diskallowed()) return false;
      // The two codes share one listing call; the flag is true for files and false for folders.
      KySystemListFolder(x_context, m_code == kKyFunctionFiles, false);
      return true;
    case kKyFunctionOpenFiles:
      KyFileListOpen(x_context);
      return true;
    case kKyFunctionOpenProcesses:
    case kKyFunctionOpenProcessIds:
      // As with files and folders, the flag separates the pair: true asks for the process ids,
      // false for the processes.
      KyProcessListOpen(x_context, m_code == kKyFunctionOpenProcessIds);
      return true;
    case kKyFunctionHostName: {
      char t_host[kKySystemHostNameLimit + 1];
      KySystemGetHostName(t_host);
      // The buffer ends with this case, so the answer must be a copy; text() uses copycstring for
      // that.
      return text(x_context, t_host);
    }
    case kKyFunctionDiskSpace:
      x_context.setnumber(KySystemGetDiskSpace());
      return true;
    case kKyFunctionTempName: {
      const char *t_name = KySystemGetTempFileName();
      // A null name becomes empty text, so the script gets an empty answer and no error.
      return text(x_context, t_name != nullptr ? t_name : "");
    }
    case kKyFunctionDnsServers:
      // This check is given the call's position and no error is added here, unlike diskallowed,
      // which adds its own.
      if (!KySecureModeCheckNetwork(m_line, m_column)) return false;
      KySystemGetDnsServers(x_context);
      return true;
    case kKyFunctionCachedUrl:
      return urlmessage(x_context);
    // Without a form word (form 0).
    case kKyFunctionDate:
      return KyDateTimeGetDate(0, x_context);
    case kKyFunctionTime:
      return KyDateTimeGetTime(0, x_context);
    case kKyFunctionMonthNames:
      return KyDateTimeGetMonthNames(0, x_context);
    case kKyFunctionWeekdayNames:
      return KyDateTimeGetWeekdayNames(0, x_context);
    case kKyFunctionDateFormat:
      return KyDateTimeGetDateFormat(0, x_context);
    default:
      // A code registered for this class but given no case ends up in the base class.
      return KyFunction::eval(x_context);
  }
}

// The functions of one optional or one required parameter over a system
// service that replaces the context's text by its answer.
class KySystemOneParam : public KyFunctionParams {
 public:
  explicit KySystemOneParam(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;

 private:
  // Puts the parameter's value in the context, where the service then reads it. A parameter left
  // out counts as empty text and succeeds; one that fails adds p_error, so the caller only returns
  // false.
  bool evalparam(KyEvalContext &x_context, uint16_t p_error) {
    if (getparam(0) == nullptr) {
      x_context.clear();
      return true;
    }
    if (getparam(0)->eval(x_context)) return true;
    adderror(p_error);
    return false;
  }
};

bool KySystemOneParam::eval(KyEvalContext &x_context) {
  // Written as a list of exceptions: a code added to this class needs disk access unless it is
  // named here. The alias function is named because it makes its own check in its case.
  bool t_disk = m_code != kKyFunctionHasMemory && m_code != kKyFunctionUrlStatus &&
                m_code != kKyFunctionMciSendString && m_code != kKyFunctionAliasReference;
  // Refused before the parameter is evaluated, so a function call inside the parameter doesn't run
  // when the disk is closed to the script.
  if (t_disk && !KySecureModeCanAccessDisk()) {
    adderror(kKyErrorFunctionDiskDisallowed);
    return false;
  }
  switch (m_code) {
    case kKyFunctionHasMemory: {
      double t_size = 0;
      // getreal is called for its number check and its error; the size itself is then taken from
      // the context by roundtouint, not from t_size.
      if (!evalparam(x_context, kKyErrorFunctionHasMemory) ||
          !x_context.getreal(t_size, m_line, m_column, kKyErrorFunctionHasMemory))
        return false;
      // The test is a real allocation of the asked size, freed when the case ends. The answer
      // holds for that moment only, and nothing is kept reserved for the script.
      KyOwnedBlock<void> t_block(KyMemoryMalloc(x_context.roundtouint()));
      x_context.setboolean(t_block != nullptr);
      return true;
    }
    case kKyFunctionDrives:
      if (!evalparam(x_context, kKyErrorFunctionDrives)) return false;
      KySystemListDrives(x_context);
      return true;
    case kKyFunctionDriverNames:
      // The parameter is evaluated although the answer is empty whatever it says, so an error in
      // it still stops the script.
      if (!evalparam(x_context, kKyErrorFunctionDriverNames)) return false;
      x_context.clear();
      return true;
    case kKyFunctionSpecialFolderPath:
      if (!evalparam(x_context, kKyErrorFunctionSpecialFolder) || !x_context.ensurestring()) return false;
      // This one name isn't looked up among the system's folders; its path comes from the query
      // mode services. The value was made text first, since the comparison needs a string.
      if (x_context.getstring().isequalto(KyStringSliceFromCString("resources"))) {
        return KySeam<KyQueryModeServices>().resourcesfolder(x_context);
      }
      KySystemGetSpecialFolder(x_context);
      return true;
    case kKyFunctionLongFilePath:
      if (!evalparam(x_context, kKyErrorFunctionLongPath)) return false;
      KySystemGetLongPath(x_context);
      return true;
    case kKyFunctionShortFilePath:
      if (!evalparam(x_context, kKyErrorFunctionShortPath)) return false;
      // Cleared before the service runs, so that text left by an earlier command isn't taken for
      // the outcome of this call.
      SetResult(nullptr);
      KySystemGetShortPath(x_context);
      return true;
    case kKyFunctionAliasReference:
      // The order is the reverse of the other disk functions here: the parameter is evaluated
      // first, and the disk check runs only if that succeeded.
      if (!evalparam(x_context, kKyErrorFunctionAliasReference) || !KySecureModeCheckDisk(m_line, m_column))
        return false;
      KySystemGetAliasTarget(x_context);
      return true;
    case kKyFunctionUrlStatus: {
      if (!evalparam(x_context, kErrorUrlStatus) || !x_context.ensurestring()) return false;
      KyObject *t_object = x_context.getobject();
      // The message is given the context's text, so the clearing has to wait until it has been
      // sent. As with the cached URLs, the handler's result becomes the answer, or empty text when
      // there is no result variable.
      if (t_object != nullptr) t_object->messagewithstring(Kyname_getURLStatus, x_context.getstring());
      x_context.clear();
      return Kyresult == nullptr || Kyresult->getvalue().fetch(x_context, true);
    }
    case kKyFunctionMciSendString:
      // No media control interface exists here: the command always fails.
      if (!evalparam(x_context, kErrorMciString)) return false;
      x_context.clear();
      // The failure is told through the result only: the function returns true with an empty
      // answer, and the script goes on.
      SetResult("not supported");
      return true;
    default:
      return KyFunction::eval(x_context);
  }
}

// httpProxyForURL(url, host[, script]): proxy scripts need a script host,
// which this platform lacks, so no script is kept and the answer is empty.
class KyHttpProxyForUrl : public KyFunctionParams {
 public:
  explicit KyHttpProxyForUrl(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    // The values are dropped, but each parameter given is still evaluated, so its errors and side
    // effects happen as in any other call. The first failure ends the function.
    for (uint32_t i = 0; i < getcount(); i++)
      if (getparam(i) != nullptr && !getparam(i)->eval(x_context)) return false;
    x_context.clear();
    return true;
  }
};

// randomBytes(n).
class KyRandomBytes : public KyFunctionParams {
 public:
  explicit KyRandomBytes(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    double t_count = 0;
    if (getparam(0) == nullptr || !getparam(0)->eval(x_context) ||
        !x_context.getreal(t_count, m_line, m_column, kErrorRandomBytes))
      return false;
    // Rounds halves up: 2.5 becomes 3 and 2.4 becomes 2. Anything under 0.5, negative counts
    // included, becomes 0 before the cast, because converting a negative double to an unsigned
    // integer is undefined in C++.
    uint32_t t_length = t_count < 0.5 ? 0 : static_cast<uint32_t>(std::floor(t_count + 0.5));
    // Cleared once the count has been read, so the zero count and the failed generator below both
    // answer empty text.
    x_context.clear();
    // Zero must leave here: an allocation of no bytes may return null, which the test below would
    // report as out of memory.
    if (t_length == 0) return true;
    KyOwnedBlock<char> t_bytes(static_cast<char *>(KyMemoryMalloc(t_length)));
    if (t_bytes == nullptr) {
      adderror(kKyErrorOutOfMemory);
      return false;
    }
    if (!KyRandomGetBytes(t_length, t_bytes.get())) {
      // A failing generator doesn't stop the script: the answer stays empty and the result tells
      // why. The block is freed by its owner on return.
      SetResult("error: could not get random bytes");
      return true;
    }
    // release() gives up the block as the context takes it over; with get() it would be freed here
    // while the context still used it.
    x_context.grabbuffer(t_bytes.release(), t_length);
    return true;
  }
};

// uuid([type[, namespace, name]]).
class KyUuid : public KyFunctionParams {
 public:
  explicit KyUuid(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override {
    KyUuidRecord t_uuid;
    if (!make(x_context, t_uuid)) return false;
    // One more than the text length, for the closing null that copycstring relies on.
    char t_text[kKyUuidTextLength + 1];
    KyUuidFormat(t_uuid, t_text);
    return x_context.copycstring(t_text);
  }

 private:
  bool random(KyUuidRecord &r_uuid) {
    if (KyUuidGenerateRandom(r_uuid)) return true;
    adderror(kErrorUuidRandomFailed);
    return false;
  }
  // Fills the record by the kind asked for, or adds one error and answers false. The parameters
  // are evaluated one at a time into the same context, so whatever is needed from one must be
  // taken out before the next is evaluated.
  bool make(KyEvalContext &x_context, KyUuidRecord &r_uuid) {
    // No type means the random kind, the same as naming it.
    if (getcount() == 0 || getparam(0) == nullptr) return random(r_uuid);
    if (!getparam(0)->eval(x_context) || !x_context.ensurestring()) {
      adderror(kErrorUuidType);
      return false;
    }
    KyStringSlice t_type = x_context.getstring();
    // Both comparisons are made now and kept as flags, because t_type only refers to the context's
    // text, which evaluating the namespace replaces.
    bool t_md5 = t_type.isequalto(KyStringSliceFromCString("md5"));
    bool t_sha1 = t_type.isequalto(KyStringSliceFromCString("sha1"));
    if (t_type.isequalto(KyStringSliceFromCString("random"))) {
      // The random kind takes no further parameters: uuid("random", "x") is an error, not a call
      // with the rest ignored.
      if (getcount() == 1) return random(r_uuid);
      adderror(kErrorUuidParameters);
      return false;
    }
    // The kind is judged before the number of parameters, so an unknown type alone gives
    // kErrorUuidKind, while "md5" alone gives kErrorUuidParameters.
    if (!t_md5 && !t_sha1) {
      adderror(kErrorUuidKind);
      return false;
    }
    // Must stand before the reads below, which take parameters 1 and 2 without asking whether they
    // were given.
    if (getcount() != 3) {
      adderror(kErrorUuidParameters);
      return false;
    }
    if (!getparam(1)->eval(x_context) || !x_context.ensurestring()) {
      adderror(kErrorUuidNamespace);
      return false;
    }
    KyUuidRecord t_namespace;
    KyStringSlice t_text = x_context.getstring();
    // Parsed into a record of its own before the name is evaluated, since that evaluation
    // overwrites the text t_text refers to.
    if (!KyUuidParse(t_text.chars, t_text.length, t_namespace)) {
      adderror(kErrorUuidBadNamespace);
      return false;
    }
    if (!getparam(2)->eval(x_context) || !x_context.ensurestring()) {
      adderror(kErrorUuidName);
      return false;
    }
    // The last evaluation is done, so this slice can be handed to the hash without a copy.
    KyStringSlice t_name = x_context.getstring();
    // Both kinds are repeatable: the same namespace and name give the same UUID every time, unlike
    // the random kind.
    if (t_md5)
      KyUuidGenerateMd5(t_namespace, t_name.chars, t_name.length, r_uuid);
    else
      KyUuidGenerateSha1(t_namespace, t_name.chars, t_name.length, r_uuid);
    return true;
  }
};

}  // namespace

// Puts this file's classes into the program's table. Until it has run, these codes give the script
// layer's unavailable function.
void KySystemFunctionsRegister() {
  static const KyFunctionCode kNoArgs[] = {
      kKyFunctionPlatform,  kKyFunctionSystemVersion, kKyFunctionMachine,   kKyFunctionProcessor,
      kKyFunctionProcessId, kKyFunctionVersion,       kKyFunctionBuildNumber, kKyFunctionEnvironment,
      kKyFunctionSysError,  kKyFunctionHeapSpace,     kKyFunctionStackSpace, kKyFunctionMillisec,
      kKyFunctionSec,       kKyFunctionTick,          kKyFunctionAlternateLanguages, kKyFunctionFiles,
      kKyFunctionDirectories, kKyFunctionDiskSpace,   kKyFunctionTempName,  kKyFunctionDnsServers,
      kKyFunctionCachedUrl, kKyFunctionDate, kKyFunctionTime, kKyFunctionMonthNames, kKyFunctionWeekdayNames,
      kKyFunctionDateFormat, kKyFunctionOpenFiles, kKyFunctionOpenProcesses, kKyFunctionOpenProcessIds,
      kKyFunctionHostName,
  };
  // The same maker is stored under each code and passes that code on to the object. A code added
  // to this list also needs a case in KySystemQuery::eval.
  for (KyFunctionCode t_code : kNoArgs) KyRegisterFunction(t_code, KyFunctionMake<KySystemQuery>);
  static const KyFunctionCode kOneParam[] = {
      kKyFunctionHasMemory,    kKyFunctionDrives,        kKyFunctionDriverNames, kKyFunctionSpecialFolderPath,
      kKyFunctionLongFilePath, kKyFunctionShortFilePath, kKyFunctionAliasReference, kKyFunctionUrlStatus,
      kKyFunctionMciSendString,
  };
  // A code added here needs a case in KySystemOneParam::eval, and a place among the exceptions of
  // t_disk if it must work without disk access.
  for (KyFunctionCode t_code : kOneParam) KyRegisterFunction(t_code, KyFunctionMake<KySystemOneParam>);
  KyRegisterFunction(kKyFunctionHttpProxyForUrl, KyFunctionMake<KyHttpProxyForUrl>);
  KyRegisterFunction(kKyFunctionRandomBytes, KyFunctionMake<KyRandomBytes>);
  KyRegisterFunction(kKyFunctionUuid, KyFunctionMake<KyUuid>);
}
