/*
 * Turns a schema written as plain text into table, column and index definitions, and renders them
 * as CREATE scripts for the embedded SQLite engine or for SQL Server. The text is parsed once, on
 * first use, into a static Schema that every public reader (schemaTables, schemaIndexes, tablesOf)
 * returns by reference. schemaScript builds one CREATE TABLE per table of the requested database
 * kind, then one CREATE INDEX per index whose table belongs to that kind. mssqlInstallScript wraps
 * those scripts in a CREATE DATABASE / USE pair per database and appends the T-SQL procedures that
 * fill each user's scratch tables.
 */
#include "demo/DemoSchema.h"

#include <cctype>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/base/Text.h"

namespace orva::demo {
namespace {

// The schema as data. One block per table:
//   table <name> main|company  -- <comment>
//     <column> <type> [modifiers]
//   index <name> on <table>(<columns>)
// "main" tables live only in the main database; "company" tables live in every
// database (client databases and the main one).
constexpr const char* kSchemaText = R"SCHEMA(
table Ca_Usuario main -- Usuarios del sistema; contraseña y secreto de códigos de un solo uso cifrados por XOR con la clave de la instalación
  Usu_Consecutivo          id
  Usu_Login                varchar(50) not null
  Usu_Nombre               varchar(100)
  Usu_Password             varchar(50)
  Usu_ColorRenglonActivo   int
  Usu_ColorRenglonAlt      int
  Usu_UsoAmbiente          char(1)
  Usu_SkinIndex            int
  Usu_FechaPass            datetime
  Usu_ExpiraPass           datetime
  Usu_DiferenciaAsigAut    decimal(18,6)
  Usu_DiferenciaAsigAutMN  decimal(18,6)
  Usu_Email                varchar(50)
  Usu_AvisoEntradaWEB      char(1)
  Usu_SecretKey            varchar(50)
  Usu_Activo               char(1)

table Ca_ClienteBD main -- Bases de datos de cliente (plantas) de la instalación, en el orden en que se leen
  ClB_Consecutivo          id
  Cli_NombreBD             varchar(50) not null
  Cli_ConsideraSaldo       char(1)
  Cli_ConsideraVencido     char(1)

table Cf_Version main -- Versiones del sistema de escritorio aplicadas a la base de datos
  Ve_Consecutivo           id
  Ve_VersionBD             varchar(15) not null
  Ve_Fecha                 datetime not null

table Cf_APIKeys main -- Llaves de la API JSON
  Apk_Consecutivo          id
  Apk_Nombre               varchar(100) not null
  Apk_APIKey               varchar(100) not null
  Apk_Activo               char(1) not null default 'S'
  Apk_FechaAlta            datetime
  Apk_FechaExpira          datetime
  Apk_UltimoAcceso         datetime
  Apk_ContadorAccesos      int not null default 0

table Cf_ReporteClasif main -- Clasificaciones de consultas y reportes (ClR_FormaTag 53: publicadas en la API)
  ClR_Consecutivo          id
  ClR_Descripcion          varchar(100) not null
  ClR_FormaTag             int

table Ca_Consulta main -- Consultas guardadas (Cos_FormaTag 53: publicadas en la API)
  Cos_Consecutivo          id
  Cos_Nombre               varchar(100) not null
  Cos_Comentario           varchar(500)
  Cos_SQL                  text
  Cos_FormaTag             int
  ClR_ReporteClasif        int
  Cos_MultiBD              char(1)

table Ca_ConsultaParam main -- Parámetros de las consultas guardadas
  Cop_Consecutivo          id
  Cos_Consecutivo          int not null
  Cop_NombreParametro      varchar(50) not null
  Cop_TipoDato             int
  Cop_TipoObjeto           int
  Cop_DescripcionParametro varchar(200)
  Cop_Orden                int

table Cf_Reporte main -- Reportes de periodo con su plantilla (Rep_FormaTag 45: pantalla de reportes)
  Rep_Consecutivo          id
  Rep_NombreRpt            varchar(100) not null
  Rep_Descripcion          varchar(200)
  ClR_ReporteClasif        int
  Rep_Plantilla            blob
  Rep_FormaTag             int

table Cf_ReporteParametro main -- Parámetros de los reportes de periodo
  ReR_Consecutivo          id
  Rep_Consecutivo          int not null
  ReR_NombreParametro      varchar(50) not null
  ReR_TipoDato             int
  ReR_TipoObjeto           int
  ReR_ParametroEtiqueta    varchar(100)
  ReR_qryParamSQL          text
  ReR_Orden                int

table Ca_Cliente company -- Empresa (Cli_EsEmpresa 'S'), clientes y proveedores
  Cli_Consecutivo          id
  Cli_Corto                varchar(30) not null
  Cli_Razon                varchar(100) not null
  Cli_TipoEmpresa          varchar(20)
  Cli_TipoProvee           varchar(5)
  Cli_EsEmpresa            char(1) not null default 'N'
  Cli_MatUtilizadosEsBOM   char(1)
  Cli_MultiFactAutWEB      char(1)
  Cli_FechaIniApartadoC    datetime

table Ca_ClientePermiso company -- Registros y permisos de cada cliente (ReP_Clave: RFC, IMMEX, ...)
  Cpe_Consecutivo          id
  Cli_Consecutivo          int not null
  ReP_Clave                varchar(10) not null
  ClP_Valor                varchar(40)
  ClP_FechaIni             datetime

table Ca_ClienteTransmision company -- Datos de correo de cada cliente
  Ctr_Consecutivo          id
  Cli_Consecutivo          int not null
  Cli_Email                varchar(200)
  Cli_PopServer            varchar(100)
  Cli_SMTPServer           varchar(100)
  Cli_UserName             varchar(80)
  Cli_ClaveEmail           varchar(50)
  Cli_UseAuth              char(1)
  Cli_SMTPPort             smallint

table Cf_Combobox company -- Textos de los valores de listas por campo y forma
  CoB_Consecutivo          id
  CoB_Campo                varchar(50) not null
  CoB_TagForma             int not null
  CoB_LetraCampo           varchar(5) not null
  CoB_TextoCampo           varchar(150)

table Ca_ClienteDireccion company -- Domicilios de los clientes; Dir_Tipo según Cf_Combobox (Dir_Tipo, forma 7)
  Dir_Consecutivo          id
  Cli_Consecutivo          int not null
  Dir_Tipo                 varchar(5)
  Dir_DivPlanta            varchar(50)
  Dir_Corto                varchar(30)
  Dir_Calle                varchar(60)
  Dir_NoExt                varchar(15)
  Dir_NoInt                varchar(30)
  Dir_Colonia              varchar(100)
  Dir_CP                   varchar(15)
  Dir_Ciudad               varchar(50)
  Mun_Nombre               varchar(50)
  Pai_Clave                varchar(5)
  Edo_ClavePrint           varchar(100)
  Dir_Obsoleto             char(1)
  Dir_ActProcProd          char(1)

table Ca_FArancelaria company -- Fracciones arancelarias (8 dígitos, o 10 con el NICO) con su unidad de tarifa
  Fra_Consecutivo          id
  Fra_Fraccion             varchar(10) not null
  Pai_Clave                varchar(5) not null
  Fra_Descripcion          varchar(300)
  Med_Clave                varchar(15)

table Ca_Parte company -- Catálogo de partes (Tim_Clave: PT, SUB, MP, EMP, EQ, HERR, MAQ, REF, CONT)
  Par_Consecutivo          id
  Par_NoParte              varchar(50) not null
  Par_DescripcionEsp       varchar(300)
  Par_Descripcion          varchar(300)
  Tim_Clave                varchar(5)
  Med_Clave                varchar(15)
  Par_Activo               char(1)
  Par_PesoUnitario         decimal(18,6)

table Ca_ParteFraccion company -- Clasificación arancelaria de cada parte por país y tipo
  Paf_Consecutivo          id
  Par_Consecutivo          int not null
  Fra_Fraccion             varchar(10) not null
  Pai_Clave                varchar(5) not null
  Tfr_Clave                varchar(20) not null

table Ca_Bom company -- Listas de materiales: una versión por parte padre y fecha de vigencia
  Bom_Consecutivo          id
  Par_Consecutivo          int not null
  Bom_FechaIni             datetime not null
  Bom_FechaFin             datetime
  Bom_Unitario             char(1)
  Bom_Activo               char(1)

table Ca_BomDet company -- Componentes de cada lista; la cantidad va en Med_Descarga y Bod_FactorConv la lleva a la unidad del componente
  Bod_Consecutivo          id
  Bom_Consecutivo          int not null
  Par_ConsecutivoComp      int not null
  Bod_Cantidad             decimal(28,8) not null
  Med_Descarga             varchar(15)
  Bod_FactorConv           decimal(28,8) not null default 1
  Bod_PorcDesperdicio      decimal(28,8)
  Bod_PorcMerma            decimal(28,8)
  Bod_NoPartexDesviacion   varchar(50)

table Di_Pedimento company -- Pedimentos de importación
  Pim_Consecutivo          id
  Adu_AduanaSecc           varchar(5) not null
  AgP_Patente              varchar(6) not null
  Pim_Folio                varchar(10) not null
  ClP_Clave                varchar(5) not null
  ClP_PedR1Nvo             varchar(5)
  Reg_Clave                varchar(5)
  Pim_FechaEntrada         datetime
  Pim_FechaPago            datetime
  Pim_FechaPagoR1          datetime
  Pim_Estatus              char(1)
  Pim_Equipo               char(1)
  Pim_TipoCambio           decimal(18,6)
  Pim_Observaciones        varchar(300)

table Di_PedimentoDet company -- Partidas de los pedimentos de importación
  Pid_Consecutivo          id
  Pim_Consecutivo          int not null
  Pid_Secuencia            int
  FIm_Folio                varchar(40)
  Par_Consecutivo          int
  Pid_NoParte              varchar(50)
  Pid_Descripcion          varchar(300)
  Pid_Cantidad             decimal(28,8)
  Med_Clave                varchar(15)
  Pid_CantidadUMC          decimal(28,8)
  Med_Comercial            varchar(15)
  Pid_CantidadUMT          decimal(28,8)
  Med_Fraccion             varchar(15)
  Pid_CantidadSaldo        decimal(28,8)
  Fra_Fraccion             varchar(10)
  Pid_ValorDolares         decimal(18,4)

table Di_PedimentoCont company -- Equipos (marca, modelo, serie) de las partidas de importación
  Pie_Consecutivo          id
  Pid_Consecutivo          int not null
  Pie_Marca                varchar(50)
  Pie_Modelo               varchar(50)
  Pie_Serie                varchar(100)

table Di_PedimentoSaldo company -- Saldos por descargar de las partidas de importación, en la unidad de Pid_CantidadSaldo
  Psa_Consecutivo          id
  Pid_Consecutivo          int not null
  Par_Consecutivo          int
  Psa_CantidadOriginal     decimal(28,8)
  Psa_Saldo                decimal(28,8)
  Psa_FechaEntrada         datetime
  Psa_FechaVencimiento     datetime

table De_Pedimento company -- Pedimentos de exportación
  Pex_Consecutivo          id
  Adu_AduanaSecc           varchar(5) not null
  AgP_Patente              varchar(6) not null
  Pex_Folio                varchar(10) not null
  ClP_Clave                varchar(5) not null
  ClP_PedR1Nvo             varchar(5)
  Reg_Clave                varchar(5)
  Pex_FechaSalida          datetime
  Pex_FechaPago            datetime
  Pex_FechaPagoR1          datetime
  Pex_Estatus              char(1)
  Pex_Equipo               char(1)
  Pex_TipoCambio           decimal(18,6)

table De_PedimentoDet company -- Partidas de los pedimentos de exportación
  Ped_Consecutivo          id
  Pex_Consecutivo          int not null
  Ped_Secuencia            int
  Par_Consecutivo          int
  Ped_NoParte              varchar(50)
  Ped_Descripcion          varchar(300)
  Ped_Cantidad             decimal(28,8) not null
  Med_Clave                varchar(15)
  Ped_CantidadUMC          decimal(28,8)
  Med_Comercial            varchar(15)
  Ped_CantidadUMT          decimal(28,8)
  Med_Fraccion             varchar(15)
  Fra_Fraccion             varchar(10)
  Ped_ValorDolares         decimal(18,4)

table De_PedimentoCont company -- Equipos (marca, modelo, serie) de las partidas de exportación
  Pee_Consecutivo          id
  Ped_Consecutivo          int not null
  Pee_Marca                varchar(50)
  Pee_Modelo               varchar(50)
  Pee_Serie                varchar(100)

table De_PedimentoContrib company -- Contribuciones pagadas por pedimento de exportación
  Pet_Consecutivo          id
  Pex_Consecutivo          int not null
  Con_ClaveAbrevia         varchar(10) not null
  Pet_FormaPago            varchar(5)
  Pet_PagoTotMN            decimal(18,2)

table De_Factura company -- Facturas de exportación; ClP_Clave 'CS' son CTM sin pedimento propio
  Fex_Consecutivo          id
  Fex_Folio                varchar(36) not null
  Fex_Fecha                datetime not null
  ClP_Clave                varchar(5)
  Pex_Consecutivo          int
  Adu_AduanaSecc           varchar(5)
  AgP_Patente              varchar(6)
  Cli_ConsecutivoDestino   int
  Fex_TipoExportacion      varchar(250)

table De_FacturaDet company -- Partidas de las facturas de exportación; Fed_FactConvMx y Fed_FactConvCom llevan Fed_Cantidad a la UMT y a la UMC
  Fed_Consecutivo          id
  Fex_Consecutivo          int not null
  Fed_SecuenciaFact        int
  Par_Consecutivo          int
  Fed_NoParte              varchar(50)
  Fed_DescripcionEsp       varchar(300)
  Fed_Cantidad             decimal(28,8) not null
  Med_Clave                varchar(15)
  Med_Comercial            varchar(15)
  Fed_FactConvCom          decimal(28,8)
  Med_ExpMX                varchar(15)
  Fed_FactConvMx           decimal(28,8)
  Fra_ExpMX                varchar(10)
  Ped_Consecutivo          int
  Fed_PrecioUnitario       decimal(18,6)

index IX_Ca_ClienteDireccion_Cli on Ca_ClienteDireccion(Cli_Consecutivo)
index IX_Ca_Parte_NoParte on Ca_Parte(Par_NoParte)
index IX_Ca_ParteFraccion_Par on Ca_ParteFraccion(Par_Consecutivo)
index IX_Ca_FArancelaria_Fra on Ca_FArancelaria(Fra_Fraccion, Pai_Clave)
index IX_Ca_Bom_Par on Ca_Bom(Par_Consecutivo)
index IX_Ca_BomDet_Bom on Ca_BomDet(Bom_Consecutivo)
index IX_Di_Pedimento_FechaPago on Di_Pedimento(Pim_FechaPago, Pim_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo)
index IX_Di_PedimentoDet_Pim on Di_PedimentoDet(Pim_Consecutivo)
index IX_Di_PedimentoDet_Par on Di_PedimentoDet(Par_Consecutivo)
index IX_Di_PedimentoCont_Pid on Di_PedimentoCont(Pid_Consecutivo)
index IX_Di_PedimentoSaldo_Pid on Di_PedimentoSaldo(Pid_Consecutivo)
index IX_Di_PedimentoSaldo_Par on Di_PedimentoSaldo(Par_Consecutivo)
index IX_De_Pedimento_FechaPago on De_Pedimento(Pex_FechaPago, Pex_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pex_Estatus, Pex_Equipo)
index IX_De_PedimentoDet_Pex on De_PedimentoDet(Pex_Consecutivo)
index IX_De_PedimentoCont_Ped on De_PedimentoCont(Ped_Consecutivo)
index IX_De_PedimentoContrib_Pex on De_PedimentoContrib(Pex_Consecutivo)
index IX_De_Factura_Fecha on De_Factura(Fex_Fecha)
index IX_De_Factura_Pex on De_Factura(Pex_Consecutivo)
index IX_De_FacturaDet_Fex on De_FacturaDet(Fex_Consecutivo)
)SCHEMA";

// The parsed schema: tables and indexes in the order they appear in kSchemaText. Each table keeps
// its columns in declaration order, and that order becomes the column order of its CREATE TABLE.
struct Schema {
  std::vector<TableDef> tables;
  std::vector<IndexDef> indexes;
};

// Strips spaces, tabs and carriage returns at both ends, so a schema text saved with CRLF line
// ends still parses. A line of only those characters yields an empty string, which the parser
// skips as blank.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Reads kSchemaText line by line. An unindented "table" line opens a new TableDef, and each
// following indented line adds a column to that most recent table. An unindented "index" line adds
// an IndexDef. For example, "table Ca_Cliente company -- Empresa..." gives name Ca_Cliente,
// mainOnly false and the text after "--" as the comment. The indented line "  Cli_Corto
// varchar(30) not null" then gives column Cli_Corto, type varchar(30) and modifiers "not null".
Schema parseSchema() {
  Schema schema;
  std::istringstream in(kSchemaText);
  std::string line;
  // The "-- comment" part is optional. A table line without it gets an empty comment, and
  // createTable then writes a bare "-- " line.
  static const std::regex tableRe(R"(^table\s+(\w+)\s+(main|company)\s*(?:--\s*(.*))?$)");
  static const std::regex indexRe(R"(^index\s+(\w+)\s+on\s+(\w+)\s*\(([^)]*)\)$)");
  // The type accepts one or two numbers in parentheses with no spaces, e.g. decimal(18,6). Written
  // as "decimal(18, 6)", the type would capture only "decimal" and the rest would fall into the
  // modifiers; renderType then rejects "decimal" as an unknown type.
  static const std::regex columnRe(R"(^(\w+)\s+(\w+(?:\(\d+(?:,\d+)?\))?)\s*(.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    // Indentation has to be read before trim, because trim removes it. Indentation alone is what
    // tells a column line from a table or index line.
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    line = trim(line);
    if (line.empty()) continue;
    // Only unindented lines may open a table or an index. An indented "index ..." line is
    // therefore tried as a column instead.
    if (!indented && std::regex_match(line, m, tableRe)) {
      schema.tables.push_back(TableDef{m[1], m[2] == "main", m[3], {}});
    } else if (!indented && std::regex_match(line, m, indexRe)) {
      schema.indexes.push_back(IndexDef{m[1], m[2], m[3]});
    } else if (indented && !schema.tables.empty() && std::regex_match(line, m, columnRe)) {
      schema.tables.back().columns.push_back(ColumnDef{m[1], m[2], trim(m[3])});
    } else {
      // kSchemaText is a constant, so this only fires when that text itself is malformed. The
      // exception leaves parseSchema on the first call to schema(), and so reaches whichever
      // public function asked for the schema first.
      throw std::logic_error("línea de esquema no válida: " + line);
    }
  }
  return schema;
}

// The function-local static is built once on first call, and C++ makes that initialisation
// thread-safe. If parseSchema throws, the initialisation is not complete and the next call tries
// again. The object lives until the program ends, so the references and the TableDef pointers
// handed out by tablesOf stay valid for that whole time.
const Schema& schema() {
  static const Schema parsed = parseSchema();
  return parsed;
}

// Upper-cases a whole type text such as "varchar(50)" through text::toUpper, so that types and
// keywords are emitted in capitals.
std::string upper(const std::string& s) {
  return text::toUpper(s);
}

// Renders a portable type for one dialect.
std::string renderType(const ColumnDef& column, SqlDialect dialect) {
  // Maps each portable type of the schema text to its spelling in the dialect. For example,
  // varchar(50) becomes "VARCHAR(50) COLLATE NOCASE" in SQLite and "NVARCHAR(50)" in T-SQL, while
  // decimal(18,6) becomes "DECIMAL(18,6)" in both.
  const std::string& t = column.type;
  const bool sqlite = dialect == SqlDialect::Sqlite;
  // In SQLite, an INTEGER PRIMARY KEY column is the rowid, so inserting NULL into it assigns the
  // next number. IDENTITY(1,1) plays the same numbering role in SQL Server.
  if (t == "id") return sqlite ? "INTEGER PRIMARY KEY" : "INT IDENTITY(1,1) NOT NULL PRIMARY KEY";
  if (t == "int") return sqlite ? "INTEGER" : "INT";
  if (t == "smallint") return "SMALLINT";
  if (t == "bigint") return "BIGINT";
  if (t == "float") return "FLOAT";
  if (t == "datetime") return "DATETIME";
  // Text columns compare without regard to case in SQLite (NOCASE) and are Unicode in SQL Server.
  // The same holds for varchar and char below, so comparisons of names and keys behave alike on
  // both engines.
  if (t == "text") return sqlite ? "TEXT COLLATE NOCASE" : "NVARCHAR(MAX)";
  if (t == "blob") return sqlite ? "BLOB" : "VARBINARY(MAX)";
  // The prefix tests use rfind(..., 0) == 0, which checks only the start of the string.
  // "varchar(50)" therefore never matches the "char(" test, and "char(1)" never matches this one.
  if (t.rfind("varchar(", 0) == 0) return sqlite ? upper(t) + " COLLATE NOCASE" : "N" + upper(t);
  if (t.rfind("char(", 0) == 0) return sqlite ? upper(t) + " COLLATE NOCASE" : upper(t);
  if (t.rfind("decimal(", 0) == 0) return upper(t);
  // Any type outside this list, e.g. "nvarchar(50)" or "bit", stops script generation with
  // std::logic_error rather than emitting text the engine might misread.
  throw std::logic_error("tipo de columna desconocido: " + t);
}

// Upper-cases the keywords of a column's modifiers while leaving quoted literals as written. For
// example, "not null default 'S'" becomes " NOT NULL DEFAULT 'S'", and "default 0" becomes "
// DEFAULT 0".
std::string renderModifiers(const std::string& modifiers) {
  if (modifiers.empty()) return {};
  // Keywords upper-cased, literals kept.
  std::string out;
  bool quoted = false;
  for (char c : modifiers) {
    // Each apostrophe flips the quoted state before it is copied. The opening quote is copied as
    // it is, and the closing quote passes through upper unchanged, so everything between the two
    // keeps its case.
    if (c == '\'') quoted = !quoted;
    out.push_back(quoted ? c : text::upper(c));
  }
  // The leading space lets createTable append the result straight after the type. With no
  // modifiers it returns an empty string, so no trailing space is left after the type.
  return " " + out;
}

// Builds one statement: a "-- comment" line, then CREATE TABLE with one column per line. For a
// table named Cf_Version in T-SQL, this gives "CREATE TABLE dbo.Cf_Version (", then "
// Ve_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY," and so on.
std::string createTable(const TableDef& table, SqlDialect dialect) {
  std::ostringstream out;
  out << "-- " << table.comment << "\n";
  // T-SQL names the dbo schema explicitly; SQLite has no such schema and takes the bare name.
  out << "CREATE TABLE " << (dialect == SqlDialect::TSql ? "dbo." : "") << table.name << " (\n";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    out << "  " << c.name << " " << renderType(c, dialect) << renderModifiers(c.modifiers);
    // A comma follows every column except the last, which a CREATE TABLE requires.
    out << (i + 1 < table.columns.size() ? ",\n" : "\n");
  }
  // No terminator here: schemaScript appends ";" or "GO" according to the dialect, so the same
  // text serves both.
  out << ")";
  return out.str();
}

}  // namespace

