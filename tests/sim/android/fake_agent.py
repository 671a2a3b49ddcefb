#!/usr/bin/env python3
"""A fake phone agent: speaks the agent's line protocol on one TCP connection.

Backup mode sends the contacts of a scenario file (JSON) in blocks and waits for the computer's
"$batch:" between blocks; restore mode applies blocks of changes to a phone store (a JSON file,
see PhoneStore) and answers each with id mappings. Everything received is logged as JSON lines,
and every change the phone could not apply as {"fault": ...}. With --keep one agent serves one
connection after the other, as a phone whose agent stays started. Python 3 standard library only.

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
  stall_connect  (either mode) listen, but never take a connection: the queue of pending
            connections is kept full, so that the computer's connection attempt hangs
"""
import argparse
import base64
import json
import os
import re
import socket
import struct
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


class PhoneStore:
    """The phone's contacts as the restore side leaves them, kept in a JSON file between
    connections: {"next": n, "contacts": {cid: {"raw": r, "rows": {did: {"kind": k,
    "fields": [...]}}}}}. Fields are kept as they came on the wire (Base64, label words)."""

    def __init__(self, path, log):
        self.path = path
        self.log = log
        self.data = {"next": 9000, "contacts": {}}
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                self.data = json.load(f)

    def save(self):
        if self.path:
            tmp = self.path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(self.data, f)
            os.replace(tmp, self.path)

    def new_id(self):
        self.data["next"] += 1
        return self.data["next"]

    def fault(self, text):
        # A block of thousands of unknown ids would otherwise take the log's time.
        self.faults = getattr(self, "faults", 0) + 1
        if self.faults <= 100:
            self.log.write(fault=text)

    def contact_of_raw(self, raw):
        for cid, contact in self.data["contacts"].items():
            if contact["raw"] == raw:
                return cid
        return None

    def apply_ent(self, line):
        """Applies one "$ent:" line; returns the mapping item for an insert, else ""."""
        fields = line[5:].split(",")
        old = fields[0]
        match = re.fullmatch(r"(-?\d+)/(-?\d+)/(-?\d+)/(-?\d+)", old)
        if not match:
            self.fault("bad id " + old)
            return ""
        kind, contact, raw, data = (int(x) for x in match.groups())
        contacts = self.data["contacts"]
        if data > 0:
            for stored in contacts.values():
                row = stored["rows"].get(str(data))
                if row is not None:
                    if row["kind"] != kind:
                        self.fault("update changes kind of " + old)
                    row["fields"] = fields[1:]
                    return ""
            self.fault("update of unknown row " + old)
            return ""
        if kind == 1:
            cid = self.new_id()
            rawid = self.new_id()
            contacts[str(cid)] = {"raw": rawid, "rows": {}}
        else:
            cid = self.contact_of_raw(raw)
            if cid is None:
                # Kept apart under a contact of its own, so that a comparison sees the stray row.
                self.fault("insert into unknown raw contact " + old)
                cid = str(self.new_id())
                contacts[cid] = {"raw": raw, "rows": {}}
            rawid = raw
            cid = int(cid)
        did = self.new_id()
        contacts[str(cid)]["rows"][str(did)] = {"kind": kind, "fields": fields[1:]}
        return "%s=>%d/%d/%d/%d," % (old, kind, cid, rawid, did)

    def apply_del(self, text):
        match = re.fullmatch(r"(-?\d+)/(-?\d+)/(-?\d+)/(-?\d+)", text)
        if not match:
            self.fault("bad id " + text)
            return
        kind, contact, raw, data = (int(x) for x in match.groups())
        contacts = self.data["contacts"]
        if kind == 1:
            if contacts.pop(str(contact), None) is None:
                self.fault("delete of unknown contact " + text)
            return
        for stored in contacts.values():
            if stored["rows"].pop(str(data), None) is not None:
                return
        self.fault("delete of unknown row " + text)

    def apply_ungroup(self, text):
        stored = self.data["contacts"].get(text)
        if stored is None:
            self.fault("ungroup of unknown contact " + text)
            return
        stored["rows"] = {did: row for did, row in stored["rows"].items() if row["kind"] != 7}


def store_contacts(path):
    """The contacts of a phone store in the scenario's form, to send them in backup mode."""
    store = PhoneStore(path, Log(None))
    contacts = []
    for cid, stored in sorted(store.data["contacts"].items(), key=lambda item: int(item[0])):
        rows = sorted(stored["rows"].items(), key=lambda item: (item[1]["kind"] != 1, int(item[0])))
        contacts.append({"id": int(cid), "raw": stored["raw"], "entities": [
            {"line": "$ent:" + ",".join(["%d/%s/%d/%s" % (row["kind"], cid, stored["raw"], did)]
                                        + row["fields"])} for did, row in rows]})
    return contacts


