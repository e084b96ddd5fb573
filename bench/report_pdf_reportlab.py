"""The peer of bench/report_pdf.sh: the same rows as a ReportLab table.

Landscape letter, eight columns, the column header repeated on every page, a
total line per declaration and "Página x de y" in the foot (the usual two-pass
numbered canvas). Run with Debian's Python: /usr/bin/python3 ROWS OUT.pdf
"""
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import landscape, letter
from reportlab.lib.units import mm
from reportlab.platypus import LongTable, SimpleDocTemplate, TableStyle

from numbered_canvas import NumberedCanvas


def rows(n):
    header = ["Pedimento", "Fecha", "Clave", "No. de parte", "Descripción", "Fracción", "Cantidad", "UM"]
    data = [header]
    total, current = 0.0, None
    for i in range(1, n + 1):
        ped = "24-3010-%d" % (4000000 + i // 5)
        if current is not None and ped != current:
            data.append(["", "", "", "", "Total %s:" % current, "", "{:,.3f}".format(total), ""])
            total = 0.0
        current = ped
        qty = (i % 10000) / 8.0
        total += qty
        data.append([ped, "%02d/%02d/2024" % (1 + i % 28, 1 + i % 12), "IN", "MP-%d" % (i % 5000),
                     "Componente de ensamble número %d de acero inoxidable" % (i % 977), "8544%d" % (1000 + i % 9000),
                     "{:,.3f}".format(qty), "KG"])
    if current is not None:
        data.append(["", "", "", "", "Total %s:" % current, "", "{:,.3f}".format(total), ""])
    return data


def main():
    n, out = int(sys.argv[1]), sys.argv[2]
    doc = SimpleDocTemplate(out, pagesize=landscape(letter), leftMargin=10 * mm, rightMargin=10 * mm,
                            topMargin=10 * mm, bottomMargin=15 * mm)
    widths = [w * mm for w in (35, 18, 12, 30, 100, 20, 30, 14)]
    table = LongTable(rows(n), colWidths=widths, repeatRows=1)
    table.setStyle(TableStyle([
        ("FONT", (0, 0), (-1, -1), "Helvetica", 7),
        ("FONT", (0, 0), (-1, 0), "Helvetica-Bold", 7),
        ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#E6E6E6")),
        ("ALIGN", (6, 0), (6, -1), "RIGHT"),
        ("TOPPADDING", (0, 0), (-1, -1), 1), ("BOTTOMPADDING", (0, 0), (-1, -1), 1),
    ]))
    doc.build([table], canvasmaker=NumberedCanvas)
    print("rows=%d pages=%d" % (n, doc.page))


main()
