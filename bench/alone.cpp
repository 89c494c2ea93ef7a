// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-alone: run a program on many models one after the other, with no
// shell between, as the batch table's yardstick.
//
//	dxdy-alone LIST WORKDIR PROGRAM
//
// For each line of LIST, a model file's name relative to the current
// directory, PROGRAM is spawned directly with posix_spawnp in WORKDIR/N,
// N being the line's number from 1, with the model as its standard input
// and standard output and error on /dev/null, and waited for before the
// next. The directories must exist: made beforehand, untimed, so that
// each run writes new files, as in a batch, rather than replacing the
// last run's (which on ext4 also starts writing the new file's data out).
// A model that cannot be opened is skipped (there is nothing to solve);
// the program's exit statuses are not looked at. Prints the wall seconds
// (CLOCK_MONOTONIC) from the first spawn to the last wait, and the number
// of runs.

#include <err.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

int main(int argc, char *argv[])
{
	if (argc != 4)
		errx(2, "usage: dxdy-alone LIST WORKDIR PROGRAM");
	std::FILE *list = std::fopen(argv[1], "r");
	if (!list)
		err(2, "%s", argv[1]);
	std::vector<std::string> models;
	char line[4096];
	while (std::fgets(line, sizeof line, list)) {
		line[std::strcspn(line, "\n")] = '\0';
		models.emplace_back(line);
	}
	if (std::ferror(list))
		err(2, "%s", argv[1]);
	std::fclose(list);

	int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	if (null < 0)
		err(2, "/dev/null");
	char *child_argv[] = {argv[3], nullptr};
	timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	long runs = 0;
	for (std::size_t i = 0; i < models.size(); i++) {
		int in = open(models[i].c_str(), O_RDONLY | O_CLOEXEC);
		if (in < 0)
			continue;
		std::string dir = std::string(argv[2]) + "/" + std::to_string(i + 1);
		posix_spawn_file_actions_t fa;
		posix_spawn_file_actions_init(&fa);
		posix_spawn_file_actions_adddup2(&fa, in, 0);
		posix_spawn_file_actions_adddup2(&fa, null, 1);
		posix_spawn_file_actions_adddup2(&fa, null, 2);
		posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
		pid_t pid;
		int e = posix_spawnp(&pid, argv[3], &fa, nullptr, child_argv, environ);
		posix_spawn_file_actions_destroy(&fa);
		close(in);
		if (e != 0)
			errx(2, "%s in %s: %s", argv[3], dir.c_str(), std::strerror(e));
		int status;
		if (waitpid(pid, &status, 0) < 0)
			err(2, "waitpid");
		runs++;
	}
	clock_gettime(CLOCK_MONOTONIC, &end);
	std::printf("%.6f %ld\n",
		    static_cast<double>(end.tv_sec - start.tv_sec) +
			    static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9,
		    runs);
	return 0;
}
