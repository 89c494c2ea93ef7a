#!/bin/bash
#SBATCH --job-name=dxdy
#SBATCH --output=slurm-%A_%a.out
# dxdy on Slurm, as a job array: sbatch --array=1-N solve-array.sh, in the
# directory that holds models.txt (one model file a line). Task I of the
# array solves lines I, I+N, I+2N, ... of models.txt, each into runs/NAME/
# with GLPK's log and dxdy's messages beside the results, and writes a line
# "MODEL: exit status S" for each to its output, slurm-JOB_I.out. Status 3
# is this script's own: a model file that could not be opened, or a task
# past the end of the list.

# The solve function of docs/batch.md, as it stands there.
solve() { # solve MODEL...: each into runs/NAME/, a line "MODEL: exit status S" for each
	[ $# -gt 0 ] || return 0
	local names=("${@##*/}")
	names=("${names[@]%.lp}")
	printf 'runs/%s\0' "${names[@]}" | xargs -0 mkdir -p
	# One model after the other, in sh, which starts each dxdy faster than bash does.
	printf '%s\n' "$@" | sh -c 'top=$PWD result=0
		while IFS= read -r m; do
			name=${m##*/} status=3 # 3: the model file could not be opened
			{ cd "runs/${name%.lp}" && dxdy >glpk.log 2>dxdy.err; status=$?; cd "$top"; } <"$m"
			echo "$m: exit status $status"
			[ "$status" -eq 0 ] || result=$status
		done
		# The finished batch to disk, once: a power cut after this loses none of it.
		sync -f runs || result=1
		exit $result'
}

mapfile -t models <models.txt
mine=()
for ((i = SLURM_ARRAY_TASK_ID - 1; i < ${#models[@]}; i += SLURM_ARRAY_TASK_COUNT)); do
	mine+=("${models[i]}")
done
if [ ${#mine[@]} -eq 0 ]; then
	echo "task $SLURM_ARRAY_TASK_ID: no line $SLURM_ARRAY_TASK_ID in models.txt, which has ${#models[@]} lines" >&2
	exit 3
fi
solve "${mine[@]}"
