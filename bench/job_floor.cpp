// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-job-floor: the least that dxdy's job takes on a small model. It
// reads a CPLEX LP model from standard input and solves it with GLPK's
// simplex method, as dxdy does, and checks an optimum against the four
// optimality conditions (glp_check_kkt); one that fails the check ends the
// run with status 2 (dxdy would solve it again in exact arithmetic, which
// only a wrong answer calls for). Then it writes the three result files
// with one short line each the way a result must be written: each in full
// to a new file in the same directory, and only then put in place over its
// name by rename(2), dxf.txt, dyf.txt and obj.txt in that order, under an
// exclusive flock(2) on the directory so that two runs there never mix
// their sets. Before the first rename, every new file's data is written
// out to the disk and waited for (sync_file_range(2)), all started before
// any is waited for: without it, a power cut in the half minute after a
// run can leave the names empty (a name that did not exist), and with it
// every name holds the old file or the new one, which is what the job must
// promise. Linked fully statically, as a static PIE, it is the floor that
// the benchmark holds dxdy's time per run on small models to.
//
// The new file has no name until it is complete (O_TMPFILE, then linkat
// through /proc/self/fd to a temporary name); where O_TMPFILE is refused,
// it is a named temporary from mkstemp. A name that exists is looked at
// first, since its permission bits carry over to the file that replaces it.
//
// Built with -DDXDY_IN_PLACE it is dxdy-job-floor-inplace, which creates or
// truncates the files through their names instead, so that the cost of the
// replacement itself shows as the difference of the two.

#include <glpk.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

const char *const names[] = {"dxf.txt", "dyf.txt", "obj.txt"};

#ifdef DXDY_IN_PLACE
bool write_results()
{
	for (const char *name : names) {
		const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (fd == -1 || write(fd, "0\n", 2) != 2 || close(fd) != 0)
			return false;
	}
	return true;
}
#else
// A new file in "." holding "0\n", under the temporary name tmp, left
// open as fd.
bool write_new(const char *name, mode_t mask, char (&tmp)[32], int &fd)
{
	std::snprintf(tmp, sizeof tmp, ".%s.%ld", name, static_cast<long>(getpid()));
	struct stat st;
	const bool replaces = fstatat(AT_FDCWD, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
	if (!replaces && errno != ENOENT)
		return false;
	fd = open(".", O_TMPFILE | O_WRONLY, 0666);
	bool named = false;
	if (fd == -1) {
		if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)
			return false;
		std::snprintf(tmp, sizeof tmp, ".%s.XXXXXX", name);
		fd = mkstemp(tmp);
		if (fd == -1)
			return false;
		named = true;
	}
	// mkstemp makes 0600; O_TMPFILE makes 0666 less the umask, which
	// is what a new name gets, and the mode of a replaced file is kept.
	const mode_t made = named ? 0600 : 0666 & ~mask;
	const mode_t want = replaces ? st.st_mode & 07777 : 0666 & ~mask;
	if ((want != made && fchmod(fd, want) != 0) || write(fd, "0\n", 2) != 2)
		return false;
	if (!named) {
		char proc[32];
		std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
		if (linkat(AT_FDCWD, proc, AT_FDCWD, tmp, AT_SYMLINK_FOLLOW) != 0)
			return false;
	}
	return true;
}

bool write_results()
{
	const mode_t mask = umask(0);
	umask(mask);
	char tmp[3][32];
	int fd[3];
	for (int i = 0; i < 3; i++)
		if (!write_new(names[i], mask, tmp[i], fd[i]))
			return false;
	for (const unsigned how :
	     {SYNC_FILE_RANGE_WRITE, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
					     SYNC_FILE_RANGE_WAIT_AFTER})
		for (int i = 0; i < 3; i++)
			if (sync_file_range(fd[i], 0, 0, how) != 0)
				return false;
	for (int i = 0; i < 3; i++)
		if (close(fd[i]) != 0)
			return false;
	const int lock = open(".", O_RDONLY | O_DIRECTORY);
	if (lock == -1 || flock(lock, LOCK_EX) != 0)
		return false;
	for (int i = 0; i < 3; i++)
		if (rename(tmp[i], names[i]) != 0)
			return false;
	return close(lock) == 0;
}
#endif

} // namespace

int main()
{
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0)
		return 1;
	glp_simplex(P, nullptr);
	if (glp_get_status(P) == GLP_OPT) {
		double worst = 0;
		const int conditions[] = {GLP_KKT_PE, GLP_KKT_PB, GLP_KKT_DE, GLP_KKT_DB};
		for (int cond : conditions) {
			double re = 0;
			glp_check_kkt(P, GLP_SOL, cond, nullptr, nullptr, &re, nullptr);
			worst = re > worst ? re : worst;
		}
		if (!(worst <= 1e-3))
			return 2;
	}
	if (!write_results())
		return 1;
	glp_delete_prob(P);
	return 0;
}
