#!/usr/bin/env bash
# The network lab: a test LAN of network namespaces inside 198.18.0.0/15. Nothing is ever
# created in, or sent to, the root namespace. See README.md for the layout.
#
#   lab.sh [--prefix P] up N [--silent S] [--routers R] [--far F] [--no-gateway | --silent-gateway]
#   lab.sh [--prefix P] exec [--ns NAME] [--user USER] CMD...
#                                                run CMD in the scanner namespace (or NAME)
#   lab.sh [--prefix P] down
#   lab.sh [--prefix P] status
#   lab.sh [--prefix P] add-host I | del-host I
#   lab.sh run N [up options] -- CMD...          up, run CMD in the scanner namespace, down
#                                                (prefix hxlab-<pid>x<random>; exit 77 without root)
#   lab.sh reap-stale                            remove labs of test runs that are gone
#
# The manual lab's prefix is "hxlab-m"; test runs use "hxlab-<pid>x<random>" and hold an
# exclusive flock on /run/halvexo-lab/<prefix>.lock for as long as the lab is theirs.
set -euo pipefail

PREFIX=hxlab-m
if [[ ${1:-} == --prefix ]]; then
    PREFIX=$2
    shift 2
elif [[ ${1:-} == run ]]; then
    # The pid alone repeats across pid namespaces and over time: a random part makes it unique.
    PREFIX=hxlab-$$x$(od -An -N4 -tx4 /dev/urandom | tr -d ' ')
fi
if [[ ! $PREFIX =~ ^hxlab-[a-z0-9]+$ ]]; then
    echo "lab.sh: bad prefix '$PREFIX' (hxlab-<letters/digits>)" >&2
    exit 2
fi

SCAN=$PREFIX-scan
GW=$PREFIX-gw
STATE_DIR=/run/halvexo-lab
STATE=$STATE_DIR/$PREFIX

die() { echo "lab.sh: $*" >&2; exit 1; }
need_root() {
    [[ $(id -u) == 0 ]] || die "needs root (network namespaces)"
    command -v ip >/dev/null || die "needs iproute2 (ip)"
}
hex() { printf '%02x' "$1"; }
host_ip() { echo "198.18.0.$((10 + $1))"; }
silent_ip() { echo "198.18.0.$((200 + $1))"; }
far_ip() { echo "198.18.1.$((10 + $1))"; }
# Router k (1..R) sits behind router k-1 (router 0 = the gateway) on 198.18.2.(4k-4)/30.
link_ip() { echo "198.18.2.$((4 * $1 - 4 + $2))"; }

new_ns() { # name
    ip netns add "$1"
    ip -n "$1" link set lo up
    ns_files "$1"
}
ns_files() { # name
    mkdir -p "/etc/netns/$1"
    printf '127.0.0.1\tlocalhost\n' >"/etc/netns/$1/hosts"
    # DNS stays inside the lab: nothing answers on the namespace's loopback unless a test starts
    # a server (tests rewrite this file to point at one).
    printf 'nameserver 127.0.0.1\n' >"/etc/netns/$1/resolv.conf"
}
name_line() { # ns address names...
    local ns=$1 addr=$2
    shift 2
    printf '%s\t%s\n' "$addr" "$*" >>"/etc/netns/$ns/hosts"
}
sysctl_in() { ip netns exec "$1" sysctl -qw "$2" >/dev/null; }

# A host namespace joined to a bridge of another namespace by a veth pair created there.
attach_host() { # ns bridge-ns bridge veth-name address/len mac gateway
    local ns=$1 bns=$2 br=$3 veth=$4 addr=$5 mac=$6 gw=$7
    new_ns "$ns"
    ip -n "$bns" link add "$veth" type veth peer name eth0 netns "$ns" address "$mac"
    ip -n "$bns" link set "$veth" master "$br" up
    ip -n "$ns" addr add "$addr" dev eth0
    ip -n "$ns" link set eth0 up
    [[ -z $gw ]] || ip -n "$ns" route add default via "$gw"
}

add_host() { # i
    local i=$1 ip
    ip=$(host_ip "$i")
    attach_host "$PREFIX-h$i" "$SCAN" br0 "vh$i" "$ip/24" "02:18:00:00:00:$(hex $((10 + i)))" \
        "$([[ -e $STATE.gateway ]] && echo 198.18.0.1 || true)"
    name_line "$PREFIX-h$i" "$ip" "host$i.lab host$i"
}

