#!/usr/bin/python3
"""Independent reading and writing of key-store rows for the tests.

Argon2id comes from argon2-cffi (the reference implementation), secret boxes from PyNaCl and the
file from Python's own sqlite3 module. One JSON request on standard input, one "name=value" line
per answer field on standard output; credentials travel only through the pipe, never through the
command line.
"""
import json
import os
import sqlite3
import sys

import argon2
import argon2.low_level
import nacl.bindings as sodium

# Passes and memory in KiB of the four hashing levels.
LEVELS = {0: (3, 262144), 1: (1, 8), 2: (3, 262144), 3: (4, 262144)}

V0_COLUMNS = ["salt", "check", "noncedb", "dbpwd", "noncepri", "keypri", "noncepub", "keypub",
              "noncecert", "cert"]
V1_COLUMNS = V0_COLUMNS + ["tcheck", "noncee_key", "e_key", "noncete_key", "te_key", "row_ver"]


def derive(credential, salt, level):
    passes, kib = LEVELS[level]
    return argon2.low_level.hash_secret_raw(credential, salt, time_cost=passes, memory_cost=kib,
                                            parallelism=1, hash_len=32, type=argon2.low_level.Type.ID)


def verifier(credential, level):
    passes, kib = LEVELS[level]
    hasher = argon2.PasswordHasher(time_cost=passes, memory_cost=kib, parallelism=1, hash_len=32,
                                   salt_len=16, type=argon2.Type.ID)
    return hasher.hash(credential)


def verifies(credential, encoded):
    try:
        return argon2.PasswordHasher().verify(encoded, credential)
    except argon2.exceptions.VerificationError:
        return False
    except argon2.exceptions.InvalidHash:
        return False


def seal(plain, key):
    nonce = os.urandom(24)
    return sodium.crypto_secretbox(plain, nonce, key).hex(), nonce.hex()


def unseal(cipher_hex, nonce_hex, key):
    return sodium.crypto_secretbox_open(bytes.fromhex(cipher_hex), bytes.fromhex(nonce_hex), key)


def read_row(req):
    con = sqlite3.connect(req["path"])
    con.row_factory = sqlite3.Row
    columns = [r[1] for r in con.execute("PRAGMA table_info(t_keys)")]
    row = con.execute("SELECT * FROM t_keys WHERE server = ? AND username = ?",
                      (req["server"], req["username"])).fetchone()
    if row is None:
        return {"found": False}
    words = row["salt"].split()
    salt = bytes.fromhex(words[0])
    pw_level = int(words[1]) if len(words) > 1 else 0
    tok_level = int(words[2]) if len(words) > 2 else pw_level
    out = {"found": True, "columns": columns, "row_ver": row["row_ver"], "password_level": pw_level,
           "token_level": tok_level, "salt": words[0],
           "check_length": len(row["check"]), "tcheck_length": len(row["tcheck"])}
    credential = req["credential"].encode()
    token = req.get("kind", 0) == 1
    encoded = (row["tcheck"] if token else row["check"]).split("\0")[0]
    out["verifies"] = verifies(credential, encoded)
    if row["row_ver"] == 1:
        slot, nonce = (row["te_key"], row["noncete_key"]) if token else (row["e_key"], row["noncee_key"])
        level = tok_level if token else pw_level
        master = unseal(slot, nonce, derive(credential, salt, level))
    else:
        master = derive(credential, salt, pw_level)
    out["db_password"] = unseal(row["dbpwd"], row["noncedb"], master).hex()
    out["certificate"] = unseal(row["cert"], row["noncecert"], master).decode()
    secret_key = unseal(row["keypri"], row["noncepri"], master)
    public_key = unseal(row["keypub"], row["noncepub"], master)
    out["key_pair_matches"] = sodium.crypto_scalarmult_base(secret_key) == public_key
    out["public_key"] = public_key.hex()
    return out


