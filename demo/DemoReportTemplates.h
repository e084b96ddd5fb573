// The report templates of the demo installation, stored in Cf_Reporte.
//
// The texts are the files demo/templates/*.xml, embedded by the build: edit
// the XML file and build again.
#pragma once

#include <string>

namespace orva::demo {

// The template stored for a report name such as "RepEntradasTempxPeriodo.fr3";
// empty when the demo has none.
std::string demoReportTemplate(const std::string& reportName);

}  // namespace orva::demo
