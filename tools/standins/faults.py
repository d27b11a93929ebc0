"""Faults that tests arm per service and method through the control endpoint.

A fault is taken by the next matching request(s): it answers with a response
status (2 to 6, with an optional back-off), an HTTP status, a delay past the
client's time-out, a body that does not parse, or a dropped connection.
A service can also refuse connections altogether (its listener is closed).
"""

import itertools

KINDS = ("status", "http", "delay", "garbage", "drop", "refuse")


class FaultError(ValueError):
    pass


class Faults:
    def __init__(self):
        self._faults = []
        self._ids = itertools.count(1)
        self.taken = []

    def add(self, fields):
        kind = fields.get("kind")
        if kind not in KINDS:
            raise FaultError("kind must be one of %s" % ", ".join(KINDS))
        service = fields.get("service")
        if not service:
            raise FaultError("service is required")
        if kind == "status" and int(fields.get("status", 0)) not in (0, 2, 3, 4, 5, 6):
            raise FaultError("status must be 0 or 2 to 6")
        if kind == "http" and not 100 <= int(fields.get("code", 0)) <= 599:
            raise FaultError("code must be an HTTP status")
        fault = {
            "id": next(self._ids),
            "service": service,
            "method": fields.get("method", "*"),
            "account": (fields.get("account") or "").lower() or None,
            "kind": kind,
            "status": int(fields.get("status", 3)),
            "backoffMillis": int(fields.get("backoffMillis", 0)),
            "code": int(fields.get("code", 500)),
            "seconds": float(fields.get("seconds", 90)),
            "count": int(fields.get("count", 1)),   # -1: until removed
        }
        self._faults.append(fault)
        return fault

    def list(self):
        return list(self._faults)

    def clear(self, fault_id=None, service=None):
        before = len(self._faults)
        self._faults = [f for f in self._faults
                        if not ((fault_id is None or f["id"] == fault_id)
                                and (service is None or f["service"] == service))]
        return before - len(self._faults)

    def refusing(self, service):
        return any(f["kind"] == "refuse" and f["service"] == service for f in self._faults)

    def take(self, service, method, account_email=None):
        """The fault for this request, or None; a counted fault is used up by it."""
        for fault in self._faults:
            if fault["kind"] == "refuse" or fault["service"] != service:
                continue
            if fault["method"] not in ("*", method):
                continue
            if fault["account"] and fault["account"] != (account_email or "").lower():
                continue
            if fault["count"] > 0:
                fault["count"] -= 1
                if fault["count"] == 0:
                    self._faults.remove(fault)
            self.taken.append({"service": service, "method": method, "kind": fault["kind"]})
            return dict(fault)
        return None
