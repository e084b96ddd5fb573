-- Esquema de una instalación de prueba en SQL Server: la base principal ORVAP_main y
-- una base de cliente (planta) por cada nombre. Ejecútese con sqlcmd -i en una
-- instancia donde esas bases no existan. Los datos de demostración se generan con
-- orva-host --init-demo (motor embebido); este guion crea las tablas y, al final,
-- los procedimientos que llenan las tablas de trabajo de cada usuario.

CREATE DATABASE [ORVAP_main]
GO

USE [ORVAP_main]
GO

-- Usuarios del sistema; contraseña y secreto de códigos de un solo uso cifrados por XOR con la clave de la instalación
CREATE TABLE dbo.Ca_Usuario (
  Usu_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Usu_Login NVARCHAR(50) NOT NULL,
  Usu_Nombre NVARCHAR(100),
  Usu_Password NVARCHAR(50),
  Usu_ColorRenglonActivo INT,
  Usu_ColorRenglonAlt INT,
  Usu_UsoAmbiente CHAR(1),
  Usu_SkinIndex INT,
  Usu_FechaPass DATETIME,
  Usu_ExpiraPass DATETIME,
  Usu_DiferenciaAsigAut DECIMAL(18,6),
  Usu_DiferenciaAsigAutMN DECIMAL(18,6),
  Usu_Email NVARCHAR(50),
  Usu_AvisoEntradaWEB CHAR(1),
  Usu_SecretKey NVARCHAR(50),
  Usu_Activo CHAR(1)
)
GO

-- Bases de datos de cliente (plantas) de la instalación, en el orden en que se leen
CREATE TABLE dbo.Ca_ClienteBD (
  ClB_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_NombreBD NVARCHAR(50) NOT NULL,
  Cli_ConsideraSaldo CHAR(1),
  Cli_ConsideraVencido CHAR(1)
)
GO

-- Versiones del sistema de escritorio aplicadas a la base de datos
CREATE TABLE dbo.Cf_Version (
  Ve_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Ve_VersionBD NVARCHAR(15) NOT NULL,
  Ve_Fecha DATETIME NOT NULL
)
GO

-- Llaves de la API JSON
CREATE TABLE dbo.Cf_APIKeys (
  Apk_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Apk_Nombre NVARCHAR(100) NOT NULL,
  Apk_APIKey NVARCHAR(100) NOT NULL,
  Apk_Activo CHAR(1) NOT NULL DEFAULT 'S',
  Apk_FechaAlta DATETIME,
  Apk_FechaExpira DATETIME,
  Apk_UltimoAcceso DATETIME,
  Apk_ContadorAccesos INT NOT NULL DEFAULT 0
)
GO

-- Clasificaciones de consultas y reportes (ClR_FormaTag 53: publicadas en la API)
CREATE TABLE dbo.Cf_ReporteClasif (
  ClR_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  ClR_Descripcion NVARCHAR(100) NOT NULL,
  ClR_FormaTag INT
)
GO

-- Consultas guardadas (Cos_FormaTag 53: publicadas en la API)
CREATE TABLE dbo.Ca_Consulta (
  Cos_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cos_Nombre NVARCHAR(100) NOT NULL,
  Cos_Comentario NVARCHAR(500),
  Cos_SQL NVARCHAR(MAX),
  Cos_FormaTag INT,
  ClR_ReporteClasif INT,
  Cos_MultiBD CHAR(1)
)
GO

-- Parámetros de las consultas guardadas
CREATE TABLE dbo.Ca_ConsultaParam (
  Cop_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cos_Consecutivo INT NOT NULL,
  Cop_NombreParametro NVARCHAR(50) NOT NULL,
  Cop_TipoDato INT,
  Cop_TipoObjeto INT,
  Cop_DescripcionParametro NVARCHAR(200),
  Cop_Orden INT
)
GO

-- Reportes de periodo con su plantilla (Rep_FormaTag 45: pantalla de reportes)
CREATE TABLE dbo.Cf_Reporte (
  Rep_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Rep_NombreRpt NVARCHAR(100) NOT NULL,
  Rep_Descripcion NVARCHAR(200),
  ClR_ReporteClasif INT,
  Rep_Plantilla VARBINARY(MAX),
  Rep_FormaTag INT
)
GO

-- Parámetros de los reportes de periodo
CREATE TABLE dbo.Cf_ReporteParametro (
  ReR_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Rep_Consecutivo INT NOT NULL,
  ReR_NombreParametro NVARCHAR(50) NOT NULL,
  ReR_TipoDato INT,
  ReR_TipoObjeto INT,
  ReR_ParametroEtiqueta NVARCHAR(100),
  ReR_qryParamSQL NVARCHAR(MAX),
  ReR_Orden INT
)
GO

-- Empresa (Cli_EsEmpresa 'S'), clientes y proveedores
CREATE TABLE dbo.Ca_Cliente (
  Cli_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Corto NVARCHAR(30) NOT NULL,
  Cli_Razon NVARCHAR(100) NOT NULL,
  Cli_TipoEmpresa NVARCHAR(20),
  Cli_TipoProvee NVARCHAR(5),
  Cli_EsEmpresa CHAR(1) NOT NULL DEFAULT 'N',
  Cli_MatUtilizadosEsBOM CHAR(1),
  Cli_MultiFactAutWEB CHAR(1),
  Cli_FechaIniApartadoC DATETIME
)
GO

