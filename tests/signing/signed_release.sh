#!/usr/bin/env bash
# Signs the release as a distributor would and proves it as a stranger
# would, with everything made here: a throwaway certificate authority and
# certificates, a timestamp authority on 127.0.0.1, a SoftHSM2 token.
#   tests/signing/signed_release.sh SOURCE_DIR OUT_DIR PROGRAM
# SOURCE_DIR's files as they are now are committed into a scratch
# repository, whose release is made with `cmake --workflow --preset release`:
# its port-test.exe must be PROGRAM, the one the other suites test.
# Leaves the signed program in OUT_DIR/signed-unpacked for the suites that
# run it under Wine.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
out=$2
tested_program=$3
here=$(cd "$(dirname "$0")" && pwd)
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
(cd "$repository" && env -u SOURCE_DATE_EPOCH cmake --workflow --preset release >"$out/release.log" 2>&1) || {
  tail -30 "$out/release.log"
  echo "FAILED: the release workflow" >&2
  exit 1
}
package="$repository/build/release/package"
zip=$(ls "$package"/port-test-*-win32.zip)
name=$(basename "$zip" .zip)
unsigned_exe="$repository/build/release/app/port-test.exe"
release_sums=$(cd "$package" && sha256sum "$name.zip" "$name.zip.sha256" "$name.buildinfo")
cmp -s "$unsigned_exe" "$tested_program" || fail "the release's port-test.exe is not the tested $tested_program"

