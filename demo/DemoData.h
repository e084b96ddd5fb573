// The demo installation's data: the main database and the client (plant)
// databases of a module folder, with realistic data of a maquiladora that is
// reproducible from a seed, and the demo secrets (password key, user
// passwords, one-time-code secret, API keys) derived from the same seed.
//
// generateDemoDatabases writes every database in one transaction with
// prepared statements; --scale grows the declarations and their lines
// (1,000 declaration lines per unit of scale, half import, half export,
// spread over the plants). Not thread-safe: one call per folder at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace orva::demo {

inline constexpr const char* kMainDatabase = "ORVAP_main";
// Plants with a database file in the folder, in the order of Ca_ClienteBD.
inline const std::vector<std::string> kPlantDatabases = {"ORVAP_PlantaNorte", "ORVAP_PlantaSur"};
// Listed in Ca_ClienteBD but without a database file.
inline constexpr const char* kAbsentDatabase = "ORVAP_PlantaOeste";
// Present as a file but not listed: the model database that the list of
// present databases leaves out by name.
inline constexpr const char* kModelDatabase = "ORVAP_Modelo";
// Declaration lines (import plus export) per unit of --scale.
inline constexpr long kLinesPerScale = 1000;

struct DemoUser {
  std::string login;
  std::string name;
  std::string password;   // plain text
  std::string secretKey;  // Base32 one-time-code secret, empty for none
  bool active = true;     // false: Usu_Activo 'N'
  bool notices = false;   // Usu_AvisoEntradaWEB 'S'
};

struct DemoApiKey {
  std::string name;
  std::string key;
  std::string state;  // "activa", "activa con vencimiento", "inactiva", "vencida"
};

struct DemoSecrets {
  std::string scrambleKey;  // 4 decimal digits
  std::vector<DemoUser> users;
  std::vector<DemoApiKey> apiKeys;
};

// The secrets of the installation made from `seed`.
DemoSecrets deriveDemoSecrets(std::uint32_t seed);

struct DemoDataOptions {
  std::filesystem::path folder;  // existing folder that receives the .db files
  int scale = 1;
  std::uint32_t seed = 1;
  std::string today;                 // "yyyy-mm-dd": the day the data ends; empty: the local date
  std::ostream* progress = nullptr;  // progress lines for large scales; null: silent
  bool secondStep = false;           // the company requires the one-time code (Cli_MultiFactAutWEB 'S')
};

struct DemoDataSummary {
  std::map<std::string, long long> rows;  // "<database>.<table>" -> rows written
  long long declarationLines = 0;         // Di_PedimentoDet + De_PedimentoDet, all plants
};

// Writes ORVAP_main.db, one file per plant and the model database into
// options.folder. Throws std::runtime_error (one line, with the engine's
// message) when a file exists already or cannot be written.
DemoDataSummary generateDemoDatabases(const DemoDataOptions& options, const DemoSecrets& secrets);

}  // namespace orva::demo
