#!/usr/bin/env python3
"""Writes the seed inputs of the parser and text_rules fuzz targets into fuzz/corpus/.

Each seed encodes a small real page or rule input in the byte format the target's header
comment describes; texts are written out in full, so seeds do not depend on the vocabulary.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts",
                                "fixtures"))
from pages import raw_pdf  # noqa: E402  (the fixtures' own PDF writer)

ROOT = os.path.dirname(os.path.abspath(__file__))
DATE, AMOUNT, OTHER = 0, 1, 2


def text(t):
    data = t.encode("utf-8")
    assert len(data) < 0x80
    return bytes([len(data)]) + data


def parser_seed(pages, builder=False, locale=0):
    """pages: list of (lines, width, height); a line is (gap, [(kind, x0, width, text), ...])."""
    out = bytes([(1 if builder else 0) | (locale << 1), len(pages) - 1])
    for lines, width, height in pages:
        out += bytes([width // 4, height // 4, len(lines)])
        for gap, chunks in lines:
            out += bytes([gap, 40, len(chunks) - 1])  # 40 quarter points: 10 points high
            for kind, x0, w, t in chunks:
                out += bytes([kind, x0 // 4, w]) + text(t)
    return out


def table(header, rows, title_lines=()):
    lines = [(30, [(OTHER, 40, 200, t)]) for t in title_lines]
    lines.append((30, header))
    lines += [(14, row) for row in rows]
    return lines


EN_HEADER = [(OTHER, 40, 28, "Date"), (OTHER, 120, 60, "Description"),
             (OTHER, 400, 40, "Amount"), (OTHER, 500, 44, "Balance")]
EN_ROWS = [
    [(DATE, 40, 32, "01/05"), (OTHER, 120, 90, "Coffee Shop"), (AMOUNT, 400, 30, "-4.50"),
     (AMOUNT, 500, 40, "1,245.50")],
    [(DATE, 40, 32, "01/07"), (OTHER, 120, 90, "Payroll Deposit"),
     (AMOUNT, 400, 40, "2,000.00"), (AMOUNT, 500, 40, "3,245.50")],
    [(OTHER, 120, 90, "Ref 8812 continued")],
    [(DATE, 40, 32, "01/09"), (OTHER, 120, 90, "Grocery Market"), (AMOUNT, 400, 30, "(82.10)"),
     (AMOUNT, 500, 40, "3,163.40")],
    [(OTHER, 40, 90, "Closing Balance"), (AMOUNT, 500, 40, "3,163.40")],
]
EN_TITLE = ["Statement Period 01/01/2024 through 01/31/2024", "Checking Account 1234-5678"]

DE_HEADER = [(OTHER, 40, 40, "Datum"), (OTHER, 120, 90, "Verwendungszweck"),
             (OTHER, 420, 40, "Betrag"), (OTHER, 500, 40, "Saldo")]
DE_ROWS = [
    [(DATE, 40, 50, "02.01.2024"), (OTHER, 120, 90, "Miete Januar"),
     (AMOUNT, 420, 40, "-850,00"), (AMOUNT, 500, 40, "1.150,00")],
    [(DATE, 40, 50, "15.01.2024"), (OTHER, 120, 90, "Gehalt"), (AMOUNT, 420, 40, "2.400,00"),
     (AMOUNT, 500, 40, "3.550,00")],
]

DEBIT_CREDIT_HEADER = [(OTHER, 40, 28, "Date"), (OTHER, 120, 60, "Details"),
                       (OTHER, 330, 40, "Debit"), (OTHER, 420, 40, "Credit"),
                       (OTHER, 500, 44, "Balance")]
DEBIT_CREDIT_ROWS = [
    [(DATE, 40, 40, "3 Feb"), (OTHER, 120, 80, "Card payment"), (AMOUNT, 330, 30, "12.00"),
     (AMOUNT, 500, 40, "988.00")],
    [(OTHER, 40, 12, "4"), (OTHER, 54, 20, "Feb"), (OTHER, 120, 80, "Refund"),
     (AMOUNT, 420, 30, "5.00"), (AMOUNT, 500, 40, "993.00")],
]

ZH_HEADER = [(OTHER, 40, 30, "日期"), (OTHER, 120, 30, "摘要"), (OTHER, 420, 30, "金额"),
             (OTHER, 500, 30, "余额")]
ZH_ROWS = [
    [(DATE, 40, 50, "2024-03-01"), (OTHER, 120, 60, "工资"), (AMOUNT, 420, 40, "8,000.00"),
     (AMOUNT, 500, 40, "9,000.00")],
]

PAGE = (612, 792)
PARSER_SEEDS = {
    "en_table": parser_seed([(table(EN_HEADER, EN_ROWS, EN_TITLE), *PAGE)]),
    "en_table_laid_out": parser_seed([(table(EN_HEADER, EN_ROWS, EN_TITLE), *PAGE)],
                                     builder=True),
    "de_table": parser_seed([(table(DE_HEADER, DE_ROWS, ["Kontoauszug"]), *PAGE)]),
    "debit_credit_two_pages": parser_seed(
        [(table(DEBIT_CREDIT_HEADER, DEBIT_CREDIT_ROWS[:1]), *PAGE),
         (table(DEBIT_CREDIT_HEADER, DEBIT_CREDIT_ROWS[1:]), *PAGE)], builder=True),
    "zh_table": parser_seed([(table(ZH_HEADER, ZH_ROWS), *PAGE)], builder=True, locale=4),
}


def chunk(x0, y0, w, h, t):
    """x0 in 4-point, y0 in 2-point, width in 1-point and height in quarter-point steps."""
    return bytes([x0 // 4, y0 // 2, w, h * 4]) + text(t)


def chunks(items):
    return bytes([len(items)]) + b"".join(chunk(*item) for item in items)


CLASSIFY, HEADER, PARSE_DATE, AMOUNT_RULE, MERGE, CLUSTER, CHARS, CELLS = range(8)
DATE_LINE = [(40, 100, 12, 10, "15"), (56, 100, 20, 10, "Jan"), (80, 100, 28, 10, "2024"),
             (200, 100, 60, 10, "Coffee"), (400, 100, 30, 10, "-4.50")]
NAN = 0xF8
INF = 0xF9
TEXT_RULES_SEEDS = {
    "classify": bytes([CLASSIFY, 0]) + chunks(DATE_LINE),
    "header": bytes([HEADER]) + "Transaction Date".encode(),
    "date": bytes([PARSE_DATE, 34]) + b"01/15",
    "date_month_name": bytes([PARSE_DATE, 0]) + "15. März 2024".encode(),
    "amount": bytes([AMOUNT_RULE]) + b"(1,234.56)",
    "amount_comma": bytes([AMOUNT_RULE]) + "-1.234,56 €".encode(),
    "merge": bytes([MERGE]) + chunks(DATE_LINE),
    "cluster": bytes([CLUSTER]) + chunks(DATE_LINE + [(40, 120, 40, 10, "Total")]),
    "cluster_non_finite": bytes([CLUSTER, 3]) + bytes([NAN, 50, 10, 40]) + text("a") +
    bytes([10, INF, 10, 40]) + text("b") + bytes([20, 50, INF, 40]) + text("c"),
    "chars": bytes([CHARS, 4]) + b"".join(
        bytes([ord(c), x // 4, 50, 6, 40, 0]) for c, x in [("P", 40), ("a", 46), ("y", 52),
                                                         ("1", 80)]),
    "cells": bytes([CELLS]) + b"Jan 15, 2024",
}


def text_page(page_entries, content=b"BT /F1 12 Tf 72 700 Td (01/15/2024 Coffee -4.50) Tj ET",
              length=None):
    """Catalog, page tree, one page with `page_entries`, its content stream and a font."""
    declared = len(content) if length is None else length
    return [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R %s /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>" % page_entries,
            b"<< /Length %d >>\nstream\n%s\nendstream" % (declared, content),
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]


# Small crafted files for the pdf target, each reaching a path of page reading that mutations of
# ordinary statements seldom reach: page sizes and rotations PDFium accepts but no printer makes,
# lengths that lie, a rebuilt xref, a page tree entry that is not a page, a text layer far
# denser than a statement's.
PDF_SEEDS = {
    "inverted_media_box.pdf": raw_pdf(text_page(b"/MediaBox [612 792 0 0]")),
    "zero_media_box.pdf": raw_pdf(text_page(b"/MediaBox [0 0 0 0]")),
    "strip_media_box.pdf": raw_pdf(text_page(b"/MediaBox [0 0 14400 1]")),
    "odd_rotate.pdf": raw_pdf(text_page(b"/MediaBox [0 0 612 792] /Rotate 450")),
    "huge_length.pdf": raw_pdf(text_page(b"/MediaBox [0 0 612 792]", length=2 ** 40)),
    "no_xref.pdf": raw_pdf(text_page(b"/MediaBox [0 0 612 792]"), xref=False),
    "kid_not_a_page.pdf": raw_pdf([b"<< /Type /Catalog /Pages 2 0 R >>",
                               b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                               b"42"]),
    "dense_text.pdf": raw_pdf(text_page(
        b"/MediaBox [0 0 612 792]",
        b"BT /F1 1 Tf 10 700 Td\n" + b"(" + b"A" * 1000 + b") Tj 0 -1 Td\n" * 2 + b"ET")),
}


def write(name, seeds):
    directory = os.path.join(ROOT, "corpus", name)
    os.makedirs(directory, exist_ok=True)
    for seed_name, data in seeds.items():
        with open(os.path.join(directory, seed_name), "wb") as f:
            f.write(data)


write("parser", PARSER_SEEDS)
write("text_rules", TEXT_RULES_SEEDS)
write("pdf", PDF_SEEDS)
