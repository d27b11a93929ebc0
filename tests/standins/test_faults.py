"""Faults armed through the control endpoint: response statuses with back-off,
HTTP errors, bodies that do not parse, delays, dropped and refused connections."""

import socket
import unittest
import urllib.error

from support import Running, needs_schema, new_account

c = pb = None


def setUpModule():
    global c, pb
    c = Running.start()
    pb = Running.pb


def tearDownModule():
    Running.stop()


def self_info(token, timeout=30):
    req = pb.CPBClientGetSelfInfoRequest()
    req.requestHeader.CopyFrom(c.header())
    url = "%s/chat/v1ios/contacts/getselfinfo?alt=proto" % c.url("frontend")
    return c.request("POST", url, req.SerializeToString(),
                     {"Content-Type": "application/x-protobuf", "Authorization": "Bearer " + token}, timeout=timeout)


@needs_schema
class FaultTest(unittest.TestCase):
    def setUp(self):
        self.person, self.token = new_account(c, "Fault Finder")
        self.email = self.person["emails"][0]

    def tearDown(self):
        c.control("DELETE", "/faults")

    def arm(self, **fault):
        fault.setdefault("service", "chat")
        fault.setdefault("method", "contacts/getselfinfo")
        fault.setdefault("account", self.email)
        return c.control("POST", "/faults", fault)

    def test_response_statuses_carry_the_back_off_and_are_used_up(self):
        for status in (2, 3, 4, 5, 6):
            self.arm(kind="status", status=status, backoffMillis=30000)
            code, _, body = self_info(self.token)
            answer = pb.CPBClientGetSelfInfoResponse()
            answer.ParseFromString(body)
            self.assertEqual((code, answer.responseHeader.status, answer.responseHeader.backoffDurationMillis),
                             (200, status, 30000))
        answer = pb.CPBClientGetSelfInfoResponse()
        answer.ParseFromString(self_info(self.token)[2])
        self.assertEqual(answer.responseHeader.status, 1)

    def test_http_errors_and_unparsable_bodies(self):
        for code in (401, 403, 404, 400, 500):
            self.arm(kind="http", code=code)
            self.assertEqual(self_info(self.token)[0], code)
        self.arm(kind="garbage")
        status, _, body = self_info(self.token)
        self.assertEqual(status, 200)
        with self.assertRaises(Exception):
            pb.CPBClientGetSelfInfoResponse().ParseFromString(body)

    def test_a_fault_for_another_account_or_method_leaves_this_one_alone(self):
        self.arm(kind="http", code=500, account="someone.else@example.com")
        self.arm(kind="http", code=500, method="contacts/searchentities")
        self.assertEqual(self_info(self.token)[0], 200)
        self.assertEqual(len(c.control("GET", "/faults")["faults"]), 2)

    def test_delay_outlasts_the_client_time_out_and_drop_closes_the_connection(self):
        self.arm(kind="delay", seconds=3)
        with self.assertRaises((socket.timeout, TimeoutError, urllib.error.URLError)):
            self_info(self.token, timeout=0.5)
        self.arm(kind="drop")
        with self.assertRaises((urllib.error.URLError, ConnectionError, Exception)):
            self_info(self.token)
        self.assertEqual(self_info(self.token)[0], 200)

    def test_refused_connections_until_the_fault_is_removed(self):
        self.arm(kind="refuse", service="frontend")
        port = c.addresses["services"]["frontend"]["port"]
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=2).close()
        c.control("DELETE", "/faults?service=frontend")
        self.assertEqual(self_info(self.token)[0], 200)


if __name__ == "__main__":
    unittest.main()
