#!/usr/bin/perl
# Reads an Authenticode signature and a certificate from their DER bytes,
# so that nothing depends on how a tool words what it prints. The
# signature may come from anyone (verify-release reads a published one):
# whatever is not the shape scripts/sign-release makes is refused.
#   signature.pl parts P7S DIR
#     P7S is one DER PKCS#7 SignedData of Authenticode content, with one
#     signer and, besides that, no more than one RFC 3161 timestamp.
#     Writes DIR/signer.der (the certificate the signer names),
#     DIR/signature.bin (the signer's signature value),
#     DIR/signed-attributes.der (what that value signs: the signed
#     attributes, tagged as the SET they are signed as),
#     DIR/message-digest.bin (the digest they give of the signed content),
#     DIR/content.bin (that content: the Authenticode structure that holds
#     the image's digest, without its own tag and length, as it is digested),
#     DIR/digest-algorithm (the signer's digest, as a dotted OID),
#     where it carries a description (the program name of its signed
#     SpcSpOpusInfo attribute, osslsigncode's -n), DIR/description (its
#     ASCII, any other character as "?"), and, where it is timestamped,
#     DIR/timestamp.der (the timestamp token) and DIR/timestamp-time (its
#     genTime, "YYYY-MM-DD HH:MM:SS UTC").
#   signature.pl usage CERTIFICATE_DER
#     Prints "code-signing yes|no" (its extended key usage names code
#     signing) and "digital-signature yes|no|unrestricted" (its key usage
#     allows digital signatures; unrestricted where it has no key usage).
# A refusal prints its reason on standard error and exits 1.
use strict;
use warnings;

my %oid_name = (
  '1.2.840.113549.1.7.2' => 'signedData',
  '1.3.6.1.4.1.311.2.1.4' => 'Authenticode content (SPC_INDIRECT_DATA)',
  '1.3.6.1.4.1.311.3.3.1' => 'RFC 3161 timestamp',
  '1.3.6.1.4.1.311.2.4.1' => 'nested signature',
  '1.2.840.113549.1.9.6' => 'Authenticode countersignature',
  '1.3.6.1.4.1.311.2.1.12' => 'SpcSpOpusInfo',
  '1.2.840.113549.1.9.16.1.4' => 'TSTInfo',
  '2.5.29.15' => 'keyUsage',
  '2.5.29.37' => 'extKeyUsage',
  '1.3.6.1.5.5.7.3.3' => 'codeSigning',
);

sub refuse { print STDERR "$_[0]\n"; exit 1; }

sub slurp {
  my ($path) = @_;
  open(my $file, '<:raw', $path) or refuse("cannot read $path: $!");
  local $/;
  my $bytes = <$file> // '';
  close $file;
  return $bytes;
}

sub spew {
  my ($path, $bytes) = @_;
  open(my $file, '>:raw', $path) or refuse("cannot write $path: $!");
  print $file $bytes or refuse("cannot write $path: $!");
  close $file or refuse("cannot write $path: $!");
}

# One DER element of $$buffer at $at, ending no later than $end:
# { tag, start (of the header), content, length, end }. Only the forms DER
# allows: one-byte tags, definite lengths in their shortest form.
sub element {
  my ($buffer, $at, $end, $what) = @_;
  refuse("$what: truncated") if $at + 2 > $end;
  my $tag = ord substr($$buffer, $at, 1);
  refuse("$what: a tag of more than one byte") if ($tag & 0x1f) == 0x1f;
  my $length = ord substr($$buffer, $at + 1, 1);
  my $content = $at + 2;
  if ($length & 0x80) {
    my $count = $length & 0x7f;
    refuse("$what: an indefinite or overlong length") if $count == 0 || $count > 4;
    refuse("$what: truncated") if $content + $count > $end;
    my @bytes = unpack('C*', substr($$buffer, $content, $count));
    refuse("$what: a length not in its shortest form") if $bytes[0] == 0;
    $length = 0;
    $length = $length * 256 + $_ for @bytes;
    refuse("$what: a length not in its shortest form") if $length < 0x80;
    $content += $count;
  }
  refuse("$what: truncated") if $content + $length > $end;
  return {tag => $tag, start => $at, content => $content, length => $length, end => $content + $length};
}

