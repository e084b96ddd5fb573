// Long work of the session screens in the process's metrics.
//
// A WorkMeter lives on the stack of the request that runs the work (any
// thread); the series it updates are shared and lock-free.
#pragma once

#include "platform/metrics/Metrics.h"

namespace orva::session {

// Counts one long piece of work of `kind` ("staged_load", "export",
// "report") in the process's metrics: running while it lives, then its
// duration, whatever the outcome.
class WorkMeter {
 public:
  explicit WorkMeter(const char* kind);

 private:
  metrics::RunningWork running_;
};

}  // namespace orva::session
