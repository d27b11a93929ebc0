"""What the stand-in services remember: people and accounts, tokens, the social
graph, conversations with their events, devices, calls, photos and the push
outbox.

Everything is plain JSON-friendly data, kept in memory; with a database file
the whole state is written to SQLite when it changes, before the change is
answered, and read back at start. The push outbox is kept there as well, so
batches not yet fetched survive a restart.
"""

import asyncio
import base64
import collections
import hashlib
import hmac
import json
import os
import secrets
import sqlite3

from .clock import ServerClock


def token_key(token):
    # Tokens are remembered by their digest, never in the clear.
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


def hash_password(password, salt=None):
    salt = salt or secrets.token_hex(8)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt.encode(), 20000).hex()
    return "%s$%s" % (salt, digest)


def check_password(stored, password):
    if not stored or "$" not in stored:
        return False
    salt, _ = stored.split("$", 1)
    return hmac.compare_digest(stored, hash_password(password, salt))


def normalize_chat_id(chat_id):
    """Chat ids may carry one leading "g" in front of the account id."""
    if chat_id and chat_id.startswith("g"):
        return chat_id[1:]
    return chat_id or ""


class BlobStore:
    """Image bytes by id, in memory or in the state database."""

    def __init__(self, db=None):
        self._db = db
        self._mem = {}

    def put(self, blob_id, data):
        if self._db is not None:
            self._db.execute("INSERT OR REPLACE INTO blobs(id, data) VALUES (?, ?)", (blob_id, data))
            self._db.commit()
        else:
            self._mem[blob_id] = data

    def get(self, blob_id):
        if self._db is not None:
            row = self._db.execute("SELECT data FROM blobs WHERE id = ?", (blob_id,)).fetchone()
            return row[0] if row else None
        return self._mem.get(blob_id)


class Outbox:
    """Push batches (serialized CPBClientBatchUpdate) waiting for each account;
    with a database, each batch is written there as it is queued."""

    def __init__(self, db=None):
        self._db = db
        self._batches = collections.defaultdict(list)
        self._seq = 0
        self._event = asyncio.Event()
        if db is not None:
            db.execute("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY, person TEXT, data TEXT, "
                       "summary TEXT)")
            db.commit()
            for seq, person, data, summary in db.execute("SELECT seq, person, data, summary FROM outbox ORDER BY seq"):
                self._batches[person].append({"seq": seq, "data": data, "summary": summary})
                self._seq = max(self._seq, seq)

    def push(self, person_id, data, summary):
        self._seq += 1
        entry = {"seq": self._seq, "data": base64.b64encode(data).decode(), "summary": summary}
        if self._db is not None:
            self._db.execute("INSERT INTO outbox(seq, person, data, summary) VALUES (?, ?, ?, ?)",
                             (entry["seq"], person_id, entry["data"], summary))
            self._db.commit()
        self._batches[person_id].append(entry)
        self._event.set()
        self._event = asyncio.Event()

    def peek(self, person_id):
        return list(self._batches.get(person_id, []))

    def drain(self, person_id):
        batches = self._batches.pop(person_id, [])
        if self._db is not None and batches:
            self._db.execute("DELETE FROM outbox WHERE person = ?", (person_id,))
            self._db.commit()
        return batches

    async def wait(self, person_id, timeout):
        """Waits until a batch is there for the account (long poll of the control endpoint)."""
        if self._batches.get(person_id) or timeout <= 0:
            return
        event = self._event
        try:
            await asyncio.wait_for(event.wait(), timeout)
        except asyncio.TimeoutError:
            pass


EMPTY = {
    "version": 1,
    "nextPersonNumber": 1,
    "people": {},          # person id -> person record
    "emails": {},          # lower-case e-mail -> person id
    "phones": {},          # E.164 number -> person id
    "clients": {},         # OAuth client id -> {"secretHash"}
    "codes": {},           # digest -> authorization code record
    "refreshTokens": {},   # digest -> {"person", "client", "scope", "revoked"}
    "accessTokens": {},    # digest -> {"person", "client", "expiresUs", "refresh", "revoked"}
    "conversations": {},   # conversation id -> conversation record
    "tavlos": {},          # call id -> call record
    "tavloKeys": {},       # "service:value" or invitee key -> call id
    "photos": {},          # photo id -> {"owner", "width", "height", "type"}
    "uploads": {},         # resumable upload id -> upload record
    "verifications": {},   # E.164 number -> {"code", "token", "starts"}
    "offnetworkInvites": [],
    "callLogs": [],
    "analytics": [],
    "feedback": [],
    "crashes": [],
    "tavloNotifications": [],
}


