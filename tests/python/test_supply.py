"""The korvel Python package against qrv-sim over loopback TCP and a
pseudo-terminal: the exact lines each call sends, the exception of each kind
of failure, the session's lifetime."""
from __future__ import annotations

import json
import math
import os
import socket
import subprocess
import unittest

from korvel import ArgumentError, InstrumentError, KorvelError, LinkError, Supply
from korvel import _model as M
from korvel import supply as S
from sim_process import Sim

OPENING = "SYST0:NET:TERM 1\r"
VI_ERROR_TMO = -1073807339
VI_ERROR_RSRC_NFOUND = -1073807343
VI_ERROR_INV_RSRC_NAME = -1073807342
VI_ERROR_CONN_LOST = -1073807194
VI_ERROR_PARAMETER2 = -1074003966
VI_ERROR_PARAMETER3 = -1074003965


def _set(name, value):
    return lambda s: setattr(s, name, value)


def _get(name):
    return lambda s: getattr(s, name)


LINES = [
    ("identity", _get("identity"), ["*IDN?"], "Valdring, QRV100-150, SN123456, 1.01, 1.01"),
    ("set voltage", _set("voltage", 12.5), ["SOURCE:VOLTAGE 12.500000", "SYSTEM:ERROR?"], None),
    ("set current", _set("current", 2), ["SOURCE:CURRENT 2.000000", "SYSTEM:ERROR?"], None),
    ("set ovp", _set("ovp", 14), ["SOURCE:VOLTAGE:PROTECTION 14.000000", "SYSTEM:ERROR?"], None),
    ("output on", _set("output", True), ["OUTPUT:STATE 1", "SYSTEM:ERROR?"], None),
    ("set limits", _set("limits", (20, 5)),
     ["SOURCE:VOLTAGE:LIMIT 20.000000", "SOURCE:CURRENT:LIMIT 5.000000", "SYSTEM:ERROR?"], None),
    ("protection volt", _set("protection_mode", "volt"),
     ["OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66", "SYSTEM:ERROR?"], None),
    ("description", _set("description", "Bench 3"), ["SYST:NET:DESC Bench 3", "SYSTEM:ERROR?"], None),
    ("get voltage", _get("voltage"), ["SOURCE:VOLTAGE?"], 0.0),
    ("get output", _get("output"), ["OUTPUT:STATE?"], False),
    ("get mode", _get("mode"), ["STATUS:PROTECTION:CONDITION?"], "CV"),
    ("get limits", _get("limits"), ["SOURCE:VOLTAGE:LIMIT?", "SOURCE:CURRENT:LIMIT?"], (100.0, 150.0)),
    ("measured current", _get("measured_current"), ["MEASURE:CURRENT?"], 0.0),
    ("errors", lambda s: s.errors(), ["SYSTEM:ERROR?"], []),
    ("ramp from to", lambda s: s.ramp_voltage(0, 12, seconds=5),
     ["SOURCE:VOLTAGE 0.000000", "SYSTEM:ERROR?", "SOURCE:VOLTAGE:RAMP 12.000000 5.000000", "SYSTEM:ERROR?"], None),
    ("ramp triggered", lambda s: s.ramp_current(3, seconds=2, triggered=True),
     ["SOURCE:CURRENT:RAMP:TRIGGERED 3.000000 2.000000", "SYSTEM:ERROR?"], None),
    ("trigger", lambda s: s.trigger(), ["TRIGGER:TYPE 3", "SYSTEM:ERROR?"], None),
    ("trigger ramp", lambda s: s.trigger("ramp"), ["TRIGGER:RAMP", "SYSTEM:ERROR?"], None),
    ("abort", lambda s: s.abort(), ["TRIGGER:ABORT", "SYSTEM:ERROR?"], None),
    ("own line", lambda s: s.send("OUTP:STAT 1"), ["OUTP:STAT 1", "SYSTEM:ERROR?"], None),
    ("own query", lambda s: s.query("*IDN?"), ["*IDN?"], "Valdring, QRV100-150, SN123456, 1.01, 1.01"),
]


def closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Lines(unittest.TestCase):
    def check_link(self, pty: bool) -> None:
        for name, call, lines, result in LINES:
            with self.subTest(name), Sim(pty=pty) as sim:
                resource = sim.serial_resource if pty else sim.tcp_resource
                with Supply(resource) as supply:
                    self.assertEqual(call(supply), result)
                expected = [line + "\r" for line in lines]
                self.assertEqual(sim.log(len(expected) + 1), [OPENING] + expected)

    def test_each_call_sends_exactly_its_lines_over_tcp(self) -> None:
        self.check_link(pty=False)

    def test_each_call_sends_exactly_its_lines_over_a_pty(self) -> None:
        self.check_link(pty=True)

    def test_a_setting_reads_back_as_set(self) -> None:
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            supply.voltage = 5
            supply.output = True
            self.assertEqual((supply.voltage, supply.output), (5.0, True))
            # 5 V into the simulator's 10 ohm load.
            self.assertEqual((supply.measured_voltage, supply.measured_current, supply.mode), (5.0, 0.5, "CV"))

    @unittest.skipUnless(os.environ.get("KORVEL_TOOL"), "KORVEL_TOOL names the korvel tool")
    def test_status_matches_the_tools_json(self) -> None:
        with Sim() as sim:
            with Supply(sim.tcp_resource) as supply:
                supply.voltage = 7.25
                mine = supply.status()
            tool = subprocess.run([os.environ["KORVEL_TOOL"], "-r", sim.tcp_resource, "--json", "status"],
                                  capture_output=True, text=True, timeout=30)
            self.assertEqual(tool.returncode, 0, tool.stderr)
            self.assertEqual(mine, json.loads(tool.stdout))


class Failures(unittest.TestCase):
    def test_resources_that_cannot_be_opened(self) -> None:
        cases = [
            ("TCPIP0::127.0.0.1::%d::SOCKET" % closed_port(), LinkError, VI_ERROR_RSRC_NFOUND),
            ("ASRL/dev/korvel-no-such-port::INSTR", LinkError, VI_ERROR_RSRC_NFOUND),
            ("NOSUCH0::1::INSTR", ArgumentError, VI_ERROR_INV_RSRC_NAME),
        ]
        for resource, kind, status in cases:
            with self.subTest(resource), self.assertRaises(kind) as caught:
                Supply(resource)
            self.assertEqual(caught.exception.status, status)
            self.assertTrue(caught.exception.description)

    def test_a_silent_supply_times_out(self) -> None:
        for pty in (False, True):
            with self.subTest(pty=pty), Sim(pty=pty) as sim:
                sim.fault("SILENT")
                with Supply(sim.serial_resource if pty else sim.tcp_resource, timeout=0.3) as supply:
                    with self.assertRaises(LinkError) as caught:
                        supply.voltage
                self.assertEqual(caught.exception.status, VI_ERROR_TMO)
                self.assertIn("timeout expired", caught.exception.description)

    def test_a_supply_that_hangs_up(self) -> None:
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            sim.fault("DROP MATCH SOURCE")
            with self.assertRaises(LinkError) as caught:
                supply.voltage
            self.assertEqual(caught.exception.status, VI_ERROR_CONN_LOST)
            self.assertIn("connection was lost", caught.exception.description)

    def test_refused_arguments_send_nothing(self) -> None:
        cases = [
            (_set("voltage", math.nan), VI_ERROR_PARAMETER2),
            (_set("current", math.inf), VI_ERROR_PARAMETER2),
            (_set("limits", (20, -math.inf)), VI_ERROR_PARAMETER3),
            (lambda s: s.ramp_voltage(12, seconds=math.nan), VI_ERROR_PARAMETER3),
            (_set("description", "a;*RST"), VI_ERROR_PARAMETER3),
            (_set("voltage_averaging", 40000), VI_ERROR_PARAMETER2),
            (_set("protection_mode", "odd"), VI_ERROR_PARAMETER2),
            (lambda s: s.send("VOLT 1;*RST"), VI_ERROR_PARAMETER2),
            (lambda s: s.query("*IDN?\n*RST"), VI_ERROR_PARAMETER2),
            (lambda s: s.send(""), VI_ERROR_PARAMETER2),
        ]
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            sim.clear_log()
            for call, status in cases:
                with self.subTest(status=status), self.assertRaises(ArgumentError) as caught:
                    call(supply)
                self.assertEqual(caught.exception.status, status)
                self.assertIsInstance(caught.exception, ValueError)
            with self.assertRaises(ArgumentError):
                supply.trigger("later")
            self.assertEqual(sim.log(), [])

    def test_the_supplys_errors_are_raised(self) -> None:
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            with self.assertRaises(InstrumentError) as caught:
                supply.voltage = 200
            self.assertEqual(caught.exception.errors, [(-222, "Data out of range")])
            self.assertEqual((caught.exception.status, caught.exception.description), (-222, "Data out of range"))
            self.assertEqual(supply.errors(), [])  # read out, not left behind

    def test_errors_are_left_alone_when_not_checked(self) -> None:
        with Sim() as sim, Supply(sim.tcp_resource, check_errors=False) as supply:
            supply.voltage = 200
            self.assertEqual(supply.errors(), [(-222, "Data out of range")])


