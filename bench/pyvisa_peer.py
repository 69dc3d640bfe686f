"""The pyvisa-py peer of the round-trip benchmark.

Opens one resource with the pure-Python back end and then serves batches:
for each line "N" on standard input it does N identification queries and
answers "<seconds> <cpu seconds>" (time of the batch on the monotonic
clock, and the CPU time the peer spent on it), or "error <text>". Timing the batch here, not across the pipe, keeps the pipe's
own round trip out of the peer's figure.

    /usr/bin/python3 pyvisa_peer.py "TCPIP0::127.0.0.1::5025::SOCKET"
"""
import socket
import sys
import time

import pyvisa
from pyvisa import constants


def no_delay(inst):
    """TCP_NODELAY, as the driver and the raw client have it. pyvisa-py 0.5
    refuses to set the attribute, so the socket gets it directly then."""
    try:
        inst.set_visa_attribute(constants.VI_ATTR_TCPIP_NODELAY, True)
    except Exception:
        session = inst.visalib.sessions[inst.session]
        session.interface.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: pyvisa_peer.py RESOURCE\n")
        return 2
    rm = pyvisa.ResourceManager("@py")
    try:
        inst = rm.open_resource(sys.argv[1])
        # The driver's terminator both ways, and its default timeout.
        inst.read_termination = "\r"
        inst.write_termination = "\r"
        inst.timeout = 2000
        if sys.argv[1].upper().startswith("TCPIP"):
            no_delay(inst)
        inst.query("*IDN?")  # the first exchange pays for imports and set-up
    except Exception as e:  # the benchmark reports it and skips the peer
        print("error %s" % str(e).replace("\n", " "), flush=True)
        return 1
    print("ready", flush=True)
    for line in sys.stdin:
        count = int(line)
        try:
            start = time.perf_counter()
            cpu = time.process_time()
            for _ in range(count):
                inst.query("*IDN?")
            print("%.9f %.9f" % (time.perf_counter() - start, time.process_time() - cpu), flush=True)
        except Exception as e:
            print("error %s" % str(e).replace("\n", " "), flush=True)
    inst.close()
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
