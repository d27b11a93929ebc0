#!/usr/bin/python3
"""Compares our parser's verdicts (records written by protobuf_differential_feed)
with python3-protobuf on the same inputs.

Both refuse, or both accept and write the same fields (compared field by field
after a stable sort by number and wire type, which is the order we write
unknown fields in), or the input shows one of the differences we keep on
purpose (named in OracleTests.cpp's OracleDifference tests):
  utf8      a string field whose bytes are not UTF-8 reads empty here
  depth     nesting stops at 64 levels here, at 100 in libprotobuf
  wireform  an element in the other wire form of a packable field stays unknown
  lastext   a singular message extension seen twice keeps the later one
Anything else is printed and its input kept in the output folder.
  differential_check.py PB2_DIR RECORDS OUT_DIR
"""
import collections
import os
import struct
import sys
import warnings

sys.path.insert(0, sys.argv[1])
import unittest_pb2  # noqa: E402
from google.protobuf import descriptor as D  # noqa: E402

TYPES = [unittest_pb2.AllTypes, unittest_pb2.Packed, unittest_pb2.Required, unittest_pb2.TextExample,
         unittest_pb2.Recursive, unittest_pb2.AllTypesV1]
POOL = unittest_pb2.DESCRIPTOR.pool
PACKABLE = {D.FieldDescriptor.TYPE_STRING, D.FieldDescriptor.TYPE_BYTES, D.FieldDescriptor.TYPE_MESSAGE,
            D.FieldDescriptor.TYPE_GROUP}
WIRE = {D.FieldDescriptor.TYPE_DOUBLE: 1, D.FieldDescriptor.TYPE_FLOAT: 5, D.FieldDescriptor.TYPE_INT64: 0,
        D.FieldDescriptor.TYPE_UINT64: 0, D.FieldDescriptor.TYPE_INT32: 0, D.FieldDescriptor.TYPE_FIXED64: 1,
        D.FieldDescriptor.TYPE_FIXED32: 5, D.FieldDescriptor.TYPE_BOOL: 0, D.FieldDescriptor.TYPE_STRING: 2,
        D.FieldDescriptor.TYPE_GROUP: 3, D.FieldDescriptor.TYPE_MESSAGE: 2, D.FieldDescriptor.TYPE_BYTES: 2,
        D.FieldDescriptor.TYPE_UINT32: 0, D.FieldDescriptor.TYPE_ENUM: 0, D.FieldDescriptor.TYPE_SFIXED32: 5,
        D.FieldDescriptor.TYPE_SFIXED64: 1, D.FieldDescriptor.TYPE_SINT32: 0, D.FieldDescriptor.TYPE_SINT64: 0}
LOW32 = {D.FieldDescriptor.TYPE_INT32, D.FieldDescriptor.TYPE_ENUM, D.FieldDescriptor.TYPE_UINT32}


class Bad(Exception):
    pass


def varint(b, i):
    v = shift = 0
    while True:
        if i >= len(b) or shift > 63:
            raise Bad()
        c = b[i]
        i += 1
        v |= (c & 0x7F) << shift
        shift += 7
        if c < 0x80:
            return v & 0xFFFFFFFFFFFFFFFF, i


def lookup(desc, num):
    if desc is None:
        return None
    f = desc.fields_by_number.get(num)
    if f is None and desc.extension_ranges:
        try:
            f = POOL.FindExtensionByNumber(desc, num)
        except (KeyError, OverflowError):
            f = None
    return f


