// SPDX-License-Identifier: GPL-3.0-or-later
//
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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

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

// Each result file is written through a block of its own: lines are
// formatted straight into it, and it goes to the file in one write(2) when
// it has no room left for a line, and at the end.
constexpr std::size_t block_size = 256 * 1024;

struct Result {
	const char *name;
	char *block; // block_size bytes
	std::size_t used = 0;
	int fd = -1;

	~Result()
	{
		if (fd != -1)
			close(fd);
	}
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

// Append v as printf's "%f" writes it in the C locale: the exact value
// rounded to six decimals, an exact tie to even.
//
// A float below 2^64 is m * 2^e with m < 2^24, so its whole part fits in
// 64 bits, and so does its fraction times 10^6 (under 2^44). Its digits are
// worked out here in integers, several times faster than the library's
// general routine, which is left the rest: 2^64 and above, and infinity.
char *put_value(char *p, char *end, float v)
{
	const auto bits = std::bit_cast<std::uint32_t>(v);
	const int biased = bits >> 23 & 0xff;
	if (biased >= 127 + 64)
		return std::to_chars(p, end, v, std::chars_format::fixed, 6).ptr;

	std::uint64_t m = bits & 0x7fffff;
	int e = -149; // subnormal
	if (biased != 0) {
		m |= 0x800000;
		e = biased - 150;
	}
	std::uint64_t whole = 0;
	std::uint64_t micros = 0; // the fraction in millionths
	if (e >= 0) {
		whole = m << e;
	} else if (e > -45) {
		const int k = -e;
		const std::uint64_t one = std::uint64_t{1} << k;
		whole = m >> k;
		const std::uint64_t scaled = (m & (one - 1)) * 1000000; // < 2^44
		micros = scaled >> k;
		const std::uint64_t rest = scaled & (one - 1);
		if (rest > one / 2 || (rest == one / 2 && micros % 2 == 1))
			micros++;
		if (micros == 1000000) {
			whole++;
			micros = 0;
		}
	}
	// Otherwise v is below 2^-21 and so rounds to zero millionths.

	if (bits >> 31)
		*p++ = '-';
	p = std::to_chars(p, end, whole).ptr;
	*p++ = '.';
	for (int i = 5; i >= 0; i--) {
		p[i] = static_cast<char>('0' + micros % 10);
		micros /= 10;
	}
	return p + 6;
}

// Write out the block and empty it.
bool flush(Result &r)
{
	const char *p = r.block;
	std::size_t left = r.used;
	while (left > 0) {
		const ssize_t n = write(r.fd, p, left);
		if (n == -1) {
			if (errno == EINTR)
				continue;
			warn("%s", r.name);
			return false;
		}
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	r.used = 0;
	return true;
}

// Where the next line goes, with room for the longest; nullptr when the
// block could not be written out to make that room.
char *line_start(Result &r)
{
	if (block_size - r.used < max_line && !flush(r))
		return nullptr;
	return r.block + r.used;
}

// "AAA BBB value\n" for a name already known to be long enough.
bool put_member(Result &r, const char *name, float v)
{
	char *const line = line_start(r);
	if (line == nullptr)
		return false;
	char *p = line;
	*p++ = name[3];
	*p++ = name[4];
	*p++ = name[5];
	*p++ = ' ';
	*p++ = name[7];
	*p++ = name[8];
	*p++ = name[9];
	*p++ = ' ';
	p = put_value(p, line + max_line - 1, v);
	*p++ = '\n';
	r.used += static_cast<std::size_t>(p - line);
	return true;
}

bool put_objective(Result &r, float v)
{
	char *const line = line_start(r);
	if (line == nullptr)
		return false;
	char *p = put_value(line, line + max_line - 1, v);
	*p++ = '\n';
	r.used += static_cast<std::size_t>(p - line);
	return true;
}

// Write out the rest and close, reporting an error that shows only now.
bool finish(Result &r)
{
	if (!flush(r))
		return false;
	if (close(std::exchange(r.fd, -1)) != 0) {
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

// What GLPK has printed, seen on its way to standard output: the line it
// is in the middle of, and the last one it finished. GLPK gives the reason
// for a failure in one line, so after a step that failed, the last line
// says why.
struct Log {
	char line[256];
	std::size_t len = 0;
	char last[256] = "";
	bool end_missing = false; // the reader got to the end without "end"
};

void end_line(Log &log)
{
	std::memcpy(log.last, log.line, log.len);
	log.last[log.len] = '\0';
	log.len = 0;
	// "/dev/stdin:12: warning: keyword 'end' missing": the text
	// stopped early, and what the reader has is only part of the model.
	constexpr std::string_view cut = "warning: keyword 'end' missing";
	log.end_missing = log.end_missing || std::string_view(log.last).ends_with(cut);
}

// GLPK's terminal hook. Returning 0 lets GLPK print the text as usual.
int glpk_text(void *info, const char *s)
{
	Log &log = *static_cast<Log *>(info);
	for (;;) {
		const char *nl = std::strchr(s, '\n');
		const std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - s)
						  : std::strlen(s);
		const std::size_t take = std::min(n, sizeof log.line - 1 - log.len);
		std::memcpy(log.line + log.len, s, take);
		log.len += take;
		if (nl == nullptr)
			return 0;
		end_line(log);
		s = nl + 1;
	}
}

// The last bytes of the model text, seen on their way to GLPK's reader,
// which reads standard input through stdio's stdin.
struct Tail {
	char text[1024];
	std::size_t len = 0;
	bool from_start = true; // text holds the model from its first byte
};

ssize_t read_model(void *cookie, char *buf, std::size_t size)
{
	ssize_t n;
	do
		n = read(STDIN_FILENO, buf, size);
	while (n == -1 && errno == EINTR);
	if (n <= 0)
		return n;
	// Keep the last bytes of what was held and of what came, in order.
	Tail &t = *static_cast<Tail *>(cookie);
	const auto got = static_cast<std::size_t>(n);
	const std::size_t fresh = std::min(got, sizeof t.text);
	const std::size_t kept = std::min(t.len, sizeof t.text - fresh);
	std::memmove(t.text, t.text + t.len - kept, kept);
	std::memcpy(t.text + kept, buf + got - fresh, fresh);
	t.from_start = t.from_start && kept == t.len && fresh == got;
	t.len = kept + fresh;
	return n;
}

// Whether the text's last line that holds more than blanks and a comment
// is "end". GLPK's reader warns when the keyword is missing, but takes
// "e" or "en" for it, which is all that is left of "end" when the text
// stops just short of it. When the tail is all comment, GLPK's warning
// has to do.
bool ends_with_end(const Tail &t)
{
	std::string_view text(t.text, t.len);
	while (!text.empty()) {
		const std::size_t nl = text.find_last_of('\n');
		if (nl == std::string_view::npos && !t.from_start)
			return true; // the line began before the tail
		std::string_view line =
		    nl == std::string_view::npos ? text : text.substr(nl + 1);
		text = text.substr(0, nl == std::string_view::npos ? 0 : nl);
		line = line.substr(0, line.find('\\'));
		const std::size_t first = line.find_first_not_of(" \t\r\f\v");
		if (first == std::string_view::npos)
			continue;
		line = line.substr(first, line.find_last_not_of(" \t\r\f\v") + 1 - first);
		return line.size() == 3 && (line[0] | 0x20) == 'e' &&
		       (line[1] | 0x20) == 'n' && (line[2] | 0x20) == 'd';
	}
	return false;
}

// ": reason" from GLPK's last line, or nothing when it printed none.
struct Reason {
	const char *sep;
	const char *text;
};
Reason reason(const Log &log)
{
	return {log.last[0] != '\0' ? ": " : "", log.last};
}

// Whether name could be opened for writing, without creating or
// truncating it: an existing file that we may write and is no directory,
// or else a directory that we may create it in. Otherwise errno says why.
bool can_write(const char *name)
{
	struct stat st;
	if (stat(name, &st) == 0) {
		if (S_ISDIR(st.st_mode)) {
			errno = EISDIR;
			return false;
		}
		return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0;
	}
	return errno == ENOENT &&
	       faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

constexpr const char *usage_line = "usage: dxdy < model.lp\n";

constexpr const char *help_text =
    "Solve the linear program in CPLEX LP format on standard input with\n"
    "GLPK's simplex method, and write into the current directory:\n"
    "  dxf.txt  \"KEY1 KEY2 VALUE\" for each variable whose name begins with dx\n"
    "  dyf.txt  the same for the variables whose names begin with dy\n"
    "  obj.txt  the objective value\n"
    "The keys are characters 4-6 and 8-10 of the name. GLPK's messages go\n"
    "to standard output, dxdy's own to standard error.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the versions of dxdy and GLPK and exit\n"
    "\n"
    "Exit status:\n"
    "  0  an optimal solution was written\n"
    "  2  the files were written, but the solve did not end optimal\n"
    "  1  nothing usable was written: the model could not be read or was\n"
    "     cut short, a result file could not be written, GLPK failed, or\n"
    "     the command line was wrong\n"
    "\n"
    "Full documentation: man dxdy\n";

constexpr const char *licence =
    "Copyright (C) 2026 The dxdy developers\n"
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// --help and --version print to standard output, which must take it all.
int print(std::initializer_list<const char *> texts)
{
	bool written = true;
	for (const char *t : texts)
		written = written && std::fputs(t, stdout) != EOF;
	if (std::fclose(stdout) != 0 || !written)
		err(1, "standard output");
	return 0;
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

int main(int argc, char *argv[])
{
	open_std_streams();
	// A reader of our standard output that goes away must not stop
	// the run before the result files are written.
	signal(SIGPIPE, SIG_IGN);

	// Started here rather than on first use, where a failure would
	// abort with a core dump.
	if (const int e = glp_init_env(); e != 0 && e != 1)
		errx(1, "GLPK could not start%s; no result written",
		     e == 2 ? ": out of memory" : "");
	glp_error_hook(glpk_fatal, nullptr);
	static Log log;
	glp_term_hook(glpk_text, &log);

	if (argc > 1) {
		const std::string_view arg = argv[1];
		if (arg == "--help")
			return print({"Usage: dxdy < model.lp\n", help_text});
		if (arg == "--version")
			return print({"dxdy " DXDY_VERSION "\nGLPK ", glp_version(),
				      "\n", licence});
		warnx("unexpected argument '%s'; the model is read from standard input",
		      argv[1]);
		std::fputs(usage_line, stderr);
		return 1;
	}

	static char blocks[3][block_size];
	Result dxf{"dxf.txt", blocks[0]};
	Result dyf{"dyf.txt", blocks[1]};
	Result obj{"obj.txt", blocks[2]};

	// Fail now, not after a long solve, if a result file could not be
	// written. Nothing is created or truncated until the solve is done.
	for (const Result *r : {&dxf, &dyf, &obj})
		if (!can_write(r->name))
			err(1, "%s", r->name);

	// Someone who typed "dxdy" alone would otherwise wait in silence.
	// GLPK's reader asks for more after the first end-of-file, so at a
	// terminal it takes two.
	if (isatty(STDIN_FILENO))
		warnx("reading a CPLEX LP model from standard input; "
		      "end it with Ctrl-D twice");

	static Tail tail;
	FILE *model = fopencookie(&tail, "r", {read_model, nullptr, nullptr, nullptr});
	if (model == nullptr)
		err(1, "standard input");
	stdin = model;

	Prob prob(glp_create_prob());
	glp_prob *P = prob.get();
	if (glp_read_lp(P, nullptr, "/dev/stdin") != 0) {
		const Reason why = reason(log);
		warnx("no model read from standard input%s%s", why.sep, why.text);
		return 1;
	}
	if (log.end_missing || !ends_with_end(tail)) {
		warnx("the model ends without its end keyword (cut short?); "
		      "no result written");
		return 1;
	}

	log.last[0] = '\0';
	const int ret = glp_simplex(P, nullptr);
	const char *failure = outcome(ret, glp_get_status(P));
	// After an error, GLPK's last line names what went wrong; after a
	// solve that ended, it only repeats the status.
	const Reason why = ret != 0 ? reason(log) : Reason{"", ""};
	const int n = glp_get_num_cols(P);

	for (Result *r : {&dxf, &dyf, &obj}) {
		// As fopen's "w" opens: created 0666 less the umask when
		// absent, truncated when present.
		r->fd = open(r->name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
		if (r->fd == -1) {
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
		warnx("no optimal solution: %s%s%s", failure, why.sep, why.text);
		return 2;
	}
	return 0;
}
