#!/usr/bin/env python3
"""An independent vendor side of the password recovery, on Python's cryptography package.

issue REQUEST PRIVATE_KEY_PEM OUT EXPIRES_AT
    Opens the request's recovery wrap with the private key, encrypts the data key for the
    request's response key and writes a reset file whose token expires at EXPIRES_AT (seconds
    since 1970-01-01 UTC). The payload is serialised differently from the C++ tool (spaces,
    another key order), which the program must not care about.
verify RESET PUBLIC_KEY_PEM
    Checks a reset file's token and prints its payload as JSON; exit status 1 when the signature
    does not verify.
"""
import base64
import json
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

OAEP = padding.OAEP(mgf=padding.MGF1(algorithm=hashes.SHA1()), algorithm=hashes.SHA1(), label=None)


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def issue(request_path, key_path, out_path, expires_at):
    with open(request_path, encoding="utf-8") as f:
        request = json.load(f)
    with open(key_path, "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    data_key = key.decrypt(base64.b64decode(request["recovery_wrapped_data_key"]), OAEP)
    response_key = serialization.load_pem_public_key(request["response_public_key"].encode("ascii"))
    payload = {
        "expires_at": int(expires_at),
        "token_type": "password_reset_authorization",
        "iss": "MURELO",
        "product": "MURELO-ZT",
        "request_id": request["request_id"],
        "auth_id": request["auth_id"],
        "installation_id": request["installation_id"],
        "pc_id": request["pc_id"],
        "encrypted_data_key": base64.b64encode(response_key.encrypt(data_key, OAEP)).decode("ascii"),
        "note": "発行: サポート窓口",
    }
    body = b64url(json.dumps(payload, ensure_ascii=False).encode("utf-8"))
    signature = key.sign(body.encode("ascii"), padding.PKCS1v15(), hashes.SHA256())
    reset = {"format": "MURELO-PASSWORD-RESET-1", "token": body + "." + b64url(signature), "issued_by": "python"}
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(reset, f, ensure_ascii=False, indent=2)


def verify(reset_path, public_key_path):
    with open(reset_path, encoding="utf-8") as f:
        reset = json.load(f)
    with open(public_key_path, "rb") as f:
        public_key = serialization.load_pem_public_key(f.read())
    body, _, signature = reset["token"].partition(".")
    try:
        public_key.verify(unb64url(signature), body.encode("ascii"), padding.PKCS1v15(), hashes.SHA256())
    except InvalidSignature:
        print("signature does not verify", file=sys.stderr)
        return 1
    print(json.dumps(json.loads(unb64url(body)), ensure_ascii=False))
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "issue":
        issue(*argv[2:])
        return 0
    if len(argv) == 4 and argv[1] == "verify":
        return verify(*argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