def _is(value: object, declared: str) -> bool:
    """Whether ``value`` is of the type a declaration writes, exactly (a
    bool is no int here)."""
    if declared.startswith("tuple["):
        parts = declared[len("tuple["):-1].split(", ")
        return type(value) is tuple and len(value) == len(parts) and all(map(_is, value, parts))
    return type(value).__name__ == declared


class Readings(unittest.TestCase):
    # Every property the library's table gives a Python name, with the type
    # users rely on and, where the test sets it or the simulator fixes it,
    # its value.
    EXPECTED = {
        "identity": ("str", "Valdring, QRV100-150, SN123456, 1.01, 1.01"),
        "revisions": ("tuple[str, str]", None),
        "voltage": ("float", 12.5),
        "current": ("float", 2.0),
        "ovp": ("float", None),
        "output": ("bool", True),
        "limits": ("tuple[float, float]", (20.0, 5.0)),
        "protection_delay": ("float", None),
        "voltage_averaging": ("int", 4),
        "current_averaging": ("int", None),
        "protection_mode": ("str", "curr"),
        "power_on": ("tuple[float, float, float]", (5.0, 2.5, 6.0)),
        "description": ("str", "Bench 3"),
        "measured_voltage": ("float", None),
        "measured_current": ("float", None),
        "mode": ("str", None),
        "ratings": ("tuple[float, float]", (100.0, 150.0)),
        "status_byte": ("Register", None),
        "standard_event": ("Register", None),
        "protection_event": ("Register", None),
        "protection_condition": ("Register", None),
    }

    def test_each_reading_of_the_table_has_its_type_and_value(self) -> None:
        table = {q.attribute: q for q in M.QUANTITIES.values() if q.attribute}
        self.assertEqual(set(self.EXPECTED), set(table))
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            supply.limits = [20, 5]  # any sequence of two
            supply.voltage, supply.current, supply.output = 12.5, "2", "on"
            supply.protection_mode = "curr"
            supply.voltage_averaging = 4
            supply.power_on = (5, 2.5, 6)
            supply.description = "Bench 3"
            for name, (declared, value) in self.EXPECTED.items():
                with self.subTest(name):
                    read = getattr(supply, name)
                    self.assertTrue(_is(read, declared), "%r is no %s" % (read, declared))
                    if value is not None:
                        self.assertEqual(read, value)
                    self.assertEqual(getattr(Supply, name).fset is not None, table[name].settable)
            byte = supply.status_byte  # the value with the text the driver writes for it
            self.assertTrue(byte.text.startswith("%02X" % byte.value), byte)

    def test_a_declaration_the_table_disagrees_with_fails_the_import(self) -> None:
        def voltage(self) -> int: ...

        def measured_voltage(self) -> float: ...

        def no_such_reading(self) -> float: ...

        for declaration in (voltage, no_such_reading):
            with self.subTest(declaration.__name__), self.assertRaises(ImportError):
                S._TableProperty.declared(declaration)
        read_only = S._TableProperty.declared(measured_voltage)
        with self.assertRaises(ImportError):
            read_only.setter(measured_voltage)


class Session(unittest.TestCase):
    def test_the_context_manager_closes_on_every_way_out(self) -> None:
        with Sim() as sim:
            with self.assertRaises(InstrumentError):
                with Supply(sim.tcp_resource) as supply:
                    supply.voltage = 200
            self.assertTrue(supply.closed)
            with self.assertRaises(KorvelError):
                supply.voltage
            # The lock went with the session: a new one works at once.
            with Supply(sim.tcp_resource) as again:
                self.assertEqual(again.mode, "CV")

    def test_the_resource_may_come_from_the_environment(self) -> None:
        with Sim() as sim:
            os.environ["KORVEL_RESOURCE"] = sim.tcp_resource
            try:
                with Supply() as supply:
                    self.assertEqual(supply.current, 150.0)
            finally:
                del os.environ["KORVEL_RESOURCE"]


if __name__ == "__main__":
    unittest.main()