// Triggers the one-time parse on first call; the vector returned belongs to the static schema and
// must not be modified.
const std::vector<TableDef>& schemaTables() {
  return schema().tables;
}
// Indexes in text order, each with its column list copied verbatim from the schema text.
const std::vector<IndexDef>& schemaIndexes() {
  return schema().indexes;
}

// A Main database receives every table; any other kind receives only the tables marked "company".
// Order follows the schema text. The pointers refer into the static schema and stay valid for the
// life of the program.
std::vector<const TableDef*> tablesOf(DatabaseKind kind) {
  std::vector<const TableDef*> out;
  for (const TableDef& t : schemaTables())
    if (kind == DatabaseKind::Main || !t.mainOnly) out.push_back(&t);
  return out;
}

// Creates all tables of the kind first, then their indexes, because an index can only be created
// on a table that already exists.
std::string schemaScript(DatabaseKind kind, SqlDialect dialect) {
  // SQLite statements end with a semicolon. For SQL Server, GO on its own line ends a batch for
  // sqlcmd, and each CREATE TABLE and CREATE INDEX forms its own batch.
  const std::string separator = dialect == SqlDialect::Sqlite ? ";\n\n" : "\nGO\n\n";
  std::string out;
  for (const TableDef* t : tablesOf(kind)) out += createTable(*t, dialect) + separator;
  for (const IndexDef& ix : schemaIndexes()) {
    bool present = false;
    // Skips an index whose table the kind does not have. In the present text every index is on a
    // "company" table, so each one appears in both the main and the client script.
    for (const TableDef* t : tablesOf(kind)) present = present || t->name == ix.table;
    if (!present) continue;
    // ix.columns is inserted as written, e.g. "Pim_FechaPago, Pim_Consecutivo, ClP_Clave,
    // ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo". Multi-column indexes therefore reach the engine in
    // the same column order.
    out += "CREATE INDEX " + ix.name + " ON " + (dialect == SqlDialect::TSql ? "dbo." : "") + ix.table + " (" +
           ix.columns + ")" + separator;
  }
  return out;
}

