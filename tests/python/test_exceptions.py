"""The package's exceptions carried across a pickle, as multiprocessing
carries one out of a worker: same class, status, description and text."""
from __future__ import annotations

import copy
import multiprocessing
import pickle
import socket
import time
import unittest

import korvel
from korvel import ArgumentError, InstrumentError, KorvelError, LinkError, Supply
from sim_process import Sim

VI_ERROR_TMO = -1073807339
VI_ERROR_RSRC_NFOUND = -1073807343
VI_ERROR_INV_PARAMETER = -1073807240
VI_ERROR_PARAMETER2 = -1074003966

# Long enough for a worker interpreter to start under the sanitizers; a
# result that cannot be carried back fails the test here, never hangs it.
POOL_WAIT_SECONDS = 60

SAMPLES = [
    KorvelError(VI_ERROR_INV_PARAMETER, "the session is closed"),
    LinkError(VI_ERROR_TMO, "Timeout expired before operation completed.", "voltage"),
    ArgumentError(VI_ERROR_PARAMETER2, "Parameter 2 out of range.", "sending 'VOLT 1;*RST'"),
    InstrumentError([(-222, "Data out of range"), (-100, "Command error")], "voltage"),
    InstrumentError([(-350, "Queue overflow")]),
]


def _facts(error: KorvelError) -> tuple:
    return (type(error), str(error), error.args, error.status, error.description, getattr(error, "errors", None))


class Pickling(unittest.TestCase):
    def test_every_class_survives_a_pickle_and_a_copy(self) -> None:
        for error in SAMPLES:
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                with self.subTest(type(error).__name__, protocol=protocol):
                    self.assertEqual(_facts(pickle.loads(pickle.dumps(error, protocol))), _facts(error))
            with self.subTest(type(error).__name__, copy="deep"):
                self.assertEqual(_facts(copy.deepcopy(error)), _facts(error))

    def test_the_samples_hold_every_exception_class_of_the_package(self) -> None:
        exported = {value for value in vars(korvel).values()
                    if isinstance(value, type) and issubclass(value, BaseException)}
        self.assertEqual(exported, {type(error) for error in SAMPLES})


# Run in the worker processes: module level, so that a spawned worker finds
# them by name.
def _set_voltage(resource: str, volts: float) -> None:
    with Supply(resource) as supply:
        supply.voltage = volts


def _send(resource: str, line: str) -> None:
    with Supply(resource) as supply:
        supply.send(line)


def _open(resource: str) -> None:
    Supply(resource).close()


def _read_after_close(resource: str) -> None:
    supply = Supply(resource)
    supply.close()
    supply.voltage


def _closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Workers(unittest.TestCase):
    def test_a_workers_failure_reaches_the_caller(self) -> None:
        with Sim() as sim:
            resource = sim.tcp_resource
            cases = [
                (_set_voltage, (resource, 200), InstrumentError, -222, "Data out of range"),
                (_send, (resource, "VOLT 1;*RST"), ArgumentError, VI_ERROR_PARAMETER2, None),
                (_open, ("TCPIP0::127.0.0.1::%d::SOCKET" % _closed_port(),), LinkError, VI_ERROR_RSRC_NFOUND, None),
                (_read_after_close, (resource,), KorvelError, VI_ERROR_INV_PARAMETER, "the session is closed"),
            ]
            # Spawned, not forked: a fork would copy whatever the threads of
            # this process (and the driver's) held at that moment.
            context = multiprocessing.get_context("spawn")
            deadline = time.monotonic() + POOL_WAIT_SECONDS
            with context.Pool(2) as pool:
                pending = [(case, pool.apply_async(case[0], case[1])) for case in cases]
                for (function, _, kind, status, description), result in pending:
                    with self.subTest(function.__name__):
                        with self.assertRaises(kind) as caught:
                            result.get(timeout=max(deadline - time.monotonic(), 0))
                        self.assertIs(type(caught.exception), kind)
                        self.assertEqual(caught.exception.status, status)
                        self.assertTrue(caught.exception.description)
                        if description is not None:
                            self.assertEqual(caught.exception.description, description)


if __name__ == "__main__":
    unittest.main()
