#!/usr/bin/env bash
# Signs the release as a distributor would and proves it as a stranger
# would, with everything made here: throwaway certificate authorities and
# certificates, timestamp authorities on 127.0.0.1, a SoftHSM2 token.
#   tests/signing/signed_release.sh SOURCE_DIR OUT_DIR PROGRAM LAUNCHER [OTHER_BIN machine|other]
# SOURCE_DIR's files as they are now are committed into a scratch
# repository, whose release is made with `cmake --workflow --preset release`:
# its port-test.exe must be PROGRAM and its run-port-test.exe LAUNCHER, the
# ones the other suites test.
# OTHER_BIN holds an osslsigncode of another version than the machine's:
# with "other" it comes first on PATH for the whole run; with either, a
# release signed here is verified under the other version, and one signed
# under the other is verified here.
# Leaves the signed archive unpacked in OUT_DIR/signed-unpacked, both signed
# programs in it, for the suites that run them under Wine.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
out=$2
tested_program=$3
tested_launcher=$4
other_bin=${5-}
which_first=${6-machine}
here=$(cd "$(dirname "$0")" && pwd)
source "$source_dir/signing/release.sh"
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
cross_path=""
if [[ -n "$other_bin" && "$which_first" == other ]]; then
  cross_path=$PATH
  export PATH="$other_bin:$PATH"
elif [[ -n "$other_bin" ]]; then
  cross_path="$other_bin:$PATH"
fi
echo "-- signing with $(command -v osslsigncode): $(osslsigncode --version 2>&1 | head -n 1)"
# What verify-release makes of its own goes here, which must be empty
# again after each run.
verify_tmp="$out/verify-tmp"
mkdir "$verify_tmp"

# --- The release of a commit: the tree under test, committed.
repository="$out/repository"
git clone -q --no-hardlinks "$source_dir" "$repository"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' file; do
    if [[ -f "$source_dir/$file" ]]; then
      mkdir -p "$(dirname "$repository/$file")"
      cp -p "$source_dir/$file" "$repository/$file"
    else
      rm -f "$repository/$file"
    fi
  done
git -C "$repository" add -A
# Dated long before the test runs, so that a file dated now stands out.
GIT_AUTHOR_DATE="@1700000001 +0000" GIT_COMMITTER_DATE="@1700000001 +0000" \
  git -C "$repository" -c user.name=port-test -c user.email=port-test@invalid commit -q --allow-empty \
  -m "the tree under test"
commit=$(git -C "$repository" rev-parse HEAD)
(cd "$repository" && env -u SOURCE_DATE_EPOCH cmake --workflow --preset release >"$out/release.log" 2>&1) || {
  tail -30 "$out/release.log"
  echo "FAILED: the release workflow" >&2
  exit 1
}
package="$repository/build/release/package"
zip=$(ls "$package"/port-test-*-win32.zip)
name=$(basename "$zip" .zip)
# The release's programs, as the build made them, and their signatures' names.
declare -A unsigned_of=([port-test.exe]="$repository/build/release/app/port-test.exe"
                        [run-port-test.exe]="$repository/build/release/launcher/run-port-test.exe")
unsigned_exe=${unsigned_of[port-test.exe]}
unsigned_launcher=${unsigned_of[run-port-test.exe]}
[[ "${signed_programs[*]}" == "port-test.exe run-port-test.exe" ]] ||
  fail "signing/release.sh signs ${signed_programs[*]}, not the two programs this test knows"
p7s_of() { signature_name "$name" "$1"; }
release_sums=$(cd "$package" && sha256sum "$name.zip" "$name.zip.sha256" "$name.buildinfo")
mapfile -t entries < <(cmake -E tar tf "$zip")
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$package/$name.buildinfo")
cmp -s "$unsigned_exe" "$tested_program" || fail "the release's port-test.exe is not the tested $tested_program"
cmp -s "$unsigned_launcher" "$tested_launcher" ||
  fail "the release's run-port-test.exe is not the tested $tested_launcher"
# release_copy DIR: a copy of the unsigned release, in DIR.
release_copy() {
  mkdir -p "$1"
  cp "$zip" "$package/$name.zip.sha256" "$package/$name.buildinfo" "$1/"
}

# --- Certificates, all throwaway.
pki="$out/pki"
mkdir "$pki"
cat >"$pki/extensions.cnf" <<'CNF'
[code]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
[encipher]
basicConstraints=CA:false
keyUsage=critical,keyEncipherment
extendedKeyUsage=codeSigning
[client]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth
[tsa]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
CNF
quiet() { "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; exit 1; }; }
# authority NAME: NAME.key and NAME.pem, a root.
authority() {
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.pem" -days 30 \
    -subj "/CN=port-test throwaway $1" -addext basicConstraints=critical,CA:true \
    -addext keyUsage=critical,keyCertSign,cRLSign
}
authority ca
authority other-ca
# issue NAME EXTENSIONS DAYS [AUTHORITY]: NAME.key and NAME.pem.
issue() {
  local by=${4-ca}
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.csr" \
    -subj "/CN=port-test $1/O=port-test tests"
  quiet openssl x509 -req -in "$pki/$1.csr" -CA "$pki/$by.pem" -CAkey "$pki/$by.key" -CAcreateserial \
    -out "$pki/$1.pem" -days "$3" -extfile "$pki/extensions.cnf" -extensions "$2"
}
issue signer code 10
issue second-signer code 10
issue encipherer encipher 10
issue client client 10
issue expired code -1
issue tsa tsa 10
issue other-tsa tsa 10 other-ca
password='pass-Word 7;$x'
pin=4711
# p12 NAME [OPTION]: NAME.p12 of NAME's key and certificate and the CA, with the password.
p12() {
  quiet openssl pkcs12 -export ${2-} -in "$pki/$1.pem" -inkey "$pki/$1.key" -certfile "$pki/ca.pem" \
    -out "$pki/$1${2-}.p12" -passout fd:3 3< <(printf '%s\n' "$password")
}
for holder in signer second-signer encipherer client expired; do p12 "$holder"; done
# As older tools write them: RC2 and 3DES, which openssl 3 reads only with its legacy provider.
p12 signer -legacy
printf '%s\n' "$password" >"$pki/password"
printf '%s\r\n' "$password" >"$pki/password-crlf"
printf '%s\r\r\n' "$password" >"$pki/password-crs"
printf '%s' "$password" >"$pki/password-no-line-end"

# The token: the signer's key, and another key under a name of its own.
export SOFTHSM2_CONF="$pki/softhsm2.conf"
mkdir "$pki/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$pki/tokens" >"$SOFTHSM2_CONF"
quiet softhsm2-util --init-token --free --label signing --so-pin 12345678 --pin "$pin"
quiet openssl pkcs8 -topk8 -nocrypt -in "$pki/signer.key" -out "$pki/signer.p8"
quiet openssl pkcs8 -topk8 -nocrypt -in "$pki/client.key" -out "$pki/client.p8"
quiet softhsm2-util --import "$pki/signer.p8" --token signing --label signer --id 01 --pin "$pin"
quiet softhsm2-util --import "$pki/client.p8" --token signing --label other --id 02 --pin "$pin"
rm "$pki/signer.p8" "$pki/client.p8"
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -1)
cat "$pki/signer.pem" "$pki/ca.pem" >"$pki/chain.pem"
token_key='pkcs11:token=signing;object=signer;type=private'
other_key='pkcs11:token=signing;object=other;type=private'

