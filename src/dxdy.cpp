// dxdy: solve a linear program read from standard input in CPLEX LP
// format with GLPK's simplex method, and write the values of its dx and
// dy variables and the objective to dxf.txt, dyf.txt and obj.txt.
//
// Exit status: 0 when an optimal solution was written; 2 when the files
// were written from a solve that did not end optimal; 1 when nothing
// usable was written.

#include <glpk.h>

#include <err.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

namespace {

static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "values are rounded by IEEE-754 binary32 and binary64 rules");

// A key is three bytes at a fixed place in a family member's name:
// "dx?AAA?BBB..." gives the keys AAA (positions 4-6) and BBB (8-10).
constexpr std::size_t min_name_len = 10;

// Halfway between FLT_MAX and 2^128, i.e. 2^128 - 2^103. Rounding to
// nearest sends a double of this magnitude or more to infinity, and
// anything smaller to a finite float.
constexpr double float_overflow = 0x1.ffffffp127;

// Longest line: two keys, two blanks, "-" and FLT_MAX printed with "%f"
// (39 digits, a point and 6 decimals), and the newline.
constexpr std::size_t max_line = 8 + 1 + 39 + 1 + 6 + 1;

struct ProbDeleter {
	void operator()(glp_prob *p) const { glp_delete_prob(p); }
};
using Prob = std::unique_ptr<glp_prob, ProbDeleter>;

struct FileCloser {
	void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Result {
	const char *name;
	File fp;
};

// Round to single precision, to nearest, with overflow to infinity
// stated here rather than left to the compiler.
float to_single(double v)
{
	if (v >= float_overflow)
		return std::numeric_limits<float>::infinity();
	if (v <= -float_overflow)
		return -std::numeric_limits<float>::infinity();
	return static_cast<float>(v);
}

// Append v as printf's "%f" writes it in the C locale.
char *put_value(char *p, char *end, float v)
{
	return std::to_chars(p, end, v, std::chars_format::fixed, 6).ptr;
}

bool put(Result &r, const char *buf, std::size_t len)
{
	if (std::fwrite(buf, 1, len, r.fp.get()) != len) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

// "AAA BBB value\n" for a name already known to be long enough.
bool put_member(Result &r, const char *name, float v)
{
	char line[max_line];
	char *p = line;
	*p++ = name[3];
	*p++ = name[4];
	*p++ = name[5];
	*p++ = ' ';
	*p++ = name[7];
	*p++ = name[8];
	*p++ = name[9];
	*p++ = ' ';
	p = put_value(p, line + sizeof line - 1, v);
	*p++ = '\n';
	return put(r, line, p - line);
}

bool put_objective(Result &r, float v)
{
	char line[max_line];
	char *p = put_value(line, line + sizeof line - 1, v);
	*p++ = '\n';
	return put(r, line, p - line);
}

// Flush and close, reporting a write error that shows only now.
bool finish(Result &r)
{
	if (std::fclose(r.fp.release()) != 0) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

// The result files must not inherit the number of a closed standard
// stream, or GLPK's log and our warnings would be written into them.
void open_std_streams()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (got == -1)
			err(1, "/dev/null");
		if (got != fd)
			errx(1, "cannot reopen standard stream %d", fd);
	}
}

// GLPK calls this after printing its message for a fatal error (out of
// memory, say); it would abort and dump core if we returned.
// _exit, not exit: a result file that is half written must not be
// flushed as if it were whole.
void glpk_fatal(void *)
{
	std::fflush(stdout);
	warnx("GLPK failed; no result written");
	_exit(1);
}

const char *outcome(int ret, int status)
{
	switch (ret) {
	case 0:
		break;
	case GLP_EBOUND:
		return "some variable has a lower bound above its upper bound";
	case GLP_EBADB:
	case GLP_ESING:
	case GLP_ECOND:
		return "the solver could not start from its initial basis";
	case GLP_EITLIM:
		return "the iteration limit was reached";
	case GLP_ETMLIM:
		return "the time limit was reached";
	default:
		return "the solver failed";
	}
	switch (status) {
	case GLP_OPT:
		return nullptr;
	case GLP_NOFEAS:
		return "the problem has no feasible solution";
	case GLP_UNBND:
		return "the problem is unbounded";
	case GLP_INFEAS:
		return "the solution is infeasible";
	case GLP_FEAS:
		return "the solution is feasible but not proven optimal";
	default:
		return "the solution is undefined";
	}
}

} // namespace

int main()
{
	open_std_streams();
	// A reader of our standard output that goes away must not stop
	// the run before the result files are written.
	signal(SIGPIPE, SIG_IGN);
	glp_error_hook(glpk_fatal, nullptr);

	Prob prob(glp_create_prob());
	glp_prob *P = prob.get();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0) {
		warnx("no model read from standard input; no result written");
		return 1;
	}

	const int ret = glp_simplex(P, nullptr);
	const char *failure = outcome(ret, glp_get_status(P));
	const int n = glp_get_num_cols(P);

	Result dxf{"dxf.txt", nullptr};
	Result dyf{"dyf.txt", nullptr};
	Result obj{"obj.txt", nullptr};
	for (Result *r : {&dxf, &dyf, &obj}) {
		r->fp.reset(std::fopen(r->name, "wt"));
		if (r->fp == nullptr) {
			warn("%s", r->name);
			return 1;
		}
	}

	for (int j = 1; j <= n; j++) {
		const char *name = glp_get_col_name(P, j);
		if (name == nullptr || name[0] != 'd' ||
		    (name[1] != 'x' && name[1] != 'y'))
			continue;
		if (strnlen(name, min_name_len) < min_name_len) {
			warnx("%s: name shorter than %zu characters; not written",
			      name, min_name_len);
			continue;
		}
		const float v = to_single(glp_get_col_prim(P, j));
		if (!put_member(name[1] == 'x' ? dxf : dyf, name, v))
			return 1;
	}
	if (!put_objective(obj, to_single(glp_get_obj_val(P))))
		return 1;

	for (Result *r : {&dxf, &dyf, &obj})
		if (!finish(*r))
			return 1;
	prob.reset();

	if (failure != nullptr) {
		warnx("no optimal solution: %s", failure);
		return 2;
	}
	return 0;
}
