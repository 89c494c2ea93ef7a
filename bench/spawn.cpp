// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-spawn: time whole processes with no shell between the timer and
// the program.
//
//	dxdy-spawn [-r ROUNDS] [-w WARMUP] [-b NAME] [-e] MODEL WORKDIR NAME=COMMAND...
//
// Each COMMAND (a program and its arguments, split at blanks) is spawned
// directly with posix_spawnp in WORKDIR (with -e, each in a directory of
// its own, WORKDIR/NAME, made if missing, so that no program replaces
// files that another wrote), with MODEL opened afresh as its
// standard input and standard output and standard error on /dev/null. A
// round runs every program once, in an order that turns by one from
// round to round; WARMUP rounds (default 10) come first and are not kept,
// then ROUNDS rounds (default 500). A run that does not exit with status
// 0 is an error, not a time.
//
// Wall time is taken with CLOCK_MONOTONIC from just before the spawn to
// just after wait4 returns; the child's page faults, peak resident set
// size and processor times come from wait4's rusage. Each round also
// gives each program's time over the reference program's (-b, default the
// first), so a slow spell of a shared machine falls on every program
// alike.
//
// Printed to standard output, one line per program, tab-separated, after
// a header line: the name, the median milliseconds per run, the median of
// the ratios to the reference with their minimum, quartiles and maximum,
// and the medians of the minor page faults, the peak resident set size
// in KiB, and the user and system milliseconds.
//
// The child's peak resident set size starts from the resident size of the
// process that spawned it, so this program is linked statically and keeps
// its own memory small.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char **environ;

namespace {

constexpr int max_programs = 8;
constexpr int max_args = 16;
constexpr int max_rounds = 2000;

struct Run {
	std::uint64_t ns;
	std::uint32_t minflt;
	std::uint32_t maxrss_kib;
	std::uint32_t utime_us;
	std::uint32_t stime_us;
};

struct Program {
	const char *name;
	char *argv[max_args + 1];
	int dir = -1; // its own directory, with -e
	Run runs[max_rounds];
};

Program programs[max_programs];
int count;
double values[max_rounds];

[[noreturn]] void fail(const char *what, const char *why)
{
	std::fprintf(stderr, "dxdy-spawn: %s: %s\n", what, why);
	std::exit(1);
}

void usage()
{
	std::fputs("usage: dxdy-spawn [-r ROUNDS] [-w WARMUP] [-b NAME] [-e] MODEL WORKDIR "
		   "NAME=COMMAND...\n",
		   stderr);
	std::exit(1);
}

int number(const char *text, int low, int high)
{
	char *end;
	errno = 0;
	const long v = std::strtol(text, &end, 10);
	if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
		fail(text, "not a number in range");
	return static_cast<int>(v);
}

std::uint32_t micros(const timeval &t)
{
	return static_cast<std::uint32_t>(t.tv_sec * 1000000 + t.tv_usec);
}

std::uint64_t now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
	       static_cast<std::uint64_t>(t.tv_nsec);
}

Run run(const Program &p, const posix_spawn_file_actions_t &actions)
{
	const std::uint64_t start = now_ns();
	pid_t pid;
	const int e = posix_spawnp(&pid, p.argv[0], &actions, nullptr, p.argv, environ);
	if (e != 0)
		fail(p.argv[0], std::strerror(e));
	int status;
	rusage usage;
	pid_t got;
	do
		got = wait4(pid, &status, 0, &usage);
	while (got == -1 && errno == EINTR);
	const std::uint64_t end = now_ns();
	if (got == -1)
		fail(p.argv[0], std::strerror(errno));
	if (WIFSIGNALED(status))
		fail(p.name, strsignal(WTERMSIG(status)));
	if (WEXITSTATUS(status) != 0) {
		char text[32];
		std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
		fail(p.name, text);
	}
	return {end - start, static_cast<std::uint32_t>(usage.ru_minflt),
		static_cast<std::uint32_t>(usage.ru_maxrss), micros(usage.ru_utime),
		micros(usage.ru_stime)};
}

int by_value(const void *a, const void *b)
{
	const double x = *static_cast<const double *>(a);
	const double y = *static_cast<const double *>(b);
	return (x > y) - (x < y);
}

// The q-quantile of values[0..n), sorted here, by linear interpolation.
double quantile(int n, double q)
{
	std::qsort(values, static_cast<std::size_t>(n), sizeof values[0], by_value);
	const double at = q * (n - 1);
	const int i = static_cast<int>(at);
	return i + 1 < n ? values[i] + (at - i) * (values[i + 1] - values[i]) : values[i];
}

