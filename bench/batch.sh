#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The batch table of make bench: how many models a second the batch
# recipes of docs/batch.md solve, as they stand there (the blocks marked
# "<!-- batch: NAME -->" and examples/solve-array.sh), against dxdy alone
# solving the same models one after the other, on every core of this
# machine.
#
#	bench/batch.sh BUILD_DIR >TABLE
#
# Two sets of models from bench/gen.cpp: 1,000 small ones (3 to 8 origins
# by 3 to 8 destinations), among them 4 infeasible, 3 that cannot be read
# (cut short) and 3 listed but missing; and 20 large ones (150 by 150).
# The engines:
#   dxdy alone  dxdy-alone (bench/alone.cpp) spawns dxdy for each model
#               directly, each into a directory made beforehand, no shell
#               between: the yardstick, one core's worth
#   loop        the solve function and the plain loop
#   parallel    the same with GNU parallel, every core
#   xargs       the same with xargs -P, every core
#   ssh         GNU parallel over ssh, to two hosts that are this machine
#               (host1 and host2 in a private ssh configuration, to an sshd
#               of the bench's own on a loopback port) and to ":": so on
#               the same cores
#   slurm       solve-array.sh as a job array on a private one-node Slurm
#               cluster with a CPU for each core (tests/private_slurm.sh),
#               timed from the submission until squeue has no task left
# The ssh and Slurm rows need root (sshd and the Slurm daemons run as
# root) and are left out without it, or without the Debian packages
# openssh-server, slurmctld, slurmd, slurm-client and munge.
#
# Every recipe's run starts without runs/ and is checked: a status for
# each model. Besides the wall time, GNU time gives the processor time of
# the local recipes and all they started: on a busy machine the wall
# time says little of what work spread over every core would take on an
# idle one, but what a recipe costs beyond dxdy still shows. Each round runs every engine once, in an order that turns
# from round to round; the time is the median of the rounds'. The ratio
# is models a second over P times dxdy alone's, P being the number of
# cores: 1 means that the recipe gets all out of every core that dxdy
# alone gets out of one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/batch.sh BUILD_DIR}" && pwd)
gen=$build/bench/dxdy-gen
alone=$build/bench/dxdy-alone
dir=$build/bench/batch
recipes=$root/docs/batch.md
rounds=${BATCH_ROUNDS:-3}
cores=$(nproc)
export PATH="$build:$PATH"

mkdir -p "$dir"
tmp=$(mktemp -d "$dir/tmp.XXXXXX")
. "$root/tests/private_slurm.sh"
. "$root/tests/readme_blocks.sh"
sshd_pid= made_run_sshd=
cleanup() {
	slurm_stop
	if [ -n "$sshd_pid" ]; then
		kill "$sshd_pid" 2>/dev/null || true
		wait "$sshd_pid" 2>/dev/null || true
	fi
	[ -z "$made_run_sshd" ] || rmdir /run/sshd 2>/dev/null || true
	rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

block() { # the code block below the marker "<!-- batch: $1 -->"
	readme_block "$recipes" "$1" "$tmp/$1.sh" ||
		{ echo "batch.sh: no block 'batch: $1' in $recipes" >&2; exit 1; }
}
for b in solve list loop parallel xargs ssh slurm; do block $b; done

# The model sets, made once, and again when the generator changes.
make_set() { # make_set NAME: models/ of set NAME
	local set=$dir/$1 i
	[ -f "$set/done" ] && [ "$set/done" -nt "$gen" ] && return
	rm -rf "$set" && mkdir -p "$set/models"
	echo "batch: generating the $1 models" >&2
	if [ "$1" = small ]; then
		for ((i = 1; i <= 990; i++)); do "$gen" small "$i" >"$set/models/s$i.lp"; done
		for i in 1 2 3 4; do "$gen" infeasible "$i" >"$set/models/infeasible$i.lp"; done
		for i in 1 2 3; do
			"$gen" small "$((1000 + i))" | head -n 3 >"$set/models/cut$i.lp"
			ln -s "gone$i.lp" "$set/models/missing$i.lp"
		done
	else
		for ((i = 1; i <= 20; i++)); do "$gen" transport "$i" >"$set/models/t$i.lp"; done
	fi
	touch "$set/done"
}
make_set small
make_set large

ssh_ok=
setup_ssh() { # an sshd of our own on a loopback port, and hosts host1, host2
	[ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/sshd ] || return 1
	local s=$tmp/ssh port
	mkdir -m 700 "$s"
	ssh-keygen -q -t ed25519 -N '' -f "$s/host_key" </dev/null
	ssh-keygen -q -t ed25519 -N '' -f "$s/id" </dev/null
	cp "$s/id.pub" "$s/authorized_keys"
	port=$(slurm_free_port)
	cat >"$s/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $s/host_key
PidFile $s/sshd.pid
AuthorizedKeysFile $s/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100
MaxSessions 100
SetEnv PATH=$PATH
EOF
	if [ ! -d /run/sshd ]; then
		mkdir -m 755 /run/sshd && made_run_sshd=1
	fi
	/usr/sbin/sshd -D -e -f "$s/sshd_config" 2>"$s/sshd.log" &
	sshd_pid=$!
	echo "[127.0.0.1]:$port $(cat "$s/host_key.pub")" >"$s/known_hosts"
	cat >"$s/ssh_config" <<EOF
Host host1 host2
	HostName 127.0.0.1
	Port $port
	IdentityFile $s/id
	IdentitiesOnly yes
	UserKnownHostsFile $s/known_hosts
	StrictHostKeyChecking yes
	BatchMode yes
EOF
	export PARALLEL_SSH="ssh -F $s/ssh_config"
	local i
	for ((i = 0; i < 50; i++)); do
		$PARALLEL_SSH host1 true 2>/dev/null && return 0
		sleep 0.1
	done
	echo "batch: the loopback sshd did not answer; no ssh row" >&2
	return 1
}
setup_ssh && ssh_ok=1

slurm_ok=
if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/slurmctld ] && [ -x /usr/sbin/slurmd ] &&
	[ -x /usr/sbin/munged ] && command -v sbatch >/dev/null; then
	if slurm_start "$tmp/slurm" "$cores" 1001; then
		slurm_ok=1
	else
		echo "batch: the private Slurm cluster did not start; no slurm row" >&2
	fi
