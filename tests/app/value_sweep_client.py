#!/usr/bin/env python3
"""Every local and argument of every frame as Kelvo shows it against gdb-multiarch,
at a seeded set of stops in the sweep's programs. Run inside xvfb-run:

    value_sweep_client.py <kelvo> <kelvo-sim> <gdb> <folder> <seed> <stops> <case file> [lines]

<case file> holds one session a line, tab-separated: a name, the program file,
its source file, Kelvo's device, then the twin kelvo-sim's options (spaces
between) and gdb's commands after its load (";" between, may be empty), and
optionally members of frame 0's structures to watch ("b.x;b.y"): Kelvo's
Watched Data 1 against the members of gdb's value of the structure.

For each session the real Kelvo is started as a user does (the program, the
device, kelvo-sim), then at each of <stops> lines picked from the source's lines
ending in "// S" (seeded, no line twice in a row; or among [lines], "47,53") a line breakpoint is set and
run to; the Call Stack window is exported, then Local Data with each frame
picked in the Call Stack window by the keyboard. gdb-multiarch then runs the
same program on a second kelvo-sim to each stop's PC in turn (`tbreak *PC`: the
same hit, as the breakpoints before it were the same), and prints `bt` and, for
each frame, `frame N`, `info args` and `info locals`. It also prints the
addresses of its own `break <file>:<line>`.

Prints one line a finding:
  "stop:<session>:<n>:<line>:0x<pc>:<frames>"   a stop made
  "skip:<session>:<n>:<line>:<why>"              a stop not made
  "break:<session>:<n>:<line>:0x<pc>:<gdb's addresses>"  Kelvo's halt is none of them
  "frame:<session>:<n>:<frame>:<kelvo>:<gdb>"    a frame's function or line differs
  "line:<session>:<n>:<kelvo>:<gdb>"             frame 0's line differs (statement rows)
  "cfa:<session>:<n>:<frame>:<function>:0x<kelvo>:0x<gdb>"  a frame's CFA differs from gdb's
      "frame at" (inlined frames, which have none of their own, are not compared)
  "mismatch:<session>:<n>:<frame>:<function>:<name>:<kelvo>:<gdb>"  (a watched member's
      name is "<variable>.<member>")
  "clobbered:<session>:<n>:<frame>:<function>:<name>:<register>:<gdb>"  unavailable in
      Kelvo, gdb showing the callee's value of a register a call may change
  "mismatch:<session>:<n>:<frame>:<function>:<name>#<i>:<kelvo>:<gdb>"  a name declared
      again in a nested block: its i-th value, innermost first, differs
  "mismatch:<session>:<n>:<frame>:<function>:<name>:one Scope for two blocks:<scopes>"
  "repeat:<session>:<n>:<frame>:<function>:<name>:<gdb>"  gdb's second listing of an
      expansion's variable (its abstract declaration, "<optimized out>")
and at the end "figure:sessions=S stops=N frames=F compared=C mismatches=M clobbered=K lines=L cfas=A".
"""
import os
import random
import re
import signal
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from automation_road_client import Port  # noqa: E402
from register_values_client import export, keys, pick_frame, run  # noqa: E402

STOP_MARK = "// S"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def marked_lines(source):
    return [i + 1 for i, line in enumerate(open(source).read().splitlines()) if line.rstrip().endswith(STOP_MARK)]


def pick_stops(lines, count, rng):
    stops = []
    while len(stops) < count:
        line = rng.choice(lines)
        if not stops or stops[-1] != line or len(set(lines)) == 1:
            stops.append(line)
    return stops


def csv_rows(text):
    """The rows of an export, each a list of fields (quotes taken off)."""
    rows = []
    for line in text.splitlines()[1:]:
        fields, field, quoted, i = [], "", False, 0
        while i < len(line):
            c = line[i]
            if quoted:
                if c == '"' and i + 1 < len(line) and line[i + 1] == '"':
                    field += '"'
                    i += 1
                elif c == '"':
                    quoted = False
                else:
                    field += c
            elif c == '"':
                quoted = True
            elif c == ",":
                fields.append(field)
                field = ""
            else:
                field += c
            i += 1
        fields.append(field)
        rows.append(fields)
    return rows


