// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests: each test runs the built dxdy in a fresh directory with
// a small model on standard input, then checks the exit status, standard
// error and the result files byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What becomes of one of dxdy's standard streams.
enum class Stream {
	captured,    // a file the test reads afterwards
	closed,      // the descriptor is not open when dxdy starts
	broken_pipe, // a pipe whose reader has already gone
	full,        // /dev/full: every write fails with ENOSPC
};

enum class Input {
	model,     // the model text
	closed,    // descriptor 0 is not open
	directory, // a directory, which cannot be read as a file
	terminal,  // the model typed at a terminal, then Ctrl-D twice
};

struct Options {
	Input in = Input::model;
	Stream out = Stream::captured;
	Stream err = Stream::captured;
	rlim_t address_space = 0; // RLIMIT_AS in bytes; 0 leaves it alone
	std::vector<std::string> args;    // dxdy's arguments
	std::vector<std::string> env;     // NAME=VALUE added to the environment
	std::vector<std::string> wrapper; // a command that runs dxdy (strace)
	std::string program = DXDY_PATH;  // the build of dxdy to run
	// Run as the user nobody when the tests run as root, who may write
	// anywhere; otherwise as the user running the tests.
	bool unprivileged = false;
};

struct Outcome {
	int exit_code = -1; // -1 when dxdy did not exit by itself
	int signal = 0;     // the signal that ended it, if any
	std::string out;
	std::string err;
};

