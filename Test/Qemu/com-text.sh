# The driver's text on a COM capture and its expectation; sourced by
# run-scenario.sh and account.sh.
#
# A COM capture holds OVMF's console first (with ANSI escapes and CR LF) up to
# and including its line "BdsDxe: starting Boot0001 ...", which it writes just
# before it starts the test application. The application never writes a COM
# port and ends QEMU itself, so everything after that line is the driver's.
# ANSI escape sequences are removed (the driver sends none); every other byte,
# CRs included, counts.
#
# Expectations live in Test/Qemu/expect/ and hold the exact bytes, looked up
# for a boot in this order (the first that exists wins):
#   <line>.expected-com1.txt / -com2.txt   for one line of scenarios.txt and one port
#   <line>.expected-com.txt                for one line, both ports
#   <name>.expected-com1.txt / -com2.txt   for every line of a scenario, one port
#   <name>.expected-com.txt                for every line of a scenario, both ports
# where <line> is the scenario line as run-all.sh names its folder (blanks and
# other characters outside A-Za-z0-9._=+- become '_') and <name> is the
# scenario name. An empty file expects no driver text at all.
#
# A line number of an assertion is written as a placeholder that is resolved
# from the source at test time:
#   {{assert-line <file> after <anchor>}}
# is the number of the first line at or after the one line of <file> (relative
# to the repository) that contains <anchor>, which contains "ASSERT". The file
# name printed by the driver stays literal text in the expectation, so a line
# that moves keeps the test right, while a wrong file name in the driver, an
# anchor that is gone or matches twice, fails it.

# com_driver_text <capture>: the driver's bytes; status 3 without OVMF's line.
com_driver_text () {
  perl -0777 -ne '
    if (/BdsDxe: starting Boot0001[^\n]*\n/) {
      my $text = $'"'"';
      $text =~ s/\e\[[0-9;=?]*[A-Za-z]//g;
      $text =~ s/\e[()][A-Za-z0-9]//g;
      print $text;
    } else {
      exit 3;
    }' "$1"
}

# com_expected_text <expectation> <root>: the expectation with its
# placeholders resolved; a message and a non-zero status when one cannot be.
com_expected_text () {
  COM_ROOT=$2 perl -0777 -pe '
    sub assert_line {
      my ($file, $anchor) = @_;
      local $/ = "\n";   # -0777 reads the expectation whole, the source by lines
      open (my $source, "<", "$ENV{COM_ROOT}/$file") or die "expectation names $file: $!\n";
      my @lines = <$source>;
      my @hits  = grep { index ($lines[$_], $anchor) >= 0 } 0 .. $#lines;
      die "anchor \"$anchor\" is on " . scalar (@hits) . " lines of $file, not one\n" unless @hits == 1;
      for my $index ($hits[0] .. $#lines) {
        return $index + 1 if $lines[$index] =~ /ASSERT/;
      }
      die "no ASSERT at or after \"$anchor\" in $file\n";
    }
    s/\{\{assert-line (\S+) after ([^}]+)\}\}/assert_line ($1, $2)/ge;
    die "unknown placeholder $1\n" if /(\{\{[^}]*\}\})/;' "$1"
}

# com_expectation <expectdir> <line> <name> <port>: the file that holds the
# expectation for one port (com1 or com2); status 1 when there is none.
com_expectation () {
  local dir=$1 line=$2 name=$3 port=$4 candidate
  for candidate in "$line.expected-$port.txt" "$line.expected-com.txt" "$name.expected-$port.txt" \
    "$name.expected-com.txt"; do
    if [ -f "$dir/$candidate" ]; then
      printf '%s\n' "$dir/$candidate"
      return 0
    fi
  done
  return 1
}

# A text as `cat -A` shows it, so that a diff tells LF from CR LF and shows
# a missing final newline.
com_visible () {
  cat -A "$1"
}

# com_check <outdir> <expectdir> <line> <name> <root>: compares both captures
# of a boot with their expectations. Leaves com1.driver.txt, com1.expected.txt
# (and the same for com2) in <outdir>. Prints one line per port that differs,
# with a diff; status 0 only when both match.
com_check () {
  local outdir=$1 dir=$2 line=$3 name=$4 root=$5 port expect failed=0
  for port in com1 com2; do
    if ! expect=$(com_expectation "$dir" "$line" "$name" "$port"); then
      echo "${port^^}: no expectation for \"$line\" in $dir ($name.expected-com.txt or $name.expected-$port.txt)"
      failed=1
      continue
    fi
    if ! com_expected_text "$expect" "$root" >"$outdir/$port.expected.txt" 2>"$outdir/$port.expected.err"; then
      echo "${port^^}: ${expect#"$root"/}: $(cat "$outdir/$port.expected.err")"
      failed=1
      continue
    fi
    rm -f "$outdir/$port.expected.err"
    if ! com_driver_text "$outdir/$port.log" >"$outdir/$port.driver.txt"; then
      echo "${port^^}: OVMF's line \"BdsDxe: starting Boot0001\" is not in $port.log"
      failed=1
      continue
    fi
    if ! cmp -s "$outdir/$port.expected.txt" "$outdir/$port.driver.txt"; then
      echo "${port^^}: the driver's text differs from ${expect#"$root"/} (as cat -A shows them):"
      diff -u --label expected --label "$port" \
        <(com_visible "$outdir/$port.expected.txt") <(com_visible "$outdir/$port.driver.txt") \
        | head -n 40 | sed 's/^/    /'
      failed=1
    fi
  done
  return "$failed"
}
