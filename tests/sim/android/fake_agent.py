#!/usr/bin/env python3
"""A fake phone agent: speaks the agent's line protocol on one TCP connection.

Backup mode sends the contacts of a scenario file (JSON) in blocks and waits for the computer's
"$batch:" between blocks; restore mode receives blocks of changes and answers each with id
mappings. Everything received is logged as JSON lines. Python 3 standard library only.

Scenario keys (all optional):
  version   agent version code sent as "$version:" (default 5; null: no such line)
  device    device model (plain text, sent as Base64)
  uid       device identifier (plain text, sent as Base64)
  count     number announced by "$count:" (default: the number of contacts; null: no line)
  block     contacts per block (default 30)
  crlf      end lines with CR LF
  before    raw lines sent before "$version:" (words the computer must ignore)
  contacts  list of {"id": n, "raw": n, "entities": [entity...]}; an entity is
            {"kind": k, "id": n, "fields": [...]} with plain values (the fake encodes them)
            or {"line": "$ent:..."} sent as written
  fault     {"at": n, "kind": "error"|"close"|"silence", "text": "..."}: instead of the n-th
            line (0-based, over every line sent) send "$error:" with the text, send half the
            line and close, or fall silent until the computer closes
"""
import argparse
import base64
import json
import os
import socket
import sys
import time

# Field kinds per entity kind, in wire order: t text (Base64 of UTF-8), l label word,
# d date (yyyy-MM-dd as written), p photo (Base64 given in the scenario).
SCHEMA = {
    1: "ttttt", 2: "p", 3: "ltt", 4: "ltt", 5: "ltt", 6: "ltd", 7: "t", 8: "ltltt", 9: "t",
    10: "ltttt", 11: "ltt", 12: "lttttttt", 13: "ltt",
}


def b64(text):
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def encode_entity(contact, entity):
    if "line" in entity:
        return entity["line"]
    kind = entity["kind"]
    fields = ["%d/%d/%d/%d" % (kind, contact["id"], contact.get("raw", contact["id"]), entity["id"])]
    for how, value in zip(SCHEMA.get(kind, ""), entity.get("fields", [])):
        fields.append(b64(value) if how == "t" else value)
    return "$ent:" + ",".join(fields)


class Log:
    def __init__(self, path):
        self.path = path

    def write(self, **record):
        if not self.path:
            return
        with open(self.path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def outgoing(scenario):
    """The backup conversation: lines, and None where the computer's "$batch:" is awaited."""
    items = list(scenario.get("before", []))
    if scenario.get("version", 5) is not None:
        items.append("$version:%s" % scenario.get("version", 5))
    items.append("$device:" + b64(scenario.get("device", "Fake Phone")))
    items.append("$uid:" + b64(scenario.get("uid", "fake-uid")))
    contacts = scenario.get("contacts", [])
    count = scenario.get("count", len(contacts))
    if count is not None:
        items.append("$count:%s" % count)
    block = scenario.get("block", 30)
    for start in range(0, len(contacts), block):
        items.append("$batch:")
        for contact in contacts[start:start + block]:
            for entity in contact.get("entities", []):
                items.append(encode_entity(contact, entity))
        items.append("$end:")
        items.append(None)
    items.append("$bye:")
    return items


def read_line(reader):
    line = reader.readline()
    if not line:
        return None
    return line.decode("latin-1").rstrip("\r\n")


def wait_for_close(conn, reader, log, limit=60):
    conn.settimeout(limit)
    try:
        while True:
            line = read_line(reader)
            if line is None:
                break
            log.write(recv=line)
    except (OSError, socket.timeout):
        pass
    log.write(event="closed")


def serve_backup(conn, scenario, log):
    eol = b"\r\n" if scenario.get("crlf") else b"\n"
    fault = scenario.get("fault")
    reader = conn.makefile("rb")
    pending = bytearray()
    sent = 0
    for item in outgoing(scenario):
        if item is None:
            conn.sendall(pending)
            pending.clear()
            line = read_line(reader)
            log.write(recv=line)
            if line is None:
                log.write(event="closed")
                return
            continue
        if fault and sent == fault["at"]:
            kind = fault["kind"]
            if kind == "error":
                pending += ("$error:" + b64(fault.get("text", ""))).encode("latin-1") + eol
                conn.sendall(pending)
                log.write(event="sent error")
                wait_for_close(conn, reader, log)
            elif kind == "close":
                data = item.encode("latin-1")
                conn.sendall(pending + data[: max(1, len(data) // 2)])
                log.write(event="closing early")
                conn.shutdown(socket.SHUT_RDWR)
            else:
                conn.sendall(pending)
                log.write(event="silent")
                wait_for_close(conn, reader, log)
            return
        pending += item.encode("latin-1") + eol
        sent += 1
    conn.sendall(pending)
    log.write(event="sent bye")
    wait_for_close(conn, reader, log)


def serve_restore(conn, scenario, log):
    """Applies nothing: answers each block with a mapping per inserted entity."""
    reader = conn.makefile("rb")
    next_id = 9000
    mappings = []
    while True:
        line = read_line(reader)
        if line is None:
            log.write(event="closed")
            return
        log.write(recv=line)
        if line == "$batch:":
            mappings = []
        elif line.startswith("$ent:"):
            old = line[5:].split(",")[0]
            kind, contact, raw, data = old.split("/")
            if int(data) <= 0:
                next_id += 1
                if kind == "1":
                    contact, raw = str(next_id), str(next_id)
                    next_id += 1
                mappings.append("%s=>%s/%s/%s/%d," % (old, kind, contact.lstrip("-"),
                                                       raw.lstrip("-"), next_id))
        elif line == "$end:":
            conn.sendall(("$batch:" + "".join(mappings) + "\n").encode("latin-1"))


def serve(listener, mode, scenario, log, accept_timeout):
    listener.settimeout(accept_timeout)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        log.write(event="no connection")
        return
    finally:
        listener.close()
    conn.settimeout(None)
    log.write(event="connected", mode=mode)
    with conn:
        try:
            (serve_backup if mode == "backup" else serve_restore)(conn, scenario, log)
        except OSError as e:
            log.write(event="socket error", error=str(e))


def listen(host, port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(1)
    return listener


def load_scenario(path):
    if not path or not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["backup", "restore"], required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--scenario")
    parser.add_argument("--log")
    parser.add_argument("--ready")
    parser.add_argument("--accept-timeout", type=float, default=30)
    args = parser.parse_args()
    log = Log(args.log)
    listener = listen(args.host, args.port)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(str(os.getpid()))
    serve(listener, args.mode, load_scenario(args.scenario), log, args.accept_timeout)


if __name__ == "__main__":
    main()
