"""The social network's JSON-RPC stand-in: circles and incremental people sync,
memberships, blocking, chat access settings, batches and the resumable upload."""

import io
import unittest

from support import Running, new_account

c = None
P = "vexoi.niminternal."


def setUpModule():
    global c
    c = Running.start()


def tearDownModule():
    Running.stop()


class SocialTest(unittest.TestCase):
    def setUp(self):
        self.me, self.token = new_account(c, "Circle Owner")
        self.friends = [new_account(c, "Friend %d" % i)[0] for i in range(3)]
        self.focus = c.control("POST", "/people/%s/circles" % self.me["id"],
                               {"name": "Friends", "members": [f["id"] for f in self.friends]})["focusId"]

    def call(self, method, **params):
        answer, status = c.rpc(self.token, {"id": "x", "method": P + method, "params": params})
        self.assertEqual(status, 200, answer)
        return answer["result"]

    def test_people_sync_pages_and_then_reports_no_change(self):
        options = {"maxPeople": 2, "includePeople": True}
        first = self.call("loadsocialnetwork", personListOptions=options,
                          circlesOptions={"includeCircles": True}, systemGroupsOptions={"includeSystemGroups": True})
        self.assertEqual([c_["circleProperties"]["name"] for c_ in first["viewerCircles"]["circle"]], ["Friends"])
        self.assertIn("PUBLIC", [g["id"] for g in first["systemGroups"]["systemGroup"]])
        people = first["personList"]["person"]
        token = first["personList"]["syncStateToken"]
        self.assertEqual(token["continuationToken"]["personListStartIndex"], 2)
        second = self.call("loadsocialnetwork", personListOptions=dict(options, syncStateToken=token))
        people += second["personList"]["person"]
        self.assertEqual(sorted(p["memberId"]["obfuscatedTerrelId"] for p in people),
                         sorted(f["id"] for f in self.friends))
        self.assertEqual(people[0]["membership"][0]["circleId"]["focusId"], self.focus)
        done = second["personList"]["syncStateToken"]
        self.assertNotIn("continuationToken", done)
        again = self.call("loadsocialnetwork", personListOptions=dict(options, syncStateToken=done))
        self.assertEqual(again["personList"]["person"], [])

    def test_memberships_blocking_and_chat_settings(self):
        stranger = new_account(c, "Stranger")[0]
        changed = self.call("modifymemberships",
                            circleMembershipModificationParams={"person": [{"memberId": {"obfuscatedTerrelId": stranger["id"]}}]},
                            circleToAdd=[{"focusId": self.focus}], circleToRemove=[])
        self.assertEqual(changed["circlePerson"][0]["membership"], [{"circleId": {"focusId": self.focus}}])
        self.call("blockuser", membersToBlock={"block": True, "members": [
            {"memberId": {"obfuscatedTerrelId": stranger["id"]}, "name": "Stranger"}]})
        blocked = self.call("loadblockedpeople")["person"]
        self.assertEqual([p["memberId"]["obfuscatedTerrelId"] for p in blocked], [stranger["id"]])
        profile = self.call("getsimpleprofile", ownerId=stranger["id"], useCachedDataForCircles=False)["profile"]
        self.assertTrue(profile["config"]["socialGraphData"]["blocked"])

        settings = self.call("getchatacls")["settings"]
        settings["publicLevel"] = "RING"
        settings["unknownMember"] = {"kept": True}
        self.call("setchatacls", settings=settings)
        self.assertEqual(self.call("getchatacls")["settings"], settings)
        answer, status = c.rpc(self.token, {"id": "y", "method": P + "setchatacls",
                                            "params": {"settings": {"publicLevel": "LOUD"}}})
        self.assertEqual((status, answer["error"]["code"]), (400, 400))

    def test_the_demos_circles_and_alexs_work_line_as_run_app_seeds_them(self):
        demo, token = new_account(c, "Demo User")
        alex = new_account(c, "Alex Rivera")[0]
        sam = new_account(c, "Sam Chen")[0]
        c.control("POST", "/people/%s/circles" % demo["id"], {"name": "Friends", "members": [alex["emails"][0]]})
        c.control("POST", "/people/%s/circles" % demo["id"], {"name": "Work", "members": [sam["emails"][0]]})
        c.control("POST", "/people/%s" % alex["id"],
                  {"profile": {"employments": [{"employer": "Northwind Studio", "title": "Product designer"}]}})

        def call(method, **params):
            answer, status = c.rpc(token, {"id": "d", "method": P + method, "params": params})
            self.assertEqual(status, 200, answer)
            return answer["result"]

        circles = call("loadsocialnetwork", personListOptions={"includePeople": True},
                       circlesOptions={"includeCircles": True})
        names = {x["circleId"]["focusId"]: x["circleProperties"]["name"] for x in circles["viewerCircles"]["circle"]}
        self.assertEqual(sorted(names.values()), ["Friends", "Work"])
        in_circles = {p["memberId"]["obfuscatedTerrelId"]: [names[m["circleId"]["focusId"]] for m in p["membership"]]
                      for p in circles["personList"]["person"]}
        self.assertEqual(in_circles, {alex["id"]: ["Friends"], sam["id"]: ["Work"]})
        profile = call("getsimpleprofile", ownerId=alex["id"])["profile"]
        self.assertEqual(profile["displayName"], "Alex Rivera")
        self.assertEqual(profile["user"].get("employments"),
                         {"employment": [{"employer": "Northwind Studio", "title": "Product designer"}]})
        self.assertEqual([x["circleId"]["focusId"] for x in profile["config"]["socialGraphData"]["circlePerson"]
                          ["membership"]], [k for k, v in names.items() if v == "Friends"])
        # Blocking and unblocking him is what the blocked list then says.
        for block, expected in ((True, [alex["id"]]), (False, [])):
            call("blockuser", membersToBlock={"block": block, "members": [
                {"memberId": {"obfuscatedTerrelId": alex["id"]}, "name": "Alex Rivera"}]})
            self.assertEqual([p["memberId"]["obfuscatedTerrelId"] for p in call("loadblockedpeople")["person"]],
                             expected)

    def test_batches_answer_each_member_by_id(self):
        answer, status = c.rpc(self.token, [{"id": "a", "method": P + "getchatacls"},
                                            {"id": "b", "method": P + "nosuchmethod"}])
        self.assertEqual(status, 200)
        by_id = {a["id"]: a for a in answer}
        self.assertIn("settings", by_id["a"]["result"])
        self.assertEqual(by_id["b"]["error"]["code"], 404)

    def test_profile_photo_goes_up_in_chunks_and_becomes_the_avatar(self):
        from PIL import Image
        out = io.BytesIO()
        Image.effect_noise((400, 400), 90).convert("RGB").save(out, "JPEG", quality=95)
        data = out.getvalue()
        self.assertGreater(len(data), 100000)
        before = c.control("GET", "/people/%s" % self.me["id"])["avatarUrl"]
        answer = c.upload_profile_photo(self.token, self.me["id"], data, chunk=50000)
        self.assertTrue(answer["result"]["setProfilePhotoSucceeded"])
        after = c.control("GET", "/people/%s" % self.me["id"])["avatarUrl"]
        self.assertNotEqual(before, after)
        status, _, body = c.request("GET", after)
        self.assertEqual((status, Image.open(io.BytesIO(body)).size), (200, (400, 400)))

    def test_every_person_made_has_a_picture_of_their_own_at_their_avatar_url(self):
        """Initials large enough to read at a list row's size on a colour of the
        person's own; Alex gets a photo-like portrait instead."""
        from PIL import Image
        alex = new_account(c, "Alex Rivera")[0]
        seen = {}
        for person in self.friends[:2] + [self.me, alex]:
            url = c.control("GET", "/people/%s" % person["id"])["avatarUrl"]
            status, _, body = c.request("GET", url)
            self.assertEqual(status, 200, url)
            img = Image.open(io.BytesIO(body)).convert("RGB")
            side = img.size[0]
            self.assertEqual(img.size, (side, side))
            colours = img.quantize(64).getcolors(64) or []
            seen[person["id"]] = img.resize((16, 16)).tobytes()
            if person is alex:
                self.assertGreater(len(colours), 12, "a portrait, not a plain square")
                continue
            # The initials: near-white pixels whose rows span a good part of the picture.
            rows = [y for y in range(side) if any(min(img.getpixel((x, y))) > 230 for x in range(0, side, 2))]
            self.assertTrue(rows, "no initials drawn")
            self.assertGreater(rows[-1] - rows[0], side // 4, "initials too small to read")
        self.assertEqual(len(set(seen.values())), len(seen), "two people share a picture")


if __name__ == "__main__":
    unittest.main()
