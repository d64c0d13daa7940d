#!/usr/bin/env python3
"""Asks one DNS server for a name's IPv4 addresses over UDP and prints them, one a line.

    dns-ask.py SERVER NAME

Exit status 0 with at least one address; 1 when the server answered without one; 2 when no answer
came within five seconds (a bound for a failure only: an answer ends the wait at once)."""
import random
import socket
import struct
import sys


def query(name, ident):
    labels = b"".join(bytes([len(part)]) + part.encode("ascii") for part in name.rstrip(".").split("."))
    return struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + labels + b"\0" + struct.pack("!HH", 1, 1)


def skip_name(data, at):
    while True:
        length = data[at]
        if length & 0xC0 == 0xC0:
            return at + 2
        at += 1
        if length == 0:
            return at
        at += length


def addresses(data, ident):
    got_id, flags, questions, answers = struct.unpack("!HHHH", data[:8])
    if got_id != ident or not flags & 0x8000:
        return None
    at = 12
    for _ in range(questions):
        at = skip_name(data, at) + 4
    found = []
    for _ in range(answers):
        at = skip_name(data, at)
        kind, _, _, length = struct.unpack("!HHIH", data[at:at + 10])
        at += 10
        if kind == 1 and length == 4:
            found.append(socket.inet_ntoa(data[at:at + 4]))
        at += length
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    server, name = sys.argv[1], sys.argv[2]
    ident = random.randrange(1 << 16)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(query(name, ident), (server, 53))
        try:
            while True:
                data, _ = s.recvfrom(4096)
                found = addresses(data, ident)
                if found is not None:
                    break
        except (socket.timeout, OSError):
            return 2
    for a in found:
        print(a)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
