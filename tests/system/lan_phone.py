"""A phone on one LAN of the system tests' world, run in that LAN's namespace by twolan.LanPhone.
It reads one JSON request a line and answers each with one JSON line:
  {"op": "ask", "to": ADDR}        discovery request to ADDR:8766 -> {"reply", "sender"}
  {"op": "connect", "to": ADDR}    TCP to ADDR:8765, first line   -> {"snapshot": bool}
  {"op": "listen"}                 starts recording datagrams on 8766 -> {"ready": true}
  {"op": "beacons", "pcs": [ADDR, ...], "after": T, "extra": bool}
      waits for beacons from those addresses that arrived after T (Unix seconds): at least two,
      or with "extra" one that is the third within 1.3 s, which only a turn besides the period's
      can give (each turn sends two datagrams, turns come 1.5 s apart); "within" S gives up after S
      seconds instead of the deadline -> {"ok", "beacons": [[arrival, sender, text], ...]}
Every wait has a 60 s deadline."""
import json
import socket
import struct
import sys
import threading
import time

UDP_PORT, TCP_PORT = 8766, 8765
SO_TIMESTAMPNS = 35
DEADLINE = 60.0

received = []  # (arrival, sender address, text)
lock = threading.Condition()
finished = threading.Event()  # the driver closed the requests


def ask(to):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind(("0.0.0.0", 0))
        s.settimeout(2)
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            s.sendto(b"BRAMBLINK_DISCOVER", (to, UDP_PORT))
            try:
                data, sender = s.recvfrom(2048)
                return {"reply": data.decode(), "sender": list(sender)}
            except socket.timeout:
                continue  # asked again: the service may still be starting
    return {"reply": None, "sender": None}


def connect(to):
    try:
        return first_line(to)
    except OSError as e:  # refused, or no connection within the deadline
        return {"snapshot": False, "error": str(e)}


def first_line(to):
    end = time.monotonic() + DEADLINE
    with socket.create_connection((to, TCP_PORT), timeout=DEADLINE) as s:
        data = b""
        while b"\n" not in data:
            left = end - time.monotonic()
            if left <= 0:
                return {"snapshot": False, "error": "no whole line within %d s" % DEADLINE}
            s.settimeout(left)
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                return {"snapshot": False, "error": "no whole line within %d s" % DEADLINE}
            if not chunk:
                break
            data += chunk
    line = data.split(b"\n")[0]
    try:
        return {"snapshot": isinstance(json.loads(line), dict)}
    except ValueError:
        return {"snapshot": False}


def record(s):
    # Records for the helper's life; each receive gives up after a second so that the thread never
    # sits in a call without limit, and ends once the driver has closed the requests.
    s.settimeout(1.0)
    while not finished.is_set():
        try:
            data, ancillary, _, sender = s.recvmsg(2048, socket.CMSG_SPACE(16))
        except socket.timeout:
            continue
        sec, nsec = struct.unpack("qq", ancillary[0][2][:16])
        with lock:
            received.append((sec + nsec / 1e9, sender[0], data.decode(errors="replace")))
            lock.notify_all()


def listen():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    s.bind(("0.0.0.0", UDP_PORT))
    threading.Thread(target=record, args=(s,), daemon=True).start()
    return {"ready": True}


def beacons(pcs, after, extra, within=DEADLINE):
    def found():
        heard = [r for r in received if r[1] in pcs]
        seen = [r for r in heard if r[0] > after]
        if extra:
            # The turns before T count as the period's: the extra turn may follow one of them.
            ok = any(heard[n + 2][0] > after and heard[n + 2][0] - heard[n][0] < 1.3 for n in range(len(heard) - 2))
        else:
            ok = len(seen) >= 2
        return ok, seen
    end = time.monotonic() + min(within, DEADLINE)
    with lock:
        ok, seen = found()
        while not ok and time.monotonic() < end:
            lock.wait(timeout=1)
            ok, seen = found()
    return {"ok": ok, "beacons": [list(r) for r in seen]}


def main():
    for line in sys.stdin:
        r = json.loads(line)
        if r["op"] == "ask":
            answer = ask(r["to"])
        elif r["op"] == "connect":
            answer = connect(r["to"])
        elif r["op"] == "listen":
            answer = listen()
        else:
            answer = beacons(r["pcs"], r["after"], r.get("extra", False), r.get("within", DEADLINE))
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
    finished.set()


if __name__ == "__main__":
    main()
