#!/usr/bin/env python3
"""A fake phone on Wi-Fi: the agent's control port 48888 on its own loopback address.

Each control connection carries one line. "hello://127.0.0.1" is answered with --answer
(default "hello:" and --id; "none": no answer, the connection stays open until the computer
closes it; "trickle": "hello:" and then one more letter of the id every second, never a line
end, until the computer closes the connection). "backup://127.0.0.1:<port>/" and "restore://127.0.0.1:<port>/" make the fake agent
listen on <address>:<port> in that mode with --scenario (and the phone store --store). Everything is logged to --log as JSON
lines. Runs until killed; --ready is written once the control port listens.
"""
import argparse
import os
import re
import socket
import threading
import time

import fake_agent

CONTROL_PORT = 48888


def handle(conn, args, log, scenario):
    with conn:
        reader = conn.makefile("rb")
        line = fake_agent.read_line(reader)
        match = re.fullmatch(r"(backup|restore)://127\.0\.0\.1:(\d+)/", line or "")
        if match:
            # Listen before anything else: the computer connects after a fixed pause.
            listener = fake_agent.listen(args.address, int(match.group(2)))
            threading.Thread(target=fake_agent.serve,
                             args=(listener, match.group(1), scenario, log, 30, args.store),
                             daemon=True).start()
        log.write(control=line)
        if line is None or match:
            return
        if line.startswith("hello:"):
            answer = args.answer if args.answer is not None else "hello:" + args.id
            if answer == "none":
                fake_agent.wait_for_close(conn, reader, log)
                return
            if answer == "trickle":
                conn.sendall(b"hello:")
                try:
                    for _ in range(120):
                        time.sleep(1)
                        conn.sendall(b"a")
                except OSError:
                    pass
                log.write(event="closed")
                return
            conn.sendall(answer.encode("latin-1") + b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--id", default="fakephone")
    parser.add_argument("--answer")
    parser.add_argument("--scenario")
    parser.add_argument("--store", help="the phone's contacts, as fake_agent.py keeps them")
    parser.add_argument("--log")
    parser.add_argument("--ready")
    args = parser.parse_args()
    log = fake_agent.Log(args.log)
    scenario = fake_agent.load_scenario(args.scenario)
    listener = fake_agent.listen(args.address, CONTROL_PORT)
    listener.listen(8)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(str(os.getpid()))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn, args, log, scenario), daemon=True).start()


if __name__ == "__main__":
    main()
