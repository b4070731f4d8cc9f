#!/usr/bin/env python3
"""The sample-buffer sections of debug snapshots as an outside reader sees them.

  sample_snapshot.py write <file> [data-record-bytes]
      A snapshot holding 50 power samples in a ring of 64 and 300 data samples
      of the expressions "3;2*4" in a ring of 200 (the oldest 100 overwritten).
      A record size other than 24 makes data that does not fit the expressions.
  sample_snapshot.py sections <file>
      Each sample section: its place, capacity, total, record size, the two
      state words and the SHA-256 of its stored bytes; then the setup text.
  sample_snapshot.py samples
      The samples the written file holds, oldest first, as the tables show them:
      "data <index> <seconds> <v0> <v1>" and "power <index> <stamp-us> <raw>".
  sample_snapshot.py csv <data.csv> <power.csv>
      Checks the two windows' exported tables (Python's csv reader) against
      those samples; prints the number of rows of each.
"""
import csv
import hashlib
import lzma
import struct
import sys

FILE_TAG = 0xC6F2A1254ABCDBCD
SAMPLES_TAG = 0xC4745ABF29951334
SETUP_TAG = 0xCFBD1334CABC62AD
LOG_TAG = 0xCFBD1254CABC62AD
TARGET_TAG = 0xCFABCD125462ABCD
TRACE_TAG = 0xCB43CDDD93231053
PROFILE_TAG = 0xCBC123CDA32102AB


def u64(v):
    return struct.pack('<Q', v)


def u32(v):
    return struct.pack('<I', v)


def power_samples():
    return [(100 + 30 * i, 20000 + (i * 37) % 500) for i in range(50)]


def data_samples():
    return [(1000 + 500 * i, float(i % 17), -3.0 * i) for i in range(300)]


def ring(records, capacity, record_size):
    """The ring's memory after writing the records in order, and the bytes written."""
    memory = bytearray(capacity * record_size)
    for i, record in enumerate(records):
        at = (i % capacity) * record_size
        memory[at:at + record_size] = record
    return bytes(memory[:min(len(records), capacity) * record_size]), len(records) * record_size


def section(capacity, total, record_size, words, stored):
    return (u64(SAMPLES_TAG) + u64(len(stored) + 32) + u64(capacity) + u64(total) + u64(record_size) +
            u32(words[0]) + u32(words[1]) + stored)


def write(path, data_record_bytes):
    info = b'Producer:\tPython'
    body = u64(FILE_TAG) + u32(len(info)) + info
    power = [struct.pack('<II', t, raw) for t, raw in power_samples()]
    stored, total = ring(power, 64, 8)
    body += section(64 * 8, total, 8, (0, 4), stored)
    setup = b'3;2*4'
    body += u64(SETUP_TAG) + u64(len(setup)) + u32(len(setup)) + setup
    data = [struct.pack('<qdd', t, a, b) + bytes(data_record_bytes - 24) for t, a, b in data_samples()]
    stored, total = ring(data, 200, data_record_bytes)
    body += section(200 * data_record_bytes, total, data_record_bytes, (0, 8), stored)
    body += u64(TARGET_TAG) + u64(4) + u32(0) + u64(0)
    raw = lzma.compress(body, format=lzma.FORMAT_RAW,
                        filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 4096, 'lc': 0, 'lp': 0, 'pb': 0}])
    open(path, 'wb').write(bytes([0]) + u32(4096) + u64(len(body)) + raw)


class Reader:
    def __init__(self, path):
        self.body = lzma.decompress(open(path, 'rb').read(), format=lzma.FORMAT_ALONE)
        self.at = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.body, self.at)
        self.at += struct.calcsize('<' + fmt)
        return v[0]

    def peek(self):
        return struct.unpack_from('<Q', self.body, self.at)[0]

    def skip_sized(self, tag):
        if self.peek() == tag:
            self.take('Q')
            size = self.take('Q')
            self.at += size

    def samples(self, name):
        if self.peek() != SAMPLES_TAG:
            return
        self.take('Q')
        size = self.take('Q')
        capacity, total, record = self.take('Q'), self.take('Q'), self.take('Q')
        words = (self.take('I'), self.take('I'))
        stored = self.body[self.at:self.at + size - 32]
        self.at += size - 32
        assert len(stored) == min(capacity, total), (name, len(stored), capacity, total)
        print(name, capacity, total, record, words[0], words[1], hashlib.sha256(stored).hexdigest())


def sections(path):
    r = Reader(path)
    assert r.take('Q') == FILE_TAG
    n = r.take('I')
    r.at += n
    r.skip_sized(TRACE_TAG)
    r.skip_sized(PROFILE_TAG)
    r.skip_sized(PROFILE_TAG)
    r.samples('power')
    if r.peek() == SETUP_TAG:
        r.take('Q')
        n = r.take('Q')
        assert r.take('I') == n
        print('setup', r.body[r.at:r.at + n].decode())
        r.at += n
        r.samples('data')


def samples():
    for i, (t, a, b) in enumerate(data_samples()[100:]):
        print('data %d %.6f %r %r' % (i, (t - 51000) / 1e6, a, b))
    for i, (t, raw) in enumerate(power_samples()):
        print('power %d %d %d' % (i, t, raw))


def check_csv(data_path, power_path):
    rows = list(csv.reader(open(data_path, newline='', encoding='utf-8')))
    assert rows[0] == ['Index', 'Time', '3', '2*4'], rows[0]
    newest = data_samples()[100:]
    samples = power_samples()
    # Both tables stand on the timeline's one time axis: with the origin at the
    # program start, the longer recording starts at 0 and both end together.
    data_duration = newest[-1][0] - newest[0][0]
    power_duration = samples[-1][0] - samples[0][0]
    end = max(data_duration, power_duration)
    data_start, power_start = end - data_duration, end - power_duration
    assert len(rows) == len(newest) + 1, len(rows)
    for i, (row, (t, a, b)) in enumerate(zip(rows[1:], newest)):
        assert row[0] == str(i) and row[1] == '%.6f' % ((data_start + t - newest[0][0]) / 1e6), (i, row)
        assert float(row[2]) == a and float(row[3]) == b, (i, row)
    print('data', len(rows) - 1)
    rows = list(csv.reader(open(power_path, newline='', encoding='utf-8')))
    assert rows[0][:3] == ['Index', 'Time', 'Ch 0 [mA]'], rows[0]
    assert len(rows) == len(samples) + 1, len(rows)
    for i, (row, (t, raw)) in enumerate(zip(rows[1:], samples)):
        assert row[0] == str(i) and row[1] == '%.6f' % ((power_start + t - samples[0][0]) / 1e6), (i, row)
        assert abs(float(row[2]) - raw) < 1e-9, (i, row, raw)
    print('power', len(rows) - 1)


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 24)
    elif sys.argv[1] == 'sections':
        sections(sys.argv[2])
    elif sys.argv[1] == 'csv':
        check_csv(sys.argv[2], sys.argv[3])
    else:
        samples()
