#!/usr/bin/env python3
"""Writes program files, images and register descriptions whose numbers lie, each
beside the honest file of the same size of content it is measured against.

  hostile_files.py <case> <out file> [--demofirm ELF] [--cc arm-none-eabi-gcc] [--count N] [--honest]

--count sets the symbols moved, the pages of the images, the levels of the DWARF and the peripherals of the
SVD (the fuzz targets' seeds are smaller than the tests' files).

Cases (the lie; --honest writes the same content without it):
  func_size_32MiB      demofirm, `main`'s st_size set to 0x2000000 (honest: demofirm)
  funcs_960KiB         demofirm, nine function symbols claiming 0xF0000 bytes each (within the
                       Code Profile's item limit): `main` where it is, eight others each moved
                       to a megabyte of its own past the code the file holds (honest: demofirm)
  funcs_960KiB_polled  the same file as funcs_960KiB (its test runs it on the simulator)
  funcs_moved          demofirm, --count (64) function symbols other than `main` each moved to a
                       megabyte of its own past the code the file holds, their sizes as they
                       are (honest: demofirm)
  funcs_top            the same, moved to 0xFFFFFF00, 0xFFFFFF04, ... (at most 64)
  line_row_32MiB       demofirm, its last line program's last sequence given one more row (a line of
                       the startup code) 0x2000000 bytes past the sequence's code
                       (DW_LNS_advance_pc), where the file holds none (honest: demofirm)
  line_row_top         the same row at 0xFFFFFFF0 (DW_LNE_set_address)
  line_dirs_wrapping   demofirm, its last line table's directory count (DWARF 5) made 2^63, which
                       times a pointer's size wraps to 0 (honest: demofirm)
  nobits_code_256MiB   demofirm, .comment made an executable NOBITS section of 256 MiB at
  nobits_code_2GiB     0x60000000, or of 2 GiB (honest: demofirm)
  sparse_hex           Intel HEX, one byte in each of 16,384 64 KiB pages (honest: the same
                       16,384 bytes in one run)
  sparse_srec          the same as S-records
  deep_dwarf           a program whose one unit nests 100,000 lexical blocks (honest: the
                       same 100,000 blocks side by side); needs --cc
  deep_dwarf_siblings  the same nest, each block naming as its sibling the null entry that
                       closes its parent's children (DW_AT_sibling): subtrees a walk could
                       step over (honest: the same blocks side by side); needs --cc
  deep_dwarf_units     two units, each nesting 100,000 lexical blocks: the reader says once that
                       it stopped (honest: the same blocks side by side in each); needs --cc
  svd_chain            an SVD device of 50,000 peripherals, each derived from the one before
                       (honest: each derived from the first)
  funcs_shared         demofirm and --count (200,000) function symbols of two bytes over the 220
                       halfwords of .text (honest: the same symbols as two-byte data objects, each at
                       an address of its own past .bss)
  funcs_overlapping    demofirm and --count (20,000) function symbols, each at a halfword of its own
                       past the code the file holds, each claiming the bytes to the end of the
                       last (honest: the same symbols of two bytes)
  sections_shared      demofirm and --count (60,000) more section headers, each one of 8 pieces of
                       .text (honest: the same headers neither allocated nor code)
  cfa_remember         demofirm, one FDE over the flash appended to .debug_frame whose program is
                       --count (100,000) DW_CFA_remember_state (honest: as many DW_CFA_nop)
  funcs_same_start     demofirm and --count (200,000) function symbols of two bytes all at `main`
                       (honest: the same symbols as two-byte data objects, each at an address of
                       its own past .bss)
  funcs_staircase      --count (5,000) function symbols over 80 bytes of code each, each claiming
                       the bytes to the end of the code (nested as a staircase over 400 KB; honest:
                       each its own 80 bytes); needs --cc
  struct_members       a global `w` of a structure of --count (100,000) int members, in a unit of
                       its own beside main's (honest: the structure's one member an array of as
                       many ints); needs --cc
  long_source_line     a program whose source file holds --count (200,000) statements on one line
                       of 2 MB (honest: one statement a line); needs --cc
  line_files           a program whose line table names --count (40,000) files, one statement of
                       main each (honest: the same statements in one file); needs --cc
  cfa_wrap             the same FDE, its program DW_CFA_remember_state, DW_CFA_def_cfa_expression
                       of length 2^64 - 12 (back to the program's start) and 16 DW_CFA_nop
                       (honest: as many bytes of DW_CFA_nop)
  cfa_wrap_loop        the same without the DW_CFA_remember_state (length 2^64 - 11)
  cfa_wrap_expression  the same as cfa_wrap with DW_CFA_expression (of r4)
  cfa_wrap_val_expression  the same with DW_CFA_val_expression
  macro_imports        a program whose one unit's macro information imports --count (100,000) macro
                       units, each of its own (honest: every import of the first of them); needs --cc
  zdebug_shared        demofirm and one section ".zdebug_pad" of 256 KiB (a zlib stream of 4 MiB of zeros) and
                       --count (1,000) headers in all of the same offset and size (honest: the others ".pad")
  zdebug_shared_read   the same under ".zdebug_pubnames", a name libdwarf reads
  zdebug_growing       the same as zdebug_shared_read, each header one byte longer than the one before
                       (as many ranges, each inflating to the same 4 MiB)
  hex_record_length    Intel HEX, 4 KiB in 256 data records after an extended linear address record whose
                       count is 1 where its type takes 2 (honest: 2)
  srec_record_length   S-records of the same 4 KiB, the first S3 record's count 4 where its address alone
                       takes 4 bytes (honest: its count as the record is long)
  abbrev_byteless      demofirm and one more unit of --count (10,000) one-byte entries naming one
                       abbreviation of 100,000 DW_FORM_flag_present attributes (honest: the same
                       abbreviation of DW_FORM_data1 attributes, the entries naming one of one flag)
  snapshot_past_body   a debug snapshot whose three RAM items claim 999,999,999 bytes each, of which
                       its body holds 1 MiB (honest: three items of 16 KiB over the device's RAM)
  snapshot_past_map    a debug snapshot of three RAM items of 64 MiB each, all in its body (zeros),
                       for a device of 64 KiB of RAM (honest: the same)
"""
import argparse
import lzma
import pathlib
import struct
import subprocess
import zlib
import sys
import tempfile