def kelvo_frames(callstack):
    """(function, source, CFA) of each frame of the Call Stack export, outermost
    last; the CFA ("Stack Frame": size @ CFA) is None for an inlined frame's
    (which has none of its own) and one the window shows none for."""
    frames = []
    for row in csv_rows(callstack):
        if len(row) < 4 or row[1].startswith("Top of stack"):
            continue
        cfa = re.search(r"@ (0x[0-9A-Fa-f]+)", row[2])
        inline = len(row) > 5 and row[5].startswith("<inline>")
        frames.append((row[1].split(" (")[0].strip(), row[3].strip(), int(cfa.group(1), 16) if cfa and not inline else None))
    return frames


class Listed(dict):
    """name -> the first value of that name, and every row in the window's order:
    `rows`, [(name, value, scope)] (scope "" where the list has none)."""
    rows = ()


def kelvo_values(locals_text):
    """name -> value of the top-level rows of a Local Data export; one without a
    value shows why in its location ("<outofscope>")."""
    values = Listed()
    rows = []
    for row in csv_rows(locals_text):
        if len(row) >= 4 and row[0].strip() == "0":
            value = row[3] if not row[2] and row[3].startswith("<") else row[2]
            values.setdefault(row[1], value)
            rows.append((row[1], value, row[6] if len(row) > 6 else ""))
    values.rows = rows
    return values


