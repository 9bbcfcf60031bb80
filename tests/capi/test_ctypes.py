"""The C interface from Python's ctypes, standard library only.

    /usr/bin/python3 test_ctypes.py LIBQXDATAREADER QXDEMO

Writes the demo recording with qxdemo, opens it through the shared library
and reads the channel "Supply voltage"; the expected values follow the demo's
description of that channel (stored as counts of 0.001 V). It is also the
example of a binding for other languages.
"""
import ctypes
import math
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

LIBRARY = None
QXDEMO = None


class QXFileInfo(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("sample_rate", ctypes.c_double),
                ("start_store_time", ctypes.c_double),
                ("duration", ctypes.c_double)]


class QXChannel(ctypes.Structure):
    _pack_ = 4
    _fields_ = [("index", ctypes.c_int32),
                ("name", ctypes.c_char * 100),
                ("unit", ctypes.c_char * 20),
                ("description", ctypes.c_char * 200),
                ("color", ctypes.c_uint32),
                ("array_size", ctypes.c_int32),
                ("data_type", ctypes.c_int32)]


def load(path):
    lib = ctypes.CDLL(path)
    reader = ctypes.c_void_p
    lib.qx_reader_new.restype = reader
    lib.qx_reader_new.argtypes = []
    lib.qx_reader_free.restype = None
    lib.qx_reader_free.argtypes = [reader]
    lib.qx_last_error.restype = ctypes.c_char_p
    lib.qx_last_error.argtypes = [reader]
    lib.qx_status_name.restype = ctypes.c_char_p
    lib.qx_status_name.argtypes = [ctypes.c_int]
    lib.qx_version.restype = ctypes.c_int32
    lib.qx_version.argtypes = []
    lib.qx_open_data_file.argtypes = [reader, ctypes.c_char_p, ctypes.POINTER(QXFileInfo)]
    lib.qx_close_data_file.argtypes = [reader]
    lib.qx_get_channel_list_count.argtypes = [reader, ctypes.POINTER(ctypes.c_int)]
    lib.qx_get_channel_list.argtypes = [reader, ctypes.POINTER(QXChannel)]
    lib.qx_get_samples_count.argtypes = [reader, ctypes.c_int, ctypes.POINTER(ctypes.c_int64)]
    lib.qx_get_scaled_samples.argtypes = [reader, ctypes.c_int, ctypes.c_int64, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double)]
    return lib


class Reader:
    """A reader handle that raises on any status but 0."""

    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.qx_reader_new()
        if not self.handle:
            raise MemoryError("qx_reader_new")

    def call(self, name, *args):
        status = getattr(self.lib, name)(self.handle, *args)
        if status != 0:
            raise RuntimeError("%s: status %d (%s): %s" % (
                name, status, self.lib.qx_status_name(status).decode(),
                self.lib.qx_last_error(self.handle).decode()))

    def close(self):
        self.lib.qx_reader_free(self.handle)


def demo_counts(t):
    """Stored counts of the demo's supply voltage at time t (0.001 V each)."""
    volts = 12.6 + 0.2 * math.sin(2 * math.pi * 0.5 * t) - (0.4 if t > 55.0 else 0.0)
    return math.floor(volts / 0.001 + 0.5)


class DemoRecording(unittest.TestCase):
    def setUp(self):
        self.lib = load(LIBRARY)
        self.dir = tempfile.TemporaryDirectory()
        subprocess.run([QXDEMO, self.dir.name], check=True, stdout=subprocess.DEVNULL)
        self.reader = Reader(self.lib)

    def tearDown(self):
        self.reader.close()
        self.dir.cleanup()

    def test_reads_the_supply_voltage(self):
        r = self.reader
        info = QXFileInfo()
        r.call("qx_open_data_file", str(Path(self.dir.name) / "demo.dat").encode(), ctypes.byref(info))
        self.assertEqual(info.sample_rate, 1000.0)

        n = ctypes.c_int()
        r.call("qx_get_channel_list_count", ctypes.byref(n))
        channels = (QXChannel * n.value)()
        r.call("qx_get_channel_list", channels)
        by_name = {c.name.decode(): c for c in channels}
        supply = by_name["Supply voltage"]
        self.assertEqual(supply.unit, b"V")

        # One value every 10 positions over 30 s and 40 s of storing.
        count = ctypes.c_int64()
        r.call("qx_get_samples_count", supply.index, ctypes.byref(count))
        self.assertEqual(count.value, (30000 + 40000) // 10)

        # The first values, and the first ones of the second storing period.
        for first, start_time in ((0, 0.0), (3000, 50.0)):
            values = (ctypes.c_double * 5)()
            times = (ctypes.c_double * 5)()
            r.call("qx_get_scaled_samples", supply.index, first, 5, values, times)
            for k in range(5):
                t = start_time + 0.01 * k
                self.assertAlmostEqual(times[k], t, places=9)
                self.assertAlmostEqual(values[k], demo_counts(t) * 0.001, places=9)
        r.call("qx_close_data_file")

    def test_reports_a_missing_file(self):
        info = QXFileInfo()
        status = self.lib.qx_open_data_file(self.reader.handle, b"/nonexistent/demo.dat", ctypes.byref(info))
        self.assertEqual(status, 2)
        self.assertEqual(self.lib.qx_status_name(status), b"cannot open file")
        self.assertTrue(self.lib.qx_last_error(self.reader.handle).startswith(b"Cannot open specified file"))
        self.assertEqual(self.lib.qx_version(), 5000003)


if __name__ == "__main__":
    LIBRARY, QXDEMO = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
