#!/usr/bin/env python3
# Signs update packages as their publisher does, with PyNaCl's Ed25519, written from the package
# signature format: the domain text and a zero byte, the version's UTF-8 length (32-bit big-endian),
# the version, then the SHA-512 of the package.
#
#   sign_package.py keygen                      prints "<seed hex> <public key hex>"
#   sign_package.py sign SEED PACKAGE VERSION [--out FILE] [--domain TEXT]
import argparse
import hashlib
import struct
import sys

import nacl.signing

DOMAIN = "talvoro update package v1"


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("keygen")
    sign = sub.add_parser("sign")
    sign.add_argument("seed")
    sign.add_argument("package")
    sign.add_argument("version")
    sign.add_argument("--out")
    sign.add_argument("--domain", default=DOMAIN)
    args = parser.parse_args()

    if args.command == "keygen":
        key = nacl.signing.SigningKey.generate()
        print(bytes(key).hex(), key.verify_key.encode().hex())
        return 0

    key = nacl.signing.SigningKey(bytes.fromhex(args.seed))
    digest = hashlib.sha512()
    with open(args.package, "rb") as package:
        for block in iter(lambda: package.read(1 << 16), b""):
            digest.update(block)
    version = args.version.encode("utf-8")
    message = args.domain.encode("utf-8") + b"\0" + struct.pack(">I", len(version)) + version + digest.digest()
    signature = key.sign(message).signature
    with open(args.out or args.package + ".sig", "wb") as out:
        out.write(signature)
    return 0


if __name__ == "__main__":
    sys.exit(main())
