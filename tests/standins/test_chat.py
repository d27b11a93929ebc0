"""The chat API stand-in: conversations with per-participant state, events
with echoed client-generated ids, paging, incremental sync, push batches,
devices and the active-client lease, and photo uploads."""

import base64
import io
import os
import unittest

from support import Running, needs_schema, new_account

c = pb = None


def setUpModule():
    global c, pb
    c = Running.start()
    pb = Running.pb


def tearDownModule():
    Running.stop()


def request(name, **fields):
    message = pb.message(name)()
    message.requestHeader.CopyFrom(c.header())
    for key, value in fields.items():
        if hasattr(value, "DESCRIPTOR"):
            getattr(message, key).CopyFrom(value)
        else:
            setattr(message, key, value)
    return message


def create(token, kind, people, cgid=0, name=None):
    req = request("CPBClientCreateConversationRequest", type=kind, clientGeneratedId=cgid)
    if name:
        req.name = name
    for person in people:
        req.inviteeIdArray.add().chatId = person["id"]
    return c.chat(token, "conversations/createconversation", req)


def send(token, conv_id, text, cgid=0):
    req = request("CPBClientSendChatMessageRequest")
    req.eventRequestHeader.conversationId.id_p = conv_id
    if cgid:
        req.eventRequestHeader.clientGeneratedId = cgid
    req.messageContent.segmentArray.add().text = text
    return c.chat(token, "conversations/sendchatmessage", req)


def texts(events):
    return [e.chatMessage.messageContent.segmentArray[0].text for e in events if e.HasField("chatMessage")]


def outbox(person):
    out = []
    for b in c.control("GET", "/people/%s/outbox?drain=1" % person["id"])["batches"]:
        batch = pb.CPBClientBatchUpdate()
        batch.ParseFromString(base64.b64decode(b["data"]))
        out.extend(batch.stateUpdateArray)
    return out


