#!/usr/bin/env bash
# tst_install_deps.sh SOURCE_DIR: scenarios of scripts/install-deps, and of ./run and ./test around
# it, each in a mount and PID namespace of its own, with recorders in place of apt-get, dpkg,
# dpkg-query, sudo, systemctl, deb-systemd-helper, update-rc.d and the init scripts over a fake
# package database. Nothing is installed and no server starts; the machine's /usr/sbin (its own
# policy-rc.d), /run/systemd and /etc/init.d are covered by folders of the scenario. Needs root
# for the namespaces: exits 77 without them.
set -uo pipefail

# ---------------------------------------------------------------------------------------------
# Inside a scenario's namespaces (this script again, as PID 1): cover the machine's folders,
# then act and check.
if [[ ${HX_INNER:-} == 1 ]]; then
  cdir=$HX_CASE
  mount --bind "$cdir/sbin" /usr/sbin || exit 3
  # Without a /run/systemd of the machine's, an empty /run of the namespace's own takes one.
  [[ -d /run/systemd ]] || { mount -t tmpfs tmpfs /run && mkdir /run/systemd; } || exit 3
  mount --bind "$cdir/run-systemd" /run/systemd || exit 3
  mount --bind "$HX_WORK/initd" /etc/init.d || exit 3
  # The real tools are out of reach even by their full path.
  for tool in apt-get apt dpkg dpkg-query sudo systemctl deb-systemd-helper deb-systemd-invoke; do
    if [[ -e /usr/bin/$tool ]]; then mount --bind "$HX_WORK/bin/$tool" "/usr/bin/$tool" || exit 3; fi
  done
  export PATH=$HX_WORK/bin:$PATH
  [[ $(command -v apt-get) == "$HX_WORK/bin/apt-get" ]] || exit 3
  # shellcheck source=/dev/null
  source "$cdir/scenario"
  exit $?
fi

src=$(cd "${1:?usage: $0 SOURCE_DIR}" && pwd)
if [[ $(id -u) -ne 0 ]] || ! unshare -m -p -f --mount-proc true 2>/dev/null; then
  echo "SKIP: the scenarios need root for mount and PID namespaces"
  exit 77
