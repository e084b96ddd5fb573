#!/usr/bin/env python3
"""Puts a report template into Cf_Reporte of a demo installation, or takes it out.

  plantilla.py guardar CARPETA_DB NOMBRE_RPT ARCHIVO.xml
  plantilla.py sacar   CARPETA_DB NOMBRE_RPT ARCHIVO.xml
  plantilla.py lista   CARPETA_DB

CARPETA_DB is the demo's database folder (modulo/db); NOMBRE_RPT the report's
Rep_NombreRpt ("RepEntradasTempxPeriodo.fr3"). Storing checks that the file
is well-formed XML first, so that a broken file is never stored; the report
must already exist in Cf_Reporte. Values are always bound, never written into
the statement.
"""
import pathlib
import sqlite3
import sys
import xml.etree.ElementTree as ET


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def connect(folder):
    db = pathlib.Path(folder) / "ORVAP_main.db"
    if not db.is_file():
        fail(f"No existe la base de datos principal {db}")
    return sqlite3.connect(str(db))


def main(argv):
    if len(argv) == 3 and argv[1] == "lista":
        with connect(argv[2]) as conn:
            for name, size in conn.execute(
                "SELECT Rep_NombreRpt, LENGTH(Rep_Plantilla) FROM Cf_Reporte WHERE Rep_FormaTag = 45 "
                "ORDER BY Rep_NombreRpt"):
                print(f"{name}\t{size or 0} bytes")
        return
    if len(argv) != 5 or argv[1] not in ("guardar", "sacar"):
        fail(__doc__)
    action, folder, name, path = argv[1:]
    with connect(folder) as conn:
        if action == "guardar":
            data = pathlib.Path(path).read_bytes()
            try:
                root = ET.fromstring(data)
            except ET.ParseError as e:
                fail(f"{path} no es XML válido: {e}")
            if root.tag != "report":
                fail(f"{path} no es una plantilla de reporte (el elemento raíz debe ser <report>)")
            cur = conn.execute("UPDATE Cf_Reporte SET Rep_Plantilla = ? WHERE Rep_NombreRpt = ?",
                               (data.decode("utf-8"), name))
            if cur.rowcount == 0:
                fail(f"No existe el reporte {name} en Cf_Reporte")
            print(f"Plantilla de {name} guardada ({len(data)} bytes)")
        else:
            row = conn.execute("SELECT Rep_Plantilla FROM Cf_Reporte WHERE Rep_NombreRpt = ?", (name,)).fetchone()
            if row is None:
                fail(f"No existe el reporte {name} en Cf_Reporte")
            if not row[0]:
                fail(f"El reporte {name} no tiene plantilla guardada")
            data = row[0] if isinstance(row[0], bytes) else row[0].encode("utf-8")
            pathlib.Path(path).write_bytes(data)
            print(f"Plantilla de {name} escrita en {path} ({len(data)} bytes)")


if __name__ == "__main__":
    main(sys.argv)
