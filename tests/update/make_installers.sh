#!/usr/bin/env bash
# Builds small installers of every kind, signed and unsigned, with throwaway
# keys: an OpenPGP publisher key and an unrelated one, a certificate authority
# with a code-signing certificate, and a self-made certificate of the same name.
# Usage: make_installers.sh OUT_DIR [PROGRAM]   (OUT_DIR must exist and be empty)
# With PROGRAM (an ELF executable, absolute path), program.AppImage is a signed
# AppImage of it.
set -euo pipefail
out="$1"
program="${2:-}"
cd "$out"
export GNUPGHOME
GNUPGHOME="$(mktemp -d /tmp/kvgpg.XXXXXX)"
trap 'gpgconf --kill gpg-agent >/dev/null 2>&1 || true; rm -rf "$GNUPGHOME"' EXIT
gpg_batch=(gpg --batch --quiet --trust-model always --pinentry-mode loopback --passphrase '')

# --- OpenPGP keys ----------------------------------------------------------
"${gpg_batch[@]}" --quick-gen-key "Update Publisher <publisher@example.invalid>" ed25519 sign never
"${gpg_batch[@]}" --quick-gen-key "Someone Else <other@example.invalid>" ed25519 sign never
fpr_of() { gpg --batch --with-colons --list-keys "$1" | awk -F: '$1=="fpr"{print $10; exit}'; }
fpr_of publisher@example.invalid > publisher.fpr
fpr_of other@example.invalid > other.fpr
gpg --batch --export publisher@example.invalid > publisher.gpg
gpg --batch --export publisher@example.invalid other@example.invalid > both.gpg
gpg --batch --armor --export other@example.invalid > other.asc

# --- .deb ------------------------------------------------------------------
mkdir -p pkg/DEBIAN pkg/usr/share/doc/kavio-test
printf 'Package: kavio-test\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <t@example.invalid>\nDescription: test package\n' > pkg/DEBIAN/control
echo "payload" > pkg/usr/share/doc/kavio-test/README
dpkg-deb --root-owner-group -Zgzip --build pkg unsigned.deb >/dev/null
# Origin signature over the members, as the package-signing tools make it.
sign_deb() {  # sign_deb IN OUT KEY
  cp "$1" "$2"
  ar p "$2" debian-binary control.tar.gz data.tar.gz |
    "${gpg_batch[@]}" --local-user "$3" --detach-sign --output _gpgorigin -
  ar q "$2" _gpgorigin
  rm -f _gpgorigin
}
sign_deb unsigned.deb signed.deb publisher@example.invalid
sign_deb unsigned.deb other.deb other@example.invalid
# Changed after signing: a different data member under the old signature.
echo "changed" > pkg/usr/share/doc/kavio-test/README
dpkg-deb --root-owner-group -Zgzip --build pkg changed.deb >/dev/null
ar p signed.deb _gpgorigin > _gpgorigin
cp changed.deb tampered.deb
ar q tampered.deb _gpgorigin
rm -f _gpgorigin changed.deb
# A publisher's signature that carries data of its own instead of signing the members.
cp unsigned.deb inline.deb
echo "other data" | "${gpg_batch[@]}" --local-user publisher@example.invalid --sign --output _gpgorigin -
ar q inline.deb _gpgorigin
rm -f _gpgorigin
rm -rf pkg

