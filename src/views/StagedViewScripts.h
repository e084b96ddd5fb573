// The scripts the staged views send to the browser: the processing box, the
// time a load took, the masks and boxes closed after it, and the report
// export's progress and links.
//
// Built in one place, so that what the screens send is also what the browser
// client's own tests run (tests/browser reads them through a small program
// that prints them). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace orva::views::scripts {

// Closes the message box, if one shows.
extern const char* const kHideBox;
// The same, in the form sent after a load's page is shown.
extern const char* const kHideMessage;
// Removes the page's mask.
extern const char* const kUnmask;
// Both, each only where the client has it: sent when a load ends, whatever
// happened.
extern const char* const kFinalCleanup;
// The toast of a load that found no rows.
extern const char* const kNoRowsToast;
// The box of a report export that found no rows.
extern const char* const kExportNoData;

// The modal "Procesando" box of a load started at `fechaHora`.
std::string processingBox(const std::string& fechaHora);
// Waits for `gridJsName`'s first rows, then closes the boxes and tells the
// time the load took (`elapsed` as hh:nn:ss).
std::string loadTimeNotice(const std::string& gridJsName, const std::string& elapsed);
// Disables or enables a control in the browser at once.
std::string setDisabled(const std::string& controlJsName, bool disabled);
// A screen's progress text (a printf form with a 64-bit row count, and a part
// number when it has a second %lld) for `rows` rows of part `part`.
std::string progress(const std::string& form, std::int64_t rows, std::int64_t part);
// The box that offers the one file of a report export.
std::string exportOffer(const std::string& name, const std::string& url);
// The link of one part in the box of a report export split in parts.
std::string exportPartLink(const std::string& name, const std::string& url);
// The box that offers `count` parts (`links`: their exportPartLink()s).
std::string exportPartsOffer(std::size_t count, const std::string& links);

}  // namespace orva::views::scripts
