/*
 * Produces the Ext JS snippets the views send to the browser. Fixed texts hide the message box,
 * unmask the page and show the empty-result notices. Builders make the processing box, the
 * load-time notice, control enabling, export progress and the download offers. File names and URLs
 * in the export offers go through jsString before they enter double-quoted script strings.
 */
#include "views/StagedViewScripts.h"

#include <cstdio>

namespace orva::views::scripts {
namespace {

// Text for a double-quoted script string.
std::string jsString(const std::string& s) {
  // Escapes only '"' and '\' with a backslash, so say "hi" becomes say \"hi\"; single quotes and
  // line breaks pass unchanged.
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const char* const kHideBox = "if(Ext && Ext.Msg && Ext.Msg.isVisible()){Ext.Msg.hide();}";
const char* const kHideMessage = "if(Ext.Msg && Ext.Msg.isVisible()) Ext.Msg.hide();";
const char* const kUnmask = "Ext.getBody().unmask();";
const char* const kFinalCleanup =
    "if(Ext&&Ext.getBody) Ext.getBody().unmask();if(Ext&&Ext.Msg&&Ext.Msg.isVisible()) Ext.Msg.hide();";
const char* const kNoRowsToast =
    "Ext.toast({html:\"No se encontraron registros para el período seleccionado.\", align:\"t\", "
    "slideInDuration:300});";
const char* const kExportNoData =
    "setTimeout(function(){Ext.Msg.alert(\"Exportación\",\"No hay datos para exportar.\");}, 10);";

std::string processingBox(const std::string& fechaHora) {
  return "Ext.Msg.show({  title: \"Procesando - " + fechaHora +
         "\",  message: \"Por favor espere mientras se preparan y se cargan resultados...\",  closable: "
         "false,  progress: false,  wait: true,  waitConfig: {interval: 200},  modal: true});";
}

// Polls the grid every 500 ms until it shows rows and its store is not loading; it then unmasks,
// hides the box and, 300 ms later, shows the total time. After 600 tries, about five minutes, it
// unmasks and shows a notice with the same time instead. gridJsName is inserted as script code,
// elapsed as unescaped text.
std::string loadTimeNotice(const std::string& gridJsName, const std::string& elapsed) {
  return "(function() {  var grid = " + gridJsName +
         ";  var intentos = 0;  var maxIntentos = 600;  var verificar = function() {    intentos++;    var view = "
         "grid.getView ? grid.getView() : null;    var nodes = view ? view.getNodes() : [];    var loading = "
         "grid.getStore().isLoading ? grid.getStore().isLoading() : false;    if (nodes.length > 0 && !loading) {      "
         "Ext.getBody().unmask();      if(Ext.Msg && Ext.Msg.isVisible()) Ext.Msg.hide();      "
         "setTimeout(function(){        Ext.Msg.alert(\"Proceso Completado\", \"Tiempo total: " +
         elapsed +
         "\");      }, 300);    } else if (intentos < maxIntentos) {      setTimeout(verificar, 500);    } else {      "
         "Ext.getBody().unmask();      if(Ext.Msg && Ext.Msg.isVisible()) Ext.Msg.hide();      "
         "Ext.Msg.alert(\"Aviso\", \"Proceso completado. Tiempo: " +
         elapsed + "\");    }  };  setTimeout(verificar, 500);})();";
}

std::string setDisabled(const std::string& controlJsName, bool disabled) {
  return controlJsName + (disabled ? ".setDisabled(true);" : ".setDisabled(false);");
}

// Formats into a 512-byte buffer, and snprintf cuts longer output short. Both numbers are always
// passed, so form may hold at most two %lld conversions, rows first and then part.
std::string progress(const std::string& form, std::int64_t rows, std::int64_t part) {
  char b[512];
  std::snprintf(b, sizeof b, form.c_str(), static_cast<long long>(rows), static_cast<long long>(part));
  return b;
}

// Shows an OK box 10 ms later, naming the file and linking the URL in a new tab.
std::string exportOffer(const std::string& name, const std::string& url) {
  return "setTimeout(function(){Ext.Msg.show({title:\"Exportación\", msg:\"El archivo CSV ha sido generado (" +
         jsString(name) + ").<br><a href='" + jsString(url) +
         "' target='_blank'>Descárgalo aquí</a>\", buttons: Ext.Msg.OK, icon: Ext.Msg.INFO});}, 10);";
}

std::string exportPartLink(const std::string& name, const std::string& url) {
  return "<a href='" + jsString(url) + "' target='_blank'>" + jsString(name) + "</a><br>";
}

// links is inserted unescaped after the count; the caller builds it from exportPartLink pieces,
// one per file.
std::string exportPartsOffer(std::size_t count, const std::string& links) {
  return "setTimeout(function(){Ext.Msg.show({title:\"Exportación\", msg:\"Se generaron " + std::to_string(count) +
         " archivos CSV (divididos por límite de filas de Excel):<br><br>" + links +
         "\", buttons: Ext.Msg.OK, icon: Ext.Msg.INFO});}, 10);";
}

}  // namespace orva::views::scripts
