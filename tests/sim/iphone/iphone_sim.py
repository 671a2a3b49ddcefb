#!/usr/bin/env python3
"""Simulated iPhones behind a simulated usbmuxd, for testing the program's iOS code unchanged.

Python 3 standard library only (plistlib), so that it shares no code with the program.

Layers, as libimobiledevice 1.3.0 / libusbmuxd 2.0.2 expect them:
  usbmuxd   UNIX socket (or loopback TCP); 16-byte little-endian header + XML plist.
            ListDevices, Listen (+ Attached/Detached events), Connect, ReadPairRecord, ReadBUID.
  lockdownd device port 62078, no SSL; 4-byte big-endian length + XML plist.
  mobilesync the port lockdownd hands out for "com.apple.mobilesync"; device link version
            exchange, then the SD messages of data class "com.apple.Contacts"; binary plists.

Running it
  python3 iphone_sim.py --socket /tmp/sim/usbmuxd [--tcp PORT] [--device UDID=NAME[=STORE.json]]...
  then point the library at it:  USBMUXD_SOCKET_ADDRESS=UNIX:/tmp/sim/usbmuxd idevice_id -l
  When it listens it prints one line on stdout: {"event": "listening", "socket": ..., "tcp": ...}.
  It ends on {"cmd": "quit"}, on end of input, or on SIGTERM/SIGINT.

Control: one JSON object per line on stdin, answered by one JSON line on stdout
({"ok": true, ...} or {"ok": false, "error": "..."}):
  {"cmd": "attach", "udid": U, "name": "Ann's iPhone", "store": "/path/store.json",
   "product_version": "14.2", "switches": {...}}
        Plugs a phone in (Attached event to every listener). The store file is read when it
        exists and written back after every change the phone makes. A UDID must be 40 hex digits
        (libusbmuxd rewrites 24-character ones).
  {"cmd": "detach", "udid": U}      Unplugs it: its connections are cut, Detached event sent.
  {"cmd": "set", "udid": U, "switches": {...}}   Changes switches (they stay until detach).
  {"cmd": "pair", "udid": U}        Sends a Paired event for a plugged-in phone (as usbmuxd does
                                    once the user trusted the computer); nothing else changes.
  {"cmd": "store", "udid": U}       Answers {"ok": true, "records": {...}, "next_id": N}
                                    (also for a phone unplugged since, until it is attached again).
  {"cmd": "seed", "udid": U, "records": {...}}   Replaces the records of a plugged-in phone.
  {"cmd": "log", "udid": U}         Answers {"messages": [names received by mobilesync and
                                    lockdownd, in order], "problems": [protocol faults seen]}.
  {"cmd": "quit"}

Switches (per phone; absent or null = default, so "set" with null clears one):
  "trust": "trusted" | "pending" | "denied" | "locked"   lockdownd StartSession answers
        PairingDialogResponsePending (-19), UserDeniedPairing (-18), PasswordProtected (-17).
  "refuse": reason text      answers SDMessageSyncDataClassWithDevice with a refusal.
  "cancel": reason text      answers SDMessageProcessChanges with SDMessageCancelSession.
  "unplug_at": {"message": NAME, "count": N}   the phone vanishes (connections cut, Detached)
        when it receives its N-th message NAME on mobilesync (counted from when it was set).
  "batch_size": N            records per SDMessageProcessChanges batch of a read (default 20).
  "extra_batches": [value, ...]   sent as element 2 of extra SDMessageProcessChanges batches
        before the store's own during a read (e.g. a string, to send a batch that is no dict).
  "replace_reply": {NAME: [elements]}   answers message NAME with this array instead of the
        normal reply, and does nothing else for it (e.g. [] for a reply without a name).
  "no_values": true          GetValue without key answers with an error.
  "forget_contact_remap": true   stores new contact records but leaves their entries (keys
        starting with "-") out of the remapping reply.
  "extra_remap": {sent id: new id}   adds these entries to every remapping reply, whatever was
        sent (a phone that answers for records it was not sent).
  "hold_at": {"message": NAME, "seconds": S}   each message NAME on mobilesync is answered only
        once the switch is cleared, the phone is unplugged or S seconds (default 20) have passed:
        the program's worker waits there, in the middle of its work, for as long as a test needs.

Records (store file and the "records" of store/seed) are JSON: {"records": {id: record},
"next_id": N}. Plist values map to JSON as string, integer, boolean, real, array, object, and
{"$date": "1960-05-01T00:00:00Z"} (UTC, fraction allowed), {"$data": "<base64>"}. Records are
sent in the store's order, so a test decides what each batch carries. The phone gives new
records all-digit identifiers, remaps the identifiers it replaced, resolves a new sub-record's
"contact" through the same remapping, deletes a record sent as "___EmptyParameterString___"
(a deleted contact takes its sub-records along), and notes faults it sees under "problems".
"""