COUNTS = {"funcs_shared": 200000, "funcs_overlapping": 20000, "sections_shared": 60000, "cfa_remember": 100000, "funcs_moved": 64, "funcs_top": 64, "sparse_hex": 16384, "sparse_srec": 16384, "deep_dwarf": 100000, "deep_dwarf_siblings": 100000, "deep_dwarf_units": 100000, "svd_chain": 50000,
          "funcs_same_start": 200000, "funcs_staircase": 5000, "struct_members": 100000,
          "long_source_line": 200000, "abbrev_byteless": 10000, "line_files": 40000,
          "macro_imports": 100000, "zdebug_shared": 1000, "zdebug_shared_read": 1000, "zdebug_growing": 1000}


# ---- ELF32 little-endian patches of demofirm -------------------------------------------

def sections(elf):
    shoff, = struct.unpack_from("<I", elf, 32)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 46)
    headers = [list(struct.unpack_from("<10I", elf, shoff + i * shentsize)) for i in range(shnum)]
    names_at = headers[shstrndx][4]

    def name(h):
        end = elf.index(b"\0", names_at + h[0])
        return elf[names_at + h[0]:end].decode()
    return {name(h): (shoff + i * shentsize, h) for i, h in enumerate(headers)}


def symbol_value(elf, symbol):
    table = sections(elf)
    _, symtab = table[".symtab"]
    _, strtab = table[".strtab"]
    for at in range(symtab[4], symtab[4] + symtab[5], 16):
        st_name, st_value = struct.unpack_from("<II", elf, at)
        end = elf.index(b"\0", strtab[4] + st_name)
        if elf[strtab[4] + st_name:end].decode() == symbol:
            return st_value
    sys.exit(f"hostile_files.py: no symbol {symbol}")


def set_symbol_size(elf, symbol, size):
    table = sections(elf)
    _, symtab = table[".symtab"]
    _, strtab = table[".strtab"]
    for at in range(symtab[4], symtab[4] + symtab[5], 16):
        st_name, = struct.unpack_from("<I", elf, at)
        end = elf.index(b"\0", strtab[4] + st_name)
        if elf[strtab[4] + st_name:end].decode() == symbol:
            struct.pack_into("<I", elf, at + 8, size)
            return
    sys.exit(f"hostile_files.py: no symbol {symbol}")


def spread_functions(elf, size, others=8, place=lambda n: 0x08000000 + (n << 20)):
    """`main` and the first `others` other function symbols claim size bytes (None: the
    sizes stay); the others are moved to place(1), place(2), ... (0x08100000, 0x08200000,
    ...; the Thumb bit kept), where the file holds no code."""
    table = sections(elf)
    _, symtab = table[".symtab"]
    _, strtab = table[".strtab"]
    moved = 0
    for at in range(symtab[4], symtab[4] + symtab[5], 16):
        st_name, st_value = struct.unpack_from("<II", elf, at)
        if elf[at + 12] & 0xF != 2:  # STT_FUNC
            continue
        end = elf.index(b"\0", strtab[4] + st_name)
        if elf[strtab[4] + st_name:end] != b"main":
            if moved == others:
                continue
            moved += 1
            struct.pack_into("<I", elf, at + 4, place(moved) + (st_value & 1))
        if size is not None:
            struct.pack_into("<I", elf, at + 8, size)