template <typename F> double median(int n, F f)
{
	for (int i = 0; i < n; i++)
		values[i] = f(i);
	return quantile(n, 0.5);
}

} // namespace

int main(int argc, char *argv[])
{
	int rounds = 500, warmup = 10;
	const char *reference = nullptr;
	bool own_dirs = false;
	int opt;
	while ((opt = getopt(argc, argv, "r:w:b:e")) != -1) {
		switch (opt) {
		case 'r':
			rounds = number(optarg, 1, max_rounds);
			break;
		case 'w':
			warmup = number(optarg, 0, max_rounds);
			break;
		case 'b':
			reference = optarg;
			break;
		case 'e':
			own_dirs = true;
			break;
		default:
			usage();
		}
	}
	if (argc - optind < 3 || argc - optind - 2 > max_programs)
		usage();
	const char *model = argv[optind];
	const char *workdir = argv[optind + 1];

	int ref = 0;
	for (int i = optind + 2; i < argc; i++) {
		Program &p = programs[count];
		char *eq = std::strchr(argv[i], '=');
		if (eq == nullptr || eq == argv[i])
			fail(argv[i], "not NAME=COMMAND");
		*eq = '\0';
		p.name = argv[i];
		int n = 0;
		for (char *save, *w = strtok_r(eq + 1, " \t", &save); w != nullptr;
		     w = strtok_r(nullptr, " \t", &save)) {
			if (n == max_args)
				fail(p.name, "too many arguments");
			p.argv[n++] = w;
		}
		if (n == 0)
			fail(p.name, "no command");
		if (reference != nullptr && std::strcmp(reference, p.name) == 0)
			ref = count;
		count++;
	}
	if (reference != nullptr && std::strcmp(programs[ref].name, reference) != 0)
		fail(reference, "no such program");

	// The model is opened by path in each child, so that each run reads
	// it from its start; the path must hold after the change of directory.
	char model_path[4096];
	if (realpath(model, model_path) == nullptr)
		fail(model, std::strerror(errno));
	int fd = open(model_path, O_RDONLY);
	if (fd == -1)
		fail(model, std::strerror(errno));
	close(fd);
	if (chdir(workdir) != 0)
		fail(workdir, std::strerror(errno));
	for (int k = 0; own_dirs && k < count; k++) {
		Program &p = programs[k];
		if (mkdir(p.name, 0777) != 0 && errno != EEXIST)
			fail(p.name, std::strerror(errno));
		p.dir = open(p.name, O_RDONLY | O_DIRECTORY);
		if (p.dir == -1)
			fail(p.name, std::strerror(errno));
	}

	posix_spawn_file_actions_t actions;
	if (posix_spawn_file_actions_init(&actions) != 0 ||
	    posix_spawn_file_actions_addopen(&actions, 0, model_path, O_RDONLY, 0) != 0 ||
	    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
	    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0)
		fail("posix_spawn_file_actions", std::strerror(ENOMEM));

	for (int r = -warmup; r < rounds; r++) {
		const int turn = ((r % count) + count) % count;
		for (int i = 0; i < count; i++) {
			Program &p = programs[(i + turn) % count];
			if (p.dir != -1 && fchdir(p.dir) != 0)
				fail(p.name, std::strerror(errno));
			const Run got = run(p, actions);
			if (r >= 0)
				p.runs[r] = got;
		}
	}

	std::printf("program\tms\tratio\tratio_min\tratio_q1\tratio_q3\tratio_max\t"
		    "minflt\tmaxrss_kib\tuser_ms\tsys_ms\n");
	const Run *base = programs[ref].runs;
	for (int k = 0; k < count; k++) {
		const Run *runs = programs[k].runs;
		const double ms = median(rounds, [&](int i) { return runs[i].ns / 1e6; });
		const double ratio = median(rounds, [&](int i) {
			return static_cast<double>(runs[i].ns) / static_cast<double>(base[i].ns);
		});
		const double lo = values[0], hi = values[rounds - 1];
		const double q1 = quantile(rounds, 0.25), q3 = quantile(rounds, 0.75);
		const double flt = median(rounds, [&](int i) { return runs[i].minflt; });
		const double rss = median(rounds, [&](int i) { return runs[i].maxrss_kib; });
		const double user = median(rounds, [&](int i) { return runs[i].utime_us / 1e3; });
		const double sys = median(rounds, [&](int i) { return runs[i].stime_us / 1e3; });
		std::printf("%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.1f\t%.1f\t%.3f\t%.3f\n",
			    programs[k].name, ms, ratio, lo, q1, q3, hi, flt, rss, user, sys);
	}
	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		fail("standard output", std::strerror(errno));
	return 0;
}