-- Registros y permisos de cada cliente (ReP_Clave: RFC, IMMEX, ...)
CREATE TABLE dbo.Ca_ClientePermiso (
  Cpe_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  ReP_Clave NVARCHAR(10) NOT NULL,
  ClP_Valor NVARCHAR(40),
  ClP_FechaIni DATETIME
)
GO

-- Datos de correo de cada cliente
CREATE TABLE dbo.Ca_ClienteTransmision (
  Ctr_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Cli_Email NVARCHAR(200),
  Cli_PopServer NVARCHAR(100),
  Cli_SMTPServer NVARCHAR(100),
  Cli_UserName NVARCHAR(80),
  Cli_ClaveEmail NVARCHAR(50),
  Cli_UseAuth CHAR(1),
  Cli_SMTPPort SMALLINT
)
GO

-- Textos de los valores de listas por campo y forma
CREATE TABLE dbo.Cf_Combobox (
  CoB_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  CoB_Campo NVARCHAR(50) NOT NULL,
  CoB_TagForma INT NOT NULL,
  CoB_LetraCampo NVARCHAR(5) NOT NULL,
  CoB_TextoCampo NVARCHAR(150)
)
GO

-- Domicilios de los clientes; Dir_Tipo según Cf_Combobox (Dir_Tipo, forma 7)
CREATE TABLE dbo.Ca_ClienteDireccion (
  Dir_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Dir_Tipo NVARCHAR(5),
  Dir_DivPlanta NVARCHAR(50),
  Dir_Corto NVARCHAR(30),
  Dir_Calle NVARCHAR(60),
  Dir_NoExt NVARCHAR(15),
  Dir_NoInt NVARCHAR(30),
  Dir_Colonia NVARCHAR(100),
  Dir_CP NVARCHAR(15),
  Dir_Ciudad NVARCHAR(50),
  Mun_Nombre NVARCHAR(50),
  Pai_Clave NVARCHAR(5),
  Edo_ClavePrint NVARCHAR(100),
  Dir_Obsoleto CHAR(1),
  Dir_ActProcProd CHAR(1)
)
GO

-- Fracciones arancelarias (8 dígitos, o 10 con el NICO) con su unidad de tarifa
CREATE TABLE dbo.Ca_FArancelaria (
  Fra_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Fra_Descripcion NVARCHAR(300),
  Med_Clave NVARCHAR(15)
)
GO

-- Catálogo de partes (Tim_Clave: PT, SUB, MP, EMP, EQ, HERR, MAQ, REF, CONT)
CREATE TABLE dbo.Ca_Parte (
  Par_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_NoParte NVARCHAR(50) NOT NULL,
  Par_DescripcionEsp NVARCHAR(300),
  Par_Descripcion NVARCHAR(300),
  Tim_Clave NVARCHAR(5),
  Med_Clave NVARCHAR(15),
  Par_Activo CHAR(1),
  Par_PesoUnitario DECIMAL(18,6)
)
GO

-- Clasificación arancelaria de cada parte por país y tipo
CREATE TABLE dbo.Ca_ParteFraccion (
  Paf_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Tfr_Clave NVARCHAR(20) NOT NULL
)
GO

-- Listas de materiales: una versión por parte padre y fecha de vigencia
CREATE TABLE dbo.Ca_Bom (
  Bom_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Bom_FechaIni DATETIME NOT NULL,
  Bom_FechaFin DATETIME,
  Bom_Unitario CHAR(1),
  Bom_Activo CHAR(1)
)
GO

-- Componentes de cada lista; la cantidad va en Med_Descarga y Bod_FactorConv la lleva a la unidad del componente
CREATE TABLE dbo.Ca_BomDet (
  Bod_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Bom_Consecutivo INT NOT NULL,
  Par_ConsecutivoComp INT NOT NULL,
  Bod_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Descarga NVARCHAR(15),
  Bod_FactorConv DECIMAL(28,8) NOT NULL DEFAULT 1,
  Bod_PorcDesperdicio DECIMAL(28,8),
  Bod_PorcMerma DECIMAL(28,8),
  Bod_NoPartexDesviacion NVARCHAR(50)
)
GO

-- Pedimentos de importación
CREATE TABLE dbo.Di_Pedimento (
  Pim_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pim_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pim_FechaEntrada DATETIME,
  Pim_FechaPago DATETIME,
  Pim_FechaPagoR1 DATETIME,
  Pim_Estatus CHAR(1),
  Pim_Equipo CHAR(1),
  Pim_TipoCambio DECIMAL(18,6),
  Pim_Observaciones NVARCHAR(300)
)
GO