@needs_schema
class ConversationTest(unittest.TestCase):
    def setUp(self):
        self.alice, self.alice_token = new_account(c, "Alice Archer")
        self.bob, self.bob_token = new_account(c, "Bob Baker")

    def test_one_to_one_is_sticky_and_sends_are_idempotent_by_client_id(self):
        first = create(self.alice_token, 1, [self.bob], cgid=11)
        self.assertTrue(first.newConversationCreated)
        again = create(self.alice_token, 1, [self.bob], cgid=12)
        self.assertFalse(again.newConversationCreated)
        conv_id = first.conversation.id_p.id_p
        self.assertEqual(again.conversation.id_p.id_p, conv_id)

        sent = send(self.alice_token, conv_id, "one", cgid=0x5A)
        req = request("CPBClientSendChatMessageRequest")
        req.requestHeader.retryAttempt = 1
        req.eventRequestHeader.conversationId.id_p = conv_id
        req.eventRequestHeader.clientGeneratedId = 0x5A
        req.messageContent.segmentArray.add().text = "one"
        retried = c.chat(self.alice_token, "conversations/sendchatmessage", req)
        logged = c.control("GET", "/requests?service=chat&method=conversations/sendchatmessage&account=%s"
                           % self.alice["id"])["requests"]
        self.assertEqual([e["request"]["requestHeader"].get("retryAttempt", 0) for e in logged], [0, 1])
        self.assertNotIn("Authorization", logged[0]["headers"])
        self.assertEqual(sent.createdEvent.selfEventState.clientGeneratedId, 0x5A)
        self.assertEqual((retried.eventId, retried.timestamp), (sent.eventId, sent.timestamp))
        self.assertEqual(sent.updatedConversation.selfConversationState.sortTimestamp, sent.timestamp)

        # Bob is invited until he answers; speaking through the control endpoint accepts.
        bob_view = c.control("GET", "/conversations/%s" % conv_id)["members"][self.bob["id"]]
        self.assertEqual(bob_view["status"], 1)
        c.control("POST", "/conversations/%s/messages" % conv_id, {"sender": self.bob["id"], "text": "two"})
        req = request("CPBClientGetConversationRequest")
        req.conversationSpec.conversationId.id_p = conv_id
        got = c.chat(self.bob_token, "conversations/getconversation", req)
        events = got.conversationState.eventArray
        self.assertEqual(texts(events), ["one", "two"])
        self.assertTrue(events[0].timestamp < events[1].timestamp)
        # Only the sender sees its client-generated id.
        self.assertFalse(events[0].selfEventState.HasField("clientGeneratedId"))
        self.assertEqual(got.conversationState.conversation.selfConversationState.status, 2)

    def test_push_batches_carry_the_event_and_the_conversation_to_every_member(self):
        conv = create(self.alice_token, 2, [self.bob], name="Team").conversation
        outbox(self.alice)
        outbox(self.bob)
        send(self.alice_token, conv.id_p.id_p, "pushed", cgid=99)
        for person, echoed in ((self.alice, 99), (self.bob, 0)):
            updates = [u for u in outbox(person) if u.HasField("eventNotification")]
            self.assertEqual(len(updates), 1)
            event = updates[0].eventNotification.event
            self.assertEqual(texts([event]), ["pushed"])
            self.assertEqual(event.selfEventState.clientGeneratedId, echoed)
            self.assertEqual(updates[0].clientConversation.id_p.id_p, conv.id_p.id_p)
            self.assertGreater(updates[0].stateUpdateHeader.currentServerTime, 0)

    def test_a_leave_is_pushed_as_its_event_with_the_conversation_shown_left_to_the_one_who_left(self):
        # What drops the conversation on the leaver's other devices is the
        # leave event in a conversation whose own status is left (3).
        bob, _ = new_account(c, "Bob Leaver", autoAccept=True)
        carol, _ = new_account(c, "Carol Removed", autoAccept=True)
        conv_id = create(self.alice_token, 2, [bob, carol], name="Leaving").conversation.id_p.id_p
        for who, actor_token, target, stayer in (("leaves", None, bob, self.alice),
                                                 ("removed by another", self.alice_token, carol, self.alice)):
            with self.subTest(who):
                for person in (self.alice, bob, carol):
                    outbox(person)
                req = request("CPBClientRemoveUserRequest")
                req.eventRequestHeader.conversationId.id_p = conv_id
                req.participantId.chatId = target["id"]
                if actor_token is None:
                    c.control("POST", "/act", {"as": target["id"], "method": "conversations/removeuser",
                                               "request": {"eventRequestHeader": {"conversationId": {"id_p": conv_id}},
                                                           "participantId": {"chatId": target["id"]}}})
                else:
                    answer = c.chat(actor_token, "conversations/removeuser", req)
                    self.assertEqual(answer.responseHeader.status, 1, answer.responseHeader.errorDescription)
                for person, status in ((target, 3), (stayer, 2)):
                    updates = outbox(person)
                    self.assertEqual([u.HasField("conversationNotification") for u in updates], [False],
                                     "one update for %s, not a bare conversation" % person["displayName"])
                    update = updates[0]
                    self.assertTrue(update.HasField("eventNotification"))
                    change = update.eventNotification.event.membershipChange
                    self.assertEqual([p.chatId for p in change.participantIdArray], [target["id"]])
                    self.assertTrue(update.eventNotification.event.persisted)
                    self.assertEqual(update.clientConversation.selfConversationState.status, status)
                # Once gone, the next event reaches only those still in it.
                send(self.alice_token, conv_id, "after %s" % who)
                self.assertEqual(outbox(target), [])

    def test_each_member_keeps_its_own_state(self):
        conv_id = create(self.alice_token, 2, [self.bob], name="Own").conversation.id_p.id_p
        reply = request("CPBClientReplyToInviteRequest", type=1)
        reply.conversationId.id_p = conv_id
        c.chat(self.bob_token, "conversations/replytoinvite", reply)
        view = request("CPBClientModifyConversationViewRequest", newView=2)
        view.conversationId.id_p = conv_id
        c.chat(self.alice_token, "conversations/modifyconversationview", view)
        level = request("CPBClientSetConversationNotificationLevelRequest", level=10)
        level.conversationId.id_p = conv_id
        c.chat(self.bob_token, "conversations/setconversationnotificationlevel", level)
        alice_level = request("CPBClientSetConversationNotificationLevelRequest", level=20, revertTimeoutSecs=60)
        alice_level.conversationId.id_p = conv_id
        c.chat(self.alice_token, "conversations/setconversationnotificationlevel", alice_level)
        sent = send(self.alice_token, conv_id, "read me")
        mark = request("CPBClientUpdateWatermarkRequest", latestReadTimestamp=sent.timestamp)
        mark.conversationId.id_p = conv_id
        c.chat(self.bob_token, "conversations/updatewatermark", mark)

        def own(token):
            req = request("CPBClientGetConversationRequest")
            req.conversationSpec.conversationId.id_p = conv_id
            return c.chat(token, "conversations/getconversation", req).conversationState.conversation

        self.assertEqual(own(self.alice_token).selfConversationState.notificationLevel, 20)
        c.control("POST", "/clock", {"advanceSeconds": 61})   # the revert time-out passes
        a, b = own(self.alice_token), own(self.bob_token)
        self.assertEqual((list(a.selfConversationState.viewArray), a.selfConversationState.notificationLevel), ([2], 30))
        self.assertEqual((list(b.selfConversationState.viewArray), b.selfConversationState.notificationLevel), ([1], 10))
        self.assertEqual(b.selfConversationState.inviterId.chatId, self.alice["id"])
        self.assertEqual(b.selfConversationState.selfReadState.latestReadTimestamp, sent.timestamp)
        self.assertEqual(b.selfConversationState.unreadEventCount, 0)
        marks = {r.participantId.chatId: r.latestReadTimestamp for r in a.readStateArray}
        self.assertEqual(marks[self.bob["id"]], sent.timestamp)

    def test_recent_conversations_and_events_page_backwards(self):
        ids = [create(self.alice_token, 1, [new_account(c, "P%d" % i)[0]]).conversation.id_p.id_p for i in range(3)]
        for i, conv_id in enumerate(ids):
            send(self.alice_token, conv_id, "m%d" % i)
        req = request("CPBClientSyncRecentConversationsRequest", maxConversations=2, maxEventsPerConversation=5)
        req.syncFilterArray.extend([1, 3])
        first = c.chat(self.alice_token, "conversations/syncrecentconversations", req)
        self.assertEqual([s.conversationId.id_p for s in first.conversationStateArray], [ids[2], ids[1]])
        self.assertGreater(first.continuationEndTimestamp, 0)
        req.endTimestamp = first.continuationEndTimestamp
        second = c.chat(self.alice_token, "conversations/syncrecentconversations", req)
        self.assertEqual([s.conversationId.id_p for s in second.conversationStateArray], [ids[0]])
        self.assertEqual(second.continuationEndTimestamp, 0)

        conv_id = ids[0]
        for i in range(4):
            send(self.alice_token, conv_id, "e%d" % i)
        page = request("CPBClientGetConversationRequest", maxEventsPerConversation=2)
        page.conversationSpec.conversationId.id_p = conv_id
        seen = []
        while True:
            got = c.chat(self.alice_token, "conversations/getconversation", page).conversationState
            seen = texts(got.eventArray) + seen
            if not got.HasField("eventContinuationToken"):
                break
            page.eventContinuationToken.CopyFrom(got.eventContinuationToken)
        self.assertEqual(seen, ["m0", "e0", "e1", "e2", "e3"])
        page.eventContinuationToken.storageContinuationToken = b"not ours"
        self.assertEqual(c.chat(self.alice_token, "conversations/getconversation", page).error, 1)

    def test_incremental_sync_gives_only_what_changed(self):
        conv_id = create(self.alice_token, 1, [self.bob]).conversation.id_p.id_p
        send(self.alice_token, conv_id, "before")
        req = request("CPBClientSyncAllNewEventsRequest", maxResponseSizeBytes=524288)
        req.lastSyncTimestamp = c.control("POST", "/clock", {})["nowUs"]   # the server's time now
        c.control("POST", "/conversations/%s/messages" % conv_id, {"sender": self.bob["id"], "text": "after"})
        synced = c.chat(self.alice_token, "conversations/syncallnewevents", req)
        self.assertEqual([texts(s.eventArray) for s in synced.conversationStateArray], [["after"]])
        req.lastSyncTimestamp = synced.syncTimestamp
        self.assertEqual(len(c.chat(self.alice_token, "conversations/syncallnewevents", req).conversationStateArray), 0)
        c.control("POST", "/people/%s" % self.alice["id"], {"forceResync": True})
        self.assertTrue(c.chat(self.alice_token, "conversations/syncallnewevents", req).clearCacheAndResync)

    def test_refused_requests_answer_invalid_request_with_a_description(self):
        stranger, token = new_account(c, "Stranger")
        conv_id = create(self.alice_token, 1, [self.bob]).conversation.id_p.id_p
        refused = send(token, conv_id, "let me in")
        self.assertEqual(refused.responseHeader.status, 4)
        self.assertTrue(refused.responseHeader.errorDescription)
        bad = request("CPBClientCreateConversationRequest", type=2)
        bad.inviteeIdArray.add().chatId = "999"
        answer = c.chat(self.alice_token, "conversations/createconversation", bad)
        self.assertEqual(answer.responseHeader.status, 4)
        self.assertEqual(answer.inviteeErrorArray[0].inviteeId.chatId, "999")