def executable_nobits(elf, size):
    at, h = sections(elf)[".comment"]
    h[1], h[2], h[3], h[5] = 8, 6, 0x60000000, size  # SHT_NOBITS, SHF_ALLOC|SHF_EXECINSTR
    struct.pack_into("<10I", elf, at, *h)


def move_to_end(elf, name, body):
    """Gives section name the bytes body, placed at the end of the file."""
    at, h = sections(elf)[name]
    elf += b"\0" * (-len(elf) % 4)
    h[4], h[5] = len(elf), len(body)
    struct.pack_into("<10I", elf, at, *h)
    elf += body


def shared_functions(elf, count, lie, overlapping=False):
    """Appends count two-byte symbols: functions over the halfwords of .text (lie), or data
    objects each at an address of its own past .bss; overlapping: functions each at a halfword
    of its own past the code, each to the end of the last (lie) or of two bytes."""
    table = sections(elf)
    _, symtab = table[".symtab"]
    _, strtab = table[".strtab"]
    _, text = table[".text"]
    _, bss = table[".bss"]
    names = bytearray(elf[strtab[4]:strtab[4] + strtab[5]])
    symbols = bytearray(elf[symtab[4]:symtab[4] + symtab[5]])
    halfwords = text[5] // 2
    text_index = list(table).index(".text")
    bss_index = list(table).index(".bss")
    for n in range(count):
        name = len(names)
        names += f"shared_{n}".encode() + b"\0"
        if overlapping:
            value, info, shndx = 0x08100000 + 2 * n + 1, 0x12, text_index  # GLOBAL FUNC, Thumb
            symbols += struct.pack("<IIIBBH", name, value, 2 * (count - n) if lie else 2, info, 0, shndx)
            continue
        if lie:
            value, info, shndx = text[3] + 2 * (n % halfwords) + 1, 0x12, text_index  # GLOBAL FUNC, Thumb
        else:
            value, info, shndx = bss[3] + bss[5] + 2 * n, 0x11, bss_index  # GLOBAL OBJECT
        symbols += struct.pack("<IIIBBH", name, value, 2, info, 0, shndx)
    move_to_end(elf, ".strtab", bytes(names))
    move_to_end(elf, ".symtab", bytes(symbols))


def same_start_functions(elf, count, lie):
    """Appends count two-byte symbols: functions all at `main` (lie), or data objects each at
    an address of its own past .bss."""
    table = sections(elf)
    _, symtab = table[".symtab"]
    _, strtab = table[".strtab"]
    _, bss = table[".bss"]
    main = symbol_value(elf, "main")
    names = bytearray(elf[strtab[4]:strtab[4] + strtab[5]])
    symbols = bytearray(elf[symtab[4]:symtab[4] + symtab[5]])
    text_index, bss_index = list(table).index(".text"), list(table).index(".bss")
    for n in range(count):
        name = len(names)
        names += f"alias_{n}".encode() + b"\0"
        if lie:
            symbols += struct.pack("<IIIBBH", name, main, 2, 0x12, 0, text_index)  # GLOBAL FUNC
        else:
            symbols += struct.pack("<IIIBBH", name, bss[3] + bss[5] + 2 * n, 2, 0x11, 0, bss_index)  # GLOBAL OBJECT
    move_to_end(elf, ".strtab", bytes(names))
    move_to_end(elf, ".symtab", bytes(symbols))


def build(cc, out, name, source, options=(), keep_source=False):
    with tempfile.TemporaryDirectory() as tmp:
        # A kept source lies beside the program, named after it, for the editor to show.
        s = out.with_suffix(".c") if keep_source else pathlib.Path(tmp) / name
        s.write_text(source)
        subprocess.run([cc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib", *options, "-Wl,-Ttext=0x08000000",
                        "-Wl,-e,main", str(s), "-o", str(out)], check=True)


def staircase(cc, out, count, nested):
    # Each function 40 real instructions; nested, each claims the code up to the end.
    body = "\tadds r0, r0, #1\n" * 39 + "\tbx lr\n"
    parts = ["\t.syntax unified\n\t.thumb\n\t.text\n\t.global main\n\t.type main, %function\n"
             "\t.thumb_func\nmain:\n\tb main\n\t.size main, .-main\n"]
    for n in range(count):
        parts.append(f"\t.global step_{n}\n\t.type step_{n}, %function\n\t.thumb_func\nstep_{n}:\n{body}"
                     + (f"\t.size step_{n}, .Lend-step_{n}\n" if nested else f"\t.size step_{n}, .-step_{n}\n"))
    parts.append(".Lend:\n")
    build(cc, out, "staircase.s", "".join(parts))


def struct_members(cc, out, count, named):
    members = "".join(f"  int m{i};\n" for i in range(count)) if named else f"  int m[{count}];\n"
    # One member a line: a line of megabytes is no source a test of the watch is about.
    build(cc, out, "members.c", f"struct W {{\n{members}}};\nstruct W w;\n"
          "int main(void) { for (;;) { w.m0 ^= 1; } }\n".replace("w.m0", "w.m0" if named else "w.m[0]"),
          ["-g", "-O0", "-Wl,-Tbss=0x20000000"])


