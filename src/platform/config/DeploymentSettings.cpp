/*
 * Reads deployment settings from an INI-style file of [section] headers and "key = value" lines,
 * then lets environment variables override them. Each recognised "section.key" has a row in keys()
 * whose setter checks the text and stores it into a DeploymentSettings member. load() applies the
 * file's values, then the environment's, then checks that each required key was set by one of
 * them. setCurrent() makes a loaded copy process-wide for current() and installed() under one
 * mutex, while the naming (environment prefix, default database, module file name) is kept under
 * another.
 */
#include "platform/config/DeploymentSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/base/ModuleFolder.h"
#include "platform/base/Text.h"

namespace orva::config {
namespace {

// Returns a std::string copy because the setters take std::string.
std::string trim(std::string_view s) {
  return std::string(text::trim(s));
}

using Setter = std::function<std::optional<std::string>(DeploymentSettings&, const std::string&)>;

// Returns an error text when the value is not acceptable.
Setter text(std::string DeploymentSettings::*member) {
  // Free text is stored as given, empty text included.
  return [member](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
    s.*member = v;
    return std::nullopt;
  };
}

// Setter for a whole number within [min, max], stored into the given int member.
Setter integer(int DeploymentSettings::*member, int min, int max) {
  return [=](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole text must be one base-10 number in range: "" and "12x" fail, "+5" reads as 5.
    // Values reach the setters already trimmed.
    if (v.empty() || *end != '\0' || n < min || n > max)
      return "debe ser un entero entre " + std::to_string(min) + " y " + std::to_string(max);
    s.*member = static_cast<int>(n);
    return std::nullopt;
  };
}

Setter size(std::size_t DeploymentSettings::*member, int min, int max, std::size_t unit) {
  return [=](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < min || n > max)
      return "debe ser un entero entre " + std::to_string(min) + " y " + std::to_string(max);
    // The number is in the setting's unit: host.max_body_mb = 10 stores 10 * 1048576 = 10485760
    // bytes.
    s.*member = static_cast<std::size_t>(n) * unit;
    return std::nullopt;
  };
}

bool allOf(const std::string& v, int (*pred)(int)) {
  // The cast to unsigned char keeps bytes above 0x7F valid arguments for the <cctype> predicates.
  return std::all_of(v.begin(), v.end(), [&](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

// A comma-separated list of IP addresses.
Setter addressList(std::vector<std::string> DeploymentSettings::*member) {
  return [member](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
    std::vector<std::string> list;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ',')) {
      item = trim(item);
      if (item.empty()) continue;
      // Only the characters are checked (hex digits, dots and colons), not the shape of an
      // address.
      if (!std::all_of(item.begin(), item.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }))
        return "debe ser una lista de direcciones IP separadas por comas";
      list.push_back(item);
    }
    // The new list replaces the old one whole, so an environment variable replaces the file's list
    // rather than adding to it.
    s.*member = std::move(list);
    return std::nullopt;
  };
}

// One recognised key; a required key must be set by the file or by the environment.
struct KeySpec {
  const char* name;  // "section.key"
  Setter set;
  bool required;
};

// Built once on first use. Every name is lower case, matching what load() produces by lowering the
// section and key before findKey().
const std::vector<KeySpec>& keys() {
  static const std::vector<KeySpec> table = {
      {"host.listen",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         auto colon = v.rfind(':');
         if (colon == std::string::npos || colon == 0 || colon + 1 == v.size() ||
             !allOf(v.substr(colon + 1), ::isdigit))
           return "debe tener la forma HOST:PUERTO";
         s.listen = v;
         return std::nullopt;
       },
       false},
      {"host.threads", integer(&DeploymentSettings::hostThreads, 0, 512), false},
      {"host.workers", integer(&DeploymentSettings::hostWorkers, 1, 1024), false},
      {"host.queue", integer(&DeploymentSettings::hostQueue, 0, 100000), false},
      {"host.max_body_mb", size(&DeploymentSettings::maxBodyBytes, 1, 4096, 1u << 20), false},
      {"host.max_header_kb", size(&DeploymentSettings::maxHeaderBytes, 1, 1024, 1u << 10), false},
      {"host.request_timeout", integer(&DeploymentSettings::requestTimeoutSeconds, 1, 86400), false},
      {"host.max_connections", integer(&DeploymentSettings::maxConnections, 1, 1000000), false},
      {"host.head_timeout", integer(&DeploymentSettings::headTimeoutSeconds, 1, 3600), false},
      {"host.max_connections_per_address", integer(&DeploymentSettings::maxConnectionsPerAddress, 0, 1000000), false},
      {"settings_file.key",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         // isprint accepts only printable ASCII, space included.
         if (v.size() != 25 || !allOf(v, ::isprint)) return "debe ser un texto de 25 caracteres ASCII";
         s.settingsKey = v;
         return std::nullopt;
       },
       true},
      {"settings_file.iv",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         if (v.size() != 32 || !allOf(v, ::isxdigit)) return "debe tener 32 dígitos hexadecimales";
         s.settingsIv = v;
         return std::nullopt;
       },
       true},
      {"passwords.scramble_key",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         if (v.size() != 4 || !allOf(v, ::isdigit)) return "debe tener 4 dígitos decimales";
         s.scrambleKey = v;
         return std::nullopt;
       },
       true},
      {"database.engine",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         // Lowered before the check, so "MSSQL" is stored as "mssql".
         std::string e = text::toLower(v);
         if (e != "sqlite" && e != "mssql") return "debe ser sqlite o mssql";
         s.dbEngine = e;
         return std::nullopt;
       },
       false},
      {"database.folder", text(&DeploymentSettings::dbFolder), false},
      {"database.server", text(&DeploymentSettings::dbServer), false},
      {"database.database", text(&DeploymentSettings::dbDatabase), false},
      {"database.user", text(&DeploymentSettings::dbUser), false},
      {"database.password", text(&DeploymentSettings::dbPassword), false},
      {"database.login_timeout", integer(&DeploymentSettings::dbLoginTimeoutSeconds, 1, 600), false},
      {"database.query_timeout", integer(&DeploymentSettings::dbQueryTimeoutSeconds, 1, 3600), false},
      {"database.tds_version",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         static const char* const kVersions[] = {"7.0", "7.1", "7.2", "7.3", "7.4", "8.0"};
         // Matched exactly as written, with no case change.
         for (const char* k : kVersions)
           if (v == k) {
             s.dbTdsVersion = v;
             return std::nullopt;
           }
         return "debe ser 7.0, 7.1, 7.2, 7.3, 7.4 u 8.0";
       },
       false},
      {"api.max_rows", integer(&DeploymentSettings::apiMaxRows, 0, 2000000000), false},
      {"api.max_seconds", integer(&DeploymentSettings::apiMaxSeconds, 0, 86400), false},
      {"api.user", text(&DeploymentSettings::apiUser), false},
      {"api.password", text(&DeploymentSettings::apiPassword), false},
      {"enrolment.url_host", text(&DeploymentSettings::enrolmentUrlHost), false},
      {"enrolment.account_label", text(&DeploymentSettings::enrolmentAccountLabel), false},
      {"enrolment.account_email", text(&DeploymentSettings::enrolmentAccountEmail), false},
      {"mail.organisation", text(&DeploymentSettings::mailOrganisation), false},
      {"mail.connect_timeout", integer(&DeploymentSettings::mailConnectTimeoutSeconds, 1, 300), false},
      {"mail.send_timeout", integer(&DeploymentSettings::mailSendTimeoutSeconds, 1, 600), false},
      {"mail.ca_file", text(&DeploymentSettings::mailCaFile), false},
      {"sessions.unsigned_timeout", integer(&DeploymentSettings::unsignedSessionTimeoutSeconds, 10, 86400), false},
      {"sessions.unsigned_per_address", integer(&DeploymentSettings::unsignedSessionsPerAddress, 0, 100000), false},
      {"long_work.time_limit", integer(&DeploymentSettings::longWorkTimeLimitSeconds, 0, 86400), false},
      {"sessions.max_rows", integer(&DeploymentSettings::sessionMaxRows, 0, 2000000000), false},
      {"sessions.unsigned_max", integer(&DeploymentSettings::unsignedSessionsMax, 0, 1000000), false},
      {"sessions.queue", integer(&DeploymentSettings::sessionQueue, 0, 1000), false},
      {"audit.chain_key",
       [](DeploymentSettings& s, const std::string& v) -> std::optional<std::string> {
         // An empty value is accepted and stored; any other must have at least 16 characters.
         if (!v.empty() && v.size() < 16) return "debe tener 16 caracteres o más";
         s.auditChainKey = v;
         return std::nullopt;
       },
       false},
      {"audit.checkpoint_every", integer(&DeploymentSettings::auditCheckpointEvery, 1, 100000), false},
      {"proxy.trusted", addressList(&DeploymentSettings::trustedProxies), false},
      {"metrics.allow", addressList(&DeploymentSettings::metricsAddresses), false},
  };
  return table;
}