# --- .AppImage -------------------------------------------------------------
head -c 1024 /dev/zero > sig.zero
head -c 8192 /dev/zero > key.zero
objcopy --add-section .sha256_sig=sig.zero --add-section .sig_key=key.zero /bin/true unsigned.AppImage
chmod 0755 unsigned.AppImage
section_offset() {  # section_offset FILE NAME: the section's file offset, decimal
  local hex
  hex="$(readelf -W -S "$1" | awk -v n="$2" '{for(i=1;i<=NF;i++) if($i==n){print $(i+3); exit}}')"
  echo $((16#$hex))
}
sign_appimage() {  # sign_appimage IN OUT KEY
  cp "$1" "$2"
  sha256sum "$2" | cut -c1-64 | tr -d '\n' > digest
  "${gpg_batch[@]}" --local-user "$3" --armor --detach-sign --output digest.asc digest
  dd if=digest.asc of="$2" bs=1 seek="$(section_offset "$2" .sha256_sig)" conv=notrunc status=none
  rm -f digest digest.asc
}
sign_appimage unsigned.AppImage signed.AppImage publisher@example.invalid
# Signed by another key that the file itself carries.
sign_appimage unsigned.AppImage other.AppImage other@example.invalid
dd if=other.asc of=other.AppImage bs=1 seek="$(section_offset other.AppImage .sig_key)" conv=notrunc status=none
cp signed.AppImage tampered.AppImage
printf 'X' | dd of=tampered.AppImage bs=1 seek=200 conv=notrunc status=none
if [ -n "$program" ]; then
  objcopy --add-section .sha256_sig=sig.zero --add-section .sig_key=key.zero "$program" unsigned-program
  sign_appimage unsigned-program program.AppImage publisher@example.invalid
  chmod 0755 program.AppImage
  rm -f unsigned-program
fi
rm -f sig.zero key.zero

# --- Authenticode (.exe, .msi) ---------------------------------------------
subject="/C=IR/O=Kavio Test/CN=Update Publisher"
printf '%s' "$subject" > subject.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3 \
  -subj "/CN=Test Update CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout cs.key -out cs.csr -subj "$subject" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > cs.ext
openssl x509 -req -in cs.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out cs.pem -days 2 \
  -extfile cs.ext 2>/dev/null
# A certificate of the same name that the authority never issued.
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj "$subject" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
# A certificate from the authority for someone else.
openssl req -newkey rsa:2048 -nodes -keyout else.key -out else.csr -subj "/C=IR/O=Else/CN=Someone Else" 2>/dev/null
openssl x509 -req -in else.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out else.pem -days 2 \
  -extfile cs.ext 2>/dev/null

python3 - unsigned.exe <<'PY'
import struct, sys
# A minimal PE32 image: headers and one small code section.
dos = bytearray(0x40); dos[0:2] = b'MZ'; struct.pack_into('<I', dos, 0x3c, 0x40)
coff = struct.pack('<HHIIIHH', 0x14c, 1, 0, 0, 0, 0xE0, 0x0102)
opt = bytearray(0xE0)
for off, fmt, val in [(0, '<H', 0x10b), (16, '<I', 0x1000), (20, '<I', 0x1000), (28, '<I', 0x400000),
                      (32, '<I', 0x1000), (36, '<I', 0x200), (40, '<H', 4), (48, '<H', 4),
                      (56, '<I', 0x2000), (60, '<I', 0x200), (68, '<H', 3), (72, '<I', 0x100000),
                      (76, '<I', 0x1000), (80, '<I', 0x100000), (84, '<I', 0x1000), (92, '<I', 16)]:
    struct.pack_into(fmt, opt, off, val)
sec = struct.pack('<8sIIIIIIHHI', b'.text', 0x200, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
hdr = bytes(dos) + b'PE\0\0' + coff + bytes(opt) + sec
hdr += b'\0' * (0x200 - len(hdr))
body = b'\xc3' + b'\0' * 0x1ff
open(sys.argv[1], 'wb').write(hdr + body)
PY
kinds=(exe)
if command -v msibuild >/dev/null; then
  msibuild unsigned.msi -s "Kavio test" "Kavio" "Intel;1033" "{12345678-1234-1234-1234-123456789012}"
  kinds+=(msi)
fi
for k in "${kinds[@]}"; do
  osslsigncode sign -certs cs.pem -key cs.key -in "unsigned.$k" -out "signed.$k" >/dev/null
  osslsigncode sign -certs self.pem -key self.key -in "unsigned.$k" -out "selfmade.$k" >/dev/null
  osslsigncode sign -certs else.pem -key else.key -in "unsigned.$k" -out "other.$k" >/dev/null
done
cp signed.exe tampered.exe
printf 'X' | dd of=tampered.exe bs=1 seek=600 conv=notrunc status=none
rm -f ./*.key ./*.csr ./*.ext ./*.srl cs.pem self.pem else.pem other.asc