fi

engines=(alone loop parallel xargs)
[ -z "$ssh_ok" ] || engines+=(ssh)
[ -z "$slurm_ok" ] || engines+=(slurm)

now() { date +%s.%N; }

# The processor time of a command and all it waited for, user and system
# (GNU time). On a busy machine the wall time of work spread over every
# core says little; what a recipe costs beyond dxdy alone still shows in
# the processor time. The ssh and Slurm rows run their work outside this
# process tree, so they have none.
cpu="/usr/bin/time -f %U+%S -o $tmp/cpu"
cpu_seconds() {
	if [ -s "$tmp/cpu" ]; then tail -n 1 "$tmp/cpu" | awk -F + '{ print $1 + $2 }'; else echo -; fi
}

# run ENGINE SET: the seconds the engine takes over the set's models
run() {
	local engine=$1 set=$dir/$2 start end job
	cd "$set"
	rm -rf runs alone statuses.txt jobs.tsv slurm-*.out
	case $engine in
	alone)
		bash "$tmp/list.sh"
		mkdir alone
		(cd alone && seq "$(wc -l <../models.txt)" | xargs mkdir)
		echo "$($cpu "$alone" models.txt alone dxdy | awk '{ print $1 }') $(cpu_seconds)"
		return
		;;
	loop) start=$(now) && cat "$tmp/solve.sh" "$tmp/list.sh" "$tmp/loop.sh" | $cpu bash 2>/dev/null || true ;;
	parallel) start=$(now) && cat "$tmp/solve.sh" "$tmp/list.sh" "$tmp/parallel.sh" | $cpu bash 2>/dev/null || true ;;
	xargs) start=$(now) && cat "$tmp/solve.sh" "$tmp/list.sh" "$tmp/xargs.sh" | $cpu bash 2>/dev/null || true ;;
	ssh) start=$(now) && rm -f "$tmp/cpu" && cat "$tmp/solve.sh" "$tmp/list.sh" "$tmp/ssh.sh" | bash 2>/dev/null || true ;;
	slurm)
		cp "$root/examples/solve-array.sh" .
		rm -f "$tmp/cpu"
		start=$(now)
		job=$(cat "$tmp/list.sh" "$tmp/slurm.sh" | bash | sed -n 's/^Submitted batch job //p')
		while [ -n "$(squeue -h -j "$job" -t PD,CF,R,CG,S 2>/dev/null)" ]; do sleep 0.05; done
		;;
	esac
	end=$(now)
	# A status for each model, or the time is not worth having.
	local got
	got=$(cat statuses.txt slurm-*.out 2>/dev/null | grep -c ': exit status [0-9]*$' || true)
	[ "$got" -eq "$(wc -l <models.txt)" ] || {
		echo "batch: $engine on the $2 models recorded $got statuses for $(wc -l <models.txt) models" >&2
		exit 1
	}
	awk -v s="$start" -v e="$end" -v c="$(cpu_seconds)" 'BEGIN { printf "%.6f %s\n", e - s, c }'
}