const KeySpec* findKey(const std::string& name) {
  for (const auto& k : keys())
    if (name == k.name) return &k;
  return nullptr;
}

std::string envName(const std::string& prefix, const std::string& key) {
  // With prefix "X_", the key "host.max_body_mb" becomes "X_HOST_MAX_BODY_MB".
  std::string n = prefix + text::toUpper(key);
  std::replace(n.begin(), n.end(), '.', '_');
  return n;
}

std::mutex gCurrentMutex;
// Empty until setCurrent(); current() and installed() read it under gCurrentMutex.
std::optional<DeploymentSettings> gCurrent;
std::mutex gNamingMutex;
// Under gNamingMutex. A function-local static: the module library sets the
// naming from a static initialiser of its own, which may run before this
// file's globals are constructed (a global here would then be reset to the
// defaults afterwards, and the environment overrides looked up under the
// wrong prefix).
DeploymentNaming& namingStorage() {
  static DeploymentNaming naming;
  return naming;
}

}  // namespace

void DeploymentSettings::setNaming(const DeploymentNaming& naming) {
  // The module file name is handed on before this lock is taken; ModuleFolder keeps it under its
  // own mutex.
  base::setModuleFileName(naming.moduleFileName);
  std::lock_guard lock(gNamingMutex);
  namingStorage() = naming;
}