# The elements inside a constructed one, all of its content.
sub children {
  my ($buffer, $parent, $what) = @_;
  my @children;
  my $at = $parent->{content};
  while ($at < $parent->{end}) {
    my $child = element($buffer, $at, $parent->{end}, $what);
    push @children, $child;
    $at = $child->{end};
  }
  return @children;
}

sub expect {
  my ($element, $tag, $what) = @_;
  refuse(sprintf('%s: tag 0x%02x where 0x%02x belongs', $what, $element ? $element->{tag} : 0, $tag))
    unless $element && $element->{tag} == $tag;
  return $element;
}

sub bytes_of { my ($buffer, $element) = @_; substr($$buffer, $element->{start}, $element->{end} - $element->{start}) }
sub content_of { my ($buffer, $element) = @_; substr($$buffer, $element->{content}, $element->{length}) }

sub oid {
  my ($buffer, $element, $what) = @_;
  expect($element, 0x06, $what);
  my @bytes = unpack('C*', content_of($buffer, $element));
  refuse("$what: an empty object identifier") unless @bytes;
  my @arcs;
  my $value = 0;
  for my $byte (@bytes) {
    $value = $value * 128 + ($byte & 0x7f);
    next if $byte & 0x80;
    push @arcs, $value;
    $value = 0;
  }
  my $first = shift @arcs;
  my $top = $first < 80 ? int($first / 40) : 2;
  return join('.', $top, $first - 40 * $top, @arcs);
}

sub named { my ($oid) = @_; $oid_name{$oid} ? "$oid ($oid_name{$oid})" : $oid }

# The one top-level element of a whole file.
sub whole {
  my ($buffer, $what) = @_;
  my $top = element($buffer, 0, length $$buffer, $what);
  refuse("$what: " . (length($$buffer) - $top->{end}) . " bytes after its end") if $top->{end} != length $$buffer;
  return $top;
}

# ContentInfo of signedData: the SignedData's elements.
sub signed_data {
  my ($buffer, $content_info, $what) = @_;
  my ($type, $explicit, @more) = children($buffer, expect($content_info, 0x30, $what), $what);
  refuse("$what: not a ContentInfo") if !$explicit || @more;
  my $oid = oid($buffer, $type, $what);
  refuse("$what: of type " . named($oid) . ", not signedData") if $oid ne '1.2.840.113549.1.7.2';
  my ($sequence, @rest) = children($buffer, expect($explicit, 0xa0, $what), $what);
  refuse("$what: more than one SignedData") if @rest;
  return children($buffer, expect($sequence, 0x30, $what), $what);
}

