#!/usr/bin/env python3
"""druv-host over time, as a process: an idle host, and a rover host relaying corrections from an
NTRIP caster (str2str of RTKLIB) on 127.0.0.1, beside str2str as a second client of the same
mountpoint. Samples every 10 s each host's resident memory, druv.log's size (and its older copy)
and the count of LED lines; gives the CPU time per relayed megabyte of druv-host and of the
str2str client at a slow and at a fast rate, in one run.

    bench/host-soak/host-soak.py [--idle S] [--slow S] [--fast S] [--slow-rate B/s] [--fast-rate B/s]

The idle host runs for --idle seconds; beside it the relay host gets --slow seconds at
--slow-rate, then --fast seconds at --fast-rate (defaults: 1800, 60, 600, 10000, 1000000).
"""

import argparse
import functools
import glob
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HOST = os.path.join(REPO, "build", "default", "host", "druv-host")
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sentence(body):
    return "$%s*%02X\r\n" % (body, functools.reduce(lambda a, c: a ^ ord(c), body, 0))


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def cpu_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Host:
    def __init__(self, root):
        self.root = root
        self.out = open(root + ".out", "wb")
        self.proc = subprocess.Popen([HOST, "--root", root], stdout=self.out, stderr=subprocess.STDOUT)

    def wait_ready(self, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            with open(self.root + ".out", "rb") as f:
                if b"druv-host: ready" in f.read():
                    return True
            time.sleep(0.2)
        return False

    def log_bytes(self):
        return sum(os.path.getsize(p) for p in glob.glob(self.root + "/druv.log*"))

    def log_sizes(self):
        return {os.path.basename(p): os.path.getsize(p) for p in sorted(glob.glob(self.root + "/druv.log*"))}

    def led_lines(self):
        n = 0
        for p in glob.glob(self.root + "/druv.log*"):
            with open(p, "rb") as f:
                n += f.read().count(b"druv-host: LED ")
        return n

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Feeder(threading.Thread):
    """Streams RTCM 3 frames into the caster's input at a rate that can change."""

    def __init__(self, port):
        super().__init__(daemon=True)
        frames = b"".join(open(p, "rb").read() for p in sorted(glob.glob(REPO + "/tests/data/rtcm3/*.rtcm3")))
        self.data = frames * (1 + 65536 // len(frames))
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.rate = 0
        self.sent = 0
        self.running = True

    def run(self):
        offset = 0
        next_at = time.time()
        while self.running:
            chunk = int(self.rate / 100)
            if chunk > 0:
                part = (self.data + self.data)[offset:offset + chunk]
                self.sock.sendall(part)
                self.sent += len(part)
                offset = (offset + chunk) % len(self.data)
            next_at += 0.01
            time.sleep(max(0.0, next_at - time.time()))


def connect_rover(root, caster_port):
    fd = os.open(root + "/dev/TTY3", os.O_RDWR | os.O_NOCTTY)
    subprocess.run(["stty", "-F", root + "/dev/TTY3", "raw", "-echo"], check=True)
    seen = b""

    def ask(body, want, seconds):
        nonlocal seen
        os.write(fd, sentence(body).encode())
        end = time.time() + seconds
        while want.encode() not in seen and time.time() < end:
            if select.select([fd], [], [], 0.2)[0]:
                seen += os.read(fd, 4096)
        return want.encode() in seen

    ok = all([
        ask("PQDUQ,MSG,0,201", "ACK,MSG,0", 10),
        ask("PQDUS,RTK,1,1,100,13,0,,0,0,5", "ACK,RTK,0", 10),
        ask("PQDUS,NET,101,gsm,1,x,1234,5678,internet", "ACK,NET,0", 10),
        ask("PQDUS,NET,102,,2,,MNT1,pass,user", "ACK,NET,0", 10),
        ask("PQDUS,PRT,100,2,x,127.0.0.1,%d,0" % caster_port, "ACK,PRT,0", 10),
        ask("PQDUS,CTL,128,1", "ACK,CTL,0", 90),
    ])
    return fd, ok, seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle", type=int, default=1800)
    ap.add_argument("--slow", type=int, default=60)
    ap.add_argument("--fast", type=int, default=600)
    ap.add_argument("--slow-rate", type=int, default=10000)
    ap.add_argument("--fast-rate", type=int, default=1000000)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="druv-soak-")
    in_port, caster_port = free_port(), free_port()
    caster = subprocess.Popen(["str2str", "-in", "tcpsvr://:%d" % in_port,
                               "-out", "ntripc://user:pass@:%d/MNT1" % caster_port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    idle = Host(work + "/idle")
    rover = Host(work + "/rover")
    others = []
    try:
        assert idle.wait_ready() and rover.wait_ready(), "a host did not get ready"
        feeder = Feeder(in_port)
        feeder.rate = a.slow_rate
        feeder.start()
        fd, ok, seen = connect_rover(rover.root, caster_port)
        assert ok, "the rover did not connect: %r" % seen[-400:]
        client = subprocess.Popen(["str2str", "-in", "ntrip://user:pass@127.0.0.1:%d/MNT1" % caster_port],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        others.append(client)
        time.sleep(5)
        t0 = time.time()
        samples = []

        def sample(phase):
            samples.append(dict(t=time.time() - t0, phase=phase, sent=feeder.sent,
                                idle_rss=rss_kb(idle.proc.pid), rover_rss=rss_kb(rover.proc.pid),
                                idle_cpu=cpu_s(idle.proc.pid), rover_cpu=cpu_s(rover.proc.pid),
                                str2str_cpu=cpu_s(client.pid), idle_log=idle.log_bytes(),
                                rover_log=rover.log_bytes(), idle_led=idle.led_lines(), rover_led=rover.led_lines()))
            s = samples[-1]
            print("%6.0f s %-5s sent %8.1f MB  RSS idle %6d kB rover %6d kB  log idle %8d rover %8d  LED lines "
                  "idle %d rover %d" % (s["t"], phase, s["sent"] / 1e6, s["idle_rss"], s["rover_rss"], s["idle_log"],
                                        s["rover_log"], s["idle_led"], s["rover_led"]), flush=True)

        phases = [("slow", a.slow_rate, a.slow), ("fast", a.fast_rate, a.fast)]
        marks = {}
        for name, rate, seconds in phases:
            feeder.rate = rate
            time.sleep(2)
            sample(name)
            start = samples[-1]
            end_at = time.time() + seconds
            while time.time() < end_at:
                time.sleep(min(10, max(0, end_at - time.time())))
                sample(name)
            marks[name] = (start, samples[-1])
        feeder.rate = 0
        while time.time() - t0 < a.idle:
            time.sleep(min(10, max(0, a.idle - (time.time() - t0))))
            sample("idle")

        print("\nCPU per relayed MB (same stream, one run):")
        for name, _, _ in phases:
            s0, s1 = marks[name]
            mb = (s1["sent"] - s0["sent"]) / 1e6
            secs = s1["t"] - s0["t"]
            idle_rate = (s1["idle_cpu"] - s0["idle_cpu"]) / secs
            host = s1["rover_cpu"] - s0["rover_cpu"]
            other = s1["str2str_cpu"] - s0["str2str_cpu"]
            print("  %-4s %8.0f B/s over %4.0f s, %7.2f MB: druv-host %.3f s/MB (%.3f s/MB above an idle host's "
                  "%.4f s/s), str2str client %.3f s/MB" % (name, mb * 1e6 / secs, secs, mb, host / mb,
                                                           (host - idle_rate * secs) / mb, idle_rate, other / mb))
        for who in ("idle", "rover"):
            after = [s[who + "_rss"] for s in samples if s["t"] >= 60]
            if after:
                print("  %-5s RSS after the first minute: %d to %d kB (spread %d kB)" %
                      (who, min(after), max(after), max(after) - min(after)))
        print("  logs: idle %s, rover %s" % (idle.log_sizes(), rover.log_sizes()))
        print("  LED lines: idle %d, rover %d" % (samples[-1]["idle_led"], samples[-1]["rover_led"]))
        with open(rover.root + "/druv.log", "rb") as f:
            reports = [l for l in f.read().split(b"\n") if b"NTRIP" in l or b"103" in l]
        print("  rover's NTRIP lines: %d, the last: %r" % (len(reports), reports[-1:] and reports[-1][:160]))
        os.close(fd)
    finally:
        for p in others:
            p.terminate()
            p.wait()
        idle.stop()
        rover.stop()
        caster.terminate()
        caster.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
