#include <ctime>
#include <mutex>

#include "platform/local_time.h"

namespace quorvel::platform {

LocalTime toLocal(int64_t unixSeconds) {
  // localtime_r need not read TZ itself; tzset once makes the zone known before the first conversion.
  static std::once_flag zoneRead;
  std::call_once(zoneRead, [] { tzset(); });

  const std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm fields{};
  LocalTime local;
  if (localtime_r(&when, &fields) == nullptr) return local;
  local.year = fields.tm_year + 1900;
  local.month = fields.tm_mon + 1;
  local.day = fields.tm_mday;
  local.hour = fields.tm_hour;
  local.minute = fields.tm_min;
  local.second = fields.tm_sec;
  local.zone = fields.tm_zone != nullptr ? fields.tm_zone : "";
  local.offsetSeconds = fields.tm_gmtoff;
  return local;
}

}  // namespace quorvel::platform
