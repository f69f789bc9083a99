#!/usr/bin/env python3
"""Writes the fuzz seeds that reach the parsers' own bounds, which are too large or too regular
to keep as files: sentences of the framer's 20481-byte maximum with reads ending inside the next
sentence's head, upload files with names and headers at their limits, S-record input past
the loader's message and line sizes, source-table replies at and past the reader's header, line
and entry bounds, and RTCM 3 frames of the longest payload behind a partial one. Usage: make-seeds.py OUT_DIR (one folder per target)."""

import os
import struct
import sys

POS = b"$PQDUQ,POS,0,200*23\r\n"
MAX_SENTENCE = 20481


def binary_setting(head, total, fill):
    """A TRR or ULF setting of exactly `total` bytes: head, the payload length, ",", the payload,
    "*00" and CR LF."""
    for digits in range(1, 6):
        payload = total - len(head) - digits - 1 - 5
        if len(str(payload)) == digits:
            return head + str(payload).encode() + b"," + fill * payload + b"*00\r\n"
    raise ValueError(total)


def reads(first, second):
    """The framer target's head for a first and a second read of these sizes, then the rest."""
    return b"\0" + struct.pack("<HH", first, second)


def framer_seeds():
    ulf = binary_setting(b"$PQDUS,ULF,n,1,2,3,4,", MAX_SENTENCE, b"u")
    trr = binary_setting(b"$PQDUS,TRR,", MAX_SENTENCE, b"p")
    seeds = {"ulf-20481-reads-121-20383": reads(121, 20383) + POS + ulf + POS}
    for into in range(1, 5):
        # The second read ends `into` bytes into the next sentence's "$PQDU".
        seeds["trr-20481-read-ends-%d-into-next" % into] = reads(121, MAX_SENTENCE - 100 + into) + POS + trr + POS
    seeds["trr-20481-at-once"] = reads(0, 0) + trr + POS
    seeds["trr-20482-at-once"] = reads(0, 0) + binary_setting(b"$PQDUS,TRR,", MAX_SENTENCE + 1, b"p") + POS
    seeds["no-line-end-20481"] = reads(0, 0) + b"x" * MAX_SENTENCE + POS
    return seeds


def crc16_arc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def common_header(kind, name, wide_name, data_length, extra=0):
    """A common header: its length, type, versions, name, data length, data CRC and offset (filled
    later), header CRC, version fields, wide name, reserved words and `extra` uninterpreted bytes."""
    h = struct.pack("<HHHHB", 0, kind, 0, 1, len(name)) + name
    h += struct.pack("<IHIBBH", data_length, 0, 0, 0, 0, 0)
    h += struct.pack("<IBBHB", 0x10001, 0, 0, 0, len(wide_name)) + wide_name.encode("utf-16-le")
    h += struct.pack("<II", 0, 0) + b"\x5a" * extra
    return bytearray(struct.pack("<H", len(h)) + h[2:])


def seal(buf, at, data_offset, data):
    """Fills the data offset, the data CRC and the header CRC of the header at `at`."""
    n = buf[at + 8]
    struct.pack_into("<I", buf, at + n + 15, data_offset)
    struct.pack_into("<H", buf, at + n + 13, crc16_arc(data))
    length = struct.unpack_from("<H", buf, at)[0]
    struct.pack_into("<H", buf, at + n + 21, 0)
    struct.pack_into("<H", buf, at + n + 21, crc16_arc(buf[at:at + length]))


def upload_file(objects, name=b"upload"):
    """objects: (type, name, wide name, data, extra header bytes)."""
    logical = common_header(383, name, "", 0) + struct.pack("<IH", 0, len(objects))
    struct.pack_into("<H", logical, 0, len(logical))
    headers = [common_header(kind, n, w, len(d), extra) for kind, n, w, d, extra in objects]
    buf = bytearray(logical)
    offsets = []
    for h in headers:
        offsets.append(len(buf))
        buf += h
    for at, (_, _, _, data, _) in zip(offsets, objects):
        data_at = len(buf)
        buf += data
        seal(buf, at, data_at, data)
    struct.pack_into("<I", buf, len(name) + 9, len(buf) - len(logical))
    seal(buf, 0, len(logical), bytes(buf[len(logical):]))
    return bytes(buf)


