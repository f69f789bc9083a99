#!/usr/bin/env python3
"""druv-host over time, as a process: an idle host, and a rover host relaying corrections from an
NTRIP caster (str2str of RTKLIB) on 127.0.0.1, beside str2str as a second client of the same
mountpoint. Samples every 10 s each host's resident memory, druv.log's size (and its older copy)
and the count of LED lines; gives the CPU time per relayed megabyte of druv-host and of the
str2str client at a slow and at a fast rate, in one run, and the bytes each side took.

    bench/host-soak/host-soak.py [--host PATH]... [--idle S] [--rounds N] [--slow S] [--fast S]
                                 [--slow-rate B/s] [--fast-rate B/s]

--host names the druv-host to run: the program, or a build folder (its host/druv-host); given
more than once, each host gets its own idle and rover host and all relay the one stream (default:
build/default). The idle hosts run for --idle seconds; beside them the rovers get --rounds rounds,
each --slow seconds at --slow-rate and then --fast seconds at --fast-rate (defaults: 1800, 1, 60,
600, 10000, 1000000). The bytes delivered are those the rover wrote to the board's "TTY4:" (its
traffic counter) and those the str2str client received (its status line), counted from a pause of
the stream before the first round to one after the last; each must equal the bytes sent then.
CPU times are those of each process's threads on the CPU (in ns, from schedstat).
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
import statistics
import subprocess
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TICK = os.sysconf("SC_CLK_TCK")
# How long the stream pauses before the first round and after the last, so that every byte in
# flight arrives and both sides have reported their counts again (str2str every 5 s).
SETTLE_S = 7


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


def thread_ns(pid):
    """The time on the CPU of each thread of the process, in ns."""
    times = {}
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                times[path] = int(f.read().split()[0])
        except (OSError, ValueError):
            pass
    return times


def cpu_delta(s0, s1, key):
    """CPU seconds of a process between two samples: from its threads' times in ns (a thread that
    started in between counts whole), or from its clock ticks when a thread ended in between."""
    t0, t1 = s0[key + "_ns"], s1[key + "_ns"]
    if set(t0) <= set(t1):
        return sum(t1[k] - t0.get(k, 0) for k in t1) / 1e9
    return s1[key] - s0[key]


def host_program(path):
    """The druv-host program that --host names: the program itself or a build folder."""
    program = os.path.join(path, "host", "druv-host") if os.path.isdir(path) else path
    if not os.access(program, os.X_OK):
        raise SystemExit("no druv-host program at %s" % program)
    return os.path.abspath(program)


class Host:
    def __init__(self, program, root):
        self.root = root
        self.out = open(root + ".out", "wb")
        self.proc = subprocess.Popen([program, "--root", root], stdout=self.out, stderr=subprocess.STDOUT)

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
        ask("PQDUQ,RTD,0,4", "ACK,RTD,0", 10),
    ])
    return fd, ok, seen


class Counter(threading.Thread):
    """Reads the byte count that a peer reports in its own lines on fd, keeping the last one."""

    def __init__(self, fd, pattern):
        super().__init__(daemon=True)
        self.fd = fd
        self.pattern = re.compile(pattern)
        self.count = 0
        self.running = True

    def run(self):
        tail = b""
        while self.running:
            try:
                if not select.select([self.fd], [], [], 0.5)[0]:
                    continue
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            tail = (tail + data)[-4096:]
            found = self.pattern.findall(tail)
            if found:
                self.count = int(found[-1])


def rover_counter(fd):
    """The rover's traffic counter: the bytes it wrote to the board, from its RTD lines."""
    return Counter(fd, rb"\$PQDUR,RTD,\d+,-?\d+,1,-?\d+,(\d+),0")


