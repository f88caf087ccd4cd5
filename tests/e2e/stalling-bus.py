#!/usr/bin/python3
# Zelmora - network traffic monitor. A session bus that stalls, for the e2e checks: listens on
# the socket path given and speaks just enough of D-Bus to take a client part of the way.
#
#   stalling-bus.py SOCKET MODE SECONDS
#
# MODE no-hello: every connection is authenticated (OK, and AGREE_UNIX_FD when asked) and
# takes BEGIN, and then nothing more is answered: the bus's Hello never gets its reply.
# MODE stops: a bus without services: it answers the handshake (the authentication and the
# Hello) and every call that asks for a reply, with an error. SIGUSR1 arms it: the next
# authentication it answers is the last answer it gives, on that connection or any other, as a
# daemon stopped between a client's two steps. Armed by the check once the program is up, so
# that the connection Qt's accessibility bridge makes at the start (which libdbus would wait
# for without end) is served.
#
# Prints "ready" once it listens, then one line for each thing a client did: "connect N",
# "auth N", "begin N", "call N MEMBER" (a method call, by its member name), "close N", and
# "armed", and "stopped" after its last answer. Ends with SIGTERM or after SECONDS (a bound
# for a check that goes wrong).
import os
import signal
import socket
import struct
import sys
import threading

path, mode, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode not in ("no-hello", "stops"):
    sys.exit(f"unknown mode {mode}")

lock = threading.Lock()
armed = False
stopped = False


def say(line):
    with lock:
        print(line, flush=True)


def header_fields(message):
    """The type, flags, serial and the header fields (code: value) of a D-Bus message."""
    order = "<" if message[0:1] == b"l" else ">"
    kind, flags = message[1], message[2]
    serial, fields_length = struct.unpack(order + "II", message[8:16])
    at, end = 16, 16 + fields_length
    fields = {}
    while at < end:
        at = (at + 7) & ~7
        code = message[at]
        signature_length = message[at + 1]
        signature = message[at + 2:at + 2 + signature_length].decode()
        at += 3 + signature_length
        if signature in ("s", "o"):
            at = (at + 3) & ~3
            length = struct.unpack(order + "I", message[at:at + 4])[0]
            fields[code] = message[at + 4:at + 4 + length].decode()
            at += 5 + length
        elif signature == "g":
            fields[code] = message[at + 1:at + 1 + message[at]].decode()
            at += 2 + message[at]
        else:  # "u"
            at = (at + 3) & ~3
            fields[code] = struct.unpack(order + "I", message[at:at + 4])[0]
            at += 4
    return kind, flags, serial, fields


def message_length(buffer):
    """The whole length of the message at the start of buffer, or 0 when its header is not in."""
    if len(buffer) < 16:
        return 0
    order = "<" if buffer[0:1] == b"l" else ">"
    body, _, fields = struct.unpack(order + "III", buffer[4:16])
    return ((16 + fields + 7) & ~7) + body


def string_field(code, value):
    data = value.encode()
    return struct.pack("<BBsBI", code, 1, b"s", 0, len(data)) + data + b"\0"


def reply(kind, serial, reply_serial, destination, error="", body_signature="", body=b""):
    """A reply (kind 2) or an error (kind 3) to the call with that serial."""
    fields = [struct.pack("<BBsBI", 5, 1, b"u", 0, reply_serial), string_field(6, destination)]
    if error:
        fields.append(string_field(4, error))
    if body_signature:
        fields.append(struct.pack("<BBsBB", 8, 1, b"g", 0, len(body_signature))
                      + body_signature.encode() + b"\0")
    joined = b""
    for field in fields:
        joined += b"\0" * (-len(joined) % 8) + field
    header = struct.pack("<cBBBIII", b"l", kind, 1, 1, len(body), serial, len(joined)) + joined
    return header + b"\0" * (-len(header) % 8) + body


def answers():
    with lock:
        return not stopped


def serve(peer, number):
    global stopped
    say(f"connect {number}")
    name = f":1.{number}"
    sent = 0
    buffer = b""
    authenticated = False
    try:
        while True:
            data = peer.recv(4096)
            if not data:
                break
            buffer += data
            while not authenticated:
                if buffer.startswith(b"\0"):
                    buffer = buffer[1:]
                end = buffer.find(b"\r\n")
                if end < 0:
                    break
                line, buffer = buffer[:end], buffer[end + 2:]
                if line.startswith(b"AUTH"):
                    if not answers():
                        continue
                    say(f"auth {number}")
                    peer.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
                    with lock:
                        if armed:
                            stopped = True
                            print("stopped", flush=True)
                elif line == b"BEGIN":
                    say(f"begin {number}")
                    authenticated = True
                elif answers():
                    peer.sendall(b"AGREE_UNIX_FD\r\n" if line == b"NEGOTIATE_UNIX_FD" else b"ERROR\r\n")
            while authenticated and (length := message_length(buffer)) and len(buffer) >= length:
                message, buffer = buffer[:length], buffer[length:]
                kind, flags, serial, fields = header_fields(message)
                member = fields.get(3, "")
                say(f"call {number} {member}" if kind == 1 else f"message {number} type {kind}")
                if mode != "stops" or not answers() or kind != 1 or flags & 1:
                    continue
                sent += 1
                if member == "Hello":
                    body = struct.pack("<I", len(name)) + name.encode() + b"\0"
                    peer.sendall(reply(2, sent, serial, name, body_signature="s", body=body))
                else:
                    destination = fields.get(6, "")
                    error = ("org.freedesktop.DBus.Error.UnknownMethod"
                             if destination == "org.freedesktop.DBus"
                             else "org.freedesktop.DBus.Error.ServiceUnknown")
                    peer.sendall(reply(3, sent, serial, name, error=error))
    except OSError:
        pass
    finally:
        say(f"close {number}")
        peer.close()


def arm(*_):
    global armed
    armed = True
    print("armed", flush=True)


if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(64)
signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
signal.signal(signal.SIGALRM, lambda *_: os._exit(0))
signal.signal(signal.SIGUSR1, arm)
signal.alarm(seconds)
say("ready")
count = 0
while True:
    try:
        connection, _ = listener.accept()
    except InterruptedError:
        continue
    count += 1
    threading.Thread(target=serve, args=(connection, count), daemon=True).start()