def long_source_line(cc, out, count, one_line):
    # count statements of an inline function nothing calls, on one line of 10 bytes
    # each (honest: one a line): the editor colours the keywords of every line it shows.
    sep = " " if one_line else "\n"
    body = sep.join("if (1) {}" for _ in range(count))
    build(cc, out, "long_line.c", "int w;\nint main(void) { for (;;) { w ^= 1; } }\n"
          f"static inline void pad(void) {{ {body} }}\n", ["-g", "-O0", "-Wl,-Tbss=0x20000000"], keep_source=True)


def line_files(cc, out, count, many):
    # Each statement under a #line of a file of its own (honest: all of one file): the
    # unit's line table names as many files, one row each.
    body = "".join(f'#line {n + 1} "{f"f{n}.c" if many else "f.c"}"\n  w ^= {n & 0xFF};\n' for n in range(count))
    build(cc, out, "files.c", f"int w;\nint main(void) {{\n{body}  for (;;) {{}}\n}}\n",
          ["-g", "-O0", "-Wl,-Tbss=0x20000000"])


def shared_sections(elf, count, lie):
    """Appends count section headers, each one of 8 pieces of .text: code (lie) or neither
    allocated nor code."""
    shoff, = struct.unpack_from("<I", elf, 32)
    shentsize, shnum = struct.unpack_from("<HH", elf, 46)
    _, text = sections(elf)[".text"]
    headers = bytearray(elf[shoff:shoff + shnum * shentsize])
    piece = text[5] // 8 & ~1
    for n in range(count):
        at = (n % 8) * piece
        h = list(text)
        h[3], h[4], h[5] = text[3] + at, text[4] + at, piece
        if not lie:
            h[2], h[3] = 0, 0
        headers += struct.pack("<10I", *h)
    elf += b"\0" * (-len(elf) % 4)
    struct.pack_into("<I", elf, 32, len(elf))
    struct.pack_into("<H", elf, 48, shnum + count)
    elf += headers


def zdebug_headers(elf, count, lie, name, growing):
    """Appends a section `name` of 256 KiB whose zlib stream inflates to 4 MiB of zeros
    (within 16 times its bytes) and count - 1 more headers of its offset and size under
    the same name (lie) or under ".pad"; growing: each header one byte longer than the one
    before (the bytes after the stream are the headers' own)."""
    table = sections(elf)
    shstr_at, shstr = table[".shstrtab"]
    names = bytes(elf[shstr[4]:shstr[4] + shstr[5]])
    zname, pad = len(names), len(names) + len(name) + 1
    move_to_end(elf, ".shstrtab", names + name.encode() + b"\0.pad\0")
    size = 256 << 10
    blob = b"ZLIB" + struct.pack(">Q", 4 << 20) + zlib.compress(bytes(4 << 20), 9)
    elf += b"\0" * (-len(elf) % 4)
    blob_at = len(elf)
    elf += blob + bytes(size - len(blob))
    shoff, = struct.unpack_from("<I", elf, 32)
    shentsize, shnum = struct.unpack_from("<HH", elf, 46)
    headers = bytearray(elf[shoff:shoff + shnum * shentsize])
    for n in range(count):
        headers += struct.pack("<10I", zname if lie or n == 0 else pad, 1, 0, 0, blob_at,
                               size + (n if growing else 0), 0, 0, 1, 0)
    struct.pack_into("<I", elf, 32, len(elf))
    struct.pack_into("<H", elf, 48, shnum + count)
    elf += headers


def remembering_fde(elf, count, lie):
    """Appends to .debug_frame one FDE of the first CIE over the flash, whose program
    is count DW_CFA_remember_state (lie) or DW_CFA_nop."""
    table = sections(elf)
    _, frame = table[".debug_frame"]
    code = [h for _, h in table.values() if h[2] & 2 and not h[2] & 1 and h[3]]  # allocated, read-only
    low, high = min(h[3] for h in code), max(h[3] + h[5] for h in code)
    append_fde(elf, (b"\x0a" if lie else b"\x00") * count)


def append_fde(elf, program):
    """Appends to .debug_frame one FDE of the first CIE over the flash with the program
    (padded with DW_CFA_nop to a word)."""
    table = sections(elf)
    _, frame = table[".debug_frame"]
    code = [h for _, h in table.values() if h[2] & 2 and not h[2] & 1 and h[3]]  # allocated, read-only
    low, high = min(h[3] for h in code), max(h[3] + h[5] for h in code)
    program += b"\0" * (-(len(program) + 12) % 4)
    fde = struct.pack("<IIII", 12 + len(program), 0, low, high - low) + program
    move_to_end(elf, ".debug_frame", bytes(elf[frame[4]:frame[4] + frame[5]]) + fde)


