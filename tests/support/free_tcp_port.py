"""The port of a server a test client starts (Kelvo's automation port, a
simulator's, a GDB server's), picked as the test programs' FreeTcpPort picks
it (kelvo_test_support.cpp): below the kernel's ephemeral range (32768 up), so
that no outgoing connection of a test running beside this one is given it
before the server listens, and reserved by a lock on a file of its own in
/tmp/kelvo-test-ports, which every test program of the machine shares (the C++
programs' too) whatever its temporary folder, until this program ends; a port
another program holds is not given, nor one this program was given before."""
import fcntl
import os
import random
import socket

_FOLDER = "/tmp/kelvo-test-ports"
# The oldest reservations are let go past this bound (their servers listen by
# then): a client never runs out of descriptors.
_HELD_BOUND = 256
_held = []
_given = set()
_random = random.Random(int.from_bytes(os.urandom(8), "little") ^ os.getpid())


def _can_listen(port):
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def _reserve(port):
    try:
        os.makedirs(_FOLDER, exist_ok=True)
        # Not inherited by the programs the client starts (Python's default): the
        # lock ends with the client.
        fd = os.open(os.path.join(_FOLDER, str(port)), os.O_RDONLY | os.O_CREAT, 0o666)
    except OSError:
        return True  # no shared folder: the random pick alone
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _held.append(fd)
    if len(_held) > _HELD_BOUND:
        os.close(_held.pop(0))
    return True


def free_port():
    """A port no one listens on now, given to no other test program."""
    for _ in range(1000):
        port = _random.randint(20000, 32000)
        if port in _given or not _can_listen(port) or not _reserve(port):
            continue
        _given.add(port)
        return port
    raise RuntimeError("no free TCP port between 20000 and 32000")