namespace {

// T-SQL definitions of the four procedures that fill the users' scratch
// tables, for a demo on SQL Server (on the embedded engine the data layer
// supplies the same procedures). They produce the same rows as the embedded
// ones: discharges by first-in first-out over the import balances, materials
// used by exploding the bill of materials in force level by level.
const char* const kMssqlProcedures =
    R"sql(-- Procedimientos de la base principal que llenan las tablas de trabajo de cada usuario (descargas y materiales
-- utilizados).
-- En producción pertenecen a la base del cliente; estos equivalen a los del motor embebido de la demostración.
USE [ORVAP_main]
GO

-- Deja la tabla dbo.[tmp_ConsSATDesc<usuario>] presente y vacía, con Consecutivo numerando otra vez desde 1.
CREATE PROCEDURE dbo.TR_GeneraTransSATDescargaTabla
  @Usuario NVARCHAR(100)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Tabla NVARCHAR(300) = N'dbo.' + QUOTENAME(N'tmp_ConsSATDesc' + @Usuario);
  IF OBJECT_ID(@Tabla, N'U') IS NOT NULL
    EXEC (N'DROP TABLE ' + @Tabla);
  EXEC (N'CREATE TABLE ' + @Tabla + N' (
    Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY CLUSTERED,
    PedimentoImp VARCHAR(48), FechaEntPedImp DATETIME, FechaPagoPedImp DATETIME, ClaveImp VARCHAR(5),
    Pid_NoParte VARCHAR(50), FraccionImp VARCHAR(10), DescripcionImp VARCHAR(300),
    CantUMTImportada DECIMAL(28,8), UMTImp VARCHAR(15), CantUMCImportada DECIMAL(28,8), UMCImp VARCHAR(15),
    PedimentoExp VARCHAR(48), FechaPagoExp DATETIME, FechaSalExp DATETIME, ClavePedExp VARCHAR(5),
    Fed_NoParte VARCHAR(50), FraccionExp VARCHAR(10), DescripcionExp VARCHAR(300),
    CantUMTExportada DECIMAL(28,8), UMTExp VARCHAR(15), CantUMCExportada DECIMAL(28,8), UMCExp VARCHAR(15),
    CantUMCDescargada DECIMAL(28,8), Psa_Consecutivo INT)');
