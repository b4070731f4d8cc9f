#!/usr/bin/env python3
"""Writes the preferences dialog's page table (see preference_pages.tsv) as C++
initialisers of `PreferencePageRow`: {page id, group, name, icon, {entries}} in
tree order, each entry {kind, id, name} with kind 'p' (preference), 'f' (font)
or 'c' (colour).

Checked here: page ids 0..N-1 each once, a group page (empty name) before its
children, a group's name on its own page, preferences among ids 50..127 with a
PREF_ name, fonts FONT_ and colours COLOR_, no entry twice on one page.

usage: gen_preference_pages.py <pages.tsv> <output.inc>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed

KINDS = {"pref": ("p", "PREF_", 50, 127), "font": ("f", "FONT_", 0, 10), "colour": ("c", "COLOR_", 0, 42)}


def c_text(src, number, text):
    if '"' in text or "\\" in text:
        raise GenError(src, number, "no quotes or backslashes in texts: %r" % text)
    return '"%s"' % text


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, out = argv
    pages = []  # [number, id, group, name, icon, entries]
    groups = set()
    for number, fields in read_rows(src, tabs=True):
        if fields[0] == "page":
            if len(fields) != 5:
                raise GenError(src, number, "expected page, id, group, name, icon")
            try:
                page_id = int(fields[1])
            except ValueError:
                raise GenError(src, number, "page id is no number: %r" % fields[1])
            group, name, icon = fields[2], fields[3], fields[4]
            if not group or not icon:
                raise GenError(src, number, "a page needs a group and an icon")
            if not name:
                groups.add(group)
            elif group not in groups:
                raise GenError(src, number, "page of group %r before the group's own page" % group)
            pages.append([number, page_id, group, name, icon, []])
            continue
        if fields[0] not in KINDS:
            raise GenError(src, number, "unknown row kind %r" % fields[0])
        if not pages:
            raise GenError(src, number, "an entry before the first page")
        if len(fields) != 3:
            raise GenError(src, number, "expected kind, id, name")
        letter, prefix, low, high = KINDS[fields[0]]
        try:
            entry_id = int(fields[1])
        except ValueError:
            raise GenError(src, number, "id is no number: %r" % fields[1])
        if not low <= entry_id <= high or not fields[2].startswith(prefix):
            raise GenError(src, number, "a %s has an id %d..%d and a name %s..." % (fields[0], low, high, prefix))
        page = pages[-1]
        if not page[3]:
            raise GenError(src, number, "a group's own page shows nothing")
        if any(e[0] == letter and e[1] == entry_id for e in page[5]):
            raise GenError(src, number, "%s %d twice on one page" % (fields[0], entry_id))
        page[5].append((letter, entry_id, fields[2]))
    ids = sorted(p[1] for p in pages)
    if ids != list(range(len(pages))):
        raise GenError(src, 0, "page ids must be 0..%d, each once" % (len(pages) - 1))
    lines = ["// Generated from %s: do not edit." % os.path.basename(src)]
    for number, page_id, group, name, icon, entries in pages:
        items = ", ".join("{'%s', %d, %s}" % (k, i, c_text(src, number, n)) for k, i, n in entries)
        lines.append("{%d, %s, %s, %s, {%s}}," % (page_id, c_text(src, number, group), c_text(src, number, name),
                                                 c_text(src, number, icon), items))
    write_if_changed(out, "\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    run(main)
