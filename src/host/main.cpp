// orva-host: serves the module of a module folder over HTTP, or creates a demo
// module folder.
//
//   orva-host --init-demo DIR [--scale N] [--seed S]
//   orva-host DIR [--listen HOST:PORT]
//   orva-host --check DIR
//   orva-host --reset-otp DIR LOGIN
//   orva-host --verify-log DIR
//   orva-host --help | --version
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/Deployment.h"
#include "app/InstallationCheck.h"
#include "app/LogAudit.h"
#include "demo/DemoFolder.h"
#include "platform/config/DeploymentSettings.h"
#include "platform/isapi/http/ExtensionModule.h"
#include "platform/isapi/http/HttpHost.h"
#include "signin/OneTimeCodeRecord.h"

#ifndef ORVA_VERSION
#define ORVA_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;
using orva::config::DeploymentSettings;

namespace {

// The module library's file name, as the application names it.
std::string moduleFileName() {
  return orva::app::deploymentNaming().moduleFileName;
}
// The deployment settings file's name inside a module folder.
std::string settingsFileName() {
  return orva::app::deploymentNaming().settingsFileName;
}
// New files rw-r----- and folders rwxr-x---, as docs/DEPLOYMENT.md lists them.
constexpr mode_t kFileCreationMask = 027;

void usage(std::ostream& out) {
  out << "Uso:\n"
         "  orva-host --init-demo DIR [--scale N] [--seed S]   crea una carpeta de módulo de demostración\n"
         "  orva-host DIR [--listen HOST:PUERTO]               sirve el módulo de la carpeta DIR\n"
         "  orva-host --check DIR                              comprueba la carpeta DIR sin servirla\n"
         "  orva-host --reset-otp DIR USUARIO                  el próximo inicio de sesión de USUARIO vuelve a\n"
         "                                                     mostrar el código QR de inscripción (segundo paso)\n"
         "  orva-host --verify-log DIR                         comprueba que los registros de actividad y de\n"
         "                                                     archivos no se cambiaron (su cadena de hashes)\n"
         "  orva-host --help | --version\n";
}

int fail(const std::string& line) {
  std::cerr << "orva-host: " << line << std::endl;
  return 1;
}

bool splitListen(const std::string& text, std::string& host, unsigned short& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  try {
    size_t used = 0;
    int p = std::stoi(text.substr(colon + 1), &used);
    if (used != text.size() - colon - 1 || p < 0 || p > 65535) return false;
    port = static_cast<unsigned short>(p);
  } catch (...) {
    return false;
  }
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

fs::path executableFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

int serve(const fs::path& dir, const std::string& listenOverride) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("la carpeta del módulo no existe: " + dir.string());
  fs::path moduleFolder = fs::absolute(dir);
  DeploymentSettings settings;
  try {
    DeploymentSettings::setNaming(orva::app::deploymentNaming());
    settings = DeploymentSettings::load(moduleFolder / settingsFileName());
  } catch (const orva::config::DeploymentError& e) {
    return fail(e.what());
  }
  orva::isapi::HostOptions options;
  if (!splitListen(listenOverride.empty() ? settings.listen : listenOverride, options.address, options.port))
    return fail("dirección de escucha inválida: " + listenOverride + " (se espera HOST:PUERTO)");
  options.serverName = "orva-host";
  options.networkThreads = settings.hostThreads;
  options.workers = settings.hostWorkers;
  options.queue = settings.hostQueue;
  options.maxBodyBytes = settings.maxBodyBytes;
  options.maxHeaderBytes = settings.maxHeaderBytes;
  options.requestTimeoutSeconds = settings.requestTimeoutSeconds;
  options.maxConnections = settings.maxConnections;
  options.headTimeoutSeconds = settings.headTimeoutSeconds;
  options.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
  // Behind a reverse proxy every connection comes from the proxy.
  options.uncappedAddresses = settings.trustedProxies;
  options.metricsAddresses = settings.metricsAddresses;
  options.metricsPrefix = "orva";
  options.routeClasses = {{"/api/", "api"}, {"/ui/assets/", "assets"}, {"/ui/", "ui"}, {"/files/", "files"}};

  // The module finds its folder from the path it was loaded by; chdir keeps
  // relative paths of the module folder meaningful too.
  if (chdir(moduleFolder.c_str()) != 0) return fail("no se puede entrar en la carpeta " + moduleFolder.string());
  try {
    orva::isapi::ExtensionModule module(moduleFolder / moduleFileName());
    orva::isapi::HttpHost host(options, module);
    host.listen();
    std::string shown = options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address;
    std::cout << "orva-host " << ORVA_VERSION << " (" << module.description() << ") escuchando en http://" << shown
              << ":" << host.port() << "/" << std::endl;
    host.run();
    std::cout << "orva-host: detenido" << std::endl;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

// One line per check, then the verdict; 0 when every check passed.
int check(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("la carpeta del módulo no existe: " + dir.string());
  int failed = 0;
  for (const orva::app::CheckLine& line : orva::app::checkInstallation(dir, moduleFileName())) {
    static const char* const kMarks[] = {"[ OK ]  ", "[AVISO] ", "[FALLA] "};
    std::cout << kMarks[line.verdict] << line.subject << ": " << line.detail << "\n";
    if (line.verdict == orva::app::CheckLine::Failed) ++failed;
  }
  if (failed == 0)
    std::cout << "Instalación correcta: se puede servir." << std::endl;
  else
    std::cout << failed << (failed == 1 ? " comprobación falló." : " comprobaciones fallaron.") << std::endl;
  return failed == 0 ? 0 : 1;
}

// Forgets LOGIN's confirmed enrolment of the one-time code (and its used
// codes) in the module folder DIR.
int resetOtp(const fs::path& dir, const std::string& login) {
  std::error_code ec;
  if (!fs::is_regular_file(dir / settingsFileName(), ec))
    return fail("no es una carpeta de módulo (falta " + settingsFileName() + "): " + dir.string());
  if (login.empty()) return fail("falta el usuario");
  const orva::signin::OneTimeCodeRecord record(fs::absolute(dir));
  if (!fs::exists(record.file(), ec)) {
    std::cout << "orva-host: " << login << " no tenía inscripción del segundo paso; nada que reiniciar." << std::endl;
    return 0;
  }
  // Files the database makes beside the record must stay the service's: run
  // as the record's owner (the service account), not as another user.
  struct stat info {};
  if (::stat(record.file().c_str(), &info) == 0 && info.st_uid != ::geteuid())
    return fail("ejecute el comando como el dueño de " + record.file().string() + " (la cuenta del servicio)");
  try {
    if (!record.reset(login)) {
      std::cout << "orva-host: " << login << " no tenía inscripción del segundo paso; nada que reiniciar." << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::cout << "orva-host: inscripción del segundo paso de " << login
            << " reiniciada: su próximo inicio de sesión mostrará el código QR." << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // What the host and its module create (settings, databases, logs, exports,
  // session caches) is for the service account and its group: never for
  // every user of the machine, whatever umask the host was started with.
  ::umask(kFileCreationMask);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    usage(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    usage(std::cout);
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "orva-host " << ORVA_VERSION << std::endl;
    return 0;
  }
  if (args[0] == "--check") {
    if (args.size() != 2) return fail("uso: --check DIR");
    return check(args[1]);
  }
  if (args[0] == "--reset-otp") {
    if (args.size() != 3) return fail("uso: --reset-otp DIR USUARIO");
    return resetOtp(args[1], args[2]);
  }
  if (args[0] == "--verify-log") {
    if (args.size() != 2) return fail("uso: --verify-log DIR");
    std::error_code ec;
    if (!fs::is_directory(args[1], ec)) return fail("la carpeta del módulo no existe: " + args[1]);
    return orva::app::verifyLogs(fs::absolute(args[1]), std::cout);
  }
  if (args[0] == "--init-demo") {
    if (args.size() < 2) return fail("falta la carpeta: --init-demo DIR");
    orva::demo::DemoOptions demo;
    demo.folder = args[1];
    for (size_t i = 2; i < args.size(); i += 2) {
      if (i + 1 >= args.size()) return fail("falta el valor de " + args[i]);
      try {
        if (args[i] == "--scale")
          demo.scale = std::stoi(args[i + 1]);
        else if (args[i] == "--seed")
          demo.seed = std::stoul(args[i + 1]);
        else
          return fail("opción desconocida: " + args[i]);
      } catch (...) {
        return fail("valor inválido para " + args[i] + ": " + args[i + 1]);
      }
    }
    if (demo.scale < 1) return fail("--scale debe ser 1 o mayor");
    // A demo whose company asks for the one-time code after the password.
    if (const char* v = std::getenv("ORVA_DEMO_SECOND_STEP"))
      demo.secondStep = std::string(v) == "1" || std::string(v) == "S";
    demo.moduleLibrary = executableFolder() / moduleFileName();
#ifdef ORVA_WEB_DIST
    demo.webAssets = ORVA_WEB_DIST;
#endif
    try {
      orva::demo::createDemoFolder(demo);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    std::cout << "orva-host: carpeta de demostración creada en " << demo.folder.string() << std::endl;
    return 0;
  }
  std::string listen;
  fs::path dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--listen") {
      if (i + 1 >= args.size()) return fail("falta el valor de --listen");
      listen = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return fail("opción desconocida: " + args[i]);
    } else if (dir.empty()) {
      dir = args[i];
    } else {
      return fail("sobra el argumento: " + args[i]);
    }
  }
  if (dir.empty()) return fail("falta la carpeta del módulo");
  return serve(dir, listen);
}