END
GO

-- Agrega a la tabla de trabajo del usuario las descargas de la base @NombreBD en el periodo: cada partida de
-- exportación pagada hasta el fin del periodo toma, por cada material que lleva (los componentes de la lista de
-- materiales de su parte vigente ese día, o la parte misma cuando no tiene lista), los saldos de importación más
-- antiguos de ese material primero (fecha de entrada, luego número de saldo), partiendo de la cantidad original de
-- cada saldo. Se escriben las partidas pagadas dentro del periodo, un renglón por partida y saldo consumido; la
-- cantidad descargada va en la unidad comercial de la partida de importación. @Lote y @Modo se aceptan por
-- compatibilidad con la llamada de la pantalla y no cambian el resultado de la demostración.
CREATE PROCEDURE dbo.TR_GeneraTransSATDescarga
  @Usuario NVARCHAR(100),
  @FechaIni VARCHAR(8),
  @FechaFin VARCHAR(8),
  @NombreBD SYSNAME,
  @Lote INT,
  @Modo INT
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Tabla NVARCHAR(300) = N'dbo.' + QUOTENAME(N'tmp_ConsSATDesc' + @Usuario);
  DECLARE @BD NVARCHAR(300) = QUOTENAME(@NombreBD);
  DECLARE @Ini DATETIME = CONVERT(DATETIME, @FechaIni, 112), @Fin DATETIME = CONVERT(DATETIME, @FechaFin, 112);

  CREATE TABLE #Exp (Orden INT IDENTITY(1,1) PRIMARY KEY, PedimentoExp VARCHAR(48), FechaPago DATETIME,
    FechaSalida DATETIME, ClP_Clave VARCHAR(5), Par_Consecutivo INT, Ped_NoParte VARCHAR(50),
    Fra_Fraccion VARCHAR(10), Ped_Descripcion VARCHAR(300), Ped_Cantidad DECIMAL(28,8),
    Ped_CantidadUMT DECIMAL(28,8), Med_Fraccion VARCHAR(15), Ped_CantidadUMC DECIMAL(28,8),
    Med_Comercial VARCHAR(15));
  CREATE TABLE #Saldo (Psa_Consecutivo INT PRIMARY KEY, Restante DECIMAL(28,8), Psa_FechaEntrada DATETIME,
    Par_Consecutivo INT, PedimentoImp VARCHAR(48), Pim_FechaEntrada DATETIME, Pim_FechaPago DATETIME,
    ClP_Clave VARCHAR(5), Pid_NoParte VARCHAR(50), Fra_Fraccion VARCHAR(10), Pid_Descripcion VARCHAR(300),
    Pid_Cantidad DECIMAL(28,8), Pid_CantidadUMT DECIMAL(28,8), Med_Fraccion VARCHAR(15),
    Pid_CantidadUMC DECIMAL(28,8), Med_Comercial VARCHAR(15));
  CREATE TABLE #Bom (Par_Consecutivo INT, Bom_FechaIni DATETIME, Bom_FechaFin DATETIME, Par_ConsecutivoComp INT,
    Cantidad DECIMAL(28,8));
  CREATE TABLE #Material (Par_Consecutivo INT, Necesario DECIMAL(28,8));

  DECLARE @sql NVARCHAR(MAX) = N'
    INSERT INTO #Exp (PedimentoExp, FechaPago, FechaSalida, ClP_Clave, Par_Consecutivo, Ped_NoParte, Fra_Fraccion,
      Ped_Descripcion, Ped_Cantidad, Ped_CantidadUMT, Med_Fraccion, Ped_CantidadUMC, Med_Comercial)
    SELECT p.Adu_AduanaSecc + ''-'' + p.AgP_Patente + ''-'' + p.Pex_Folio,
      CASE WHEN p.ClP_Clave = ''R1'' THEN p.Pex_FechaPagoR1 ELSE p.Pex_FechaPago END, p.Pex_FechaSalida,
      p.ClP_Clave, d.Par_Consecutivo, d.Ped_NoParte, d.Fra_Fraccion, d.Ped_Descripcion, d.Ped_Cantidad,
      d.Ped_CantidadUMT, d.Med_Fraccion, d.Ped_CantidadUMC, d.Med_Comercial
    FROM ' + @BD + N'.dbo.De_Pedimento p JOIN ' + @BD + N'.dbo.De_PedimentoDet d ON d.Pex_Consecutivo = p.Pex_Consecutivo
    WHERE ISNULL(p.Pex_Estatus, '''') NOT IN (''R'', ''D'')
      AND CASE WHEN p.ClP_Clave = ''R1'' THEN p.Pex_FechaPagoR1 ELSE p.Pex_FechaPago END <= @Fin
    ORDER BY CASE WHEN p.ClP_Clave = ''R1'' THEN p.Pex_FechaPagoR1 ELSE p.Pex_FechaPago END, p.Pex_Consecutivo,
      d.Ped_Consecutivo;
    INSERT INTO #Saldo
    SELECT s.Psa_Consecutivo, s.Psa_CantidadOriginal, s.Psa_FechaEntrada, d.Par_Consecutivo,
      p.Adu_AduanaSecc + ''-'' + p.AgP_Patente + ''-'' + p.Pim_Folio, p.Pim_FechaEntrada, p.Pim_FechaPago, p.ClP_Clave,
      d.Pid_NoParte, d.Fra_Fraccion, d.Pid_Descripcion, d.Pid_Cantidad, d.Pid_CantidadUMT, d.Med_Fraccion,
      d.Pid_CantidadUMC, d.Med_Comercial
    FROM ' + @BD + N'.dbo.Di_PedimentoSaldo s JOIN ' + @BD + N'.dbo.Di_PedimentoDet d ON d.Pid_Consecutivo = s.Pid_Consecutivo
      JOIN ' + @BD + N'.dbo.Di_Pedimento p ON p.Pim_Consecutivo = d.Pim_Consecutivo
    WHERE ISNULL(p.Pim_Estatus, '''') NOT IN (''R'', ''D'');
    INSERT INTO #Bom
    SELECT b.Par_Consecutivo, b.Bom_FechaIni, b.Bom_FechaFin, c.Par_ConsecutivoComp,
      c.Bod_Cantidad * ISNULL(c.Bod_FactorConv, 1)
    FROM ' + @BD + N'.dbo.Ca_Bom b JOIN ' + @BD + N'.dbo.Ca_BomDet c ON c.Bom_Consecutivo = b.Bom_Consecutivo
    WHERE ISNULL(b.Bom_Activo, ''S'') <> ''N'';';
  EXEC sp_executesql @sql, N'@Fin DATETIME', @Fin = @Fin;

  CREATE TABLE #Descarga (Orden INT IDENTITY(1,1) PRIMARY KEY, ExpOrden INT, Psa_Consecutivo INT,
    Descargado DECIMAL(28,8));

  DECLARE @Orden INT, @Dia DATETIME, @Parte INT, @Cantidad DECIMAL(28,8), @Inicio DATETIME;
  DECLARE @Material INT, @Necesario DECIMAL(28,8), @Saldo INT, @Restante DECIMAL(28,8), @Toma DECIMAL(28,8);
  DECLARE partidas CURSOR LOCAL FAST_FORWARD FOR
    SELECT Orden, FechaPago, Par_Consecutivo, Ped_Cantidad FROM #Exp WHERE FechaPago IS NOT NULL ORDER BY Orden;
  OPEN partidas;
  FETCH NEXT FROM partidas INTO @Orden, @Dia, @Parte, @Cantidad;
  WHILE @@FETCH_STATUS = 0
  BEGIN
    -- Los materiales de la partida: la lista de materiales de la parte vigente ese día (la de inicio más reciente).
    TRUNCATE TABLE #Material;
    SELECT @Inicio = MAX(Bom_FechaIni) FROM #Bom
      WHERE Par_Consecutivo = @Parte AND Bom_FechaIni <= @Dia AND (Bom_FechaFin IS NULL OR Bom_FechaFin >= @Dia);
    IF @Inicio IS NOT NULL
      INSERT INTO #Material SELECT Par_ConsecutivoComp, @Cantidad * Cantidad FROM #Bom
        WHERE Par_Consecutivo = @Parte AND Bom_FechaIni = @Inicio;
    ELSE
      INSERT INTO #Material VALUES (@Parte, @Cantidad);

    DECLARE materiales CURSOR LOCAL FAST_FORWARD FOR SELECT Par_Consecutivo, Necesario FROM #Material;
    OPEN materiales;
    FETCH NEXT FROM materiales INTO @Material, @Necesario;
    WHILE @@FETCH_STATUS = 0
    BEGIN
      WHILE @Necesario > 0
      BEGIN
        SET @Saldo = NULL;
        SELECT TOP (1) @Saldo = Psa_Consecutivo, @Restante = Restante FROM #Saldo
          WHERE Par_Consecutivo = @Material AND Restante > 0 AND (Psa_FechaEntrada IS NULL OR Psa_FechaEntrada <= @Dia)
          ORDER BY Psa_FechaEntrada, Psa_Consecutivo;
        IF @Saldo IS NULL BREAK;
        SET @Toma = CASE WHEN @Necesario < @Restante THEN @Necesario ELSE @Restante END;
        UPDATE #Saldo SET Restante = Restante - @Toma WHERE Psa_Consecutivo = @Saldo;
        SET @Necesario = @Necesario - @Toma;
        IF @Dia >= @Ini AND @Dia <= @Fin
          INSERT INTO #Descarga (ExpOrden, Psa_Consecutivo, Descargado) VALUES (@Orden, @Saldo, @Toma);
      END
      FETCH NEXT FROM materiales INTO @Material, @Necesario;
    END
    CLOSE materiales;
    DEALLOCATE materiales;
    FETCH NEXT FROM partidas INTO @Orden, @Dia, @Parte, @Cantidad;
  END
  CLOSE partidas;
  DEALLOCATE partidas;

  -- Los renglones se agregan en el orden de las descargas, numerados después de los que ya tiene la tabla.
  SET @sql = N'INSERT INTO ' + @Tabla + N' (PedimentoImp, FechaEntPedImp, FechaPagoPedImp, ClaveImp, Pid_NoParte,
      FraccionImp, DescripcionImp, CantUMTImportada, UMTImp, CantUMCImportada, UMCImp, PedimentoExp, FechaPagoExp,
      FechaSalExp, ClavePedExp, Fed_NoParte, FraccionExp, DescripcionExp, CantUMTExportada, UMTExp, CantUMCExportada,
      UMCExp, CantUMCDescargada, Psa_Consecutivo)
    SELECT s.PedimentoImp, s.Pim_FechaEntrada, s.Pim_FechaPago, s.ClP_Clave, s.Pid_NoParte, s.Fra_Fraccion,
      s.Pid_Descripcion, s.Pid_CantidadUMT, s.Med_Fraccion, s.Pid_CantidadUMC, s.Med_Comercial, e.PedimentoExp,
      e.FechaPago, e.FechaSalida, e.ClP_Clave, e.Ped_NoParte, e.Fra_Fraccion, e.Ped_Descripcion, e.Ped_CantidadUMT,
      e.Med_Fraccion, e.Ped_CantidadUMC, e.Med_Comercial,
      CASE WHEN ISNULL(s.Pid_Cantidad, 0) <> 0 THEN d.Descargado * s.Pid_CantidadUMC / s.Pid_Cantidad
           ELSE d.Descargado END,
      d.Psa_Consecutivo
    FROM #Descarga d JOIN #Exp e ON e.Orden = d.ExpOrden JOIN #Saldo s ON s.Psa_Consecutivo = d.Psa_Consecutivo
    ORDER BY d.Orden;';
  EXEC sp_executesql @sql;