@needs_schema
class DeviceAndPresenceTest(unittest.TestCase):
    def test_registration_and_the_active_client_lease(self):
        person, token = new_account(c, "Dev Ice")
        c.control("POST", "/people/%s" % person["id"], {"upgrade": {"type": 1, "url": "https://example.com/up"}})
        reg = request("CPBClientRegisterDeviceRequest", deviceType=2, registrationType=1, iosToken=b"\x02" * 32,
                      iosDeviceId="D1", iosAppId="com.example.rellix", locale="en")
        answer = c.chat(token, "devices/registerdevice", reg)
        self.assertEqual((answer.upgradeType, answer.upgradeExplanationUrl), (1, "https://example.com/up"))
        active = request("CPBClientSetActiveClientRequest", isActive=True, fullJid=answer.fullJid, timeoutSecs=70)
        c.chat(token, "clients/setactiveclient", active)

        other, other_token = new_account(c, "Watcher")
        query = request("CPBClientQueryPresenceRequest")
        query.participantIdArray.add().chatId = person["id"]
        query.fieldMaskArray.append(1)
        reachable = lambda: c.chat(other_token, "presence/querypresence", query).presenceResultArray[0].presence.reachable
        self.assertTrue(reachable())
        c.control("POST", "/clock", {"advanceSeconds": 69})
        self.assertTrue(reachable())
        c.control("POST", "/clock", {"advanceSeconds": 2})
        self.assertFalse(reachable())

        unreg = request("CPBClientRegisterDeviceRequest", deviceType=2, registrationType=2, iosDeviceId="D1")
        c.chat(token, "devices/registerdevice", unreg)
        self.assertEqual(c.control("GET", "/people/%s" % person["id"])["devices"], {})

    def test_phone_verification(self):
        person, token = new_account(c, "Pho Ne")
        start = request("CPBClientStartPhoneNumberVerificationRequest", method=2)
        start.phoneNumber.e164 = "+15550001234"
        context = c.chat(token, "devices/startphonenumberverification", start).phoneNumberVerificationContext
        code = c.control("GET", "/verifications/+15550001234")["code"]
        finish = request("CPBClientFinishPhoneNumberVerificationRequest", code="000000" if code != "000000" else "111111",
                         discoverable=True)
        finish.phoneNumber.e164 = "+15550001234"
        finish.phoneNumberVerificationContext.CopyFrom(context)
        self.assertEqual(c.chat(token, "devices/finishphonenumberverification", finish).responseHeader.status, 4)
        finish.code = code
        self.assertEqual(c.chat(token, "devices/finishphonenumberverification", finish).responseHeader.status, 1)
        self.assertIn("+15550001234", c.control("GET", "/people/%s" % person["id"])["phones"])


