-- Base principal (ORVAP_main), dialecto SQLite. Generado de demo/DemoSchema.cpp.

-- Usuarios del sistema; contraseña y secreto de códigos de un solo uso cifrados por XOR con la clave de la instalación
CREATE TABLE Ca_Usuario (
  Usu_Consecutivo INTEGER PRIMARY KEY,
  Usu_Login VARCHAR(50) COLLATE NOCASE NOT NULL,
  Usu_Nombre VARCHAR(100) COLLATE NOCASE,
  Usu_Password VARCHAR(50) COLLATE NOCASE,
  Usu_ColorRenglonActivo INTEGER,
  Usu_ColorRenglonAlt INTEGER,
  Usu_UsoAmbiente CHAR(1) COLLATE NOCASE,
  Usu_SkinIndex INTEGER,
  Usu_FechaPass DATETIME,
  Usu_ExpiraPass DATETIME,
  Usu_DiferenciaAsigAut DECIMAL(18,6),
  Usu_DiferenciaAsigAutMN DECIMAL(18,6),
  Usu_Email VARCHAR(50) COLLATE NOCASE,
  Usu_AvisoEntradaWEB CHAR(1) COLLATE NOCASE,
  Usu_SecretKey VARCHAR(50) COLLATE NOCASE,
  Usu_Activo CHAR(1) COLLATE NOCASE
);

-- Bases de datos de cliente (plantas) de la instalación, en el orden en que se leen
CREATE TABLE Ca_ClienteBD (
  ClB_Consecutivo INTEGER PRIMARY KEY,
  Cli_NombreBD VARCHAR(50) COLLATE NOCASE NOT NULL,
  Cli_ConsideraSaldo CHAR(1) COLLATE NOCASE,
  Cli_ConsideraVencido CHAR(1) COLLATE NOCASE
);

-- Versiones del sistema de escritorio aplicadas a la base de datos
CREATE TABLE Cf_Version (
  Ve_Consecutivo INTEGER PRIMARY KEY,
  Ve_VersionBD VARCHAR(15) COLLATE NOCASE NOT NULL,
  Ve_Fecha DATETIME NOT NULL
);

-- Llaves de la API JSON
CREATE TABLE Cf_APIKeys (
  Apk_Consecutivo INTEGER PRIMARY KEY,
  Apk_Nombre VARCHAR(100) COLLATE NOCASE NOT NULL,
  Apk_APIKey VARCHAR(100) COLLATE NOCASE NOT NULL,
  Apk_Activo CHAR(1) COLLATE NOCASE NOT NULL DEFAULT 'S',
  Apk_FechaAlta DATETIME,
  Apk_FechaExpira DATETIME,
  Apk_UltimoAcceso DATETIME,
  Apk_ContadorAccesos INTEGER NOT NULL DEFAULT 0
);

-- Clasificaciones de consultas y reportes (ClR_FormaTag 53: publicadas en la API)
CREATE TABLE Cf_ReporteClasif (
  ClR_Consecutivo INTEGER PRIMARY KEY,
  ClR_Descripcion VARCHAR(100) COLLATE NOCASE NOT NULL,
  ClR_FormaTag INTEGER
);

-- Consultas guardadas (Cos_FormaTag 53: publicadas en la API)
CREATE TABLE Ca_Consulta (
  Cos_Consecutivo INTEGER PRIMARY KEY,
  Cos_Nombre VARCHAR(100) COLLATE NOCASE NOT NULL,
  Cos_Comentario VARCHAR(500) COLLATE NOCASE,
  Cos_SQL TEXT COLLATE NOCASE,
  Cos_FormaTag INTEGER,
  ClR_ReporteClasif INTEGER,
  Cos_MultiBD CHAR(1) COLLATE NOCASE
);

-- Parámetros de las consultas guardadas
CREATE TABLE Ca_ConsultaParam (
  Cop_Consecutivo INTEGER PRIMARY KEY,
  Cos_Consecutivo INTEGER NOT NULL,
  Cop_NombreParametro VARCHAR(50) COLLATE NOCASE NOT NULL,
  Cop_TipoDato INTEGER,
  Cop_TipoObjeto INTEGER,
  Cop_DescripcionParametro VARCHAR(200) COLLATE NOCASE,
  Cop_Orden INTEGER
);

-- Reportes de periodo con su plantilla (Rep_FormaTag 45: pantalla de reportes)
CREATE TABLE Cf_Reporte (
  Rep_Consecutivo INTEGER PRIMARY KEY,
  Rep_NombreRpt VARCHAR(100) COLLATE NOCASE NOT NULL,
  Rep_Descripcion VARCHAR(200) COLLATE NOCASE,
  ClR_ReporteClasif INTEGER,
  Rep_Plantilla BLOB,
  Rep_FormaTag INTEGER
);

