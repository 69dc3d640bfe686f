"""One Supply shared by several threads: every reply reaches the call that
asked for it, over a real link to qrv-sim."""
from __future__ import annotations

import threading
import unittest

from korvel import Supply
from sim_process import Sim

IDENTITY = "Valdring, QRV100-150, SN123456, 1.01, 1.01"
ROUNDS = 200
# Bounds a wait that only a fault would make long; never reached otherwise.
JOIN_SECONDS = 120


def _identity(supply: Supply, i: int):
    return supply.identity, IDENTITY


def _voltage(supply: Supply, i: int):
    # Only this thread sets the voltage: it reads back what it set. The
    # setting is a group of its own (the command and its error check).
    volts = float(i % 50) + 0.5
    supply.voltage = volts
    return supply.voltage, volts


def _limits(supply: Supply, i: int):
    return supply.limits, (100.0, 150.0)


def _errors(supply: Supply, i: int):
    return supply.errors(), []


class SharedSupply(unittest.TestCase):
    maxDiff = None

    def test_threads_never_get_each_others_replies(self) -> None:
        for pty in (False, True):
            with self.subTest(pty=pty), Sim(pty=pty) as sim:
                with Supply(sim.serial_resource if pty else sim.tcp_resource) as supply:
                    self.hammer(supply, [_identity, _voltage, _limits, _errors])

    def hammer(self, supply: Supply, workers) -> None:
        start = threading.Barrier(len(workers))
        wrong = {worker.__name__: [] for worker in workers}

        def run(worker) -> None:
            found = wrong[worker.__name__]
            try:
                start.wait(JOIN_SECONDS)
                for i in range(ROUNDS):
                    got, expected = worker(supply, i)
                    if got != expected:
                        found.append((i, got, expected))
            except Exception as e:  # reported below, with the thread's name
                found.append(repr(e))

        threads = [threading.Thread(target=run, args=(worker,), name=worker.__name__) for worker in workers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(JOIN_SECONDS)
        self.assertEqual([thread.name for thread in threads if thread.is_alive()], [])
        self.assertEqual({name: found[:5] for name, found in wrong.items()}, {name: [] for name in wrong})


if __name__ == "__main__":
    unittest.main()
