"""The analytics, feedback and crash-report collectors keep what they receive."""

import secrets
import unittest
import urllib.parse
import urllib.request

from support import HAVE_SCHEMA, Running, new_account

c = None


def setUpModule():
    global c
    c = Running.start()


def tearDownModule():
    Running.stop()


class CollectorTest(unittest.TestCase):
    def test_analytics_hits_are_kept_in_order_with_their_problems(self):
        body = "v=1&tid=UA-1&cid=abc&t=event&ea=send%20message&ec=app&ev=3&cm1=3&sc=start&cd1"
        status, headers, _ = c.request("POST", c.addresses["endpoints"]["analytics"], body.encode(),
                                       {"Content-Type": "application/x-www-form-urlencoded; charset=utf-8"})
        self.assertEqual((status, headers["Content-Type"]), (200, "image/gif"))
        c.request("POST", c.addresses["endpoints"]["analytics"], b"t=bogus", {})
        hits = c.control("GET", "/collected/analytics")["analytics"][-2:]
        self.assertEqual(hits[0]["params"][:4], [["v", "1"], ["tid", "UA-1"], ["cid", "abc"], ["t", "event"]])
        self.assertEqual(hits[0]["params"][4], ["ea", "send message"])
        self.assertEqual(hits[0]["params"][-1], ["cd1", None])
        self.assertTrue(hits[0]["valid"])
        self.assertFalse(hits[1]["valid"])

    def test_feedback_reports_are_parsed_when_the_schema_is_there(self):
        if HAVE_SCHEMA:
            pb = Running.pb
            report = pb.IOSBugReport()
            report.osType = 1
            report.commonData.description_p = "it broke"
            data = report.SerializePartialToString()
        else:
            data = b"\x08\x01"
        status, _, _ = c.request("POST", c.addresses["endpoints"]["feedback"], data,
                                 {"Content-Type": "application/x-protobuf"})
        self.assertEqual(status, 200)
        kept = c.control("GET", "/collected/feedback")["feedback"][-1]
        self.assertEqual(kept["size"], len(data))
        self.assertEqual(kept["path"], "/tools/feedback/mobile/__submit")
        if HAVE_SCHEMA:
            self.assertEqual(kept["parsed"]["commonData"]["description_p"], "it broke")
        status, _, _ = c.request("POST", c.addresses["endpoints"]["feedback"], data, {"Content-Type": "text/plain"})
        self.assertEqual(status, 400)

    def test_crash_reports_get_an_id(self):
        boundary = "---------------------------%08X%08X" % (secrets.randbits(32), secrets.randbits(32))
        fields = {"prod": "Rellix", "ver": "1.0", "guid": "abc123"}
        body = b"".join(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, k, v)).encode()
                        for k, v in fields.items())
        body += ("--%s\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"minidump.dmp\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n" % boundary).encode() + b"MDMP\x00\x01" + \
            ("\r\n--%s--\r\n" % boundary).encode()
        status, _, answer = c.request("POST", c.addresses["endpoints"]["crash"], body,
                                      {"Content-type": "multipart/form-data; boundary=" + boundary})
        self.assertEqual(status, 200)
        report_id = answer.decode().strip()
        kept = c.control("GET", "/collected/crashes")["crashes"][-1]
        self.assertEqual((kept["id"], kept["fields"], kept["files"]["upload_file_minidump"]["size"]),
                         (report_id, fields, 6))


class WebPagesTest(unittest.TestCase):
    def test_learn_more_and_policy_pages_are_plain_pages_and_others_are_missing(self):
        base = c.addresses["endpoints"]["webPages"]
        status, headers, body = c.request("GET", base + "/learnmore/chat-with-circles", None, {})
        self.assertEqual(status, 200)
        self.assertIn("text/html", headers.get("Content-Type", ""))
        self.assertIn(b"Chat with your circles", body)
        status, _, body = c.request("GET", base + "/policies/privacy/?hl=%22%3E%3Cb%3E", None, {})
        self.assertEqual(status, 200)
        self.assertNotIn(b'"><b>', body, "the language is escaped")
        status, _, _ = c.request("GET", base + "/nowhere", None, {})
        self.assertEqual(status, 404)


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


class UpgradeFlowTest(unittest.TestCase):
    """The social network's upgrade flow on the web host, as the addresses file names it."""

    def setUp(self):
        self.flow = c.addresses["upgradeFlow"]
        self.opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=c.ssl), _NoRedirect())

    def start_url(self, **override):
        query = {"continue": self.flow["continueUrl"], "hl": "en-GB",
                 self.flow["sourceTag"]["name"]: self.flow["sourceTag"]["value"]}
        query.update(override)
        return "https://%s/app/vexo/oob?%s" % (self.flow["host"], urllib.parse.urlencode(query))

    def post(self, email, password, **override):
        query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.start_url(**override)).query))
        query.update({"Email": email, "Passwd": password, "join": "1"})
        return c.request("POST", "https://%s/app/vexo/oob" % self.flow["host"], urllib.parse.urlencode(query).encode(),
                         {"Content-Type": "application/x-www-form-urlencoded"}, opener=self.opener)

    def test_the_addresses_file_names_the_flow_on_the_web_host(self):
        self.assertEqual(self.flow["host"], urllib.parse.urlsplit(c.addresses["endpoints"]["webPages"]).netloc)
        self.assertTrue(self.flow["continueUrl"].startswith(c.addresses["endpoints"]["webPages"]))
        self.assertTrue(self.flow["sourceTag"]["name"] and self.flow["sourceTag"]["value"])

    def test_the_form_carries_the_toolbar_and_the_flows_values(self):
        status, _, body = c.request("GET", self.start_url(hl="\"><b>"), None, {})
        self.assertEqual(status, 200)
        page = body.decode()
        self.assertIn('id="oob-toolbar"', page)
        self.assertIn('name="Email" id="Email"', page)
        self.assertNotIn('"><b>', page, "the language is escaped")

    def test_a_person_who_joins_becomes_a_user_and_goes_to_the_continue_address(self):
        person, _ = new_account(c, "Newcomer", profileType=0, kavoraVexoUser=False)
        before = c.control("GET", "/upgrade")["continueLoads"]
        status, _, _ = self.post(person["emails"][0], "wrong")
        self.assertEqual(status, 401)
        self.assertFalse(c.control("GET", "/people/%s" % person["id"])["kavoraVexoUser"])
        status, headers, _ = self.post(person["emails"][0], "pw-1234")
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"], self.flow["continueUrl"])
        after = c.control("GET", "/people/%s" % person["id"])
        self.assertTrue(after["kavoraVexoUser"])
        self.assertEqual(after["profileType"], 1)
        answer = c.control("GET", "/upgrade")
        self.assertIn(person["id"], answer["upgraded"])
        self.assertEqual(answer["continueLoads"], before, "the redirect was not followed")

    def test_only_the_configured_continue_address_and_source_are_taken(self):
        person, _ = new_account(c, "Elsewhere", profileType=0, kavoraVexoUser=False)
        cases = [{"continue": "https://evil.test/"}, {"continue": self.flow["continueUrl"] + ".evil.test"},
                 {self.flow["sourceTag"]["name"]: "other"}]
        for override in cases:
            with self.subTest(override=override):
                status, _, _ = c.request("GET", self.start_url(**override), None, {})
                self.assertEqual(status, 400)
                status, _, _ = self.post(person["emails"][0], "pw-1234", **override)
                self.assertEqual(status, 400)
        self.assertFalse(c.control("GET", "/people/%s" % person["id"])["kavoraVexoUser"])


if __name__ == "__main__":
    unittest.main()
