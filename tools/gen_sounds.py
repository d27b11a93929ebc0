#!/usr/bin/python3
"""Makes the application's sound effects: 16-bit mono WAV files at 48 kHz.

usage: gen_sounds.py OUT_FOLDER  (writes OUT_FOLDER/<name>.wav and
OUT_FOLDER/sounds.stamp)

Each effect is a short run of tones with soft edges, so that a loop or a
stop in the middle never clicks.
"""
import math
import os
import struct
import sys
import wave

RATE = 48000
EDGE_SECONDS = 0.01
LEVEL = 0.3

# name: [(seconds, (frequencies in Hz...)), ...]; no frequency is silence.
EFFECTS = {
    "video_call_outgoing_ring": [(0.4, (440, 480)), (0.2, ()), (0.4, (440, 480)), (2.0, ())],
    "video_call_incoming_ring": [(0.3, (660, 880)), (0.1, ()), (0.3, (660, 880)), (1.3, ())],
    "video_call_participant_join": [(0.12, (523,)), (0.18, (784,))],
    "video_call_participant_leave": [(0.12, (784,)), (0.18, (523,))],
    "conversation_message_incoming": [(0.08, (988,)), (0.1, (1319,))],
    "conversation_message_outgoing": [(0.1, (1319,))],
}


def samples(parts):
    out = []
    for seconds, freqs in parts:
        n = int(seconds * RATE)
        edge = int(EDGE_SECONDS * RATE)
        for i in range(n):
            if not freqs:
                out.append(0)
                continue
            envelope = min(1.0, i / edge, (n - 1 - i) / edge)
            value = sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) / len(freqs)
            out.append(int(32767 * LEVEL * envelope * value))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, parts in EFFECTS.items():
        with wave.open(os.path.join(folder, name + ".wav"), "wb") as f:
            f.setnchannels(1)
            f.setsampwidth(2)
            f.setframerate(RATE)
            f.writeframes(b"".join(struct.pack("<h", s) for s in samples(parts)))
    with open(os.path.join(folder, "sounds.stamp"), "w") as stamp:
        stamp.write("\n".join(sorted(EFFECTS)) + "\n")


if __name__ == "__main__":
    main()