DeploymentNaming DeploymentSettings::naming() {
  std::lock_guard lock(gNamingMutex);
  // Returns a copy, so callers keep no reference into the guarded storage.
  return namingStorage();
}

DeploymentSettings DeploymentSettings::load(const std::filesystem::path& file, const DeploymentNaming& naming) {
  const std::string where = file.string();
  // With ec, is_regular_file does not throw; a failure there counts as not a regular file.
  std::error_code ec;
  std::ifstream in(file, std::ios::binary);
  // A folder of that name opens but reads as nothing.
  if (!in || !std::filesystem::is_regular_file(file, ec))
    throw DeploymentError(where + ": no se puede leer el archivo de ajustes de despliegue");

  DeploymentSettings s;
  // The naming's default database is set before the file is read, so database.database from the
  // file or the environment overrides it.
  s.dbDatabase = naming.defaultDatabase;
  std::set<std::string> seen;
  std::string section, line;
  int lineNo = 0;
  // Every value, from the file or the environment, goes through its key's setter. The first
  // rejected value throws with its origin; an accepted one marks the key as seen.
  auto apply = [&](const KeySpec& spec, const std::string& value, const std::string& origin) {
    if (auto err = spec.set(s, value)) throw DeploymentError(origin + ": clave '" + spec.name + "' " + *err);
    seen.insert(spec.name);
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // Drops a UTF-8 byte order mark, and only at the start of the first line.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    std::string t = trim(line);
    // Blank lines and lines that start with ';' or '#' after trimming are comments. A ';' later in
    // a line stays part of the value.
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    // Errors raised for this line are reported as "file:line".
    std::string origin = where + ":" + std::to_string(lineNo);
    if (t.front() == '[') {
      if (t.back() != ']') throw DeploymentError(origin + ": sección mal escrita: " + t);
      // Section names are trimmed and lowered: "[ Host ]" gives "host", and "[]" gives an empty
      // section.
      section = text::toLower(trim(std::string_view(t).substr(1, t.size() - 2)));
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos) throw DeploymentError(origin + ": se esperaba 'clave = valor': " + t);
    // A key before any section becomes ".name", which matches no row and throws below.
    std::string key = section + "." + text::toLower(trim(std::string_view(t).substr(0, eq)));
    const KeySpec* spec = findKey(key);
    if (!spec) throw DeploymentError(origin + ": clave desconocida '" + key + "'");
    // Everything after the first '=' is the value, so a value may itself contain '='. A key
    // repeated in the file keeps its last value.
    apply(*spec, trim(std::string_view(t).substr(eq + 1)), origin);
  }
  // Runs after the whole file, so an environment variable wins over the file for the same key.
  for (const auto& spec : keys()) {
    std::string name = envName(naming.envPrefix, spec.name);
    // A variable that is set but empty still applies its empty value: text keys store it, numeric
    // keys reject it.
    if (const char* v = std::getenv(name.c_str())) apply(spec, trim(v), "variable de entorno " + name);
  }
  // Checked last, so a required key given only in the environment is accepted.
  for (const auto& spec : keys())
    if (spec.required && !seen.count(spec.name))
      throw DeploymentError(where + ": falta la clave obligatoria '" + spec.name + "'");
  return s;
}

const DeploymentSettings& DeploymentSettings::current() {
  std::lock_guard lock(gCurrentMutex);
  // Throws instead of returning defaults; installed() answers nullptr in the same case.
  if (!gCurrent) throw DeploymentError("los ajustes de despliegue no se cargaron al iniciar el módulo");
  return *gCurrent;
}

const DeploymentSettings* DeploymentSettings::installed() {
  std::lock_guard lock(gCurrentMutex);
  return gCurrent ? &*gCurrent : nullptr;
}

void DeploymentSettings::setCurrent(const DeploymentSettings& settings) {
  std::lock_guard lock(gCurrentMutex);
  // Stores a copy of the settings; a later call replaces it.
  gCurrent = settings;
}

}  // namespace orva::config
