#!/usr/bin/python3
"""A scripted session against the stand-ins, as the application would run it:
sign in through the sign-in page, fetch self info, register the device and
claim the active client, create a conversation, send a message, let the other
participant answer, sync, upload a photo and fetch it at a sized URL.

    /usr/bin/python3 tools/standins/session.py                 # starts its own stand-ins
    /usr/bin/python3 tools/standins/session.py --addresses F   # uses running ones

Exits with 0 when every step behaved as expected.
"""

import argparse
import io
import os
import sys
import tempfile

if __package__ in (None, ""):
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    __package__ = "standins"

from standins import client as client_mod  # noqa: E402
from standins import schema  # noqa: E402


def jpeg(width, height):
    try:
        from PIL import Image
    except ImportError:
        return None
    out = io.BytesIO()
    Image.new("RGB", (width, height), (30, 120, 200)).save(out, "JPEG")
    return out.getvalue()


class Session:
    def __init__(self, c, pb, say=print):
        self.c = c
        self.pb = pb
        self.say = say

    def check(self, condition, what):
        if not condition:
            raise AssertionError(what)
        self.say("  ok: " + what)

    def run(self):
        c, pb = self.c, self.pb
        suffix = os.urandom(3).hex()
        alice_email, bob_email = "alice.%s@example.com" % suffix, "bob.%s@example.com" % suffix
        self.say("1. accounts")
        alice = c.control("POST", "/people", {"email": alice_email, "password": "correct horse",
                                              "displayName": "Alice Archer"})
        bob = c.control("POST", "/people", {"email": bob_email, "password": "battery staple",
                                            "displayName": "Bob Baker", "autoAccept": True})
        c.control("POST", "/people/%s/circles" % alice["id"], {"name": "Friends", "members": [bob["id"]]})

        self.say("2. sign in through the sign-in page")
        tokens = c.sign_in(alice_email, "correct horse")
        token = tokens["access_token"]
        self.check(tokens.get("refresh_token") and tokens["token_type"] == "Bearer", "code exchanged for tokens")

        self.say("3. self info, device registration, active client")
        req = pb.CPBClientGetSelfInfoRequest()
        req.requestHeader.CopyFrom(c.header())
        info = c.chat(token, "contacts/getselfinfo", req)
        self.check(info.responseHeader.status == 1 and info.selfEntity.id_p.terrelId == alice["id"],
                   "self info names the account")
        req = pb.CPBClientRegisterDeviceRequest()
        req.requestHeader.CopyFrom(c.header())
        req.deviceType, req.registrationType = 2, 1
        req.locale, req.iosAppId, req.iosToken, req.iosDeviceId = "en_US", "com.example.rellix", b"\x01" * 32, "DEV1"
        reg = c.chat(token, "devices/registerdevice", req)
        self.check(reg.fullJid.startswith(alice_email + "/"), "device registered with a full JID")
        req = pb.CPBClientSetActiveClientRequest()
        req.requestHeader.CopyFrom(c.header())
        req.isActive, req.fullJid, req.timeoutSecs = True, reg.fullJid, 70
        c.chat(token, "clients/setactiveclient", req)
        self.check(c.control("GET", "/people/%s" % alice["id"])["activeClient"]["active"], "active-client lease held")

        self.say("4. cold start")
        req = pb.CPBClientSyncRecentConversationsRequest()
        req.requestHeader.CopyFrom(c.header())
        req.syncFilterArray.extend([1, 3])
        req.maxConversations, req.maxEventsPerConversation = 50, 100
        recent = c.chat(token, "conversations/syncrecentconversations", req)
        self.check(recent.syncTimestamp > 0 and not recent.conversationStateArray, "an empty inbox")

        self.say("5. create a conversation and send a message")
        req = pb.CPBClientCreateConversationRequest()
        req.requestHeader.CopyFrom(c.header())
        req.type, req.clientGeneratedId = 1, 0x1234ABCD
        req.inviteeIdArray.add().chatId = bob["id"]
        created = c.chat(token, "conversations/createconversation", req)
        conv_id = created.conversation.id_p.id_p
        self.check(created.newConversationCreated and
                   created.conversation.selfConversationState.clientGeneratedId == 0x1234ABCD,
                   "conversation created with the client-generated id echoed")
        req = pb.CPBClientSendChatMessageRequest()
        req.requestHeader.CopyFrom(c.header())
        req.eventRequestHeader.conversationId.id_p = conv_id
        req.eventRequestHeader.clientGeneratedId = 0x77
        req.eventRequestHeader.expectedOtr = 2
        req.messageContent.segmentArray.add().text = "Hello Bob"
        sent = c.chat(token, "conversations/sendchatmessage", req)
        self.check(sent.createdEvent.selfEventState.clientGeneratedId == 0x77 and sent.timestamp > 0,
                   "message stored with a server timestamp and the echoed id")

        self.say("6. the other participant answers; the push batch and the sync both carry it")
        c.control("POST", "/conversations/%s/messages" % conv_id, {"sender": bob["id"], "text": "Hi Alice"})
        batches = c.control("GET", "/people/%s/outbox?drain=1" % alice["id"])["batches"]
        texts = []
        import base64
        for b in batches:
            batch = pb.CPBClientBatchUpdate()
            batch.ParseFromString(base64.b64decode(b["data"]))
            for update in batch.stateUpdateArray:
                if update.HasField("eventNotification"):
                    texts += [s.text for s in update.eventNotification.event.chatMessage.messageContent.segmentArray]
        self.check("Hi Alice" in texts, "push batch with the answer queued for the account")
        req = pb.CPBClientSyncAllNewEventsRequest()
        req.requestHeader.CopyFrom(c.header())
        req.lastSyncTimestamp = recent.syncTimestamp
        req.maxResponseSizeBytes = 524288
        synced = c.chat(token, "conversations/syncallnewevents", req)
        events = [e for s in synced.conversationStateArray for e in s.eventArray]
        self.check([e.chatMessage.messageContent.segmentArray[0].text for e in events] == ["Hello Bob", "Hi Alice"],
                   "incremental sync gives both messages in order")

        self.say("7. photo upload and the sized URL")
        photo = jpeg(800, 600)
        if photo is None:
            self.say("  (python3-pil missing: photo step skipped)")
            return 0
        req = pb.CPBClientSendChatMessageRequest()
        req.requestHeader.CopyFrom(c.header())
        req.eventRequestHeader.conversationId.id_p = conv_id
        req.eventRequestHeader.clientGeneratedId = 0x78
        uploaded = c.chat_upload(token, req, [photo])
        item = uploaded.createdEvent.chatMessage.messageContent.attachmentArray[0].embedItem
        vexo_photo = item.Extensions[pb.EMVexoPhoto.vexoPhoto]
        self.check(249 in item.typeArray and vexo_photo.thumbnail.widthPx == 800, "photo attached with its size")
        parts = vexo_photo.url.split("/")
        parts[-2] = "w320"
        status, headers, body = c.request("GET", "/".join(parts))
        from PIL import Image
        self.check(status == 200 and Image.open(io.BytesIO(body)).size == (320, 240), "photo served at width 320")
        return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--addresses", help="addresses file of running stand-ins")
    parser.add_argument("--schema-dir", help="folder of the .proto files")
    args = parser.parse_args(argv)
    pb = schema.load(args.schema_dir)
    launched = None
    try:
        if args.addresses:
            c = client_mod.Client(args.addresses, pb)
        else:
            launched = client_mod.Launched(tempfile.mkdtemp(prefix="standins-session-"), args.schema_dir)
            c = launched.client
            c._pb = pb
        return Session(c, pb).run()
    finally:
        if launched is not None:
            launched.stop()


if __name__ == "__main__":
    sys.exit(main())
