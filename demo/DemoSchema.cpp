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

struct Schema {
  std::vector<TableDef> tables;
  std::vector<IndexDef> indexes;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

Schema parseSchema() {
  Schema schema;
  std::istringstream in(kSchemaText);
  std::string line;
  static const std::regex tableRe(R"(^table\s+(\w+)\s+(main|company)\s*(?:--\s*(.*))?$)");
  static const std::regex indexRe(R"(^index\s+(\w+)\s+on\s+(\w+)\s*\(([^)]*)\)$)");
  static const std::regex columnRe(R"(^(\w+)\s+(\w+(?:\(\d+(?:,\d+)?\))?)\s*(.*)$)");
  std::smatch m;
  while (std::getline(in, line)) {
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    line = trim(line);
    if (line.empty()) continue;
    if (!indented && std::regex_match(line, m, tableRe)) {
      schema.tables.push_back(TableDef{m[1], m[2] == "main", m[3], {}});
    } else if (!indented && std::regex_match(line, m, indexRe)) {
      schema.indexes.push_back(IndexDef{m[1], m[2], m[3]});
    } else if (indented && !schema.tables.empty() && std::regex_match(line, m, columnRe)) {
      schema.tables.back().columns.push_back(ColumnDef{m[1], m[2], trim(m[3])});
    } else {
      throw std::logic_error("línea de esquema no válida: " + line);
    }
  }
  return schema;
}

const Schema& schema() {
  static const Schema parsed = parseSchema();
  return parsed;
}

std::string upper(const std::string& s) {
  return text::toUpper(s);
}

// Renders a portable type for one dialect.
std::string renderType(const ColumnDef& column, SqlDialect dialect) {
  const std::string& t = column.type;
  const bool sqlite = dialect == SqlDialect::Sqlite;
  if (t == "id") return sqlite ? "INTEGER PRIMARY KEY" : "INT IDENTITY(1,1) NOT NULL PRIMARY KEY";
  if (t == "int") return sqlite ? "INTEGER" : "INT";
  if (t == "smallint") return "SMALLINT";
  if (t == "bigint") return "BIGINT";
  if (t == "float") return "FLOAT";
  if (t == "datetime") return "DATETIME";
  if (t == "text") return sqlite ? "TEXT COLLATE NOCASE" : "NVARCHAR(MAX)";
  if (t == "blob") return sqlite ? "BLOB" : "VARBINARY(MAX)";
  if (t.rfind("varchar(", 0) == 0) return sqlite ? upper(t) + " COLLATE NOCASE" : "N" + upper(t);
  if (t.rfind("char(", 0) == 0) return sqlite ? upper(t) + " COLLATE NOCASE" : upper(t);
  if (t.rfind("decimal(", 0) == 0) return upper(t);
  throw std::logic_error("tipo de columna desconocido: " + t);
}

std::string renderModifiers(const std::string& modifiers) {
  if (modifiers.empty()) return {};
  // Keywords upper-cased, literals kept.
  std::string out;
  bool quoted = false;
  for (char c : modifiers) {
    if (c == '\'') quoted = !quoted;
    out.push_back(quoted ? c : text::upper(c));
  }
  return " " + out;
}

std::string createTable(const TableDef& table, SqlDialect dialect) {
  std::ostringstream out;
  out << "-- " << table.comment << "\n";
  out << "CREATE TABLE " << (dialect == SqlDialect::TSql ? "dbo." : "") << table.name << " (\n";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDef& c = table.columns[i];
    out << "  " << c.name << " " << renderType(c, dialect) << renderModifiers(c.modifiers);
    out << (i + 1 < table.columns.size() ? ",\n" : "\n");
  }
  out << ")";
  return out.str();
}

}  // namespace

const std::vector<TableDef>& schemaTables() {
  return schema().tables;
}
const std::vector<IndexDef>& schemaIndexes() {
  return schema().indexes;
}

std::vector<const TableDef*> tablesOf(DatabaseKind kind) {
  std::vector<const TableDef*> out;
  for (const TableDef& t : schemaTables())
    if (kind == DatabaseKind::Main || !t.mainOnly) out.push_back(&t);
  return out;
}

std::string schemaScript(DatabaseKind kind, SqlDialect dialect) {
  const std::string separator = dialect == SqlDialect::Sqlite ? ";\n\n" : "\nGO\n\n";
  std::string out;
  for (const TableDef* t : tablesOf(kind)) out += createTable(*t, dialect) + separator;
  for (const IndexDef& ix : schemaIndexes()) {
    bool present = false;
    for (const TableDef* t : tablesOf(kind)) present = present || t->name == ix.table;
    if (!present) continue;
    out += "CREATE INDEX " + ix.name + " ON " + (dialect == SqlDialect::TSql ? "dbo." : "") + ix.table + " (" +
           ix.columns + ")" + separator;
  }
  return out;
}

std::string mssqlInstallScript(const std::vector<std::string>& clientDatabases) {
  std::string out =
      "-- Esquema de una instalación de prueba en SQL Server: la base principal ORVAP_main y\n"
      "-- una base de cliente (planta) por cada nombre. Ejecútese con sqlcmd -i en una\n"
      "-- instancia donde esas bases no existan. Los datos de demostración se generan con\n"
      "-- orva-host --init-demo (motor embebido); este guion crea solo las tablas.\n\n";
  auto database = [&](const std::string& name, DatabaseKind kind) {
    out += "CREATE DATABASE [" + name + "]\nGO\n\nUSE [" + name + "]\nGO\n\n";
    out += schemaScript(kind, SqlDialect::TSql);
  };
  database("ORVAP_main", DatabaseKind::Main);
  for (const std::string& name : clientDatabases) database(name, DatabaseKind::Client);
  return out;
}

}  // namespace orva::demo