std::string slurp(const fs::path &p)
{
	std::ifstream in(p, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const fs::path &p, const std::string &text)
{
	std::ofstream out(p, std::ios::binary | std::ios::trunc);
	out << text;
	ASSERT_TRUE(out.flush()) << p;
}

void redirect(int fd, const char *path, int flags)
{
	int got = open(path, flags, 0644);
	if (got == -1 || dup2(got, fd) == -1)
		_exit(126);
	if (got != fd)
		close(got);
}

void route(int fd, Stream s, const char *path, int pipe_end)
{
	switch (s) {
	case Stream::captured:
		redirect(fd, path, O_WRONLY | O_CREAT | O_TRUNC);
		break;
	case Stream::closed:
		close(fd);
		break;
	case Stream::broken_pipe:
		if (dup2(pipe_end, fd) == -1)
			_exit(126);
		break;
	case Stream::full:
		redirect(fd, "/dev/full", O_WRONLY);
		break;
	}
}

using Content = std::optional<std::string>; // nothing: no such file

#ifdef DXDY_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

constexpr uid_t nobody = 65534;

// A scratch directory: the model, the captured streams and the working
// directory "work" in which dxdy writes its files.
class Sandbox {
public:
	Sandbox()
	{
		std::string tmpl =
		    (fs::temp_directory_path() / "dxdy-test-XXXXXX").string();
		if (mkdtemp(tmpl.data()) == nullptr)
			throw std::runtime_error("mkdtemp failed");
		root_ = tmpl;
		fs::create_directory(work());
	}
	~Sandbox()
	{
		std::error_code ec;
		fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ec);
		fs::remove_all(root_, ec);
	}
	Sandbox(const Sandbox &) = delete;
	Sandbox &operator=(const Sandbox &) = delete;

	fs::path work() const { return root_ / "work"; }

	void put(const std::string &name, const std::string &text) const
	{
		spill(work() / name, text);
	}

	// A result file's content, or nothing when it does not exist.
	Content get(const std::string &name) const
	{
		if (!fs::exists(fs::symlink_status(work() / name)))
			return std::nullopt;
		return slurp(work() / name);
	}

	Outcome run(const std::string &model, const Options &opt = {}) const
	{
		const std::string model_path = (root_ / "model.lp").string();
		const std::string out_path = (root_ / "stdout").string();
		const std::string err_path = (root_ / "stderr").string();
		const std::string dir = work().string();
		const std::string root = root_.string();
		spill(model_path, model);

		int pipe_fds[2] = {-1, -1};
		if (pipe(pipe_fds) != 0)
			throw std::runtime_error("pipe failed");
		close(pipe_fds[0]); // nobody will ever read it

		// A pseudo-terminal that does not echo, so that what is
		// typed at it cannot fill a buffer nobody reads.
		int tty = -1, tty_peer = -1;
		if (opt.in == Input::terminal) {
			termios mode{};
			if (openpty(&tty, &tty_peer, nullptr, nullptr, nullptr) != 0 ||
			    tcgetattr(tty_peer, &mode) != 0)
				throw std::runtime_error("openpty failed");
			mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
			if (tcsetattr(tty_peer, TCSANOW, &mode) != 0)
				throw std::runtime_error("tcsetattr failed");
		}

		// nobody must be able to reach the program it runs.
		std::string unprivileged_program;
		if (opt.unprivileged) {
			unprivileged_program = (root_ / "dxdy").string();
			fs::copy_file(opt.program, unprivileged_program,
				      fs::copy_options::overwrite_existing);
			fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
		}
		std::vector<std::string> words = opt.wrapper;
		words.push_back(opt.unprivileged ? unprivileged_program : opt.program);
		words.insert(words.end(), opt.args.begin(), opt.args.end());
		std::vector<char *> argv;
		for (std::string &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		std::vector<std::string> env_text = opt.env;
		for (char **e = environ; *e != nullptr; e++)
			env_text.push_back(*e);
		std::vector<char *> envp;
		for (std::string &e : env_text)
			envp.push_back(e.data());
		envp.push_back(nullptr);

		pid_t pid = fork();
		if (pid == -1)
			throw std::runtime_error("fork failed");
		if (pid == 0) {
			if (chdir(dir.c_str()) != 0)
				_exit(126);
			switch (opt.in) {
			case Input::model:
				redirect(0, model_path.c_str(), O_RDONLY);
				break;
			case Input::closed:
				close(0);
				break;
			case Input::directory:
				redirect(0, root.c_str(), O_RDONLY | O_DIRECTORY);
				break;
			case Input::terminal:
				if (dup2(tty_peer, 0) == -1)
					_exit(126);
				close(tty_peer);
				close(tty);
				break;
			}
			route(1, opt.out, out_path.c_str(), pipe_fds[1]);
			route(2, opt.err, err_path.c_str(), pipe_fds[1]);
			if (pipe_fds[1] > 2)
				close(pipe_fds[1]);
			if (opt.address_space != 0) {
				const rlimit as{opt.address_space, opt.address_space};
				const rlimit core{0, 0};
				if (setrlimit(RLIMIT_AS, &as) != 0 ||
				    setrlimit(RLIMIT_CORE, &core) != 0)
					_exit(126);
			}
			if (opt.unprivileged && geteuid() == 0 &&
			    (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
			     setuid(nobody) != 0))
				_exit(126);
			execve(argv[0], argv.data(), envp.data());
			_exit(127);
		}
		close(pipe_fds[1]);
		if (opt.in == Input::terminal) {
			close(tty_peer);
			// Ctrl-D twice at the start of a line, as the hint
			// says: GLPK's reader reads once more after the first
			// end-of-file.
			const std::string typed = model + "\x04\x04";
			for (std::size_t done = 0; done < typed.size();) {
				const ssize_t n =
				    write(tty, typed.data() + done, typed.size() - done);
				if (n == -1)
					throw std::runtime_error("write to terminal failed");
				done += static_cast<std::size_t>(n);
			}
		}

		int status = 0;
		if (waitpid(pid, &status, 0) != pid)
			throw std::runtime_error("waitpid failed");
		Outcome o;
		if (WIFEXITED(status))
			o.exit_code = WEXITSTATUS(status);
		if (WIFSIGNALED(status))
			o.signal = WTERMSIG(status);
		if (tty != -1)
			close(tty);
		o.out = slurp(out_path);
		o.err = slurp(err_path);
		fs::remove(out_path);
		fs::remove(err_path);
		return o;
	}

private:
	fs::path root_;
};

// The three result files, as a run should have left them.
void expect_files(const Sandbox &box, const Content &dxf, const Content &dyf,
		  const Content &obj)
{
	EXPECT_EQ(box.get("dxf.txt"), dxf);
	EXPECT_EQ(box.get("dyf.txt"), dyf);
	EXPECT_EQ(box.get("obj.txt"), obj);
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Every variable fixed by a bound, so its value is the bound itself; the
// variables are named first in the bounds section, in the order given.
struct Fixed {
	std::string name;
	std::string value;
};

// A three-character key: 000, 001, ...
std::string key(std::size_t i)
{
	std::string k = std::to_string(i % 1000);
	return std::string(3 - k.size(), '0') + k;
}

std::string fixed_model(const std::vector<Fixed> &vars)
{
	std::string m = "minimize\nobj: z\nsubject to\nc: z >= 0\nbounds\n";
	for (const Fixed &v : vars)
		m += v.name + " = " + v.value + "\n";
	return m + "end\n";
}

// Two plants supply two customers. Costs make the optimum unique: plant 2
// serves C02 (15) and the rest of C01 (5), plant 1 ships 10 to C01, and
// plant 2 keeps 5 units idle. Total cost 10 + 10 + 15 = 35.
const std::string transport = R"(\ two plants, two customers
minimize
cost: dx_P01_C01 + 3 dx_P01_C02 + 2 dx_P02_C01 + dx_P02_C02
subject to
cap_P01: dx_P01_C01 + dx_P01_C02 + dy_P01_IDL = 10
cap_P02: dx_P02_C01 + dx_P02_C02 + dy_P02_IDL = 25
dem_C01: dx_P01_C01 + dx_P02_C01 = 15
dem_C02: dx_P01_C02 + dx_P02_C02 = 15
end
)";
const std::string transport_dxf = "P01 C01 10.000000\n"
				  "P01 C02 0.000000\n"
				  "P02 C01 5.000000\n"
				  "P02 C02 15.000000\n";
const std::string transport_dyf = "P01 IDL 0.000000\n"
				  "P02 IDL 5.000000\n";
const std::string transport_obj = "35.000000\n";

// One member name of each family too short to hold its keys.
const std::string short_names = fixed_model({
    {"dx_001_002", "1"},
    {"dx_01_02", "2"},
    {"dy", "3"},
});
const std::string short_names_dxf = "001 002 1.000000\n";
const std::string short_names_err =
    "dxdy: dx_01_02: name shorter than 10 characters; not written\n"
    "dxdy: dy: name shorter than 10 characters; not written\n";

TEST(Solve, WritesTheThreeFilesOfAnOptimalSolution)
{
	Sandbox box;
	Outcome o = box.run(transport);
	EXPECT_EQ(o.exit_code, 0);
	EXPECT_EQ(o.err, "");
	EXPECT_NE(o.out.find("OPTIMAL"), std::string::npos) << o.out;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Solve, EveryShippedExampleSolvesToAnOptimum)
{
	int seen = 0;
	for (const fs::directory_entry &e : fs::directory_iterator(EXAMPLES_DIR)) {
		if (e.path().extension() != ".lp")
			continue;
		SCOPED_TRACE(e.path().filename().string());
		seen++;
		Sandbox box;
		Outcome o = box.run(slurp(e.path()));
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(o.err, "");
		EXPECT_FALSE(box.get("dxf.txt").value_or("").empty());
		EXPECT_FALSE(box.get("dyf.txt").value_or("").empty());
	}
	EXPECT_GE(seen, 2);
}

TEST(Names, KeysAreReadFromFixedPositionsAndFamiliesAreCaseSensitive)
{
	struct Case {
		const char *name;
		const char *dxf; // the line it gives in dxf.txt, if any
		const char *dyf; // the line it gives in dyf.txt, if any
	};
	const Case cases[] = {
	    {"dx_001_002", "001 002 1.500000\n", ""},
	    {"dy_017_250", "", "017 250 1.500000\n"},
	    {"dxA001B002", "001 002 1.500000\n", ""},
	    {"dxq_abc_def", "_ab _de 1.500000\n", ""},
	    {"dx_001_002_extra", "001 002 1.500000\n", ""},
	    {"dx!#$%&()/", "#$% ()/ 1.500000\n", ""},
	    {"dy.a.b.c.d", "", "a.b c.d 1.500000\n"},
	    {"Dx_003_004", "", ""},
	    {"dX_003_004", "", ""},
	    {"DY_003_004", "", ""},
	    {"dY_003_004", "", ""},
	    {"dz_003_004", "", ""},
	    {"xdx_03_004", "", ""},
	};
	std::vector<Fixed> vars;
	std::string dxf, dyf;
	for (const Case &c : cases) {
		vars.push_back({c.name, "1.5"});
		dxf += c.dxf;
		dyf += c.dyf;
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(box.get("dxf.txt"), dxf);
	EXPECT_EQ(box.get("dyf.txt"), dyf);
}

TEST(Values, AreRoundedToSinglePrecisionBeforeFormatting)
{
	struct Case {
		const char *value; // as written in the model
		const char *text;  // as written to dxf.txt
	};
	const Case cases[] = {
	    {"1.5", "1.500000"},
	    {"-2.25", "-2.250000"},
	    {"0", "0.000000"},
	    {"0.1", "0.100000"},
	    {"123456.789", "123456.789062"},
	    {"16777217", "16777216.000000"},
	    {"1234567.891", "1234567.875000"},
	    // Formatting the double instead of the float would give
	    // 0.000003: the float is 2.49999994e-06.
	    {"2.5e-6", "0.000002"},
	    {"1.5e-6", "0.000002"},
	    {"-1e-9", "-0.000000"},
	    {"-4e-7", "-0.000000"},
	    {"1e-50", "0.000000"},
	    {"1e30", "1000000015047466219876688855040.000000"},
	    // 2^128 - 2^103 is where rounding to float overflows; the
	    // double just below it still rounds to FLT_MAX.
	    {"3.4028235677973362e+38",
	     "340282346638528859811704183484516925440.000000"},
	    {"-3.4028235677973362e+38",
	     "-340282346638528859811704183484516925440.000000"},
	    {"3.4028235677973366e+38", "inf"},
	    {"-3.4028235677973366e+38", "-inf"},
	    {"3.4e39", "inf"},
	    {"-3.4e39", "-inf"},
	    {"1e300", "inf"},
	};
	std::vector<Fixed> vars;
	for (std::size_t i = 0; i < std::size(cases); i++) {
		vars.push_back({"dx_" + key(i) + "_val", cases[i].value});
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	std::vector<std::string> lines = lines_of(box.get("dxf.txt").value_or(""));
	ASSERT_EQ(lines.size(), std::size(cases));
	for (std::size_t i = 0; i < lines.size(); i++) {
		EXPECT_EQ(lines[i], key(i) + " val " + cases[i].text)
		    << "value " << cases[i].value;
	}
}

// A value as the model gives it, and the float that dxdy must write for it.
struct Sample {
	double value;
	float single;
};

// Values over the whole float range, from a fixed seed: the edges of the
// range, then random float bit patterns (subnormals among them), random
// doubles that need rounding, and integers past 2^24.
std::vector<Sample> float_range_samples()
{
	constexpr float inf = std::numeric_limits<float>::infinity();
	constexpr float max = std::numeric_limits<float>::max();
	std::vector<Sample> s = {
	    {0.0, 0.0f},
	    {-0.0, -0.0f},
	    {0x1p-149, 0x1p-149f}, // smallest subnormal
	    {-0x1p-149, -0x1p-149f},
	    {0x1.fffffcp-127, 0x1.fffffcp-127f}, // largest subnormal
	    {0x1p-126, 0x1p-126f},               // smallest normal
	    {0x1p-150, 0.0f},                    // halfway: to even, zero
	    {0x1.000002p-150, 0x1p-149f},
	    {-0x1p-151, -0.0f},
	    {16777217.0, 16777216.0f}, // past 2^24, ties to even
	    {16777219.0, 16777220.0f},
	    {-16777217.0, -16777216.0f},
	    // A tie in the sixth decimal, which "%f" rounds to even.
	    {0x1p-7, 0x1p-7f},
	    {0x3p-7, 0x3p-7f},
	    {-0x5p-7, -0x5p-7f},
	    {0x1.00008p16, 0x1.00008p16f},
	    // Rounding that carries into the whole part, and values on
	    // either side of half a millionth and of 2^64.
	    {0x1.fffffep-1, 0x1.fffffep-1f},
	    {-0x1.fffffep-1, -0x1.fffffep-1f},
	    {0x1.fffffep-2, 0x1.fffffep-2f},
	    {5e-7f, 5e-7f},
	    {0x1.0c6f78p-21, 0x1.0c6f78p-21f},
	    {0x1.0c6f7cp-21, 0x1.0c6f7cp-21f},
	    {0x1p-21, 0x1p-21f},
	    {0x1p-20, 0x1p-20f},
	    {0x1.fffffep63, 0x1.fffffep63f},
	    {0x1p64, 0x1p64f},
	    {-0x1p64, -0x1p64f},
	    {max, max},
	    {-max, -max},
	    // The largest double below 2^128 - 2^103 still rounds to
	    // FLT_MAX; from there on it is infinity.
	    {0x1.fffffefffffffp127, max},
	    {-0x1.fffffefffffffp127, -max},
	    {0x1.ffffffp127, inf},
	    {-0x1.ffffffp127, -inf},
	    {0x1p128, inf},
	    {-0x1p128, -inf},
	    {1e300, inf},
	    {-1e300, -inf},
	};

	std::mt19937_64 rng(20261214);
	const auto sign = [&rng](std::uint64_t bits) {
		return rng() & 1 ? bits | std::uint64_t{1} << 63 : bits;
	};
	for (int i = 0; i < 40000; i++) {
		// Any finite float.
		std::uint32_t bits = static_cast<std::uint32_t>(rng());
		if ((bits >> 23 & 0xff) == 0xff)
			bits &= ~(std::uint32_t{1} << 30);
		const float f = std::bit_cast<float>(bits);
		s.push_back({f, f});

		// A double of a magnitude from 2^-160 to just under 2^127,
		// with all 52 bits of its fraction random.
		const std::uint64_t exponent = 1023 - 160 + rng() % 287;
		const double d = std::bit_cast<double>(
		    sign(exponent << 52 | rng() >> 12));
		s.push_back({d, static_cast<float>(d)});

		// An integer from 2^24 to 2^53.
		const double n = static_cast<double>(
		    std::int64_t{1} << 24 | static_cast<std::int64_t>(rng() >> 11));
		const double m = rng() & 1 ? -n : n;
		s.push_back({m, static_cast<float>(m)});
	}
	return s;
}

TEST(Values, EveryLineIsWhatPrintfWritesForTheFloat)
{
	// %.17g carries every double into the model text exactly.
	const std::vector<Sample> samples = float_range_samples();
	std::vector<Fixed> vars;
	std::string dxf, dyf;
	char buf[64];
	for (std::size_t i = 0; i < samples.size(); i++) {
		const std::string keys = key(i / 1000) + "_" + key(i);
		const bool x = i % 2 == 0;
		std::snprintf(buf, sizeof buf, "%.17g", samples[i].value);
		vars.push_back({(x ? "dx_" : "dy_") + keys, buf});
		std::snprintf(buf, sizeof buf, "%f",
			      static_cast<double>(samples[i].single));
		(x ? dxf : dyf) += key(i / 1000) + " " + key(i) + " " + buf + "\n";
	}
	Sandbox box;
	Outcome o = box.run(fixed_model(vars));
	ASSERT_EQ(o.exit_code, 0) << o.err;

	// Report the first few lines that differ, not all of them.
	const auto compare = [](const std::string &got, const std::string &want) {
		const std::vector<std::string> g = lines_of(got), w = lines_of(want);
		ASSERT_EQ(g.size(), w.size());
		int wrong = 0;
		for (std::size_t k = 0; k < g.size(); k++)
			if (g[k] != w[k] && ++wrong <= 10)
				ADD_FAILURE() << "line " << k + 1 << ": got " << g[k]
					      << ", want " << w[k];
		EXPECT_EQ(wrong, 0);
	};
	compare(box.get("dxf.txt").value_or(""), dxf);
	compare(box.get("dyf.txt").value_or(""), dyf);
}

TEST(Values, ObjectiveIsRoundedTheSameWay)
{
	const std::pair<const char *, const char *> cases[] = {
	    {"123456.789", "123456.789062\n"},
	    {"16777217", "16777216.000000\n"},
	    {"-1e-9", "-0.000000\n"},
	    {"3.4e39", "inf\n"},
	    {"-3.4e39", "-inf\n"},
	};
	for (const auto &[value, text] : cases) {
		SCOPED_TRACE(value);
		Sandbox box;
		Outcome o = box.run(std::string("minimize\nobj: w\nsubject to\n"
						"c: u >= 0\nbounds\nw = ") +
				    value + "\nend\n");
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(box.get("obj.txt"), text);
	}
}

TEST(Order, LinesFollowTheOrderInWhichVariablesAreFirstNamed)
{
	// Named first in the objective, a constraint, the bounds, and the
	// general, binary and integer sections; never sorted by name.
	Sandbox box;
	Outcome o = box.run(R"(maximize
obj: dx_ZZZ_001
subject to
c1: dx_ZZZ_001 + dy_YYY_002 + dx_YYY_002 <= 1
bounds
dx_MMM_003 = 3
dy_AAA_003 = 4
general
dx_BBB_004
binary
dx_CCC_005
integer
dy_AAA_006
dx_AAA_006
end
)");
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	EXPECT_EQ(box.get("dxf.txt"), "ZZZ 001 1.000000\n"
				      "YYY 002 0.000000\n"
				      "MMM 003 3.000000\n"
				      "BBB 004 0.000000\n"
				      "CCC 005 0.000000\n"
				      "AAA 006 0.000000\n");
	EXPECT_EQ(box.get("dyf.txt"), "YYY 002 0.000000\n"
				      "AAA 003 4.000000\n"
				      "AAA 006 0.000000\n");
}

TEST(Relaxation, IntegerAndBinaryVariablesMayTakeFractionalValues)
{
	Sandbox box;
	Outcome o = box.run(R"(maximize
obj: dx_GEN_INT + dy_BIN_ARY
subject to
c1: 2 dx_GEN_INT <= 3
c2: 2 dy_BIN_ARY <= 1
general
dx_GEN_INT
binary
dy_BIN_ARY
end
)");
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	expect_files(box, "GEN INT 1.500000\n", "BIN ARY 0.500000\n",
		     "2.000000\n");
}

TEST(Files, ModelWithoutFamilyColumnsLeavesEmptyFamilyFiles)
{
	Sandbox box;
	Outcome o = box.run("maximize\nobj: x + y\nsubject to\n"
			    "c: x + 2 y <= 4\nend\n");
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	expect_files(box, "", "", "4.000000\n");
}

TEST(Files, RerunReplacesEveryFileWhole)
{
	Sandbox box;
	const std::string old(10000, '#');
	for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"})
		box.put(f, old);
	Outcome o = box.run(fixed_model({{"dx_001_002", "1.5"}}));
	EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
	expect_files(box, "001 002 1.500000\n", "", "0.000000\n");
}

TEST(Failure, UnreadableModelLeavesEarlierFilesUntouched)
{
	struct Case {
		const char *what;
		Input in;
		const char *model;
		const char *reason; // GLPK's, after "no model read ...: "
	};
	const Case cases[] = {
	    {"syntax error", Input::model,
	     "minimize\nobj: x +\nsubject to\nc: x >= 1\nend\n",
	     "/dev/stdin:3: missing variable name"},
	    {"constant in the objective", Input::model,
	     "minimize\nobj: x + 3\nsubject to\nc: x >= 1\nend\n",
	     "/dev/stdin:3: missing variable name"},
	    {"empty input", Input::model, "",
	     "/dev/stdin:0: 'minimize' or 'maximize' keyword missing"},
	    {"standard input closed", Input::closed, "",
	     "/dev/stdin:0: 'minimize' or 'maximize' keyword missing"},
	    {"standard input a directory", Input::directory, "",
	     "/dev/stdin:1: read error - Is a directory"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		box.put("dxf.txt", "AAA BBB 1.000000\n");
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.in = c.in;
		Outcome o = box.run(c.model, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_NE(o.out.find(c.reason), std::string::npos)
		    << "GLPK's diagnostic on standard output: " << o.out;
		EXPECT_EQ(o.err, std::string("dxdy: no model read from standard input: ") +
				     c.reason + "\n");
		expect_files(box, "AAA BBB 1.000000\n", std::nullopt,
			     "7.000000\n");
	}
}

TEST(Failure, ModelCutShortAnywhereIsRefused)
{
	// Only the whole text is a model, with or without the line feed
	// after "end". Cut anywhere else, GLPK may still read a smaller
	// model (it warns when "end" is missing, and takes "e" or "en" for
	// it), which must not be solved.
	const std::string cut_short = "dxdy: the model ends without its end "
				      "keyword (cut short?); no result written\n";
	for (std::size_t len = 0; len <= transport.size(); len++) {
		SCOPED_TRACE(::testing::Message() << "the first " << len << " bytes");
		Sandbox box;
		Outcome o = box.run(transport.substr(0, len));
		if (len + 1 >= transport.size()) {
			EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
			continue;
		}
		EXPECT_EQ(o.exit_code, 1) << o.out;
		if (o.err != cut_short) {
			EXPECT_EQ(o.err.rfind("dxdy: no model read from standard input: "
					      "/dev/stdin:", 0),
				  0u)
			    << o.err;
			EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
		}
		expect_files(box, std::nullopt, std::nullopt, std::nullopt);
	}
}

TEST(Failure, EndKeywordStandsAloneOnItsLastLine)
{
	// What may follow "end", and what does not make an "end".
	const std::string head = "minimize\nobj: dx_AAA_BBB\nsubject to\n"
				 "c: dx_AAA_BBB >= 2\n";
	const std::pair<const char *, int> cases[] = {
	    {"end\n", 0},
	    {"end", 0},
	    {"END\r\n", 0},
	    {"End \\ done\n\n\\ a comment\n\n", 0},
	    {"e", 1},
	    {"en", 1},
	    {"e\n", 1},
	    {"EN \\ cut\n", 1},
	    {"\\ end\n", 1},
	    {"", 1},
	};
	for (const auto &[tail, status] : cases) {
		SCOPED_TRACE(tail);
		Sandbox box;
		Outcome o = box.run(head + tail);
		EXPECT_EQ(o.exit_code, status) << o.out << o.err;
		EXPECT_EQ(box.get("obj.txt"), status == 0 ? Content("2.000000\n")
							  : std::nullopt);
	}
}

TEST(Failure, ResultFileThatCannotBeWrittenFailsTheRun)
{
	// Over a megabyte of lines, so that the error shows while dxf.txt is
	// being written and not only when it is finished.
	std::vector<Fixed> many;
	for (int i = 0; i < 60000; i++)
		many.push_back({"dx_" + key(i) + "_" + key(i / 1000), "1"});

	struct Case {
		const char *what;
		const char *file;
		bool full; // a link to /dev/full; otherwise a directory
		std::string model;
		const char *err;
	};
	const Case cases[] = {
	    {"dxf.txt a directory", "dxf.txt", false, transport,
	     "dxdy: dxf.txt: Is a directory\n"},
	    {"dyf.txt a directory", "dyf.txt", false, transport,
	     "dxdy: dyf.txt: Is a directory\n"},
	    {"obj.txt full at close", "obj.txt", true, transport,
	     "dxdy: obj.txt: No space left on device\n"},
	    {"dxf.txt full at close", "dxf.txt", true, transport,
	     "dxdy: dxf.txt: No space left on device\n"},
	    {"dxf.txt full at a write", "dxf.txt", true, fixed_model(many),
	     "dxdy: dxf.txt: No space left on device\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		if (c.full)
			fs::create_symlink("/dev/full", box.work() / c.file);
		else
			fs::create_directory(box.work() / c.file);
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, c.err);
	}
}

TEST(Failure, ShortFamilyNameIsSkippedWithAWarning)
{
	Sandbox box;
	Outcome o = box.run(short_names);
	EXPECT_EQ(o.exit_code, 0) << o.out;
	EXPECT_EQ(o.err, short_names_err);
	expect_files(box, short_names_dxf, "", "0.000000\n");
}

TEST(Failure, SolveWithoutOptimumWritesTheFilesAndExitsTwo)
{
	struct Case {
		const char *what;
		const char *model;
		const char *err;
	};
	const Case cases[] = {
	    {"infeasible", R"(minimize
obj: dx_AAA_BBB
subject to
c1: dx_AAA_BBB + dy_CCC_DDD >= 5
c2: dx_AAA_BBB + dy_CCC_DDD <= 3
end
)",
	     "dxdy: no optimal solution: the problem has no feasible solution\n"},
	    {"unbounded", R"(maximize
obj: dx_AAA_BBB + dy_CCC_DDD
subject to
c1: dx_AAA_BBB - dy_CCC_DDD <= 3
end
)",
	     "dxdy: no optimal solution: the problem is unbounded\n"},
	    {"crossed bounds", R"(minimize
obj: dx_AAA_BBB
subject to
c1: dx_AAA_BBB + dy_CCC_DDD >= 1
bounds
5 <= dx_AAA_BBB <= 3
end
)",
	     "dxdy: no optimal solution: some variable has a lower bound "
	     "above its upper bound: glp_simplex: column 1: lb = 5, ub = 3; "
	     "incorrect bounds\n"},
	};
	const auto value = [](const std::string &s) {
		return s == "inf" || s == "-inf" ||
		       s.find_first_not_of("-0123456789.") == std::string::npos;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		box.put("dxf.txt", "stale\n");
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, 2) << o.out;
		EXPECT_EQ(o.err, c.err);
		std::string dxf = box.get("dxf.txt").value_or("");
		std::string dyf = box.get("dyf.txt").value_or("");
		std::string obj = box.get("obj.txt").value_or("");
		ASSERT_EQ(dxf.rfind("AAA BBB ", 0), 0u) << dxf;
		ASSERT_EQ(dyf.rfind("CCC DDD ", 0), 0u) << dyf;
		EXPECT_EQ(lines_of(dxf).size(), 1u);
		EXPECT_EQ(lines_of(dyf).size(), 1u);
		EXPECT_EQ(lines_of(obj).size(), 1u);
		EXPECT_TRUE(value(lines_of(dxf)[0].substr(8))) << dxf;
		EXPECT_TRUE(value(lines_of(dyf)[0].substr(8))) << dyf;
		EXPECT_TRUE(value(lines_of(obj)[0])) << obj;
	}
}

TEST(Failure, FatalGlpkErrorExitsOneWithoutCoreOrFiles)
{
	if (sanitized)
		GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
	// 400,000 columns need well over 64 MiB; dxdy itself starts in far
	// less, so GLPK runs out of memory while reading.
	std::string model = "minimize\nobj: x0";
	for (int i = 1; i < 400000; i++)
		model += (i % 10 ? " + x" : "\n + x") + std::to_string(i);
	model += "\nsubject to\nc: x0 >= 1\nend\n";
	Sandbox box;
	Options opt;
	opt.address_space = 64 << 20;
	Outcome o = box.run(model, opt);
	EXPECT_EQ(o.signal, 0);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_NE(o.out.find("no memory"), std::string::npos) << o.out;
	EXPECT_EQ(o.err, "dxdy: GLPK failed; no result written\n");
	expect_files(box, std::nullopt, std::nullopt, std::nullopt);
}

TEST(Streams, ReaderOfStandardOutputGoneDoesNotStopTheRun)
{
	Sandbox box;
	Options opt;
	opt.out = Stream::broken_pipe;
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.signal, 0);
	EXPECT_EQ(o.exit_code, 0);
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Streams, PersonAtATerminalIsToldHowToEndTheModel)
{
	// The hint goes to standard error only; from a file or a pipe
	// there is none (the other tests expect an empty standard error).
	Sandbox box;
	Options opt;
	opt.in = Input::terminal;
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 0) << o.out;
	EXPECT_EQ(o.err, "dxdy: reading a CPLEX LP model from standard input; "
			 "end it with Ctrl-D twice\n");
	EXPECT_EQ(o.out.find("Ctrl-D"), std::string::npos) << o.out;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

