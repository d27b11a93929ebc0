#!/usr/bin/python3
"""GStreamer's ULP FEC decoder over an RTP stream file (RFC 4571 framing).

usage: ulpfec_recover.py IN OUT RED_PT FEC_PT SSRC LOST_SEQ...

Feeds the packets of IN through rtpreddec, rtpstorage and rtpulpfecdec,
tells the decoder that each LOST_SEQ never came (as a jitter buffer would),
and writes every packet it lets out, recovered ones included, to OUT.
The decoder's storage can only be given in code, hence this script.
"""
import struct
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def read_stream(path):
    data = open(path, "rb").read()
    packets, at = [], 0
    while at + 2 <= len(data):
        (length,) = struct.unpack(">H", data[at:at + 2])
        packets.append(data[at + 2:at + 2 + length])
        at += 2 + length
    return packets


def main():
    src_path, out_path = sys.argv[1], sys.argv[2]
    red_pt, fec_pt, ssrc = (int(v) for v in sys.argv[3:6])
    lost = [int(v) for v in sys.argv[6:]]
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "appsrc name=src format=time is-live=false "
        "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=%d,ssrc=(uint)%d "
        "! rtpreddec pt=%d ! rtpstorage name=storage size-time=10000000000 "
        "! rtpulpfecdec name=fec pt=%d ! appsink name=sink sync=false emit-signals=false"
        % (red_pt, ssrc, red_pt, fec_pt))
    storage = pipeline.get_by_name("storage").get_property("internal-storage")
    fec = pipeline.get_by_name("fec")
    fec.set_property("storage", storage)
    src = pipeline.get_by_name("src")
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PLAYING)
    step = Gst.MSECOND
    pts = 0
    for packet in read_stream(src_path):
        buffer = Gst.Buffer.new_wrapped(packet)
        buffer.pts = buffer.dts = pts
        pts += step
        src.emit("push-buffer", buffer)
    for seq in lost:
        structure = Gst.Structure.new_from_string(
            "GstRTPPacketLost, seqnum=(uint)%d, timestamp=(guint64)%d, duration=(guint64)%d, "
            "might-have-been-fec=(boolean)false" % (seq, pts, step))
        src.send_event(Gst.Event.new_custom(Gst.EventType.CUSTOM_DOWNSTREAM, structure))
    src.emit("end-of-stream")
    out = bytearray()
    while True:
        sample = sink.emit("pull-sample")
        if sample is None:
            break
        ok, info = sample.get_buffer().map(Gst.MapFlags.READ)
        out += struct.pack(">H", info.size) + bytes(info.data)
        sample.get_buffer().unmap(info)
    bus = pipeline.get_bus()
    message = bus.pop_filtered(Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is not None:
        error, debug = message.parse_error()
        print("error:", error.message, debug, file=sys.stderr)
        return 1
    open(out_path, "wb").write(bytes(out))
    print("recovered=%d unrecovered=%d" % (fec.get_property("recovered"), fec.get_property("unrecovered")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
