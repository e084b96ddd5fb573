// Deployment settings: the values an installation chooses for itself.
//
// They live in one file beside the module (named by DeploymentNaming), in sections of
// "key = value" lines, and each can be overridden by an environment variable
// <prefix><SECTION>_<KEY>, the prefix being the application's (see
// DeploymentNaming; for example APP_HOST_LISTEN). Secrets (the settings
// file's key and IV, the password-scrambling key, the default database
// password) are never literals of the source: they come from here.
//
// A loaded DeploymentSettings is a plain value; the process-wide instance is
// installed once when the module starts and only read afterwards, so any
// thread may read it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orva::config {

// A missing or malformed deployment file. what() is one line naming the file
// and, where there is one, the key.
class DeploymentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the application names for its deployment: the prefix of the
// environment variables that override the file's keys, the main database's
// name when the file gives none, the settings file inside the module folder
// and the module library's file name.
struct DeploymentNaming {
  std::string envPrefix = "APP_";
  std::string defaultDatabase = "main";
  std::string settingsFileName = "app.ini";
  std::string moduleFileName = "app.so";
};

struct DeploymentSettings {
  // [host]
  std::string listen = "127.0.0.1:8080";   // listen = HOST:PORT
  int hostThreads = 0;                     // threads = network threads of the host (0: one per core)
  int hostWorkers = 16;                    // workers = threads that run module work
  int hostQueue = 1024;                    // queue = requests waiting for a worker; beyond: 503
  std::size_t maxBodyBytes = 32u << 20;    // max_body_mb = largest request body (MiB)
  std::size_t maxHeaderBytes = 16u << 10;  // max_header_kb = request line + headers (KiB)
  int requestTimeoutSeconds = 60;          // request_timeout = idle or slow client limit (s)
  int maxConnections = 10000;              // max_connections = open connections; beyond: wait in the backlog
  int headTimeoutSeconds = 10;             // head_timeout = a request's line and headers must arrive within (s)
  int maxConnectionsPerAddress = 256;      // max_connections_per_address = per client address, IPv6 per /64 (0: no cap)

  // [settings_file] key and IV of the encrypted connection-settings file.
  std::string settingsKey;  // key = 25 ASCII characters (required)
  std::string settingsIv;   // iv = 32 hexadecimal digits (required)

  // [passwords] key of the scrambled passwords and one-time-code secrets.
  std::string scrambleKey;  // scramble_key = 4 decimal digits (required)

  // [database] engine and default connection parameters.
  std::string dbEngine = "sqlite";                    // engine = sqlite | mssql
  std::string dbFolder = "db";                        // folder = sqlite: folder of database files
  std::string dbServer;                               // server = mssql: host, host\instance or host,port
  std::string dbDatabase = naming().defaultDatabase;  // database = main database
  std::string dbUser;                                 // user
  std::string dbPassword;                             // password
  int dbLoginTimeoutSeconds = 15;                     // login_timeout (s)
  int dbQueryTimeoutSeconds = 120;                    // query_timeout = mssql: one statement's wait (s)
  std::string dbTdsVersion = "7.4";                   // tds_version = mssql with FreeTDS: protocol version

  // [api] bounds of the JSON API's stored statements, and its login.
  int apiMaxRows = 0;       // max_rows = most rows one answer may carry (0: no limit)
  int apiMaxSeconds = 0;    // max_seconds = longest a statement may run and be read (s; 0: no limit)
  std::string apiUser;      // user = mssql: login of the API's statements (read-only); empty: the main login
  std::string apiPassword;  // password = its password

  // [enrolment] one-time-code enrolment.
  std::string enrolmentUrlHost;
  std::string enrolmentAccountLabel;
  std::string enrolmentAccountEmail;

  // [mail]
  std::string mailOrganisation;        // organisation = name in mail footers
  int mailConnectTimeoutSeconds = 10;  // connect_timeout = TCP and TLS connection to the SMTP server (s)
  int mailSendTimeoutSeconds = 30;     // send_timeout = one whole send, connection included (s)
  std::string mailCaFile;              // ca_file = extra trusted certificates for SMTP over TLS (PEM)

  // [sessions] browser sessions that have not signed in yet.
  int unsignedSessionTimeoutSeconds = 300;  // unsigned_timeout = idle time before such a session ends (s)
  int unsignedSessionsPerAddress = 20;      // unsigned_per_address = at once per client address (0: no limit)
  // unsigned_max = at once in all (0: only the session limit); the oldest idle gives way
  int unsignedSessionsMax = 200;
  // [sessions] requests and rows of one session.
  int sessionQueue = 8;    // queue = requests waiting for their session's running one; beyond: "busy" answer
  int sessionMaxRows = 0;  // max_rows = most rows one session holds across its screens (0: no limit)

  // [long_work] browser work that runs long: staged loads and reports.
  int longWorkTimeLimitSeconds = 1800;  // time_limit = longest one load or report may run (s; 0: no limit)

  // [audit] the tamper-evident chain beside the activity and files logs.
  std::string auditChainKey;  // chain_key = HMAC key of the signed checkpoints (16 characters or more); empty: unsigned
  int auditCheckpointEvery = 16;  // checkpoint_every = lines between signed checkpoints

  // [proxy] reverse proxies in front of the host.
  std::vector<std::string> trustedProxies;  // trusted = their addresses, comma-separated: X-Forwarded-* believed

  // [metrics] the host's /metrics address.
  std::vector<std::string> metricsAddresses;  // allow = peer addresses that may read it, comma-separated; empty: off

  // Reads `file` and applies the environment overrides named by `naming`.
  // Throws DeploymentError.
  static DeploymentSettings load(const std::filesystem::path& file, const DeploymentNaming& naming);
  // The same with the process-wide naming.
  static DeploymentSettings load(const std::filesystem::path& file) { return load(file, naming()); }

  // The process-wide naming: set once by the application (and by the host
  // that serves it) before the first load; the defaults above until then.
  static void setNaming(const DeploymentNaming& naming);
  static DeploymentNaming naming();

  // The process-wide settings: the ones the module loaded when it started
  // (a module whose settings do not load does not start), never read again
  // nor replaced by defaults. Throws DeploymentError when none were
  // installed (code running outside a started module).
  static const DeploymentSettings& current();
  // The same, or nullptr outside a started module: for the layers that tools
  // also use with parameters of their own (the data layer).
  static const DeploymentSettings* installed();

  // Installs the process-wide settings: the module's start, tests and tools.
  static void setCurrent(const DeploymentSettings& settings);
};

}  // namespace orva::config
