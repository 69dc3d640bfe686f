"""Arguments the package refuses before anything reaches the supply, and the
spellings of on/off and of the word settings it takes: each case against
qrv-sim's record of the lines it received."""
from __future__ import annotations

import math
import unittest

from korvel import ArgumentError, Supply
from sim_process import Sim

OPENING = "SYST0:NET:TERM 1"
MARKER = "*IDN?\r"
VI_ERROR_INV_RSRC_NAME = -1073807342
VI_ERROR_INV_PARAMETER = -1073807240
VI_ERROR_PARAMETER2 = -1074003966
VI_ERROR_PARAMETER3 = -1074003965


def _set(name):
    return lambda sim, supply, value: setattr(supply, name, value)


def _open_with(option):
    def call(sim, supply, value):
        with Supply(sim.tcp_resource, **{option: value}) as own:
            own.voltage = 1
    return call


def _open_resource(sim, supply, suffix):
    Supply(sim.tcp_resource + suffix).close()


class Refusals(unittest.TestCase):
    def assert_refused_silently(self, cases) -> None:
        """Each case raises ArgumentError with its status and sends nothing:
        the one line the shared session sends after it is the first the
        simulator sees."""
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            for name, call, value, status in cases:
                with self.subTest(name, value=value):
                    sim.clear_log()
                    with self.assertRaises(ArgumentError) as caught:
                        call(sim, supply, value)
                    self.assertEqual(caught.exception.status, status)
                    supply.identity
                    self.assertEqual(sim.log(1), [MARKER])

    def test_a_nul_or_a_character_beyond_ascii_in_any_text(self) -> None:
        # A text reaches the driver as a C string: a NUL would end it there,
        # and the cut line would be sent as if it were the whole.
        texts = [
            ("send", lambda sim, s, t: s.send(t), "SOUR:VOLT 1\x005", VI_ERROR_PARAMETER2),
            ("send", lambda sim, s, t: s.send(t), "\x00", VI_ERROR_PARAMETER2),
            ("send", lambda sim, s, t: s.send(t), "SOUR:VOLT 1\u00b5", VI_ERROR_PARAMETER2),
            ("send", lambda sim, s, t: s.send(t), b"SOUR:VOLT 1", VI_ERROR_PARAMETER2),
            ("query", lambda sim, s, t: s.query(t), "*IDN?\x00*RST", VI_ERROR_PARAMETER2),
            ("query", lambda sim, s, t: s.query(t), "*IDN?\u2028", VI_ERROR_PARAMETER2),
            ("description", _set("description"), "x\x00;*RST", VI_ERROR_PARAMETER3),
            ("description", _set("description"), "Bench \u00e9", VI_ERROR_PARAMETER3),
            ("description", _set("description"), None, VI_ERROR_PARAMETER3),
            ("resource", _open_resource, "\x00", VI_ERROR_INV_RSRC_NAME),
            ("resource", _open_resource, "\x00junk", VI_ERROR_INV_RSRC_NAME),
            ("resource", _open_resource, "\u00e9", VI_ERROR_INV_RSRC_NAME),
            ("protection mode", _set("protection_mode"), "volt\x00", VI_ERROR_PARAMETER2),
            ("trigger", lambda sim, s, t: s.trigger(t), "both\x00", VI_ERROR_INV_PARAMETER),
        ]
        self.assert_refused_silently(texts)

    def test_anything_but_a_switch_where_on_or_off_is_wanted(self) -> None:
        # The output's switch is the driver's second argument; the other two
        # are the package's own.
        switches = [
            ("output", _set("output"), VI_ERROR_PARAMETER2),
            ("triggered", lambda sim, s, v: s.ramp_voltage(3, seconds=2, triggered=v), VI_ERROR_INV_PARAMETER),
            ("check_errors", _open_with("check_errors"), VI_ERROR_INV_PARAMETER),
            ("check_errors later", _set("check_errors"), VI_ERROR_INV_PARAMETER),
        ]
        refused = ["off ", " on", "onn", "", "2", "enable", "o\x00n", "\u00f6n", b"on", 2, -1, 0.5, 1.0, math.nan,
                   None, [], (), {}]
        self.assert_refused_silently(
            [(name, call, value, status) for name, call, status in switches for value in refused])

    def test_anything_but_one_of_its_words_where_a_word_is_wanted(self) -> None:
        words = [
            ("protection mode", _set("protection_mode"), VI_ERROR_PARAMETER2),
            ("trigger", lambda sim, s, w: s.trigger(w), VI_ERROR_INV_PARAMETER),
        ]
        refused = ["", "odd", "volt ", " curr", "vol", "normall", True, 1, None, ["volt"], b"volt"]
        self.assert_refused_silently([(name, call, word, status) for name, call, status in words for word in refused])

    def test_numbers_written_as_text_follow_the_librarys_grammar(self) -> None:
        # Python's own float() would take " 5", "1_0" and "infinity": a
        # ramp's numbers given as text are judged as a setting's are.
        refused = [" 5", "5 ", "1_0", "infinity", "0x10", "\u0665"]
        cases = [("ramp time", lambda sim, s, t: s.ramp_voltage(3, seconds=t), text, VI_ERROR_PARAMETER3)
                 for text in refused]
        cases += [("ramp target", lambda sim, s, t: s.ramp_voltage(t, seconds=2), text, VI_ERROR_PARAMETER2)
                  for text in refused]
        # Nor is a text a pair of values.
        cases.append(("limits", _set("limits"), "12", VI_ERROR_INV_PARAMETER))
        self.assert_refused_silently(cases)

    def test_a_timeout_the_link_cannot_hold(self) -> None:
        # In milliseconds the link holds 32 bits: about 49.7 days.
        timeouts = [5e6, math.inf, math.nan, 0, -1, "5", b"5", []]
        self.assert_refused_silently([("timeout", _open_with("timeout"), value, VI_ERROR_INV_PARAMETER)
                                      for value in timeouts])