@needs_schema
class PhotoTest(unittest.TestCase):
    def test_photos_upload_as_multipart_and_come_back_sized(self):
        from PIL import Image
        alice, token = new_account(c, "Pic Sender")
        bob, _ = new_account(c, "Pic Viewer")
        conv_id = create(token, 1, [bob]).conversation.id_p.id_p
        images = []
        for size in ((1000, 500), (300, 300)):
            out = io.BytesIO()
            Image.new("RGB", size, (1, 2, 3)).save(out, "JPEG")
            images.append(out.getvalue())
        req = request("CPBClientSendChatMessageRequest")
        req.eventRequestHeader.conversationId.id_p = conv_id
        req.eventRequestHeader.clientGeneratedId = 5
        req.messageContent.segmentArray.add().text = "two photos"
        sent = c.chat_upload(token, req, images)
        attachments = sent.createdEvent.chatMessage.messageContent.attachmentArray
        photos = [a.embedItem.Extensions[pb.EMVexoPhoto.vexoPhoto] for a in attachments]
        self.assertEqual([(p.thumbnail.widthPx, p.thumbnail.heightPx) for p in photos], [(1000, 500), (300, 300)])
        parts = photos[0].url.split("/")
        for size, expected in (("w320", (320, 160)), ("s0", (1000, 500)), ("s100-c", (100, 100))):
            parts[-2] = size
            status, _, body = c.request("GET", "/".join(parts))
            self.assertEqual((status, Image.open(io.BytesIO(body)).size), (200, expected))

        entity = request("CPBClientGetEntityByIdRequest")
        entity.batchLookupSpecArray.add().chatId = bob["id"]
        avatar = c.chat(token, "contacts/getentitybyid", entity).entityArray[0].properties.photoUrl
        head, name = avatar.rsplit("/", 1)
        status, _, body = c.request("GET", "%s/s192-c/%s" % (head, name))
        self.assertEqual((status, Image.open(io.BytesIO(body)).size), (200, (192, 192)))


