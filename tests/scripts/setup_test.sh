#!/usr/bin/env bash
# scripts/setup.sh against a stand-in apt-get and dpkg-query: it installs
# only what is missing, waits while another apt holds the package lock,
# gives up with a message naming the limit when the wait is over, and does
# not wait on a failure that is not about the lock.
#   setup_test.sh PATH/TO/scripts/setup.sh
set -uo pipefail
setup=${1:?usage: setup_test.sh SETUP_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir -p "$bin"

# dpkg-query says every package is installed except those in $MISSING.
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/sh
for package; do :; done
case " $MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
STUB
# apt-get logs its arguments; it refuses for the lock while the count in
# $LOCKED is above zero, and fails otherwise when $FAIL says so.
cat >"$bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
left=$(cat "$LOCKED")
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$LOCKED"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[ -z "$FAIL" ] || { echo "E: $FAIL" >&2; exit 100; }
exit 0
STUB
printf '#!/bin/sh\necho ja_JP.utf8\n' >"$bin/locale"
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
chmod +x "$bin"/*

failures=0
# name | missing packages | lock refusals | other failure | wait limit | want status | output wanted | apt calls wanted
cases=(
  "all installed|||||0||"
  "one missing, no lock|lhasa|0||900|0||update;install lhasa"
  "lock held twice|lhasa 7zip|2||900|0|Waiting for another apt|update;update;update;install lhasa 7zip"
  "lock never released|lhasa|1000||1|fail|KIVO_APT_LOCK_WAIT|"
  "not a lock failure|lhasa|0|Unable to locate package lhasa|900|fail|Unable to locate package|update"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name missing locked fail limit want output calls <<<"$row"
  : >"$work/log"
  echo "${locked:-0}" >"$work/locked"
  started=$SECONDS
  got=$(PATH="$bin:$PATH" MISSING="$missing" LOCKED="$work/locked" FAIL="$fail" LOG="$work/log" \
        KIVO_APT_LOCK_WAIT="${limit:-900}" bash "$setup" 2>&1)
  status=$?
  problem=""
  if [ "$want" = fail ]; then
    [ "$status" -ne 0 ] || problem="exit status 0, wanted a failure"
  elif [ "$status" -ne "$want" ]; then
    problem="exit status $status, wanted $want"
  fi
  if [ -n "$output" ] && ! grep -qF "$output" <<<"$got"; then
    problem+="${problem:+; }output lacks \"$output\""
  fi
  # The calls, without the lock-wait option, one per line.
  made=$(sed -e 's/^apt-get //' -e 's/-o DPkg::Lock::Timeout=[0-9]* //' -e 's/ -qq//g; s/ -y//; s/ --no-install-recommends//' \
         "$work/log" | paste -sd';')
  if [ "$calls" = "" ] && [ "$want" = fail ]; then
    : # how often it tried while locked depends on the clock; the status says enough
  elif [ "$made" != "$calls" ]; then
    problem+="${problem:+; }apt-get calls \"$made\", wanted \"$calls\""
  fi
  if grep -q 'update' "$work/log" && ! grep -q 'DPkg::Lock::Timeout=' "$work/log"; then
    problem+="${problem:+; }apt-get was not asked to wait for the dpkg lock"
  fi
  if [ $((SECONDS - started)) -gt 60 ]; then
    problem+="${problem:+; }took $((SECONDS - started)) s"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    printf '%s\n' "$got" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done
exit $((failures > 0))