TEST(Streams, ClosedStandardStreamNeverLeaksIntoAResultFile)
{
	// The short names make a warning due on standard error while GLPK
	// logs to standard output.
	for (Stream out : {Stream::captured, Stream::closed})
		for (Stream err : {Stream::captured, Stream::closed}) {
			SCOPED_TRACE(::testing::Message()
				     << "stdout closed " << (out == Stream::closed)
				     << ", stderr closed " << (err == Stream::closed));
			Sandbox box;
			Options opt;
			opt.out = out;
			opt.err = err;
			Outcome o = box.run(short_names, opt);
			EXPECT_EQ(o.exit_code, 0);
			expect_files(box, short_names_dxf, "", "0.000000\n");
			if (err == Stream::captured) {
				EXPECT_EQ(o.err, short_names_err);
			}
		}
}

TEST(CommandLine, HelpAndVersionAnswerWithoutReadingAModel)
{
	struct Case {
		const char *arg;
		const char *starts; // the start of standard output
		const char *holds;  // something further on
	};
	const Case cases[] = {
	    {"--help", "Usage: dxdy < model.lp\n", "man dxdy"},
	    {"--version", "dxdy " DXDY_VERSION "\nGLPK 5.", "GPL"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.arg);
		Sandbox box;
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.args = {c.arg};
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0);
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(o.out.rfind(c.starts, 0), 0u) << o.out;
		EXPECT_NE(o.out.find(c.holds), std::string::npos) << o.out;
		expect_files(box, std::nullopt, std::nullopt, "7.000000\n");

		// Output that cannot be written is an error, not an answer.
		opt.out = Stream::full;
		o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, "dxdy: standard output: No space left on device\n");
	}
}

