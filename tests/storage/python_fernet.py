#!/usr/bin/env python3
"""Independent counterpart for the interoperability tests, on Python's cryptography.fernet.

make-tokens DIR
    Writes key.txt and, for several sizes, plain_N.bin and token_N.txt made by Python's Fernet.
open-store SYNCED_DIR PASSWORD OUT_DB PRIVATE_KEY_PEM
    Reads auth.json the way the record format describes it, checks the password, unwraps the data
    key (and separately the recovery wrap with the private key), decrypts kelvora.enc into OUT_DB
    and prints a JSON summary.
"""
import base64
import hashlib
import hmac
import json
import os
import sys

from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

SIZES = [0, 1, 16, 300001]


def make_tokens(out_dir):
    key = Fernet.generate_key()
    fernet = Fernet(key)
    with open(os.path.join(out_dir, "key.txt"), "wb") as f:
        f.write(key)
    for size in SIZES:
        plain = os.urandom(size)
        with open(os.path.join(out_dir, f"plain_{size}.bin"), "wb") as f:
            f.write(plain)
        with open(os.path.join(out_dir, f"token_{size}.txt"), "wb") as f:
            f.write(fernet.encrypt(plain))


def derive(password, salt_b64, iterations):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), base64.b64decode(salt_b64), iterations, 32)


def open_store(synced_dir, password, out_db, private_key_pem):
    with open(os.path.join(synced_dir, "auth.json"), encoding="utf-8") as f:
        record = json.load(f)
    iterations = int(record["iterations"])
    enabled = bool(record.get("password_enabled", True))
    password_ok = hmac.compare_digest(
        base64.b64encode(derive(password, record["auth_salt"], iterations)).decode("ascii"),
        record["password_hash"]) if enabled else password == ""
    wrap_key = base64.urlsafe_b64encode(derive(password if enabled else "", record["wrap_salt"], iterations))
    data_key = Fernet(wrap_key).decrypt(base64.b64decode(record["wrapped_data_key"]))
    with open(private_key_pem, "rb") as f:
        private_key = serialization.load_pem_private_key(f.read(), password=None)
    recovered = private_key.decrypt(
        base64.b64decode(record["recovery_wrapped_data_key"]),
        padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
    with open(os.path.join(synced_dir, "kelvora.enc"), "rb") as f:
        plain = Fernet(base64.urlsafe_b64encode(data_key)).decrypt(f.read())
    with open(out_db, "wb") as f:
        f.write(plain)
    print(json.dumps({"password_ok": password_ok, "recovery_matches": recovered == data_key,
                      "keys": list(record.keys())}))


if __name__ == "__main__":
    if sys.argv[1] == "make-tokens":
        make_tokens(sys.argv[2])
    elif sys.argv[1] == "open-store":
        open_store(*sys.argv[2:6])
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
