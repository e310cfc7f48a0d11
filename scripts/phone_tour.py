#!/usr/bin/env python3
"""A short tour of the phone server, as a phone throttle would drive it:
connect, acquire address 1, speed, light, F1, reverse, stop, release, quit.
Every line is printed both ways (> sent, < received).

  phone_tour.py PORT      (the server on 127.0.0.1)
"""
import socket
import sys
import time


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    port = int(sys.argv[1])
    for _ in range(100):
        try:
            phone = socket.create_connection(("127.0.0.1", port), timeout=2)
            break
        except OSError:
            time.sleep(0.1)
    else:
        print(f"phone_tour: nothing answers on 127.0.0.1 port {port}", file=sys.stderr)
        return 1
    phone.settimeout(0.3)
    pending = b""

    def show_replies(wait=0.6):
        nonlocal pending
        end = time.time() + wait
        while time.time() < end:
            try:
                chunk = phone.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.decode(errors="replace").rstrip("\r")
                # The acquire's function lines, F0 to F28, shown as one.
                if text.startswith("MTAS1<;>F0") and text != "MTAS1<;>F00":
                    continue
                print(f"  < {text}", flush=True)

    def send(line, note=""):
        print(f"  > {line}" + (f"    ({note})" if note else ""), flush=True)
        phone.sendall(line.encode() + b"\n")
        show_replies()

    show_replies()
    send("NFerrox tour", "the phone's name")
    send("HUferrox-tour")
    send("MT+S1<;>S1", "acquire address 1")
    send("MTAS1<;>V63", "speed 63 of 126: step 7")
    send("MTAS1<;>F10", "light")
    send("MTAS1<;>F11", "F1")
    send("MTAS1<;>R0", "reverse: the locomotive stops")
    send("MTAS1<;>V126", "full speed")
    send("MTAS1<;>X", "stop at once")
    send("MT-S1<;>r", "release")
    send("Q", "quit")
    phone.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