class State:
    def __init__(self, db_path=None, token_lifetime=3600):
        self.clock = ServerClock()
        self.urls = {}       # base URL of each service, set by the launcher
        self.message_listeners = []   # told of each chat message sent: (conversation, sender, content bytes)
        self.schema = None   # the generated message namespace, when the schema is there
        self.token_lifetime = token_lifetime
        self.resync_window_days = 30   # an incremental sync older than this asks for a full resync
        self._db = None
        if db_path:
            # Every account's password and OAuth tokens are in it: owner-only,
            # also when an earlier run left it readable.
            os.close(os.open(db_path, os.O_RDWR | os.O_CREAT, 0o600))
            os.chmod(db_path, 0o600)
            self._db = sqlite3.connect(db_path)
            self._db.execute("CREATE TABLE IF NOT EXISTS snapshot (id INTEGER PRIMARY KEY, data TEXT)")
            self._db.execute("CREATE TABLE IF NOT EXISTS blobs (id TEXT PRIMARY KEY, data BLOB)")
            self._db.commit()
        self.data = json.loads(json.dumps(EMPTY))
        if self._db is not None:
            row = self._db.execute("SELECT data FROM snapshot WHERE id = 1").fetchone()
            if row:
                loaded = json.loads(row[0])
                self.data.update(loaded)
                self.clock.offset_us = loaded.get("clockOffsetUs", 0)
        self.blobs = BlobStore(self._db)
        self.outbox = Outbox(self._db)
        self.requests = collections.deque(maxlen=2000)   # recent requests, for tests to inspect
        self._request_seq = 0
        self._dirty = False

    def log_request(self, service, method, person, headers, message=None):
        self._request_seq += 1
        entry = {"seq": self._request_seq, "us": self.clock.now_us(), "service": service, "method": method,
                 "account": person["id"] if person else None,
                 "headers": {k: v for k, v in headers.items() if k.lower() != "authorization"}}
        if message is not None:
            from google.protobuf import json_format
            entry["request"] = json_format.MessageToDict(message, preserving_proto_field_name=True)
        self.requests.append(entry)
        return entry

    def resync_window_us(self):
        return int(self.resync_window_days * 86400 * 1_000_000)

    # -- persistence ---------------------------------------------------------

    def touch(self):
        """Marks the state changed; with a database it is written at once, so a
        change that was answered is never lost to a kill."""
        if self._db is None:
            return
        self._dirty = True
        self.save()

    def save(self):
        if self._db is None or not self._dirty:
            return
        self.data["clockOffsetUs"] = self.clock.offset_us
        self._db.execute("INSERT OR REPLACE INTO snapshot(id, data) VALUES (1, ?)", (json.dumps(self.data),))
        self._db.commit()
        self._dirty = False

    def close(self):
        self.save()
        if self._db is not None:
            self._db.close()
            self._db = None

    # -- people and accounts -------------------------------------------------

    def new_person_id(self):
        # Account ids are decimal digits; the counter keeps them short and unique.
        number = self.data["nextPersonNumber"]
        self.data["nextPersonNumber"] = number + 1
        return "1%020d" % number

    def add_person(self, display_name, first_name=None, emails=(), phones=(), password=None,
                   profile_type=1, is_minor=False, kavora_vexo_user=None, person_id=None):
        for email in emails:
            if email.lower() in self.data["emails"]:
                raise ValueError("e-mail address %s is taken" % email)
        for phone in phones:
            if phone in self.data["phones"]:
                raise ValueError("phone number %s is taken" % phone)
        pid = person_id or self.new_person_id()
        if pid in self.data["people"]:
            raise ValueError("person id %s is taken" % pid)
        person = {
            "id": pid,
            "displayName": display_name,
            "firstName": first_name if first_name is not None else display_name.split(" ")[0],
            "emails": list(emails),
            "phones": list(phones),
            "passwordHash": hash_password(password) if password else None,
            "profileType": profile_type,
            "kavoraVexoUser": kavora_vexo_user,
            "isMinor": is_minor,
            "avatarPhoto": None,        # photo id of an uploaded avatar
            "avatarVersion": 1,
            "tagLine": "",
            "dnd": {"doNotDisturb": False, "expirationUs": 0, "setUs": 0},
            "configBits": {"3": False, "5": True},
            "blocked": [],
            "circles": {},              # focus id -> {"name", "members": [person ids], "changedMs"}
            "chatAcls": {"publicLevel": "INVITE", "extendedCirclesLevel": "RING", "customCircleLevel": []},
            "socialChangedMs": self.clock.now_ms(),
            "devices": {},              # device id -> registration record
            "activeClient": None,       # {"fullJid", "untilUs"}
            "presence": None,           # forced reachability for tests, or None
            "upgrade": None,            # {"type", "url"} answered at device registration
            "tavloStatus": [],
        }
        self.data["people"][pid] = person
        for email in emails:
            self.data["emails"][email.lower()] = pid
        for phone in phones:
            self.data["phones"][phone] = pid
        self.touch()
        return person

    def person(self, pid):
        return self.data["people"].get(normalize_chat_id(pid)) if pid else None

    def person_by_email(self, email):
        pid = self.data["emails"].get((email or "").lower())
        return self.data["people"].get(pid) if pid else None

    def person_by_phone(self, phone):
        pid = self.data["phones"].get(phone or "")
        return self.data["people"].get(pid) if pid else None

    def find_person(self, ref):
        """A person by id, chat id, e-mail address or phone number."""
        if not ref:
            return None
        return self.person(ref) or self.person_by_email(ref) or self.person_by_phone(ref)

    def add_phone(self, person, phone):
        if phone not in person["phones"]:
            person["phones"].append(phone)
        self.data["phones"][phone] = person["id"]
        self.touch()

    def primary_email(self, person):
        return person["emails"][0] if person["emails"] else ""

    def is_reachable(self, person):
        if person.get("presence") is not None:
            return bool(person["presence"])
        lease = person.get("activeClient")
        return bool(lease and lease["untilUs"] > self.clock.now_us())

    # -- OAuth clients and tokens --------------------------------------------

    def add_client(self, client_id, secret):
        self.data["clients"][client_id] = {"secretHash": hash_password(secret)}
        self.touch()

    def check_client(self, client_id, secret):
        client = self.data["clients"].get(client_id or "")
        return bool(client) and check_password(client["secretHash"], secret or "")

    def issue_code(self, person, client_id, scope, redirect_uri):
        code = "4a" + secrets.token_urlsafe(24)  # cookie-safe: no quotes needed
        self.data["codes"][token_key(code)] = {
            "person": person["id"], "client": client_id, "scope": scope or "",
            "redirectUri": redirect_uri or "", "expiresUs": self.clock.now_us() + 600_000_000,
        }
        self.touch()
        return code

    def take_code(self, code):
        record = self.data["codes"].pop(token_key(code or ""), None)
        self.touch()
        if record and record["expiresUs"] > self.clock.now_us():
            return record
        return None

    def issue_refresh_token(self, person_id, client_id, scope):
        token = "1/" + secrets.token_urlsafe(32)
        self.data["refreshTokens"][token_key(token)] = {
            "person": person_id, "client": client_id, "scope": scope, "revoked": False}
        self.touch()
        return token

    def refresh_record(self, token):
        record = self.data["refreshTokens"].get(token_key(token or ""))
        if record and not record["revoked"]:
            return record
        return None

    def issue_access_token(self, person_id, client_id, refresh_token=None):
        token = "ya29." + secrets.token_urlsafe(32)
        self.data["accessTokens"][token_key(token)] = {
            "person": person_id, "client": client_id,
            "expiresUs": self.clock.now_us() + self.token_lifetime * 1_000_000,
            "refresh": token_key(refresh_token) if refresh_token else None, "revoked": False}
        self.touch()
        return token

    def person_for_access_token(self, token):
        """The person a bearer token speaks for; None when unknown, expired or revoked."""
        record = self.data["accessTokens"].get(token_key(token or ""))
        if not record or record["revoked"] or record["expiresUs"] <= self.clock.now_us():
            return None
        if record["refresh"]:
            refresh = self.data["refreshTokens"].get(record["refresh"])
            if refresh and refresh["revoked"]:
                return None
        return self.data["people"].get(record["person"])

    def revoke_token(self, token):
        """Revokes a refresh token (with every access token made from it) or an access token."""
        key = token_key(token or "")
        refresh = self.data["refreshTokens"].get(key)
        if refresh:
            refresh["revoked"] = True
            for record in self.data["accessTokens"].values():
                if record["refresh"] == key:
                    record["revoked"] = True
            self.touch()
            return True
        access = self.data["accessTokens"].get(key)
        if access:
            access["revoked"] = True
            self.touch()
            return True
        return False

    def revoke_all_for(self, person_id, access_only=False):
        count = 0
        if not access_only:
            for record in self.data["refreshTokens"].values():
                if record["person"] == person_id and not record["revoked"]:
                    record["revoked"] = True
                    count += 1
        for record in self.data["accessTokens"].values():
            if record["person"] == person_id and not record["revoked"]:
                record["revoked"] = True
                count += 1
        self.touch()
        return count

    def expire_access_tokens(self, person_id):
        now = self.clock.now_us()
        for record in self.data["accessTokens"].values():
            if record["person"] == person_id:
                record["expiresUs"] = min(record["expiresUs"], now)
        self.touch()
