#include "app/InstallationCheck.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <memory>

#include "app/Deployment.h"
#include "platform/base/ModuleFolder.h"
#include "platform/base/Text.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/report/Template.h"
#include "server/ConnectionSettingsFile.h"

namespace orva::app {
namespace fs = std::filesystem;
using config::DeploymentNaming;
namespace {

// Tables of the main database that the sign-in, the API, the reports screen
// and the session read.
constexpr const char* kMainTables[] = {"Ca_Usuario", "Ca_Cliente",         "Ca_ClienteTransmision", "Ca_ClienteBD",
                                       "Cf_APIKeys", "Cf_ReporteClasif",   "Ca_Consulta",           "Ca_ConsultaParam",
                                       "Cf_Reporte", "Cf_ReporteParametro"};
// Tables of every client database that the screens read.
constexpr const char* kClientTables[] = {"Ca_Parte", "Di_Pedimento", "Di_PedimentoDet", "De_Pedimento",
                                         "De_PedimentoDet"};
// The period reports of the reports screen.
constexpr const char* kReportTemplates[] = {"RepEntradasTempxPeriodo.fr3", "RepSalidasTempxPeriodo.fr3",
                                            "RepSaldoImpTempxPeriodo.fr3"};

std::string message(const std::exception& e) {
  return e.what();
}

// A file can be created, written and removed in `folder`.
std::string writeProblem(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "no existe";
  const fs::path probe = folder / (".comprobacion-" + std::to_string(::getpid()));
  {
    std::ofstream out(probe, std::ios::binary);
    out << "ok";
    out.close();
    if (!out) {
      fs::remove(probe, ec);
      return "no se puede escribir";
    }
  }
  if (!fs::remove(probe, ec) || ec) return "no se puede borrar un archivo creado";
  return {};
}

std::unique_ptr<db::Connection> connect(const server::ConnectionSettings& s, const std::string& database) {
  auto connection = std::make_unique<db::Connection>(std::vector<std::string>{
      "DriverID=MSSQL",
      "Server=" + s.server,
      "Database=" + database,
      "User_Name=" + s.user,
      "Password=" + s.password,
  });
  connection->open();
  return connection;
}

// The tables of `names` that a one-row read fails on, with the first error.
std::string missingTables(db::Connection& connection, const char* const* names, size_t count) {
  std::string missing;
  for (size_t i = 0; i < count; ++i) {
    try {
      db::Query q(&connection);
      q.open(std::string("SELECT TOP 1 * FROM ") + names[i]);
    } catch (const std::exception&) {
      missing += (missing.empty() ? "" : ", ") + std::string(names[i]);
    }
  }
  return missing;
}

// The procedure an EXEC entry of the API's catalogue names ("EXEC dbo.P @A"
// gives "dbo.P"); empty for any other statement.
std::string procedureOf(std::string_view statement) {
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < statement.size() && std::isspace(static_cast<unsigned char>(statement[at]))) ++at;
  };
  auto word = [&] {
    const std::size_t from = at;
    while (at < statement.size() && !std::isspace(static_cast<unsigned char>(statement[at])) && statement[at] != ';')
      ++at;
    return statement.substr(from, at - from);
  };
  skipBlanks();
  const std::string first = text::toUpper(word());
  if ((first != "EXEC" && first != "EXECUTE") || at >= statement.size() || statement[at] != ' ') return {};
  skipBlanks();
  return std::string(word());
}