-- Parámetros de los reportes de periodo
CREATE TABLE Cf_ReporteParametro (
  ReR_Consecutivo INTEGER PRIMARY KEY,
  Rep_Consecutivo INTEGER NOT NULL,
  ReR_NombreParametro VARCHAR(50) COLLATE NOCASE NOT NULL,
  ReR_TipoDato INTEGER,
  ReR_TipoObjeto INTEGER,
  ReR_ParametroEtiqueta VARCHAR(100) COLLATE NOCASE,
  ReR_qryParamSQL TEXT COLLATE NOCASE,
  ReR_Orden INTEGER
);

-- Empresa (Cli_EsEmpresa 'S'), clientes y proveedores
CREATE TABLE Ca_Cliente (
  Cli_Consecutivo INTEGER PRIMARY KEY,
  Cli_Corto VARCHAR(30) COLLATE NOCASE NOT NULL,
  Cli_Razon VARCHAR(100) COLLATE NOCASE NOT NULL,
  Cli_TipoEmpresa VARCHAR(20) COLLATE NOCASE,
  Cli_TipoProvee VARCHAR(5) COLLATE NOCASE,
  Cli_EsEmpresa CHAR(1) COLLATE NOCASE NOT NULL DEFAULT 'N',
  Cli_MatUtilizadosEsBOM CHAR(1) COLLATE NOCASE,
  Cli_MultiFactAutWEB CHAR(1) COLLATE NOCASE,
  Cli_FechaIniApartadoC DATETIME
);

-- Registros y permisos de cada cliente (ReP_Clave: RFC, IMMEX, ...)
CREATE TABLE Ca_ClientePermiso (
  Cpe_Consecutivo INTEGER PRIMARY KEY,
  Cli_Consecutivo INTEGER NOT NULL,
  ReP_Clave VARCHAR(10) COLLATE NOCASE NOT NULL,
  ClP_Valor VARCHAR(40) COLLATE NOCASE,
  ClP_FechaIni DATETIME
);

-- Datos de correo de cada cliente
CREATE TABLE Ca_ClienteTransmision (
  Ctr_Consecutivo INTEGER PRIMARY KEY,
  Cli_Consecutivo INTEGER NOT NULL,
  Cli_Email VARCHAR(200) COLLATE NOCASE,
  Cli_PopServer VARCHAR(100) COLLATE NOCASE,
  Cli_SMTPServer VARCHAR(100) COLLATE NOCASE,
  Cli_UserName VARCHAR(80) COLLATE NOCASE,
  Cli_ClaveEmail VARCHAR(50) COLLATE NOCASE,
  Cli_UseAuth CHAR(1) COLLATE NOCASE,
  Cli_SMTPPort SMALLINT
);

-- Textos de los valores de listas por campo y forma
CREATE TABLE Cf_Combobox (
  CoB_Consecutivo INTEGER PRIMARY KEY,
  CoB_Campo VARCHAR(50) COLLATE NOCASE NOT NULL,
  CoB_TagForma INTEGER NOT NULL,
  CoB_LetraCampo VARCHAR(5) COLLATE NOCASE NOT NULL,
  CoB_TextoCampo VARCHAR(150) COLLATE NOCASE
);

-- Domicilios de los clientes; Dir_Tipo según Cf_Combobox (Dir_Tipo, forma 7)
CREATE TABLE Ca_ClienteDireccion (
  Dir_Consecutivo INTEGER PRIMARY KEY,
  Cli_Consecutivo INTEGER NOT NULL,
  Dir_Tipo VARCHAR(5) COLLATE NOCASE,
  Dir_DivPlanta VARCHAR(50) COLLATE NOCASE,
  Dir_Corto VARCHAR(30) COLLATE NOCASE,
  Dir_Calle VARCHAR(60) COLLATE NOCASE,
  Dir_NoExt VARCHAR(15) COLLATE NOCASE,
  Dir_NoInt VARCHAR(30) COLLATE NOCASE,
  Dir_Colonia VARCHAR(100) COLLATE NOCASE,
  Dir_CP VARCHAR(15) COLLATE NOCASE,
  Dir_Ciudad VARCHAR(50) COLLATE NOCASE,
  Mun_Nombre VARCHAR(50) COLLATE NOCASE,
  Pai_Clave VARCHAR(5) COLLATE NOCASE,
  Edo_ClavePrint VARCHAR(100) COLLATE NOCASE,
  Dir_Obsoleto CHAR(1) COLLATE NOCASE,
  Dir_ActProcProd CHAR(1) COLLATE NOCASE
);