# --- Timestamp servers: one that answers, one that answers with an error,
# one that never answers, one that stamps another digest, one whose
# certificate is of another root, one that answers only its first request
# (the first program's), and a port where nothing listens (a server's,
# stopped).
tsa_config() { # CONFIG SIGNER AUTHORITY
  cat >"$pki/$1" <<CNF
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $pki/$1-serial
crypto_device = builtin
signer_cert = $pki/$2.pem
certs = $pki/$3.pem
signer_key = $pki/$2.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
  echo 01 >"$pki/$1-serial"
}
tsa_config tsa.cnf tsa ca
tsa_config other-tsa.cnf other-tsa other-ca
# serve NAME ARGS...: a server, whose URL goes into NAME_url.
serve() {
  local port_file="$out/$1.port"
  perl "$here/timestamp_server.pl" "${@:2}" "$port_file" 2>"$out/$1.log" &
  pids+=($!)
  for _ in $(seq 100); do [[ -s "$port_file" ]] && break; sleep 0.1; done
  [[ -s "$port_file" ]] || { echo "FAILED: the $1 server did not start" >&2; exit 1; }
  printf -v "$1_url" 'http://127.0.0.1:%s' "$(cat "$port_file")"
}
serve tsa reply "$pki/tsa.cnf"
serve failing_tsa error
serve hanging_tsa hang
serve other_digest_tsa other-digest "$pki/tsa.cnf"
serve other_root_tsa reply "$pki/other-tsa.cnf"
serve once_tsa once "$pki/tsa.cnf"
serve gone_tsa error
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
# (Its pid may be another process's by the end: the clean-up leaves it.)
unset 'pids[-1]'
# A signer whose certificate names a CRL, at the server that never answers.
printf '[crl]\nbasicConstraints=CA:false\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\ncrlDistributionPoints=URI:%s/crl\n' \
  "$hanging_tsa_url" >>"$pki/extensions.cnf"
issue crl-signer crl 10
p12 crl-signer

# Each run of a script ends within a minute, so that one that hangs fails its row.
sign() { timeout 60 "$source_dir/scripts/sign-release" "$@"; }
# Each run in a caller's environment that would change the rebuild's bytes
# or its buildinfo, were it let through.
verify() {
  TMPDIR=$verify_tmp SOURCE_DATE_EPOCH=1262304000 TZ=Asia/Tokyo LC_ALL=C LANG=de_DE.UTF-8 \
    PORT_TEST_PACKAGE_UNCOMMITTED=1 CXXFLAGS=-fno-inline LDFLAGS=-Wl,--build-id CMAKE_BUILD_TYPE=Debug \
    timeout 60 "$repository/scripts/verify-release" "$@"
}
# parts P7S DIR: the signature's parts, as the scripts read them.
parts() { mkdir -p "$2" && perl "$source_dir/signing/signature.pl" parts "$1" "$2"; }

# --- What a signing must not change or leave: the release as it was, and
# nothing in signed/.
unchanged() { # what
  [[ "$(cd "$package" && sha256sum "$name.zip" "$name.zip.sha256" "$name.buildinfo")" == "$release_sums" ]] ||
    fail "$1: the unsigned release changed"
}

# --- Signing from the file, watched: the password must stand in no
# command's arguments.
if ! strace -f -qq -e trace=execve -o /dev/null true 2>"$out/strace.log"; then
  echo "FAILED: strace cannot trace a command on this machine, so the password check cannot run:" \
       "$(cat "$out/strace.log")" >&2
  exit 1
fi
before_signing=$(date +%s)
strace -f -qq -e trace=execve -s 65536 -o "$out/sign.trace" \
  "$source_dir/scripts/sign-release" --timestamp "$tsa_url" --pkcs12 "$pki/signer.p12" "$zip" \
  <<<"$password" >"$out/sign.log" 2>&1 || { cat "$out/sign.log"; fail "signing from the PKCS#12 file"; }
after_signing=$(date +%s)
grep -q 'osslsigncode' "$out/sign.trace" || fail "strace saw no osslsigncode run"
if grep -qF "$password" "$out/sign.trace"; then
  fail "the password stands in a command's arguments: $(grep -F "$password" "$out/sign.trace" | head -3)"
fi
# (The build tree holds the release and signed/; the sources hold this file.)
if grep -rlF "$password" "$repository/build" 2>/dev/null | grep -q .; then
  fail "the password was written to $(grep -rlF "$password" "$repository/build" | head -3)"
fi
unchanged "signing"
signed_dir="$package/signed"
signed_zip="$signed_dir/$name.zip"
mapfile -t signed_names < <(signed_files "$name")
for made in "${signed_names[@]}"; do
  [[ -f "$signed_dir/$made" ]] || fail "no signed/$made"
done
[[ -z "$(ls -A "$signed_dir" | grep -v "^$name")" ]] || fail "signed/ holds more: $(ls -A "$signed_dir")"

# The signed archive: the same entries, in the same order, with the same
# dates, modes and extra fields (the exact times, owner and group) as the
# ZIP's own records hold them; both programs signed, the note the same
# bytes.
listing() {
  perl -MArchive::Zip=:ERROR_CODES -e '
    my $zip = Archive::Zip->new;
    $zip->read($ARGV[0]) == AZ_OK or die "cannot read $ARGV[0]\n";
    printf "%s date %08x attributes %08x method %d extra %s %s\n", $_->fileName, $_->lastModFileDateTime,
      $_->externalFileAttributes, $_->compressionMethod, unpack("H*", $_->localExtraField),
      unpack("H*", $_->cdExtraField) for $zip->members' "$1"
}
[[ "$(listing "$zip")" == "$(listing "$signed_zip")" ]] ||
  fail "the signed archive's entries differ: $(listing "$zip") / $(listing "$signed_zip")"
[[ "$(printf '%s\n' "${entries[@]}" | sort)" == "$(printf '%s\n' PLACING.txt "${signed_programs[@]}" | sort)" ]] ||
  fail "the release holds ${entries[*]}, not PLACING.txt and ${signed_programs[*]}"
mkdir "$out/signed-unpacked"
(cd "$out/signed-unpacked" && cmake -E tar xf "$signed_zip")
cmp -s "$repository/build/release/packaging/PLACING.txt" "$out/signed-unpacked/PLACING.txt" ||
  fail "signed/: PLACING.txt differs"
(cd "$signed_dir" && sha256sum -c --quiet "$name.zip.sha256") || fail "signed/$name.zip.sha256 does not match"

