"""pyvisa-py's side of the VXI-11 round trip: COUNT `*IDN?` queries on a
TCPIP INSTR session, after a few untimed ones. Prints "<exchanges per second>
<CPU microseconds per exchange>" for the timed loop only.

    /usr/bin/python3 vxi11_pyvisa.py RESOURCE COUNT
"""
import sys
import time

import pyvisa


def main():
    resource, count = sys.argv[1], int(sys.argv[2])
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource)
    inst.read_termination = "\r"
    inst.write_termination = ""
    inst.timeout = 2000
    for _ in range(20):
        inst.query("*IDN?")
    start, cpu = time.perf_counter(), time.process_time()
    for _ in range(count):
        inst.query("*IDN?")
    seconds, cpu = time.perf_counter() - start, time.process_time() - cpu
    print("%.0f %.1f" % (count / seconds, cpu * 1e6 / count))
    inst.close()
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