-- Fracciones arancelarias (8 dígitos, o 10 con el NICO) con su unidad de tarifa
CREATE TABLE Ca_FArancelaria (
  Fra_Consecutivo INTEGER PRIMARY KEY,
  Fra_Fraccion VARCHAR(10) COLLATE NOCASE NOT NULL,
  Pai_Clave VARCHAR(5) COLLATE NOCASE NOT NULL,
  Fra_Descripcion VARCHAR(300) COLLATE NOCASE,
  Med_Clave VARCHAR(15) COLLATE NOCASE
);

-- Catálogo de partes (Tim_Clave: PT, SUB, MP, EMP, EQ, HERR, MAQ, REF, CONT)
CREATE TABLE Ca_Parte (
  Par_Consecutivo INTEGER PRIMARY KEY,
  Par_NoParte VARCHAR(50) COLLATE NOCASE NOT NULL,
  Par_DescripcionEsp VARCHAR(300) COLLATE NOCASE,
  Par_Descripcion VARCHAR(300) COLLATE NOCASE,
  Tim_Clave VARCHAR(5) COLLATE NOCASE,
  Med_Clave VARCHAR(15) COLLATE NOCASE,
  Par_Activo CHAR(1) COLLATE NOCASE,
  Par_PesoUnitario DECIMAL(18,6)
);

-- Clasificación arancelaria de cada parte por país y tipo
CREATE TABLE Ca_ParteFraccion (
  Paf_Consecutivo INTEGER PRIMARY KEY,
  Par_Consecutivo INTEGER NOT NULL,
  Fra_Fraccion VARCHAR(10) COLLATE NOCASE NOT NULL,
  Pai_Clave VARCHAR(5) COLLATE NOCASE NOT NULL,
  Tfr_Clave VARCHAR(20) COLLATE NOCASE NOT NULL
);

-- Listas de materiales: una versión por parte padre y fecha de vigencia
CREATE TABLE Ca_Bom (
  Bom_Consecutivo INTEGER PRIMARY KEY,
  Par_Consecutivo INTEGER NOT NULL,
  Bom_FechaIni DATETIME NOT NULL,
  Bom_FechaFin DATETIME,
  Bom_Unitario CHAR(1) COLLATE NOCASE,
  Bom_Activo CHAR(1) COLLATE NOCASE
);

-- Componentes de cada lista; la cantidad va en Med_Descarga y Bod_FactorConv la lleva a la unidad del componente
CREATE TABLE Ca_BomDet (
  Bod_Consecutivo INTEGER PRIMARY KEY,
  Bom_Consecutivo INTEGER NOT NULL,
  Par_ConsecutivoComp INTEGER NOT NULL,
  Bod_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Descarga VARCHAR(15) COLLATE NOCASE,
  Bod_FactorConv DECIMAL(28,8) NOT NULL DEFAULT 1,
  Bod_PorcDesperdicio DECIMAL(28,8),
  Bod_PorcMerma DECIMAL(28,8),
  Bod_NoPartexDesviacion VARCHAR(50) COLLATE NOCASE
);

-- Pedimentos de importación
CREATE TABLE Di_Pedimento (
  Pim_Consecutivo INTEGER PRIMARY KEY,
  Adu_AduanaSecc VARCHAR(5) COLLATE NOCASE NOT NULL,
  AgP_Patente VARCHAR(6) COLLATE NOCASE NOT NULL,
  Pim_Folio VARCHAR(10) COLLATE NOCASE NOT NULL,
  ClP_Clave VARCHAR(5) COLLATE NOCASE NOT NULL,
  ClP_PedR1Nvo VARCHAR(5) COLLATE NOCASE,
  Reg_Clave VARCHAR(5) COLLATE NOCASE,
  Pim_FechaEntrada DATETIME,
  Pim_FechaPago DATETIME,
  Pim_FechaPagoR1 DATETIME,
  Pim_Estatus CHAR(1) COLLATE NOCASE,
  Pim_Equipo CHAR(1) COLLATE NOCASE,
  Pim_TipoCambio DECIMAL(18,6),
  Pim_Observaciones VARCHAR(300) COLLATE NOCASE
);