TEST(CommandLine, AnyOtherArgumentIsRefusedBeforeAnythingIsRead)
{
	const std::vector<std::string> cases[] = {
	    {"model.lp"}, {"-"}, {"--"}, {"-h"}, {"--verbose"}, {""},
	    {"model.lp", "--help"},
	};
	for (const std::vector<std::string> &args : cases) {
		SCOPED_TRACE(args[0]);
		Sandbox box;
		box.put("obj.txt", "7.000000\n");
		Options opt;
		opt.args = args;
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.out, "");
		EXPECT_EQ(o.err, "dxdy: unexpected argument '" + args[0] +
				     "'; the model is read from standard input\n"
				     "usage: dxdy < model.lp\n");
		expect_files(box, std::nullopt, std::nullopt, "7.000000\n");
	}
}

TEST(Failure, ResultFilesThatCannotBeWrittenFailTheRunBeforeTheModelIsRead)
{
	// As an unprivileged user, since root may write anywhere.
	struct Case {
		const char *what;
		fs::perms dir;          // the working directory's permissions
		const char *read_only;  // an existing file that may not be written
		const char *directory;  // a directory in a result file's place
		const char *err;
	};
	const fs::perms all = fs::perms::all;
	const fs::perms no_write = all & ~(fs::perms::owner_write |
					   fs::perms::group_write | fs::perms::others_write);
	const Case cases[] = {
	    {"read-only directory", no_write, nullptr, nullptr,
	     "dxdy: dxf.txt: Permission denied\n"},
	    {"read-only obj.txt", all, "obj.txt", nullptr,
	     "dxdy: obj.txt: Permission denied\n"},
	    {"dyf.txt a directory", all, nullptr, "dyf.txt",
	     "dxdy: dyf.txt: Is a directory\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		if (c.read_only != nullptr) {
			box.put(c.read_only, "7.000000\n");
			fs::permissions(box.work() / c.read_only, fs::perms::owner_read |
					    fs::perms::group_read | fs::perms::others_read);
		}
		if (c.directory != nullptr)
			fs::create_directory(box.work() / c.directory);
		fs::permissions(box.work(), c.dir);
		Options opt;
		opt.unprivileged = true;
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, c.err);
		EXPECT_EQ(o.out, "") << "the model was read";
		for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"}) {
			const std::string_view name = f;
			if (name != (c.read_only ? c.read_only : "") &&
			    name != (c.directory ? c.directory : "")) {
				EXPECT_EQ(box.get(f), std::nullopt) << f;
			}
		}
	}

	// Files that may be written are enough, in a directory that may not.
	Sandbox box;
	for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"}) {
		box.put(f, "old\n");
		fs::permissions(box.work() / f, fs::perms::all);
	}
	fs::permissions(box.work(), no_write);
	Options opt;
	opt.unprivileged = true;
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
}

