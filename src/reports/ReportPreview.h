// The document a report preview shows: the loaded report prepared and written
// as a PDF to a new file of the session's cache folder, fetched by the
// browser under the session's cache address.
//
// Every generation writes a new file with a random name (an existing name is
// never reused, so a second report never replaces the first one a window
// still shows); closing the preview does not delete it: the session's cache
// lives as long as the session. The report's datasets are closed after the
// export, also when it fails (the failure then reaches the caller, and no
// file is left).
#pragma once

#include <filesystem>
#include <string>

#include "platform/report/FunctionTable.h"
#include "platform/report/ReportEngine.h"
#include "reports/SessionReport.h"

namespace orva::reports {

struct PreviewDocument {
  std::filesystem::path path;  // the file in the cache folder
  std::string url;             // its address for the browser
  report::ReportStats stats;
};

// Prepares `report` and writes it to a new "<random>.pdf" in `cacheFolder`,
// whose address is `cacheUrl` + the file name. Throws ReportError (or the
// data layer's error) when the preparation fails.
PreviewDocument ExportarReportePDF(SessionReport& report, const report::FunctionTable& functions,
                                   const report::ReportRun& run, const std::filesystem::path& cacheFolder,
                                   const std::string& cacheUrl);

}  // namespace orva::reports