# Hosts 1..N in few ip processes: one makes every namespace, one the scanner's ends of the
# veths, one per host sets up its own end.
add_hosts() { # N
    local n=$1 i ns gw= spaces= veths=
    ((n > 0)) || return 0
    [[ ! -e $STATE.gateway ]] || gw=198.18.0.1
    for ((i = 1; i <= n; i++)); do
        spaces+="netns add $PREFIX-h$i"$'\n'
        veths+="link add vh$i type veth peer name eth0 netns $PREFIX-h$i address 02:18:00:00:00:$(hex $((10 + i)))"$'\n'
        veths+="link set vh$i master br0 up"$'\n'
    done
    ip -batch - <<<"$spaces"
    ip -n "$SCAN" -batch - <<<"$veths"
    for ((i = 1; i <= n; i++)); do
        ns=$PREFIX-h$i
        ns_files "$ns"
        ip -n "$ns" -batch - <<<"link set lo up
addr add $(host_ip "$i")/24 dev eth0
link set eth0 up
${gw:+route add default via $gw}"
        name_line "$ns" "$(host_ip "$i")" "host$i.lab host$i"
    done
}

write_names() { # N S R F
    local n=$1 s=$2 r=$3 f=$4 i
    name_line "$SCAN" 198.18.0.2 scanner.lab scanner
    [[ ! -e $STATE.gateway ]] || name_line "$SCAN" 198.18.0.1 gateway.lab gateway
    for ((i = 1; i <= n; i++)); do name_line "$SCAN" "$(host_ip "$i")" "host$i.lab host$i"; done
    for ((i = 1; i <= s; i++)); do name_line "$SCAN" "$(silent_ip "$i")" "silent$i.lab silent$i"; done
    for ((i = 1; i <= r; i++)); do name_line "$SCAN" "$(link_ip "$i" 2)" "router$i.lab router$i"; done
    for ((i = 1; i <= f; i++)); do name_line "$SCAN" "$(far_ip "$i")" "far$i.lab far$i"; done
}

cmd_up() {
    local n=0 s=0 r=0 f=0 gateway=answering
    n=${1:?up needs the number of hosts}
    shift
    while (($#)); do
        case $1 in
        --silent) s=$2; shift ;;
        --routers) r=$2; shift ;;
        --far) f=$2; shift ;;
        --no-gateway) gateway=none ;;
        --silent-gateway) gateway=silent ;;
        *) die "unknown option $1" ;;
        esac
        shift
    done
    ((n >= 0 && n <= 180 && s >= 0 && s <= 50 && r >= 0 && r <= 10 && f >= 0 && f <= 200)) ||
        die "hosts 0..180, silent 0..50, routers 0..10, far 0..200"
    if [[ $gateway == none ]] && ((r > 0 || f > 0)); then die "routers and far hosts need the gateway"; fi
    ip netns list | grep -q "^$SCAN\b" && die "lab $PREFIX is already up"
    mkdir -p "$STATE_DIR"
    : >"$STATE"
    [[ $gateway != answering ]] || : >"$STATE.gateway"

    # Scanner: a bridge in 198.18.0.0/24, ICMP datagram sockets allowed for everyone.
    new_ns "$SCAN"
    ip -n "$SCAN" link add br0 address 02:18:00:00:00:02 type bridge
    ip -n "$SCAN" addr add 198.18.0.2/24 broadcast 198.18.0.255 dev br0
    ip -n "$SCAN" link set br0 up
    sysctl_in "$SCAN" net.ipv4.ping_group_range="0 2147483647"

    if [[ $gateway == answering ]]; then
        attach_host "$GW" "$SCAN" br0 vgw 198.18.0.1/24 02:18:00:00:00:01 ""
        sysctl_in "$GW" net.ipv4.ip_forward=1
        name_line "$GW" 198.18.0.1 gateway.lab gateway
    fi
    if [[ $gateway != none ]]; then
        ip -n "$SCAN" route add default via 198.18.0.1 dev br0 onlink
    fi

    local i
    add_hosts "$n"
    for ((i = 1; i <= s; i++)); do
        ip -n "$SCAN" neigh replace "$(silent_ip "$i")" lladdr "02:18:00:00:00:$(hex $((200 + i)))" nud permanent dev br0
    done

    # Routers: gateway -> r1 -> ... -> rR, the last one (or the gateway) holding 198.18.1.0/24.
    local last=$GW k prev
    for ((k = 1; k <= r; k++)); do
        local rn=$PREFIX-r$k
        new_ns "$rn"
        ip -n "$last" link add "up$k" type veth peer name "down$k" netns "$rn"
        ip -n "$last" addr add "$(link_ip "$k" 1)/30" dev "up$k"
        ip -n "$last" link set "up$k" up
        ip -n "$rn" addr add "$(link_ip "$k" 2)/30" dev "down$k"
        ip -n "$rn" link set "down$k" up
        ip -n "$rn" route add default via "$(link_ip "$k" 1)"
        sysctl_in "$rn" net.ipv4.ip_forward=1
        name_line "$rn" "$(link_ip "$k" 2)" "router$k.lab router$k"
        last=$rn
    done
    if ((r > 0 || f > 0)); then
        ip -n "$last" link add br1 address 02:18:00:00:01:01 type bridge
        ip -n "$last" addr add 198.18.1.1/24 dev br1
        ip -n "$last" link set br1 up
        # Each router forwards 198.18.1.0/24 to the next one.
        for ((k = 1; k <= r; k++)); do
            prev=$([[ $k == 1 ]] && echo "$GW" || echo "$PREFIX-r$((k - 1))")
            ip -n "$prev" route add 198.18.1.0/24 via "$(link_ip "$k" 2)"
            ip -n "$prev" route add 198.18.2.0/24 via "$(link_ip "$k" 2)"
        done
        for ((i = 1; i <= f; i++)); do
            attach_host "$PREFIX-f$i" "$last" br1 "vf$i" "$(far_ip "$i")/24" \
                "02:18:00:00:01:$(hex $((10 + i)))" 198.18.1.1
            name_line "$PREFIX-f$i" "$(far_ip "$i")" "far$i.lab far$i"
        done
    fi
    write_names "$n" "$s" "$r" "$f"
    echo "$n $s $r $f $gateway" >"$STATE"
}

