"""Prints, as JSON, what the first sheet of a workbook holds in its top-left rows x columns:
each cell's value and type, bold, horizontal alignment and the styles of its four edges
(left, right, top, bottom); the column widths as stored; whether gridlines are shown.

    /usr/bin/python3 read_sheet.py FILE ROWS COLUMNS
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

path, rows, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
book = openpyxl.load_workbook(path)
sheet = book.worksheets[0]

cells = {}
for r in range(1, rows + 1):
    for c in range(1, columns + 1):
        cell = sheet.cell(r, c)
        edges = cell.border
        cells[cell.coordinate] = {
            "value": cell.value,
            "type": cell.data_type,
            "bold": bool(cell.font.b),
            "align": cell.alignment.horizontal,
            "borders": [edges.left.style, edges.right.style, edges.top.style, edges.bottom.style],
        }

# A stored <col> may cover several columns (min..max).
widths = {}
for dimension in sheet.column_dimensions.values():
    if dimension.width is not None and dimension.customWidth:
        for c in range(dimension.min, dimension.max + 1):
            widths[get_column_letter(c)] = dimension.width

print(json.dumps({
    "sheets": len(book.worksheets),
    "widths": widths,
    "gridlines": bool(sheet.sheet_view.showGridLines),
    "cells": cells,
}, ensure_ascii=False))
