#!/usr/bin/env python3
"""Runs the README's terminal recipes as a person would type them, each in a terminal of its own
(a pseudo-terminal): the field software on the host's cable pty, the GSM modem simulator and the
UHF radio simulator with socat. Each recipe line must stand in README.md as written; each answers
as the README says and is left with Ctrl-C. The host is started by scripts/run.sh from another
folder, with a relative --root and with a relative DRUV_ROOT, which name folders there.

    scripts/readme-recipes.py      (from anywhere; the build of scripts/run.sh is used)
"""

import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM = os.path.join(REPO, "build", "default", "sim")

HOST_RECIPE = "socat - run/device/dev/TTY3,raw,echo=0,crlf"
MODEM_RECIPE = ["build/default/sim/gsm-modem-sim --pty /tmp/modem &",
                "socat -,raw,echo=0,escape=0x03 /tmp/modem"]
RADIO_RECIPE = ["build/default/sim/uhf-radio-sim --pty /tmp/radio &",
                "socat -,raw,echo=0,escape=0x03 /tmp/radio"]

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)


class Terminal:
    """A command line run in a terminal of its own, as typed at a shell prompt."""

    def __init__(self, command, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvp("sh", ["sh", "-c", "exec " + command])
        self.seen = b""

    def type(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, text, seconds):
        end = time.time() + seconds
        while text.encode() not in self.seen and time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.seen += os.read(self.fd, 4096)
                except OSError:
                    break
        return text.encode() in self.seen

    def ended(self, seconds):
        """True when the program ended within the time (the terminal's Ctrl-C left it)."""
        end = time.time() + seconds
        while time.time() < end:
            pid, _ = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                return True
            self.read_until("\x00never", 0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return False


def in_readme(line):
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        found = line in f.read()
    check(found, "README holds: " + line)
    return found


class Program:
    """A program in the background, its output gathered, ended by its pid."""

    def __init__(self, argv, cwd, env=None):
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.seen = b""

    def read_until(self, text, seconds):
        end = time.time() + seconds
        while text.encode() not in self.seen and time.time() < end:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                self.seen += chunk
        return text.encode() in self.seen

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.proc.returncode


def simulator_recipe(recipe, readme_link, program, work, dialogue, pause):
    """The simulator in the background on a pty, socat in a terminal on the other side; the
    README's link readme_link becomes one in the work folder."""
    if not all(in_readme(line) for line in recipe):
        return
    link = os.path.join(work, program)
    sim = Program([os.path.join(SIM, program), "--pty", link], cwd=work)
    check(sim.read_until("line ", 10), program + " started on " + link)
    term = Terminal(recipe[1].replace(readme_link, link), cwd=work)
    time.sleep(pause)
    for typed, answer in dialogue:
        term.type(typed)
        check(term.read_until(answer, 5), "%s: %r answers %r" % (program, typed, answer))
    term.type("\x03")
    check(term.ended(5), program + ": Ctrl-C leaves socat")
    check(sim.stop() == 0, program + " ends on SIGINT")


def host_recipe(work):
    """druv-host by scripts/run.sh --root with a relative folder, then the field software."""
    if not in_readme(HOST_RECIPE):
        return
    caller = os.path.join(work, "caller")
    os.makedirs(caller)
    host = Program([os.path.join(REPO, "scripts", "run.sh"), "--root", "run/device"], cwd=caller)
    root = os.path.join(caller, "run", "device")
    check(host.read_until("druv-host: ready", 600), "run.sh --root run/device starts the host")
    check(("druv-host: device root " + root + "\n").encode() in host.seen,
          "a relative --root is taken from the caller's folder")
    term = Terminal(HOST_RECIPE, cwd=caller)
    time.sleep(1)
    term.type("$PQDUQ,POS,0,4*25\r")
    check(term.read_until("$PQDUR,ACK,POS,0*5B", 10), "field software: POS subscription acknowledged")
    check(term.read_until("#BESTPOSA", 5), "field software: a position a second")
    term.type("$PQDUQ,POS,0,0*21\r")
    term.type("\x03")
    check(term.ended(5), "field software: Ctrl-C leaves socat")
    check(host.stop() == 0, "druv-host ends on SIGINT")

    env = dict(os.environ, DRUV_ROOT="other/device")
    host = Program([os.path.join(REPO, "scripts", "run.sh")], cwd=caller, env=env)
    check(host.read_until("druv-host: ready", 600), "DRUV_ROOT=other/device run.sh starts the host")
    check(("druv-host: device root " + os.path.join(caller, "other", "device") + "\n").encode() in host.seen,
          "a relative DRUV_ROOT is taken from the caller's folder")
    check(host.stop() == 0, "druv-host ends on SIGINT")


def main():
    for tool in ("socat", "sh"):
        if shutil.which(tool) is None:
            print("readme-recipes: %s is missing (scripts/deps.sh installs it)" % tool)
            return 1
    work = tempfile.mkdtemp(prefix="druv-recipes-")
    try:
        simulator_recipe(MODEM_RECIPE, "/tmp/modem", "gsm-modem-sim", work,
                         [("AT+CGSN\r", "356938035643809"), ("AT+CREG?\r", "+CREG: 0,1"), ("AT+CGMR\r", "OK")], 2)
        simulator_recipe(RADIO_RECIPE, "/tmp/radio", "uhf-radio-sim", work,
                         [("+++", "NO CARRIER\r\nOK\r\n"), ("at\r", "at\r\nOK"), ("ATS131=3\r", "ATS131=3\r\nOK"),
                          ("ATA\r", "ATA\r\nOK")], 1)
        host_recipe(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("readme-recipes: %s" % ("all answered" if not failures else "%d failed" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
