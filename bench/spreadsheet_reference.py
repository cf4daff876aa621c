#!/usr/bin/env python3
"""Reference reader for bench_spreadsheet_readers: the same table rules in plain Python with only
the standard library (zipfile + ElementTree iterparse, csv), streaming like the C++ readers.

usage: spreadsheet_reference.py FILE [--digest | --json]
Prints "rows width"; with --digest, the SHA-256 of the table (cells joined by U+001F, each row
ended by U+001E, headings first) so the benchmark can check both readers agree; last, the peak
resident memory of this process ("peak_kib N", VmHWM).
With --json, prints instead the table as `kelvora-cli table FILE --json` does, byte for byte, and
nothing else.
"""
import csv, hashlib, json, re, sys, zipfile
import xml.etree.ElementTree as ET

M = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
P = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def column(ref):
    n = 0
    for ch in re.match(r"[A-Z]*", ref or "").group():
        n = n * 26 + ord(ch) - 64
    return max(n - 1, 0)


def rich_text(item):
    runs = [item.find(M + "t")] + [r.find(M + "t") for r in item.findall(M + "r")]
    return "".join(t.text or "" for t in runs if t is not None)


def finish(raw, width):
    if not raw:
        return [], []
    head = raw[0] + [""] * (width - len(raw[0]))
    headers = [h or f"列{i + 1}" for i, h in enumerate(head)]
    rows = [r + [""] * (width - len(r)) for r in raw[1:] if any(r)]
    return headers, rows


def read_xlsx(path):
    with zipfile.ZipFile(path) as z:
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for _, el in ET.iterparse(z.open("xl/sharedStrings.xml")):
                if el.tag == M + "si":
                    shared.append(rich_text(el).strip())
                    el.clear()
        sheets = ET.fromstring(z.read("xl/workbook.xml")).find(M + "sheets")
        if sheets is None or len(sheets) == 0:
            return [], []
        rid = sheets[0].get(R + "id")
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels")).findall(P + "Relationship")
        target = next((r.get("Target") for r in rels if r.get("Id") == rid), "")
        if not target:
            return [], []
        part = target.lstrip("/")
        part = part if part.startswith("xl/") else "xl/" + part
        raw, width, parent = [], 0, None
        for event, el in ET.iterparse(z.open(part), events=("start", "end")):
            if event == "start":
                if el.tag == M + "sheetData":
                    parent = el
                continue
            if el.tag != M + "row":
                continue
            cells = []
            for c in el.findall(M + "c"):
                col, kind = column(c.get("r")), c.get("t", "")
                if kind == "inlineStr":
                    value = rich_text(c.find(M + "is")) if c.find(M + "is") is not None else ""
                else:
                    v = c.find(M + "v")
                    value = (v.text or "") if v is not None else ""
                    if kind == "s" and value:
                        idx = value.strip()
                        value = shared[int(idx)] if idx.isdigit() and int(idx) < len(shared) else value
                    elif kind == "b":
                        value = "1" if value.strip() == "1" else "0"
                cells += [""] * (col + 1 - len(cells))
                cells[col] = value.strip()
                width = max(width, col + 1)
            raw.append(cells)
            el.clear()
            if parent is not None:
                parent.clear()  # drop finished rows from the tree
        return finish(raw, width)


def read_csv(path):
    for encoding in ("utf-8-sig", "cp932"):
        try:
            with open(path, encoding=encoding, newline="") as f:
                records = [[field.strip() for field in record] for record in csv.reader(f)]
            break
        except (UnicodeDecodeError, csv.Error) as e:
            error = e
    else:
        raise error
    return finish(records, max((len(r) for r in records), default=0))


def write_json(headers, rows, out):
    dumps = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode
    out.write('{\n  "headers": ' + dumps(headers) + ',\n  "rows": [')
    for i, row in enumerate(rows):
        out.write(("\n    " if i == 0 else ",\n    ") + dumps(row))
    out.write("\n  ]\n}\n" if rows else "]\n}\n")


def main():
    path = sys.argv[1]
    headers, rows = read_xlsx(path) if path.lower().endswith(".xlsx") else read_csv(path)
    if "--json" in sys.argv[2:]:
        sys.stdout.reconfigure(encoding="utf-8", newline="\n")
        write_json(headers, rows, sys.stdout)
        return
    print(len(rows), len(headers))
    if "--digest" in sys.argv[2:]:
        h = hashlib.sha256()
        for cells in [headers] + rows:
            h.update(("\x1f".join(cells) + "\x1e").encode("utf-8"))
        print(h.hexdigest())
    with open("/proc/self/status") as status:
        print("peak_kib", re.search(r"VmHWM:\s*(\d+)", status.read()).group(1))


if __name__ == "__main__":
    main()