class Spellings(unittest.TestCase):
    # As the korvel tool takes them: these words in any case, or Python's
    # own True/False/1/0.
    ON = [True, 1, "on", "ON", "On", "1", "true", "True", "TRUE", "yes", "Yes"]
    OFF = [False, 0, "off", "OFF", "Off", "0", "false", "False", "no", "NO"]

    def assert_sends(self, cases) -> None:
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            for name, call, value, lines in cases:
                with self.subTest(name, value=value):
                    sim.clear_log()
                    call(sim, supply, value)
                    expected = [line + "\r" for line in lines]
                    self.assertEqual(sim.log(len(expected)), expected)

    def test_the_spellings_of_on_and_off(self) -> None:
        switches = [
            ("output", _set("output"), ["OUTPUT:STATE 1", "SYSTEM:ERROR?"], ["OUTPUT:STATE 0", "SYSTEM:ERROR?"]),
            ("triggered", lambda sim, s, v: s.ramp_voltage(3, seconds=2, triggered=v),
             ["SOURCE:VOLTAGE:RAMP:TRIGGERED 3.000000 2.000000", "SYSTEM:ERROR?"],
             ["SOURCE:VOLTAGE:RAMP 3.000000 2.000000", "SYSTEM:ERROR?"]),
            ("check_errors", _open_with("check_errors"), [OPENING, "SOURCE:VOLTAGE 1.000000", "SYSTEM:ERROR?"],
             [OPENING, "SOURCE:VOLTAGE 1.000000"]),
        ]
        cases = []
        for name, call, on_lines, off_lines in switches:
            cases += [(name, call, value, on_lines) for value in self.ON]
            cases += [(name, call, value, off_lines) for value in self.OFF]
        self.assert_sends(cases)

    def test_the_spellings_of_the_words(self) -> None:
        mode = _set("protection_mode")
        cases = [
            ("protection mode", mode, "normal", ["OUTPUT:PROTECTION:FOLD 0", "STATUS:PROTECTION:ENABLE 0", "*SRE 0"]),
            ("protection mode", mode, "Volt", ["OUTPUT:PROTECTION:FOLD 2", "STATUS:PROTECTION:ENABLE 66"]),
            ("protection mode", mode, "CURR", ["OUTPUT:PROTECTION:FOLD 1", "STATUS:PROTECTION:ENABLE 65"]),
            ("trigger", lambda sim, s, w: s.trigger(w), "VOLT", ["TRIGGER:TYPE 1"]),
            ("trigger", lambda sim, s, w: s.trigger(w), "Ramp", ["TRIGGER:RAMP"]),
        ]
        self.assert_sends([(name, call, word, lines + ["SYSTEM:ERROR?"]) for name, call, word, lines in cases])

    def test_numbers_as_text(self) -> None:
        self.assert_sends([("ramp", lambda sim, s, v: s.ramp_voltage(v, seconds=v), "2.5",
                            ["SOURCE:VOLTAGE:RAMP 2.500000 2.500000", "SYSTEM:ERROR?"])])

    def test_a_switch_reads_back_as_a_bool(self) -> None:
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            for value, state in (("on", True), ("off", False)):
                supply.output = value
                self.assertIs(supply.output, state)


if __name__ == "__main__":
    unittest.main()
