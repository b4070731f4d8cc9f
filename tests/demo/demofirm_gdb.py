# gdb commands that let the demofirm tests drive the firmware in QEMU with
# gdb-multiarch alone: a host for the firmware's semihosting stop point and a
# few memory helpers. Results are printed as "kelvo key=value" lines.
import gdb

STOP_POINT = "TOLVAN_SEMIHOST_DebugHalt"
SYS_WRITEC = 3
SYS_WRITE0 = 4
MAX_STRING = 4096


def _address_of(symbol):
    return int(gdb.parse_and_eval("(unsigned int)&%s" % symbol))


def _register(name):
    return int(gdb.selected_frame().read_register(name)) & 0xFFFFFFFF


def _read_string(inferior, address):
    data = bytearray()
    while len(data) < MAX_STRING:
        chunk = bytes(inferior.read_memory(address + len(data), 64))
        end = chunk.find(b"\0")
        if end >= 0:
            return bytes(data + chunk[:end])
        data += chunk
    raise gdb.GdbError("SYS_WRITE0 string at %#x has no end within %d bytes" % (address, MAX_STRING))


class SemihostContinue(gdb.Command):
    """kelvo-semihost-continue OUTPUT LOCATION COUNT
Continues the target, serving every semihosting request that reaches the
firmware's stop point (the text goes to OUTPUT, r0 gets 0), until LOCATION
has been reached COUNT times. Prints "kelvo requests=N"."""

    def __init__(self):
        super().__init__("kelvo-semihost-continue", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        argv = gdb.string_to_argv(arg)
        if len(argv) != 3:
            raise gdb.GdbError("usage: kelvo-semihost-continue OUTPUT LOCATION COUNT")
        output, location, count = argv[0], argv[1], int(argv[2])
        stop_point = _address_of(STOP_POINT)
        target = _address_of(location)
        halt_bp = gdb.Breakpoint("*%#x" % stop_point, internal=True)
        target_bp = gdb.Breakpoint("*%#x" % target, internal=True)
        requests = 0
        reached = 0
        inferior = gdb.selected_inferior()
        try:
            with open(output, "ab") as out:
                while reached < count:
                    gdb.execute("continue", to_string=True)
                    pc = _register("pc")
                    if pc == target:
                        reached += 1
                        continue
                    if pc != stop_point:
                        raise gdb.GdbError("target stopped at %#x, neither at %s nor at %s" % (pc, STOP_POINT, location))
                    op = _register("r0")
                    param = _register("r1")
                    if op == SYS_WRITEC:
                        data = bytes(inferior.read_memory(param, 1))
                    elif op == SYS_WRITE0:
                        data = _read_string(inferior, param)
                    else:
                        raise gdb.GdbError("unexpected semihosting operation %#x" % op)
                    out.write(data)
                    out.flush()
                    gdb.execute("set $r0 = 0")
                    requests += 1
        finally:
            halt_bp.delete()
            target_bp.delete()
        gdb.write("kelvo requests=%d\n" % requests)


class FillMemory(gdb.Command):
    """kelvo-fill-memory ADDRESS LENGTH BYTE: writes BYTE to LENGTH bytes at ADDRESS."""

    def __init__(self):
        super().__init__("kelvo-fill-memory", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        address, length, value = (int(gdb.parse_and_eval(a)) for a in gdb.string_to_argv(arg))
        gdb.selected_inferior().write_memory(address, bytes([value & 0xFF]) * length)


class CountNonZero(gdb.Command):
    """kelvo-count-nonzero ADDRESS LENGTH: prints "kelvo nonzero=N"."""

    def __init__(self):
        super().__init__("kelvo-count-nonzero", gdb.COMMAND_USER)

    def invoke(self, arg, from_tty):
        address, length = (int(gdb.parse_and_eval(a)) for a in gdb.string_to_argv(arg))
        data = bytes(gdb.selected_inferior().read_memory(address, length))
        gdb.write("kelvo nonzero=%d\n" % sum(1 for b in data if b))


SemihostContinue()
FillMemory()
CountNonZero()
