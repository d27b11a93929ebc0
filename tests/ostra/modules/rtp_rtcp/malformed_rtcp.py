#!/usr/bin/python3
"""Writes malformed RTCP datagrams with scapy, one per line:
name <TAB> hex <TAB> report blocks wholly present <TAB> items a parser may yield at most.

Each starts from a well-formed compound packet that scapy builds (SR with
report blocks, SDES) and breaks it: truncated at every length, length words
that are too long, too short or zero, and report counts larger than the
blocks present."""
import struct
import sys

from scapy.contrib.rtcp import RTCP, ReceptionReport, SDESChunk, SDESItem, SenderInfo


def sr(blocks, count=None):
    p = RTCP(packet_type=200, sourcesync=0x99,
             sender_info=SenderInfo(ntp_timestamp=0xe000000080000000, rtp_timestamp=1234,
                                    sender_packet_count=10, sender_octet_count=1600),
             report_blocks=[ReceptionReport(sourcesync=0x1000 + i, fraction_lost=25, cumulative_lost=5,
                                            highest_seqnum_recv=70000, interarrival_jitter=33)
                            for i in range(blocks)])
    # scapy leaves the count field 0 unless told.
    p.count = blocks if count is None else count
    return bytes(p)


def rr(blocks, count=None):
    p = RTCP(packet_type=201, sourcesync=0x99,
             report_blocks=[ReceptionReport(sourcesync=0x2000 + i) for i in range(blocks)])
    # scapy leaves the count field 0 unless told.
    p.count = blocks if count is None else count
    return bytes(p)


def sdes(cname=b"peer@scapy"):
    return bytes(RTCP(packet_type=202, sdes_chunks=[SDESChunk(sourcesync=0x99, items=[SDESItem(chunk_type=1, value=cname)])]))


def with_length(packet, words):
    return packet[:2] + struct.pack("!H", words) + packet[4:]


def emit(name, data, blocks, items):
    sys.stdout.write("%s\t%s\t%d\t%d\n" % (name, data.hex(), blocks, items))


compound = sr(2) + sdes()
# The whole packet yields SR, 2 blocks, SDES, one chunk.
emit("whole", compound, 2, 5)
for cut in range(len(compound)):
    whole_blocks = max(0, min(2, (cut - 28) // 24)) if cut >= 28 else 0
    emit("truncated-%d" % cut, compound[:cut], whole_blocks, 5)
# A count above the blocks present, in an SR and an RR, alone and followed by SDES.
for count in (3, 5, 31):
    emit("sr-count-%d" % count, sr(1, count) + sdes(), 1, 5)
    emit("rr-count-%d" % count, rr(2, count), 2, 3)
# Length words: longer than the datagram, shorter than the SR, zero, wrapping to 0.
sr1 = sr(1)
for words in (len(sr1) // 4, len(sr1) // 4 + 10, 6, 1, 0, 0x3fff, 0xffff):
    emit("sr-length-%d" % words, with_length(sr1, words) + sdes(), 1, 5)
rr1 = rr(1)
for words in (0, 1, 7, 200):
    emit("rr-length-%d" % words, with_length(rr1, words) + sdes(), 1, 5)
s = sdes()
for words in (0, 1, 2, 40):
    emit("sdes-length-%d" % words, rr(0) + with_length(s, words), 0, 4)
# A CNAME whose item length runs past its packet.
broken = bytearray(sdes(b"abcdefgh"))
broken[9] = 200
emit("sdes-item-past-end", rr(0) + bytes(broken), 0, 4)