def kelvo_session(kelvo, sim, folder, name, elf, device, stops, watches=()):
    """Kelvo's stops: [(line, pc, frames, [values of each frame], {watched member: value})], and the skipped ones."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(folder, "config"))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "strict_string_checks=0:detect_leaks=0"]))
    port = free_port()
    log = os.path.join(folder, f"{name}.log")
    args = [kelvo, "-device", device, "-if", "JTAG", "-simulator", f"localhost:{free_port()}", "-programfile", elf,
            "-unattended", "-port", str(port), "-logfile", log, "-loginterval", "0"]
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    made, skipped = [], []
    try:
        k = Port(port)
        k.wait_for_startup(b"File.Open: completed in", log)
        run(k, "Edit.Preference(PREF_CALLSTACK_SHOW_PARAM_NAMES, 1);")
        run(k, "Debug.Start();")
        k.wait_for(b"Startup complete")
        pc = k.wait_halt()
        for expression in watches:
            run(k, f'Watch.Add("{expression}");')
        for n, (src, line) in enumerate(stops):
            run(k, "Break.ClearAll();")
            run(k, f'Break.SetOnSrc("{src}:{line}");')
            run(k, "Debug.Continue();")
            try:
                # Debug.IsHalted answers 0 from the Continue until the target halts
                # again, so this is the next halt even at the PC of the last (two
                # lines that start at one address, a loop that comes back to it).
                pc = k.wait_halt(timeout=20)
            except TimeoutError:
                # The program ran on past where gdb's hits would follow: the
                # session's stops end here.
                skipped.append((n, line, "not reached"))
                run(k, "Debug.Halt();")
                k.wait_halt()
                break
            run(k, 'Window.Show("Call Stack");')
            run(k, "Window.WaitForUpdateComplete(5000);")
            callstack = export(k, "Call Stack", os.path.join(folder, f"{name}-{n}-callstack.csv"))
            frames = kelvo_frames(callstack)
            values, shown, watched = [], None, {}
            for f in range(len(frames)):
                path = os.path.join(folder, f"{name}-{n}-{f}.csv")
                if f > 0:
                    pick_frame(k, f, shown, path)
                run(k, 'Window.Show("Local Data");')
                run(k, "Window.WaitForUpdateComplete(5000);")
                shown = export(k, "Local Data", path)
                values.append(kelvo_values(shown))
                if f == 0 and watches:
                    # Frame 0's structures' members, where Local Data lists no rows of
                    # them: frame 0 picked in the Call Stack as a user does (the
                    # last stop's pick may still be the watches' frame).
                    run(k, 'Window.Show("Call Stack");')
                    run(k, "Window.WaitForUpdateComplete(5000);")
                    keys("Home", "Return")
                    run(k, 'Window.Show("Watched Data 1");')
                    run(k, "Window.WaitForUpdateComplete(5000);")
                    watched = kelvo_values(export(k, "Watched Data 1", os.path.join(folder, f"{name}-{n}-watch.csv")))
            made.append((n, line, pc, frames, values, watched))
        run(k, "Break.ClearAll();")
        k.sock.sendall(b"File.Exit();\n")
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    return made, skipped


FRAME_LINE = re.compile(r"^#(\d+)\s+(?:0x[0-9a-fA-F]+ in )?(\S+) \(.*?\)(?: at (\S+):(\d+))?")


# The frame's labels (names of its blocks that are no variable). gdb's reader
# gives a label without an address (one the optimiser removed) the class of an
# optimised-out variable, and `info locals` lists it so: "loop = <optimized out>".
# A label is no local datum; it is left out of gdb's locals.
LABELS = ("python exec(\"b = gdb.selected_frame().block()\\nnames = []\\n"
          "while b is not None and not b.is_static and not b.is_global:\\n"
          "    names += [s.name for s in b]\\n    b = None if b.function else b.superblock\\n"
          "inner = gdb.selected_frame().block()\\n"
          "print(' '.join(x for x in names if gdb.lookup_symbol(x, inner, gdb.SYMBOL_VAR_DOMAIN)[0] is None))\")")


def gdb_session(sim, gdb, folder, elf, sim_options, gdb_start, src, stops):
    """gdb's view of each stop Kelvo made: {n: (frames, [(args, locals) of each frame], break addresses)}."""
    port = free_port()
    server = subprocess.Popen([sim, *sim_options, "--port", str(port), "--TelnetPort", str(free_port())],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=folder, start_new_session=True)
    try:
        commands = ["set confirm off", "set pagination off", "set width 0", "set print frame-arguments scalars",
                    "set print pretty off", "set backtrace past-main off", f"target remote localhost:{port}", "load"]
        commands += [c for c in gdb_start if c]
        for n, line, pc, frames, values, *_ in stops:
            commands += [f"echo <<break {n}>>\\n", f"break {src}:{line}", "info breakpoints", "delete",
                         "echo <<end>>\\n", f"tbreak *0x{pc:x}", "continue",
                         # gdb moves a breakpoint inside a Thumb IT block to the IT
                         # instruction (its "Breakpoint address adjusted"): it
                         # steps on from there to Kelvo's PC.
                         "python [gdb.execute('stepi', to_string=True) for _ in range(16) "
                         f"if int(gdb.parse_and_eval('$pc')) != 0x{pc:x}]",
                         f"echo <<bt {n}>>\\n", "bt",
                         "echo <<end>>\\n"]
            for f in range(len(frames) + 1):
                commands += [f"frame {f}", f"echo <<frameinfo {n} {f}>>\\n", "info frame", "echo <<end>>\\n",
                             f"echo <<args {n} {f}>>\\n", "info args", "echo <<end>>\\n",
                             f"echo <<locals {n} {f}>>\\n", "info locals", "echo <<end>>\\n",
                             f"echo <<labels {n} {f}>>\\n", LABELS, "echo <<end>>\\n"]
                # Where gdb reads what Kelvo has no value for in a caller's frame.
                for var, value in (values[f].items() if 0 < f < len(values) else []):
                    if unavailable(value):
                        commands += [f"echo <<address {n} {f} {var}>>\\n", f"info address {var}", "echo <<end>>\\n"]
        commands += ["echo sweep-done\\n", "disconnect"]
        argv = ["timeout", "-k", "5", "600", gdb, "-batch", "-nx", elf]
        for command in commands:
            argv += ["-ex", command]
        result = subprocess.run(argv, capture_output=True, text=True, cwd=folder)
        out = result.stdout + result.stderr
    finally:
        os.killpg(server.pid, signal.SIGKILL)
        server.wait()
    with open(os.path.join(folder, "gdb.txt"), "a") as log:
        log.write(out)
    blocks, key, body = {}, None, []
    for line in out.splitlines():
        m = re.match(r"<<(\w+ [\d ]+(?:\w+)?)>>", line)
        if m:
            key, body = m.group(1), []
            continue
        if line.startswith("<<end>>") and key:
            blocks[key] = body
            key = None
            continue
        if key:
            body.append(line)
    views = {}
    for n, line, pc, frames, *_ in stops:
        gframes = []
        for l in blocks.get(f"bt {n}", []):
            m = FRAME_LINE.match(l)
            if m:
                gframes.append((m.group(2), f"{os.path.basename(m.group(3))}:{m.group(4)}" if m.group(3) else ""))
        values = []
        for f in range(len(gframes)):
            local = named_values(blocks.get(f"locals {n} {f}", []))
            for label in " ".join(blocks.get(f"labels {n} {f}", [])).split():
                local.pop(label, None)
            values.append((named_values(blocks.get(f"args {n} {f}", [])), local))
        addresses = [int(a, 16) for a in re.findall(r"\s(0x[0-9a-fA-F]+)\s+in ", "\n".join(blocks.get(f"break {n}", [])))]
        registers = {}
        for key, body in blocks.items():
            parts = key.split()
            if parts[0] == "address" and parts[1] == str(n):
                m = re.search(r"is a variable in \$(\w+)", " ".join(body))
                if m:
                    registers[(int(parts[2]), parts[3])] = m.group(1)
        cfas = []
        for f in range(len(gframes)):
            m = re.search(r"frame at (0x[0-9a-fA-F]+)", " ".join(blocks.get(f"frameinfo {n} {f}", [])))
            cfas.append(int(m.group(1), 16) if m else None)
        views[n] = (gframes, values, addresses, registers, cfas)
    return views


