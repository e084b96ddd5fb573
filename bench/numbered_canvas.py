"""The ReportLab peers' page canvas: "Página x de y" in the foot of every page.

The usual two-pass numbered canvas: pages are kept until the document is
saved, when their total is known.
"""
from reportlab.lib.units import mm
from reportlab.pdfgen import canvas


class NumberedCanvas(canvas.Canvas):
    def __init__(self, *args, **kwargs):
        canvas.Canvas.__init__(self, *args, **kwargs)
        self._saved = []

    def showPage(self):
        self._saved.append(dict(self.__dict__))
        self._startPage()

    def save(self):
        total = len(self._saved)
        for state in self._saved:
            self.__dict__.update(state)
            self.setFont("Helvetica", 7)
            self.drawRightString(269 * mm, 8 * mm, "Página %d de %d" % (self._pageNumber, total))
            canvas.Canvas.showPage(self)
        canvas.Canvas.save(self)
