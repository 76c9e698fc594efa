# A second implementation of the stealth embedding, written from docs/format.md ("Stealth payload
# (version 2)") with Python's cryptography package, that prints the test vector given there and
# checked by tests/core/test_stealth.cpp (knownAnswer). Run: python3 tests/core/stealth_vector.py
import hashlib, struct
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

key = "Kx9#pé€Zq!mW2$rT".encode("cp1252")
W, H = 32, 24
N = 3 * W * H
samples = [(s * 37 + 11) % 256 for s in range(N)]
salt = bytes(range(16)); nonce = bytes(range(0xa0, 0xac)); stepSeed = 0x0123456789abcdef
archive = b"PK\x03\x04 a stealthy archive"
share = 1.0

def hkdf(salt, info, n):
    return HKDF(algorithm=hashes.SHA256(), length=n, salt=salt, info=info).derive(key)
size = struct.pack(">II", W, H)
places = hkdf(None, b"orvelle-stealth-v2 places" + size, 32)
okm = hkdf(salt, b"orvelle-stealth-v2 keys" + size, 96)
klen, kpay, ksel = okm[:32], okm[32:64], okm[64:]
def ctr(k, n):
    e = Cipher(algorithms.AES(k), modes.CTR(bytes(16))).encryptor()
    return e.update(bytes(n))
# usable samples: those at 1 to 254 (no alpha plane here); embedding keeps them so
ok = [0 < v < 255 for v in samples]
# lead positions
need = 52 * 8
stream = ctr(places, 8 * 4096)
lead = []
i = 0
while len(lead) < need:
    r = int.from_bytes(stream[8*i:8*i+8], "little"); i += 1
    s = r % N
    if ok[s] and s not in lead: lead.append(s)
usable = sum(ok)
ordinary = usable // 8 - 8
budget = int(share * ordinary) - 68
physical = (usable - 416) // 8 - 16
cap = max(0, min(budget, physical))
assert len(archive) <= cap
g = AESGCM(kpay).encrypt(nonce, archive, None)  # ct || tag
bits = len(g) * 8
cand = usable - 416
k = next(k for k in range(16, 0, -1) if -(-bits // k) * ((1 << k) - 1) <= cand)
n = (1 << k) - 1; blocks = -(-bits // k); needed = blocks * n
sel = ctr(ksel, 2 * N)
leadset = set(lead)
cands = [(s, sel[2*s] | sel[2*s+1] << 8) for s in range(N) if ok[s] and s not in leadset]
hist = sorted(r for _, r in cands)
t = hist[needed - 1]
block = struct.pack("<IHBB", len(archive), t, k, 0)
lb = AESGCM(klen).encrypt(nonce, block, salt + nonce)
leadbytes = salt + nonce + lb
assert len(leadbytes) == 52
# stepper
state = stepSeed
def sm():
    global state
    state = (state + 0x9e3779b97f4a7c15) & (2**64 - 1)
    z = state
    z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & (2**64 - 1)
    z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & (2**64 - 1)
    return z ^ (z >> 31)
pool = []
def flip(s):
    global pool
    v = samples[s]
    assert 0 < v < 255
    if v == 1: samples[s] = 2; return
    if v == 254: samples[s] = 253; return
    if not pool:
        z = sm(); pool = [(z >> j) & 1 for j in range(64)]
    up = pool.pop(0)
    samples[s] = v + 1 if up else v - 1
orig = list(samples)
changes = 0
for i, s in enumerate(lead):
    b = (leadbytes[i >> 3] >> (i & 7)) & 1
    if samples[s] & 1 != b:
        flip(s); changes += 1
chosen = [s for s, r in cands if r <= t]
bit = 0
for b in range(blocks):
    members = chosen[b*n:(b+1)*n]
    syn = 0
    for j, s in enumerate(members):
        if samples[s] & 1: syn ^= j + 1
    m = 0
    for j in range(k):
        v = (g[bit >> 3] >> (bit & 7)) & 1 if bit < bits else (syn >> j) & 1
        m |= v << j; bit += 1
    d = syn ^ m
    if d:
        flip(members[d - 1]); changes += 1
changed = [(s, orig[s], samples[s]) for s in range(N) if orig[s] != samples[s]]
assert all((0 < v < 255) == o for v, o in zip(samples, ok))
print("usable", usable, "capacity", cap)
print("places key ", places.hex())
print("length key ", klen.hex()); print("payload key", kpay.hex()); print("select key ", ksel.hex())
print("lead first 8", lead[:8])
print("length block plain", block.hex(), "enciphered", lb[:8].hex(), "tag", lb[8:].hex())
print("threshold", t, "k", k, "blocks", blocks, "needed", needed, "chosen", len(chosen))
print("payload ct+tag", g.hex())
print("changes", changes, len(changed))
print("first changes", changed[:8])
print("sha256", hashlib.sha256(bytes(samples)).hexdigest())
print("archive hex", archive.hex())