def close_hard(conn):
    """Closes at once with a reset, as a phone that drops the link does."""
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def serve_restore(conn, scenario, log, store_path):
    """Applies each block to the phone store and answers it with a mapping per inserted entity.

    Scenario key "restore_fault": {"block": n (0-based), "every": true (every block instead),
    "kind": "error"|"wrong"|"silence"|"close"|"stall"|"bare"|"extra", "text": agent error text,
    "line": wrong answer line (default "$end:"), "after": lines of the block read before
    closing or stalling (default 1), "seconds": length of the stall, "item": the mapping item
    added by "extra" (e.g. "1/5/5/-3=>1/9/9/9,"), "first": put it before the true ones};
    "close" drops the connection mid-block, before the block is applied; "stall" stops reading
    for a while, as a slow phone does; "bare" applies the block and answers "$batch:" without
    any mapping; "extra" applies the block and answers with its mappings and one more item.
    The store is written after every applied block. Only the first 1000 lines of a block are
    logged; "answered" tells how many came.
    """
    store = PhoneStore(store_path, log)
    fault = scenario.get("restore_fault")
    reader = conn.makefile("rb")
    block = -1
    pending = []
    while True:
        line = read_line(reader)
        if line is None:
            log.write(event="closed")
            return
        if line == "$batch:":
            block += 1
            pending = []
        else:
            pending.append(line)
        if len(pending) < 1000:
            log.write(recv=line)
        faulty = fault is not None and (fault.get("every") or fault.get("block", 0) == block)
        if faulty and fault["kind"] in ("close", "stall") and len(pending) + 1 == fault.get("after", 1):
            if fault["kind"] == "close":
                log.write(event="closing mid-block")
                close_hard(conn)
                return
            log.write(event="stalling")
            time.sleep(fault.get("seconds", 1))
        if line != "$end:":
            continue
        if faulty and fault["kind"] == "silence":
            log.write(event="silent")
            wait_for_close(conn, reader, log)
            return
        if faulty and fault["kind"] == "error":
            conn.sendall(("$error:" + b64(fault.get("text", "")) + "\n").encode("latin-1"))
            log.write(event="sent error")
            continue
        if faulty and fault["kind"] == "wrong":
            conn.sendall((fault.get("line", "$end:") + "\n").encode("latin-1"))
            log.write(event="sent wrong answer")
            continue
        mappings = []
        for item in pending[:-1]:
            if item.startswith("$ent:"):
                mappings.append(store.apply_ent(item))
            elif item.startswith("$del:"):
                store.apply_del(item[5:])
            elif item.startswith("$ungroup:"):
                store.apply_ungroup(item[9:])
            else:
                store.fault("unknown line " + item[:40])
        store.save()
        if faulty and fault["kind"] == "bare":
            mappings = []
        elif faulty and fault["kind"] == "extra":
            mappings.insert(0 if fault.get("first") else len(mappings), fault["item"])
        conn.sendall(("$batch:" + "".join(mappings) + "\n").encode("latin-1"))
        log.write(event="answered", block=block, lines=len(pending))


def handle(conn, mode, scenario, log, store_path):
    conn.settimeout(None)
    log.write(event="connected", mode=mode)
    if mode == "backup" and store_path and os.path.exists(store_path) and "contacts" not in scenario:
        scenario = dict(scenario, contacts=store_contacts(store_path))
    with conn:
        try:
            if mode == "backup":
                serve_backup(conn, scenario, log)
            else:
                serve_restore(conn, scenario, log, store_path)
        except OSError as e:
            log.write(event="socket error", error=str(e))


def serve(listener, mode, scenario, log, accept_timeout, store_path=None):
    listener.settimeout(accept_timeout)
    try:
        conn, _ = listener.accept()
    except socket.timeout:
        log.write(event="no connection")
        return
    finally:
        listener.close()
    handle(conn, mode, scenario, log, store_path)


def serve_each(listener, mode, scenario_path, log, accept_timeout, store_path):
    """One connection after the other, the scenario read afresh for each; ends after
    accept_timeout seconds without a connection."""
    listener.settimeout(accept_timeout)
    with listener:
        while True:
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                return
            handle(conn, mode, load_scenario(scenario_path), log, store_path)


def listen(host, port, backlog=1):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(backlog)
    return listener


def stall_connections(listener, log):
    """Fills the listener's queue of pending connections with connections of its own and never
    accepts, so that the kernel drops every further attempt's SYN: a peer's connect hangs, as
    with a phone that has stopped answering."""
    port = listener.getsockname()[1]
    fillers = []
    for _ in range(8):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect((listener.getsockname()[0], port))
        except BlockingIOError:
            pass
        fillers.append(filler)
    log.write(event="stalling connections")
    return fillers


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
    parser.add_argument("--store", help="JSON file of the phone's contacts (restore side)")
    parser.add_argument("--accept-timeout", type=float, default=30)
    parser.add_argument("--keep", action="store_true",
                        help="serve one connection after the other until none comes for the "
                             "accept timeout")
    args = parser.parse_args()
    log = Log(args.log)
    scenario = load_scenario(args.scenario)
    stalling = scenario.get("stall_connect")
    listener = listen(args.host, args.port, 0 if stalling else 1)
    if stalling:
        fillers = stall_connections(listener, log)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(str(os.getpid()))
    if stalling:
        time.sleep(args.accept_timeout)
        listener.close()
        del fillers
    elif args.keep:
        serve_each(listener, args.mode, args.scenario, log, args.accept_timeout, args.store)
    else:
        serve(listener, args.mode, load_scenario(args.scenario), log, args.accept_timeout, args.store)


if __name__ == "__main__":
    main()
