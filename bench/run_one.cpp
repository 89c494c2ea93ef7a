// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-run-one: run one program on one model in a directory of its own,
// and keep everything it said and how it ended.
//
//	dxdy-run-one [-t CPU_SECONDS] DIR MODEL PROGRAM [ARGUMENT...]
//
// PROGRAM is spawned directly (no shell between) in DIR, which is made if
// missing, with MODEL as its standard input and DIR/stdout and DIR/stderr
// as its standard output and error. With -t its CPU time is bounded by
// RLIMIT_CPU: past it the kernel stops it with SIGXCPU.
// DIR/status then holds its exit status, or "signal N", and DIR/cpu its user and
// system seconds from wait4's rusage, to the microsecond, which a shared
// machine disturbs less than wall time.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <err.h>
#include <string>

extern char **environ;

namespace {

// Writes text to DIR/name, or ends the run.
void put(int dir, const char *name, const std::string &text)
{
	const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		err(1, "%s", name);
	if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		err(1, "%s", name);
	if (close(fd) != 0)
		err(1, "%s", name);
}

int open_out(int dir, const char *name)
{
	const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		err(1, "%s", name);
	return fd;
}

} // namespace

int main(int argc, char *argv[])
{
	long limit = 0;
	int first = 1;
	if (argc > 2 && std::strcmp(argv[1], "-t") == 0) {
		limit = std::strtol(argv[2], nullptr, 10);
		first = 3;
	}
	if (argc - first < 3)
		errx(2, "usage: dxdy-run-one [-t CPU_SECONDS] DIR MODEL PROGRAM [ARGUMENT...]");
	const char *path = argv[first], *model = argv[first + 1];
	if (mkdir(path, 0755) != 0 && errno != EEXIST)
		err(1, "%s", path);
	const int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		err(1, "%s", path);
	const int in = open(model, O_RDONLY | O_CLOEXEC);
	if (in < 0)
		err(1, "%s", model);
	const int out = open_out(dir, "stdout"), error = open_out(dir, "stderr");

	posix_spawn_file_actions_t actions;
	posix_spawnattr_t attr;
	if (posix_spawn_file_actions_init(&actions) != 0 || posix_spawnattr_init(&attr) != 0)
		errx(1, "posix_spawn: out of memory");
	posix_spawn_file_actions_adddup2(&actions, in, 0);
	posix_spawn_file_actions_adddup2(&actions, out, 1);
	posix_spawn_file_actions_adddup2(&actions, error, 2);
	if (fchdir(dir) != 0)
		err(1, "%s", path);
	// The limit is inherited by the child; this process does little after.
	if (limit > 0) {
		const rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit + 5)};
		if (setrlimit(RLIMIT_CPU, &r) != 0)
			err(1, "setrlimit");
	}
	pid_t pid;
	if (const int e = posix_spawnp(&pid, argv[first + 2], &actions, &attr, argv + first + 2, environ); e != 0) {
		errno = e;
		err(1, "%s", argv[first + 2]);
	}
	int status;
	rusage usage;
	while (wait4(pid, &status, 0, &usage) < 0)
		if (errno != EINTR)
			err(1, "wait4");
	char buf[64];
	if (WIFEXITED(status))
		std::snprintf(buf, sizeof buf, "%d\n", WEXITSTATUS(status));
	else
		std::snprintf(buf, sizeof buf, "signal %d\n", WTERMSIG(status));
	put(dir, "status", buf);
	const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
			   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
	std::snprintf(buf, sizeof buf, "%.6f\n", cpu);
	put(dir, "cpu", buf);
	return 0;
}