// What the API's own login ([api] user) lacks to run the procedures of the
// catalogue's EXEC entries on SQL Server: EXECUTE on each, and, for those that
// run with the caller's rights (the demo's procedures create, fill and drop
// their scratch tables through dynamic SQL), CREATE TABLE and ALTER and
// INSERT on the schema dbo. Empty when nothing is missing.
std::string apiLoginGaps(db::Connection& api, const std::vector<std::string>& procedures) {
  std::string gaps;
  auto gap = [&](const std::string& g) { gaps += (gaps.empty() ? "" : "; ") + g; };
  bool callerRights = false;
  for (const std::string& procedure : procedures) {
    db::Query q(&api);
    q.setSQL(
        "SELECT HAS_PERMS_BY_NAME(:Proc, 'OBJECT', 'EXECUTE') AS Ejecuta, "
        "(SELECT m.execute_as_principal_id FROM sys.sql_modules m WHERE m.object_id = OBJECT_ID(:Proc)) AS Como");
    q.paramByName("Proc").setAsString(procedure);
    q.open();
    if (q.fieldByName("Ejecuta").isNull() || q.fieldByName("Ejecuta").asInt64() != 1)
      gap("EXECUTE en " + procedure);
    else if (q.fieldByName("Como").isNull())
      callerRights = true;  // runs its dynamic statements with the login's own rights
  }
  if (!callerRights) return gaps;
  db::Query q(&api);
  q.open(
      "SELECT HAS_PERMS_BY_NAME(NULL, 'DATABASE', 'CREATE TABLE') AS CreaTablas, "
      "HAS_PERMS_BY_NAME('dbo', 'SCHEMA', 'ALTER') AS Altera, HAS_PERMS_BY_NAME('dbo', 'SCHEMA', 'INSERT') AS Inserta");
  if (q.fieldByName("CreaTablas").asInt64() != 1) gap("CREATE TABLE en la base de datos");
  if (q.fieldByName("Altera").asInt64() != 1) gap("ALTER en el esquema dbo");
  if (q.fieldByName("Inserta").asInt64() != 1) gap("INSERT en el esquema dbo");
  return gaps;
}

// The checks in the order they run, sharing what each learns: the
// deployment settings, the connection settings, the main database and the
// client databases it lists. One instance per run.
class InstallationChecker {
 public:
  InstallationChecker(const fs::path& moduleFolder, const std::string& moduleFileName)
      : folder_(fs::absolute(moduleFolder)), library_(folder_ / moduleFileName) {}

  std::vector<CheckLine> run() {
    if (!loadDeploymentSettings()) return std::move(out_);  // nothing else can be read without them
    base::setModulePath(library_);
    checkModuleLibrary();
    const bool settingsOk = readConnectionSettings();
    openMainDatabase(settingsOk);
    if (main_) {
      checkMainTables();
      checkReportTemplates();
      listClientDatabases();
      if (!settings_.apiUser.empty()) checkApiLogin();
    }
    checkClientDatabases();
    checkWritableFolders();
    checkBrowserClient();
    return std::move(out_);
  }

 private:
  bool add(std::string subject, bool ok, std::string detail) {
    out_.push_back({std::move(subject), ok ? CheckLine::Ok : CheckLine::Failed, std::move(detail)});
    return ok;
  }
  void notice(std::string subject, std::string detail) {
    out_.push_back({std::move(subject), CheckLine::Notice, std::move(detail)});
  }

  bool loadDeploymentSettings() {
    try {
      const DeploymentNaming naming = deploymentNaming();
      config::DeploymentSettings::setNaming(naming);
      const fs::path file = folder_ / naming.settingsFileName;
      settings_ = config::DeploymentSettings::load(file);
      config::DeploymentSettings::setCurrent(settings_);
      return add("Ajustes de despliegue", true, file.string());
    } catch (const std::exception& e) {
      return add("Ajustes de despliegue", false, message(e));
    }
  }

  void checkModuleLibrary() {
    std::error_code ec;
    if (fs::is_regular_file(library_, ec))  // follows a link
      add("Módulo", true, library_.string());
    else
      add("Módulo", false, library_.string() + (fs::is_symlink(library_, ec) ? " es un enlace roto" : " no existe"));
  }