def write_row(req):
    """A hand-made row: format 0 sealed directly under the password's key, or format 1 with
    password and/or token slots around a random master key. Creates the table when missing, in
    the column set of the requested file version."""
    con = sqlite3.connect(req["path"])
    file_version = req.get("file_version", 1)
    columns = V1_COLUMNS if file_version == 1 else V0_COLUMNS
    definitions = ", ".join("`%s` %s" % (c, "INTEGER NOT NULL DEFAULT 0" if c == "row_ver"
                                          else "TEXT NOT NULL DEFAULT ''") for c in columns)
    con.execute("CREATE TABLE IF NOT EXISTS t_keys (`id` INTEGER, `server` TEXT NOT NULL, "
                "`username` TEXT NOT NULL, %s, PRIMARY KEY(`id`), UNIQUE(`server`, `username`) "
                "ON CONFLICT IGNORE)" % definitions)
    if file_version == 1:
        con.execute("CREATE TABLE IF NOT EXISTS t_db_info (`db_ver` INTEGER NOT NULL)")
        if con.execute("SELECT count(*) FROM t_db_info").fetchone()[0] == 0:
            con.execute("INSERT INTO t_db_info VALUES (1)")
    salt = os.urandom(16)
    db_password = bytes.fromhex(req["db_password"])
    certificate = req.get("certificate", "42").encode()
    row = {c: "" for c in columns}
    if "row_ver" in row:
        row["row_ver"] = req.get("row_ver", 1 if req.get("format", 1) == 1 else 0)
    pw_level = req.get("password_level", 3)
    tok_level = req.get("token_level", 1)
    # The salt text records up to two levels: "<salt>", "<salt> <both>" or "<salt> <password> <token>".
    words = [salt.hex(), str(pw_level), str(tok_level)][:req.get("salt_words", 3)]
    row["salt"] = " ".join(words)
    password = req.get("password")
    token = req.get("token")
    # A verifier carries its own cost, which may differ from the level the salt text records.
    pw_verifier_level = req.get("password_verifier_level", pw_level)
    tok_verifier_level = req.get("token_verifier_level", tok_level)
    if req.get("format", 1) == 0:
        master = derive(password.encode(), salt, pw_level)
        row["check"] = verifier(password.encode(), pw_verifier_level)
        if token is not None:
            row["tcheck"] = verifier(token.encode(), tok_verifier_level)
    else:
        master = os.urandom(32)
        if password is not None:
            row["check"] = verifier(password.encode(), pw_verifier_level)
            row["e_key"], row["noncee_key"] = seal(master, derive(password.encode(), salt, pw_level))
        if token is not None:
            row["tcheck"] = verifier(token.encode(), tok_verifier_level)
            row["te_key"], row["noncete_key"] = seal(master, derive(token.encode(), salt, tok_level))
    public_key, secret_key = sodium.crypto_box_keypair()
    row["dbpwd"], row["noncedb"] = seal(db_password, master)
    row["keypri"], row["noncepri"] = seal(secret_key, master)
    row["keypub"], row["noncepub"] = seal(public_key, master)
    row["cert"], row["noncecert"] = seal(certificate, master)
    for name, value in req.get("override", {}).items():
        row[name] = value
    names = ["server", "username"] + columns
    con.execute("INSERT INTO t_keys (%s) VALUES (%s)" % (", ".join("`%s`" % n for n in names),
                                                          ", ".join("?" for _ in names)),
                [req["server"], req["username"]] + [row[c] for c in columns])
    con.commit()
    return {"public_key": public_key.hex()}


def main():
    req = json.load(sys.stdin)
    op = req["op"]
    if op == "derive":
        out = {"key": derive(req["credential"].encode(), bytes.fromhex(req["salt"]), req["level"]).hex()}
    elif op == "verifier":
        out = {"verifier": verifier(req["credential"].encode(), req["level"])}
    elif op == "verifies":
        out = {"verifies": verifies(req["credential"].encode(), req["verifier"].split("\0")[0])}
    elif op == "seal":
        out = {"cipher": sodium.crypto_secretbox(bytes.fromhex(req["plain"]), bytes.fromhex(req["nonce"]),
                                                 bytes.fromhex(req["key"])).hex()}
    elif op == "read_row":
        out = read_row(req)
    elif op == "write_row":
        out = write_row(req)
    else:
        raise SystemExit("unknown op " + op)
    # One "name=value" line per answer field, which the tests read without a JSON parser.
    for name, value in out.items():
        if isinstance(value, bool):
            value = "true" if value else "false"
        elif isinstance(value, list):
            value = ",".join(value)
        print("%s=%s" % (name, value))


if __name__ == "__main__":
    main()