def sync_all(token, since, bound=524288, unread=()):
    req = request("CPBClientSyncAllNewEventsRequest", maxResponseSizeBytes=bound)
    req.lastSyncTimestamp = since
    for conv_id, read_us in unread:
        state = req.unreadStateArray.add()
        state.conversationId.id_p = conv_id
        state.latestReadTimestamp = read_us
    return c.chat(token, "conversations/syncallnewevents", req)


def watermark(token, conv_id, ts):
    req = request("CPBClientUpdateWatermarkRequest")
    req.conversationId.id_p = conv_id
    req.latestReadTimestamp = ts
    return c.chat(token, "conversations/updatewatermark", req)


def server_now():
    return c.control("POST", "/clock", {})["nowUs"]


def read_marks(conversation):
    return {r.participantId.chatId: r.latestReadTimestamp for r in conversation.readStateArray}


@needs_schema
class ReadStateTest(unittest.TestCase):
    """Read marks and unread counts as the incremental sync reports them."""

    def setUp(self):
        self.alice, self.alice_token = new_account(c, "Alice Reader")
        self.bob, self.bob_token = new_account(c, "Bob Reader")
        self.conv_id = create(self.alice_token, 1, [self.bob]).conversation.id_p.id_p
        c.control("POST", "/conversations/%s/messages" % self.conv_id, {"sender": self.bob["id"], "text": "hi"})

    def test_others_read_marks_and_the_clients_stale_mark_are_answered(self):
        since = sync_all(self.alice_token, 0).syncTimestamp
        read_at = server_now()
        watermark(self.bob_token, self.conv_id, read_at)
        states = sync_all(self.alice_token, since).conversationStateArray
        self.assertEqual([s.conversationId.id_p for s in states], [self.conv_id])
        self.assertEqual(read_marks(states[0].conversation)[self.bob["id"]], read_at)

        # Alice read on another device; this client still holds mark 0 and says so.
        mine = server_now()
        watermark(self.alice_token, self.conv_id, mine)
        since = sync_all(self.alice_token, 0).syncTimestamp
        self.assertEqual(len(sync_all(self.alice_token, since).conversationStateArray), 0)
        states = sync_all(self.alice_token, since, unread=[(self.conv_id, 0)]).conversationStateArray
        self.assertEqual(len(states), 1)
        self.assertEqual(states[0].conversation.selfConversationState.selfReadState.latestReadTimestamp, mine)
        # A client that agrees with the server hears nothing new.
        self.assertEqual(len(sync_all(self.alice_token, since, unread=[(self.conv_id, mine)]).conversationStateArray), 0)

    def test_unread_count_starts_over_when_the_member_writes(self):
        c.control("POST", "/conversations/%s/messages" % self.conv_id, {"sender": self.bob["id"], "text": "two"})
        state = sync_all(self.alice_token, 0).conversationStateArray[0]
        self.assertEqual(state.conversation.selfConversationState.unreadEventCount, 2)
        send(self.alice_token, self.conv_id, "answer")
        state = sync_all(self.alice_token, 0).conversationStateArray[0]
        self.assertEqual(state.conversation.selfConversationState.unreadEventCount, 0)
        bob_state = sync_all(self.bob_token, 0).conversationStateArray[0]
        self.assertEqual(bob_state.conversation.selfConversationState.unreadEventCount, 1)

    def test_a_read_mark_in_the_future_is_held_at_the_server_time(self):
        future = server_now() + 86400 * 1_000_000
        watermark(self.alice_token, self.conv_id, future)
        after = server_now()
        seen = read_marks(sync_all(self.bob_token, 0).conversationStateArray[0].conversation)[self.alice["id"]]
        self.assertLessEqual(seen, after)
        self.assertGreater(seen, 0)


@needs_schema
class SyncBoundTest(unittest.TestCase):
    def test_the_size_bound_holds_for_the_whole_answer_and_paging_loses_nothing(self):
        alice, alice_token = new_account(c, "Alice Bound")
        bob, _ = new_account(c, "Bob Bound")
        first = create(alice_token, 2, [bob]).conversation.id_p.id_p
        second = create(alice_token, 2, [bob]).conversation.id_p.id_p
        start = server_now()
        sent = {first: [], second: []}
        for i in range(30):
            for conv_id in (first, second):
                text = "message %d of %s, long enough to weigh something" % (i, conv_id[-4:])
                send(alice_token, conv_id, text)
                sent[conv_id].append(text)
        # One state with its conversation and one event needs about 750 bytes
        # here; below that each answer still brings one event.
        for bound in (600, 1500, 4000):
            since, got, pages = start, {first: [], second: []}, 0
            while True:
                answer = sync_all(alice_token, since, bound=bound)
                if bound >= 1500:
                    self.assertLessEqual(answer.ByteSize(), bound)
                else:
                    self.assertLessEqual(sum(len(s.eventArray) for s in answer.conversationStateArray), 1)
                if not answer.conversationStateArray:
                    break
                for state in answer.conversationStateArray:
                    seen = got.setdefault(state.conversationId.id_p, [])
                    seen.extend(t for t in texts(state.eventArray) if t not in seen)
                self.assertGreater(answer.syncTimestamp, since)
                since = answer.syncTimestamp
                pages += 1
                self.assertLess(pages, 200)
            self.assertEqual(got, sent, bound)
            self.assertGreater(pages, 2)


