"""The peer of bench/report_entries.sh: the entries report's rows as a ReportLab table.

Reads the rows the report's main statement returned (CSV written by
report_entries_bench --csv) and lays them out like bench/report_pdf_reportlab.py:
landscape letter, the seven columns of the entries report, the column header
repeated on every page, a heading line and a total line per pair of units
(lines and sums) per declaration as plain rows, the period totals per pair of
units, and "Página x de y" in the foot (the usual
two-pass numbered canvas). Run with Debian's Python: /usr/bin/python3 ROWS.csv OUT.pdf
"""
import csv
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import landscape, letter
from reportlab.lib.units import mm
from reportlab.platypus import LongTable, SimpleDocTemplate, TableStyle

from numbered_canvas import NumberedCanvas


def number(text):
    return float(text) if text else 0.0


def table_rows(path):
    data = [["Fracción", "No. de parte", "Descripción", "Cantidad UMC", "Unidad", "Cantidad UMT", "Unidad"]]
    count = 0
    # Totals per pair of units (commercial, tariff), in order of first
    # appearance, as the engine's templates print them: quantities in
    # different units are never added together.
    period = {}
    current, group = None, {}

    def add(totals, key, a, b):
        lines, umc, umt = totals.get(key, (0, 0.0, 0.0))
        totals[key] = (lines + 1, umc + a, umt + b)

    def total_rows(totals, label):
        for (unit_umc, unit_umt), (lines, umc, umt) in totals.items():
            data.append(["", "", label % lines, "{:,.3f}".format(umc), unit_umc, "{:,.3f}".format(umt), unit_umt])

    with open(path, newline="", encoding="utf-8") as f:
        for r in csv.DictReader(f):
            if r["NumeroPedimento"] != current:
                if current is not None:
                    total_rows(group, "Partidas: %d   Total:")
                current, group = r["NumeroPedimento"], {}
                data.append(["Pedimento %s   Clave %s   Régimen %s   Pago %s   Entrada %s" % (
                    current, r["ClP_Clave"], r["Reg_Clave"], r["Pim_FechaPago"][:10], r["Pim_FechaEntrada"][:10]),
                    "", "", "", "", "", ""])
            a, b = number(r["Pid_CantidadUMC"]), number(r["Pid_CantidadUMT"])
            key = (r["Med_Comercial"], r["Med_Fraccion"])
            add(group, key, a, b)
            add(period, key, a, b)
            count += 1
            data.append([r["Fra_Fraccion"], r["Pid_NoParte"], r["Pid_Descripcion"], "{:,.3f}".format(a),
                         r["Med_Comercial"], "{:,.3f}".format(b), r["Med_Fraccion"]])
    if current is not None:
        total_rows(group, "Partidas: %d   Total:")
    total_rows(period, "Total del periodo (%d partidas):")
    return data, count


def resident_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    path, out = sys.argv[1], sys.argv[2]
    idle = resident_kib()
    data, count = table_rows(path)
    doc = SimpleDocTemplate(out, pagesize=landscape(letter), leftMargin=10 * mm, rightMargin=10 * mm,
                            topMargin=10 * mm, bottomMargin=15 * mm)
    widths = [w * mm for w in (22, 38, 101.4, 33, 14, 33, 18.4)]
    style = [
        ("FONT", (0, 0), (-1, -1), "Helvetica", 7),
        ("FONT", (0, 0), (-1, 0), "Helvetica-Bold", 7),
        ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#E4E9F0")),
        ("ALIGN", (3, 0), (3, -1), "RIGHT"), ("ALIGN", (5, 0), (5, -1), "RIGHT"),
        ("TOPPADDING", (0, 0), (-1, -1), 1), ("BOTTOMPADDING", (0, 0), (-1, -1), 1),
    ]
    # Heading and total lines are plain rows in the body font: a style command
    # per declaration (span, bold, rule) makes every page split walk all of
    # them, and a first version with them had not finished 60,000 rows after
    # eight minutes.
    table = LongTable(data, colWidths=widths, repeatRows=1)
    table.setStyle(TableStyle(style))
    doc.build([table], canvasmaker=NumberedCanvas)
    print("idle_kib=%d rows=%d pages=%d" % (idle, count, doc.page))


main()