# The registers a call may change, by gdb's names: a caller's value there is
# lost unless the callee's frame rules restore it. gdb reads such a register as
# the callee has it (DWARF's "same value" for a register its frame rules do not
# mention): it shows the callee's value as the caller's variable there, which
# Kelvo shows as unavailable.
CLOBBERED = {
    "arm": {f"r{i}" for i in range(4)} | {"r12"} | {f"s{i}" for i in range(16)} | {f"d{i}" for i in range(8)} |
           {f"d{i}" for i in range(16, 32)},
    "riscv": {f"a{i}" for i in range(8)} | {f"t{i}" for i in range(7)} | {f"fa{i}" for i in range(8)} |
             {f"ft{i}" for i in range(12)},
}


def architecture(elf):
    with open(elf, "rb") as f:
        header = f.read(20)
    return "riscv" if int.from_bytes(header[18:20], "little") == 0xF3 else "arm"


def named_values(lines):
    """name -> value of gdb's "name = value" lines, the first of a name (the innermost block's);
    `rows` holds every one in gdb's order, [(name, value, "")]."""
    values = Listed()
    rows = []
    current = None
    for line in lines:
        m = re.match(r"^([A-Za-z_]\w*) = (.*)$", line)
        if m:
            current = m.group(1)
            first = current not in values
            values.setdefault(current, m.group(2))
            rows.append([current, m.group(2), first])
        elif current and line.startswith(" ") and values.get(current) is not None:
            rows[-1][1] += " " + line.strip()
            if rows[-1][2]:
                values[current] += " " + line.strip()
    values.rows = [(name, value, "") for name, value, _ in rows]
    return values


def shadowed_findings(where, shown, gargs, glocals):
    """The names declared again in a nested block, in a frame: gdb lists each
    block's, innermost first, then the argument; Kelvo's rows of the name are
    the same values in the same order, each with a Scope text of its own.
    Returns (the names, [findings], compared)."""
    gdb, kelvo = {}, {}
    for name, value, _ in list(glocals.rows) + list(gargs.rows):
        if name in glocals or name in gargs:  # a label is left out of both
            gdb.setdefault(name, []).append(value)
    for name, value, scope in shown.rows:
        kelvo.setdefault(name, []).append((value, scope))
    names = {n for n in set(gdb) | set(kelvo) if len(gdb.get(n, ())) > 1 or len(kelvo.get(n, ())) > 1}
    findings, compared = [], 0
    for name in sorted(names):
        want, got = gdb.get(name, []), kelvo.get(name, [])
        # gdb reads an expansion's variable again from its abstract function
        # when GCC's copy keeps it in the expansion's body block: a last
        # "<optimized out>" that is no block's variable of its own.
        while len(want) > len(got) and unavailable(want[-1]):
            findings.append(f"repeat:{where}:{name}:{want.pop()}")
        for i, gv in enumerate(want):
            compared += 1
            kv = got[i][0] if i < len(got) else None
            if kv is None or not same_value(kv, gv):
                findings.append(f"mismatch:{where}:{name}#{i}:{'(missing)' if kv is None else kv}:{gv}")
        for kv, _ in got[len(want):]:
            findings.append(f"mismatch:{where}:{name}#extra:{kv}:(not listed)")
        scopes = [scope for _, scope in got]
        if len(set(scopes)) != len(scopes):
            findings.append(f"mismatch:{where}:{name}:one Scope for two blocks:{' | '.join(scopes)}")
    return names, findings, compared


