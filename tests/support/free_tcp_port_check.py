#!/usr/bin/env python3
"""free_tcp_port.py's promise, checked by support_free_tcp_port_test: clients
running at once (three children and this program, 200 ports each, all held
until every one has picked) are given no port twice, none that the calling
test program holds (its ports on the command line), and none of the kernel's
ephemeral range. Prints "twice: N", "held: N", "ephemeral: N" and "ports: N".

    free_tcp_port_check.py [child] <port held by the caller>...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from free_tcp_port import free_port  # noqa: E402

EACH = 200
CHILDREN = 3


def main(argv):
    if argv[1:2] == ["child"]:
        print(" ".join(str(free_port()) for _ in range(EACH)), flush=True)
        sys.stdin.read()  # held until the parent lets go
        return 0
    held = {int(p) for p in argv[1:]}
    children = [subprocess.Popen([sys.executable, __file__, "child"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 text=True) for _ in range(CHILDREN)]
    picks = [[int(p) for p in c.stdout.readline().split()] for c in children]
    picks.append([free_port() for _ in range(EACH)])
    for c in children:
        c.stdin.close()
        c.wait()
    ports = [p for pick in picks for p in pick]
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low, high = (int(v) for v in f.read().split())
    print(f"twice: {len(ports) - len(set(ports))}")
    print(f"held: {sum(p in held for p in ports)}")
    print(f"ephemeral: {sum(low <= p <= high for p in ports)}")
    print(f"ports: {len(ports)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