END
GO

-- Deja la tabla dbo.[tmp_ConsSATBom<usuario>] presente y vacía, con Consecutivo numerando otra vez desde 1.
CREATE PROCEDURE dbo.TR_GeneraTransSATBomTabla
  @Usuario NVARCHAR(100)
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Tabla NVARCHAR(300) = N'dbo.' + QUOTENAME(N'tmp_ConsSATBom' + @Usuario);
  IF OBJECT_ID(@Tabla, N'U') IS NOT NULL
    EXEC (N'DROP TABLE ' + @Tabla);
  EXEC (N'CREATE TABLE ' + @Tabla + N' (
    Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY CLUSTERED,
    Fed_Consecutivo INT, PedimentoExp VARCHAR(36), FacturaExp VARCHAR(36), FechaBom DATETIME, BomUnitario VARCHAR(2),
    CantExp DECIMAL(28,8), Med_CantExp VARCHAR(15), Nivel INT, Fed_NoParte VARCHAR(50), Pid_NoParte VARCHAR(50),
    Par_Descripcion VARCHAR(300), NoPartexDesviacion VARCHAR(50), CantBaseBOM FLOAT, Med_Descarga VARCHAR(15),
    CantBOMxCantExp FLOAT, CantBOMxCantExpConvers FLOAT, Med_Clave VARCHAR(15), PorcDesperdicio DECIMAL(28,8),
    PorcMerma DECIMAL(28,8), TipoExportacion VARCHAR(250), Bom_Consecutivo INT)');