def members(text):
    """member -> value of gdb's "{x = 6, y = -2, s = {...}}", the top level only."""
    t = text.strip()
    if not (t.startswith("{") and t.endswith("}")):
        return {}
    parts, depth, quoted, start = [], 0, None, 1
    for i, c in enumerate(t[1:-1], 1):
        if quoted:
            if c == quoted and t[i - 1] != "\\":
                quoted = None
        elif c in "'\"":
            quoted = c
        elif c in "{[(<":
            depth += 1
        elif c in "}])>":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(t[start:i])
            start = i + 1
    parts.append(t[start:-1])
    out = {}
    for part in parts:
        name, sep, value = part.strip().partition(" = ")
        if sep:
            out[name] = value
    return out


def unavailable(text):
    t = text.strip()
    return t == "" or t.startswith("<") or t.startswith("???") or "optimized out" in t


NUMBER = re.compile(r"^[-+]?(0x[0-9a-fA-F]+|\d+\.?\d*(?:[eE][-+]?\d+)?|inf|nan)", re.I)


def leading_number(text):
    t = text.strip()
    t = re.sub(r"^\([^)]*\)\s*", "", t)  # gdb's "(type *) 0x..." prefix
    m = NUMBER.match(t)
    return m.group(0) if m else None


def same_value(kelvo, gdb):
    named = re.match(r"^\S+ \((0x[0-9A-Fa-f]+)\)$", kelvo.strip())
    if named:
        kelvo = named.group(1)  # a function or array by its name and address: "Add (0x080001D1)"
    if gdb.startswith("{") and not kelvo.strip().startswith("<"):
        return True  # an aggregate, listed by both: its members are rows of their own, not compared here
    if unavailable(kelvo) or unavailable(gdb):
        return unavailable(kelvo) and unavailable(gdb)
    if re.match(r"^[A-Za-z_]\w*$", gdb.strip()):
        return kelvo.split()[0] == gdb.strip()  # an enumerator: Kelvo adds its value, "RED (1)"
    k, g = leading_number(kelvo.replace(" ", "") if kelvo.strip().startswith("0x") else kelvo), leading_number(gdb)
    if k is None or g is None:
        return kelvo.strip() == gdb.strip()
    try:
        kv = int(k, 16) if k.lower().startswith("0x") else float(k)
        gv = int(g, 16) if g.lower().startswith("0x") else float(g)
    except ValueError:
        return k.lower() == g.lower()
    if isinstance(kv, int) or isinstance(gv, int):
        return float(kv) == float(gv)
    if kv != kv or gv != gv:
        return kv != kv and gv != gv and k.startswith("-") == g.startswith("-")
    return abs(kv - gv) <= 1e-6 * max(1.0, abs(gv))