sub parts {
  my ($p7s, $dir) = @_;
  my $bytes = slurp($p7s);
  my $buffer = \$bytes;
  my $what = "$p7s is not a DER PKCS#7 signature";
  my ($version, $algorithms, $content, @rest) = signed_data($buffer, whole($buffer, $what), $what);
  refuse("$what: its SignedData is incomplete") unless $content && @rest;
  my ($content_type, $content_explicit) = children($buffer, expect($content, 0x30, $what), $what);
  my $content_oid = oid($buffer, $content_type, $what);
  refuse("$p7s signs " . named($content_oid) . ", not Authenticode content")
    if $content_oid ne '1.3.6.1.4.1.311.2.1.4';
  my ($indirect) = children($buffer, expect($content_explicit, 0xa0, "$what (its content)"), $what);
  expect($indirect, 0x30, "$what (its content)");
  my $signers = expect(pop @rest, 0x31, "$what (its signers)");
  my @certificates;
  for my $optional (@rest) {
    if ($optional->{tag} == 0xa0) {
      @certificates = children($buffer, $optional, "$what (its certificates)");
    } elsif ($optional->{tag} != 0xa1) {
      refuse(sprintf('%s: an element of tag 0x%02x in its SignedData', $what, $optional->{tag}));
    }
  }
  my @signer_infos = children($buffer, $signers, $what);
  refuse("$p7s holds " . scalar(@signer_infos) . " signers, not one") if @signer_infos != 1;

  my @fields = children($buffer, expect($signer_infos[0], 0x30, $what), $what);
  my ($issuer, $serial) = children($buffer, expect($fields[1], 0x30, "$what (its signer)"), $what);
  expect($serial, 0x02, "$what (its signer's serial number)");
  my $index = 3;
  my $attributes = $fields[$index];
  refuse("$what: its signer has no signed attributes") unless $attributes && $attributes->{tag} == 0xa0;
  $index++;
  my $signature = expect($fields[$index + 1], 0x04, "$what (its signature value)");
  my $unsigned = $fields[$index + 2];
  refuse("$what: more in its signer than a signer holds") if @fields > $index + 3;

  # The certificate the signer names by issuer and serial number.
  my $issuer_bytes = bytes_of($buffer, $issuer);
  my $serial_bytes = bytes_of($buffer, $serial);
  my @named;
  for my $certificate (@certificates) {
    my ($tbs) = children($buffer, expect($certificate, 0x30, "$what (a certificate)"), $what);
    my @tbs = children($buffer, expect($tbs, 0x30, "$what (a certificate)"), $what);
    shift @tbs if $tbs[0]->{tag} == 0xa0;    # the version
    next unless @tbs >= 3;
    push @named, bytes_of($buffer, $certificate)
      if bytes_of($buffer, $tbs[0]) eq $serial_bytes && bytes_of($buffer, $tbs[2]) eq $issuer_bytes;
  }
  my %distinct = map { $_ => 1 } @named;
  refuse("$p7s does not hold the certificate its signer names") unless @named;
  refuse("$p7s holds different certificates of the issuer and serial number its signer names") if keys %distinct > 1;
  spew("$dir/signer.der", $named[0]);
  spew("$dir/signature.bin", content_of($buffer, $signature));
  spew("$dir/signed-attributes.der", "\x31" . substr(bytes_of($buffer, $attributes), 1));
  spew("$dir/content.bin", content_of($buffer, $indirect));
  my (@message_digests, @opus_infos);
  for my $attribute (children($buffer, $attributes, $what)) {
    my ($type, $values) = children($buffer, expect($attribute, 0x30, $what), $what);
    my $type_oid = oid($buffer, $type, $what);
    my @values = children($buffer, expect($values, 0x31, $what), $what);
    if ($type_oid eq '1.2.840.113549.1.9.4') {
      push @message_digests, map { content_of($buffer, expect($_, 0x04, $what)) } @values;
    } elsif ($type_oid eq '1.3.6.1.4.1.311.2.1.12') {
      push @opus_infos, @values;
    }
  }
  refuse("$p7s does not give one digest of what it signs") if @message_digests != 1;
  spew("$dir/message-digest.bin", $message_digests[0]);
  # The description: SpcSpOpusInfo is a SEQUENCE of an optional [0]
  # programName, an SpcString (unicode [0], a BMPString, or ascii [1], an
  # IA5String), and an optional [1] link. osslsigncode 2.5 and 2.9 were seen
  # to write the ascii form.
  unlink "$dir/description";
  refuse("$p7s carries more than one SpcSpOpusInfo") if @opus_infos > 1;
  if (@opus_infos) {
    my $opus_what = "$what (its SpcSpOpusInfo)";
    my ($name) = grep { $_->{tag} == 0xa0 } children($buffer, expect($opus_infos[0], 0x30, $opus_what), $opus_what);
    if ($name) {
      my ($string, @more) = children($buffer, $name, $opus_what);
      refuse("$opus_what: more than one program name") if @more;
      refuse("$opus_what: its program name is no SpcString")
        unless $string && ($string->{tag} == 0x80 || $string->{tag} == 0x81);
      my $text = content_of($buffer, $string);
      refuse("$opus_what: its program name is not whole characters") if $string->{tag} == 0x80 && length($text) % 2;
      my @codes = $string->{tag} == 0x80 ? unpack('n*', $text) : unpack('C*', $text);
      spew("$dir/description", join('', map { $_ >= 0x20 && $_ < 0x7f ? chr($_) : '?' } @codes));
    }
  }
  my ($digest) = children($buffer, expect($fields[2], 0x30, "$what (its signer's digest)"), $what);
  spew("$dir/digest-algorithm", oid($buffer, $digest, $what) . "\n");
  unlink "$dir/timestamp.der", "$dir/timestamp-time";
  return unless $unsigned;

  # Unsigned attributes: the timestamp, once, and nothing else.
  expect($unsigned, 0xa1, "$what (its unsigned attributes)");
  my $token;
  for my $attribute (children($buffer, $unsigned, $what)) {
    my ($type, $values, @more) = children($buffer, expect($attribute, 0x30, $what), $what);
    refuse("$what: an attribute without a value") if !$values || @more;
    my $oid = oid($buffer, $type, $what);
    refuse("$p7s carries an unsigned attribute " . named($oid) . ", which sign-release does not make")
      if $oid ne '1.3.6.1.4.1.311.3.3.1';
    my @tokens = children($buffer, expect($values, 0x31, $what), $what);
    refuse("$p7s carries more than one timestamp") if $token || @tokens != 1;
    $token = $tokens[0];
  }
  return unless $token;
  my $token_what = "the timestamp in $p7s is not an RFC 3161 token";
  my (undef, undef, $encapsulated) = signed_data($buffer, $token, $token_what);
  my ($info_type, $info_explicit) = children($buffer, expect($encapsulated, 0x30, $token_what), $token_what);
  my $info_oid = oid($buffer, $info_type, $token_what);
  refuse("$token_what: it holds " . named($info_oid)) if $info_oid ne '1.2.840.113549.1.9.16.1.4';
  my ($octets) = children($buffer, expect($info_explicit, 0xa0, $token_what), $token_what);
  my $info_bytes = content_of($buffer, expect($octets, 0x04, $token_what));
  my $info = \$info_bytes;
  my @info = children($info, whole($info, $token_what), $token_what);
  my $time = content_of($info, expect($info[4], 0x18, "$token_what (its genTime)"));
  $time =~ /^(\d{4})(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])([01]\d|2[0-3])([0-5]\d)([0-5]\d|60)(\.\d+)?Z$/
    or refuse("$token_what: its genTime is not a time");
  spew("$dir/timestamp.der", bytes_of($buffer, $token));
  spew("$dir/timestamp-time", "$1-$2-$3 $4:$5:$6" . ($7 // '') . " UTC\n");
}

sub usage {
  my ($path) = @_;
  my $bytes = slurp($path);
  my $buffer = \$bytes;
  my $what = "$path is not a DER certificate";
  my ($tbs) = children($buffer, expect(whole($buffer, $what), 0x30, $what), $what);
  my ($code_signing, $digital_signature) = ('no', 'unrestricted');
  for my $field (children($buffer, expect($tbs, 0x30, $what), $what)) {
    next unless $field->{tag} == 0xa3;    # the extensions
    my ($extensions) = children($buffer, $field, $what);
    for my $extension (children($buffer, expect($extensions, 0x30, $what), $what)) {
      my @parts = children($buffer, expect($extension, 0x30, $what), $what);
      my $oid = oid($buffer, $parts[0], $what);
      my $value = content_of($buffer, expect($parts[-1], 0x04, $what));
      my $inner = \$value;
      if ($oid eq '2.5.29.15') {
        my $bits = content_of($inner, expect(whole($inner, $what), 0x03, "$what (its key usage)"));
        $digital_signature = length($bits) > 1 && (ord(substr($bits, 1, 1)) & 0x80) ? 'yes' : 'no';
      } elsif ($oid eq '2.5.29.37') {
        for my $purpose (children($inner, expect(whole($inner, $what), 0x30, $what), $what)) {
          $code_signing = 'yes' if oid($inner, $purpose, $what) eq '1.3.6.1.5.5.7.3.3';
        }
      }
    }
  }
  print "code-signing $code_signing\ndigital-signature $digital_signature\n";
}

my ($command, @arguments) = @ARGV;
if (($command // '') eq 'parts' && @arguments == 2) {
  parts(@arguments);
} elsif (($command // '') eq 'usage' && @arguments == 1) {
  usage(@arguments);
} else {
  print STDERR "usage: signature.pl parts P7S DIR | usage CERTIFICATE_DER\n";
  exit 2;
}