def walk(b, desc, flags, depth, end_group=None):
    """The fields of b as (number, wire type, value), nested messages walked."""
    out = []
    seen_ext = collections.Counter()
    i = 0
    while i < len(b):
        tag, i = varint(b, i)
        num, wt = tag >> 3, tag & 7
        if wt == 4:
            if end_group == num:
                return out, i
            raise Bad()
        f = lookup(desc, num)
        if f is not None:
            packed = f.label == D.FieldDescriptor.LABEL_REPEATED and f.GetOptions().packed
            if wt != (2 if packed else WIRE[f.type]):
                if (f.label == D.FieldDescriptor.LABEL_REPEATED and f.type not in PACKABLE
                        and wt in (2, WIRE[f.type])):
                    flags.add('wireform')
                f = None
        if wt == 0:
            v, i = varint(b, i)
            if f is not None and f.type in LOW32:
                v &= 0xFFFFFFFF
            if f is not None and f.type == D.FieldDescriptor.TYPE_BOOL:
                v = v != 0
        elif wt in (1, 5):
            n = 8 if wt == 1 else 4
            if i + n > len(b):
                raise Bad()
            v, i = b[i:i + n], i + n
        elif wt == 2:
            n, i = varint(b, i)
            if i + n > len(b):
                raise Bad()
            v, i = b[i:i + n], i + n
            if f is not None and f.type == D.FieldDescriptor.TYPE_MESSAGE:
                if depth >= 64:
                    flags.add('depth')
                if f.is_extension and f.label != D.FieldDescriptor.LABEL_REPEATED:
                    seen_ext[num] += 1
                    if seen_ext[num] > 1:
                        flags.add('lastext')
                v = ('m', walk(v, f.message_type, flags, depth + 1)[0])
            elif f is not None and f.type == D.FieldDescriptor.TYPE_STRING:
                try:
                    bytes(v).decode('utf-8')
                except UnicodeDecodeError:
                    flags.add('utf8')
        elif wt == 3:
            if depth >= 64:
                flags.add('depth')
            sub = f.message_type if f is not None else None
            fields, i = walk_group(b, i, sub, flags, depth, num)
            v = ('g', fields)
        else:
            raise Bad()
        out.append((num, wt, v))
    if end_group is not None:
        raise Bad()
    out.sort(key=lambda x: (x[0], x[1]))
    return out, i


def walk_group(b, i, desc, flags, depth, num):
    fields, used = walk(b[i:], desc, flags, depth + 1, end_group=num)
    fields.sort(key=lambda x: (x[0], x[1]))
    return fields, i + used


def canon(b, desc):
    flags = set()
    try:
        return walk(b, desc, flags, 0)[0], flags
    except (Bad, RecursionError):
        return None, flags


def records(path):
    with open(path, 'rb') as f:
        data = f.read()
    i = 0
    while i < len(data):
        t = data[i]
        (n,) = struct.unpack_from('<I', data, i + 1)
        i += 5
        inp = data[i:i + n]
        i += n
        ok = data[i]
        (rl,) = struct.unpack_from('<H', data, i + 1)
        i += 3
        reason = data[i:i + rl].decode('utf-8', 'replace')
        i += rl
        (n,) = struct.unpack_from('<I', data, i)
        i += 4
        out = data[i:i + n]
        i += n
        yield t, inp, ok, reason, out


def main():
    pb2, path, outdir = sys.argv[1:4]
    os.makedirs(outdir, exist_ok=True)
    sys.setrecursionlimit(10000)
    tally = collections.Counter()
    odd = 0
    for t, inp, ok, reason, ours in records(path):
        cls = TYPES[t]
        theirs = cls()
        py_reason = ''
        try:
            # A parse that stops early (a tag 0 or a stray end-group tag) only
            # warns and returns the count it read: that is a refusal.
            with warnings.catch_warnings(record=True) as warned:
                warnings.simplefilter('always')
                py_ok = theirs.MergeFromString(inp) == len(inp) and not warned
            if not py_ok:
                py_reason = 'stopped early'
        except Exception as e:  # noqa: BLE001 - any refusal counts
            py_ok = False
            py_reason = str(e)
        _, flags = canon(inp, cls.DESCRIPTOR)
        kind_detail = ''
        if ok and py_ok:
            a, _ = canon(ours, cls.DESCRIPTOR)
            b, _ = canon(theirs.SerializePartialToString(), cls.DESCRIPTOR)
            if a == b and a is not None:
                tally['agree: both accept'] += 1
                continue
            kind = 'both accept, fields differ'
            if a is not None and b is not None:
                first = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
                detail = ' ours=%r python=%r' % (a[first:first + 2], b[first:first + 2])
                kind_detail = detail
        elif not ok and not py_ok:
            tally['agree: both refuse'] += 1
            continue
        elif not ok:
            kind = 'we refuse (%s), python accepts' % reason
        else:
            kind = 'we accept, python refuses (%s)' % py_reason
        if 'recursionDepth' in reason and not ok:
            flags.add('depth')
        known = sorted(flags & {'utf8', 'depth', 'wireform', 'lastext'})
        if known:
            tally['deliberate: ' + '+'.join(known)] += 1
            continue
        tally['UNEXPLAINED: ' + kind] += 1
        odd += 1
        if odd <= 200:
            name = os.path.join(outdir, 'odd-%s-%d' % (os.path.basename(path), odd))
            with open(name, 'wb') as f:
                f.write(bytes([t]) + inp)
            print('%s type=%s input=%s%s' % (kind, cls.__name__, inp.hex(), kind_detail))
    for k, v in sorted(tally.items()):
        print('%8d %s' % (v, k))
    return 1 if odd else 0


if __name__ == '__main__':
    sys.exit(main())
