// The report templates of the demo installation, stored in Cf_Reporte.
//
// The texts are copies of demo/templates/*.xml (a test keeps them equal):
// edit the XML file and run demo/templates/embed.py to refresh this file.
#pragma once

#include <string>

namespace orva::demo {

// The template stored for a report name such as "RepEntradasTempxPeriodo.fr3";
// empty when the demo has none.
std::string demoReportTemplate(const std::string& reportName);

}  // namespace orva::demo
