"""Test certificate authority and the server certificate of the stand-ins.

The CA is made once per state folder and kept there, so an application that
was told to trust it keeps working across restarts; the server certificate for
"localhost", 127.0.0.1 and ::1 is kept too and issued again when it is missing,
older than the CA or near its end. Keys are P-256 (quick to make).
"""

import os
import ssl
import subprocess
import tempfile

CA_CERT = "ca.pem"
CA_KEY = "ca.key"
SERVER_CERT = "server.pem"
SERVER_KEY = "server.key"


def _openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.strip()))


def _write_private(path):
    # Private keys are readable by the owner only.
    if os.path.exists(path):
        os.chmod(path, 0o600)


def ensure_ca(state_dir):
    """Returns the path of the CA certificate, creating the CA on first use."""
    os.makedirs(state_dir, exist_ok=True)
    cert = os.path.join(state_dir, CA_CERT)
    key = os.path.join(state_dir, CA_KEY)
    if os.path.exists(cert) and os.path.exists(key):
        return cert
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-sha256", "-days", "3650",
             "-subj", "/CN=Rellix stand-in test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             "-keyout", CA_KEY, "-out", CA_CERT, cwd=state_dir)
    _write_private(key)
    return cert


def _usable(state_dir):
    """Whether the server certificate there was issued by the current CA and stays valid a while."""
    cert, key, ca = (os.path.join(state_dir, n) for n in (SERVER_CERT, SERVER_KEY, CA_CERT))
    if not (os.path.exists(cert) and os.path.exists(key)) or os.path.getmtime(cert) < os.path.getmtime(ca):
        return False
    check = subprocess.run(["openssl", "verify", "-CAfile", ca, cert], capture_output=True)
    valid = subprocess.run(["openssl", "x509", "-checkend", "604800", "-noout", "-in", cert], capture_output=True)
    return check.returncode == 0 and valid.returncode == 0


def issue_server_certificate(state_dir, hosts=("localhost",), ips=("127.0.0.1", "::1")):
    """The server certificate, signed by the state folder's CA; issued again when missing or old."""
    ensure_ca(state_dir)
    if _usable(state_dir):
        return os.path.join(state_dir, SERVER_CERT), os.path.join(state_dir, SERVER_KEY)
    san = ",".join(["DNS:%s" % h for h in hosts] + ["IP:%s" % ip for ip in ips])
    with tempfile.TemporaryDirectory(dir=state_dir) as work:
        ext = os.path.join(work, "ext.cnf")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n"
                    "subjectAltName=%s\n" % san)
        csr = os.path.join(work, "server.csr")
        _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-sha256",
                 "-subj", "/CN=localhost", "-keyout", SERVER_KEY, "-out", csr, cwd=state_dir)
        _write_private(os.path.join(state_dir, SERVER_KEY))
        _openssl("x509", "-req", "-in", csr, "-CA", CA_CERT, "-CAkey", CA_KEY,
                 "-CAcreateserial", "-days", "825", "-sha256", "-extfile", ext,
                 "-out", SERVER_CERT, cwd=state_dir)
    return os.path.join(state_dir, SERVER_CERT), os.path.join(state_dir, SERVER_KEY)


def server_context(state_dir):
    cert, key = issue_server_certificate(state_dir)
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def client_context(ca_path):
    """An SSL context that trusts the stand-ins' CA and checks host names."""
    ctx = ssl.create_default_context(cafile=ca_path)
    ctx.check_hostname = True
    return ctx
