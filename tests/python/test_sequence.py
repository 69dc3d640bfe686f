"""Supply.run_profile against qrv-sim: rows and files, the step times it
returns, refusals that name line and column, stop() from another thread,
and the failures a run can meet."""
from __future__ import annotations

import os
import tempfile
import threading
import unittest

from korvel import InstrumentError, LinkError, Supply
from korvel.sequence import ProfileError, ProfileRun
from sim_process import Sim


def settings(sim):
    """The setting lines the supply received, without line ends and reads."""
    return [line.rstrip("\r\n") for line in sim.log() if "?" not in line and not line.startswith("SYST0:NET:TERM")]


def state(sim, key):
    for pair in sim.control("SIM:STATE?").split():
        name, _, value = pair.partition("=")
        if name == key:
            return value
    raise KeyError(key)


class RunProfile(unittest.TestCase):
    def setUp(self):
        self.sim = Sim()
        self.addCleanup(self.sim.stop)
        self.supply = Supply(self.sim.tcp_resource, timeout=5)
        self.addCleanup(self.supply.close)
        self.sim.clear_log()

    def test_rows_run_in_order_and_every_step_has_its_times(self):
        heard = []
        result = self.supply.run_profile(
            [{"duration": 0.05, "volt": 5, "curr": 2.5, "output": True},
             {"duration": 0.05, "volt": 7},
             {"duration": 0.05, "volt": None, "output": False}],
            repeat=2, on_step=heard.append)
        self.assertIsInstance(result, ProfileRun)
        self.assertFalse(result.stopped)
        self.assertIsNone(result.ended_at_step)
        self.assertEqual(len(result), 6)
        self.assertEqual(heard, list(result))
        for k, step in enumerate(result):
            self.assertEqual((step.index, step.step, step.repetition, step.line), (k, k % 3, k // 3, k % 3 + 1))
            self.assertAlmostEqual(step.planned, k * 0.05, places=9)
            self.assertGreaterEqual(step.actual, step.planned)
        once = ["SOURCE:CURRENT 2.500000", "SOURCE:VOLTAGE 5.000000", "OUTPUT:STATE 1",
                "SOURCE:VOLTAGE 7.000000", "OUTPUT:STATE 0"]
        again = ["SOURCE:VOLTAGE 5.000000", "SOURCE:CURRENT 2.500000", "OUTPUT:STATE 1",
                 "SOURCE:VOLTAGE 7.000000", "OUTPUT:STATE 0"]
        self.assertEqual(settings(self.sim), once + again)

    def test_a_file_runs_as_its_rows_do(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "p.csv")
            with open(path, "w") as f:
                f.write("# one step\nduration,volt\n0.05,3\n")
            result = self.supply.run_profile(path)
        self.assertEqual([s.line for s in result], [3])
        self.assertEqual(settings(self.sim), ["SOURCE:VOLTAGE 3.000000"])

    def test_refusals_name_line_and_column_and_send_nothing(self):
        cases = [
            ("unknown column", [{"duration": 1, "volts": 3}], 0, "volts"),
            ("NaN", [{"duration": 1, "volt": 1}, {"duration": 1, "volt": float("nan")}], 2, "volt"),
            ("negative duration", [{"duration": -1, "volt": 1}], 1, "duration"),
            ("over the rating", [{"duration": 1, "curr": 1000}], 1, "curr"),
            ("no rows", [], 0, ""),
        ]
        for name, rows, line, column in cases:
            with self.subTest(name):
                with self.assertRaises(ProfileError) as caught:
                    self.supply.run_profile(rows)
                self.assertEqual((caught.exception.line, caught.exception.column), (line, column))
        with self.assertRaises(ProfileError) as caught:
            self.supply.run_profile("/nonexistent/profile.csv")
        self.assertEqual(caught.exception.line, 0)
        self.assertEqual(settings(self.sim), [])

    def test_stop_from_another_thread_ends_the_run_and_switches_off_unless_held(self):
        for hold in (False, True):
            with self.subTest(hold=hold):
                started = threading.Event()

                def on_step(step):
                    if step.index == 1:
                        started.set()

                stopper = threading.Thread(target=lambda: started.wait(30) and self.supply.stop())
                stopper.start()
                result = self.supply.run_profile(
                    [{"duration": 0.05, "volt": 3, "output": "on"}, {"duration": 60, "volt": 4},
                     {"duration": 60, "volt": 5}], hold=hold, on_step=on_step)
                stopper.join()
                self.assertTrue(result.stopped)
                self.assertEqual(result.ended_at_step, 1)
                self.assertEqual(result.output_off, not hold)
                self.assertIsNone(result[2].actual)
                self.assertEqual(state(self.sim, "output"), "1" if hold else "0")
                self.assertEqual(state(self.sim, "volts"), "4")
        # Nothing runs now: stop() is harmless and the supply answers again.
        self.supply.stop()
        self.assertEqual(self.supply.voltage, 4.0)

    def test_an_instrument_error_and_a_lost_link_name_the_step(self):
        # Someone at another session lowers the soft limit after the check.
        other = Supply(self.sim.tcp_resource, timeout=5)
        self.addCleanup(other.close)

        def lower_limit(step):
            if step.index == 0:
                other.limits = (20, 150)

        with self.assertRaises(InstrumentError) as caught:
            self.supply.run_profile([{"duration": 0.2, "volt": 3, "output": 1}, {"duration": 0.2, "volt": 30}],
                                    on_step=lower_limit)
        self.assertEqual(caught.exception.errors[0][0], -222)
        self.assertIn("step 2 of 2 (line 2)", str(caught.exception))
        self.assertEqual(state(self.sim, "output"), "0")

        def pull_the_cable(step):
            if step.index == 0:
                self.sim.stop()

        with self.assertRaises(LinkError) as caught:
            self.supply.run_profile([{"duration": 0.2, "volt": 3}, {"duration": 0.2, "volt": 4}],
                                    on_step=pull_the_cable)
        self.assertIn("link lost at step 2 of 2 (line 2)", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
