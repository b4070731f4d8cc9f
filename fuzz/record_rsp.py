#!/usr/bin/env python3
"""Records one GDB remote-protocol connection for the RSP fuzz targets' seeds.

  record_rsp.py <listen port> <server host:port> <client-stream file> <server-stream file>

Accepts one client on 127.0.0.1:<listen port>, connects to the server and passes bytes
both ways until either side closes; what the client sent is written to the first file
(a seed of fuzz_rsp_server), what the server sent to the second (a seed of
fuzz_rsp_client). Example: kelvo-sim on port 2331, this on 2400, then
gdb-multiarch -batch -ex 'target remote :2400' ... demofirm.elf.
"""
import select
import socket
import sys


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    listen_port = int(argv[1])
    host, port = argv[2].rsplit(":", 1)
    listener = socket.create_server(("127.0.0.1", listen_port))
    client, _ = listener.accept()
    server = socket.create_connection((host or "127.0.0.1", int(port)))
    streams = {client: bytearray(), server: bytearray()}
    peer = {client: server, server: client}
    open_ends = {client, server}
    while open_ends == {client, server}:
        for s in select.select(list(open_ends), [], [])[0]:
            data = s.recv(65536)
            if not data:
                open_ends.discard(s)
                continue
            streams[s] += data
            peer[s].sendall(data)
    with open(argv[3], "wb") as f:
        f.write(streams[client])
    with open(argv[4], "wb") as f:
        f.write(streams[server])


if __name__ == "__main__":
    main(sys.argv)
