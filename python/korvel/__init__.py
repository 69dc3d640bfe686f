"""korvel: a QRV programmable DC supply from Python, through libkorvel.

    from korvel import Supply

    with Supply("TCPIP0::127.0.0.1::5025::SOCKET") as supply:
        supply.voltage = 12.5
        supply.output = True
        print(supply.measured_voltage, supply.measured_current)

Failures raise KorvelError subclasses that carry the driver's status code
and its description: LinkError, ArgumentError, InstrumentError. A Supply
may be shared between threads: each call runs whole under its own lock.
"""
from .errors import ArgumentError, InstrumentError, KorvelError, LinkError
from .supply import Register, Supply

__all__ = ["Supply", "Register", "KorvelError", "LinkError", "ArgumentError", "InstrumentError"]
