"""Sets an MSI's package code and times in place.

wixl writes a fresh random package code (the summary information's
revision number) and the time it ran (created and last saved) into every
MSI, so that two builds of the same sources differ in those alone. stamp()
overwrites the three in the file's summary information stream, each in the
room it had, so that nothing else in the file moves.

An MSI is a compound file: sectors of 512 or 4096 bytes chained through a
file allocation table (FAT), a directory of 128-byte entries, and streams
under 4096 bytes kept in 64-byte mini sectors of one mini stream, chained
through a mini FAT. The summary information is a property set stream.
"""
import struct

SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
FREE, END_OF_CHAIN = 0xFFFFFFFF, 0xFFFFFFFE
SUMMARY_STREAM = "\x05SummaryInformation"

# Property identifiers and types of the summary information.
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64

# Seconds from 1601-01-01 (a FILETIME's origin) to 1970-01-01.
FILETIME_TO_UNIX = 11644473600


class Compound:
    """Where each byte of a stream lies in a compound file's bytes."""

    def __init__(self, data):
        if data[:8] != SIGNATURE:
            raise ValueError("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        self.cutoff = struct.unpack_from("<I", data, 0x38)[0]
        first_directory, = struct.unpack_from("<I", data, 0x30)
        first_mini_fat, = struct.unpack_from("<I", data, 0x3C)
        first_difat, difat_count = struct.unpack_from("<II", data, 0x44)

        fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
        sector = first_difat
        for _ in range(difat_count):
            words = struct.unpack_from(f"<{self.sector_size // 4}I", data, self.offset(sector))
            fat_sectors += words[:-1]
            sector = words[-1]
        self.fat = []
        for sector in fat_sectors:
            if sector != FREE:
                self.fat += struct.unpack_from(f"<{self.sector_size // 4}I", data,
                                               self.offset(sector))

        directory = b"".join(self.sector(s) for s in self.chain(first_directory))
        self.entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
        self.mini_fat = []
        for sector in self.chain(first_mini_fat):
            self.mini_fat += struct.unpack(f"<{self.sector_size // 4}I", self.sector(sector))
        root_start, = struct.unpack_from("<I", self.entries[0], 116)
        self.mini_stream = list(self.chain(root_start))

    def offset(self, sector):
        return (sector + 1) * self.sector_size

    def sector(self, sector):
        return self.data[self.offset(sector):self.offset(sector) + self.sector_size]

    def chain(self, start, fat=None):
        fat = self.fat if fat is None else fat
        seen = set()
        while start != END_OF_CHAIN:
            if start in seen or start >= len(fat):
                raise ValueError("a broken sector chain")
            seen.add(start)
            yield start
            start = fat[start]

    def stream_spans(self, name):
        """(file offset, length) of each piece of the named stream, in order."""
        for entry in self.entries:
            length, = struct.unpack_from("<H", entry, 64)
            if entry[:max(length - 2, 0)].decode("utf-16-le") != name or entry[66] != 2:
                continue
            start, size = struct.unpack_from("<IQ", entry, 116)
            if self.sector_size == 512:
                size &= 0xFFFFFFFF
            spans = []
            if size < self.cutoff:
                per_sector = self.sector_size // self.mini_size
                for mini in self.chain(start, self.mini_fat):
                    sector = self.mini_stream[mini // per_sector]
                    spans.append((self.offset(sector) + mini % per_sector * self.mini_size,
                                  self.mini_size))
            else:
                spans = [(self.offset(sector), self.sector_size) for sector in self.chain(start)]
            cut, left = [], size
            for at, length in spans:
                cut.append((at, min(length, left)))
                left -= cut[-1][1]
            return cut
        raise ValueError(f"no stream {name!r}")


def patched_properties(stream, package_code, filetime):
    """The summary information with the revision number and both times
    replaced, each in the room it had."""
    stream = bytearray(stream)
    section, = struct.unpack_from("<I", stream, 28 + 16)
    count, = struct.unpack_from("<I", stream, section + 4)
    found = set()
    for i in range(count):
        pid, at = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        at += section
        kind, = struct.unpack_from("<I", stream, at)
        if pid == PID_REVNUMBER:
            text = package_code.encode("ascii") + b"\0"
            if kind != VT_LPSTR or struct.unpack_from("<I", stream, at + 4)[0] != len(text):
                raise ValueError("the revision number is not a GUID string")
            stream[at + 8:at + 8 + len(text)] = text
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM):
            if kind != VT_FILETIME:
                raise ValueError("a time that is not a FILETIME")
            struct.pack_into("<Q", stream, at + 4, filetime)
        else:
            continue
        found.add(pid)
    if found != {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}:
        raise ValueError("the summary information lacks the package code or a time")
    return bytes(stream)


def stamp(path, package_code, seconds):
    """Writes package_code ("{GUID}", upper case) and the time seconds
    (since 1970) into the MSI at path, in place."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    spans = Compound(bytes(data)).stream_spans(SUMMARY_STREAM)
    stream = b"".join(data[at:at + length] for at, length in spans)
    filetime = (seconds + FILETIME_TO_UNIX) * 10_000_000
    stream = patched_properties(stream, package_code, filetime)
    done = 0
    for at, length in spans:
        data[at:at + length] = stream[done:done + length]
        done += length
    with open(path, "wb") as f:
        f.write(data)