END
GO

-- Agrega a la tabla de trabajo del usuario los materiales utilizados de la base @NombreBD en el periodo: cada
-- partida de las facturas de exportación fechadas en el periodo se explota por la lista de materiales de su parte
-- vigente en la fecha de la factura, nivel por nivel (un componente con lista propia se explota debajo de él, hasta
-- diez niveles), con las cantidades multiplicadas por los niveles y convertidas por el factor de cada componente.
CREATE PROCEDURE dbo.TR_GeneraTransSATBom
  @Usuario NVARCHAR(100),
  @FechaIni VARCHAR(8),
  @FechaFin VARCHAR(8),
  @NombreBD SYSNAME
AS
BEGIN
  SET NOCOUNT ON;
  DECLARE @Tabla NVARCHAR(300) = N'dbo.' + QUOTENAME(N'tmp_ConsSATBom' + @Usuario);
  DECLARE @BD NVARCHAR(300) = QUOTENAME(@NombreBD);
  DECLARE @Ini DATETIME = CONVERT(DATETIME, @FechaIni, 112), @Fin DATETIME = CONVERT(DATETIME, @FechaFin, 112);

  CREATE TABLE #Linea (Linea INT IDENTITY(1,1) PRIMARY KEY, Fex_Folio VARCHAR(36), Fex_Fecha DATETIME,
    Fex_TipoExportacion VARCHAR(250), PedimentoExp VARCHAR(36), Fed_Consecutivo INT, Par_Consecutivo INT,
    Fed_NoParte VARCHAR(50), Fed_Cantidad DECIMAL(28,8), Med_Clave VARCHAR(15));
  CREATE TABLE #Bom (Bom_Consecutivo INT, Par_Consecutivo INT, Bom_FechaIni DATETIME, Bom_FechaFin DATETIME,
    Bom_Unitario VARCHAR(2), Bod_Consecutivo INT, Par_ConsecutivoComp INT, Bod_Cantidad FLOAT,
    Med_Descarga VARCHAR(15), Bod_FactorConv FLOAT, Bod_PorcDesperdicio DECIMAL(28,8), Bod_PorcMerma DECIMAL(28,8),
    Bod_NoPartexDesviacion VARCHAR(50), Par_NoParte VARCHAR(50), Par_Descripcion VARCHAR(300), Med_Clave VARCHAR(15));

  DECLARE @sql NVARCHAR(MAX) = N'
    INSERT INTO #Linea (Fex_Folio, Fex_Fecha, Fex_TipoExportacion, PedimentoExp, Fed_Consecutivo, Par_Consecutivo,
      Fed_NoParte, Fed_Cantidad, Med_Clave)
    SELECT f.Fex_Folio, f.Fex_Fecha, f.Fex_TipoExportacion,
      ISNULL(p.Adu_AduanaSecc + ''-'' + p.AgP_Patente + ''-'' + p.Pex_Folio, ''''), d.Fed_Consecutivo,
      d.Par_Consecutivo, d.Fed_NoParte, d.Fed_Cantidad, d.Med_Clave
    FROM ' + @BD + N'.dbo.De_Factura f JOIN ' + @BD + N'.dbo.De_FacturaDet d ON d.Fex_Consecutivo = f.Fex_Consecutivo
      LEFT JOIN ' + @BD + N'.dbo.De_Pedimento p ON p.Pex_Consecutivo = f.Pex_Consecutivo
    WHERE f.Fex_Fecha >= @Ini AND f.Fex_Fecha <= @Fin
    ORDER BY f.Fex_Fecha, f.Fex_Consecutivo, d.Fed_Consecutivo;
    INSERT INTO #Bom
    SELECT b.Bom_Consecutivo, b.Par_Consecutivo, b.Bom_FechaIni, b.Bom_FechaFin, ISNULL(b.Bom_Unitario, ''S''),
      c.Bod_Consecutivo, c.Par_ConsecutivoComp, c.Bod_Cantidad, c.Med_Descarga, ISNULL(c.Bod_FactorConv, 1),
      c.Bod_PorcDesperdicio, c.Bod_PorcMerma, c.Bod_NoPartexDesviacion, pc.Par_NoParte, pc.Par_Descripcion,
      pc.Med_Clave
    FROM ' + @BD + N'.dbo.Ca_Bom b JOIN ' + @BD + N'.dbo.Ca_BomDet c ON c.Bom_Consecutivo = b.Bom_Consecutivo
      LEFT JOIN ' + @BD + N'.dbo.Ca_Parte pc ON pc.Par_Consecutivo = c.Par_ConsecutivoComp
    WHERE ISNULL(b.Bom_Activo, ''S'') <> ''N'';';
  EXEC sp_executesql @sql, N'@Ini DATETIME, @Fin DATETIME', @Ini = @Ini, @Fin = @Fin;

  -- Explosión por niveles: #Pendiente guarda las partes por explotar con lo que vale una unidad exportada hasta
  -- ellas; la ruta de consecutivos de componentes ordena cada subensamble antes de sus componentes.
  CREATE TABLE #Pendiente (Linea INT, Parte INT, Factor FLOAT, Dia DATETIME, Ruta VARCHAR(400));
  CREATE TABLE #Renglon (Linea INT, Nivel INT, Ruta VARCHAR(400), Factor FLOAT, Bom_Consecutivo INT,
    Bom_FechaIni DATETIME, Bom_Unitario VARCHAR(2), Par_ConsecutivoComp INT, Bod_Cantidad FLOAT,
    Med_Descarga VARCHAR(15), Bod_FactorConv FLOAT, Bod_PorcDesperdicio DECIMAL(28,8), Bod_PorcMerma DECIMAL(28,8),
    Bod_NoPartexDesviacion VARCHAR(50), Par_NoParte VARCHAR(50), Par_Descripcion VARCHAR(300), Med_Clave VARCHAR(15));
  INSERT INTO #Pendiente SELECT Linea, Par_Consecutivo, 1, Fex_Fecha, '' FROM #Linea;
  DECLARE @Nivel INT = 0;
  WHILE @Nivel < 10 AND EXISTS (SELECT 1 FROM #Pendiente)
  BEGIN
    INSERT INTO #Renglon
    SELECT p.Linea, @Nivel + 1, p.Ruta + RIGHT('0000000000' + CAST(b.Bod_Consecutivo AS VARCHAR(10)), 10) + '/',
      p.Factor, b.Bom_Consecutivo, b.Bom_FechaIni, b.Bom_Unitario, b.Par_ConsecutivoComp, b.Bod_Cantidad,
      b.Med_Descarga, b.Bod_FactorConv, b.Bod_PorcDesperdicio, b.Bod_PorcMerma, b.Bod_NoPartexDesviacion,
      b.Par_NoParte, b.Par_Descripcion, b.Med_Clave
    FROM #Pendiente p JOIN #Bom b ON b.Par_Consecutivo = p.Parte
      AND b.Bom_FechaIni <= p.Dia AND (b.Bom_FechaFin IS NULL OR b.Bom_FechaFin >= p.Dia)
      AND b.Bom_FechaIni = (SELECT MAX(x.Bom_FechaIni) FROM #Bom x WHERE x.Par_Consecutivo = p.Parte
                              AND x.Bom_FechaIni <= p.Dia AND (x.Bom_FechaFin IS NULL OR x.Bom_FechaFin >= p.Dia));
    SET @Nivel = @Nivel + 1;
    TRUNCATE TABLE #Pendiente;
    INSERT INTO #Pendiente
    SELECT r.Linea, r.Par_ConsecutivoComp, r.Factor * r.Bod_Cantidad * r.Bod_FactorConv, l.Fex_Fecha, r.Ruta
    FROM #Renglon r JOIN #Linea l ON l.Linea = r.Linea WHERE r.Nivel = @Nivel;
  END

  SET @sql = N'INSERT INTO ' + @Tabla + N' (Fed_Consecutivo, PedimentoExp, FacturaExp, FechaBom, BomUnitario, CantExp,
      Med_CantExp, Nivel, Fed_NoParte, Pid_NoParte, Par_Descripcion, NoPartexDesviacion, CantBaseBOM, Med_Descarga,
      CantBOMxCantExp, CantBOMxCantExpConvers, Med_Clave, PorcDesperdicio, PorcMerma, TipoExportacion, Bom_Consecutivo)
    SELECT l.Fed_Consecutivo, l.PedimentoExp, l.Fex_Folio, r.Bom_FechaIni, r.Bom_Unitario, l.Fed_Cantidad, l.Med_Clave,
      r.Nivel, l.Fed_NoParte, r.Par_NoParte, r.Par_Descripcion, r.Bod_NoPartexDesviacion, r.Bod_Cantidad,
      r.Med_Descarga, r.Factor * r.Bod_Cantidad * l.Fed_Cantidad,
      r.Factor * r.Bod_Cantidad * l.Fed_Cantidad * r.Bod_FactorConv, r.Med_Clave, r.Bod_PorcDesperdicio,
      r.Bod_PorcMerma, l.Fex_TipoExportacion, r.Bom_Consecutivo
    FROM #Renglon r JOIN #Linea l ON l.Linea = r.Linea
    ORDER BY r.Linea, r.Ruta;';
  EXEC sp_executesql @sql;
END
GO
)sql";

}  // namespace

// Returns one sqlcmd script: ORVAP_main first, then one database per client name in the order
// given, each created, selected with USE and filled with its tables and indexes. The procedures
// come last. Names are used as given and the list is not deduplicated. An empty list yields only
// the main database and the procedures.
std::string mssqlInstallScript(const std::vector<std::string>& clientDatabases) {
  std::string out =
      "-- Esquema de una instalación de prueba en SQL Server: la base principal ORVAP_main y\n"
      "-- una base de cliente (planta) por cada nombre. Ejecútese con sqlcmd -i en una\n"
      "-- instancia donde esas bases no existan. Los datos de demostración se generan con\n"
      "-- orva-host --init-demo (motor embebido); este guion crea las tablas y, al final,\n"
      "-- los procedimientos que llenan las tablas de trabajo de cada usuario.\n\n";
  // Appends to out through the reference capture. Its USE line makes the CREATE TABLE statements
  // that follow land in the database just created, not in whichever database was current before.
  auto database = [&](const std::string& name, DatabaseKind kind) {
    out += "CREATE DATABASE [" + name + "]\nGO\n\nUSE [" + name + "]\nGO\n\n";
    out += schemaScript(kind, SqlDialect::TSql);
  };
  // The main database gets every table, including the main-only catalogues such as Ca_Usuario and
  // Ca_ClienteBD. The client databases get only the company tables.
  database("ORVAP_main", DatabaseKind::Main);
  for (const std::string& name : clientDatabases) database(name, DatabaseKind::Client);
  out += "\n";
  // The procedure text begins with its own USE [ORVAP_main], so the procedures are created in the
  // main database even though the last USE above selected the last client database.
  out += kMssqlProcedures;
  return out;
}

}  // namespace orva::demo