# Each program: verified, described as itself, with the signature removed
# the tested bytes, its security directory as Windows reads it; its
# detached signature DER, as openssl reads it, of the signer, with a
# timestamp of the time of the signing that openssl verifies, and attached
# to the release's program by either osslsigncode, the signed program.
attachers=("$PATH")
[[ -z "$cross_path" ]] || attachers+=("$cross_path")
expected_tail="Signed-Checksums-Sha256:
$(checksum_line "$signed_zip" "$name.zip")"
expected_timestamps=""
for program in "${signed_programs[@]}"; do
  signed_program="$out/signed-unpacked/$program"
  unsigned_program=${unsigned_of[$program]}
  osslsigncode verify -in "$signed_program" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" \
    >"$out/verify-$program.log" 2>&1 || fail "osslsigncode verify $program: $(tail -5 "$out/verify-$program.log")"
  grep -qE "^[[:space:]]*Text description: ${program%.exe}\$" "$out/verify-$program.log" ||
    fail "the signature of $program does not describe ${program%.exe}"
  grep -q 'Message digest algorithm: SHA256' "$out/verify-$program.log" || fail "the signature of $program is not SHA-256"
  osslsigncode remove-signature -in "$signed_program" -out "$out/removed-$program" >/dev/null 2>&1 || true
  cmp -s "$out/removed-$program" "$unsigned_program" || fail "$program's signature removed does not give the tested program"
  perl "$here/security_directory.pl" "$signed_program" || fail "the signed $program's security directory"
  p7s="$signed_dir/$(p7s_of "$program")"
  openssl pkcs7 -inform DER -in "$p7s" -noout 2>/dev/null || fail "$(p7s_of "$program") is not a DER PKCS#7"
  parts "$p7s" "$out/parts-$program" || fail "$(p7s_of "$program") is not of the shape sign-release makes"
  cmp -s "$out/parts-$program/signer.der" <(openssl x509 -in "$pki/signer.pem" -outform DER) ||
    fail "$(p7s_of "$program") does not name the signer's certificate"
  [[ "$(cat "$out/parts-$program/description")" == "${program%.exe}" ]] ||
    fail "$(p7s_of "$program") is not read as describing ${program%.exe}"
  openssl ts -verify -token_in -in "$out/parts-$program/timestamp.der" -CAfile "$pki/ca.pem" \
    -digest "$(sha256sum <"$out/parts-$program/signature.bin" | cut -d' ' -f1)" >/dev/null 2>&1 ||
    fail "the timestamp of $program does not verify, or is not of its signature"
  stamp_time=$(cat "$out/parts-$program/timestamp-time" 2>/dev/null) || stamp_time=none
  stamped=$(date -u -d "${stamp_time% UTC}Z" +%s 2>/dev/null) || stamped=0
  ((stamped >= before_signing - 1 && stamped <= after_signing + 1)) ||
    fail "the timestamp's time of $program, $stamp_time, is not the time of the signing"
  for attacher in "${attachers[@]}"; do
    if ! (PATH=$attacher && attach_signature "$p7s" "$unsigned_program" "$out/attached.exe") ||
        ! cmp -s "$out/attached.exe" "$signed_program"; then
      fail "$(p7s_of "$program") attached by $(PATH=$attacher osslsigncode --version | head -n 1) is not the" \
           "signed $program"
    fi
  done
  expected_tail+="
$(checksum_line "$signed_program" "$program")
$(checksum_line "$p7s" "$(p7s_of "$program")")"
  expected_timestamps+="
 $program $stamp_time"
done
# Signed by one key, they are still two signatures.
cmp -s "$out/parts-port-test.exe/signature.bin" "$out/parts-run-port-test.exe/signature.bin" &&
  fail "the two programs carry the same signature value"

# The buildinfo: the release's, then the signatures' fields.
signed_buildinfo="$signed_dir/$name.buildinfo"
[[ "$(head -n "$(wc -l <"$package/$name.buildinfo")" "$signed_buildinfo")" == "$(cat "$package/$name.buildinfo")" ]] ||
  fail "the signed buildinfo does not begin with the release's"
