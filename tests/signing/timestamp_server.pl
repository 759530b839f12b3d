#!/usr/bin/perl
# An RFC 3161 timestamp authority on 127.0.0.1 for the signing tests: each
# POSTed request is answered with `openssl ts -reply`, or, in the error
# mode, with HTTP 500. It listens on a port of the system's choice and
# writes its number into PORT_FILE; it runs until it is killed.
#   timestamp_server.pl (reply CONFIG | error) PORT_FILE
use strict;
use warnings;
use IO::Socket::INET;
use File::Temp qw(tempdir);

my ($mode, $config, $port_file) = @ARGV;
($port_file, $config) = ($config, undef) if $mode eq 'error';
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1)
  or die "timestamp_server: cannot listen: $!\n";
open(my $port, '>', "$port_file.new") or die "timestamp_server: $port_file: $!\n";
print $port $server->sockport, "\n";
close $port;
rename "$port_file.new", $port_file or die "timestamp_server: $port_file: $!\n";

my $dir = tempdir(CLEANUP => 1);
while (my $client = $server->accept) {
  binmode $client;
  my $length = 0;
  while (defined(my $line = <$client>)) {
    last if $line eq "\r\n";
    $length = $1 if $line =~ /^Content-Length:\s*(\d+)/i;
  }
  my $request = '';
  read($client, $request, $length) if $length;
  my $reply = '';
  if ($mode eq 'reply') {
    open(my $query, '>:raw', "$dir/request.tsq") or die;
    print $query $request;
    close $query;
    unlink "$dir/reply.tsr";
    system('openssl', 'ts', '-reply', '-config', $config, '-queryfile', "$dir/request.tsq",
           '-out', "$dir/reply.tsr");
    if (open(my $answer, '<:raw', "$dir/reply.tsr")) {
      local $/;
      $reply = <$answer> // '';
      close $answer;
    }
  }
  if (length $reply) {
    print $client "HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\n",
                  "Content-Length: ", length($reply), "\r\n\r\n", $reply;
  } else {
    print $client "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
  }
  close $client;
}
