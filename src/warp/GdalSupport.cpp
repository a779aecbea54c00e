#include "warp/GdalSupport.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <mutex>

namespace quorvane {

void InitGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    // GDAL keeps up to 5% of the memory in blocks by default; the writers hand complete
    // blocks on and need little, so memory stays flat however big the picture is.
    if (!CPLGetConfigOption("GDAL_CACHEMAX", nullptr)) GDALSetCacheMax64(64LL << 20);
  });
}

GdalErrorTrap::GdalErrorTrap() {
  CPLPushErrorHandlerEx(
      [](CPLErr cls, CPLErrorNum code, const char* msg) {
        Handler(int(cls), int(code), msg);
      },
      this);
}

GdalErrorTrap::~GdalErrorTrap() { CPLPopErrorHandler(); }

void GdalErrorTrap::Handler(int errorClass, int, const char* message) {
  if (errorClass < int(CE_Failure)) return;
  auto* self = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
  if (self && self->first_.empty()) self->first_ = message && *message ? message : "GDAL error";
}

std::string GdalErrorTrap::Message(const std::string& fallback) const {
  return first_.empty() ? fallback : first_;
}

ThreadGdalOption::ThreadGdalOption(const char* key, const std::string& value) : key_(key) {
  if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr)) {
    old_ = old;
    hadOld_ = true;
  }
  CPLSetThreadLocalConfigOption(key, value.c_str());
}

ThreadGdalOption::~ThreadGdalOption() {
  CPLSetThreadLocalConfigOption(key_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

}  // namespace quorvane
