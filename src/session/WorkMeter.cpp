/*
 * Ties each WorkMeter to the running gauge and the duration histogram of its kind. Both metric
 * families are registered in the process registry on the first call and shared by every meter
 * after that.
 */
#include "session/WorkMeter.h"

namespace orva::session {

namespace {

metrics::Gauge& runningOf(const char* kind) {
  // The static reference is set on the first call only; each later call reuses it and only picks
  // the series labelled with `kind`.
  static auto& family = metrics::defaultRegistry().gauges(
      "long_work_running", "Staged loads, exports and reports running now, by kind.", {"kind"});
  return family.with({kind});
}

metrics::Histogram& durationOf(const char* kind) {
  static auto& family = metrics::defaultRegistry().histograms(
      "long_work_duration_seconds", "Duration of finished staged loads, exports and reports, by kind.", {"kind"},
      metrics::longWorkSecondsBuckets());
  return family.with({kind});
}

}  // namespace

WorkMeter::WorkMeter(const char* kind) : running_(runningOf(kind), durationOf(kind)) {}

}  // namespace orva::session
