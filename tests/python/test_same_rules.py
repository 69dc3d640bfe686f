"""The cross-client table (tests/clients/same_rules_cases.json) through
Supply.set: each case accepted or refused as the table says, with the lines
it names at the supply and no others."""
from __future__ import annotations

import json
import os
import unittest

from korvel import ArgumentError, InstrumentError, Supply
from sim_process import Sim

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "clients", "same_rules_cases.json")


def _commands(records: list[str]) -> list[str]:
    """The case's commands as the table counts them: no queries, no opening
    terminator line, no line end."""
    lines = [record.rstrip("\r\n") for record in records]
    return [line for line in lines if "?" not in line and line != "SYST0:NET:TERM 1"]


class SameRules(unittest.TestCase):
    def test_the_package_judges_each_case_as_the_table_says(self) -> None:
        with open(CASES, encoding="utf-8") as file:
            cases = json.load(file)["cases"]
        with Sim() as sim, Supply(sim.tcp_resource) as supply:
            for case in cases:
                with self.subTest(case["quantity"], values=case["values"]):
                    sim.clear_log()
                    try:
                        supply.set(case["quantity"], *case["values"])
                        outcome = "accepted"
                    except ArgumentError:
                        outcome = "argument"
                    except InstrumentError:
                        outcome = "instrument"
                    self.assertEqual(outcome, case["outcome"])
                    self.assertEqual(_commands(sim.log()), case["lines"])


if __name__ == "__main__":
    unittest.main()