def main():
    kelvo, sim, gdb, folder, seed, stop_count, case_file = sys.argv[1:8]
    # The stops' lines, when given, instead of the seeded ones ("47,53").
    fixed = [int(l) for l in sys.argv[8].split(",")] if len(sys.argv) > 8 else None
    rng = random.Random(int(seed))
    totals = dict(sessions=0, stops=0, frames=0, compared=0, mismatches=0, clobbered=0, lines=0, cfas=0)
    for case in open(case_file).read().splitlines():
        if not case.strip():
            continue
        name, elf, source, device, sim_options, gdb_start, watch = (case.split("\t") + [""] * 7)[:7]
        watches = [w for w in watch.split(";") if w]
        src = os.path.basename(source)
        lines = marked_lines(source)
        stops = pick_stops(fixed or lines, int(stop_count), rng)
        session_folder = os.path.join(folder, name)
        os.makedirs(session_folder, exist_ok=True)
        made, skipped = kelvo_session(kelvo, sim, session_folder, name, elf, device, [(src, l) for l in stops], watches)
        for n, line, why in skipped:
            print(f"skip:{name}:{n}:{line}:{why}", flush=True)
        views = gdb_session(sim, gdb, session_folder, elf, sim_options.split(), gdb_start.split(";"), src, made)
        totals["sessions"] += 1
        for n, line, pc, frames, values, watched in made:
            totals["stops"] += 1
            print(f"stop:{name}:{n}:{line}:0x{pc:X}:{len(frames)}", flush=True)
            gframes, gvalues, addresses, registers, gcfas = views.get(n, ([], [], [], {}, []))
            if addresses and pc not in addresses:
                print(f"break:{name}:{n}:{src}:{line}:0x{pc:X}:{' '.join(hex(a) for a in addresses)}", flush=True)
            for f, (gfunction, gline) in enumerate(gframes):
                totals["frames"] += 1
                kf = frames[f] if f < len(frames) else ("", "", None)
                if f == 0 and kf[0] == gfunction and gline and kf[1] != gline:
                    # Frame 0's line at its PC: the line map keeps statement rows
                    # only (when the program has them), gdb reads the others too.
                    totals["lines"] += 1
                    print(f"line:{name}:{n}:{kf[1]}:{gline}", flush=True)
                elif kf[0] != gfunction or (gline and kf[1] != gline):
                    print(f"frame:{name}:{n}:{f}:{kf[0]} {kf[1]}:{gfunction} {gline}", flush=True)
                    totals["mismatches"] += 1
                    continue
                if kf[2] is not None and f < len(gcfas) and gcfas[f] is not None and kf[2] != gcfas[f]:
                    totals["cfas"] += 1
                    print(f"cfa:{name}:{n}:{f}:{gfunction}:0x{kf[2]:X}:0x{gcfas[f]:X}", flush=True)
                shown = values[f] if f < len(values) else Listed()
                gargs, glocals = gvalues[f]
                shadowed, findings, compared = shadowed_findings(f"{name}:{n}:{f}:{gfunction}", shown, gargs, glocals)
                totals["compared"] += compared
                totals["mismatches"] += sum(1 for finding in findings if finding.startswith("mismatch:"))
                for finding in findings:
                    print(finding, flush=True)
                for var, gv in list(gargs.items()) + list(glocals.items()):
                    if var in shadowed:
                        continue
                    totals["compared"] += 1
                    kv = shown.get(var)
                    if (kv is not None and f > 0 and unavailable(kv) and not unavailable(gv) and
                            registers.get((f, var)) in CLOBBERED[architecture(elf)]):
                        totals["clobbered"] += 1
                        print(f"clobbered:{name}:{n}:{f}:{gfunction}:{var}:{registers[(f, var)]}:{gv}", flush=True)
                        continue
                    if kv is None or not same_value(kv, gv):
                        totals["mismatches"] += 1
                        print(f"mismatch:{name}:{n}:{f}:{gfunction}:{var}:{'(missing)' if kv is None else kv}:{gv}",
                              flush=True)
                for var, kv in shown.items():
                    if var not in gargs and var not in glocals and var not in shadowed:
                        totals["mismatches"] += 1
                        print(f"mismatch:{name}:{n}:{f}:{gfunction}:{var}:{kv}:(not listed)", flush=True)
                for expression in (watches if f == 0 else []):
                    var, _, member = expression.partition(".")
                    gv = members(glocals.get(var, gargs.get(var, ""))).get(member)
                    if gv is None:
                        continue  # not in scope here
                    totals["compared"] += 1
                    kv = watched.get(expression)
                    if kv is None or not same_value(kv, gv):
                        totals["mismatches"] += 1
                        print(f"mismatch:{name}:{n}:0:{gfunction}:{expression}:{'(missing)' if kv is None else kv}:{gv}",
                              flush=True)
    print("figure:" + " ".join(f"{k}={v}" for k, v in totals.items()), flush=True)


if __name__ == "__main__":
    main()