@needs_schema
class UploadRefusalTest(unittest.TestCase):
    def test_a_cut_body_and_parts_that_are_not_images_answer_400(self):
        from standins.client import HttpError
        alice, token = new_account(c, "Alice Upload")
        bob, _ = new_account(c, "Bob Upload")
        conv_id = create(token, 1, [bob]).conversation.id_p.id_p
        req = request("CPBClientSendChatMessageRequest")
        req.eventRequestHeader.conversationId.id_p = conv_id
        boundary = b"XyZBoundary"
        head = b"--" + boundary + b"\r\nContent-Type: application/x-protobuf\r\n\r\n" + req.SerializeToString()
        photo = b"\r\n--" + boundary + b"\r\nContent-Type: image/jpeg\r\n\r\n"
        jpeg = b"\xff\xd8\xff\xe0" + b"\x00" * 64
        url = "%s/upload/chat/v1ios/conversations/sendchatmessage?alt=proto" % c.url("frontend")
        bodies = {
            "no closing boundary": head + photo + jpeg,
            "text as a photo": head + photo + b"just some words" + b"\r\n--" + boundary + b"--\r\n",
        }
        for name, body in bodies.items():
            with self.assertRaises(HttpError, msg=name) as caught:
                c._proto_call(url, token, req, pb.CPBClientSendChatMessageResponse,
                              {"Content-Type": "multipart/related; boundary=" + boundary.decode()}, body)
            self.assertEqual(caught.exception.status, 400, name)
        sent = c._proto_call(url, token, req, pb.CPBClientSendChatMessageResponse,
                             {"Content-Type": "multipart/related; boundary=" + boundary.decode()},
                             head + photo + jpeg + b"\r\n--" + boundary + b"--\r\n")
        self.assertEqual(len(sent.createdEvent.chatMessage.messageContent.attachmentArray), 1)


@needs_schema
class DurableStateTest(unittest.TestCase):
    """With a state file, what was answered is on disk: a kill loses nothing."""

    def setUp(self):
        import tempfile
        self.dir = tempfile.mkdtemp(prefix="standins-durable-")
        self.db = os.path.join(self.dir, "state.sqlite")

    def tearDown(self):
        import shutil
        shutil.rmtree(self.dir, ignore_errors=True)

    def launch(self):
        from standins import client as launcher
        from support import SCHEMA_DIR
        launched = launcher.Launched(self.dir, SCHEMA_DIR, db=self.db)
        launched.client._pb = pb
        return launched

    def test_an_answered_send_and_the_push_outbox_survive_a_kill(self):
        first = self.launch()
        fc = first.client
        alice = fc.control("POST", "/people", {"email": "durable.a@example.com", "password": "pw", "displayName": "A"})
        bob = fc.control("POST", "/people", {"email": "durable.b@example.com", "password": "pw", "displayName": "B"})
        token = fc.control("POST", "/people/%s/signin" % alice["id"])["access_token"]
        conv_id = fc.control("POST", "/conversations", {"creator": alice["id"], "type": 1,
                                                       "participants": [bob["id"]], "status": "active"})["id"]
        fc.control("GET", "/people/%s/outbox?drain=1" % bob["id"])
        req = pb.CPBClientSendChatMessageRequest()
        req.requestHeader.CopyFrom(fc.header())
        req.eventRequestHeader.conversationId.id_p = conv_id
        req.messageContent.segmentArray.add().text = "kept"
        fc.chat(token, "conversations/sendchatmessage", req)
        first.process.kill()     # no chance to write anything after the answer
        first.process.wait()
        first.process.stdout.close()

        second = self.launch()
        try:
            sc = second.client
            kept = sc.control("GET", "/conversations/%s" % conv_id)
            self.assertEqual(len(kept["events"]), 1)
            batches = sc.control("GET", "/people/%s/outbox?drain=1" % bob["id"])["batches"]
            self.assertEqual(len(batches), 1)
            update = pb.CPBClientBatchUpdate()
            update.ParseFromString(base64.b64decode(batches[0]["data"]))
            self.assertEqual(texts([update.stateUpdateArray[0].eventNotification.event]), ["kept"])
        finally:
            self.assertEqual(second.stop(), 0)
        third = self.launch()
        try:
            self.assertEqual(third.client.control("GET", "/people/%s/outbox" % bob["id"])["batches"], [])
        finally:
            third.stop()