  // Connection settings: the encrypted file, or the plain file that the first
  // start encrypts, or none (the deployment settings' [database] values).
  // False when the file there cannot be read.
  bool readConnectionSettings() {
    connection_ = {settings_.dbDatabase, settings_.dbServer, settings_.dbUser, settings_.dbPassword};
    const fs::path plain = fs::path(library_).replace_extension(".cfg");
    const fs::path encrypted = fs::path(library_).replace_extension(".enc");
    std::error_code ec;
    bool ok = true;
    try {
      if (fs::exists(encrypted, ec)) {
        bool undecryptable = false;
        server::readSettingsFile(encrypted, {settings_.settingsKey, settings_.settingsIv}, connection_, &undecryptable);
        ok = add("Archivo de conexión", !undecryptable,
                 undecryptable ? encrypted.string() + " no se descifra con la clave de [settings_file]"
                               : encrypted.string() + " se descifra");
        if (fs::exists(plain, ec))
          add("Archivo de conexión en claro", false,
              plain.string() + " sigue junto al cifrado: el módulo lo ignora y no lo borra; bórrelo");
      } else if (fs::exists(plain, ec)) {
        std::ifstream in(plain, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        server::parseSettingsText(server::decodePlainText(bytes), connection_);
        add("Archivo de conexión", true, plain.string() + " en claro; el primer arranque lo cifra y lo borra");
      } else {
        add("Archivo de conexión", true, "no hay; se usan los valores de [database]");
      }
    } catch (const std::exception& e) {
      ok = add("Archivo de conexión", false, message(e));
    }
    if (connection_.database.empty()) connection_.database = settings_.dbDatabase;
    return ok;
  }

  void openMainDatabase(bool settingsOk) {
    if (!settingsOk) {
      add("Base de datos principal", false, "no se comprueba sin el archivo de conexión");
      return;
    }
    try {
      main_ = connect(connection_, connection_.database);
      add("Base de datos principal", true, connection_.database + " abre");
    } catch (const std::exception& e) {
      add("Base de datos principal", false, connection_.database + ": " + message(e));
    }
  }

  void checkMainTables() {
    const std::string missing = missingTables(*main_, kMainTables, std::size(kMainTables));
    add("Tablas de la base principal", missing.empty(),
        missing.empty() ? "presentes" : "faltan o no se leen: " + missing);
  }

  void checkReportTemplates() {
    std::string templates;
    for (const char* name : kReportTemplates) {
      std::string problem;
      try {
        db::Query q(main_.get());
        q.setSQL("SELECT Rep_Plantilla FROM Cf_Reporte WHERE Rep_FormaTag = 45 AND Rep_NombreRpt = :Nombre");
        q.paramByName("Nombre").setAsString(name);
        q.open();
        if (q.eof() || q.fieldByName("Rep_Plantilla").asString().empty())
          problem = "no está";
        else
          report::Template::parse(q.fieldByName("Rep_Plantilla").asString());
      } catch (const std::exception& e) {
        problem = message(e);
      }
      if (!problem.empty()) templates += (templates.empty() ? "" : "; ") + std::string(name) + ": " + problem;
    }
    add("Plantillas de reporte", templates.empty(), templates.empty() ? "las tres se leen" : templates);
  }

  void listClientDatabases() {
    try {
      db::Query q(main_.get());
      q.open("SELECT Cli_NombreBD FROM Ca_ClienteBD");
      for (; !q.eof(); q.next()) clients_.push_back(q.fieldByName("Cli_NombreBD").asString());
      // The screens read the listed databases that exist on the server and
      // skip the others; the same statement tells which exist.
      q.open(
          "SELECT name AS database_name FROM master..sysdatabases WHERE name LIKE 'ORVAP_%' "
          "AND name NOT LIKE 'ORVAP_Modelo%'");
      for (; !q.eof(); q.next()) existing_.push_back(q.fieldByName("database_name").asString());
    } catch (const std::exception& e) {
      add("Bases de datos de cliente", false, message(e));
    }
  }

  // The API's own login, where the deployment gives one.
  void checkApiLogin() {
    std::vector<std::string> procedures;
    try {
      db::Query q(main_.get());
      q.open("SELECT Cos_SQL FROM Ca_Consulta WHERE Cos_FormaTag = 53");
      for (; !q.eof(); q.next())
        if (std::string p = procedureOf(q.fieldByName("Cos_SQL").asString()); !p.empty()) procedures.push_back(p);
    } catch (const std::exception& e) {
      add("Inicio de sesión de la API", false, message(e));
    }
    if (main_->engineKind() == db::EngineKind::Sqlite) {
      notice("Inicio de sesión de la API", "[api] user no se usa con el motor integrado; sus consultas EXEC (" +
                                               std::to_string(procedures.size()) +
                                               ") corren en una conexión propia de la API");
      return;
    }
    try {
      server::ConnectionSettings api = connection_;
      api.user = settings_.apiUser;
      api.password = settings_.apiPassword;
      auto apiConnection = connect(api, connection_.database);
      const std::string gaps = apiLoginGaps(*apiConnection, procedures);
      add("Inicio de sesión de la API", gaps.empty(),
          gaps.empty() ? settings_.apiUser + " abre y puede ejecutar los procedimientos de las " +
                             std::to_string(procedures.size()) + " consultas EXEC de la API"
                       : settings_.apiUser + " no tiene los permisos que piden las consultas EXEC de la API: " + gaps +
                             " (docs/SQLSERVER.md)");
    } catch (const std::exception& e) {
      add("Inicio de sesión de la API", false, settings_.apiUser + ": " + message(e));
    }
  }

  void checkClientDatabases() {
    for (const std::string& name : clients_) {
      if (std::find_if(existing_.begin(), existing_.end(),
                       [&](const std::string& e) { return text::iequals(e, name); }) == existing_.end()) {
        notice("Base de datos " + name, "no existe en el servidor; las pantallas la omiten");
        continue;
      }
      try {
        auto client = connect(connection_, name);
        const std::string missing = missingTables(*client, kClientTables, std::size(kClientTables));
        add("Base de datos " + name, missing.empty(),
            missing.empty() ? "abre y tiene sus tablas" : "faltan: " + missing);
      } catch (const std::exception& e) {
        add("Base de datos " + name, false, message(e));
      }
    }
  }

  // Folders the module writes to.
  void checkWritableFolders() {
    for (const char* sub : {"files", "temp"}) {
      const std::string problem = writeProblem(folder_ / sub);
      add(std::string("Carpeta ") + sub + "/", problem.empty(), problem.empty() ? "se puede escribir" : problem);
    }
    // The second sign-in step records enrolments and used codes in state/; the
    // module makes it when it may write the folder, so a missing one is only a
    // notice, while one it cannot write stops every second step.
    std::error_code ec;
    if (!fs::exists(folder_ / "state", ec)) {
      notice("Carpeta state/",
             "no existe: créela, escribible por la cuenta del servicio, si la empresa pide el segundo paso "
             "(código de un solo uso)");
    } else {
      const std::string problem = writeProblem(folder_ / "state");
      add("Carpeta state/", problem.empty(), problem.empty() ? "se puede escribir" : problem);
    }
  }

  // The browser client the module serves.
  void checkBrowserClient() {
    std::error_code ec;
    const fs::path client = folder_ / "files" / "ui";
    const bool present = fs::is_regular_file(client / "orva.js", ec) && fs::is_regular_file(client / "orva.css", ec);
    add("Cliente del navegador", present,
        present ? client.string() : client.string() + " no tiene orva.js y orva.css (el cliente compilado)");
  }

  const fs::path folder_;
  const fs::path library_;
  std::vector<CheckLine> out_;
  config::DeploymentSettings settings_;
  server::ConnectionSettings connection_;
  std::unique_ptr<db::Connection> main_;
  std::vector<std::string> clients_, existing_;  // listed client databases; databases on the server
};

}  // namespace

std::vector<CheckLine> checkInstallation(const fs::path& moduleFolder, const std::string& moduleFileName) {
  return InstallationChecker(moduleFolder, moduleFileName).run();
}

}  // namespace orva::app