// How a run in which one call failed must end: never by a signal; either
// a success with exactly the right files, or status 1 with dxdy's word on
// standard error and, unless it names a result file whose writing had
// begun, the earlier files as they were. A loader that cannot start the
// program (status 127) is not the program's failure.
void expect_clean_end(const Sandbox &box, const Outcome &o)
{
	EXPECT_EQ(o.signal, 0) << o.err;
	if (o.exit_code == 0) {
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
		return;
	}
	if (o.exit_code == 127 &&
	    o.err.find("error while loading shared libraries") != std::string::npos)
		return;
	EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
	EXPECT_EQ(o.err.rfind("dxdy: ", 0), 0u) << o.err;
	EXPECT_EQ(o.err.back(), '\n') << o.err;
	const bool writing = o.err.find("dxf.txt: ") != std::string::npos ||
			     o.err.find("dyf.txt: ") != std::string::npos ||
			     o.err.find("obj.txt: ") != std::string::npos;
	if (!writing)
		expect_files(box, "old\n", "old\n", "old\n");
}

void put_old_files(const Sandbox &box)
{
	for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"})
		box.put(f, "old\n");
}

TEST(Faults, EachAllocationFailingInTurnEndsCleanly)
{
	if (sanitized)
		GTEST_SKIP() << "a preloaded allocator clashes with AddressSanitizer";
	// On a dynamically linked build of the same source: a static
	// program ignores the preloaded library.
	Sandbox box;
	const std::string count = (box.work() / ".." / "allocations").string();
	const std::string preload = std::string("LD_PRELOAD=") + FAILALLOC_PATH;
	Options opt;
	opt.program = DXDY_DYNAMIC_PATH;
	opt.env = {preload, "DXDY_COUNT_ALLOC=" + count};
	Outcome o = box.run(transport, opt);
	ASSERT_EQ(o.exit_code, 0) << o.err;
	const long made = std::stol(slurp(count));
	ASSERT_GT(made, 10);

	for (long n = 1; n <= made; n++) {
		SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << made);
		put_old_files(box);
		opt.env = {preload, "DXDY_FAIL_ALLOC=" + std::to_string(n)};
		expect_clean_end(box, box.run(transport, opt));
	}
}

