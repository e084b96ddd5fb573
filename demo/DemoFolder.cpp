#include "demo/DemoFolder.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "demo/DemoData.h"
#include "platform/base/CommittedFile.h"

namespace orva::demo {
namespace fs = std::filesystem;
namespace {

// Secrets of a demo installation are drawn from the system's random source,
// so no two demo folders share a key and no key is part of the source.
std::string randomText(std::random_device& rd, const std::string& alphabet, size_t length) {
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (size_t i = 0; i < length; ++i) out.push_back(alphabet[pick(rd)]);
  return out;
}

// Settings readable by the service's group (as docs/DEPLOYMENT.md has
// orva.ini); secrets (passwords in the clear) by the service account alone.
constexpr mode_t kGroupReadable = 0640;
constexpr mode_t kOwnerOnly = 0600;

// Writes `file` completely under a temporary name, then renames it: an
// interrupted creation leaves no half file under the final name.
void writeFile(const fs::path& file, const std::string& text, mode_t mode) {
  try {
    base::CommittedFile out(file);
    out.write(text);
    if (::chmod(out.temporaryPath().c_str(), mode) != 0)
      throw std::runtime_error("no se puede fijar el modo de " + file.string());
    out.commit();
  } catch (const base::FileWriteError& e) {
    throw std::runtime_error(std::string("no se puede escribir ") + file.string() + ": " + e.what());
  }
}

std::string accessText(const DemoOptions& options, const DemoSecrets& secrets) {
  std::string out =
      "; Accesos de la instalación de demostración (semilla " + std::to_string(options.seed) +
      ").\n"
      "; Las contraseñas se guardan cifradas en Ca_Usuario con la clave [passwords] scramble_key de orva.ini.\n"
      "[usuarios]\n";
  for (const DemoUser& u : secrets.users) {
    out += "; " + u.name;
    if (!u.active) out += " (inactivo)";
    if (u.notices) out += " (con aviso de entrada)";
    if (!u.secretKey.empty()) out += " (con secreto de códigos de un solo uso)";
    out += "\n" + u.login + " = " + u.password + "\n";
  }
  out += "\n; Secretos Base32 para la aplicación de autenticación\n[secretos]\n";
  for (const DemoUser& u : secrets.users)
    if (!u.secretKey.empty()) out += u.login + " = " + u.secretKey + "\n";
  out += "\n; Llaves de la API (cabecera X-API-Key o parámetro apikey)\n[apikeys]\n";
  for (const DemoApiKey& k : secrets.apiKeys)
    out += "; " + k.name + " (" + k.state + ")\n" + k.name + " = " + k.key + "\n";
  return out;
}

}  // namespace

namespace {

// Writes the whole installation into `dir`, which exists and is empty.
void buildDemoFolder(const DemoOptions& options, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "files", ec);
  if (!ec) fs::create_directories(dir / "temp", ec);
  if (!ec) fs::create_directories(dir / "db", ec);
  if (!ec) fs::create_directories(dir / "state", ec);  // the sign-in's own record
  if (ec) throw std::runtime_error("no se puede crear la carpeta " + dir.string() + ": " + ec.message());
  fs::create_symlink(fs::absolute(options.moduleLibrary), dir / options.moduleLibrary.filename(), ec);
  if (ec) throw std::runtime_error("no se puede enlazar el módulo en " + dir.string() + ": " + ec.message());
  // The browser client, served under /ui/assets/ from files/ui.
  if (!options.webAssets.empty() && fs::is_directory(options.webAssets, ec)) {
    fs::create_directory_symlink(fs::absolute(options.webAssets), dir / "files" / "ui", ec);
    if (ec) throw std::runtime_error("no se puede enlazar el cliente web en " + dir.string() + ": " + ec.message());
  }

  const DemoSecrets secrets = deriveDemoSecrets(options.seed);
  std::random_device rd;
  const std::string printable = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  writeFile(dir / "orva.ini",
            "; Ajustes de despliegue de la instalación de demostración.\n"
            "[host]\n"
            "listen = 127.0.0.1:8080\n"
            "\n"
            "; /metrics para el servidor de monitoreo de esta misma máquina\n"
            "[metrics]\n"
            "allow = 127.0.0.1\n"
            "\n"
            "[settings_file]\n"
            "key = " +
                randomText(rd, printable, 25) +
                "\n"
                "iv = " +
                randomText(rd, "0123456789ABCDEF", 32) +
                "\n"
                "\n"
                "[passwords]\n"
                "scramble_key = " +
                secrets.scrambleKey +
                "\n"
                "\n"
                "[database]\n"
                "engine = sqlite\n"
                "folder = db\n"
                "database = ORVAP_main\n"
                "\n"
                "[api]\n"
                "max_rows = 500000\n"
                "max_seconds = 60\n"
                "\n"
                "[enrolment]\n"
                "url_host = orva.demo.local\n"
                "account_label = ORVA Pradel 24 Demo\n"
                "account_email = cumplimiento@demo.local\n"
                "\n"
                "[mail]\n"
                "organisation = Manufacturas Demo del Norte\n"
                "\n"
                "; Firma de los puntos de control de la cadena de los registros (orva-host --verify-log).\n"
                "[audit]\n"
                "chain_key = " +
                randomText(rd, "0123456789abcdef", 64) + "\n",
            kGroupReadable);
  // The first start encrypts this file into orva.enc and deletes it.
  writeFile(dir / "orva.cfg",
            "[NOMBRE BD: ORVAP_main]\r\n"
            "[SERVIDOR SQL: db]\r\n"
            "[USUARIO CNX: demo]\r\n"
            "[PASSWORD CNX: " +
                randomText(rd, printable, 12) + "]\r\n",
            kOwnerOnly);

  DemoDataOptions data;
  data.folder = dir / "db";
  data.scale = options.scale;
  data.seed = options.seed;
  data.today = options.today;
  data.secondStep = options.secondStep;
  data.progress = options.progress ? options.progress : &std::cerr;
  generateDemoDatabases(data, secrets);
  writeFile(dir / "DEMO-ACCESS.txt", accessText(options, secrets), kOwnerOnly);
}

}  // namespace

void createDemoFolder(const DemoOptions& options) {
  fs::path dir = fs::absolute(options.folder).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();  // "demo/"
  std::error_code ec;
  const bool existed = fs::exists(dir, ec);
  if (existed && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw std::runtime_error("la carpeta " + options.folder.string() + " ya existe y no está vacía; no se sobrescribe");
  if (!fs::exists(options.moduleLibrary, ec))
    throw std::runtime_error("no se encuentra el módulo compilado " + options.moduleLibrary.string());

  // The installation is built beside its final place and renamed into it at
  // the end, so that an interrupted run (an error, Ctrl+C, kill -9) never
  // leaves a half-built folder under the final name: the host would serve it
  // and the next run would refuse it. A left-over from an interrupted run is
  // removed first.
  const fs::path staging = dir.parent_path() / ("." + dir.filename().string() + ".creando");
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) throw std::runtime_error("no se puede crear la carpeta " + staging.string() + ": " + ec.message());
  try {
    buildDemoFolder(options, staging);
    if (existed) fs::remove(dir);  // empty, checked above
    fs::rename(staging, dir);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(staging, ec);
    throw std::runtime_error("no se puede crear la carpeta " + options.folder.string() + ": " + e.code().message());
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
}

}  // namespace orva::demo
