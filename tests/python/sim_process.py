"""qrv-sim started for one test: a free loopback port (and a pseudo-terminal
when asked), its control connection, and the lines it recorded."""
from __future__ import annotations

import os
import re
import select
import socket
import subprocess
import time
from typing import List, Optional

_ESCAPE = re.compile(r"\\(x[0-9A-Fa-f]{2}|.)")
_ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}


def _unescape(text: str) -> str:
    def one(match: "re.Match[str]") -> str:
        code = match.group(1)
        return chr(int(code[1:], 16)) if code.startswith("x") else _ESCAPES.get(code, code)
    return _ESCAPE.sub(one, text)


class Sim:
    """Starts $QRV_SIM; stop() (or the context manager) ends it."""

    def __init__(self, pty: bool = False, timeout: float = 5.0) -> None:
        program = os.environ.get("QRV_SIM")
        if not program:
            raise RuntimeError("QRV_SIM is not set: it must name the qrv-sim executable (ctest sets it)")
        args = [program, "--host", "127.0.0.1", "--port", "0"] + (["--pty"] if pty else [])
        self._process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.port = 0
        self.pty_path: Optional[str] = None
        deadline = time.monotonic() + timeout
        seen = b""
        while not seen.endswith(b"READY\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self._process.stdout], [], [], max(left, 0))
            chunk = os.read(self._process.stdout.fileno(), 512) if ready else b""
            if not chunk:
                self.stop()
                raise RuntimeError("qrv-sim did not come up: %r" % seen)
            seen += chunk
        for line in seen.decode().splitlines():
            if line.startswith("TCP "):
                self.port = int(line.rsplit(":", 1)[1])
            elif line.startswith("PTY "):
                self.pty_path = line[4:]
        self._control: Optional[socket.socket] = None
        self._buffer = b""

    @property
    def tcp_resource(self) -> str:
        return "TCPIP0::127.0.0.1::%d::SOCKET" % self.port

    @property
    def serial_resource(self) -> str:
        return "ASRL%s::INSTR" % self.pty_path

    def stop(self) -> None:
        if self._control is not None:
            self._control.close()
            self._control = None
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process.stdout.close()
        self._process.stderr.close()

    def __enter__(self) -> "Sim":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def _line(self, timeout: float = 10.0) -> str:
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self._control], [], [], max(left, 0))
            chunk = self._control.recv(4096) if ready else b""
            if not chunk:
                raise RuntimeError("qrv-sim did not answer on the control connection")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line.decode("latin-1")

    def control(self, line: str) -> str:
        """One control line; returns its answer (a command gets *OPC? behind
        it, so it has run when this returns)."""
        if self._control is None:
            self._control = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            self._control.sendall(b"SIM:CONTROL\n")
            if self._line() != "OK":
                raise RuntimeError("SIM:CONTROL refused")
        if "?" in line or line.upper().startswith("SIM:"):
            self._control.sendall(line.encode() + b"\n")
            return self._line()
        self._control.sendall(line.encode() + b"\n*OPC?\n")
        return self._line()

    def fault(self, request: str) -> None:
        if self.control("SIM:FAULT " + request) != "OK":
            raise RuntimeError("fault refused: " + request)

    def log(self, at_least: int = 0) -> List[str]:
        """The lines received since the last clear, each with its terminator;
        waits (in the simulator, bounded) until at least `at_least` exist."""
        count = int(self.control("SIM:LOG:WAIT %d 5000" % at_least))
        return [_unescape(self._line()) for _ in range(count)]

    def clear_log(self) -> None:
        self.control("SIM:LOG:CLEAR")