def upload_seeds():
    longest = 65535 - len(common_header(2, b"n" * 99, "w" * 99, 0))
    return {
        "names-of-99": upload_file([(2, b"n" * 99, "w" * 99, bytes(range(64)), 0)], b"l" * 99),
        "header-of-65535": upload_file([(2, b"n" * 99, "w" * 99, b"data", longest)]),
        "500-objects": upload_file([(2, b"o%d" % i, "", b"%d" % i, 0) for i in range(500)]),
    }


def s3_line(address, data):
    body = struct.pack(">BI", len(data) + 5, address) + data
    return b"S3" + body.hex().upper().encode() + b"%02X" % (~sum(body) & 0xFF) + b"\r\n"


def srecord_seeds():
    image = b"S0~P~OEM7\r\n" + b"".join(s3_line(i * 28, bytes((i + k) & 0xFF for k in range(28))) for i in range(200))
    image += b"S70500000000FA\r\n"
    lines = b"S3" + b"0" * 297 + b"\r\n" + b"S3" + b"0" * 298 + b"\r\n" + b"S3" + b"0" * 77 + b"\n" + b"S3" + b"0" * 78 + b"\n"
    reply = b"[COM3]#SOFTLOADSTATUSA,COM3;" + b"R" * 990 + b"*1234abcd\r\n"
    return {"200-full-records": image, "lines-at-their-bounds": lines, "reply-of-1023": reply[:1023] + b"\n"}


def filled(text, length):
    """`text` repeated up to exactly `length` bytes."""
    return (text * (length // len(text) + 1))[:length]


def source_table_seeds():
    """The target's first byte sets the piece size (the byte + 1); 255 gives pieces of 256."""
    bound = 65536
    status = b"SOURCETABLE 200 OK\r\n"
    entry = b"STR;MP1;Id;RTCM 3;1004(1);2;GPS;Net;DEU;50.1;8.6;1;0;Gen;none;B;N;9600;misc\r\n"
    close = b"ENDSOURCETABLE\r\n"

    def header(length):
        return status + filled(b"X-Header: value\r\n", length - len(status) - 4) + b"\r\n\r\n"

    return {
        "header-at-its-bound": b"\xff" + header(bound) + entry + close,
        "header-one-over": b"\xff" + header(bound + 1) + entry + close,
        "no-status-past-the-bound": b"\x7f" + filled(b"garbage ", bound + 100),
        "line-past-the-bound": b"\xff" + status + b"\r\nSTR;" + b"l" * bound + b"\r\n" + close,
        "entries-past-the-bound": b"\xff" + status + b"Content-Length: 99999\r\n\r\n" + b"STR\r\n" * 20001 + close,
    }


def crc24q(data):
    crc = 0
    for byte in data:
        crc ^= byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def rtcm3_frame(number, payload_length):
    """A frame with a good CRC whose payload starts with the message number."""
    payload = bytearray(b"\x55" * payload_length)
    payload[0] = number >> 4
    payload[1] = ((number & 0xF) << 4) | (payload[1] & 0x0F)
    frame = bytes([0xD3, payload_length >> 8, payload_length & 0xFF]) + bytes(payload)
    return frame + crc24q(frame).to_bytes(3, "big")


def rtcm3_seeds():
    """The target's first byte sets the piece size (1 + byte * 8)."""
    longest = rtcm3_frame(1021, 1023) + rtcm3_frame(1025, 1023) + rtcm3_frame(1005, 1023)
    return {
        "longest-frames-large-pieces": b"\xff" + longest,
        "longest-frames-small-pieces": b"\x00" + longest,
        "length-past-the-buffer": b"\x1f" + b"\xd3\x03\xff" + bytes(3000) + rtcm3_frame(1005, 19),
    }


def main():
    out = sys.argv[1]
    for target, seeds in (("remote-framer", framer_seeds()), ("upload-file", upload_seeds()),
                          ("srecord", srecord_seeds()), ("source-table", source_table_seeds()),
                          ("rtcm3-decoder", rtcm3_seeds())):
        os.makedirs(os.path.join(out, target), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, target, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
