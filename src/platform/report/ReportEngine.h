// The report engine: runs a template over its datasets and writes the result
// as a PDF document.
//
// Bands are laid out from the top of each page: report title (first page),
// page header, column header, then for every row of the master dataset its
// group headers, the master band and the rows of each detail band, with group
// footers when a group's key changes; the report summary after the last row;
// the page footer at the bottom of every page. A band that does not fit in
// what is left of the page goes whole to the next page, under the repeated
// page and column headers; a group header never stays alone at the foot of a
// page; the headers of the groups that go on over a break are printed again
// (with their "continued" words); a group footer never starts a page, but
// takes the group's last row along. Bands with stretching texts grow to
// them; a footer or summary with "by" prints one line per value.
//
// Rows are read one at a time and not kept (beyond the first row of each
// value of a "by" footer). When a template shows
// TotalPages, the laid-out pages are kept in compact form in an anonymous
// temporary file and drawn once the count is known; otherwise each page is
// drawn as soon as it is laid out.
//
// An engine holds only its function table; exportPdf may run on several
// threads at once with different templates, providers and files.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/report/DataSource.h"
#include "platform/report/FunctionTable.h"
#include "platform/report/PdfCanvas.h"
#include "platform/report/Template.h"

namespace orva::report {

struct ReportStats {
  int pages = 0;
  long long masterRows = 0;
};

// What the application gives to one preparation.
struct ReportRun {
  std::string reportName;                      // ReportName, and the context of functions
  std::map<std::string, Value> variables;      // session values, by name (any case)
  std::map<std::string, std::string> images;   // PNG pictures by name ("logo")
  PdfInfo info;                                // document title, author, creator...
  DateTime now;                                // Date and Time in expressions
  std::optional<base::WriteFault> writeFault;  // tests only: a write failure injected into the PDF file
  // Called before every band and every page drawn, with what is done so far;
  // an exception it throws ends the preparation (a cancel, a time limit),
  // as any failure does. May be empty.
  std::function<void(const ReportStats&)> progress;
};

class ReportEngine {
 public:
  explicit ReportEngine(const FunctionTable& functions) : functions_(functions) {}

  // Prepares the report and writes the PDF to path, which appears only once
  // the document is complete and synced. ReportError (or the data source's
  // own exception) ends it; every data source is closed either way, and no
  // file is left, neither partial nor temporary.
  ReportStats exportPdf(const Template& tpl, DataProvider& provider, const ReportRun& run,
                        const std::string& path) const;

 private:
  const FunctionTable& functions_;
};

}  // namespace orva::report
