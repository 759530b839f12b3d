#!/usr/bin/perl
# Reads a signed PE image's security directory as Windows does, and checks
# that it holds one WIN_CERTIFICATE of revision 2.0 and type PKCS#7
# SignedData, 8-byte aligned, at the end of the file, and that the
# optional header's CheckSum is the image's checksum.
#   security_directory.pl IMAGE
use strict;
use warnings;

my ($path) = @ARGV;
open(my $file, '<:raw', $path) or die "$path: $!\n";
my $image = do { local $/; <$file> };
close $file;
my $size = length $image;
my @faults;

my $pe = unpack('V', substr($image, 0x3c, 4));
die "$path: no PE signature\n" unless substr($image, $pe, 4) eq "PE\0\0";
my $optional = $pe + 24;
my $magic = unpack('v', substr($image, $optional, 2));
die "$path: not a PE32 image (magic $magic)\n" unless $magic == 0x10b;
my $checksum_at = $optional + 64;
# The data directories of PE32 begin 96 bytes into the optional header;
# the security directory is the fifth. Its address is a file offset.
my ($offset, $length) = unpack('VV', substr($image, $optional + 96 + 4 * 8, 8));

push @faults, "the security directory is empty" unless $offset && $length;
push @faults, "it begins at $offset, not on 8 bytes" if $offset % 8;
push @faults, "it ends at " . ($offset + $length) . ", not at the end of the file ($size)"
  if $offset + $length != $size;
if ($offset && $length && $offset + 8 <= $size) {
  my ($entry_length, $revision, $type) = unpack('Vvv', substr($image, $offset, 8));
  push @faults, sprintf('its certificate is of revision 0x%04x, not 2.0 (0x0200)', $revision) if $revision != 0x0200;
  push @faults, sprintf('its certificate is of type %d, not PKCS#7 SignedData (2)', $type) if $type != 2;
  my $padded = ($entry_length + 7) & ~7;
  push @faults, "it holds more than one certificate ($entry_length bytes of $length)" if $padded != $length;
}

# The checksum: the file's 16-bit words summed with their carries folded
# in, the CheckSum field itself left out, plus the file's length.
my $sum = 0;
my $words = $image . ($size % 2 ? "\0" : '');
for (my $at = 0; $at < length $words; $at += 2) {
  next if $at == $checksum_at || $at == $checksum_at + 2;
  $sum += unpack('v', substr($words, $at, 2));
  $sum = ($sum & 0xffff) + ($sum >> 16);
}
$sum = (($sum & 0xffff) + ($sum >> 16)) + $size;
my $stored = unpack('V', substr($image, $checksum_at, 4));
push @faults, sprintf('its CheckSum is 0x%08x, the image\'s is 0x%08x', $stored, $sum) if $stored != $sum;

if (@faults) {
  print STDERR "$path: $_\n" for @faults;
  exit 1;
}