import argparse
import base64
import datetime
import json
import os
import plistlib
import signal
import socket
import socketserver
import struct
import sys
import threading
import time

EMPTY = "___EmptyParameterString___"
DATA_CLASS = "com.apple.Contacts"
LOCKDOWN_PORT = 62078
ENTITY_KEY = "com.apple.syncservices.RecordEntityName"
CONTACT_ENTITY = "com.apple.contacts.Contact"
SUB_ENTITIES = {
    "com.apple.contacts.Phone Number", "com.apple.contacts.Email Address",
    "com.apple.contacts.Street Address", "com.apple.contacts.URL", "com.apple.contacts.IM",
    "com.apple.contacts.Date", "com.apple.contacts.Related Name",
}
PLIST_EPOCH = datetime.datetime(2001, 1, 1)
TRUST_ERRORS = {
    "pending": "PairingDialogResponsePending",
    "denied": "UserDeniedPairing",
    "locked": "PasswordProtected",
}

VERBOSE = False


def log(*args):
    if VERBOSE:
        print("iphone_sim:", *args, file=sys.stderr, flush=True)


# ---- JSON <-> plist values ---------------------------------------------------------------------

def to_plist(value):
    if isinstance(value, dict):
        if set(value) == {"$date"}:
            text = value["$date"].replace("Z", "+00:00")
            dt = datetime.datetime.fromisoformat(text)
            if dt.tzinfo is not None:
                dt = dt.astimezone(datetime.timezone.utc).replace(tzinfo=None)
            return dt
        if set(value) == {"$data"}:
            return base64.b64decode(value["$data"])
        return {k: to_plist(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_plist(v) for v in value]
    return value


def from_plist(value):
    if isinstance(value, datetime.datetime):
        text = value.strftime("%Y-%m-%dT%H:%M:%S")
        if value.microsecond:
            text += ".%03d" % (value.microsecond // 1000)
        return {"$date": text + "Z"}
    if isinstance(value, (bytes, bytearray)):
        return {"$data": base64.b64encode(bytes(value)).decode("ascii")}
    if isinstance(value, dict):
        return {k: from_plist(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_plist(v) for v in value]
    return value


# ---- socket helpers ----------------------------------------------------------------------------

def recv_exact(sock, count):
    chunks = []
    while count > 0:
        try:
            chunk = sock.recv(count)
        except OSError:
            return None
        if not chunk:
            return None
        chunks.append(chunk)
        count -= len(chunk)
    return b"".join(chunks)


def recv_framed(sock):
    """4-byte big-endian length, then a plist (XML or binary)."""
    head = recv_exact(sock, 4)
    if head is None:
        return None
    (length,) = struct.unpack(">I", head)
    body = recv_exact(sock, length)
    if body is None:
        return None
    return plistlib.loads(body)


def send_framed(sock, value, binary):
    body = plistlib.dumps(value, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML,
                          sort_keys=False)
    sock.sendall(struct.pack(">I", len(body)) + body)


# ---- the phones --------------------------------------------------------------------------------

class Unplugged(Exception):
    pass


class Phone:
    def __init__(self, device_id, udid, name, store_path, product_version, switches):
        self.device_id = device_id
        self.udid = udid
        self.name = name
        self.store_path = store_path
        self.product_version = product_version
        self.switches = dict(switches or {})
        self.lock = threading.RLock()
        self.records = {}
        self.next_id = 1000
        self.messages = []
        self.problems = []
        self.connections = set()
        self.service_port = None
        self.unplug_seen = 0
        self.attached = True
        if store_path and os.path.exists(store_path):
            with open(store_path, encoding="utf-8") as f:
                self.load_json(json.load(f))

    def load_json(self, data):
        self.records = {str(k): to_plist(v) for k, v in data.get("records", {}).items()}
        digits = [int(k) for k in self.records if k.isdigit()]
        self.next_id = max([int(data.get("next_id", 1000))] + [d + 1 for d in digits])

    def dump_json(self):
        return {"records": {k: from_plist(v) for k, v in self.records.items()},
                "next_id": self.next_id}

    def save(self):
        if not self.store_path:
            return
        temp = self.store_path + ".tmp"
        with open(temp, "w", encoding="utf-8") as f:
            json.dump(self.dump_json(), f, ensure_ascii=False, indent=1)
        os.replace(temp, self.store_path)

    def properties(self):
        return {"ConnectionType": "USB", "DeviceID": self.device_id, "SerialNumber": self.udid,
                "ProductID": 0x12A8, "LocationID": 0x14100000 + self.device_id, "ConnectionSpeed": 480000000}

    def values(self):
        return {"DeviceName": self.name, "ProductVersion": self.product_version,
                "ProductType": "iPhone12,1", "DeviceClass": "iPhone", "UniqueDeviceID": self.udid,
                "SerialNumber": "SIM" + self.udid[:9].upper(), "BuildVersion": "18B92",
                "ProductName": "iPhone OS", "HardwareModel": "N104AP", "PasswordProtected": False}

    def note(self, name):
        with self.lock:
            self.messages.append(name)

    def problem(self, text):
        log("problem on", self.udid, ":", text)
        with self.lock:
            self.problems.append(text)

    # -- record store --
    def apply_changes(self, changes):
        remap = {}
        with self.lock:
            if not isinstance(changes, dict):
                self.problem("SDMessageProcessChanges element 2 is not a dictionary")
                return remap
            touched = []
            for rid, record in changes.items():
                if record == EMPTY:
                    if rid not in self.records:
                        self.problem("deletion of unknown record %s" % rid)
                    self.delete_record(rid)
                    continue
                if not isinstance(record, dict):
                    self.problem("record %s is neither a dictionary nor a deletion" % rid)
                    continue
                entity = record.get(ENTITY_KEY)
                if entity != CONTACT_ENTITY and entity not in SUB_ENTITIES:
                    self.problem("record %s has unknown entity %r" % (rid, entity))
                if rid in self.records:
                    old = self.records[rid]
                    if isinstance(old, dict) and old.get(ENTITY_KEY) != entity:
                        self.problem("record %s changes entity from %r to %r"
                                     % (rid, old.get(ENTITY_KEY), entity))
                    self.records[rid] = record
                    touched.append(rid)
                else:
                    new_id = str(self.next_id)
                    self.next_id += 1
                    remap[rid] = new_id
                    self.records[new_id] = record
                    touched.append(new_id)
            for rid in touched:
                record = self.records[rid]
                if record.get(ENTITY_KEY) == CONTACT_ENTITY:
                    continue
                owners = record.get("contact")
                if not isinstance(owners, list) or not owners:
                    self.problem("sub-record %s names no contact" % rid)
                    continue
                record["contact"] = [remap.get(o, o) for o in owners]
                for owner in record["contact"]:
                    target = self.records.get(owner)
                    if not isinstance(target, dict) or target.get(ENTITY_KEY) != CONTACT_ENTITY:
                        self.problem("sub-record %s names unknown contact %s" % (rid, owner))
            self.save()
        return remap

    def delete_record(self, rid):
        record = self.records.pop(rid, None)
        if not isinstance(record, dict) or record.get(ENTITY_KEY) != CONTACT_ENTITY:
            return
        for other_id in list(self.records):
            other = self.records[other_id]
            owners = other.get("contact") if isinstance(other, dict) else None
            if isinstance(owners, list) and rid in owners:
                remaining = [o for o in owners if o != rid]
                if remaining:
                    other["contact"] = remaining
                else:
                    del self.records[other_id]


class Simulator:
    def __init__(self):
        self.lock = threading.RLock()
        self.phones = {}          # udid -> Phone
        self.gone = {}            # udid -> Phone unplugged, still readable through store and log
        self.listeners = []       # (socket, send lock)
        self.next_device_id = 1
        self.next_port = 49152

    def phone_by_id(self, device_id):
        with self.lock:
            for phone in self.phones.values():
                if phone.device_id == device_id:
                    return phone
        return None

    def attach(self, udid, name, store, product_version, switches):
        with self.lock:
            if udid in self.phones:
                raise ValueError("already attached: " + udid)
            phone = Phone(self.next_device_id, udid, name, store, product_version, switches)
            self.next_device_id += 1
            self.phones[udid] = phone
            self.gone.pop(udid, None)
            # The listeners of this moment: one that starts listening after it finds the phone
            # in its first list, and must not be told twice (usbmuxd never is).
            listeners = list(self.listeners)
        self.send_all(listeners, {"MessageType": "Attached", "DeviceID": phone.device_id,
                                  "Properties": phone.properties()})
        return phone

    def detach(self, udid):
        with self.lock:
            phone = self.phones.pop(udid, None)
            if phone is not None:
                self.gone[udid] = phone
            listeners = list(self.listeners)
        if phone is None:
            return False
        with phone.lock:
            phone.attached = False
            connections = list(phone.connections)
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.send_all(listeners, {"MessageType": "Detached", "DeviceID": phone.device_id})
        return True

    def broadcast(self, message):
        with self.lock:
            listeners = list(self.listeners)
        self.send_all(listeners, message)

    @staticmethod
    def send_all(listeners, message):
        for sock, send_lock in listeners:
            try:
                with send_lock:
                    mux_send(sock, message, 0)
            except OSError:
                pass

    def allocate_port(self):
        with self.lock:
            port = self.next_port
            self.next_port += 1
            return port


SIM = Simulator()


# ---- usbmuxd -----------------------------------------------------------------------------------

def mux_send(sock, message, tag):
    body = plistlib.dumps(message, fmt=plistlib.FMT_XML)
    sock.sendall(struct.pack("<IIII", 16 + len(body), 1, 8, tag) + body)


def mux_result(sock, number, tag):
    mux_send(sock, {"MessageType": "Result", "Number": number}, tag)


class MuxHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        while True:
            head = recv_exact(sock, 16)
            if head is None:
                return
            length, _version, _kind, tag = struct.unpack("<IIII", head)
            body = recv_exact(sock, length - 16) if length > 16 else b""
            if body is None:
                return
            try:
                message = plistlib.loads(body)
            except Exception:
                mux_result(sock, 1, tag)
                continue
            kind = message.get("MessageType")
            log("usbmuxd:", kind)
            if kind == "ListDevices":
                with SIM.lock:
                    devices = [{"DeviceID": p.device_id, "MessageType": "Attached",
                                "Properties": p.properties()} for p in SIM.phones.values()]
                mux_send(sock, {"DeviceList": devices}, tag)
            elif kind == "Listen":
                self.listen(sock, tag)
                return
            elif kind == "Connect":
                self.connect(sock, message, tag)
                return
            elif kind == "ReadPairRecord":
                record = {"HostID": "5E1F0A2B-0000-4000-8000-00000000SIM1",
                          "SystemBUID": "5E1F0A2B-0000-4000-8000-00000000BUID",
                          "WiFiMACAddress": "00:00:00:00:00:00"}
                mux_send(sock, {"PairRecordData": plistlib.dumps(record, fmt=plistlib.FMT_XML)}, tag)
            elif kind == "ReadBUID":
                mux_send(sock, {"BUID": "5E1F0A2B-0000-4000-8000-00000000BUID"}, tag)
            elif kind in ("SavePairRecord", "DeletePairRecord"):
                mux_result(sock, 0, tag)
            else:
                mux_result(sock, 1, tag)

    def listen(self, sock, tag):
        send_lock = threading.Lock()
        with SIM.lock:
            with send_lock:
                mux_result(sock, 0, tag)
                for phone in SIM.phones.values():
                    mux_send(sock, {"MessageType": "Attached", "DeviceID": phone.device_id,
                                    "Properties": phone.properties()}, 0)
            SIM.listeners.append((sock, send_lock))
        try:
            while sock.recv(4096):
                pass
        except OSError:
            pass
        finally:
            with SIM.lock:
                SIM.listeners = [entry for entry in SIM.listeners if entry[0] is not sock]

    def connect(self, sock, message, tag):
        phone = SIM.phone_by_id(message.get("DeviceID"))
        raw = int(message.get("PortNumber", 0))
        port = ((raw & 0xFF) << 8) | ((raw >> 8) & 0xFF)
        if phone is None:
            mux_result(sock, 2, tag)
            return
        if port == LOCKDOWN_PORT:
            serve = lockdownd
        elif port == phone.service_port:
            serve = mobilesync
        else:
            mux_result(sock, 3, tag)
            return
        with phone.lock:
            if not phone.attached:
                mux_result(sock, 2, tag)
                return
            phone.connections.add(sock)
        try:
            mux_result(sock, 0, tag)
            serve(sock, phone)
        except Unplugged:
            pass
        except (OSError, plistlib.InvalidFileException, ValueError, struct.error) as error:
            log("connection ended:", error)
        finally:
            with phone.lock:
                phone.connections.discard(sock)


# ---- lockdownd ---------------------------------------------------------------------------------

def lockdownd(sock, phone):
    while True:
        request = recv_framed(sock)
        if request is None:
            return
        name = request.get("Request") if isinstance(request, dict) else None
        phone.note("lockdownd:%s" % name)
        reply = {"Request": name}
        trust = phone.switches.get("trust", "trusted")
        if name == "QueryType":
            reply["Type"] = "com.apple.mobile.lockdown"
        elif name == "GetValue":
            key = request.get("Key")
            domain = request.get("Domain")
            values = phone.values()
            if key is None and domain is None:
                if phone.switches.get("no_values"):
                    reply["Error"] = "MissingValue"
                else:
                    reply["Value"] = values
            elif key is None:
                reply["Domain"] = domain
                reply["Value"] = {}
            elif domain is None and key in values:
                reply["Key"] = key
                reply["Value"] = values[key]
            else:
                reply["Key"] = key
                reply["Error"] = "MissingValue"
        elif name in ("ValidatePair", "StartSession", "Pair"):
            if trust in TRUST_ERRORS:
                reply["Error"] = TRUST_ERRORS[trust]
            elif name == "StartSession":
                reply["SessionID"] = "SIM-SESSION-%d" % phone.device_id
                reply["EnableSessionSSL"] = False
        elif name == "StopSession":
            pass
        elif name == "StartService":
            service = request.get("Service")
            reply["Service"] = service
            if service == "com.apple.mobilesync":
                with phone.lock:
                    if phone.service_port is None:
                        phone.service_port = SIM.allocate_port()
                    reply["Port"] = phone.service_port
                reply["EnableServiceSSL"] = False
            else:
                reply["Error"] = "InvalidService"
        elif name == "Goodbye":
            send_framed(sock, reply, binary=False)
            return
        else:
            reply["Error"] = "InvalidRequest"
        send_framed(sock, reply, binary=False)


# ---- device link and mobilesync ----------------------------------------------------------------

def mobilesync(sock, phone):
    send_framed(sock, ["DLMessageVersionExchange", 300, 100], binary=True)
    answer = recv_framed(sock)
    if answer != ["DLMessageVersionExchange", "DLVersionsOk", 300]:
        phone.problem("bad version exchange answer: %r" % (answer,))
        return
    send_framed(sock, ["DLMessageDeviceReady"], binary=True)
    session = {"started": False}

    def receive():
        message = recv_framed(sock)
        if message is None:
            return None
        name = message[0] if isinstance(message, list) and message else None
        phone.note(str(name))
        unplug = phone.switches.get("unplug_at")
        if unplug and unplug.get("message") == name:
            with phone.lock:
                phone.unplug_seen += 1
                due = phone.unplug_seen >= int(unplug.get("count", 1))
            if due:
                log("unplugging", phone.udid, "at", name)
                SIM.detach(phone.udid)
                raise Unplugged()
        hold = phone.switches.get("hold_at")
        if hold and hold.get("message") == name:
            log("holding", phone.udid, "at", name)
            deadline = time.monotonic() + float(hold.get("seconds", 20))
            while (phone.attached and phone.switches.get("hold_at") == hold
                   and time.monotonic() < deadline):
                time.sleep(0.02)
        return message

    def reply(name, elements):
        replacement = phone.switches.get("replace_reply", {}).get(name)
        if replacement is not None:
            send_framed(sock, to_plist(replacement), binary=True)
            return False
        send_framed(sock, elements, binary=True)
        return True

    while True:
        message = receive()
        if message is None:
            return
        if not isinstance(message, list) or not message:
            phone.problem("message is not a non-empty array")
            continue
        name = message[0]
        data_class = message[1] if len(message) > 1 else None
        if name == "DLMessagePing":
            continue
        if name == "DLMessageDisconnect":
            return
        if name.startswith("SD") and data_class != DATA_CLASS:
            phone.problem("%s for data class %r" % (name, data_class))
        if name == "SDMessageSyncDataClassWithDevice":
            if len(message) != 5 or message[4] != 106:
                phone.problem("start message malformed: %r" % (message,))
            reason = phone.switches.get("refuse")
            if reason is not None:
                reply(name, ["SDMessageRefuseToSyncDataClassWithComputer", data_class, reason])
                continue
            anchor = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S +0000")
            if reply(name, ["SDMessageSyncDataClassWithComputer", data_class, anchor,
                            message[3] if len(message) > 3 else "", "SDSyncTypeSlow", 106]):
                session["started"] = True
        elif name == "SDMessageGetAllRecordsFromDevice":
            if not session["started"]:
                phone.problem("get all records before the start exchange")
            if phone.switches.get("replace_reply", {}).get(name) is not None:
                reply(name, None)
                continue
            if not send_all_records(sock, phone, data_class, receive):
                return
        elif name == "SDMessageProcessChanges":
            if not session["started"]:
                phone.problem("process changes before the start exchange")
            if len(message) != 5 or not isinstance(message[3], bool) or message[4] != EMPTY:
                phone.problem("process changes malformed")
            if phone.switches.get("replace_reply", {}).get(name) is not None:
                reply(name, None)
                continue
            reason = phone.switches.get("cancel")
            if reason is not None:
                send_framed(sock, ["SDMessageCancelSession", data_class, reason], binary=True)
                continue
            remap = phone.apply_changes(message[2] if len(message) > 2 else None)
            if phone.switches.get("forget_contact_remap"):
                # The phone keeps the new contacts but does not say which identifiers it gave.
                remap = {k: v for k, v in remap.items() if not k.startswith("-")}
            remap.update(phone.switches.get("extra_remap") or {})
            send_framed(sock, ["SDMessageRemapRecordIdentifiers", data_class, remap or EMPTY],
                        binary=True)
        elif name == "SDMessageFinishSessionOnDevice":
            session["started"] = False
            reply(name, ["SDMessageDeviceFinishedSession", data_class])
        elif name == "SDMessageClearAllRecordsOnDevice":
            with phone.lock:
                phone.records.clear()
                phone.save()
            reply(name, ["SDMessageDeviceWillClearAllRecords", data_class])
        elif name == "SDMessageAcknowledgeChangesFromDevice":
            phone.problem("acknowledgement without a batch")
        else:
            phone.problem("unexpected message %r" % (name,))
            send_framed(sock, ["SDMessageCancelSession", data_class, "unexpected message"], binary=True)


def send_all_records(sock, phone, data_class, receive):
    with phone.lock:
        items = list(phone.records.items())
        size = max(1, int(phone.switches.get("batch_size", 20)))
        extra = [to_plist(b) for b in phone.switches.get("extra_batches", [])]
    batches = extra + [dict(items[i:i + size]) for i in range(0, len(items), size)]
    for index, batch in enumerate(batches):
        more = index + 1 < len(batches)
        send_framed(sock, ["SDMessageProcessChanges", data_class, batch, more, EMPTY], binary=True)
        answer = receive()
        if answer is None:
            return False
        if answer[:2] != ["SDMessageAcknowledgeChangesFromDevice", data_class]:
            phone.problem("batch answered with %r" % (answer[:1],))
            return False
    send_framed(sock, ["SDMessageDeviceReadyToReceiveChanges", data_class], binary=True)
    return True


# ---- control -----------------------------------------------------------------------------------

def answer(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def phone_or_fail(udid):
    with SIM.lock:
        phone = SIM.phones.get(udid) or SIM.gone.get(udid)
    if phone is None:
        raise ValueError("no such phone: %s" % udid)
    return phone


def control(command):
    cmd = command.get("cmd")
    if cmd == "attach":
        SIM.attach(command["udid"], command.get("name", "Simulated iPhone"), command.get("store"),
                   command.get("product_version", "14.2"), command.get("switches"))
        return {}
    if cmd == "detach":
        if not SIM.detach(command["udid"]):
            raise ValueError("no such phone: %s" % command["udid"])
        return {}
    if cmd == "pair":
        with SIM.lock:
            phone = SIM.phones.get(command["udid"])
        if phone is None:
            raise ValueError("not attached: %s" % command["udid"])
        SIM.broadcast({"MessageType": "Paired", "DeviceID": phone.device_id})
        return {}
    if cmd == "set":
        phone = phone_or_fail(command["udid"])
        with phone.lock:
            phone.switches.update(command.get("switches", {}))
            if "unplug_at" in command.get("switches", {}):
                phone.unplug_seen = 0
        return {}
    if cmd == "store":
        phone = phone_or_fail(command["udid"])
        with phone.lock:
            return phone.dump_json()
    if cmd == "seed":
        phone = phone_or_fail(command["udid"])
        with phone.lock:
            phone.load_json({"records": command.get("records", {}), "next_id": command.get("next_id", 1000)})
            phone.save()
        return {}
    if cmd == "log":
        phone = phone_or_fail(command["udid"])
        with phone.lock:
            return {"messages": list(phone.messages), "problems": list(phone.problems)}
    raise ValueError("unknown command: %r" % cmd)


class UnixServer(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True


class TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global VERBOSE
    parser = argparse.ArgumentParser(description="Simulated iPhones behind a simulated usbmuxd")
    parser.add_argument("--socket", required=True, help="path of the usbmuxd UNIX socket")
    parser.add_argument("--tcp", type=int, default=None, help="also listen on 127.0.0.1:PORT (0: any)")
    parser.add_argument("--device", action="append", default=[], help="UDID=NAME[=STORE.json]")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    VERBOSE = args.verbose

    if os.path.exists(args.socket):
        os.unlink(args.socket)
    servers = [UnixServer(args.socket, MuxHandler)]
    tcp_port = None
    if args.tcp is not None:
        tcp = TcpServer(("127.0.0.1", args.tcp), MuxHandler)
        tcp_port = tcp.server_address[1]
        servers.append(tcp)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    for spec in args.device:
        parts = spec.split("=")
        SIM.attach(parts[0], parts[1] if len(parts) > 1 else "Simulated iPhone",
                   parts[2] if len(parts) > 2 else None, "14.2", None)

    def stop(*_):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    answer({"event": "listening", "socket": args.socket, "tcp": tcp_port})
    try:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                command = json.loads(line)
                if command.get("cmd") == "quit":
                    answer({"ok": True})
                    break
                result = control(command)
                result["ok"] = True
                answer(result)
            except Exception as error:  # a bad command must not take the phones down
                answer({"ok": False, "error": str(error)})
    finally:
        for server in servers:
            server.server_close()
        try:
            os.unlink(args.socket)
        except OSError:
            pass


if __name__ == "__main__":
    main()