-- Partidas de los pedimentos de importación
CREATE TABLE Di_PedimentoDet (
  Pid_Consecutivo INTEGER PRIMARY KEY,
  Pim_Consecutivo INTEGER NOT NULL,
  Pid_Secuencia INTEGER,
  FIm_Folio VARCHAR(40) COLLATE NOCASE,
  Par_Consecutivo INTEGER,
  Pid_NoParte VARCHAR(50) COLLATE NOCASE,
  Pid_Descripcion VARCHAR(300) COLLATE NOCASE,
  Pid_Cantidad DECIMAL(28,8),
  Med_Clave VARCHAR(15) COLLATE NOCASE,
  Pid_CantidadUMC DECIMAL(28,8),
  Med_Comercial VARCHAR(15) COLLATE NOCASE,
  Pid_CantidadUMT DECIMAL(28,8),
  Med_Fraccion VARCHAR(15) COLLATE NOCASE,
  Pid_CantidadSaldo DECIMAL(28,8),
  Fra_Fraccion VARCHAR(10) COLLATE NOCASE,
  Pid_ValorDolares DECIMAL(18,4)
);

-- Equipos (marca, modelo, serie) de las partidas de importación
CREATE TABLE Di_PedimentoCont (
  Pie_Consecutivo INTEGER PRIMARY KEY,
  Pid_Consecutivo INTEGER NOT NULL,
  Pie_Marca VARCHAR(50) COLLATE NOCASE,
  Pie_Modelo VARCHAR(50) COLLATE NOCASE,
  Pie_Serie VARCHAR(100) COLLATE NOCASE
);

-- Saldos por descargar de las partidas de importación, en la unidad de Pid_CantidadSaldo
CREATE TABLE Di_PedimentoSaldo (
  Psa_Consecutivo INTEGER PRIMARY KEY,
  Pid_Consecutivo INTEGER NOT NULL,
  Par_Consecutivo INTEGER,
  Psa_CantidadOriginal DECIMAL(28,8),
  Psa_Saldo DECIMAL(28,8),
  Psa_FechaEntrada DATETIME,
  Psa_FechaVencimiento DATETIME
);

-- Pedimentos de exportación
CREATE TABLE De_Pedimento (
  Pex_Consecutivo INTEGER PRIMARY KEY,
  Adu_AduanaSecc VARCHAR(5) COLLATE NOCASE NOT NULL,
  AgP_Patente VARCHAR(6) COLLATE NOCASE NOT NULL,
  Pex_Folio VARCHAR(10) COLLATE NOCASE NOT NULL,
  ClP_Clave VARCHAR(5) COLLATE NOCASE NOT NULL,
  ClP_PedR1Nvo VARCHAR(5) COLLATE NOCASE,
  Reg_Clave VARCHAR(5) COLLATE NOCASE,
  Pex_FechaSalida DATETIME,
  Pex_FechaPago DATETIME,
  Pex_FechaPagoR1 DATETIME,
  Pex_Estatus CHAR(1) COLLATE NOCASE,
  Pex_Equipo CHAR(1) COLLATE NOCASE,
  Pex_TipoCambio DECIMAL(18,6)
);

-- Partidas de los pedimentos de exportación
CREATE TABLE De_PedimentoDet (
  Ped_Consecutivo INTEGER PRIMARY KEY,
  Pex_Consecutivo INTEGER NOT NULL,
  Ped_Secuencia INTEGER,
  Par_Consecutivo INTEGER,
  Ped_NoParte VARCHAR(50) COLLATE NOCASE,
  Ped_Descripcion VARCHAR(300) COLLATE NOCASE,
  Ped_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave VARCHAR(15) COLLATE NOCASE,
  Ped_CantidadUMC DECIMAL(28,8),
  Med_Comercial VARCHAR(15) COLLATE NOCASE,
  Ped_CantidadUMT DECIMAL(28,8),
  Med_Fraccion VARCHAR(15) COLLATE NOCASE,
  Fra_Fraccion VARCHAR(10) COLLATE NOCASE,
  Ped_ValorDolares DECIMAL(18,4)
);

-- Equipos (marca, modelo, serie) de las partidas de exportación
CREATE TABLE De_PedimentoCont (
  Pee_Consecutivo INTEGER PRIMARY KEY,
  Ped_Consecutivo INTEGER NOT NULL,
  Pee_Marca VARCHAR(50) COLLATE NOCASE,
  Pee_Modelo VARCHAR(50) COLLATE NOCASE,
  Pee_Serie VARCHAR(100) COLLATE NOCASE
);