if __name__ == "__main__":
    unittest.main()


@needs_schema
class EveryMethodTest(unittest.TestCase):
    """Each chat API method answers a well-formed request, and the changes show in the pushes."""

    def test_methods_answer_ok(self):
        alice, token = new_account(c, "Every Method")
        bob, bob_token = new_account(c, "Other Member", autoAccept=True)
        carol, _ = new_account(c, "Third Member", autoAccept=True)
        conv = create(token, 2, [bob]).conversation.id_p.id_p
        sent = send(token, conv, "hello", cgid=1)

        def erh(cgid):
            h = pb.CPBClientEventRequestHeader()
            h.conversationId.id_p = conv
            h.clientGeneratedId = cgid
            h.expectedOtr = 2
            return h

        def conv_id(message):
            message.conversationId.id_p = conv
            return message

        cases = [
            ("contacts/getselfinfo", request("CPBClientGetSelfInfoRequest")),
            ("contacts/setconfigurationbit", request("CPBClientSetConfigurationBitRequest")),
            ("contacts/getsuggestedentities", request("CPBClientGetSuggestedEntitiesRequest", maxCount=5)),
            ("contacts/searchentities", request("CPBClientSearchEntitiesRequest", query="member", maxCount=5)),
            ("presence/setpresence", request("CPBClientSetPresenceRequest")),
            ("devices/sendoffnetworkinvitation", request("CPBClientSendOffnetworkInvitationRequest")),
            ("conversations/adduser", request("CPBClientAddUserRequest", eventRequestHeader=erh(2))),
            ("conversations/renameconversation", request("CPBClientRenameConversationRequest", newName="New name",
                                                         eventRequestHeader=erh(3))),
            ("conversations/modifyotrstatus", request("CPBClientModifyOtrStatusRequest", otrStatus=1,
                                                      eventRequestHeader=erh(4))),
            ("conversations/setfocus", conv_id(request("CPBClientSetFocusRequest", type=1, timeoutSecs=120))),
            ("conversations/settyping", conv_id(request("CPBClientSetTypingRequest", type=1))),
            ("conversations/deleteconversation", conv_id(request("CPBClientDeleteConversationRequest",
                                                                 deleteUpperBoundTimestamp=sent.timestamp))),
            ("conversations/removeuser", request("CPBClientRemoveUserRequest", eventRequestHeader=erh(5))),
            ("tavlos/settavlonotificationstatus", pb.CPBClientSetTavloNotificationStatusRequest(tavloId="t1", status=2)),
        ]
        cases[1][1].configurationBitArray.add(configurationBitType=3, value=True)
        cases[4][1].dndSetting.doNotDisturb = True
        cases[4][1].dndSetting.timeoutSecs = 600
        cases[5][1].inviteeAddress.type = 1
        cases[5][1].inviteeAddress.email = "friend@example.org"
        cases[6][1].inviteeIdArray.add().chatId = carol["id"]
        cases[12][1].participantId.chatId = carol["id"]
        outbox(bob)
        for method, message in cases:
            with self.subTest(method=method):
                answer = c.chat(token, method, message)
                self.assertEqual(answer.responseHeader.status, 1, answer.responseHeader.errorDescription)

        state = c.control("GET", "/conversations/%s" % conv)
        self.assertEqual((state["name"], state["otr"]), ("New name", 1))
        self.assertEqual(state["members"][carol["id"]]["status"], 3)
        person = c.control("GET", "/people/%s" % alice["id"])
        self.assertTrue(person["dnd"]["doNotDisturb"])
        self.assertTrue(person["configBits"]["3"])
        kinds = set()
        for update in outbox(bob):
            kinds.update(f.name for f, _ in update.ListFields() if f.name not in ("stateUpdateHeader", "clientConversation"))
        self.assertEqual(kinds, {"eventNotification", "focusNotification", "typingNotification"})
        # History deleted up to the first message: alice no longer sees it, bob does.
        req = request("CPBClientGetConversationRequest")
        req.conversationSpec.conversationId.id_p = conv
        self.assertNotIn("hello", texts(c.chat(token, "conversations/getconversation", req).conversationState.eventArray))
        self.assertIn("hello", texts(c.chat(bob_token, "conversations/getconversation", req).conversationState.eventArray))


