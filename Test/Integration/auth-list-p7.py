#!/usr/bin/env python3
"""Takes an authenticated variable list (<name>.auth, as make-auth-lists.sh
writes it) apart for openssl: the PKCS#7 SignedData of its authentication
header, wrapped in the ContentInfo that UEFI leaves out, and the bytes the
firmware hashes for the signature (variable name, vendor GUID, attributes,
time stamp, list). check-signing.sh then checks the signature against one
certificate alone.

  auth-list-p7.py <list.auth> <variable name> <vendor GUID> <out.p7.der> <out.content>"""
import struct
import sys
import uuid

# The CertType of a WIN_CERTIFICATE_UEFI_GUID that holds a PKCS#7 signature
# (UEFI 2.10, the EFI_VARIABLE_AUTHENTICATION_2 descriptor of SetVariable).
EFI_CERT_TYPE_PKCS7_GUID = uuid.UUID("4aafd29d-68df-49ee-8aa9-347d375665a7")
# Non-volatile, boot and runtime access, time-based authenticated write.
ATTRIBUTES = 0x27


def der(tag, body):
    size = len(body)
    if size < 0x80:
        head = bytes([size])
    else:
        count = (size.bit_length() + 7) // 8
        head = bytes([0x80 | count]) + size.to_bytes(count, "big")
    return bytes([tag]) + head + body


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    auth, name, guid, p7, content = argv[1:]
    with open(auth, "rb") as source:
        data = source.read()
    length, revision, kind = struct.unpack_from("<IHH", data, 16)
    if revision != 0x200 or kind != 0x0EF1 or data[24:40] != EFI_CERT_TYPE_PKCS7_GUID.bytes_le:
        print(f"{auth}: no WIN_CERTIFICATE_UEFI_GUID with a PKCS#7 signature", file=sys.stderr)
        return 1
    signed_data_oid = bytes.fromhex("06092a864886f70d010702")
    with open(p7, "wb") as out:
        out.write(der(0x30, signed_data_oid + der(0xA0, data[40:16 + length])))
    with open(content, "wb") as out:
        out.write(name.encode("utf-16-le") + uuid.UUID(guid).bytes_le + struct.pack("<I", ATTRIBUTES) + data[:16]
                  + data[16 + length:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