# --- Certificates, all throwaway.
pki="$out/pki"
mkdir "$pki"
cat >"$pki/extensions.cnf" <<'EOF'
[code]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
[client]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=clientAuth
[tsa]
basicConstraints=CA:false
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
EOF
quiet() { "$@" >/dev/null 2>&1 || { echo "FAILED: $*" >&2; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" -days 30 \
  -subj "/CN=port-test throwaway CA" -addext basicConstraints=critical,CA:true \
  -addext keyUsage=critical,keyCertSign,cRLSign
# issue NAME EXTENSIONS DAYS: NAME.key and NAME.pem, signed by the CA.
issue() {
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$pki/$1.key" -out "$pki/$1.csr" \
    -subj "/CN=port-test $1/O=port-test tests"
  quiet openssl x509 -req -in "$pki/$1.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
    -out "$pki/$1.pem" -days "$3" -extfile "$pki/extensions.cnf" -extensions "$2"
}
issue signer code 10
issue client client 10
issue expired code -1
issue tsa tsa 10
password='pass-Word 7;$x'
pin=4711
# p12 NAME: NAME.p12 of NAME's key and certificate and the CA, with the password.
p12() {
  quiet openssl pkcs12 -export -in "$pki/$1.pem" -inkey "$pki/$1.key" -certfile "$pki/ca.pem" \
    -out "$pki/$1.p12" -passout fd:3 3< <(printf '%s\n' "$password")
}
p12 signer
p12 client
p12 expired
printf '%s\n' "$password" >"$pki/password"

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
# and a port where nothing listens (a server's, stopped).
cat >"$pki/tsa.cnf" <<EOF
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $pki/tsa-serial
crypto_device = builtin
signer_cert = $pki/tsa.pem
certs = $pki/ca.pem
signer_key = $pki/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >"$pki/tsa-serial"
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
serve gone_tsa error
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true

sign() { "$source_dir/scripts/sign-release" "$@"; }

# --- What a signing must not change or leave: the release as it was, and
# nothing in signed/.
unchanged() { # what
  [[ "$(cd "$package" && sha256sum "$name.zip" "$name.zip.sha256" "$name.buildinfo")" == "$release_sums" ]] ||
    fail "$1: the unsigned release changed"
}

# --- Failures: each stops with its cause and leaves nothing.
# row: what | text the message must hold | how sign-release is called
# (@zip@ stands for the release's archive; " <<<text", standard input)
not_a_release="$out/not-a-release"
mkdir "$not_a_release"
cp "$zip" "$not_a_release/"
already="$out/already-signed"
mkdir "$already"
failure_rows=(
  "no timestamp|no --timestamp URL|--pkcs12 $pki/signer.p12 --password-file $pki/password @zip@"
  "wrong password|wrong password|--timestamp $tsa_url --pkcs12 $pki/signer.p12 @zip@ <<<wrong"
  "wrong PIN|wrong PIN|--timestamp $tsa_url --pkcs11-module $module --key $token_key --certs $pki/chain.pem @zip@ <<<1234"
  "not for code signing|not for code signing|--timestamp $tsa_url --pkcs12 $pki/client.p12 --password-file $pki/password @zip@"
  "expired|expired on|--timestamp $tsa_url --pkcs12 $pki/expired.p12 --password-file $pki/password @zip@"
  "key of another certificate|does not match the certificate|--timestamp $tsa_url --pkcs11-module $module --key $other_key --certs $pki/chain.pem @zip@ <<<$pin"
  "timestamp server gone|could not be reached|--timestamp $gone_tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password @zip@"
  "timestamp server error|gave no timestamp|--timestamp $failing_tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password @zip@"
  "not a release|is not a release of port-test|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password $not_a_release/$name.zip"
  "already signed|is signed already|--timestamp $tsa_url --pkcs12 $pki/signer.p12 --password-file $pki/password $already/$name.zip"
)

# --- Signing from the file, watched: the password must stand in no
# command's arguments.
if ! strace -f -qq -e trace=execve -o /dev/null true 2>"$out/strace.log"; then
  echo "FAILED: strace cannot trace a command on this machine, so the password check cannot run:" \
       "$(cat "$out/strace.log")" >&2
  exit 1
fi
strace -f -qq -e trace=execve -s 65536 -o "$out/sign.trace" \
  "$source_dir/scripts/sign-release" --timestamp "$tsa_url" --pkcs12 "$pki/signer.p12" "$zip" \
  <<<"$password" >"$out/sign.log" 2>&1 || { cat "$out/sign.log"; fail "signing from the PKCS#12 file"; }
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
for made in "$name.zip" "$name.zip.sha256" "$name.exe.p7s" "$name.buildinfo"; do
  [[ -f "$signed_dir/$made" ]] || fail "no signed/$made"
done
[[ -z "$(ls -A "$signed_dir" | grep -v "^$name")" ]] || fail "signed/ holds more: $(ls -A "$signed_dir")"

# The signed archive: the same entries, in the same order, with the same
# dates, modes and extra fields (the exact times, owner and group) as the
# ZIP's own records hold them; port-test.exe signed, the others the same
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
mkdir "$out/signed-unpacked"
(cd "$out/signed-unpacked" && cmake -E tar xf "$signed_zip")
signed_exe="$out/signed-unpacked/port-test.exe"
for file in PLACING.txt run-port-test.cmd; do
  cmp -s "$repository/build/release/packaging/$file" "$out/signed-unpacked/$file" || fail "signed/: $file differs"
done
(cd "$signed_dir" && sha256sum -c --quiet "$name.zip.sha256") || fail "signed/$name.zip.sha256 does not match"

# Verified with the timestamp; the signature removed, the tested bytes.
osslsigncode verify -in "$signed_exe" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" >"$out/verify.log" 2>&1 ||
  fail "osslsigncode verify: $(tail -5 "$out/verify.log")"
grep -q '^The signature is timestamped: ' "$out/verify.log" || fail "the signature carries no timestamp"
grep -q '^Timestamp Server Signature verification: ok' "$out/verify.log" || fail "the timestamp does not verify"
grep -q 'Text description: port-test' "$out/verify.log" || fail "the signature does not describe port-test"
grep -q 'Message digest algorithm: SHA256' "$out/verify.log" || fail "the signature is not SHA-256"
osslsigncode remove-signature -in "$signed_exe" -out "$out/removed.exe" >/dev/null
cmp -s "$out/removed.exe" "$unsigned_exe" || fail "the signature removed does not give the tested program"

# Its security directory as Windows reads it.
perl "$here/security_directory.pl" "$signed_exe" || fail "the signed image's security directory"

# The buildinfo: the release's, then the signature's fields.
signed_buildinfo="$signed_dir/$name.buildinfo"
[[ "$(head -n "$(wc -l <"$package/$name.buildinfo")" "$signed_buildinfo")" == "$(cat "$package/$name.buildinfo")" ]] ||
  fail "the signed buildinfo does not begin with the release's"
sum() { echo "$(sha256sum <"$1" | cut -d' ' -f1) $(stat -c %s "$1")"; }
expected_tail="Signed-Checksums-Sha256:
 $(sum "$signed_zip") $name.zip
 $(sum "$signed_exe") port-test.exe
 $(sum "$signed_dir/$name.exe.p7s") $name.exe.p7s
Signer: O=port-test tests,CN=port-test signer
Signer-Certificate-Sha256: $(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
Timestamp: $(sed -n 's/^The signature is timestamped: //p' "$out/verify.log")"
[[ "$(tail -n 7 "$signed_buildinfo")" == "$expected_tail" ]] ||
  fail "the signed buildinfo ends with:
$(tail -n 7 "$signed_buildinfo")
not:
$expected_tail"

# --- A second signing, from the token: another signature.
token_release="$out/token-release"
mkdir "$token_release"
cp "$zip" "$package/$name.zip.sha256" "$package/$name.buildinfo" "$token_release/"
sign --timestamp "$tsa_url" --pkcs11-module "$module" --key "$token_key" --certs "$pki/chain.pem" \
  "$token_release/$name.zip" <<<"$pin" >"$out/token.log" 2>&1 || { cat "$out/token.log"; fail "signing from the token"; }
mkdir "$out/token-unpacked"
(cd "$out/token-unpacked" && cmake -E tar xf "$token_release/signed/$name.zip")
osslsigncode verify -in "$out/token-unpacked/port-test.exe" -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/ca.pem" \
  >"$out/token-verify.log" 2>&1 || fail "the token's signature does not verify: $(tail -5 "$out/token-verify.log")"
grep -q '^The signature is timestamped: ' "$out/token-verify.log" || fail "the token's signature has no timestamp"

# --- Without a timestamp, when asked for: a signature that verifies, and a
# buildinfo that says there is no timestamp.
untimed_release="$out/untimed-release"
mkdir "$untimed_release"
cp "$zip" "$package/$name.zip.sha256" "$package/$name.buildinfo" "$untimed_release/"
sign --no-timestamp --pkcs12 "$pki/signer.p12" --password-file "$pki/password" "$untimed_release/$name.zip" \
  >"$out/untimed.log" 2>&1 || { cat "$out/untimed.log"; fail "signing with --no-timestamp"; }
grep -qx 'Timestamp: none (signed with --no-timestamp)' "$untimed_release/signed/$name.buildinfo" ||
  fail "the buildinfo of a signing without a timestamp does not say so"
mkdir "$out/untimed-unpacked"
(cd "$out/untimed-unpacked" && cmake -E tar xf "$untimed_release/signed/$name.zip")
osslsigncode verify -in "$out/untimed-unpacked/port-test.exe" -CAfile "$pki/ca.pem" >"$out/untimed-verify.log" 2>&1 ||
  fail "the signature without a timestamp does not verify: $(tail -5 "$out/untimed-verify.log")"
grep -q '^The signature is timestamped' "$out/untimed-verify.log" && fail "a timestamp was added to --no-timestamp"

# --- The failures, now that a signed program exists for the last row.
cp "$signed_zip" "$already/$name.zip"
{
  sed '/^Checksums-Sha256:$/,$d' "$package/$name.buildinfo"
  echo "Checksums-Sha256:"
  echo " $(sum "$signed_zip") $name.zip"
  for file in PLACING.txt port-test.exe run-port-test.cmd; do
    echo " $(sum "$out/signed-unpacked/$file") $file"
  done
} >"$already/$name.buildinfo"
for row in "${failure_rows[@]}"; do
  IFS='|' read -r what text call <<<"$row"
  input=""
  if [[ "$call" == *" <<<"* ]]; then
    input=${call##* <<<}
    call=${call% <<<*}
  fi
  rm -rf "$signed_dir"
  read -r -a arguments <<<"${call//@zip@/$zip}"
  status=0
  sign "${arguments[@]}" <<<"$input" >"$out/failure.log" 2>&1 || status=$?
  message=$(cat "$out/failure.log")
  if [[ $status -eq 0 ]] || ! grep -qF -- "$text" <<<"$message"; then
    fail "$what: sign-release did not stop with '$text' (status $status): $message"
  fi
  for folder in "$package" "$not_a_release" "$already"; do
    [[ ! -e "$folder/signed" ]] || fail "$what: $folder/signed was left: $(ls -A "$folder/signed")"
  done
  unchanged "$what"
  echo "-- $what: $(grep -m1 '^sign-release: ' <<<"$message")"
done
# Signed again for what follows.
sign --timestamp "$tsa_url" --pkcs12 "$pki/signer.p12" --password-file "$pki/password" "$zip" >/dev/null

# --- Verification, by a stranger: rebuilt elsewhere, signature attached.
# row: what | how the signed release is changed | --ca given? | exit | texts
verify_rows=(
  "the release|-|yes|0|Bytes:     identical+Signature: verifies+Verified: +Buildinfo: the rebuild's is the same"
  "the release, trusting only the system|-|no|1|Bytes:     identical+Not verified: the bytes are the commit's build plus this signature"
  "an exe changed by one byte|byte|yes|1|Bytes:     differ+Signature: does not verify"
  "another signing's .p7s|p7s|yes|1|Bytes:     differ"
)
for row in "${verify_rows[@]}"; do
  IFS='|' read -r what change ca status texts <<<"$row"
  copy="$out/verify-$change-$ca"
  mkdir "$copy"
  cp "$signed_dir/$name.zip" "$signed_dir/$name.exe.p7s" "$signed_dir/$name.buildinfo" "$copy/"
  if [[ "$change" == byte ]]; then
    mkdir "$copy/unpacked"
    (cd "$copy/unpacked" && cmake -E tar xf "$copy/$name.zip")
    # One byte of what the signature covers: the DOS stub's text.
    perl -0777 -pi -e 's/DOS mode/DOS modE/' "$copy/unpacked/port-test.exe"
    cmp -s "$copy/unpacked/port-test.exe" "$signed_exe" && fail "$what: the byte was not changed"
    rm "$copy/$name.zip"
    (cd "$copy/unpacked" && cmake -E tar cf "$copy/$name.zip" --format=zip -- PLACING.txt port-test.exe run-port-test.cmd)
  elif [[ "$change" == p7s ]]; then
    cp "$token_release/signed/$name.exe.p7s" "$copy/"
  fi
  ca_option=()
  [[ "$ca" == yes ]] && ca_option=(--ca "$pki/ca.pem")
  result=0
  "$repository/scripts/verify-release" "${ca_option[@]}" "$copy/$name.zip" >"$copy/verify.log" 2>&1 || result=$?
  report=$(cat "$copy/verify.log")
  [[ $result -eq $status ]] || fail "$what: verify-release exited $result, not $status: $report"
  IFS='+' read -r -a wanted <<<"$texts"
  for text in "${wanted[@]}"; do
    grep -qF -- "$text" <<<"$report" || fail "$what: verify-release does not say '$text': $report"
  done
  grep -qF "Commit:    $(git -C "$repository" rev-parse HEAD)" <<<"$report" || fail "$what: no commit in: $report"
  grep -qF "Signer:    O=port-test tests,CN=port-test signer" <<<"$report" || fail "$what: no signer in: $report"
  echo "-- verify-release, $what: exit $result"
done

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "signed, verified and refused as expected"
