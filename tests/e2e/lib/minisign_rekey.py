#!/usr/bin/python3
# Gives a minisign key pair (made with -W, without a password) the key id of another public key,
# as someone could who read that public key: its signatures then name the trusted key's id while
# being made with a different secret key.
#
#   minisign_rekey.py SECRET_KEY PUBLIC_KEY TRUSTED_PUBLIC_KEY

import base64
import hashlib
import sys

SIG_ALG = slice(0, 2)
KDF_ALG = slice(2, 4)
KEY_ID = slice(54, 62)  # after sig, kdf and checksum algorithms, salt, ops and memory limits
SECRET = slice(62, 126)
CHECKSUM = slice(126, 158)


def read(path):
    lines = open(path, encoding="ascii").read().splitlines()
    return lines[0], bytearray(base64.b64decode(lines[1]))


def write(path, comment, data):
    with open(path, "w", encoding="ascii") as f:
        f.write(comment + "\n" + base64.b64encode(bytes(data)).decode("ascii") + "\n")


def main():
    secret_path, public_path, trusted_path = sys.argv[1:4]
    _, trusted = read(trusted_path)
    key_id = bytes(trusted[2:10])

    comment, secret = read(secret_path)
    if bytes(secret[KDF_ALG]) != b"\0\0":
        sys.exit("minisign_rekey: the secret key is encrypted; make it with minisign -G -W")
    secret[KEY_ID] = key_id
    secret[CHECKSUM] = hashlib.blake2b(bytes(secret[SIG_ALG]) + key_id + bytes(secret[SECRET]), digest_size=32).digest()
    write(secret_path, comment, secret)

    _, public = read(public_path)
    public[2:10] = key_id
    hex_id = int.from_bytes(key_id, "little")
    write(public_path, "untrusted comment: minisign public key %016X" % hex_id, public)


main()