class Rover:
    """One druv-host under test: its idle host and its rover host with the rover's counter."""

    def __init__(self, path, work, n):
        self.label = os.path.relpath(path, REPO) if os.path.abspath(path).startswith(REPO) else path
        program = host_program(path)
        self.idle = Host(program, "%s/idle%d" % (work, n))
        self.rover = Host(program, "%s/rover%d" % (work, n))
        self.fd = None
        self.counter = None


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", action="append", default=[])
    ap.add_argument("--idle", type=int, default=1800)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--slow", type=int, default=60)
    ap.add_argument("--fast", type=int, default=600)
    ap.add_argument("--slow-rate", type=int, default=10000)
    ap.add_argument("--fast-rate", type=int, default=1000000)
    a = ap.parse_args()
    paths = a.host or [os.path.join(REPO, "build", "default")]
    for path in paths:
        host_program(path)
    work = tempfile.mkdtemp(prefix="druv-soak-")
    in_port, caster_port = free_port(), free_port()
    caster = subprocess.Popen(["str2str", "-in", "tcpsvr://:%d" % in_port,
                               "-out", "ntripc://user:pass@:%d/MNT1" % caster_port],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    rovers = []
    others = []
    try:
        for n, path in enumerate(paths):
            rovers.append(Rover(path, work, n))
        for r in rovers:
            assert r.idle.wait_ready() and r.rover.wait_ready(), "a host of %s did not get ready" % r.label
        feeder = Feeder(in_port)
        feeder.rate = a.slow_rate
        feeder.start()
        for r in rovers:
            r.fd, ok, seen = connect_rover(r.rover.root, caster_port)
            assert ok, "the rover of %s did not connect: %r" % (r.label, seen[-400:])
            r.counter = rover_counter(r.fd)
            r.counter.start()
        client = subprocess.Popen(["str2str", "-in", "ntrip://user:pass@127.0.0.1:%d/MNT1" % caster_port],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        others.append(client)
        # str2str's status line: "... [CC---]      40000 B   79641 bps ..."
        client_counter = Counter(client.stderr.fileno(), rb"\]\s+(\d+) B ")
        client_counter.start()
        time.sleep(5)
        t0 = time.time()
        samples = []

        def sample(phase):
            s = dict(t=time.time() - t0, phase=phase, sent=feeder.sent, str2str_cpu=cpu_s(client.pid),
                     str2str_cpu_ns=thread_ns(client.pid), str2str_bytes=client_counter.count)
            for n, r in enumerate(rovers):
                s.update({"idle_rss%d" % n: rss_kb(r.idle.proc.pid), "rover_rss%d" % n: rss_kb(r.rover.proc.pid),
                          "idle_cpu%d" % n: cpu_s(r.idle.proc.pid), "rover_cpu%d" % n: cpu_s(r.rover.proc.pid),
                          "idle_cpu%d_ns" % n: thread_ns(r.idle.proc.pid),
                          "rover_cpu%d_ns" % n: thread_ns(r.rover.proc.pid),
                          "idle_log%d" % n: r.idle.log_bytes(), "rover_log%d" % n: r.rover.log_bytes(),
                          "idle_led%d" % n: r.idle.led_lines(), "rover_led%d" % n: r.rover.led_lines(),
                          "rover_bytes%d" % n: r.counter.count})
            samples.append(s)
            print("%6.0f s %-5s sent %8.1f MB" % (s["t"], phase, s["sent"] / 1e6) + "".join(
                "  [%s] RSS idle %6d kB rover %6d kB  log idle %8d rover %8d  LED lines idle %d rover %d" %
                (r.label, s["idle_rss%d" % n], s["rover_rss%d" % n], s["idle_log%d" % n], s["rover_log%d" % n],
                 s["idle_led%d" % n], s["rover_led%d" % n]) for n, r in enumerate(rovers)), flush=True)
            return s

        def pause(phase):
            feeder.rate = 0
            time.sleep(SETTLE_S)
            return sample(phase)

        first = pause("pause")
        phases = []
        for _ in range(a.rounds):
            phases += [("slow", a.slow_rate, a.slow), ("fast", a.fast_rate, a.fast)]
        marks = []
        for name, rate, seconds in phases:
            feeder.rate = rate
            time.sleep(2)
            start = sample(name)
            end_at = time.time() + seconds
            while time.time() < end_at:
                time.sleep(min(10, max(0, end_at - time.time())))
                sample(name)
            marks.append((name, rate, start, samples[-1]))
        last = pause("pause")
        while time.time() - t0 < a.idle:
            time.sleep(min(10, max(0, a.idle - (time.time() - t0))))
            sample("idle")

        print("\nCPU per relayed MB (same stream, one run; s/MB of the bytes sent in the round):")
        print("  %-5s %9s %5s %8s  %-22s %9s %9s %7s %11s %12s" % (
            "round", "rate B/s", "s", "MB sent", "druv-host", "s/MB", "above idle", "ratio", "str2str s/MB",
            "ticks ratio"))
        per = {}
        for i, (name, rate, s0, s1) in enumerate(marks):
            mb = (s1["sent"] - s0["sent"]) / 1e6
            secs = s1["t"] - s0["t"]
            other = cpu_delta(s0, s1, "str2str_cpu") / mb
            other_ticks = s1["str2str_cpu"] - s0["str2str_cpu"]
            for n, r in enumerate(rovers):
                idle_rate = cpu_delta(s0, s1, "idle_cpu%d" % n) / secs
                host = cpu_delta(s0, s1, "rover_cpu%d" % n) / mb
                above = host - idle_rate * secs / mb
                host_ticks = s1["rover_cpu%d" % n] - s0["rover_cpu%d" % n]
                per.setdefault((name, rate, n), []).append((host, other, above))
                # The same ratio from the processes' clock ticks, a coarse cross-check.
                print("  %-5s %9.0f %5.0f %8.2f  %-22s %9.4f %9.4f %6.2fx %11.4f %11.2fx" % (
                    "%d %s" % (i // 2 + 1, name), mb * 1e6 / secs, secs, mb, r.label, host, above,
                    host / other if other else float("inf"), other,
                    host_ticks / other_ticks if other_ticks else float("inf")))
        print("\nMedians over the rounds:")
        for (name, rate, n), values in per.items():
            host = median([v[0] for v in values])
            other = median([v[1] for v in values])
            print("  %-4s %8d B/s, %d rounds  %-22s druv-host %.4f s/MB (above idle %.4f), str2str %.4f s/MB, "
                  "ratio %.2fx (median of the round ratios %.2fx)" % (
                      name, rate, len(values), rovers[n].label, host, median([v[2] for v in values]), other,
                      host / other if other else float("inf"),
                      median([v[0] / v[1] for v in values if v[1]])))
        sent = last["sent"] - first["sent"]
        print("\nBytes from the pause before the first round to the one after the last: sent %d" % sent)
        print("  str2str client received %d%s" % (last["str2str_bytes"] - first["str2str_bytes"],
              "" if last["str2str_bytes"] - first["str2str_bytes"] == sent else "  (NOT every byte)"))
        for n, r in enumerate(rovers):
            got = last["rover_bytes%d" % n] - first["rover_bytes%d" % n]
            print("  [%s] druv-host wrote to the board %d%s" % (r.label, got, "" if got == sent else "  (NOT every byte)"))
        end = samples[-1]
        for n, r in enumerate(rovers):
            print("  [%s] idle host's CPU over the run: %.2f %% of a core" % (
                r.label, 100.0 * cpu_delta(samples[0], end, "idle_cpu%d" % n) / (end["t"] - samples[0]["t"])))
            for who in ("idle", "rover"):
                after = [s["%s_rss%d" % (who, n)] for s in samples if s["t"] >= 60]
                if after:
                    print("  [%s] %-5s RSS after the first minute: %d to %d kB (spread %d kB)" %
                          (r.label, who, min(after), max(after), max(after) - min(after)))
            print("  [%s] logs: idle %s, rover %s" % (r.label, r.idle.log_sizes(), r.rover.log_sizes()))
            print("  [%s] LED lines: idle %d, rover %d" % (r.label, end["idle_led%d" % n], end["rover_led%d" % n]))
            with open(r.rover.root + "/druv.log", "rb") as f:
                reports = [l for l in f.read().split(b"\n") if b"NTRIP" in l or b"103" in l]
            print("  [%s] rover's NTRIP lines: %d, the last: %r" % (r.label, len(reports), reports[-1:] and reports[-1][:160]))
    finally:
        for p in others:
            p.terminate()
            p.wait()
        for r in rovers:
            if r.counter is not None:
                r.counter.running = False
            if r.fd is not None:
                os.close(r.fd)
            r.idle.stop()
            r.rover.stop()
        caster.terminate()
        caster.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