-- Contribuciones pagadas por pedimento de exportación
CREATE TABLE De_PedimentoContrib (
  Pet_Consecutivo INTEGER PRIMARY KEY,
  Pex_Consecutivo INTEGER NOT NULL,
  Con_ClaveAbrevia VARCHAR(10) COLLATE NOCASE NOT NULL,
  Pet_FormaPago VARCHAR(5) COLLATE NOCASE,
  Pet_PagoTotMN DECIMAL(18,2)
);

-- Facturas de exportación; ClP_Clave 'CS' son CTM sin pedimento propio
CREATE TABLE De_Factura (
  Fex_Consecutivo INTEGER PRIMARY KEY,
  Fex_Folio VARCHAR(36) COLLATE NOCASE NOT NULL,
  Fex_Fecha DATETIME NOT NULL,
  ClP_Clave VARCHAR(5) COLLATE NOCASE,
  Pex_Consecutivo INTEGER,
  Adu_AduanaSecc VARCHAR(5) COLLATE NOCASE,
  AgP_Patente VARCHAR(6) COLLATE NOCASE,
  Cli_ConsecutivoDestino INTEGER,
  Fex_TipoExportacion VARCHAR(250) COLLATE NOCASE
);

-- Partidas de las facturas de exportación; Fed_FactConvMx y Fed_FactConvCom llevan Fed_Cantidad a la UMT y a la UMC
CREATE TABLE De_FacturaDet (
  Fed_Consecutivo INTEGER PRIMARY KEY,
  Fex_Consecutivo INTEGER NOT NULL,
  Fed_SecuenciaFact INTEGER,
  Par_Consecutivo INTEGER,
  Fed_NoParte VARCHAR(50) COLLATE NOCASE,
  Fed_DescripcionEsp VARCHAR(300) COLLATE NOCASE,
  Fed_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave VARCHAR(15) COLLATE NOCASE,
  Med_Comercial VARCHAR(15) COLLATE NOCASE,
  Fed_FactConvCom DECIMAL(28,8),
  Med_ExpMX VARCHAR(15) COLLATE NOCASE,
  Fed_FactConvMx DECIMAL(28,8),
  Fra_ExpMX VARCHAR(10) COLLATE NOCASE,
  Ped_Consecutivo INTEGER,
  Fed_PrecioUnitario DECIMAL(18,6)
);

CREATE INDEX IX_Ca_ClienteDireccion_Cli ON Ca_ClienteDireccion (Cli_Consecutivo);

CREATE INDEX IX_Ca_Parte_NoParte ON Ca_Parte (Par_NoParte);

CREATE INDEX IX_Ca_ParteFraccion_Par ON Ca_ParteFraccion (Par_Consecutivo);

CREATE INDEX IX_Ca_FArancelaria_Fra ON Ca_FArancelaria (Fra_Fraccion, Pai_Clave);

CREATE INDEX IX_Ca_Bom_Par ON Ca_Bom (Par_Consecutivo);

CREATE INDEX IX_Ca_BomDet_Bom ON Ca_BomDet (Bom_Consecutivo);

CREATE INDEX IX_Di_Pedimento_FechaPago ON Di_Pedimento (Pim_FechaPago, Pim_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo);

CREATE INDEX IX_Di_PedimentoDet_Pim ON Di_PedimentoDet (Pim_Consecutivo);

CREATE INDEX IX_Di_PedimentoDet_Par ON Di_PedimentoDet (Par_Consecutivo);

CREATE INDEX IX_Di_PedimentoCont_Pid ON Di_PedimentoCont (Pid_Consecutivo);

CREATE INDEX IX_Di_PedimentoSaldo_Pid ON Di_PedimentoSaldo (Pid_Consecutivo);

CREATE INDEX IX_Di_PedimentoSaldo_Par ON Di_PedimentoSaldo (Par_Consecutivo);

CREATE INDEX IX_De_Pedimento_FechaPago ON De_Pedimento (Pex_FechaPago, Pex_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pex_Estatus, Pex_Equipo);

CREATE INDEX IX_De_PedimentoDet_Pex ON De_PedimentoDet (Pex_Consecutivo);

CREATE INDEX IX_De_PedimentoCont_Ped ON De_PedimentoCont (Ped_Consecutivo);

CREATE INDEX IX_De_PedimentoContrib_Pex ON De_PedimentoContrib (Pex_Consecutivo);

CREATE INDEX IX_De_Factura_Fecha ON De_Factura (Fex_Fecha);

CREATE INDEX IX_De_Factura_Pex ON De_Factura (Pex_Consecutivo);

CREATE INDEX IX_De_FacturaDet_Fex ON De_FacturaDet (Fex_Consecutivo);

