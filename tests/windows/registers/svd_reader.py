#!/usr/bin/env python3
"""An independent reader of register description files (CMSIS-SVD dialect), for
the loader's tests: prints one line per register, sorted by path:

  full path <TAB> address <TAB> size in bits <TAB> access <TAB> reset value <TAB> fields

The path starts with "Peripherals", then the peripheral group when two or more
peripherals share a groupName, the peripheral, its clusters and the register.
Access is 0 read-only, 1 write-only, 2 read-write; fields are
name:bitOffset:bitWidth joined with ";" in file order. Written from the file
format: properties (size, access, resetValue) are inherited from the enclosing
element, derivedFrom copies the named element and its own elements override,
dim/dimIncrement/dimIndex make arrays ("%s" replaced by the index text)."""
import copy
import re
import sys
import xml.etree.ElementTree as ET

ACCESS = {"read-only": 0, "ro": 0, "write-only": 1, "wo": 1, "read-write": 2, "rw": 2}


def num(text):
    text = text.strip().replace("+", "")
    mult = 1
    if text and text[-1].upper() in "KMGT":
        mult = {"K": 10**3, "M": 10**6, "G": 10**9, "T": 10**12}[text[-1].upper()]
        text = text[:-1]
    if text.startswith("#"):
        return int(text[1:], 2) * mult
    if text.lower().startswith("0x"):
        return int(text, 16) * mult
    if len(text) > 1 and text.startswith("0"):
        return int(text, 8) * mult
    return int(text) * mult


def child(el, name):
    for c in el:
        if c.tag.lower() == name.lower():
            return c
    return None


def text(el, name, default=None):
    c = child(el, name)
    return c.text.strip() if c is not None and c.text is not None else default


def merged(el, siblings):
    """The element with derivedFrom applied: a copy of the source whose child
    elements are replaced by the element's own ones of the same name."""
    base = el.get("derivedFrom")
    if not base:
        return el
    src = siblings(base)
    result = copy.deepcopy(merged(src, siblings))
    for c in el:
        old = child(result, c.tag)
        if old is not None:
            result.remove(old)
        result.append(copy.deepcopy(c))
    return result


def dim_names(el):
    name = text(el, "name")
    dim = text(el, "dim")
    inc = text(el, "dimIncrement")
    if dim is None or inc is None:
        return [(name, 0)]
    n, step = num(dim), num(inc)
    idx = text(el, "dimIndex")
    labels = []
    if idx and "-" in idx:
        a, b = idx.split("-")
        labels = [str(i) for i in range(int(a, 0), int(b, 0) + 1)]
    elif idx:
        labels = idx.split(",")
    out = []
    for i in range(n):
        label = labels[i] if i < len(labels) and labels[i] else str(i)
        out.append((name.replace("%s", label), i * step))
    return out


def bit_range(f):
    if text(f, "bitOffset") is not None and text(f, "bitWidth") is not None:
        return num(text(f, "bitOffset")), num(text(f, "bitWidth"))
    if text(f, "lsb") is not None and text(f, "msb") is not None:
        lsb, msb = num(text(f, "lsb")), num(text(f, "msb"))
        return lsb, msb - lsb + 1
    m = re.match(r"\[(\d+):(\d+)\]", text(f, "bitRange", ""))
    return int(m.group(2)), int(m.group(1)) - int(m.group(2)) + 1


def fields_of(reg):
    out = []
    fields = child(reg, "fields")
    for f in ([] if fields is None else [c for c in fields if c.tag == "field"]):
        offset, width = bit_range(f)
        dim = text(f, "dim")
        if dim is not None and text(f, "dimIncrement") is not None:
            step = num(text(f, "dimIncrement"))
            for name, off in dim_names(f):
                out.append("%s:%d:%d" % (name, offset + off, step))
        else:
            out.append("%s:%d:%d" % (text(f, "name"), offset, width))
    return ";".join(out)


def inherit(el, props):
    p = dict(props)
    if text(el, "size") is not None:
        p["size"] = num(text(el, "size"))
    if text(el, "access") is not None:
        p["access"] = ACCESS[text(el, "access").lower()]
    if text(el, "resetValue") is not None:
        p["reset"] = num(text(el, "resetValue"))
    return p


def walk(container, path, address, props, rows, find_global):
    items = [c for c in container if c.tag in ("register", "cluster")]

    def sibling(name):
        if "." in name:
            return find_global(name)
        return next(c for c in items if text(c, "name") == name)

    for el in items:
        el = merged(el, sibling)
        p = inherit(el, props)
        base = address + num(text(el, "addressOffset", "0"))
        for name, off in dim_names(el):
            if el.tag == "register":
                rows.append((path + "." + name, base + off, p["size"], p["access"], p["reset"], fields_of(el)))
            else:
                walk(el, path + "." + name, base + off, p, rows, find_global)


def main(path):
    root = ET.parse(path).getroot()
    dev = inherit(root, {"size": 32, "access": 2, "reset": 0})
    periphs = [p for p in child(root, "peripherals") if p.tag == "peripheral"]
    by_name = {text(p, "name"): p for p in periphs}

    def find_global(dotted):
        per, reg = dotted.split(".", 1)
        regs = child(merged(by_name[per], by_name.get), "registers")
        return next(c for c in regs if text(c, "name") == reg)

    expanded = []
    for p in periphs:
        p = merged(p, by_name.get)
        for name, off in dim_names(p):
            expanded.append((name, p, num(text(p, "baseAddress", "0")) + off))
    groups = {}
    for name, p, _ in expanded:
        groups.setdefault(text(p, "groupName", ""), []).append(name)
    rows = []
    for name, p, base in expanded:
        group = text(p, "groupName", "")
        prefix = "Peripherals." + (group + "." if group and len(groups[group]) > 1 else "")
        regs = child(p, "registers")
        if regs is not None:
            walk(regs, prefix + name, base, inherit(p, dev), rows, find_global)
    for r in sorted(rows):
        print("%s\t0x%X\t%d\t%d\t0x%X\t%s" % r)


if __name__ == "__main__":
    main(sys.argv[1])