@needs_schema
class CallTest(unittest.TestCase):
    def test_calls_resolve_by_conversation_and_show_their_participants(self):
        alice, token = new_account(c, "Caller")
        bob, _ = new_account(c, "Callee", autoAccept=True)
        conv = create(token, 1, [bob]).conversation.id_p.id_p
        resolve = pb.TAPBTavloResolveRequest()
        resolve.externalKey.service = "CONVERSATION"
        resolve.externalKey.value = conv
        first = c.call_api(token, "tavlos/resolve", resolve)
        self.assertEqual(c.call_api(token, "tavlos/resolve", resolve).tavloId, first.tavloId)
        c.control("POST", "/calls", {"conversation": conv, "person": bob["id"], "action": "join"})
        details = c.call_api(token, "tavlos/query", pb.TAPBTavloQueryRequest(tavloId=first.tavloId))
        self.assertTrue(details.tavlo.active)
        self.assertEqual(details.tavlo.conversationId.id_p, conv)
        people = c.call_api(token, "tavlo_participants/search",
                            pb.TAPBTavloParticipantSearchRequest(tavloId=first.tavloId))
        self.assertEqual([p.userId for p in people.participantArray], [bob["id"]])
        req = request("CPBClientGetConversationRequest")
        req.conversationSpec.conversationId.id_p = conv
        state = c.chat(token, "conversations/getconversation", req).conversationState
        self.assertTrue(state.conversation.hasActiveTavlo)
        self.assertEqual(state.eventArray[-1].tavloEvent.eventType, 1)
        c.control("POST", "/calls", {"conversation": conv, "person": bob["id"], "action": "leave"})
        state = c.chat(token, "conversations/getconversation", req).conversationState
        self.assertFalse(state.conversation.hasActiveTavlo)
        self.assertEqual(state.eventArray[-1].tavloEvent.eventType, 2)

        log = pb.TAPBMediaSessionLogRequest(sessionId="s1")
        log.logData.tavloId = first.tavloId
        self.assertEqual(c.call_api(token, "media_sessions/log", log).responseHeader.status, 1)
        self.assertEqual(c.control("GET", "/collected/callLogs")["callLogs"][-1]["sessionId"], "s1")
        missing = c.call_api(token, "tavlos/query", pb.TAPBTavloQueryRequest(tavloId="nope"))
        self.assertEqual(missing.responseHeader.status, 4)


@needs_schema
class EmptyRequestTest(unittest.TestCase):
    def test_every_method_answers_an_empty_request_with_a_status(self):
        from standins.call_api import METHODS as CALL_METHODS
        from standins.chat_api import METHODS as CHAT_METHODS
        _, token = new_account(c, "Empty Requests")
        for prefix, methods in (("/chat/v1ios/", CHAT_METHODS), ("/tavlos/v1ios/", CALL_METHODS)):
            for method, (_, response_name, _) in methods.items():
                with self.subTest(method=method):
                    status, _, body = c.request("POST", c.url("frontend") + prefix + method + "?alt=proto", b"",
                                                {"Content-Type": "application/x-protobuf",
                                                 "Authorization": "Bearer " + token})
                    self.assertEqual(status, 200)
                    answer = pb.message(response_name)()
                    answer.ParseFromString(body)
                    self.assertIn(answer.responseHeader.status, (1, 4))


@needs_schema
class TimingTest(unittest.TestCase):
    """What the stand-in spent itself, for benchmarks of its clients."""

    def test_each_request_logs_its_handler_time_and_the_process_cpu_grows(self):
        alice, alice_token = new_account(c, "Alice Timed")
        bob, _ = new_account(c, "Bob Timed")
        before = c.control("GET", "/timing")["processCpuUs"]
        conv_id = create(alice_token, 2, [bob]).conversation.id_p.id_p
        for i in range(20):
            send(alice_token, conv_id, "timed %d" % i)
        logged = c.control("GET", "/requests?service=chat&method=conversations/sendchatmessage&account=%s" % alice["id"])
        times = [e["handlerUs"] for e in logged["requests"]]
        self.assertEqual(len(times), 20)
        self.assertTrue(all(isinstance(t, int) and t > 0 for t in times), times)
        after = c.control("GET", "/timing")["processCpuUs"]
        self.assertGreater(after, before, "the process's CPU time grows with its work")
