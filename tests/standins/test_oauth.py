"""The OAuth 2.0 stand-in: sign-in pages, code exchange, refresh, expiry,
revocation and user info, and that every service honours revocation."""

import json
import unittest
import urllib.parse

from support import Running, needs_schema, new_account

c = None


def setUpModule():
    global c
    c = Running.start()


def tearDownModule():
    Running.stop()


class SignInTest(unittest.TestCase):
    def setUp(self):
        self.person, _ = new_account(c, "Olive Oak", password="s3cret")
        self.email = self.person["emails"][0]

    def test_programmatic_page_hands_over_a_single_use_code(self):
        tokens = c.sign_in(self.email, "s3cret")
        self.assertEqual(tokens["token_type"], "Bearer")
        self.assertEqual(tokens["expires_in"], 3600)
        # The id token's middle part carries the account id and e-mail address.
        import base64
        middle = tokens["id_token"].split(".")[1]
        claims = json.loads(base64.urlsafe_b64decode(middle + "=" * (-len(middle) % 4)))
        self.assertEqual((claims["id"], claims["email"]), (self.person["id"], self.email))

        status, _, body = c.request("GET", c.addresses["oauth"]["userInfoUrl"],
                                    headers={"Authorization": "Bearer " + tokens["access_token"]})
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["email"], self.email)

    def test_code_cannot_be_exchanged_twice_and_wrong_password_is_refused(self):
        oauth = c.addresses["oauth"]
        form = urllib.parse.urlencode({"client_id": oauth["clientId"], "Email": self.email, "Passwd": "wrong"})
        status, headers, _ = c.request("POST", oauth["authorizationUrl"], form.encode(),
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 401)
        self.assertNotIn("oauth_code", headers.get("Set-Cookie", ""))

        form = urllib.parse.urlencode({"client_id": oauth["clientId"], "Email": self.email, "Passwd": "s3cret"})
        status, headers, _ = c.request("POST", oauth["authorizationUrl"], form.encode(),
                                       {"Content-Type": "application/x-www-form-urlencoded"})
        cookie = headers["Set-Cookie"]
        self.assertIn("Secure", cookie)
        self.assertIn("HttpOnly", cookie)
        code = cookie.split("oauth_code=")[1].split(";")[0]
        c.token({"grant_type": "authorization_code", "code": code})
        with self.assertRaises(Exception) as second:
            c.token({"grant_type": "authorization_code", "code": code})
        self.assertEqual(second.exception.status, 400)
        self.assertEqual(json.loads(second.exception.body)["error"], "invalid_grant")

    def test_classic_page_puts_the_code_into_the_title_for_out_of_band_clients(self):
        oauth = c.addresses["oauth"]
        form = urllib.parse.urlencode({"client_id": oauth["clientId"], "redirect_uri": "urn:ietf:wg:oauth:2.0:oob",
                                       "response_type": "code", "Email": self.email, "Passwd": "s3cret"})
        status, _, page = c.request("POST", oauth["classicAuthorizationUrl"], form.encode(),
                                    {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        title = page.decode().split("<title>")[1].split("</title>")[0]
        answer = urllib.parse.parse_qs(title.rsplit(" ", 1)[-1].replace("&amp;", "&"))
        tokens = c.token({"grant_type": "authorization_code", "code": answer["code"][0],
                          "redirect_uri": "urn:ietf:wg:oauth:2.0:oob"})
        self.assertIn("refresh_token", tokens)

    def test_wrong_client_secret_is_refused(self):
        oauth = c.addresses["oauth"]
        body = urllib.parse.urlencode({"grant_type": "refresh_token", "refresh_token": "x",
                                       "client_id": oauth["clientId"], "client_secret": "nope"}).encode()
        status, _, out = c.request("POST", oauth["tokenUrl"], body, {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, json.loads(out)["error"]), (401, "invalid_client"))


class TokenLifeTest(unittest.TestCase):
    def userinfo(self, token):
        return c.request("GET", c.addresses["oauth"]["userInfoUrl"], headers={"Authorization": "Bearer " + token})[0]

    def test_expired_access_token_is_refused_until_refreshed(self):
        person, _ = new_account(c, "Exp Iry", password="pw")
        tokens = c.sign_in(person["emails"][0], "pw")
        self.assertEqual(self.userinfo(tokens["access_token"]), 200)
        c.control("POST", "/clock", {"advanceSeconds": 3601})
        self.assertEqual(self.userinfo(tokens["access_token"]), 401)
        fresh = c.token({"grant_type": "refresh_token", "refresh_token": tokens["refresh_token"]})
        self.assertEqual(self.userinfo(fresh["access_token"]), 200)

    def test_revoking_the_refresh_token_revokes_its_access_tokens(self):
        person, _ = new_account(c, "Rev Oke", password="pw")
        tokens = c.sign_in(person["emails"][0], "pw")
        oauth = c.addresses["oauth"]
        status, _, _ = c.request("POST", oauth["revocationUrl"],
                                 urllib.parse.urlencode({"token": tokens["refresh_token"]}).encode(),
                                 {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200)
        self.assertEqual(self.userinfo(tokens["access_token"]), 401)
        with self.assertRaises(Exception) as refresh:
            c.token({"grant_type": "refresh_token", "refresh_token": tokens["refresh_token"]})
        self.assertEqual(refresh.exception.status, 400)

    @needs_schema
    def test_every_service_refuses_a_revoked_token(self):
        person, token = new_account(c, "All Services")
        c.control("POST", "/people/%s/tokens" % person["id"], {"action": "revoke"})
        pb = Running.pb
        req = pb.CPBClientGetSelfInfoRequest()
        req.requestHeader.CopyFrom(c.header())
        for call in (lambda: c.chat(token, "contacts/getselfinfo", req),
                     lambda: c.call_api(token, "tavlos/query", pb.TAPBTavloQueryRequest(tavloId="x"))):
            with self.assertRaises(Exception) as refused:
                call()
            self.assertEqual(refused.exception.status, 401)
        answer, status = c.rpc(token, {"id": "1", "method": "vexoi.niminternal.getchatacls"})
        self.assertEqual((status, answer["error"]["code"]), (401, 401))


if __name__ == "__main__":
    unittest.main()