fi
work=$(mktemp -d /tmp/hx-install-deps.XXXXXX)
[[ -n ${HX_KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
# Ended by a signal: each running case passes it to its scenario (the namespace goes with its
# first process; timeout passes the signal on), every job is waited for, then the EXIT trap
# removes the work folder.
on_signal() {
  local pids
  pids=$(jobs -p)
  # shellcheck disable=SC2086
  [[ -z $pids ]] || kill -"$1" $pids 2>/dev/null
  wait
  exit $((128 + $(kill -l "$1")))
}
for sig in INT TERM HUP; do
  # shellcheck disable=SC2064
  trap "on_signal $sig" $sig
done

# A scenario's bound: a quiet machine's, scaled as the C++ tests' waits are (HALVEXO_WAIT_SCALE
# when set, else the load per core when above 1, at most 20).
scaled_seconds() {
  awk -v quiet="$1" -v set="${HALVEXO_WAIT_SCALE:-}" -v cores="$(nproc)" '
    { s = 1; if (set + 0 > 0) s = set + 0; else if ($1 / cores > 1) s = $1 / cores
      if (s > 20) s = 20; printf "%d\n", quiet * s + 0.999 }' /proc/loadavg
}
self=$(readlink -f "$0")
realPolicy=$(stat -c '%Y %s' /usr/sbin/policy-rc.d 2>/dev/null; sha256sum /usr/sbin/policy-rc.d 2>/dev/null)

# The script's two groups.
eval "$(sed -n '/^RUN_PACKAGES=(/,/^)/p; /^TEST_PACKAGES=(/,/^)/p' "$src/scripts/install-deps")"
((${#RUN_PACKAGES[@]} > 10 && ${#TEST_PACKAGES[@]} > 10)) || { echo "FAIL: the package groups were not read"; exit 1; }

# The fake packages' files (units, templates, user units, init scripts) and what they bring.
declare -A FILES=(
  [avahi-daemon]="/lib/systemd/system/avahi-daemon.service /lib/systemd/system/avahi-daemon.socket /etc/init.d/avahi-daemon"
  [dbus]="/lib/systemd/system/dbus.service /usr/lib/systemd/user/dbus.service /usr/lib/systemd/user/dbus.socket"
  [openssh-server]="/lib/systemd/system/ssh.service /lib/systemd/system/ssh@.service /lib/systemd/system/ssh.socket /etc/init.d/ssh /usr/sbin/sshd"
  [samba]="/lib/systemd/system/smbd.service /lib/systemd/system/nmbd.service /lib/systemd/system/samba-ad-dc.service /etc/init.d/smbd /etc/init.d/nmbd /etc/init.d/samba-ad-dc"
  [gnome-keyring]="/usr/lib/systemd/user/gnome-keyring-daemon.service /usr/lib/systemd/user/gnome-keyring-daemon.socket"
  [nftables]="/usr/lib/systemd/system/nftables.service"
  [fake-dep-daemon]="/usr/lib/systemd/system/fake-dep.service /usr/lib/systemd/system/fake-dep.timer /etc/init.d/fake-dep"
)
declare -A DEPS=([samba]="fake-dep-daemon samba-common" [openssh-server]="openssh-sftp-server")
TEST_SERVER_PACKAGES=(openssh-server samba gnome-keyring nftables fake-dep-daemon)

# The recorders. Each appends "tool arguments" to $HX_STATE/log and keeps the fake database:
# missing (not installed), unpacked (left half-installed), installed (the ii lines), enabled
# ("sys:unit", "user:unit", "init:script") and running.
write_tools() {
  local bin=$1
  mkdir -p "$bin"
  cat >"$bin/hxlib" <<'EOF'
S=$HX_STATE
D=$HX_WORK/db
log() { echo "$*" >>"$S/log"; }
# Without a process: dpkg-query looks up each package of a group in turn.
has() {
  local line
  [ -e "$S/$1" ] || return 1
  while IFS= read -r line; do [ "$line" = "$2" ] && return 0; done <"$S/$1"
  return 1
}
add() { has "$1" "$2" || echo "$2" >>"$S/$1"; }
drop() {
  local line kept=()
  [ -e "$S/$1" ] || return 0
  while IFS= read -r line; do [ "$line" = "$2" ] || kept+=("$line"); done <"$S/$1"
  if ((${#kept[@]})); then printf '%s\n' "${kept[@]}" >"$S/$1"; else : >"$S/$1"; fi
}
# What the package's maintainer scripts do: enable its units and start its servers, unless the
# policy forbids it (invoke-rc.d: exit 101) or no init system runs.
start() {
  if [ -x /usr/sbin/policy-rc.d ]; then
    /usr/sbin/policy-rc.d "$1" start >/dev/null 2>&1
    [ $? -eq 101 ] && return 0
  fi
  add running "$1"
}
configure() {
  local f name files=() pid1=
  drop unpacked "$1"
  add installed "$1"
  [ -e "$D/files/$1" ] && mapfile -t files <"$D/files/$1"
  read -r pid1 </proc/1/comm
  for f in "${files[@]}"; do
    name=${f##*/}
    case $f in
      *@.*) ;;
      */systemd/system/*) add enabled "sys:$name"; [ -d /run/systemd/system ] && start "$name" ;;
      */systemd/user/*) add enabled "user:$name" ;;
      /etc/init.d/*) add enabled "init:$name"; [ "$pid1" = init ] && start "init:$name" ;;
    esac
  done
  true
}
EOF
  cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "apt-get $*"
[ "$1" = install ] || exit 0
shift
if [ -s "$S/unpacked" ]; then
  echo "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem." >&2
  exit 100
fi
if [ -x /usr/sbin/policy-rc.d ]; then log "policy seen $(sha256sum </usr/sbin/policy-rc.d | cut -c1-16)"; else log "policy seen none"; fi
mode=$(cat "$S/apt-mode" 2>/dev/null || echo ok)
todo=()
for p in "$@"; do
  deps=()
  case $p in -*) continue ;; esac
  [ -e "$D/deps/$p" ] && mapfile -t deps <"$D/deps/$p"
  todo+=("$p" "${deps[@]}")
done
n=0
for p in "${todo[@]}"; do
  # A failing or interrupted install ends part-way.
  [ "$mode" != ok ] && [ $n -ge $((${#todo[@]} / 2)) ] && break
  drop missing "$p"
  configure "$p"
  n=$((n + 1))
done
case $mode in
  ok) exit 0 ;;
  fail) echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/x.deb  Could not resolve 'deb.debian.org'" >&2; exit 100 ;;
  wait)
    touch "$S/apt-waiting"
    for i in $(seq 300); do [ -e "$S/release" ] && break; sleep 0.1; done
    exit 100 ;;
esac
EOF
  cat >"$bin/dpkg" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "dpkg $*"
case "$*" in
  --audit) [ -s "$S/unpacked" ] && sed 's/$/ (half-installed)/' "$S/unpacked" ;;
  "--configure -a") for p in $(cat "$S/unpacked" 2>/dev/null); do drop missing "$p"; configure "$p"; done ;;
esac
exit 0
EOF
  cat >"$bin/dpkg-query" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
case $1 in
  -L)
    [ -e "$D/files/$2" ] && { mapfile -t files <"$D/files/$2"; printf '%s\n' "${files[@]}"; }
    exit 0 ;;
  -W)
    if [ $# -le 2 ]; then sed 's/^/ii  /' "$S/installed"; exit 0; fi
    shift 2
    rc=0
    for p in "$@"; do
      if has unpacked "$p"; then echo "$p install ok unpacked"
      elif has missing "$p"; then echo "dpkg-query: no packages found matching $p" >&2; rc=1
      else echo "$p install ok installed"; fi
    done
    exit $rc ;;
esac
EOF
  cat >"$bin/sudo" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "sudo $*"
exec "$@"
EOF
  cat >"$bin/systemctl" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "systemctl $*"
case "$1 $2" in
  "disable --now") drop enabled "sys:$3"; drop running "$3" ;;
  "--global disable") drop enabled "user:$3" ;;
esac
exit 0
EOF
  cat >"$bin/deb-systemd-helper" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "deb-systemd-helper $* ($DPKG_MAINTSCRIPT_PACKAGE)"
case "$1 $2" in
  "--user disable") drop enabled "user:$3" ;;
  disable\ *) drop enabled "sys:$2" ;;
esac
exit 0
EOF
  cat >"$bin/update-rc.d" <<'EOF'
#!/bin/bash
. "${0%/*}/hxlib"
log "update-rc.d $*"
[ "$2" = disable ] && drop enabled "init:$1"
exit 0
EOF
  cp "$bin/update-rc.d" "$bin/deb-systemd-invoke"
  cp "$bin/update-rc.d" "$bin/apt"
  # A user who is not root, so that sudo is asked.
  cat >"$bin/id" <<'EOF'
#!/bin/bash
[ "$1" = -u ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
EOF
  # ./run's and ./test's build and start.
  for tool in cmake ctest; do
    printf '#!/bin/bash\n. "${0%%/*}/hxlib"\nlog "%s $*"\n' "$tool" >"$bin/$tool"
  done
  chmod +x "$bin"/*
}

# What every scenario shares: the recorders, the package database, the init scripts (their own
# stop a recorder) and the scripts as a user's clone holds them (with a built Halvexo that
# records its start).
write_tools "$work/bin"
mkdir -p "$work"/{db/files,db/deps,initd,repo/scripts,repo/build/release/src,repo/build/test}
for p in "${!FILES[@]}"; do
  printf '%s\n' ${FILES[$p]} >"$work/db/files/$p"
  for f in ${FILES[$p]}; do
    if [[ $f == /etc/init.d/* ]]; then
      printf '#!/bin/bash\n. %q\nlog "%s $*"\n[ "$1" = stop ] && drop running "init:%s"\nexit 0\n' \
        "$work/bin/hxlib" "$f" "${f##*/}" >"$work/initd/${f##*/}"
      chmod +x "$work/initd/${f##*/}"
    fi
  done
done
for p in "${!DEPS[@]}"; do printf '%s\n' ${DEPS[$p]} >"$work/db/deps/$p"; done
cp "$src/run" "$src/test" "$work/repo/"
cp "$src/scripts/install-deps" "$src/scripts/skipped-tests" "$work/repo/scripts/"
printf '#!/bin/bash\necho "halvexo $*" >>"$HX_STATE/log"\n' >"$work/repo/build/release/src/halvexo"
chmod +x "$work/repo/build/release/src/halvexo"

fail() { echo "FAIL [$name]: $*"; }

# case NAME FUNCTION ARGS...: the scenario FUNCTION makes (named NAME) and its checks, run as a
# job of its own beside the others; its findings go to NAME.report, and NAME.done once it ends.
cases=()
case_job() {
  local n=$1
  shift
  cases+=("$n")
  (
    for sig in INT TERM HUP; do
      # shellcheck disable=SC2064
      trap "on_signal $sig" $sig
    done
    name=$n
    "$@"
    : >"$work/$n.done"
  ) >"$work/$n.report" 2>&1 &
}
# scenario NAME INIT SETUP ACTION: a fresh copy of the scripts and database; SETUP runs before
# (outside), ACTION inside the namespaces (its exit code is recorded in $state/rc).
# INIT: systemd (/run/systemd/system there), sysv (PID 1 is "init"), none (a container).
scenario() {
  name=$1
  local init=$2 setup=$3 action=$4
  cdir=$work/$name
  state=$cdir/state
  mkdir -p "$cdir"/{sbin,run-systemd} "$state"
  [[ $init == systemd ]] && mkdir "$cdir/run-systemd/system"
  cp -r "$work/repo" "$cdir/repo"
  printf '%s\n' base-files bash coreutils >"$state/installed"
  : >"$state/missing"
  : >"$state/log"
  eval "$setup"
  printf 'cd %q\n%s\necho $? >%q\n' "$cdir/repo" "$action" "$state/rc" >"$cdir/scenario"
  # The runner is PID 1 of the namespace; under sysvinit its name is "init".
  local runner=$cdir/runner
  [[ $init == sysv ]] && runner=$cdir/init
  printf '#!/bin/bash\nsource %q\n' "$self" >"$runner"
  chmod +x "$runner"
  HX_INNER=1 HX_WORK=$work HX_CASE=$cdir HX_STATE=$state timeout "${HX_TIMEOUT:-$(scaled_seconds 120)}" \
    unshare -m -p -f --kill-child --mount-proc --propagation private "$runner" </dev/null >"$cdir/output" 2>&1 &
  wait $!
  local inner=$?
  if [[ ! -e $state/rc ]]; then
    fail "the scenario did not run (exit $inner): $(tail -5 "$cdir/output")"
    return 1
  fi
}

rc() { cat "$state/rc"; }
logged() { grep -c -- "$1" "$state/log"; }
lines() { sort -u "$state/$1" 2>/dev/null | grep -v '^$'; }
# The packages apt-get was asked to install, one a line.
asked() { sed -n 's/^apt-get install -y -q --no-install-recommends //p' "$state/log" | tr ' ' '\n' | sort -u; }
expect_rc() { [[ $(rc) == "$1" ]] || fail "exit $(rc), expected $1; output: $(tail -3 "$cdir/output")"; }
expect_no_policy() { [[ ! -e $cdir/sbin/policy-rc.d ]] || fail "policy-rc.d left: $(cat "$cdir/sbin/policy-rc.d")"; }
# Every unit and init script of these packages is neither enabled nor running.
expect_off() {
  local p f unit line
  local -A on=()
  for line in $(sed 's/^/enabled:/' "$state/enabled" 2>/dev/null) $(sed 's/^/running:/' "$state/running" 2>/dev/null); do
    on[$line]=1
  done
  for p in "$@"; do
    for f in ${FILES[$p]}; do
      unit=${f##*/}
      case $f in
        *@.*) ;;
        */systemd/system/*)
          [[ -z ${on[enabled:sys:$unit]:-} ]] || fail "$p: $unit enabled at boot"
          [[ -z ${on[running:$unit]:-} ]] || fail "$p: $unit running" ;;
        */systemd/user/*) [[ -z ${on[enabled:user:$unit]:-} ]] || fail "$p: user unit $unit enabled" ;;
        /etc/init.d/*)
          [[ -z ${on[enabled:init:$unit]:-} ]] || fail "$p: init script $unit enabled"
          [[ -z ${on[running:init:$unit]:-} ]] || fail "$p: init script $unit running" ;;
      esac
    done
  done
}
all_missing() { printf '%s\n' "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" >"$state/missing"; }
test_missing() { printf '%s\n' "${TEST_PACKAGES[@]}" >"$state/missing"; }
run_missing() { printf '%s\n' "${RUN_PACKAGES[@]}" >"$state/missing"; }
site_policy() { printf '#!/bin/sh\n# the site'"'"'s own\nexit 101\n' >"$cdir/sbin/policy-rc.d"; chmod 755 "$cdir/sbin/policy-rc.d"; }

# --- A policy-rc.d already there is left as it was, and is what apt sees.
site_policy_case() {
  scenario "site-policy-$1" "$1" 'test_missing; site_policy; cp -p "$cdir/sbin/policy-rc.d" "$cdir/site"' \
    'scripts/install-deps test' || return
  expect_rc 0
  cmp -s "$cdir/sbin/policy-rc.d" "$cdir/site" && [[ $(stat -c %Y "$cdir/sbin/policy-rc.d") == $(stat -c %Y "$cdir/site") ]] \
    || fail "the site's policy-rc.d was changed or removed"
  [[ $(sed -n 's/^policy seen //p' "$state/log" | sort -u) == $(sha256sum <"$cdir/site" | cut -c1-16) ]] \
    || fail "apt did not see the site's policy-rc.d: $(grep 'policy seen' "$state/log")"
  expect_off "${TEST_SERVER_PACKAGES[@]}"
}
for init in ${HX_ONLY_INIT:-systemd none}; do
  case_job "site-policy-$init" site_policy_case "$init"
done

# --- One the script made: in place while apt installs, removed when the install succeeds,
# fails, is interrupted with Ctrl+C (SIGINT to the whole foreground group) or with SIGTERM (to
# the script). Whatever was installed before the end has its servers off.
own_policy_case() {
  local how=$1 apt=$2 expected=$3 signal=$4
  scenario "own-policy-$how" systemd "test_missing; echo $apt >\"\$state/apt-mode\"" "
    set -m
    scripts/install-deps test &
    pid=\$!
    if [ $signal != none ]; then
      for i in \$(seq $(($(scaled_seconds 10) * 20))); do [ -e \"\$HX_STATE/apt-waiting\" ] && break; sleep 0.05; done
      [ $signal = INT ] && kill -INT -- -\$pid || kill -TERM \$pid
      touch \"\$HX_STATE/release\"
    fi
    wait \$pid" || return
  expect_rc "$expected"
  grep -q '^policy seen none' "$state/log" && fail "apt ran without a policy-rc.d"
  expect_no_policy
  expect_off "${TEST_SERVER_PACKAGES[@]}"
  [[ -s $state/running ]] && fail "started: $(lines running | tr '\n' ' ')"
}
while read -r how apt expected signal; do
  case_job "own-policy-$how" own_policy_case "$how" "$apt" "$expected" "$signal"
done <<'EOF'
success ok 0 none
failure fail 100 none
ctrl-c wait 130 INT
sigterm wait 143 TERM
EOF

# --- One a killed run left behind (its process gone) goes on the next run, also when nothing is
# missing; one of a run still going on stays.
stale_policy_case() {
  scenario stale-policy none \
    'printf "#!/bin/sh\n# halvexo install-deps 999999\nexit 101\n" >"$cdir/sbin/policy-rc.d"; chmod 755 "$cdir/sbin/policy-rc.d"' \
    'scripts/install-deps run' || return
  expect_rc 0
  expect_no_policy
}
case_job stale-policy stale_policy_case
live_policy_case() {
  scenario live-policy none \
    'printf "#!/bin/sh\n# halvexo install-deps 1\nexit 101\n" >"$cdir/sbin/policy-rc.d"; chmod 755 "$cdir/sbin/policy-rc.d"' \
    'scripts/install-deps run' || return
  expect_rc 0
  [[ -e $cdir/sbin/policy-rc.d ]] || fail "the policy-rc.d of a run still going on was removed"
}
case_job live-policy live_policy_case

# --- An install interrupted part-way (a test server and a run package unpacked, not configured)
# is finished by the next ./run, its test servers left off; then the rest is installed.
interrupted_case() {
  scenario interrupted systemd \
    'printf "%s\n" openssh-server avahi-daemon >"$state/unpacked"; printf "%s\n" openssh-server avahi-daemon whois >"$state/missing"' \
    './run' || return
  expect_rc 0
  [[ $(logged '^dpkg --configure -a') == 1 ]] || fail "dpkg --configure -a was not run"
  [[ $(asked | tr '\n' ' ') == "avahi-daemon whois " ]] || fail "apt-get asked for: $(asked | tr '\n' ' ')"
  [[ -s $state/unpacked ]] && fail "left unpacked: $(cat "$state/unpacked")"
  expect_off openssh-server
  grep -qxF sys:avahi-daemon.service "$state/enabled" 2>/dev/null || fail "avahi-daemon was disabled"
  expect_no_policy
}
case_job interrupted interrupted_case

# --- Every server unit, user unit and init script the test group brought (dependencies
# included) is left disabled and not running, with systemd, with sysvinit and in a container;
# the run group's mDNS daemon is left as its package sets it up: started where an init system runs.
servers_case() {
  local init=$1
  scenario "servers-$init" "$init" all_missing './test' || return
  expect_rc 0
  expect_off "${TEST_SERVER_PACKAGES[@]}"
  grep -qxF sys:avahi-daemon.service "$state/enabled" 2>/dev/null || fail "avahi-daemon not enabled as its package sets it up"
  case $init in
    systemd) grep -qxF avahi-daemon.service "$state/running" 2>/dev/null || fail "avahi-daemon not started" ;;
    sysv) grep -qxF init:avahi-daemon "$state/running" 2>/dev/null || fail "avahi-daemon not started" ;;
    none) [[ -s $state/running ]] && fail "started in a container: $(lines running | tr '\n' ' ')" ;;
  esac
  grep -qxF user:dbus.service "$state/enabled" 2>/dev/null || fail "the run group's user units were touched"
  expect_no_policy
  [[ $init == sysv ]] && ! grep -q '^/etc/init.d/ssh stop' "$state/log" && fail "sysvinit: ssh not stopped"
}
for init in systemd sysv none; do
  case_job "servers-$init" servers_case "$init"
done

# --- ./run asks only for the run group (with sudo, once updated), then builds and starts;
# ./test asks for both.
run_asks_case() {
  scenario run-asks-run-group systemd all_missing './run --some-option' || return
  expect_rc 0
  [[ $(asked) == "$(printf '%s\n' "${RUN_PACKAGES[@]}" | sort -u)" ]] || fail "./run asked for: $(asked | tr '\n' ' ')"
  [[ $(logged '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install') == 1 && $(logged '^apt-get update') == 1 ]] \
    || fail "apt-get was not run once through sudo: $(grep apt-get "$state/log")"
  grep -q '^halvexo --some-option$' "$state/log" || fail "./run did not start the build"
}
case_job run-asks-run-group run_asks_case
test_asks_case() {
  scenario test-asks-both-groups systemd all_missing './test -L unit' || return
  expect_rc 0
  [[ $(asked) == "$(printf '%s\n' "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" | sort -u)" ]] \
    || fail "./test asked for: $(asked | tr '\n' ' ')"
  [[ $(logged '^apt-get update') == 1 ]] || fail "apt-get update ran $(logged '^apt-get update') times"
  grep -q '^ctest .*-L unit$' "$state/log" || fail "./test did not run ctest with its arguments"
}
case_job test-asks-both-groups test_asks_case

# --- Nothing missing: nothing is asked (no sudo, no apt-get, no dpkg, no service touched).
nothing_missing_case() {
  scenario "nothing-missing-${1#./}" systemd ':' "$1" || return
  expect_rc 0
  grep -Ev '^(cmake|ctest|halvexo) ' "$state/log" | grep -q . && fail "asked: $(grep -Ev '^(cmake|ctest|halvexo) ' "$state/log" | head -3)"
}
for command in ./run ./test; do
  case_job "nothing-missing-${command#./}" nothing_missing_case "$command"
done

# Every case's findings, in the order above.
wait
failures=0
for n in "${cases[@]}"; do
  cat "$work/$n.report"
  [[ -e $work/$n.done ]] || { name=$n; fail "the case did not end"; failures=$((failures + 1)); }
  failures=$((failures + $(grep -c '^FAIL \[' "$work/$n.report")))
done
if [[ $realPolicy != "$(stat -c '%Y %s' /usr/sbin/policy-rc.d 2>/dev/null; sha256sum /usr/sbin/policy-rc.d 2>/dev/null)" ]]; then
  name=machine
  fail "the machine's own /usr/sbin/policy-rc.d changed"
  failures=$((failures + 1))
fi
if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "PASS: every scenario"