lab_namespaces() { ip netns list | awk '{print $1}' | grep -E "^$PREFIX-" || true; }

cmd_down() {
    local ns pid spaces
    spaces=$(lab_namespaces)
    if [[ -n $spaces ]]; then
        # Every process left in the lab's namespaces, then the namespaces, each in one ip process.
        for pid in $(printf 'netns pids %s\n' $spaces | ip -force -batch - 2>/dev/null || true); do
            [[ $pid == "$$" ]] || kill -KILL "$pid" 2>/dev/null || true
        done
        printf 'netns del %s\n' $spaces | ip -force -batch - 2>/dev/null || true
    fi
    for ns in $spaces; do rm -rf "/etc/netns/$ns"; done
    rm -rf /etc/netns/"$PREFIX"-*
    rm -f "$STATE" "$STATE.gateway"
    # The owner's lock goes once nothing of the lab is left (a reaper then finds what is).
    [[ -n $(lab_namespaces) ]] || rm -f "$STATE.lock"
}

cmd_exec() {
    local ns=$SCAN user=
    while (($#)); do
        case $1 in
        --ns) ns=$PREFIX-$2; shift 2 ;;
        --user) user=$2; shift 2 ;;
        *) break ;;
        esac
    done
    (($#)) || die "exec needs a command"
    ip netns list | grep -q "^$ns\b" || die "no namespace $ns (is the lab up? lab.sh up N)"
    if [[ -n $user ]]; then
        # Drop to the user inside the namespace; the environment (DISPLAY, DBUS_...) stays.
        exec ip netns exec "$ns" setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --init-groups \
            env HOME="$(getent passwd "$user" | cut -d: -f6)" USER="$user" LOGNAME="$user" "$@"
    fi
    exec ip netns exec "$ns" "$@"
}

cmd_status() {
    [[ -e $STATE ]] && echo "lab $PREFIX: hosts silent routers far gateway = $(cat "$STATE")" || echo "lab $PREFIX is down"
    lab_namespaces
}

# Seconds since the epoch at which process $1 started (0 when unknown).
process_start() {
    local fields boot ticks
    fields=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    boot=$(awk '/^btime/ {print $2}' /proc/stat)
    ticks=$(awk '{print $20}' <<<"$fields")
    [[ $ticks =~ ^[0-9]+$ && $boot =~ ^[0-9]+$ ]] || { echo 0; return; }
    echo $((boot + ticks / $(getconf CLK_TCK)))
}

remove_namespace() { # name
    echo "lab.sh: removing stale lab namespace $1" >&2
    for p in $(ip netns pids "$1" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    ip netns del "$1" 2>/dev/null || true
    rm -rf "/etc/netns/$1" 2>/dev/null || true # another clean-up may be removing it too
}

# Takes the lock of a test run's lab, made so that no one sees it before it is held: the
# owner holds it from before its first namespace until after its last one is gone.
# Sets LOCK_FD.
take_lock() {
    local fresh=$STATE_DIR/.$PREFIX.lock.new
    mkdir -p "$STATE_DIR"
    exec {LOCK_FD}>"$fresh"
    flock -n "$LOCK_FD" || die "cannot lock $fresh"
    mv -f "$fresh" "$STATE.lock"
}

# Labs of test runs that are gone: those whose lock no process holds. A lab named in the
# older way (the pid alone, no lock) is gone when its process is (or its pid now belongs to
# a younger process). A lab of the present naming without its lock file is left alone: its
# owner is taking it down.
cmd_reap_stale() {
    local ns id pid created started lock fd
    declare -A verdict=() # id: "alive", "gone" (older naming) or the descriptor of its lock, held here
    for ns in $(ip netns list | awk '{print $1}' | grep -E '^hxlab-[0-9a-z]+-' || true); do
        id=${ns#hxlab-}
        id=${id%%-*}
        [[ $id != m ]] || continue
        if [[ ! -v verdict[$id] ]]; then
            verdict[$id]=alive
            lock=$STATE_DIR/hxlab-$id.lock
            if [[ -e $lock ]]; then
                # Opened without creating it; held by its owner or by what the owner left running.
                if { exec {fd}<"$lock"; } 2>/dev/null; then
                    if flock -n "$fd"; then verdict[$id]=$fd; else exec {fd}<&-; fi
                fi
            elif [[ $id =~ ^[0-9]+$ ]]; then
                pid=$id
                verdict[$id]=gone
                if [[ -r /proc/$pid/stat ]]; then
                    # The process's start from /proc/PID/stat (the directory's own times are
                    # when the kernel first showed it, not when the process started).
                    created=$(stat -c %Y "/run/netns/$ns" 2>/dev/null || echo 0)
                    started=$(process_start "$pid")
                    ((started > created + 1)) || verdict[$id]=alive
                fi
            fi
        fi
        [[ ${verdict[$id]} == alive ]] || remove_namespace "$ns"
    done
    # The lock goes last, while it is held here.
    for id in "${!verdict[@]}"; do
        fd=${verdict[$id]}
        [[ $fd =~ ^[0-9]+$ ]] || continue
        rm -rf /etc/netns/hxlab-"$id"-*
        rm -f "$STATE_DIR/hxlab-$id" "$STATE_DIR/hxlab-$id.gateway" "$STATE_DIR/hxlab-$id.lock"
        exec {fd}<&-
    done
    for dir in /etc/netns/hxlab-[0-9]*-*; do
        [[ -e $dir ]] || continue
        ns=${dir#/etc/netns/}
        id=${ns#hxlab-}
        id=${id%%-*}
        # The older naming's files whose namespace is gone.
        [[ $id =~ ^[0-9]+$ && ! -e /run/netns/$ns ]] && rm -rf "$dir"
    done
    return 0
}

cmd=${1:-}
shift || true
case $cmd in
up)
    need_root
    trap 'rc=$?; ((rc == 0)) || { echo "lab.sh: setting up failed; removing the lab" >&2; cmd_down; }' EXIT
    trap 'exit 130' INT TERM
    cmd_up "$@"
    trap - EXIT
    echo "lab $PREFIX is up: scanner namespace $SCAN (198.18.0.2); lab.sh exec CMD runs CMD there"
    ;;
down) need_root; cmd_down ;;
exec) need_root; cmd_exec "$@" ;;
status) cmd_status ;;
add-host)
    need_root
    [[ ${1:-} =~ ^[0-9]+$ ]] && (($1 >= 1 && $1 <= 180)) || die "add-host 1..180"
    add_host "$1"
    ;;
del-host)
    need_root
    [[ ${1:-} =~ ^[0-9]+$ ]] || die "del-host I"
    ip netns del "$PREFIX-h$1"
    rm -rf "/etc/netns/$PREFIX-h$1"
    ;;
run)
    if [[ $(id -u) != 0 ]] || ! command -v ip >/dev/null; then
        echo "SKIP: the network lab needs root and iproute2 to make network namespaces"
        exit 77
    fi
    cmd_reap_stale
    take_lock
    up_args=()
    while (($#)) && [[ $1 != -- ]]; do up_args+=("$1"); shift; done
    [[ ${1:-} == -- ]] || die "run N [options] -- CMD..."
    shift
    trap 'cmd_down' EXIT
    trap 'exit 130' INT TERM
    cmd_up "${up_args[@]}"
    read -r n s r f g <"$STATE"
    rc=0
    HALVEXO_LAB_PREFIX=$PREFIX HALVEXO_LAB_OPTIONS="$n,$s,$r,$f,$g" ip netns exec "$SCAN" "$@" {LOCK_FD}>&- || rc=$?
    exit "$rc"
    ;;
reap-stale) need_root; cmd_reap_stale ;;
*)
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