# Each wrapping program: the instruction before its length and whether a
# DW_CFA_remember_state comes first.
WRAPS = {"cfa_wrap": (b"\x0f", True), "cfa_wrap_loop": (b"\x0f", False),
         "cfa_wrap_expression": (b"\x10\x04", True), "cfa_wrap_val_expression": (b"\x16\x04", True)}


def wrapping_program(case):
    """The program whose block length steps back to its own start: the length (ten
    bytes of LEB128) added to the pointer after it wraps to the program's first byte."""
    op, remember = WRAPS[case]
    head = (b"\x0a" if remember else b"") + op
    back = len(head) + 10
    return head + uleb((1 << 64) - back) + b"\0" * 16


def wrapping_fde(elf, case, lie):
    """Appends to .debug_frame one FDE of the first CIE over the flash whose program is
    the case's wrapping program (lie) or as many bytes of DW_CFA_nop."""
    program = wrapping_program(case)
    append_fde(elf, program if lie else b"\0" * len(program))


BYTELESS_SPECIFICATIONS = 100000


def byteless_unit(elf, count, lie):
    """Appends to .debug_abbrev a table of three abbreviations (the unit; an entry of
    BYTELESS_SPECIFICATIONS DW_AT_external of DW_FORM_flag_present, or of DW_FORM_data1
    for the honest file; an entry of one such flag) and to .debug_info a DWARF 4 unit of
    that table holding count one-byte entries of the second (lie) or the third."""
    table = sections(elf)
    _, abbrev = table[".debug_abbrev"]
    _, info = table[".debug_info"]
    old_abbrev = bytes(elf[abbrev[4]:abbrev[4] + abbrev[5]])
    old_info = bytes(elf[info[4]:info[4] + info[5]])
    form = b"\x19" if lie else b"\x0b"
    abbrevs = (b"\x01\x11\x01\x03\x08\0\0" + b"\x02\x34\x00" + (b"\x3f" + form) * BYTELESS_SPECIFICATIONS + b"\0\0" +
               b"\x03\x34\x00\x3f\x19\0\0\0")
    dies = b"\x01h\0" + (b"\x02" if lie else b"\x03") * count + b"\0"
    unit = struct.pack("<IHIB", 7 + len(dies), 4, len(old_abbrev), 4) + dies
    move_to_end(elf, ".debug_abbrev", old_abbrev + abbrevs)
    move_to_end(elf, ".debug_info", old_info + unit)


def uleb(value):
    out = bytearray()
    while True:
        byte, value = value & 0x7F, value >> 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def far_line_row(elf, far):
    """Appends a row to the last sequence of the last line program of .debug_line:
    far(end of the sequence's code) gives the opcodes that move the address there;
    the row copies the line before it. The section grows, so it moves to the end of
    the file (no other section refers to an offset past its last unit)."""
    at, h = sections(elf)[".debug_line"]
    line = bytes(elf[h[4]:h[4] + h[5]])
    unit = 0
    while True:
        length, = struct.unpack_from("<I", line, unit)
        if unit + 4 + length >= len(line):
            break
        unit += 4 + length
    # The sequence ends as the assembler ends it: DW_LNS_advance_pc, DW_LNE_end_sequence.
    tail = line[-5:]
    if tail[0] != 2 or tail[1] & 0x80 or tail[2:] != b"\0\1\1":
        sys.exit("hostile_files.py: the last line program does not end with advance_pc, end_sequence")
    extra = far() + b"\x01"  # DW_LNS_copy: the row at the far address
    line = bytearray(line[:-5] + extra + tail)
    struct.pack_into("<I", line, unit, len(line) - unit - 4)
    elf += b"\0" * (-len(elf) % 4)
    h[4], h[5] = len(elf), len(line)
    struct.pack_into("<10I", elf, at, *h)
    elf += line


def line_dirs_count(elf, count):
    """The last line program of .debug_line, of DWARF 5, given a directory count of
    `count` for its own (the number's bytes grow, the unit's and header's lengths with
    them). The section moves to the end of the file, as far_line_row moves it."""
    at, h = sections(elf)[".debug_line"]
    line = bytearray(elf[h[4]:h[4] + h[5]])
    # The last one, so that no other unit's line table moves with its growth.
    u, units = 0, []
    while u < len(line):
        units.append(u)
        u += 4 + struct.unpack_from("<I", line, u)[0]
    u = units[-1]
    if struct.unpack_from("<H", line, u + 4)[0] != 5:
        sys.exit("hostile_files.py: the last line program is not of DWARF 5")

    def past_uleb(x):
        while line[x] & 0x80:
            x += 1
        return x + 1
    x = u + 18 + line[u + 17] - 1  # past the standard opcode lengths
    formats = line[x]
    x += 1
    for _ in range(2 * formats):
        x = past_uleb(x)
    end = past_uleb(x)
    number = uleb(count)
    line[x:end] = number
    grown = len(number) - (end - x)
    for field in (u, u + 8):  # the unit's length, the header's
        struct.pack_into("<I", line, field, struct.unpack_from("<I", line, field)[0] + grown)
    elf += b"\0" * (-len(elf) % 4)
    h[4], h[5] = len(elf), len(line)
    struct.pack_into("<10I", elf, at, *h)
    elf += line


