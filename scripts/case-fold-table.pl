#!/usr/bin/perl
# Prints the simple case-folding ranges used by agent/src/sandbox/key_folding.cpp, from
# the Unicode data that ships with Perl (CaseFolding.txt, statuses C and S). Each row
# {first, last, delta, step} maps every step-th code point from first to last to itself
# plus delta. Run: perl scripts/case-fold-table.pl > rows.inc
use strict;
use warnings;
use Unicode::UCD qw(casefold);

my @rows;
for my $cp (0x80 .. 0x10FFFF) {
  my $fold = casefold($cp) or next;
  next unless $fold->{status} eq 'C' || $fold->{status} eq 'S';
  my $delta = hex($fold->{mapping}) - $cp;
  if (@rows) {
    my $row = $rows[-1];
    my $gap = $cp - $row->[1];
    my $fits = $row->[3] == 0 ? ($gap == 1 || $gap == 2) : $gap == $row->[3];
    if ($row->[2] == $delta && $fits) {
      $row->[3] = $gap if $row->[3] == 0;
      $row->[1] = $cp;
      next;
    }
  }
  push @rows, [$cp, $cp, $delta, 0];
}
printf "    // Unicode %s, %d rows\n", Unicode::UCD::UnicodeVersion(), scalar @rows;
printf "    {0x%04X, 0x%04X, %d, %d},\n", $_->[0], $_->[1], $_->[2], $_->[3] || 1 for @rows;