-- Partidas de los pedimentos de importación
CREATE TABLE dbo.Di_PedimentoDet (
  Pid_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pim_Consecutivo INT NOT NULL,
  Pid_Secuencia INT,
  FIm_Folio NVARCHAR(40),
  Par_Consecutivo INT,
  Pid_NoParte NVARCHAR(50),
  Pid_Descripcion NVARCHAR(300),
  Pid_Cantidad DECIMAL(28,8),
  Med_Clave NVARCHAR(15),
  Pid_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Pid_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Pid_CantidadSaldo DECIMAL(28,8),
  Fra_Fraccion NVARCHAR(10),
  Pid_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de importación
CREATE TABLE dbo.Di_PedimentoCont (
  Pie_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Pie_Marca NVARCHAR(50),
  Pie_Modelo NVARCHAR(50),
  Pie_Serie NVARCHAR(100)
)
GO

-- Saldos por descargar de las partidas de importación, en la unidad de Pid_CantidadSaldo
CREATE TABLE dbo.Di_PedimentoSaldo (
  Psa_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Par_Consecutivo INT,
  Psa_CantidadOriginal DECIMAL(28,8),
  Psa_Saldo DECIMAL(28,8),
  Psa_FechaEntrada DATETIME,
  Psa_FechaVencimiento DATETIME
)
GO

-- Pedimentos de exportación
CREATE TABLE dbo.De_Pedimento (
  Pex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pex_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pex_FechaSalida DATETIME,
  Pex_FechaPago DATETIME,
  Pex_FechaPagoR1 DATETIME,
  Pex_Estatus CHAR(1),
  Pex_Equipo CHAR(1),
  Pex_TipoCambio DECIMAL(18,6)
)
GO

-- Partidas de los pedimentos de exportación
CREATE TABLE dbo.De_PedimentoDet (
  Ped_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Ped_Secuencia INT,
  Par_Consecutivo INT,
  Ped_NoParte NVARCHAR(50),
  Ped_Descripcion NVARCHAR(300),
  Ped_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Ped_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Ped_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Fra_Fraccion NVARCHAR(10),
  Ped_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de exportación
CREATE TABLE dbo.De_PedimentoCont (
  Pee_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Ped_Consecutivo INT NOT NULL,
  Pee_Marca NVARCHAR(50),
  Pee_Modelo NVARCHAR(50),
  Pee_Serie NVARCHAR(100)
)
GO

-- Contribuciones pagadas por pedimento de exportación
CREATE TABLE dbo.De_PedimentoContrib (
  Pet_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Con_ClaveAbrevia NVARCHAR(10) NOT NULL,
  Pet_FormaPago NVARCHAR(5),
  Pet_PagoTotMN DECIMAL(18,2)
)
GO

-- Facturas de exportación; ClP_Clave 'CS' son CTM sin pedimento propio
CREATE TABLE dbo.De_Factura (
  Fex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Folio NVARCHAR(36) NOT NULL,
  Fex_Fecha DATETIME NOT NULL,
  ClP_Clave NVARCHAR(5),
  Pex_Consecutivo INT,
  Adu_AduanaSecc NVARCHAR(5),
  AgP_Patente NVARCHAR(6),
  Cli_ConsecutivoDestino INT,
  Fex_TipoExportacion NVARCHAR(250)
)
GO

-- Partidas de las facturas de exportación; Fed_FactConvMx y Fed_FactConvCom llevan Fed_Cantidad a la UMT y a la UMC
CREATE TABLE dbo.De_FacturaDet (
  Fed_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Consecutivo INT NOT NULL,
  Fed_SecuenciaFact INT,
  Par_Consecutivo INT,
  Fed_NoParte NVARCHAR(50),
  Fed_DescripcionEsp NVARCHAR(300),
  Fed_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Med_Comercial NVARCHAR(15),
  Fed_FactConvCom DECIMAL(28,8),
  Med_ExpMX NVARCHAR(15),
  Fed_FactConvMx DECIMAL(28,8),
  Fra_ExpMX NVARCHAR(10),
  Ped_Consecutivo INT,
  Fed_PrecioUnitario DECIMAL(18,6)
)
GO

CREATE INDEX IX_Ca_ClienteDireccion_Cli ON dbo.Ca_ClienteDireccion (Cli_Consecutivo)
GO

CREATE INDEX IX_Ca_Parte_NoParte ON dbo.Ca_Parte (Par_NoParte)
GO

CREATE INDEX IX_Ca_ParteFraccion_Par ON dbo.Ca_ParteFraccion (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_FArancelaria_Fra ON dbo.Ca_FArancelaria (Fra_Fraccion, Pai_Clave)
GO

CREATE INDEX IX_Ca_Bom_Par ON dbo.Ca_Bom (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_BomDet_Bom ON dbo.Ca_BomDet (Bom_Consecutivo)
GO

CREATE INDEX IX_Di_Pedimento_FechaPago ON dbo.Di_Pedimento (Pim_FechaPago, Pim_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo)
GO

CREATE INDEX IX_Di_PedimentoDet_Pim ON dbo.Di_PedimentoDet (Pim_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoDet_Par ON dbo.Di_PedimentoDet (Par_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoCont_Pid ON dbo.Di_PedimentoCont (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Pid ON dbo.Di_PedimentoSaldo (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Par ON dbo.Di_PedimentoSaldo (Par_Consecutivo)
GO

CREATE INDEX IX_De_Pedimento_FechaPago ON dbo.De_Pedimento (Pex_FechaPago, Pex_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pex_Estatus, Pex_Equipo)
GO

CREATE INDEX IX_De_PedimentoDet_Pex ON dbo.De_PedimentoDet (Pex_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoCont_Ped ON dbo.De_PedimentoCont (Ped_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoContrib_Pex ON dbo.De_PedimentoContrib (Pex_Consecutivo)
GO

CREATE INDEX IX_De_Factura_Fecha ON dbo.De_Factura (Fex_Fecha)
GO

CREATE INDEX IX_De_Factura_Pex ON dbo.De_Factura (Pex_Consecutivo)
GO

CREATE INDEX IX_De_FacturaDet_Fex ON dbo.De_FacturaDet (Fex_Consecutivo)
GO

CREATE DATABASE [ORVAP_PlantaNorte]
GO

USE [ORVAP_PlantaNorte]
GO

-- Empresa (Cli_EsEmpresa 'S'), clientes y proveedores
CREATE TABLE dbo.Ca_Cliente (
  Cli_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Corto NVARCHAR(30) NOT NULL,
  Cli_Razon NVARCHAR(100) NOT NULL,
  Cli_TipoEmpresa NVARCHAR(20),
  Cli_TipoProvee NVARCHAR(5),
  Cli_EsEmpresa CHAR(1) NOT NULL DEFAULT 'N',
  Cli_MatUtilizadosEsBOM CHAR(1),
  Cli_MultiFactAutWEB CHAR(1),
  Cli_FechaIniApartadoC DATETIME
)
GO

-- Registros y permisos de cada cliente (ReP_Clave: RFC, IMMEX, ...)
CREATE TABLE dbo.Ca_ClientePermiso (
  Cpe_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  ReP_Clave NVARCHAR(10) NOT NULL,
  ClP_Valor NVARCHAR(40),
  ClP_FechaIni DATETIME
)
GO

-- Datos de correo de cada cliente
CREATE TABLE dbo.Ca_ClienteTransmision (
  Ctr_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Cli_Email NVARCHAR(200),
  Cli_PopServer NVARCHAR(100),
  Cli_SMTPServer NVARCHAR(100),
  Cli_UserName NVARCHAR(80),
  Cli_ClaveEmail NVARCHAR(50),
  Cli_UseAuth CHAR(1),
  Cli_SMTPPort SMALLINT
)
GO

-- Textos de los valores de listas por campo y forma
CREATE TABLE dbo.Cf_Combobox (
  CoB_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  CoB_Campo NVARCHAR(50) NOT NULL,
  CoB_TagForma INT NOT NULL,
  CoB_LetraCampo NVARCHAR(5) NOT NULL,
  CoB_TextoCampo NVARCHAR(150)
)
GO

-- Domicilios de los clientes; Dir_Tipo según Cf_Combobox (Dir_Tipo, forma 7)
CREATE TABLE dbo.Ca_ClienteDireccion (
  Dir_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Dir_Tipo NVARCHAR(5),
  Dir_DivPlanta NVARCHAR(50),
  Dir_Corto NVARCHAR(30),
  Dir_Calle NVARCHAR(60),
  Dir_NoExt NVARCHAR(15),
  Dir_NoInt NVARCHAR(30),
  Dir_Colonia NVARCHAR(100),
  Dir_CP NVARCHAR(15),
  Dir_Ciudad NVARCHAR(50),
  Mun_Nombre NVARCHAR(50),
  Pai_Clave NVARCHAR(5),
  Edo_ClavePrint NVARCHAR(100),
  Dir_Obsoleto CHAR(1),
  Dir_ActProcProd CHAR(1)
)
GO

-- Fracciones arancelarias (8 dígitos, o 10 con el NICO) con su unidad de tarifa
CREATE TABLE dbo.Ca_FArancelaria (
  Fra_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Fra_Descripcion NVARCHAR(300),
  Med_Clave NVARCHAR(15)
)
GO

-- Catálogo de partes (Tim_Clave: PT, SUB, MP, EMP, EQ, HERR, MAQ, REF, CONT)
CREATE TABLE dbo.Ca_Parte (
  Par_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_NoParte NVARCHAR(50) NOT NULL,
  Par_DescripcionEsp NVARCHAR(300),
  Par_Descripcion NVARCHAR(300),
  Tim_Clave NVARCHAR(5),
  Med_Clave NVARCHAR(15),
  Par_Activo CHAR(1),
  Par_PesoUnitario DECIMAL(18,6)
)
GO

-- Clasificación arancelaria de cada parte por país y tipo
CREATE TABLE dbo.Ca_ParteFraccion (
  Paf_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Tfr_Clave NVARCHAR(20) NOT NULL
)
GO

-- Listas de materiales: una versión por parte padre y fecha de vigencia
CREATE TABLE dbo.Ca_Bom (
  Bom_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Bom_FechaIni DATETIME NOT NULL,
  Bom_FechaFin DATETIME,
  Bom_Unitario CHAR(1),
  Bom_Activo CHAR(1)
)
GO

-- Componentes de cada lista; la cantidad va en Med_Descarga y Bod_FactorConv la lleva a la unidad del componente
CREATE TABLE dbo.Ca_BomDet (
  Bod_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Bom_Consecutivo INT NOT NULL,
  Par_ConsecutivoComp INT NOT NULL,
  Bod_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Descarga NVARCHAR(15),
  Bod_FactorConv DECIMAL(28,8) NOT NULL DEFAULT 1,
  Bod_PorcDesperdicio DECIMAL(28,8),
  Bod_PorcMerma DECIMAL(28,8),
  Bod_NoPartexDesviacion NVARCHAR(50)
)
GO

-- Pedimentos de importación
CREATE TABLE dbo.Di_Pedimento (
  Pim_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pim_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pim_FechaEntrada DATETIME,
  Pim_FechaPago DATETIME,
  Pim_FechaPagoR1 DATETIME,
  Pim_Estatus CHAR(1),
  Pim_Equipo CHAR(1),
  Pim_TipoCambio DECIMAL(18,6),
  Pim_Observaciones NVARCHAR(300)
)
GO

-- Partidas de los pedimentos de importación
CREATE TABLE dbo.Di_PedimentoDet (
  Pid_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pim_Consecutivo INT NOT NULL,
  Pid_Secuencia INT,
  FIm_Folio NVARCHAR(40),
  Par_Consecutivo INT,
  Pid_NoParte NVARCHAR(50),
  Pid_Descripcion NVARCHAR(300),
  Pid_Cantidad DECIMAL(28,8),
  Med_Clave NVARCHAR(15),
  Pid_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Pid_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Pid_CantidadSaldo DECIMAL(28,8),
  Fra_Fraccion NVARCHAR(10),
  Pid_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de importación
CREATE TABLE dbo.Di_PedimentoCont (
  Pie_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Pie_Marca NVARCHAR(50),
  Pie_Modelo NVARCHAR(50),
  Pie_Serie NVARCHAR(100)
)
GO

-- Saldos por descargar de las partidas de importación, en la unidad de Pid_CantidadSaldo
CREATE TABLE dbo.Di_PedimentoSaldo (
  Psa_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Par_Consecutivo INT,
  Psa_CantidadOriginal DECIMAL(28,8),
  Psa_Saldo DECIMAL(28,8),
  Psa_FechaEntrada DATETIME,
  Psa_FechaVencimiento DATETIME
)
GO

-- Pedimentos de exportación
CREATE TABLE dbo.De_Pedimento (
  Pex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pex_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pex_FechaSalida DATETIME,
  Pex_FechaPago DATETIME,
  Pex_FechaPagoR1 DATETIME,
  Pex_Estatus CHAR(1),
  Pex_Equipo CHAR(1),
  Pex_TipoCambio DECIMAL(18,6)
)
GO

-- Partidas de los pedimentos de exportación
CREATE TABLE dbo.De_PedimentoDet (
  Ped_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Ped_Secuencia INT,
  Par_Consecutivo INT,
  Ped_NoParte NVARCHAR(50),
  Ped_Descripcion NVARCHAR(300),
  Ped_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Ped_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Ped_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Fra_Fraccion NVARCHAR(10),
  Ped_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de exportación
CREATE TABLE dbo.De_PedimentoCont (
  Pee_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Ped_Consecutivo INT NOT NULL,
  Pee_Marca NVARCHAR(50),
  Pee_Modelo NVARCHAR(50),
  Pee_Serie NVARCHAR(100)
)
GO

-- Contribuciones pagadas por pedimento de exportación
CREATE TABLE dbo.De_PedimentoContrib (
  Pet_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Con_ClaveAbrevia NVARCHAR(10) NOT NULL,
  Pet_FormaPago NVARCHAR(5),
  Pet_PagoTotMN DECIMAL(18,2)
)
GO

-- Facturas de exportación; ClP_Clave 'CS' son CTM sin pedimento propio
CREATE TABLE dbo.De_Factura (
  Fex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Folio NVARCHAR(36) NOT NULL,
  Fex_Fecha DATETIME NOT NULL,
  ClP_Clave NVARCHAR(5),
  Pex_Consecutivo INT,
  Adu_AduanaSecc NVARCHAR(5),
  AgP_Patente NVARCHAR(6),
  Cli_ConsecutivoDestino INT,
  Fex_TipoExportacion NVARCHAR(250)
)
GO

-- Partidas de las facturas de exportación; Fed_FactConvMx y Fed_FactConvCom llevan Fed_Cantidad a la UMT y a la UMC
CREATE TABLE dbo.De_FacturaDet (
  Fed_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Consecutivo INT NOT NULL,
  Fed_SecuenciaFact INT,
  Par_Consecutivo INT,
  Fed_NoParte NVARCHAR(50),
  Fed_DescripcionEsp NVARCHAR(300),
  Fed_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Med_Comercial NVARCHAR(15),
  Fed_FactConvCom DECIMAL(28,8),
  Med_ExpMX NVARCHAR(15),
  Fed_FactConvMx DECIMAL(28,8),
  Fra_ExpMX NVARCHAR(10),
  Ped_Consecutivo INT,
  Fed_PrecioUnitario DECIMAL(18,6)
)
GO

CREATE INDEX IX_Ca_ClienteDireccion_Cli ON dbo.Ca_ClienteDireccion (Cli_Consecutivo)
GO

CREATE INDEX IX_Ca_Parte_NoParte ON dbo.Ca_Parte (Par_NoParte)
GO

CREATE INDEX IX_Ca_ParteFraccion_Par ON dbo.Ca_ParteFraccion (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_FArancelaria_Fra ON dbo.Ca_FArancelaria (Fra_Fraccion, Pai_Clave)
GO

CREATE INDEX IX_Ca_Bom_Par ON dbo.Ca_Bom (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_BomDet_Bom ON dbo.Ca_BomDet (Bom_Consecutivo)
GO

CREATE INDEX IX_Di_Pedimento_FechaPago ON dbo.Di_Pedimento (Pim_FechaPago, Pim_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo)
GO

CREATE INDEX IX_Di_PedimentoDet_Pim ON dbo.Di_PedimentoDet (Pim_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoDet_Par ON dbo.Di_PedimentoDet (Par_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoCont_Pid ON dbo.Di_PedimentoCont (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Pid ON dbo.Di_PedimentoSaldo (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Par ON dbo.Di_PedimentoSaldo (Par_Consecutivo)
GO

CREATE INDEX IX_De_Pedimento_FechaPago ON dbo.De_Pedimento (Pex_FechaPago, Pex_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pex_Estatus, Pex_Equipo)
GO

CREATE INDEX IX_De_PedimentoDet_Pex ON dbo.De_PedimentoDet (Pex_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoCont_Ped ON dbo.De_PedimentoCont (Ped_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoContrib_Pex ON dbo.De_PedimentoContrib (Pex_Consecutivo)
GO

CREATE INDEX IX_De_Factura_Fecha ON dbo.De_Factura (Fex_Fecha)
GO

CREATE INDEX IX_De_Factura_Pex ON dbo.De_Factura (Pex_Consecutivo)
GO

CREATE INDEX IX_De_FacturaDet_Fex ON dbo.De_FacturaDet (Fex_Consecutivo)
GO

CREATE DATABASE [ORVAP_PlantaSur]
GO

USE [ORVAP_PlantaSur]
GO

-- Empresa (Cli_EsEmpresa 'S'), clientes y proveedores
CREATE TABLE dbo.Ca_Cliente (
  Cli_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Corto NVARCHAR(30) NOT NULL,
  Cli_Razon NVARCHAR(100) NOT NULL,
  Cli_TipoEmpresa NVARCHAR(20),
  Cli_TipoProvee NVARCHAR(5),
  Cli_EsEmpresa CHAR(1) NOT NULL DEFAULT 'N',
  Cli_MatUtilizadosEsBOM CHAR(1),
  Cli_MultiFactAutWEB CHAR(1),
  Cli_FechaIniApartadoC DATETIME
)
GO

-- Registros y permisos de cada cliente (ReP_Clave: RFC, IMMEX, ...)
CREATE TABLE dbo.Ca_ClientePermiso (
  Cpe_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  ReP_Clave NVARCHAR(10) NOT NULL,
  ClP_Valor NVARCHAR(40),
  ClP_FechaIni DATETIME
)
GO

-- Datos de correo de cada cliente
CREATE TABLE dbo.Ca_ClienteTransmision (
  Ctr_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Cli_Email NVARCHAR(200),
  Cli_PopServer NVARCHAR(100),
  Cli_SMTPServer NVARCHAR(100),
  Cli_UserName NVARCHAR(80),
  Cli_ClaveEmail NVARCHAR(50),
  Cli_UseAuth CHAR(1),
  Cli_SMTPPort SMALLINT
)
GO

-- Textos de los valores de listas por campo y forma
CREATE TABLE dbo.Cf_Combobox (
  CoB_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  CoB_Campo NVARCHAR(50) NOT NULL,
  CoB_TagForma INT NOT NULL,
  CoB_LetraCampo NVARCHAR(5) NOT NULL,
  CoB_TextoCampo NVARCHAR(150)
)
GO

-- Domicilios de los clientes; Dir_Tipo según Cf_Combobox (Dir_Tipo, forma 7)
CREATE TABLE dbo.Ca_ClienteDireccion (
  Dir_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Cli_Consecutivo INT NOT NULL,
  Dir_Tipo NVARCHAR(5),
  Dir_DivPlanta NVARCHAR(50),
  Dir_Corto NVARCHAR(30),
  Dir_Calle NVARCHAR(60),
  Dir_NoExt NVARCHAR(15),
  Dir_NoInt NVARCHAR(30),
  Dir_Colonia NVARCHAR(100),
  Dir_CP NVARCHAR(15),
  Dir_Ciudad NVARCHAR(50),
  Mun_Nombre NVARCHAR(50),
  Pai_Clave NVARCHAR(5),
  Edo_ClavePrint NVARCHAR(100),
  Dir_Obsoleto CHAR(1),
  Dir_ActProcProd CHAR(1)
)
GO

-- Fracciones arancelarias (8 dígitos, o 10 con el NICO) con su unidad de tarifa
CREATE TABLE dbo.Ca_FArancelaria (
  Fra_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Fra_Descripcion NVARCHAR(300),
  Med_Clave NVARCHAR(15)
)
GO

-- Catálogo de partes (Tim_Clave: PT, SUB, MP, EMP, EQ, HERR, MAQ, REF, CONT)
CREATE TABLE dbo.Ca_Parte (
  Par_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_NoParte NVARCHAR(50) NOT NULL,
  Par_DescripcionEsp NVARCHAR(300),
  Par_Descripcion NVARCHAR(300),
  Tim_Clave NVARCHAR(5),
  Med_Clave NVARCHAR(15),
  Par_Activo CHAR(1),
  Par_PesoUnitario DECIMAL(18,6)
)
GO

-- Clasificación arancelaria de cada parte por país y tipo
CREATE TABLE dbo.Ca_ParteFraccion (
  Paf_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Fra_Fraccion NVARCHAR(10) NOT NULL,
  Pai_Clave NVARCHAR(5) NOT NULL,
  Tfr_Clave NVARCHAR(20) NOT NULL
)
GO

-- Listas de materiales: una versión por parte padre y fecha de vigencia
CREATE TABLE dbo.Ca_Bom (
  Bom_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Par_Consecutivo INT NOT NULL,
  Bom_FechaIni DATETIME NOT NULL,
  Bom_FechaFin DATETIME,
  Bom_Unitario CHAR(1),
  Bom_Activo CHAR(1)
)
GO

-- Componentes de cada lista; la cantidad va en Med_Descarga y Bod_FactorConv la lleva a la unidad del componente
CREATE TABLE dbo.Ca_BomDet (
  Bod_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Bom_Consecutivo INT NOT NULL,
  Par_ConsecutivoComp INT NOT NULL,
  Bod_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Descarga NVARCHAR(15),
  Bod_FactorConv DECIMAL(28,8) NOT NULL DEFAULT 1,
  Bod_PorcDesperdicio DECIMAL(28,8),
  Bod_PorcMerma DECIMAL(28,8),
  Bod_NoPartexDesviacion NVARCHAR(50)
)
GO

-- Pedimentos de importación
CREATE TABLE dbo.Di_Pedimento (
  Pim_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pim_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pim_FechaEntrada DATETIME,
  Pim_FechaPago DATETIME,
  Pim_FechaPagoR1 DATETIME,
  Pim_Estatus CHAR(1),
  Pim_Equipo CHAR(1),
  Pim_TipoCambio DECIMAL(18,6),
  Pim_Observaciones NVARCHAR(300)
)
GO

-- Partidas de los pedimentos de importación
CREATE TABLE dbo.Di_PedimentoDet (
  Pid_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pim_Consecutivo INT NOT NULL,
  Pid_Secuencia INT,
  FIm_Folio NVARCHAR(40),
  Par_Consecutivo INT,
  Pid_NoParte NVARCHAR(50),
  Pid_Descripcion NVARCHAR(300),
  Pid_Cantidad DECIMAL(28,8),
  Med_Clave NVARCHAR(15),
  Pid_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Pid_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Pid_CantidadSaldo DECIMAL(28,8),
  Fra_Fraccion NVARCHAR(10),
  Pid_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de importación
CREATE TABLE dbo.Di_PedimentoCont (
  Pie_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Pie_Marca NVARCHAR(50),
  Pie_Modelo NVARCHAR(50),
  Pie_Serie NVARCHAR(100)
)
GO

-- Saldos por descargar de las partidas de importación, en la unidad de Pid_CantidadSaldo
CREATE TABLE dbo.Di_PedimentoSaldo (
  Psa_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pid_Consecutivo INT NOT NULL,
  Par_Consecutivo INT,
  Psa_CantidadOriginal DECIMAL(28,8),
  Psa_Saldo DECIMAL(28,8),
  Psa_FechaEntrada DATETIME,
  Psa_FechaVencimiento DATETIME
)
GO

-- Pedimentos de exportación
CREATE TABLE dbo.De_Pedimento (
  Pex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Adu_AduanaSecc NVARCHAR(5) NOT NULL,
  AgP_Patente NVARCHAR(6) NOT NULL,
  Pex_Folio NVARCHAR(10) NOT NULL,
  ClP_Clave NVARCHAR(5) NOT NULL,
  ClP_PedR1Nvo NVARCHAR(5),
  Reg_Clave NVARCHAR(5),
  Pex_FechaSalida DATETIME,
  Pex_FechaPago DATETIME,
  Pex_FechaPagoR1 DATETIME,
  Pex_Estatus CHAR(1),
  Pex_Equipo CHAR(1),
  Pex_TipoCambio DECIMAL(18,6)
)
GO

-- Partidas de los pedimentos de exportación
CREATE TABLE dbo.De_PedimentoDet (
  Ped_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Ped_Secuencia INT,
  Par_Consecutivo INT,
  Ped_NoParte NVARCHAR(50),
  Ped_Descripcion NVARCHAR(300),
  Ped_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Ped_CantidadUMC DECIMAL(28,8),
  Med_Comercial NVARCHAR(15),
  Ped_CantidadUMT DECIMAL(28,8),
  Med_Fraccion NVARCHAR(15),
  Fra_Fraccion NVARCHAR(10),
  Ped_ValorDolares DECIMAL(18,4)
)
GO

-- Equipos (marca, modelo, serie) de las partidas de exportación
CREATE TABLE dbo.De_PedimentoCont (
  Pee_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Ped_Consecutivo INT NOT NULL,
  Pee_Marca NVARCHAR(50),
  Pee_Modelo NVARCHAR(50),
  Pee_Serie NVARCHAR(100)
)
GO

-- Contribuciones pagadas por pedimento de exportación
CREATE TABLE dbo.De_PedimentoContrib (
  Pet_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Pex_Consecutivo INT NOT NULL,
  Con_ClaveAbrevia NVARCHAR(10) NOT NULL,
  Pet_FormaPago NVARCHAR(5),
  Pet_PagoTotMN DECIMAL(18,2)
)
GO

-- Facturas de exportación; ClP_Clave 'CS' son CTM sin pedimento propio
CREATE TABLE dbo.De_Factura (
  Fex_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Folio NVARCHAR(36) NOT NULL,
  Fex_Fecha DATETIME NOT NULL,
  ClP_Clave NVARCHAR(5),
  Pex_Consecutivo INT,
  Adu_AduanaSecc NVARCHAR(5),
  AgP_Patente NVARCHAR(6),
  Cli_ConsecutivoDestino INT,
  Fex_TipoExportacion NVARCHAR(250)
)
GO

-- Partidas de las facturas de exportación; Fed_FactConvMx y Fed_FactConvCom llevan Fed_Cantidad a la UMT y a la UMC
CREATE TABLE dbo.De_FacturaDet (
  Fed_Consecutivo INT IDENTITY(1,1) NOT NULL PRIMARY KEY,
  Fex_Consecutivo INT NOT NULL,
  Fed_SecuenciaFact INT,
  Par_Consecutivo INT,
  Fed_NoParte NVARCHAR(50),
  Fed_DescripcionEsp NVARCHAR(300),
  Fed_Cantidad DECIMAL(28,8) NOT NULL,
  Med_Clave NVARCHAR(15),
  Med_Comercial NVARCHAR(15),
  Fed_FactConvCom DECIMAL(28,8),
  Med_ExpMX NVARCHAR(15),
  Fed_FactConvMx DECIMAL(28,8),
  Fra_ExpMX NVARCHAR(10),
  Ped_Consecutivo INT,
  Fed_PrecioUnitario DECIMAL(18,6)
)
GO

CREATE INDEX IX_Ca_ClienteDireccion_Cli ON dbo.Ca_ClienteDireccion (Cli_Consecutivo)
GO

CREATE INDEX IX_Ca_Parte_NoParte ON dbo.Ca_Parte (Par_NoParte)
GO

CREATE INDEX IX_Ca_ParteFraccion_Par ON dbo.Ca_ParteFraccion (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_FArancelaria_Fra ON dbo.Ca_FArancelaria (Fra_Fraccion, Pai_Clave)
GO

CREATE INDEX IX_Ca_Bom_Par ON dbo.Ca_Bom (Par_Consecutivo)
GO

CREATE INDEX IX_Ca_BomDet_Bom ON dbo.Ca_BomDet (Bom_Consecutivo)
GO

CREATE INDEX IX_Di_Pedimento_FechaPago ON dbo.Di_Pedimento (Pim_FechaPago, Pim_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pim_Estatus, Pim_Equipo)
GO

CREATE INDEX IX_Di_PedimentoDet_Pim ON dbo.Di_PedimentoDet (Pim_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoDet_Par ON dbo.Di_PedimentoDet (Par_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoCont_Pid ON dbo.Di_PedimentoCont (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Pid ON dbo.Di_PedimentoSaldo (Pid_Consecutivo)
GO

CREATE INDEX IX_Di_PedimentoSaldo_Par ON dbo.Di_PedimentoSaldo (Par_Consecutivo)
GO

CREATE INDEX IX_De_Pedimento_FechaPago ON dbo.De_Pedimento (Pex_FechaPago, Pex_Consecutivo, ClP_Clave, ClP_PedR1Nvo, Pex_Estatus, Pex_Equipo)
GO

CREATE INDEX IX_De_PedimentoDet_Pex ON dbo.De_PedimentoDet (Pex_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoCont_Ped ON dbo.De_PedimentoCont (Ped_Consecutivo)
GO

CREATE INDEX IX_De_PedimentoContrib_Pex ON dbo.De_PedimentoContrib (Pex_Consecutivo)
GO

CREATE INDEX IX_De_Factura_Fecha ON dbo.De_Factura (Fex_Fecha)
GO

CREATE INDEX IX_De_Factura_Pex ON dbo.De_Factura (Pex_Consecutivo)
GO

CREATE INDEX IX_De_FacturaDet_Fex ON dbo.De_FacturaDet (Fex_Consecutivo)
GO


-- Procedimientos de la base principal que llenan las tablas de trabajo de cada usuario (descargas y materiales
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
