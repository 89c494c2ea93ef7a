// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-job-floor: the least that dxdy's job takes on a small model. It
// reads a CPLEX LP model from standard input and solves it with GLPK's
// simplex method, as dxdy does, then creates the three result files with
// one short line each. Linked fully statically, as a static PIE, it is the
// floor that the benchmark holds dxdy's time per run on small models to.

#include <glpk.h>

#include <fcntl.h>
#include <unistd.h>

#include <initializer_list>

int main()
{
	glp_prob *P = glp_create_prob();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0)
		return 1;
	glp_simplex(P, nullptr);
	for (const char *name : {"dxf.txt", "dyf.txt", "obj.txt"}) {
		const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (fd == -1 || write(fd, "0\n", 2) != 2 || close(fd) != 0)
			return 1;
	}
	glp_delete_prob(P);
	return 0;
}