median() { # of the numbers on standard input, or - when there are none
	grep -v '^-$' | sort -g | awk '{ v[NR] = $1 } END {
		print NR == 0 ? "-" : (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

load=$(cut -d ' ' -f 1-3 /proc/loadavg)
declare -A times cpus
for set in small large; do
	n=${#engines[@]}
	for ((r = 0; r < rounds; r++)); do
		for ((k = 0; k < n; k++)); do
			e=${engines[(k + r) % n]}
			echo "batch: $set models, round $((r + 1)) of $rounds, $e" >&2
			read -r t c <<<"$(run "$e" "$set")"
			times[$set.$e]+="$t " cpus[$set.$e]+="$c "
		done
	done
done
# What the runs left is not kept.
for set in small large; do
	(cd "$dir/$set" && rm -rf runs alone statuses.txt jobs.tsv slurm-*.out solve-array.sh)
done

small_n=$(wc -l <"$dir/small/models.txt")
large_n=$(wc -l <"$dir/large/models.txt")
label() {
	case $1 in
	alone) echo "dxdy alone, one after the other" ;;
	loop) echo "the plain loop" ;;
	parallel) echo "GNU parallel, $cores job slots" ;;
	xargs) echo "xargs, $cores batches at once" ;;
	ssh) echo "GNU parallel over ssh (host1, host2, :), all on this machine" ;;
	slurm) echo "Slurm, private one-node cluster, $cores CPUs" ;;
	esac
}
echo "The batch recipes of docs/batch.md as they stand there, timed by \`bench/batch.sh\` (which says how), against dxdy alone solving the same models one after the other: $small_n small models (3 to 8 by 3 to 8, with 4 infeasible, 3 cut short and 3 missing among them) and $large_n large ones (150 by 150). Times: the median of $rounds rounds, each running every recipe once in a turning order. × P × alone: models a second over P = $cores (the cores) times those of dxdy alone; 1 would be every core as busy as dxdy alone keeps one. CPU × alone: the processor time (user and system) of the recipe and all it started, over that of dxdy alone, which a busy machine does not change as it does the wall time: what the recipe costs beyond dxdy, so that on idle cores it can reach at most its inverse of P × alone (ssh and Slurm run their work outside the bench's processes: not measured). The ssh hosts and the Slurm node are this machine, and share its cores with everything else on it. Load average as the batch runs started: $load."
echo
echo "| recipe | small: s | small: models/s | small: × P × alone | small: CPU × alone | large: s | large: models/s | large: × P × alone | large: CPU × alone |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
med() { printf '%s\n' $1 | median; }
sa=$(med "${times[small.alone]}") la=$(med "${times[large.alone]}")
sca=$(med "${cpus[small.alone]}") lca=$(med "${cpus[large.alone]}")
for e in "${engines[@]}"; do
	awk -v label="$(label "$e")" -v e="$e" -v p="$cores" -v sn="$small_n" -v ln="$large_n" \
		-v sa="$sa" -v la="$la" -v sca="$sca" -v lca="$lca" \
		-v st="$(med "${times[small.$e]}")" -v lt="$(med "${times[large.$e]}")" \
		-v sc="$(med "${cpus[small.$e]}")" -v lc="$(med "${cpus[large.$e]}")" '
	function ratio(r) { return e == "alone" ? "(1/P)" : sprintf("**%.2f**", r) }
	function cpu(c, a) { return c == "-" ? "-" : sprintf("%.2f", c / a) }
	BEGIN {
		printf "| %s | %.2f | %.0f | %s | %s | %.2f | %.2f | %s | %s |\n", label,
			st, sn / st, ratio(sa / (p * st)), cpu(sc, sca),
			lt, ln / lt, ratio(la / (p * lt)), cpu(lc, lca) }'
done