version=$(osslsigncode --version | head -n 1 | sed -E 's/^osslsigncode ([^,]*),.*$/\1/')
expected_tail+="
Signer: O=port-test tests,CN=port-test signer
Signer-Certificate-Sha256: $(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
Timestamp:$expected_timestamps
Signed-With:
 osslsigncode $version
 openssl $(openssl version -v | cut -d' ' -f2)"
[[ "$(tail -n 14 "$signed_buildinfo")" == "$expected_tail" ]] ||
  fail "the signed buildinfo ends with:
$(tail -n 14 "$signed_buildinfo")
not:
$expected_tail"

# Kept for the verification below, as the failures remove it.
cp -a "$signed_dir" "$out/first-signed"

# --- Other signings, each of a copy of the release: each must give
# signatures of both programs that verify, with timestamps or, when asked,
# without.
# row: what | folder | arguments (@zip@: the copy's archive; " <<<text", standard input)
signing_rows=(
  "from the token|token|--timestamp $tsa_url --pkcs11-module $module --key $token_key --certs $pki/chain.pem @zip@ <<<$pin"
  "without a timestamp|untimed|--no-timestamp --pkcs12 $pki/signer.p12 --password-file $pki/password @zip@"
  "a password file with CRLF|crlf|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password-crlf @zip@"
  "a password file with CRs before its line end|crs|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password-crs @zip@"
  "with a certificate that names a CRL server that never answers|crl|--timestamp $tsa_url --pkcs12 $pki/crl-signer.p12 --password-file $pki/password @zip@"
  "a release packaged with TZ=:/etc/localtime|localtime|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password @zip@"
  "a password file without a line end|no-line-end|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password-no-line-end @zip@"
  "a legacy PKCS#12 file|legacy|--timestamp $tsa_url --pkcs12 $pki/signer-legacy.p12 --password-file $pki/password @zip@"
  "by another certificate of the CA|second|--timestamp $tsa_url --pkcs12 $pki/second-signer.p12 --password-file $pki/password @zip@"
)
# run_sign ARGUMENTS ZIP: sign-release with the row's arguments; its status.
run_sign() {
  local call=$1 input=""
  if [[ "$call" == *" <<<"* ]]; then
    input=${call##* <<<}
    call=${call% <<<*}
  fi
  read -r -a arguments <<<"${call//@zip@/$2}"
  status=0
  sign "${arguments[@]}" <<<"$input" >"$out/sign-row.log" 2>&1 || status=$?
  message=$(cat "$out/sign-row.log")
}
for row in "${signing_rows[@]}"; do
  IFS='|' read -r what folder call <<<"$row"
  release_copy "$out/$folder"
  # (The time zone changes no byte of the release, only its buildinfo.)
  [[ "$folder" != localtime ]] || echo ' TZ=":/etc/localtime"' >>"$out/$folder/$name.buildinfo"
  run_sign "$call" "$out/$folder/$name.zip"
  [[ $status -eq 0 ]] || { fail "signing $what: status $status: $message"; continue; }
  mkdir "$out/$folder/unpacked"
  (cd "$out/$folder/unpacked" && cmake -E tar xf "$out/$folder/signed/$name.zip")
  for program in "${signed_programs[@]}"; do
    # (Without checking revocation, as the scripts do: 2.9 would wait on the CRL server.)
    timeout 60 osslsigncode verify $(verify_options) -in "$out/$folder/unpacked/$program" -CAfile "$pki/ca.pem" \
      -TSA-CAfile "$pki/ca.pem" >"$out/$folder/verify.log" 2>&1 ||
      fail "signing $what: $program does not verify: $(tail -5 "$out/$folder/verify.log")"
    parts "$out/$folder/signed/$(p7s_of "$program")" "$out/$folder/parts-$program" ||
      fail "signing $what: $(p7s_of "$program")"
    if [[ "$folder" == untimed ]]; then
      [[ ! -e "$out/$folder/parts-$program/timestamp.der" ]] || fail "a timestamp was added to --no-timestamp: $program"
      grep -qx " $program none" "$out/$folder/signed/$name.buildinfo" ||
        fail "the buildinfo of a signing without a timestamp does not say so of $program"
    else
      [[ -e "$out/$folder/parts-$program/timestamp.der" ]] || fail "signing $what: no timestamp on $program"
    fi
  done
  echo "-- signing $what: $(head -n 1 <<<"$message")"
done

# --- Failures: each stops with status 1 and its cause, and leaves nothing.
# row: what | text the message must hold | arguments (as above)
not_a_release="$out/not-a-release"
mkdir "$not_a_release"
cp "$zip" "$not_a_release/"
already="$out/already-signed"
mkdir "$already"
cp "$signed_zip" "$already/$name.zip"
{
  sed '/^Checksums-Sha256:$/,$d' "$package/$name.buildinfo"
  echo "Checksums-Sha256:"
  checksum_line "$signed_zip" "$name.zip"
  for file in "${entries[@]}"; do checksum_line "$out/signed-unpacked/$file" "$file"; done
} >"$already/$name.buildinfo"
# A release with uncommitted changes, as packaging names one.
dirty="$out/dirty"
release_copy "$dirty"
sed -i '/^Git-Commit: /a Uncommitted-Changes:\n app/main.cpp' "$dirty/$name.buildinfo"
# A release whose buildinfo records a TZ that names a file outside the
# zone database.
zoned="$out/zoned"
release_copy "$zoned"
sed -i '/^Environment:$/a \ TZ="/dev/zero"' "$zoned/$name.buildinfo"
# An archive without one of its files, its own checksum made to match.
dropped="$out/dropped"
release_copy "$dropped"
mkdir "$dropped/unpacked"
(cd "$dropped/unpacked" && cmake -E tar xf "$zip" && rm PLACING.txt &&
  cmake -E tar cf "$dropped/$name.zip" --format=zip -- port-test.exe run-port-test.exe)
rm -rf "$dropped/unpacked"
sed -i "s|^ .* $name.zip\$|$(checksum_line "$dropped/$name.zip" "$name.zip")|" "$dropped/$name.buildinfo"
# A release without run-port-test.exe, whose buildinfo says so too.
no_launcher="$out/no-launcher"
release_copy "$no_launcher"
mkdir "$no_launcher/unpacked"
(cd "$no_launcher/unpacked" && cmake -E tar xf "$zip" && rm run-port-test.exe &&
  cmake -E tar cf "$no_launcher/$name.zip" --format=zip -- PLACING.txt port-test.exe)
rm -rf "$no_launcher/unpacked"
sed -i -e "s|^ .* $name.zip\$|$(checksum_line "$no_launcher/$name.zip" "$name.zip")|" \
  -e '/^ .* run-port-test.exe$/d' "$no_launcher/$name.buildinfo"
# A release whose run-port-test.exe alone is signed, its checksums made to match.
launcher_signed="$out/launcher-signed"
release_copy "$launcher_signed"
mkdir "$launcher_signed/unpacked"
(cd "$launcher_signed/unpacked" && cmake -E tar xf "$zip" &&
  cp "$out/signed-unpacked/run-port-test.exe" run-port-test.exe &&
  cmake -E tar cf "$launcher_signed/$name.zip" --format=zip -- "${entries[@]}")
sed -i -e "s|^ .* $name.zip\$|$(checksum_line "$launcher_signed/$name.zip" "$name.zip")|" \
  -e "s|^ .* run-port-test.exe\$|$(checksum_line "$launcher_signed/unpacked/run-port-test.exe" run-port-test.exe)|" \
  "$launcher_signed/$name.buildinfo"
rm -rf "$launcher_signed/unpacked"
p12_options="--pkcs12 $pki/signer.p12 --password-file $pki/password"
failure_rows=(
  "no timestamp|no --timestamp URL|$p12_options @zip@"
  "wrong password|wrong password|--timestamp $tsa_url --pkcs12 $pki/signer.p12 @zip@ <<<wrong"
  "wrong PIN|wrong PIN|--timestamp $tsa_url --pkcs11-module $module --key $token_key --certs $pki/chain.pem @zip@ <<<1234"
  "a PIN in the key's URI|holds its PIN (pin-value)|--timestamp $tsa_url --pkcs11-module $module --key $token_key;pin-value=$pin --certs $pki/chain.pem --password-file $pki/password @zip@"
  "not for code signing|not for code signing|--timestamp $tsa_url --pkcs12 $pki/client.p12 --password-file $pki/password @zip@"
  "no digital signature in its key usage|its key usage lacks Digital Signature|--timestamp $tsa_url --pkcs12 $pki/encipherer.p12 --password-file $pki/password @zip@"
  "expired|expired on|--timestamp $tsa_url --pkcs12 $pki/expired.p12 --password-file $pki/password @zip@"
  "key of another certificate|does not match the certificate|--timestamp $tsa_url --pkcs11-module $module --key $other_key --certs $pki/chain.pem @zip@ <<<$pin"
  "timestamp server gone|could not be reached|--timestamp $gone_tsa_url $p12_options @zip@"
  "timestamp server error|gave no timestamp|--timestamp $failing_tsa_url $p12_options @zip@"
  "timestamp server of an unknown name|could not be reached|--timestamp http://port-test.invalid $p12_options @zip@"
  "timestamp of another digest|message imprint mismatch|--timestamp $other_digest_tsa_url $p12_options @zip@"
  "timestamp of another root|its timestamp does not verify|--timestamp $other_root_tsa_url $p12_options @zip@"
  "a wait of 0 s|--timestamp-wait takes|--timestamp $tsa_url --timestamp-wait 0 $p12_options @zip@"
  "not a release|is not a release of port-test|--timestamp $tsa_url $p12_options $not_a_release/$name.zip"
  "already signed|is signed already|--timestamp $tsa_url $p12_options $already/$name.zip"
  "uncommitted changes|holds uncommitted changes|--timestamp $tsa_url $p12_options $dirty/$name.zip"
  "an entry dropped|does not hold the files|--timestamp $tsa_url $p12_options $dropped/$name.zip"
  "a release without run-port-test.exe|holds no run-port-test.exe|--timestamp $tsa_url $p12_options $no_launcher/$name.zip"
  "run-port-test.exe signed already|run-port-test.exe in $launcher_signed/$name.zip is signed already|--timestamp $tsa_url $p12_options $launcher_signed/$name.zip"
  "a timestamp server that fails on the second program|gave no timestamp for run-port-test.exe|--timestamp $once_tsa_url $p12_options @zip@"
  "an environment verify-release refuses|not a value TZ takes here|--timestamp $tsa_url $p12_options $zoned/$name.zip"
)
# left_nothing WHAT: no signed/ in any folder of the failure rows.
left_nothing() {
  local folder
  for folder in "$package" "$not_a_release" "$already" "$dirty" "$dropped" "$zoned" "$no_launcher" \
      "$launcher_signed" "$@"; do
    [[ ! -e "$folder/signed" ]] || fail "$1: $folder/signed was left: $(ls -A "$folder/signed")"
  done
}
rm -rf "$signed_dir"
for row in "${failure_rows[@]}"; do
  IFS='|' read -r what text call <<<"$row"
  run_sign "$call" "$zip"
  if [[ $status -ne 1 ]] || ! grep -qF -- "$text" <<<"$message"; then
    fail "$what: sign-release did not stop with status 1 and '$text' (status $status): $message"
  fi
  left_nothing "$what"
  unchanged "$what"
  echo "-- $what: $(grep -m1 '^sign-release: ' <<<"$message")"
done

# --- A timestamp server that never answers, while a second signing of the
# same release is tried: the second is refused at once, the first gives up
# after the wait it was given.
hung="$out/hung"
release_copy "$hung"
started=$(date +%s)
sign --timestamp "$hanging_tsa_url" --timestamp-wait 5 $p12_options "$hung/$name.zip" >"$out/hung.log" 2>&1 &
first=$!
for _ in $(seq 300); do
  compgen -G "$hung/signed/.signing.*" >/dev/null && break
  sleep 0.1
done
status=0
sign --timestamp "$tsa_url" $p12_options "$hung/$name.zip" >"$out/second.log" 2>&1 || status=$?
[[ $status -eq 1 ]] && grep -qF 'another sign-release is signing' "$out/second.log" ||
  fail "a second signing at once: status $status: $(cat "$out/second.log")"
status=0
wait "$first" || status=$?
elapsed=$(($(date +%s) - started))
[[ $status -eq 1 ]] && grep -qF "did not answer within 5 s" "$out/hung.log" ||
  fail "a timestamp server that hangs: status $status: $(cat "$out/hung.log")"
((elapsed < 60)) || fail "a timestamp server that hangs kept sign-release for $elapsed s"
left_nothing "a timestamp server that hangs" "$hung"
echo "-- two at once: $(grep -m1 '^sign-release: ' "$out/second.log")"
echo "-- a timestamp server that hangs, after $elapsed s: $(grep -m1 '^sign-release: ' "$out/hung.log")"

# --- Ended while it waits for that server, by Ctrl+C (as a terminal sends
# it, to the process group), SIGTERM or SIGHUP: it ends at once, leaves nothing,
# and no command of its own goes on holding the release, so that the next
# signing is not refused.
for ending in INT TERM HUP; do
  set -m
  "$source_dir/scripts/sign-release" --timestamp "$hanging_tsa_url" --timestamp-wait 120 $p12_options \
    "$hung/$name.zip" >"$out/ended.log" 2>&1 &
  first=$!
  set +m
  for _ in $(seq 300); do
    compgen -G "$hung/signed/.signing.*/port-test.exe.untimed" >/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  started=$(date +%s)
  if [[ $ending == INT ]]; then kill -INT -- "-$first"; else kill "-$ending" "$first"; fi
  status=0
  wait "$first" || status=$?
  elapsed=$(($(date +%s) - started))
  [[ $status -eq 1 ]] && grep -qF "sign-release: ended by" "$out/ended.log" && ((elapsed < 10)) ||
    fail "SIG$ending while the timestamp server does not answer: status $status after $elapsed s: $(cat "$out/ended.log")"
  left_nothing "SIG$ending while the timestamp server does not answer" "$hung"
  status=0
  sign --timestamp "$tsa_url" $p12_options "$hung/$name.zip" >"$out/after.log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "a signing after SIG$ending: status $status: $(cat "$out/after.log")"
  rm -rf "$hung/signed"
  echo "-- SIG$ending while waiting, after $elapsed s: $(grep -m1 '^sign-release: ' "$out/ended.log")"
done

# --- A full disk: the release on a small file system of its own, which
# fills at a step of the signing, sooner or later by its size: in unpacking
# the release, in the copy of the system's roots (the largest file made),
# and after it. Each must be named as a write that failed, and leave nothing.
full="$out/full-disk"
mkdir "$full"
roots=$(($(stat -c %s /etc/ssl/certs/ca-certificates.crt 2>/dev/null || echo 0) / 1024))
sizes=(48k)
((roots < 100)) || sizes+=("$((roots / 2))k" "$((roots + 80))k" "$((roots + 120))k")
if mount -t tmpfs -o size=64k port-test-full "$full" 2>"$out/mount.log"; then
  umount "$full"
  for size in "${sizes[@]}"; do
    mount -t tmpfs -o "size=$size" port-test-full "$full"
    cp "$zip" "$package/$name.zip.sha256" "$package/$name.buildinfo" "$full/"
    status=0
    sign --timestamp "$tsa_url" $p12_options "$full/$name.zip" >"$out/full.log" 2>&1 || status=$?
    [[ $status -eq 1 ]] && grep -qF "sign-release: cannot write in $full/signed: No space left on device" \
      "$out/full.log" || fail "a full disk ($size): status $status: $(cat "$out/full.log")"
    [[ ! -e "$full/signed" ]] || fail "a full disk ($size): signed/ was left: $(ls -A "$full/signed")"
    echo "-- a full disk ($size): $(grep '^sign-release: ' "$out/full.log" | sed -n 2p)"
    umount "$full"
  done
else
  echo "-- a full disk: not tried: a tmpfs cannot be mounted here: $(cat "$out/mount.log")"
fi

# --- Verification, by a stranger: rebuilt elsewhere, signature attached,
# and every published file compared. Each published file may be an
# attacker's: each is changed in turn, consistently where an attacker
# could, and none may be Verified, run a command or write outside
# verify-release's own folder.
cp -a "$out/first-signed" "$signed_dir"
# forge DIR SIGNED: the files a signing would publish for the release with
# the programs in the folder SIGNED as its signed ones, made as sign-release
# makes them.
forge() {
  local program timestamps=""
  mkdir -p "$1/unpacked"
  (cd "$1/unpacked" && cmake -E tar xf "$zip")
  for program in "${signed_programs[@]}"; do
    mkdir -p "$1/parts"
    osslsigncode extract-signature -pem -in "$2/$program" -out "$1/signature.pem" >/dev/null
    der_of_pem "$1/signature.pem" "$1/$(p7s_of "$program")"
    read_signature "$1/$(p7s_of "$program")" "$1/parts" "$pki/ca.pem" || true
    timestamps+=" $program $timestamp_time"$'\n'
    rm -rf "$1/parts" "$1/signature.pem"
  done
  pack_signed_zip "$1/unpacked" "$2" "$epoch" "$1/$name.zip" "${entries[@]}"
  (cd "$1" && sha256sum "$name.zip" >"$name.zip.sha256")
  signed_buildinfo "$package/$name.buildinfo" "$name" "$1/$name.zip" "$2" "$1" "${timestamps%$'\n'}" \
    "$(signing_tools)" >"$1/$name.buildinfo"
  rm -rf "$1/unpacked"
}
# The forgery of the signed programs themselves is the published release.
forge "$out/forged" "$out/signed-unpacked"
for file in "${signed_names[@]}"; do
  cmp -s "$out/forged/$file" "$signed_dir/$file" || fail "a forgery of the signed programs does not give $file"
done
# timestamped_by URL PROGRAM OUT [IMAGE]: the release's PROGRAM (or IMAGE
# in its place) signed by the signer, with PROGRAM's description, and
# timestamped by URL, with osslsigncode alone.
timestamped_by() {
  osslsigncode sign -pkcs12 "$pki/signer.p12" -readpass "$pki/password" -h sha256 -n "$(description_of "$2")" \
    -in "${4-${unsigned_of[$2]}}" -out "$3.untimed" >/dev/null 2>&1 &&
    osslsigncode add -ts "$1" -h sha256 -in "$3.untimed" -out "$3" >/dev/null 2>&1 ||
    fail "$1 gave no timestamp to osslsigncode"
}
# Releases whose signature of one program has a timestamp of another
# root, or of another digest: run-port-test.exe's and port-test.exe's.
mkdir "$out/other-root-programs" "$out/other-digest-programs"
cp "$out/signed-unpacked/port-test.exe" "$out/other-root-programs/"
timestamped_by "$other_root_tsa_url" run-port-test.exe "$out/other-root-programs/run-port-test.exe"
cp "$out/signed-unpacked/run-port-test.exe" "$out/other-digest-programs/"
timestamped_by "$other_digest_tsa_url" port-test.exe "$out/other-digest-programs/port-test.exe"
# A release whose run-port-test.exe is another build of it (one byte of
# its DOS stub's text changed), signed by the signer and timestamped.
mkdir "$out/other-build-programs"
cp "$out/signed-unpacked/port-test.exe" "$out/other-build-programs/"
perl -0777 -pe 's/DOS mode/DOS modE/' "$unsigned_launcher" >"$out/other-build-launcher.exe"
cmp -s "$out/other-build-launcher.exe" "$unsigned_launcher" && fail "the other build of run-port-test.exe is the same"
timestamped_by "$tsa_url" run-port-test.exe "$out/other-build-programs/run-port-test.exe" "$out/other-build-launcher.exe"
# A release dated by git archive's tarball of the commit, signed: its
# rebuild is of such a tarball too.
mkdir "$out/tarball"
git -C "$repository" archive HEAD | tar -x -C "$out/tarball"
(cd "$out/tarball" && env -u SOURCE_DATE_EPOCH cmake --workflow --preset release >"$out/tarball.log" 2>&1) ||
  fail "the release workflow in git archive's tarball: $(tail -5 "$out/tarball.log")"
sign --timestamp "$tsa_url" $p12_options "$out/tarball/build/release/package/$name.zip" >/dev/null ||
  fail "signing the release of git archive's tarball"
# Signed with the release's Source-Date-Epoch changed first.
release_copy "$out/dated-2010"
sed -i 's/^Source-Date-Epoch: .*/Source-Date-Epoch: 1262304000/' "$out/dated-2010/$name.buildinfo"
sign --timestamp "$tsa_url" $p12_options "$out/dated-2010/$name.zip" >/dev/null ||
  fail "signing a release with its Source-Date-Epoch changed"
signer_line="Signer: O=port-test tests,CN=port-test signer"
fingerprint_line="Signer-Certificate-Sha256: $(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 |
  sed 's/^.*=//')"
# A commit in the repository's objects that no branch or tag reaches, whose
# build would leave a mark.
branch=$(git -C "$repository" symbolic-ref --short HEAD)
git -C "$repository" checkout -q -b dangling
echo "file(TOUCH \"$out/dangling-ran\")" >>"$repository/CMakeLists.txt"
git -C "$repository" -c user.name=port-test -c user.email=port-test@invalid commit -q -am "a commit on no branch"
dangling=$(git -C "$repository" rev-parse HEAD)
git -C "$repository" checkout -q -
git -C "$repository" branch -q -D dangling
# repack DIR: the archive again, of what DIR/unpacked holds.
repack() {
  rm "$1/$name.zip"
  (cd "$1/unpacked" && cmake -E tar cf "$1/$name.zip" --format=zip -- *)
}
# row: what | change | --ca given? | exit | texts (+-separated)
p7s_exe=$(p7s_of port-test.exe) p7s_launcher=$(p7s_of run-port-test.exe)
verify_rows=(
  "the release|-|yes|0|Archive:   identical+Checksum:  identical+Buildinfo: identical+Signature: port-test.exe: verifies+Signature: run-port-test.exe: verifies+Token:     port-test.exe: the timestamp verifies+Token:     run-port-test.exe: the timestamp verifies+Verified: $name.zip holds the reproducible build of $commit, signed by O=port-test tests,CN=port-test signer."
  "the release, trusting only the system|-|no|1|Not verified: the signer's certificate does not chain to the system's roots, with the certificates in $p7s_exe+nothing was rebuilt"
  "a release packaged with TZ=:/etc/localtime|localtime|yes|0|Verified: "
  "a release of git archive's tarball|tarball|yes|0|Verified: "
  "signed by a certificate that names a CRL server that never answers|crl|yes|0|Verified: "
  "a commit on no branch or tag|dangling|yes|1|is not on a branch or tag of $repository"
  "a commit that only a detached HEAD reaches|detached|yes|1|is not on a branch or tag of $repository"
  "a signature value changed, naming another commit|forged-value|yes|1|$p7s_exe: its signature value was not made by the key of the certificate it names"
  "run-port-test.exe's signature value changed|forged-value-launcher|yes|1|$p7s_launcher: its signature value was not made by the key of the certificate it names"
  "the signed image digest changed, naming another commit|forged-content|yes|1|$p7s_exe: what it signs is not what its signed attributes give the digest of"
  "a third Signed-With line|Signed-With|yes|1|not osslsigncode's version, then openssl's"
  "an exe changed by one byte|exe-byte|yes|1|Archive:   differs+Not verified: $name.zip is not the rebuild of $commit"
  "the launcher changed by one byte|launcher|yes|1|Archive:   differs+Not verified: $name.zip is not the rebuild of $commit"
  "a KALDRIX.dll added|added|yes|1|an entry added: KALDRIX.dll"
  "PLACING.txt dropped|dropped|yes|1|an entry missing: PLACING.txt"
  "entries named /abs and ../x|escaping|yes|1|an entry added: ../../../escaped-entry"
  "the .sha256 changed|sha256|yes|1|Checksum:  $name.zip.sha256 is not+Not verified: $name.zip.sha256"
  "the Signer edited|Signer|yes|1|Not verified: $name.buildinfo differs from the expected one in Signer"
  "run-port-test.exe's Timestamp edited|Timestamp|yes|1|Not verified: $name.buildinfo differs from the expected one in Timestamp"
  "the signed checksums zeroed|Signed-Checksums-Sha256|yes|1|Not verified: $name.buildinfo differs from the expected one in Signed-Checksums-Sha256"
  "the Source-Date-Epoch edited|Source-Date-Epoch|yes|1|differs from the expected one in Source-Date-Epoch"
  "the Source-Date-Epoch edited before signing|dated-2010|yes|1|Archive:   differs"
  "a command in the Environment|fsmonitor|yes|1|not one of the variables packaging records"
  "a LANG that is not a locale|lang|yes|1|not a value LANG takes"
  "a Git-Commit that is not a commit|commit-text|yes|1|not a commit (40 hexadecimal digits)"
  "a commit the clone lacks|commit-missing|yes|1|is not in $repository: fetch it first"
  "another signing's .p7s|token-p7s|yes|1|Archive:   differs"
  "a .p7s with osslsigncode 2.5's header|header|yes|1|is not a DER PKCS#7 signature"
  "a second certificate's signature under the first's name|second|yes|1|Signer:    O=port-test tests,CN=port-test second-signer+differs from the expected one in Signer"
  "run-port-test.exe's .p7s missing|missing-launcher-p7s|yes|1|verify-release: no $p7s_launcher beside $name.zip"
  "port-test.exe's .p7s missing|missing-p7s|yes|1|verify-release: no $p7s_exe beside $name.zip"
  "port-test.exe's .p7s in run-port-test.exe's place|swapped|yes|1|verify-release: $p7s_launcher is the signature of port-test.exe (it carries the description port-test), not of run-port-test.exe"
  "the two .p7s exchanged|exchanged|yes|1|verify-release: $p7s_exe is the signature of run-port-test.exe (it carries the description run-port-test), not of port-test.exe"
  "run-port-test.exe's .p7s by a second certificate|mixed-signers|yes|1|verify-release: $p7s_launcher is signed by O=port-test tests,CN=port-test second-signer"
  "run-port-test.exe's .p7s of another build of it, consistently|other-build|yes|1|Signature: run-port-test.exe: $p7s_launcher, attached to the rebuilt run-port-test.exe, does not verify+Signature: port-test.exe: verifies+Not verified: $p7s_launcher, attached to the rebuilt run-port-test.exe, does not verify"
  "run-port-test.exe's timestamp of another root|other-root|yes|1|Token:     run-port-test.exe: its timestamp does not verify+Token:     port-test.exe: the timestamp verifies+Not verified: the bytes are the commit's build plus these signatures, but the timestamp of $p7s_launcher does not verify"
  "port-test.exe's timestamp of another digest|other-digest|yes|1|Token:     port-test.exe: its timestamp does not verify+message imprint mismatch+Not verified: the bytes are the commit's build plus these signatures, but the timestamp of $p7s_exe does not verify"
)
number=0
for row in "${verify_rows[@]}"; do
  IFS='|' read -r what change ca status texts <<<"$row"
  number=$((number + 1))
  copy="$out/verify-$number"
  mkdir "$copy"
  from=$signed_dir
  case "$change" in
    dated-2010) from="$out/dated-2010/signed" ;;
    second | localtime | crl) from="$out/$change/signed" ;;
    tarball) from="$out/tarball/build/release/package/signed" ;;
  esac
  for file in "${signed_names[@]}"; do cp "$from/$file" "$copy/"; done
  buildinfo="$copy/$name.buildinfo"
  case "$change" in
    exe-byte | launcher | added | dropped)
      mkdir "$copy/unpacked"
      (cd "$copy/unpacked" && cmake -E tar xf "$copy/$name.zip")
      case "$change" in
        # One byte of what the signature covers: the DOS stub's text.
        exe-byte) perl -0777 -pi -e 's/DOS mode/DOS modE/' "$copy/unpacked/port-test.exe" ;;
        launcher) perl -0777 -pi -e 's/DOS mode/DOS modE/' "$copy/unpacked/run-port-test.exe" ;;
        added) cp "$tested_program" "$copy/unpacked/KALDRIX.dll" ;;
        dropped) rm "$copy/unpacked/PLACING.txt" ;;
      esac
      repack "$copy"
      ;;
    escaping)
      perl -MArchive::Zip -e 'my $zip = Archive::Zip->new($ARGV[0]) or die;
        $zip->addString("x", $ARGV[2]); $zip->addString("y", "../../../escaped-entry");
        $zip->overwriteAs($ARGV[1]) == 0 or die' "$signed_zip" "$copy/$name.zip" "$out/absolute-entry"
      ;;
    sha256) sed -i 's/^[0-9a-f]*/'"$(printf '0%.0s' {1..64})"'/' "$copy/$name.zip.sha256" ;;
    Signer) sed -i 's/^Signer: .*/Signer: O=port-test tests,CN=someone else/' "$buildinfo" ;;
    Timestamp) sed -i 's/^ run-port-test.exe .* UTC$/ run-port-test.exe 2010-01-01 00:00:00 UTC/' "$buildinfo" ;;
    Signed-Checksums-Sha256) sed -i '/^Signed-Checksums-Sha256:$/,/^[^ ]/s/^ [0-9a-f]*/ '"$(printf '0%.0s' {1..64})"'/' "$buildinfo" ;;
    Source-Date-Epoch) sed -i 's/^Source-Date-Epoch: .*/Source-Date-Epoch: 1262304000/' "$buildinfo" ;;
    fsmonitor) sed -i '/^Environment:$/a \ GIT_CONFIG_PARAMETERS="'"'core.fsmonitor=touch $out/fsmonitor-ran; false'"'"' "$buildinfo" ;;
    lang) sed -i 's/^ LANG=.*/ LANG="C.UTF-8 $(touch x)"/' "$buildinfo" ;;
    commit-text) sed -i 's/^Git-Commit: .*/Git-Commit: HEAD --upload-pack=touch/' "$buildinfo" ;;
    commit-missing) sed -i 's/^Git-Commit: .*/Git-Commit: '"$(printf '1%.0s' {1..40})"'/' "$buildinfo" ;;
    dangling | detached) sed -i "s/^Git-Commit: .*/Git-Commit: $dangling/" "$buildinfo" ;;
    forged-value | forged-value-launcher)
      # One byte of the signature value, found by its bytes in the .p7s.
      target="$copy/$p7s_exe"
      [[ "$change" == forged-value ]] || target="$copy/$p7s_launcher"
      parts "$target" "$copy/parts"
      perl -e 'local $/; open(my $p, "<:raw", $ARGV[0]) or die; my $bytes = <$p>;
        open(my $s, "<:raw", $ARGV[1]) or die; my $value = <$s>; my $at = index($bytes, $value);
        die "no signature value\n" if $at < 0; substr($bytes, $at + 10, 1) ^= "\xff";
        open(my $o, ">:raw", $ARGV[0]) or die; print $o $bytes' "$target" "$copy/parts/signature.bin"
      rm -rf "$copy/parts"
      sed -i "s/^Git-Commit: .*/Git-Commit: $(git -C "$repository" rev-parse HEAD~1)/" "$buildinfo"
      ;;
    forged-content)
      # Four bytes of the image's SHA-256 that the signed content holds, after its algorithm.
      perl -e 'local $/; open(my $p, "<:raw", $ARGV[0]) or die; my $bytes = <$p>;
        my $digest = "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20";
        my $at = index($bytes, $digest); die "no image digest\n" if $at < 0;
        substr($bytes, $at + length($digest), 4) = "\xde\xad\xbe\xef";
        open(my $o, ">:raw", $ARGV[0]) or die; print $o $bytes' "$copy/$p7s_exe"
      sed -i "s/^Git-Commit: .*/Git-Commit: $(git -C "$repository" rev-parse HEAD~1)/" "$buildinfo"
      ;;
    Signed-With) echo " openssl 1.0.1f" >>"$buildinfo" ;;
    token-p7s) cp "$out/token/signed/$p7s_exe" "$copy/" ;;
    header)
      perl -e 'local $/; my $der = <STDIN>; my $pad = (8 - (8 + length $der) % 8) % 8;
        print pack("Vvv", 8 + length($der) + $pad, 0x0200, 2), $der, "\0" x $pad' \
        <"$signed_dir/$p7s_exe" >"$copy/$p7s_exe"
      ;;
    second) sed -i "s/^Signer: .*/$signer_line/; s/^Signer-Certificate-Sha256: .*/$fingerprint_line/" "$buildinfo" ;;
    other-root | other-digest | other-build) rm "$copy"/*; forge "$copy" "$out/$change-programs" ;;
    missing-launcher-p7s) rm "$copy/$p7s_launcher" ;;
    missing-p7s) rm "$copy/$p7s_exe" ;;
    swapped) cp "$copy/$p7s_exe" "$copy/$p7s_launcher" ;;
    exchanged)
      mv "$copy/$p7s_exe" "$copy/exchanged"
      mv "$copy/$p7s_launcher" "$copy/$p7s_exe"
      mv "$copy/exchanged" "$copy/$p7s_launcher"
      ;;
    mixed-signers) cp "$out/second/signed/$p7s_launcher" "$copy/" ;;
  esac
  rm -rf "$copy/unpacked"
  ca_option=()
  [[ "$ca" == yes ]] && ca_option=(--ca "$pki/ca.pem")
  result=0
  [[ "$change" != detached ]] || git -C "$repository" checkout -q --detach "$dangling"
  verify "${ca_option[@]}" "$copy/$name.zip" >"$copy/verify.log" 2>&1 || result=$?
  [[ "$change" != detached ]] || git -C "$repository" checkout -q "$branch"
  report=$(cat "$copy/verify.log")
  [[ $result -eq $status ]] || fail "$what: verify-release exited $result, not $status: $report"
  IFS='+' read -r -a wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    grep -qF -- "$text" <<<"$report" || fail "$what: verify-release does not say '$text': $report"
  done
  if [[ $status -ne 0 ]] && grep -q '^Rebuilding ' <<<"$report" &&
      [[ "$change" =~ ^(fsmonitor|lang|commit-text|commit-missing|dangling|detached|header|forged-value|forged-value-launcher|forged-content|Signed-With|missing-launcher-p7s|missing-p7s|swapped|exchanged|mixed-signers)$ ]]; then
    fail "$what: verify-release rebuilt before it refused: $report"
  fi
  if [[ $status -eq 0 ]]; then
    grep -qxF "Commit:    $commit" <<<"$report" || fail "$what: no commit in: $report"
    [[ "$change" == crl ]] ||
      grep -qxF "Signer:    ${signer_line#Signer: } (certificate SHA-256 ${fingerprint_line#*: })" <<<"$report" ||
      fail "$what: no signer in: $report"
    for program in "${signed_programs[@]}"; do
      expected_time="Timestamp:$(grep "^ $program " "$from/$name.buildinfo" | tail -n 1), as its token says"
      grep -qxF "$expected_time" <<<"$report" || fail "$what: not the signing's $expected_time in: $report"
    done
  fi
  [[ -z "$(ls -A "$verify_tmp")" ]] || fail "$what: verify-release left $(ls -A "$verify_tmp")"
  rm -rf "${verify_tmp:?}"/*
  for written in "$out/fsmonitor-ran" "$out/dangling-ran" "$out/absolute-entry" "$out/escaped-entry" "$verify_tmp/escaped-entry" \
      "$out/x" "$repository/x"; do
    [[ ! -e "$written" ]] || fail "$what: verify-release ran a command or wrote $written"
  done
  echo "-- verify-release, $what: exit $result: $(grep -m1 '^Verified\|^Not verified\|^verify-release: ' <<<"$report")"
done

# --- Across osslsigncode's versions: the release signed here verified
# under the other, and one signed under the other verified here.
if [[ -n "$cross_path" ]]; then
  other_version=$(PATH=$cross_path osslsigncode --version | head -n 1 | sed 's/,.*//')
  status=0
  PATH=$cross_path verify --ca "$pki/ca.pem" "$signed_zip" >"$out/cross-verify.log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "signed here, verified with $other_version: status $status: $(cat "$out/cross-verify.log")"
  release_copy "$out/cross"
  status=0
  PATH=$cross_path sign --timestamp "$tsa_url" $p12_options "$out/cross/$name.zip" >"$out/cross-sign.log" 2>&1 ||
    status=$?
  [[ $status -eq 0 ]] || fail "signing with $other_version: status $status: $(cat "$out/cross-sign.log")"
  status=0
  verify --ca "$pki/ca.pem" "$out/cross/signed/$name.zip" >"$out/cross-verify.log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || fail "signed with $other_version, verified here: status $status: $(cat "$out/cross-verify.log")"
  echo "-- signed here and verified with $other_version, and the reverse"
fi

# --- verify-release where it cannot rebuild: outside a clone.
outside="$out/outside"
mkdir -p "$outside"
cp -r "$repository/scripts" "$repository/signing" "$outside/"
status=0
"$outside/scripts/verify-release" --ca "$pki/ca.pem" "$signed_zip" >"$out/outside.log" 2>&1 || status=$?
[[ $status -eq 1 ]] && grep -qF "is not the top of one: run the verify-release of a clone" "$out/outside.log" ||
  fail "verify-release outside a clone: status $status: $(cat "$out/outside.log")"

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "signed, verified and refused as expected"
