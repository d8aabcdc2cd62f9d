#!/usr/bin/env python3
"""Reads an export file back and prints it as JSON for the tests:
{"sheets": [{"header": [...], "rows": [[cell, ...], ...]}, ...]}
A cell is a string, {"n": number text} (a spreadsheet's number cells) or null; a group row is
{"group": text}. The spreadsheets add what they say of their look (bold header, widths, ...).
Every format is parsed strictly: a malformed document is an error (exit status 1)."""

import json
import sys


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheets = []
    for s in book.sheets():
        header = [s.cell_value(0, c) for c in range(s.ncols)] if s.nrows else []
        bold = [book.font_list[book.xf_list[s.cell(0, c).xf_index].font_index].weight >= 700
                for c in range(s.ncols)] if s.nrows else []
        rows = []
        for r in range(1, s.nrows):
            cells = []
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    cells.append({"n": repr(cell.value)})
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    cells.append(cell.value)
                else:
                    cells.append(None)
            rows.append(cells)
        sheets.append({"name": s.name, "header": header, "bold": bold, "rows": rows})
    return sheets


SS = "{urn:schemas-microsoft-com:office:spreadsheet}"


def read_xml(path):
    """The XML spreadsheet: every Worksheet, its first Row the header; a cell in the group
    style spanning the row is a group row; a Number cell's text must be a number written with
    a decimal point."""
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    if root.tag != SS + "Workbook":
        raise ValueError("not an XML spreadsheet: " + root.tag)
    bold = {}
    for st in root.iter(SS + "Style"):
        font = st.find(SS + "Font")
        bold[st.get(SS + "ID")] = font is not None and font.get(SS + "Bold") == "1"
    sheets = []
    for ws in root.findall(SS + "Worksheet"):
        table = ws.find(SS + "Table")
        widths = ["%g" % float(c.get(SS + "Width")) for c in table.findall(SS + "Column")]
        rows = []
        for r in table.findall(SS + "Row"):
            cells = []
            styles = []
            for c in r.findall(SS + "Cell"):
                if c.get(SS + "Index"):
                    while len(cells) < int(c.get(SS + "Index")) - 1:
                        cells.append(None)
                        styles.append(None)
                d = c.find(SS + "Data")
                styles.append(c.get(SS + "StyleID"))
                if d is None:
                    cells.append(None)
                elif d.get(SS + "Type") == "Number":
                    float(d.text)  # strict: a number with a point
                    if "," in d.text:
                        raise ValueError("decimal comma in " + d.text)
                    cells.append({"n": d.text})
                else:
                    cells.append(d.text or "")
            rows.append((cells, styles))
        header = rows[0][0] if rows else []
        hbold = [bool(bold.get(s)) for s in rows[0][1]] if rows else []
        out = []
        for cells, styles in rows[1:]:
            if styles and styles[0] == "g":
                out.append({"group": cells[0]})
            else:
                out.append(cells)
        sheets.append({"name": ws.get(SS + "Name"), "header": header, "bold": hbold, "rows": out, "widths": widths})
    return sheets


def read_xlsx(path):
    try:
        import openpyxl
    except ImportError:
        print("readback: python3-openpyxl is not installed", file=sys.stderr)
        sys.exit(77)
    book = openpyxl.load_workbook(path)
    sheets = []
    for s in book.worksheets:
        grid = list(s.iter_rows())
        header = [c.value for c in grid[0]] if grid else []
        bold = [bool(c.font.b) for c in grid[0]] if grid else []
        rows = []
        for r in grid[1:]:
            if r[0].font.b:
                rows.append({"group": r[0].value})
                continue
            cells = []
            for c in r:
                if c.value is None:
                    cells.append(None)
                elif c.data_type == "n":
                    cells.append({"n": repr(c.value), "format": c.number_format})
                else:
                    cells.append(c.value)
            rows.append(cells)
        widths = ["%g" % s.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(len(header))]
        sheets.append({"name": s.title, "header": header, "bold": bold, "rows": rows,
                       "freeze": s.freeze_panes or "", "filter": s.auto_filter.ref or "", "widths": widths})
    return sheets


def read_html(path):
    from html.parser import HTMLParser
    raw = open(path, "rb").read()
    text = raw.decode("utf-8")  # strict: must be UTF-8

    class P(HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=True)
            self.stack, self.header, self.rows = [], [], []
            self.row, self.cell, self.group = None, None, False
            self.charset, self.doctype = None, False

        def handle_decl(self, decl):
            self.doctype = decl.lower() == "doctype html"

        def handle_starttag(self, tag, attrs):
            a = dict(attrs)
            if tag == "meta" and "charset" in a:
                self.charset = a["charset"].lower()
                return
            self.stack.append(tag)
            if tag == "tr":
                self.row, self.group = [], a.get("class") == "g"
            elif tag in ("td", "th"):
                self.cell = ""

        def handle_endtag(self, tag):
            if not self.stack or self.stack[-1] != tag:
                raise ValueError("unbalanced </%s>" % tag)
            self.stack.pop()
            if tag in ("td", "th"):
                self.row.append(self.cell)
                self.cell = None
            elif tag == "tr":
                if "thead" in self.stack:
                    self.header = self.row
                elif self.group:
                    self.rows.append({"group": self.row[0]})
                else:
                    self.rows.append([c if c != "" else None for c in self.row])
                self.row = None

        def handle_data(self, data):
            if self.cell is not None:
                self.cell += data

    p = P()
    p.feed(text)
    p.close()
    if p.stack:
        raise ValueError("unclosed " + ",".join(p.stack))
    if not p.doctype or p.charset != "utf-8":
        raise ValueError("no doctype or charset")
    return [{"header": p.header, "rows": p.rows}]


def main():
    fmt, path = sys.argv[1], sys.argv[2]
    sheets = {"xls": read_xls, "xml": read_xml, "html": read_html, "xlsx": read_xlsx}[fmt](path)
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the test reads the status and the message
        print("readback: %s" % e, file=sys.stderr)
        sys.exit(1)
