"""One query as a whole process, start-up included: `korvel get volt`
against `python3 -c` with pyvisa-py doing the same query ("SOURCE:VOLTAGE?"),
both against one qrv-sim on loopback TCP. Also shown: the korvel Python
package doing it, a bare `python3 -c pass` (the interpreter's own
start-up, which no Python client can go below) and `true` (what starting
any process costs here).

The contenders take turns within each round, in an order that alternates
from round to round, so drift on a busy machine falls on all alike. Wall
time on the monotonic clock; CPU is the child's, from getrusage.

    /usr/bin/python3 bench/cli_startup.py --korvel build/bin/korvel \
        --sim build/bin/qrv-sim --library build/lib/libkorvel.so --runs 21
"""
from __future__ import annotations

import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

PYVISA = ("import pyvisa\n"
          "rm = pyvisa.ResourceManager('@py')\n"
          "i = rm.open_resource({r!r}, read_termination='\\r', write_termination='\\r')\n"
          "print(i.query('SOURCE:VOLTAGE?'))\n"
          "i.close()\n"
          "rm.close()\n")
PACKAGE = ("import korvel\n"
           "with korvel.Supply({r!r}) as s:\n"
           "    print(s.voltage)\n")


def start_sim(program: str):
    sim = subprocess.Popen([program, "--host", "127.0.0.1", "--port", "0"], stdout=subprocess.PIPE, text=True)
    port = None
    for line in sim.stdout:
        if line.startswith("TCP "):
            port = int(line.rsplit(":", 1)[1])
        if line.strip() == "READY":
            break
    if port is None:
        sim.kill()
        raise SystemExit("qrv-sim did not come up")
    return sim, "TCPIP0::127.0.0.1::%d::SOCKET" % port


def timed(command, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        raise SystemExit("%s failed: %s" % (command[0], done.stderr.decode(errors="replace")))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--korvel", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--library", help="libkorvel for the Python package (KORVEL_LIBRARY)")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--runs", type=int, default=21)
    args = parser.parse_args()

    sim, rsrc = start_sim(args.sim)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python")
    if args.library:
        env["KORVEL_LIBRARY"] = os.path.abspath(args.library)
    contenders = [
        ("`korvel get volt`", [args.korvel, "-r", rsrc, "get", "volt"]),
        ("`python3 -c` with pyvisa-py", [args.python, "-c", PYVISA.format(r=rsrc)]),
        ("`python3 -c` with the korvel package", [args.python, "-c", PACKAGE.format(r=rsrc)]),
        ("`python3 -c pass` (interpreter start-up)", [args.python, "-c", "pass"]),
        ("`true` (starting any process)", ["true"]),
    ]
    walls = {name: [] for name, _ in contenders}
    cpus = {name: [] for name, _ in contenders}
    try:
        for name, command in contenders:  # warm the page cache once
            timed(command, env)
        for round_number in range(args.runs):
            order = contenders if round_number % 2 == 0 else list(reversed(contenders))
            for name, command in order:
                wall, cpu = timed(command, env)
                walls[name].append(wall)
                cpus[name].append(cpu)
    finally:
        sim.terminate()
        sim.wait()

    korvel_name, pyvisa_name = contenders[0][0], contenders[1][0]
    korvel_ms = statistics.median(walls[korvel_name]) * 1000
    print("| one query as a process, start-up included (median of %d) | wall | CPU | wall / korvel's |" % args.runs)
    print("|---|---|---|---|")
    for name, _ in contenders:
        wall = statistics.median(walls[name]) * 1000
        cpu = statistics.median(cpus[name]) * 1000
        print("| %s | %.1f ms | %.1f ms | %.1fx |" % (name, wall, cpu, wall / korvel_ms))
    ratio = statistics.median(walls[pyvisa_name]) / statistics.median(walls[korvel_name])
    print()
    print("pyvisa-py process / korvel process: **%.1fx** (wall time, median)." % ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())