def advance_pc_row(elf, distance):
    # Minimum instruction length 2 (Thumb): the operand counts halfwords.
    far_line_row(elf, lambda: b"\x02" + uleb(distance // 2))


def set_address_row(elf, address):
    far_line_row(elf, lambda: b"\x00\x05\x02" + struct.pack("<I", address))


# ---- images ------------------------------------------------------------------------------

def hex_line(count_type_addr, data):
    body = bytes(count_type_addr) + data
    return ":" + body.hex().upper() + f"{(-sum(body)) & 0xFF:02X}\n"


def intel_hex(sparse, pages):
    lines = []
    if sparse:
        for page in range(pages):
            lines.append(hex_line([2, 0, 0, 4], struct.pack(">H", page)))
            lines.append(hex_line([1, 0, 0, 0], bytes([page & 0xFF])))
    else:
        lines.append(hex_line([2, 0, 0, 4], struct.pack(">H", 0)))
        for at in range(0, pages, 16):
            lines.append(hex_line([16, at >> 8, at & 0xFF, 0], bytes((at + i) & 0xFF for i in range(16))))
    lines.append(":00000001FF\n")
    return "".join(lines)


def srec_line(address, data):
    body = bytes([len(data) + 5]) + struct.pack(">I", address) + data
    return "S3" + body.hex().upper() + f"{(~sum(body)) & 0xFF:02X}\n"


def hex_record_length(lie):
    """256 data records of 16 bytes after an extended linear address record of one byte
    (lie) or of its two."""
    return (hex_line([1, 0, 0, 4], b"\0") if lie else hex_line([2, 0, 0, 4], b"\0\0")) + intel_hex(False, 4096)[16:]


def srec_record_length(lie):
    """The same 4 KiB as S3 records, the first one's count 4 (three bytes of address:
    lie) or the count its line holds."""
    lines = srecords(False, 4096).splitlines(keepends=True)
    if lie:
        body = bytes([4, 0, 0, 0])
        lines[1] = "S3" + body.hex().upper() + f"{(~sum(body)) & 0xFF:02X}\n"
    return "".join(lines)


def srecords(sparse, pages):
    lines = ["S0030000FC\n"]
    if sparse:
        lines += [srec_line(page << 16, bytes([page & 0xFF])) for page in range(pages)]
    else:
        lines += [srec_line(at, bytes((at + i) & 0xFF for i in range(16))) for at in range(0, pages, 16)]
    lines.append("S70500000000FA\n")
    return "".join(lines)


# ---- a program whose DWARF nests deep -----------------------------------------------------

# A Thumb `main` that branches to itself, the text of a program written in assembly.
MAIN_STUB = """\t.syntax unified
\t.thumb
\t.text
\t.global main
\t.type main, %function
\t.thumb_func
main:
\tb main
\t.size main, .-main
"""


def assemble(cc, out, name, source, files=None):
    """Assembles and links the program source (name.s) with the files it includes
    (name: bytes) beside it, its code at 0x08000000."""
    with tempfile.TemporaryDirectory() as tmp:
        for included, data in (files or {}).items():
            (pathlib.Path(tmp) / included).write_bytes(data)
        s = pathlib.Path(tmp) / name
        s.write_text(source)
        subprocess.run([cc, "-mcpu=cortex-m4", "-mthumb", "-nostdlib", "-Wl,-Ttext=0x08000000", "-Wl,-e,main",
                        f"-Wa,-I{tmp}", str(s), "-o", str(out)], check=True)


def deep_dwarf(cc, out, nested, levels, siblings=False, units=1):
    blocks = "\t.uleb128 2\n" * levels
    ends = "\t.byte 0\n" * (levels + 1) if nested else "\t.byte 0\n"
    abbrev_children = 1 if nested else 0
    sibling_attr = ""  # DW_AT_sibling, DW_FORM_ref4
    if nested and siblings:
        # Block k (1 outermost) names as its sibling the null entry that closes the
        # children of block k - 1 (of the unit for block 1); null i closes the
        # children of block levels - i.
        blocks = "".join(f"\t.uleb128 2\n\t.4byte .Lsib{k}_@ - .Lunit_@\n" for k in range(1, levels + 1))
        ends = "".join(f".Lsib{levels - i + 1}_@:\n\t.byte 0\n" for i in range(levels + 1))
        sibling_attr = "\t.uleb128 0x01, 0x13\n"
    source = MAIN_STUB + f"""\t.section .debug_abbrev,"",%progbits
\t.uleb128 1, 0x11
\t.byte 1
\t.uleb128 0x03, 0x08, 0x11, 0x01, 0x12, 0x06
\t.byte 0, 0
\t.uleb128 2, 0x0b
\t.byte {abbrev_children}
{sibling_attr}\t.byte 0, 0
\t.byte 0
\t.section .debug_info,"",%progbits
"""
    unit = f""".Lunit_@:
\t.4byte .Lend_@ - .Lstart_@
.Lstart_@:
\t.2byte 4
\t.4byte .debug_abbrev
\t.byte 4
\t.uleb128 1
\t.asciz "deep.c"
\t.4byte main
\t.4byte 2
{blocks}{ends}.Lend_@:
"""
    source += "".join(unit.replace("_@", f"_{n}") for n in range(units))
    assemble(cc, out, "deep.s", source)


def macro_imports(cc, out, distinct, count):
    """A program of one DWARF 5 unit whose DW_AT_macros names a macro unit of count
    DW_MACRO_import, followed by count empty macro units; each import names a unit of
    its own (distinct) or the first of them."""
    first = 3 + 5 * count + 1
    imports = b"".join(b"\x07" + struct.pack("<I", first + 4 * (n if distinct else 0)) for n in range(count))
    macros = struct.pack("<HB", 5, 0) + imports + b"\0" + struct.pack("<HBB", 5, 0, 0) * count
    source = MAIN_STUB + """\t.section .debug_abbrev,"",%progbits
\t.uleb128 1, 0x11
\t.byte 0
\t.uleb128 0x03, 0x08, 0x11, 0x01, 0x12, 0x06, 0x79, 0x17
\t.byte 0, 0
\t.byte 0
\t.section .debug_info,"",%progbits
\t.4byte .Lend - .Lstart
.Lstart:
\t.2byte 5
\t.byte 1, 4
\t.4byte .debug_abbrev
\t.uleb128 1
\t.asciz "macros.c"
\t.4byte main
\t.4byte 2
\t.4byte .debug_macro
.Lend:
\t.section .debug_macro,"",%progbits
\t.incbin "macros.bin"
"""
    assemble(cc, out, "macros.s", source, {"macros.bin": macros})


# ---- register descriptions ----------------------------------------------------------------

# ---- debug snapshots (.hsnap): an LZMA-alone stream of the body -----------------------

SNAPSHOT_FILE_TAG, SNAPSHOT_TARGET_TAG, SNAPSHOT_MEMORY = 0xC6F2A1254ABCDBCD, 0xCFABCD125462ABCD, 1
SNAPSHOT_RAM = 0x20000000


def snapshot(items, held=None):
    """A snapshot of only target data: items [(address, size)] of zeros, the body holding
    the first `held` bytes of their data (None: all), its header the body's length."""
    declared = 4 + sum(size + 24 for _, size in items)
    parts = [struct.pack("<QI", SNAPSHOT_FILE_TAG, 0), struct.pack("<QQI", SNAPSHOT_TARGET_TAG, declared, len(items))]
    length = sum(len(p) for p in parts)
    compressor = lzma.LZMACompressor(format=lzma.FORMAT_ALONE, filters=[
        {"id": lzma.FILTER_LZMA1, "dict_size": 1 << 18, "lc": 0, "lp": 0, "pb": 0, "mode": lzma.MODE_FAST}])
    out = [compressor.compress(b"".join(parts))]
    left = held
    zeros = bytes(1 << 24)
    for address, size in items:
        out.append(compressor.compress(struct.pack("<QQQ", SNAPSHOT_MEMORY, address, size)))
        length += 24
        data = size if left is None else min(size, left)
        for at in range(0, data, len(zeros)):
            out.append(compressor.compress(zeros[:min(len(zeros), data - at)]))
        length += data
        if left is not None:
            left -= data
    if held is None:
        out.append(compressor.compress(bytes(8)))  # the end mark
        length += 8
    body = bytearray(b"".join(out) + compressor.flush())
    struct.pack_into("<Q", body, 5, length)  # the body's length, as the product's writer gives it
    return bytes(body)


def snapshot_case(case, lie):
    honest = [(SNAPSHOT_RAM + i * 0x4000, 0x4000) for i in range(3)]
    if not lie:
        return snapshot(honest)
    if case == "snapshot_past_body":
        return snapshot([(SNAPSHOT_RAM, 999999999)] * 3, held=1 << 20)
    return snapshot([(SNAPSHOT_RAM, 64 << 20)] * 3)


def svd(chained, peripherals):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<device><name>CHAIN</name><width>32</width><peripherals>\n']
    register = ("<registers><register><name>R</name><addressOffset>0</addressOffset><size>32</size>"
                "</register></registers>")
    for i in range(peripherals):
        base = f"<baseAddress>0x{0x40000000 + 0x100 * i:08X}</baseAddress>"
        if i:
            parts.append(f'<peripheral derivedFrom="P{i - 1 if chained else 0}"><name>P{i}</name>{base}</peripheral>\n')
        else:
            parts.append(f"<peripheral><name>P{i}</name>{base}{register}</peripheral>\n")
    parts.append("</peripherals></device>\n")
    return "".join(parts)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("case")
    p.add_argument("out", type=pathlib.Path)
    p.add_argument("--demofirm", type=pathlib.Path)
    p.add_argument("--cc", default="arm-none-eabi-gcc")
    p.add_argument("--honest", action="store_true")
    p.add_argument("--count", type=int)
    args = p.parse_args(argv)
    lie = not args.honest
    count = args.count or COUNTS.get(args.case, 0)
    if args.case in WRAPS:
        elf = bytearray(args.demofirm.read_bytes())
        wrapping_fde(elf, args.case, lie)
        args.out.write_bytes(bytes(elf))
    elif args.case in ("funcs_shared", "funcs_overlapping", "sections_shared", "cfa_remember", "funcs_same_start",
                       "abbrev_byteless"):
        elf = bytearray(args.demofirm.read_bytes())
        {"funcs_shared": shared_functions, "sections_shared": shared_sections, "funcs_same_start": same_start_functions,
         "abbrev_byteless": byteless_unit,
         "funcs_overlapping": lambda elf, count, lie: shared_functions(elf, count, lie, overlapping=True),
         "cfa_remember": remembering_fde}[args.case](elf, count, lie)
        args.out.write_bytes(bytes(elf))
    elif args.case in ("func_size_32MiB", "funcs_960KiB", "funcs_960KiB_polled", "funcs_moved", "funcs_top", "line_row_32MiB", "line_row_top", "nobits_code_256MiB",
                     "nobits_code_2GiB", "line_dirs_wrapping"):
        elf = bytearray(args.demofirm.read_bytes())
        if lie and args.case == "func_size_32MiB":
            set_symbol_size(elf, "main", 0x2000000)
        elif lie and args.case in ("funcs_960KiB", "funcs_960KiB_polled"):
            spread_functions(elf, 0xF0000)
        elif lie and args.case == "funcs_moved":
            spread_functions(elf, None, count)
        elif lie and args.case == "funcs_top":
            spread_functions(elf, None, min(count, 64), lambda n: 0xFFFFFF00 + 4 * (n - 1))
        elif lie and args.case == "line_row_32MiB":
            advance_pc_row(elf, 0x2000000)
        elif lie and args.case == "line_row_top":
            set_address_row(elf, 0xFFFFFFF0)
        elif lie and args.case == "line_dirs_wrapping":
            line_dirs_count(elf, 1 << 63)
        elif lie:
            executable_nobits(elf, 256 << 20 if args.case.endswith("256MiB") else 0x80000000)
        args.out.write_bytes(bytes(elf))
    elif args.case in ("zdebug_shared", "zdebug_shared_read", "zdebug_growing"):
        elf = bytearray(args.demofirm.read_bytes())
        zdebug_headers(elf, count, lie, ".zdebug_pad" if args.case == "zdebug_shared" else ".zdebug_pubnames",
                       args.case == "zdebug_growing")
        args.out.write_bytes(bytes(elf))
    elif args.case == "hex_record_length":
        args.out.write_text(hex_record_length(lie))
    elif args.case == "srec_record_length":
        args.out.write_text(srec_record_length(lie))
    elif args.case == "sparse_hex":
        args.out.write_text(intel_hex(lie, count))
    elif args.case == "sparse_srec":
        args.out.write_text(srecords(lie, count))
    elif args.case == "deep_dwarf":
        deep_dwarf(args.cc, args.out, lie, count)
    elif args.case == "deep_dwarf_siblings":
        deep_dwarf(args.cc, args.out, lie, count, siblings=True)
    elif args.case == "deep_dwarf_units":
        deep_dwarf(args.cc, args.out, lie, count, units=2)
    elif args.case == "macro_imports":
        macro_imports(args.cc, args.out, lie, count)
    elif args.case == "funcs_staircase":
        staircase(args.cc, args.out, count, lie)
    elif args.case == "struct_members":
        struct_members(args.cc, args.out, count, lie)
    elif args.case == "long_source_line":
        long_source_line(args.cc, args.out, count, lie)
    elif args.case == "line_files":
        line_files(args.cc, args.out, count, lie)
    elif args.case in ("snapshot_past_body", "snapshot_past_map"):
        args.out.write_bytes(snapshot_case(args.case, lie))
    elif args.case == "svd_chain":
        args.out.write_text(svd(lie, count))
    else:
        sys.exit(f"hostile_files.py: no case {args.case}")


if __name__ == "__main__":
    main(sys.argv[1:])
