"""Secrets of the stand-ins and components on this machine: written owner-only
and read from a file or standard input, never taken from a command line
(every user can read another's /proc/PID/cmdline).

Standard library only; imported both as standins.private_files and, by the
components run as scripts from this folder, as private_files.
"""

import os
import secrets
import sys


def make_private_dir(path):
    """The folder, made if need be and owner-only (0700)."""
    os.makedirs(path, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def write_private(path, text):
    """Writes `text` whole to an owner-only file (0600), replacing it at once."""
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.chmod(tmp, 0o600)
    os.replace(tmp, path)


def read_secret(path):
    """The secret in the file (its first line), or on standard input for "-";
    ValueError when there is none."""
    if path == "-":
        text = sys.stdin.readline()
    else:
        with open(path) as f:
            text = f.readline()
    text = text.strip()
    if not text:
        raise ValueError("no secret in %s" % ("standard input" if path == "-" else path))
    return text


def ensure_token(path):
    """The token kept in `path`, made (owner-only) when there is none yet."""
    try:
        return read_secret(path)
    except (OSError, ValueError):
        token = secrets.token_urlsafe(32)
        write_private(path, token + "\n")
        return token


def authorization(token):
    """The header value a control request carries."""
    return "Bearer " + token
