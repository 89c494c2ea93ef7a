# SPDX-License-Identifier: GPL-3.0-or-later
#
# A private one-node Slurm cluster, for the Slurm recipe's test and the
# benchmark: Debian's munged, slurmctld and slurmd, run as root, with their
# own configuration, munge key and socket, TCP ports, state, spool and logs,
# all under one directory. A Slurm or munge that the machine may have is
# neither read nor changed: SLURM_CONF and the daemons' options name every
# file they use. Sourced by sh; it sets SLURM_CONF and slurm_pids.
#
# It needs no cgroups, which a chroot or a container may not have: the
# processes of a job are tracked through /proc, and no task plugin or job
# accounting gathering is configured. slurmd still loads a cgroup plugin
# at start; named in cgroup.conf, cgroup/v1 is loaded but never used, where
# the default would look for a cgroup file system under /sys and, finding
# none, stop slurmd.
#
#	slurm_start DIR CPUS MAX_ARRAY_SIZE	start it, and wait for its node;
#						on failure slurm_failure says why
#	slurm_stop				cancel its jobs, stop its daemons
#						by their process ids

# A free TCP port on this machine: one that no TCP socket, of IPv4 or
# IPv6, has as its local port. The kernel's tables are read directly, as a
# minimal system has no ss or netstat.
slurm_free_port() {
	slurm_tables=
	for slurm_table in /proc/net/tcp /proc/net/tcp6; do
		[ -r "$slurm_table" ] && slurm_tables="$slurm_tables $slurm_table"
	done
	[ -n "$slurm_tables" ] || { echo "no /proc/net/tcp to find a free port in" >&2; return 1; }
	while :; do
		slurm_port=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
		awk -v port="$(printf '%04X' "$slurm_port")" '
			FNR > 1 { n = split($2, local, ":"); if (local[n] == port) taken = 1 }
			END { exit !taken }' $slurm_tables || break
	done
	echo "$slurm_port"
}

slurm_start() {
	slurm_dir=$1
	slurm_failure=
	# Every Slurm command from here on talks to this cluster, and no other.
	export SLURM_CONF="$slurm_dir/slurm.conf"
	slurm_pids=
	ctld_port=$(slurm_free_port)
	slurmd_port=$(slurm_free_port)
	[ "$slurmd_port" != "$ctld_port" ] || slurmd_port=$((ctld_port + 1))
	mkdir -p -m 700 "$slurm_dir/munge" "$slurm_dir/state" "$slurm_dir/spool" "$slurm_dir/log"
	head -c 1024 /dev/urandom >"$slurm_dir/munge/key"
	chmod 400 "$slurm_dir/munge/key"
	/usr/sbin/munged --foreground --force --socket="$slurm_dir/munge/socket" \
		--key-file="$slurm_dir/munge/key" --log-file="$slurm_dir/log/munged.log" \
		--pid-file="$slurm_dir/munge/pid" --seed-file="$slurm_dir/munge/seed" \
		2>>"$slurm_dir/log/munged.err" &
	slurm_pids=$!
	slurm_node=$(hostname -s)
	cat >"$SLURM_CONF" <<EOF
ClusterName=private
SlurmctldHost=$slurm_node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$slurm_dir/munge/socket
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/log/slurmctld.log
SlurmdLogFile=$slurm_dir/log/slurmd.log
PlugStackConfig=$slurm_dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MaxArraySize=$3
NodeName=$slurm_node NodeAddr=127.0.0.1 CPUs=$2 State=UNKNOWN
PartitionName=private Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
	: >"$slurm_dir/plugstack.conf"
	printf 'CgroupPlugin=cgroup/v1\nCgroupAutomount=no\n' >"$slurm_dir/cgroup.conf"
	# munged's socket first, then the daemons that use it.
	slurm_i=0
	until [ -S "$slurm_dir/munge/socket" ]; do
		slurm_i=$((slurm_i + 1))
		if [ "$slurm_i" -gt 100 ]; then
			slurm_failure="munged did not start: $(tail -n 1 "$slurm_dir/log/munged.err")"
			echo "$slurm_failure" >&2
			return 1
		fi
		sleep 0.1
	done
	/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" 2>>"$slurm_dir/log/slurmctld.err" &
	slurm_ctld_pid=$!
	slurm_pids="$slurm_ctld_pid $slurm_pids"
	/usr/sbin/slurmd -D -N "$slurm_node" -f "$SLURM_CONF" 2>>"$slurm_dir/log/slurmd.err" &
	slurm_d_pid=$!
	slurm_pids="$slurm_d_pid $slurm_pids"
	slurm_i=0
	until [ "$(sinfo -h -o %t 2>/dev/null)" = idle ]; do
		for slurm_daemon in slurmctld:$slurm_ctld_pid slurmd:$slurm_d_pid; do
			kill -0 "${slurm_daemon#*:}" 2>/dev/null && continue
			# Its own words: the error about cgroups it gave before it
			# ended, or else its first.
			slurm_failure=$(sed -n 's/^[^ ]* error: //p' "$slurm_dir/log/${slurm_daemon%%:*}.err")
			slurm_failure="${slurm_daemon%%:*} ended: $({ printf '%s\n' "$slurm_failure" |
				grep -m 1 cgroup || printf '%s\n' "$slurm_failure"; } | head -n 1)"
			echo "$slurm_failure" >&2
			return 1
		done
		slurm_i=$((slurm_i + 1))
		if [ "$slurm_i" -gt 300 ]; then
			slurm_failure="the private Slurm node did not become idle"
			echo "$slurm_failure" >&2
			return 1
		fi
		sleep 0.1
	done
}

slurm_stop() {
	[ -n "${slurm_pids:-}" ] || return 0
	scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
	for slurm_pid in $slurm_pids; do kill "$slurm_pid" 2>/dev/null || true; done
	for slurm_pid in $slurm_pids; do wait "$slurm_pid" 2>/dev/null || true; done
	slurm_pids=
}
