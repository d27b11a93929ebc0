"""Python classes of the project's own message schema, generated at start-up.

protoc turns every .proto file of ProtocolBuffers/Schema into a module in a
work folder; the messages and enumerations are then reachable by their schema
names as attributes of one namespace: `pb.CPBClientConversation`,
`pb.CPBClientResponseStatus_Ok`, `pb.EMVexoPhoto.vexoPhoto`.
"""

import glob
import importlib
import os
import subprocess
import sys
import threading

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_SCHEMA_DIR = os.path.join(REPO_ROOT, "ProtocolBuffers", "Schema")


class SchemaMissing(RuntimeError):
    pass


class Namespace:
    """All messages, enumerations and enum values of the generated modules."""

    def __init__(self, modules):
        self._modules = modules
        self._names = {}
        for module in modules:
            for name in dir(module):
                if name.startswith("_"):
                    continue
                value = getattr(module, name)
                # Module-level message classes, enum wrappers and enum value constants.
                if isinstance(value, (int, type)) or hasattr(value, "DESCRIPTOR"):
                    self._names.setdefault(name, value)

    def __getattr__(self, name):
        try:
            return self._names[name]
        except KeyError:
            raise AttributeError("no schema type or value named %r" % name) from None

    def has(self, name):
        return name in self._names

    def message(self, name):
        value = self._names.get(name)
        if value is None or not isinstance(value, type):
            raise AttributeError("no message named %r" % name)
        return value


_lock = threading.Lock()
_cache = {}


def load(schema_dir=None, work_dir=None):
    """Generates (once per process and folder) and imports the schema modules."""
    schema_dir = os.path.abspath(schema_dir or DEFAULT_SCHEMA_DIR)
    with _lock:
        if schema_dir in _cache:
            return _cache[schema_dir]
        protos = sorted(glob.glob(os.path.join(schema_dir, "*.proto")))
        if not protos:
            raise SchemaMissing("no .proto files in %s" % schema_dir)
        # A folder of our own goes once the modules are imported: they import
        # each other only while loading, and nothing reads the files after.
        own_dir = None
        if work_dir is None:
            import tempfile
            work_dir = own_dir = tempfile.mkdtemp(prefix="standins-pb-")
        try:
            out = os.path.join(work_dir, "pb_%d" % len(_cache))
            os.makedirs(out, exist_ok=True)
            result = subprocess.run(
                ["protoc", "--proto_path=%s" % schema_dir, "--python_out=%s" % out]
                + [os.path.basename(p) for p in protos],
                capture_output=True, text=True, cwd=schema_dir)
            if result.returncode != 0:
                raise SchemaMissing("protoc failed: %s" % result.stderr.strip())
            # The generated modules import each other by their bare file names.
            sys.path.insert(0, out)
            try:
                modules = [importlib.import_module(os.path.splitext(os.path.basename(p))[0] + "_pb2")
                           for p in protos]
            finally:
                sys.path.remove(out)
        finally:
            if own_dir:
                import shutil
                shutil.rmtree(own_dir, ignore_errors=True)
        ns = Namespace(modules)
        _cache[schema_dir] = ns
        return ns


def available(schema_dir=None):
    schema_dir = os.path.abspath(schema_dir or DEFAULT_SCHEMA_DIR)
    return bool(glob.glob(os.path.join(schema_dir, "*.proto")))
