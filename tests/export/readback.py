#!/usr/bin/env python3
"""Reads an export file back and prints it as JSON for the tests:
{"sheets": [{"header": [...], "rows": [[cell, ...], ...]}, ...]}
A cell is a string, {"n": number text} (Excel number cells) or null; a group row is {"group": text}.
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


def read_xml(path):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    header = [c.text or "" for c in root.find("columns")]
    rows = []
    for r in root.find("rows"):
        if r.tag == "group":
            rows.append({"group": r.text or ""})
        else:
            rows.append([None if (c.text is None and c.get("type") is None) else (c.text or "") for c in r])
    return [{"header": header, "rows": rows}]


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
    sheets = {"xls": read_xls, "xml": read_xml, "html": read_html}[fmt](path)
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the test reads the status and the message
        print("readback: %s" % e, file=sys.stderr)
        sys.exit(1)