TEST(Faults, EachSystemCallFailingInTurnEndsCleanly)
{
	if (sanitized)
		GTEST_SKIP() << "the sanitizers' own calls would be failed too";
	if (!fs::exists(STRACE_PATH))
		GTEST_SKIP() << "no strace (Debian package strace)";
	const char *calls[] = {"openat", "read", "write", "close"};

	// How often each call is made in a run where none fails.
	Sandbox box;
	const std::string trace = (box.work() / ".." / "trace").string();
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", trace, "-e",
		       "trace=openat,read,write,close"};
	ASSERT_EQ(box.run(transport, opt).exit_code, 0);
	std::map<std::string, int> made;
	for (const std::string &line : lines_of(slurp(trace)))
		made[line.substr(0, line.find('('))]++;

	for (const char *call : calls) {
		ASSERT_GT(made[call], 0) << call;
		for (int n = 1; n <= made[call]; n++) {
			SCOPED_TRACE(::testing::Message() << call << " " << n << " of "
							  << made[call]);
			put_old_files(box);
			opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null",
				       "-e", std::string("trace=") + call,
				       "-e", std::string("inject=") + call +
						 ":error=EIO:when=" + std::to_string(n)};
			expect_clean_end(box, box.run(transport, opt));
		}
	}
}

} // namespace
