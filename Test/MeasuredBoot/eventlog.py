"""The TCG crypto-agile event log (TCG PC Client Platform Firmware Profile)
as a UEFI firmware hands it out through the TCG2 protocol, read on the host:
the events, their digests per bank, the image-load and firmware-blob event
data, and the replay of the log into PCR values."""
import hashlib
import struct

EV_NO_ACTION = 0x00000003
EV_EFI_BOOT_SERVICES_APPLICATION = 0x80000003
EV_EFI_BOOT_SERVICES_DRIVER = 0x80000004
EV_EFI_PLATFORM_FIRMWARE_BLOB = 0x80000008
# The 16-byte signature that opens the crypto-agile log's header event (TCG
# log format, ASCII with its NUL).
LOG_HEADER_SIGNATURE = bytes.fromhex("53706563204944204576656e74303300")

# TPM 2.0 algorithm identifiers: name as the reporter and tpm2_eventlog
# print it, digest size, hashlib's name.
ALGORITHMS = {
    0x0004: ("sha1", 20, "sha1"),
    0x000B: ("sha256", 32, "sha256"),
    0x000C: ("sha384", 48, "sha384"),
    0x000D: ("sha512", 64, "sha512"),
}


class LogError(Exception):
    pass


class Event:
    def __init__(self, offset, pcr, kind, digests, data):
        self.offset = offset
        self.pcr = pcr
        self.kind = kind
        self.digests = digests  # {"sha256": bytes, ...}
        self.data = data

    def image_load(self):
        """UEFI_IMAGE_LOAD_EVENT: (location, length in memory, link-time
        address, file name of the device path's last file-path node)."""
        if len(self.data) < 32:
            raise LogError(f"image-load event at {self.offset:#x} is {len(self.data)} bytes")
        location, length, link, path_length = struct.unpack_from("<QQQQ", self.data)
        return location, length, link, file_name(self.data[32:32 + path_length])

    def blob(self):
        """UEFI_PLATFORM_FIRMWARE_BLOB: (base, length)."""
        if len(self.data) != 16:
            raise LogError(f"firmware-blob event at {self.offset:#x} is {len(self.data)} bytes")
        return struct.unpack("<QQ", self.data)


def file_name(path):
    """The last MEDIA_FILEPATH_DP node's name in a device path, or None."""
    name, at = None, 0
    while at + 4 <= len(path):
        kind, subkind, length = struct.unpack_from("<BBH", path, at)
        if kind == 0x7F or length < 4:
            break
        if kind == 0x04 and subkind == 0x04:
            name = path[at + 4:at + length].decode("utf-16-le").rstrip("\0")
        at += length
    return name


def parse(log):
    """Every event of a crypto-agile log; the first (the SHA-1 form header
    event that names the digest sizes) is checked and returned as well."""
    events = []
    if len(log) < 32:
        raise LogError("log shorter than its first event")
    pcr, kind = struct.unpack_from("<II", log, 0)
    (size,) = struct.unpack_from("<I", log, 28)
    data = log[32:32 + size]
    if kind != EV_NO_ACTION or not data.startswith(LOG_HEADER_SIGNATURE):
        raise LogError("the first event is not the crypto-agile log header event")
    events.append(Event(0, pcr, kind, {}, data))
    at = 32 + size
    while at < len(log):
        start = at
        pcr, kind, count = struct.unpack_from("<III", log, at)
        at += 12
        digests = {}
        for _ in range(count):
            (algorithm,) = struct.unpack_from("<H", log, at)
            if algorithm not in ALGORITHMS:
                raise LogError(f"event at {start:#x} names algorithm {algorithm:#x}")
            name, digest_size, _ = ALGORITHMS[algorithm]
            digests[name] = log[at + 2:at + 2 + digest_size]
            at += 2 + digest_size
        (size,) = struct.unpack_from("<I", log, at)
        at += 4
        if at + size > len(log):
            raise LogError(f"event at {start:#x} runs past the log's end")
        events.append(Event(start, pcr, kind, digests, log[at:at + size]))
        at += size
    return events


def replay(events, pcrs=range(16)):
    """{bank: {pcr: value}}: each measured event extended into its PCR from
    zero (from the locality a StartupLocality event names, for PCR 0)."""
    values = {}
    for name, digest_size, hash_name in ALGORITHMS.values():
        values[name] = {pcr: bytes(digest_size) for pcr in pcrs}
    for event in events[1:]:
        if event.kind == EV_NO_ACTION:
            if event.data.startswith(b"StartupLocality\0") and event.pcr == 0:
                for name, digest_size, _ in ALGORITHMS.values():
                    values[name][0] = bytes(digest_size - 1) + event.data[16:17]
            continue
        for name, digest in event.digests.items():
            hash_name = next(h for n, _, h in ALGORITHMS.values() if n == name)
            old = values[name].setdefault(event.pcr, bytes(len(digest)))
            values[name][event.pcr] = hashlib.new(hash_name, old + digest).digest()
    return values
