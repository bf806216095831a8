#!/usr/bin/env python3
"""Writes SNMPv3 seeds for the fuzz target into fuzz/semi/ber: a discovery report, a signed
authNoPriv answer and a signed authPriv answer (its ciphertext is noise), signed with the fixed
key the target opens them with (0x11 * 64, HMAC-SHA-1-96)."""
import hashlib, hmac, os, sys

def tlv(tag, data):
    n = len(data)
    if n < 0x80: l = bytes([n])
    elif n < 0x100: l = bytes([0x81, n])
    else: l = bytes([0x82, n >> 8, n & 0xFF])
    return bytes([tag]) + l + data

def intero(v): return tlv(0x02, v.to_bytes(4, 'big', signed=True).lstrip(b'\x00') or b'\x00')

def messaggio(flag, motore, utente, aut, priv, dati):
    intest = tlv(0x30, intero(77) + intero(65507) + tlv(0x04, bytes([flag])) + intero(3))
    par = tlv(0x30, tlv(0x04, motore) + intero(3) + intero(1234) + tlv(0x04, utente) +
              tlv(0x04, aut) + tlv(0x04, priv))
    return tlv(0x30, intero(3) + intest + tlv(0x04, par) + dati)

motore = bytes.fromhex('80001f8880e9630000d61ff449')
binding = tlv(0x30, tlv(0x06, bytes([0x2B, 6, 1, 2, 1, 1, 5, 0])) + tlv(0x04, b'STAMPA-1'))
risposta = tlv(0xA2, intero(4242) + intero(0) + intero(0) + tlv(0x30, binding))
report = tlv(0xA8, intero(0) + intero(0) + intero(0) + tlv(0x30, tlv(0x30,
             tlv(0x06, bytes([0x2B, 6, 1, 6, 3, 15, 1, 1, 4, 0])) + tlv(0x41, b'\x05'))))
scoped = lambda pdu: tlv(0x30, tlv(0x04, motore) + tlv(0x04, b'') + pdu)

def firmato(flag, priv, dati):
    zero = messaggio(flag, motore, b'lettore', bytes(12), priv, dati)
    d = hmac.new(b'\x11' * 64, zero, hashlib.sha1).digest()[:12]
    return messaggio(flag, motore, b'lettore', d, priv, dati)

semi = {
    'v3-scoperta': messaggio(0, motore, b'', b'', b'', scoped(report)),
    'v3-autenticato': firmato(1, b'', scoped(risposta)),
    'v3-cifrato': firmato(3, bytes(8), tlv(0x04, os.urandom(48))),
}
cartella = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'semi', 'ber')
for nome, dati in semi.items():
    with open(os.path.join(cartella, nome), 'wb') as f: f.write(dati)
