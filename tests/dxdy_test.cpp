// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests: each test runs the built dxdy in a fresh directory with
// a small model on standard input, then checks the exit status, standard
// error and the result files byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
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
#include <utility>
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
	std::optional<rlim_t> file_size; // RLIMIT_FSIZE in bytes
	// When not 0, the model comes through a pipe in writes of this many
	// bytes, so that dxdy reads it in as many pieces.
	std::size_t chunk = 0;
	std::vector<std::string> args;    // dxdy's arguments
	std::vector<std::string> env;     // NAME=VALUE added to the environment
	std::vector<std::string> wrapper; // a command that runs dxdy (strace)
	std::string program = DXDY_PATH;  // the build of dxdy to run
	// Run as the user nobody when the tests run as root, who may write
	// anywhere; otherwise as the user running the tests.
	bool unprivileged = false;
	// Called with dxdy's process id once it has read the first chunk,
	// and so has checked its result names: what happens during a solve.
	// When the first chunk is the whole model, its end is sent first.
	std::function<void(pid_t)> during;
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

// Waits until the pipe is empty, or the process has ended.
bool drained(int fd, pid_t pid)
{
	for (;;) {
		int queued = 0;
		if (ioctl(fd, FIONREAD, &queued) != 0 || queued == 0)
			return true;
		siginfo_t info{};
		if (waitid(P_PID, static_cast<id_t>(pid), &info,
			   WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    info.si_pid != 0)
			return false;
		usleep(20);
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

	// Every name in the working directory, sorted.
	std::vector<std::string> names() const
	{
		std::vector<std::string> all;
		for (const fs::directory_entry &e : fs::directory_iterator(work()))
			all.push_back(e.path().filename().string());
		std::sort(all.begin(), all.end());
		return all;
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

		int feed[2] = {-1, -1};
		if (opt.chunk != 0 && pipe(feed) != 0)
			throw std::runtime_error("pipe failed");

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
				if (opt.chunk == 0) {
					redirect(0, model_path.c_str(), O_RDONLY);
					break;
				}
				if (dup2(feed[0], 0) == -1)
					_exit(126);
				close(feed[0]);
				close(feed[1]);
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
			if (opt.file_size) {
				const rlimit fsize{*opt.file_size, *opt.file_size};
				if (setrlimit(RLIMIT_FSIZE, &fsize) != 0)
					_exit(126);
			}
			if (opt.address_space != 0) {
				const rlimit as{opt.address_space, opt.address_space};
				const rlimit core{0, 0};
				if (setrlimit(RLIMIT_AS, &as) != 0 ||
				    setrlimit(RLIMIT_CORE, &core) != 0)
					_exit(126);
			}
			// A test run in the background of a shell would pass on
			// SIGINT ignored; dxdy keeps what it is given.
			for (const int sig : {SIGHUP, SIGINT, SIGTERM})
				signal(sig, SIG_DFL);
			if (opt.unprivileged && geteuid() == 0 &&
			    (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
			     setuid(nobody) != 0))
				_exit(126);
			execve(argv[0], argv.data(), envp.data());
			_exit(127);
		}
		close(pipe_fds[1]);
		if (opt.chunk != 0) {
			signal(SIGPIPE, SIG_IGN); // dxdy may stop reading early
			// One write at a time, each read by dxdy before the
			// next is made: the pipe never holds more than one.
			close(feed[0]);
			for (std::size_t done = 0; done < model.size(); done += opt.chunk) {
				const std::size_t n = std::min(opt.chunk, model.size() - done);
				if (write(feed[1], model.data() + done, n) != static_cast<ssize_t>(n))
					break; // dxdy stopped reading
				if (!drained(feed[1], pid))
					break;
				if (done + n == model.size())
					close(std::exchange(feed[1], -1));
				if (done == 0 && opt.during)
					opt.during(pid);
			}
			if (feed[1] != -1)
				close(feed[1]);
		}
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
    {"dy_001_00", "4"}, // one short: the key would end past the name
});
const std::string short_names_dxf = "001 002 1.000000\n";
const std::string short_names_err =
    "dxdy: dx_01_02: name shorter than 10 characters; not written\n"
    "dxdy: dy: name shorter than 10 characters; not written\n"
    "dxdy: dy_001_00: name shorter than 10 characters; not written\n";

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

const std::string cut_short = "dxdy: the model ends without its end "
			      "keyword (cut short?); no result written\n";
const std::string no_line_feed = "dxdy: the model text does not end with a line "
				 "feed (cut short?); no result written\n";

TEST(Failure, ModelCutShortAnywhereIsRefused)
{
	// Only the whole text is a model, up to its final line feed. Cut
	// anywhere else, GLPK may still read a smaller model (it warns when
	// "end" is missing, and takes "e" or "en" for it), which must not be
	// solved. Every other test feeds dxdy from a file; here the text also
	// comes through a pipe a few bytes at a time, so that what dxdy keeps
	// of it is put together from many reads.
	for (std::size_t len = 0; len <= transport.size(); len++) {
		SCOPED_TRACE(::testing::Message() << "the first " << len << " bytes");
		Sandbox box;
		Options opt;
		opt.chunk = std::size_t{1} + len % 7;
		Outcome o = box.run(transport.substr(0, len), opt);
		if (len == transport.size()) {
			EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
			continue;
		}
		EXPECT_EQ(o.exit_code, 1) << o.out;
		if (o.err != cut_short && o.err != no_line_feed) {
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
	// What may follow "end", and what does not make an "end". dxdy
	// keeps only the last KiB of the text, so some tails are longer than
	// that, with or without a line feed where the KiB begins. The final
	// line feed is required: without it, a text cut right after "end" of
	// a line "end_cap: ..." would be a whole model to any rule.
	const std::string head = "minimize\nobj: dx_AAA_BBB\nsubject to\n"
				 "c: dx_AAA_BBB >= 2\n";
	const std::string comments_100 = [] {
		std::string s;
		for (int i = 0; i < 100; i++)
			s += "\\ comment\n"; // 11 bytes
		return s;
	}();
	const std::string two_blanks_400 = [] {
		std::string s;
		for (int i = 0; i < 400; i++)
			s += "  \n";
		return s;
	}();
	struct Case {
		std::string what;
		std::string tail;
		int status;
		const std::string *err; // dxdy's word when status is 1
	};
	const Case cases[] = {
	    {"end", "end\n", 0, nullptr},
	    {"upper case, CR LF", "END\r\n", 0, nullptr},
	    {"comment and blank lines after", "End \\ done\n\n\\ a comment\n\n", 0, nullptr},
	    {"tab and form feed after", "end\t\f\n", 0, nullptr},
	    {"vertical tab after", "end\v\n", 0, nullptr},
	    {"1,100 empty lines after", "end\n" + std::string(1100, '\n'), 0, nullptr},
	    {"400 lines of two blanks after", "end\n" + two_blanks_400, 0, nullptr},
	    {"100 comment lines of 11 bytes after", "end\n" + comments_100, 0, nullptr},
	    {"a comment of 1,023 bytes after", "end\n\\" + std::string(1021, 'c') + "\n", 0, nullptr},
	    {"a comment of 3,000 bytes after", "end\n\\" + std::string(2998, 'c') + "\n", 0, nullptr},
	    {"no final line feed", "end", 1, &no_line_feed},
	    {"e", "e", 1, &no_line_feed},
	    {"en", "en", 1, &no_line_feed},
	    {"e and a line feed", "e\n", 1, &cut_short},
	    {"EN and a comment", "EN \\ cut\n", 1, &cut_short},
	    {"end only in a comment", "\\ end\n", 1, &cut_short},
	    {"nothing", "", 1, &cut_short},
	    {"cut inside a line longer than 1 KiB",
	     "c2: dx_AAA_BBB" + std::string(3000, ' ') + "<= 9", 1, &no_line_feed},
	    {"end, then a line longer than 1 KiB cut short",
	     "end\n\\" + std::string(3000, 'c'), 1, &no_line_feed},
	    // Where the kept KiB holds only blank or comment lines, GLPK's
	    // own warning that "end" is missing decides.
	    {"no end, then 1,100 empty lines", std::string(1100, '\n'), 1, &cut_short},
	    {"no end, then a comment of 3,000 bytes",
	     "\\" + std::string(2999, 'c') + "\n", 1, &cut_short},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(head + c.tail);
		EXPECT_EQ(o.exit_code, c.status) << o.out << o.err;
		if (c.err != nullptr) {
			EXPECT_EQ(o.err, *c.err);
		}
		EXPECT_EQ(box.get("obj.txt"), c.status == 0 ? Content("2.000000\n")
							    : std::nullopt);
	}
}

TEST(Failure, TextCutAfterALineThatBeginsWithEndIsRefused)
{
	// GLPK takes a line "end" for the keyword wherever the text stops,
	// so a cut right after the first three letters of a row named
	// end_cap (or ENDSTOCK, endsup_3) would solve a smaller model.
	const std::string model = "minimize\n"
				  "obj: 10 dx_AAA_XXX + 4 dx_BBB_YYY + dy_CCC_ZZZ\n"
				  "subject to\n"
				  "dem: dx_AAA_XXX + dx_BBB_YYY >= 100\n"
				  "end_cap: dx_BBB_YYY <= 50\n"
				  "ENDSTOCK: dy_CCC_ZZZ >= 2\n"
				  "endsup_3: dx_AAA_XXX + dy_CCC_ZZZ >= 1\n"
				  "end\n";
	{
		Sandbox box;
		Outcome o = box.run(model);
		EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
		EXPECT_EQ(box.get("obj.txt"), "702.000000\n");
	}
	// Cut after each such "end", and at each line start.
	std::vector<std::size_t> cuts;
	for (const char *row : {"end_cap", "ENDSTOCK", "endsup_3"})
		cuts.push_back(model.find(row) + 3);
	for (std::size_t at = model.find('\n'); at + 1 < model.size();
	     at = model.find('\n', at + 1))
		cuts.push_back(at + 1);
	for (std::size_t len : cuts) {
		SCOPED_TRACE(model.substr(0, len));
		Sandbox box;
		Outcome o = box.run(model.substr(0, len));
		EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
		expect_files(box, std::nullopt, std::nullopt, std::nullopt);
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
		// A name that leads to a device is never tried as root: a
		// fault in dxdy could replace the machine's /dev/full.
		fs::permissions(box.work(), fs::perms::all);
		Options opt;
		opt.unprivileged = c.full;
		Outcome o = box.run(c.model, opt);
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

// A transport model as model generators write them: 6 sources, 6
// destinations, costs 1 to 50, and each destination's unmet demand,
// dy_UNM_D0j, bought at the penalty m. Supply covers demand, so the
// optimum buys none, and its cost is that of the plan alone.
std::string big_m_transport(unsigned seed, const char *m)
{
	constexpr int n = 6;
	std::mt19937 rng(seed);
	const auto draw = [&](unsigned lo, unsigned hi) {
		return std::to_string(lo + rng() % (hi - lo + 1));
	};
	const auto flow = [](int i, int j) {
		return "dx_S0" + std::to_string(i) + "_D0" + std::to_string(j);
	};
	std::string cost = "minimize\ncost:", rows = "subject to\n";
	for (int i = 0; i < n; i++) {
		rows += "sup_S0" + std::to_string(i) + ":";
		for (int j = 0; j < n; j++) {
			cost += " + " + draw(1, 50) + " " + flow(i, j);
			rows += " + " + flow(i, j);
		}
		cost += "\n";
		rows += " <= " + draw(60, 100) + "\n";
	}
	for (int j = 0; j < n; j++) {
		const std::string unmet = "dy_UNM_D0" + std::to_string(j);
		cost += " + " + std::string(m) + " " + unmet + "\n";
		rows += "dem_D0" + std::to_string(j) + ":";
		for (int i = 0; i < n; i++)
			rows += " + " + flow(i, j);
		rows += " + " + unmet + " >= " + draw(10, 60) + "\n";
	}
	return cost + rows + "end\n";
}

TEST(Check, StatusZeroOnlyForAnOptimumThatPassesTheOptimalityCheck)
{
	// GLPK's default simplex calls each of these optimal, and all but the
	// first are not: it prices with the objective scaled by its largest
	// coefficient, so a penalty of 1e10 hides a cost difference of 1;
	// and bounds of 1e30 wreck its primal values. The optima are
	// glpsol --exact's. One has none: the exact solve finds it unbounded,
	// and the files hold what GLPK then held.
	const std::string failed = "dxdy: GLPK's optimum failed its optimality check (";
	const std::string solved = "); solved again in exact arithmetic\n";
	struct Case {
		std::string what;
		std::string model;
		int status;
		const char *obj;
		std::string err; // its start, or all of it when it ends the line
	};
	const Case cases[] = {
	    {"passes the check", big_m_transport(1, "1e10"), 0, "2027.000000\n", ""},
	    {"penalty hides the cost", R"(minimize
obj: - x + 1e11 z
subject to
c: x <= 1
end
)",
	     0, "-1.000000\n", failed + "dual bound error 1 at x" + solved},
	    {"unbounded in exact arithmetic", R"(minimize
obj: - x + 1e11 z
subject to
c: x - y <= 1
end
)",
	     2, "-1.000000\n",
	     "dxdy: no optimal solution: GLPK's optimum failed its optimality check "
	     "(dual bound error 1 at x); solved again in exact arithmetic: the "
	     "problem is unbounded\n"},
	    {"huge finite bound", R"(maximize
obj: x + 2 y
subject to
c: x + y <= 8
bounds
-2 <= x <= 3
-1e30 <= y <= 1e30
end
)",
	     0, "18.000000\n", failed + "primal equality error 0.909 at c" + solved},
	    {"transport 10, M 1e10", big_m_transport(10, "1e10"), 0, "1669.000000\n", failed},
	    {"transport 3, M 1e11", big_m_transport(3, "1e11"), 0, "1731.000000\n", failed},
	    {"transport 4, M 1e11", big_m_transport(4, "1e11"), 0, "1608.000000\n", failed},
	    {"transport 8, M 1e12", big_m_transport(8, "1e12"), 0, "603.000000\n", failed},
	    {"transport 12, M 1e12", big_m_transport(12, "1e12"), 0, "1729.000000\n", failed},
	    // Costs from 1e-6 to 1e6: GLPK's wrong answer, 155430560, passes
	    // the check, as its reduced costs are tiny beside the costs; the
	    // span of the costs alone sends it to the exact solve.
	    {"costs span 1e12", R"(minimize
obj: 1e-6 dx_SCL_001 + 1e6 dx_SCL_002 + 12345.678 dy_SCL_003
subject to
ca: 1e5 dx_SCL_001 + 1e-5 dz_SCL_002 >= 15555555
cb: 3.3e-3 dx_SCL_002 + 7e7 dy_SCL_003 >= 2.5e2
cc: dx_SCL_001 - dx_SCL_002 + dy_SCL_003 = 0.125
end
)",
	     0, "0.044092\n",
	     "dxdy: GLPK's optimum was not optimal in exact arithmetic (the objective's "
	     "costs span 1e+12); solved again in exact arithmetic\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		Outcome o = box.run(c.model);
		EXPECT_EQ(o.exit_code, c.status) << o.err;
		EXPECT_EQ(box.get("obj.txt"), c.obj);
		if (c.err.empty() || c.err.ends_with("\n")) {
			EXPECT_EQ(o.err, c.err);
		} else {
			EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
			EXPECT_TRUE(o.err.ends_with(solved)) << o.err;
			EXPECT_EQ(lines_of(o.err).size(), 1u) << o.err;
		}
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
	// GLPK's reason, not where in its source it found it.
	EXPECT_EQ(o.err, "dxdy: GLPK failed: glp_alloc: no memory available; no result written\n");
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
	// logs to standard output; in the second model, only after so many
	// lines that a result file is already open.
	std::vector<Fixed> many;
	std::string many_dxf;
	for (std::size_t i = 0; i < 2000; i++) {
		many.push_back({"dx_" + key(i) + "_" + key(i / 1000), "1"});
		many_dxf += key(i) + " " + key(i / 1000) + " 1.000000\n";
	}
	many.push_back({"dx_01_02", "2"});
	struct Case {
		std::string model, dxf, err;
	};
	const Case cases[] = {
	    {short_names, short_names_dxf, short_names_err},
	    {fixed_model(many), many_dxf,
	     "dxdy: dx_01_02: name shorter than 10 characters; not written\n"},
	};
	for (const Case &c : cases)
		for (Stream out : {Stream::captured, Stream::closed})
			for (Stream err : {Stream::captured, Stream::closed}) {
				SCOPED_TRACE(::testing::Message()
					     << c.dxf.size() << " bytes of dxf.txt, stdout closed "
					     << (out == Stream::closed) << ", stderr closed "
					     << (err == Stream::closed));
				Sandbox box;
				Options opt;
				opt.out = out;
				opt.err = err;
				Outcome o = box.run(c.model, opt);
				EXPECT_EQ(o.exit_code, 0);
				expect_files(box, c.dxf, "", "0.000000\n");
				if (err == Stream::captured) {
					EXPECT_EQ(o.err, c.err);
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

		// Closed, it is opened on /dev/null, which takes it all.
		opt.out = Stream::closed;
		o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0);
		EXPECT_EQ(o.err, "");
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

	// One of the user's own files there, and a name missing: the reason
	// is the missing name's, not what was found asking after the other.
	if (geteuid() != 0)
		return;
	Sandbox mixed;
	mixed.put("dxf.txt", "old\n");
	ASSERT_EQ(chown((mixed.work() / "dxf.txt").c_str(), nobody, nobody), 0);
	fs::permissions(mixed.work(), no_write);
	o = mixed.run(transport, opt);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: dyf.txt: Permission denied\n");
}

// How a run in which one call failed must end: never by a signal; either
// a success with exactly the right files, or status 1 with dxdy's word on
// standard error, the earlier files as they were and nothing else beside
// them. A loader that cannot start the program (status 127) is not the
// program's failure.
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
	expect_files(box, "old\n", "old\n", "old\n");
	EXPECT_EQ(box.names(), (std::vector<std::string>{"dxf.txt", "dyf.txt", "obj.txt"}));
}

void put_old_files(const Sandbox &box)
{
	for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"})
		box.put(f, "old\n");
}

// Why system calls cannot be watched or made to fail with strace here, or
// nullptr when they can.
const char *no_strace()
{
	if (sanitized)
		return "the sanitizers' own calls would be failed too";
	if (!fs::exists(STRACE_PATH))
		return "no strace (Debian package strace)";
	return nullptr;
}

// A run of model in box under strace, and what strace showed of the calls
// that filter names ("trace=write").
struct Traced {
	int exit_code;
	std::string calls;
};

Traced traced_run(const Sandbox &box, const std::string &model, const std::string &filter)
{
	const std::string trace = (box.work() / ".." / "trace").string();
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", trace, "-e", filter};
	const int exit_code = box.run(model, opt).exit_code;
	return {exit_code, slurp(trace)};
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
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	const char *calls[] = {"openat", "read", "write", "close"};

	// How often each call is made in a run where none fails.
	Sandbox box;
	const Traced t = traced_run(box, transport, "trace=openat,read,write,close");
	ASSERT_EQ(t.exit_code, 0);
	Options opt;
	std::map<std::string, int> made;
	for (const std::string &line : lines_of(t.calls))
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

TEST(Failure, LongGlpkDiagnosticIsKeptToItsFirst255Bytes)
{
	const std::string row(250, 'r');
	Sandbox box;
	Outcome o = box.run("minimize\nobj: x\nsubject to\n" + row + ": x >= 1\n" + row +
			    ": x >= 2\nend\n");
	EXPECT_EQ(o.exit_code, 1);
	const std::string said = "/dev/stdin:5: constraint '" + row + "' multiply defined";
	EXPECT_NE(o.out.find(said), std::string::npos) << o.out;
	EXPECT_EQ(o.err, "dxdy: no model read from standard input: " + said.substr(0, 255) + "\n");
}

TEST(Faults, GlpkThatCannotStartIsReportedInWords)
{
	if (sanitized)
		GTEST_SKIP() << "a preloaded allocator clashes with AddressSanitizer";
	// GLPK's environment is its second allocation, after stdio's.
	Sandbox box;
	put_old_files(box);
	Options opt;
	opt.program = DXDY_DYNAMIC_PATH;
	opt.env = {std::string("LD_PRELOAD=") + FAILALLOC_PATH, "DXDY_FAIL_ALLOC=2"};
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: GLPK could not start: out of memory; no result written\n");
	expect_files(box, "old\n", "old\n", "old\n");
}

struct stat stat_of(const fs::path &p, bool follow = true)
{
	struct stat st {};
	EXPECT_EQ(follow ? stat(p.c_str(), &st) : lstat(p.c_str(), &st), 0) << p;
	return st;
}

TEST(Files, ResultsReplaceTheirNamesAndKeepTheirModes)
{
	// An existing file is replaced by a new one with its permission
	// bits; a new name gets 0666 less the umask, as fopen gives it.
	Sandbox box;
	box.put("dxf.txt", "old\n");
	fs::permissions(box.work() / "dxf.txt", fs::perms(0640));
	const ino_t old_inode = stat_of(box.work() / "dxf.txt").st_ino;
	const mode_t mask = umask(022);
	Outcome o = box.run(transport);
	umask(mask);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_NE(stat_of(box.work() / "dxf.txt").st_ino, old_inode);
	EXPECT_EQ(stat_of(box.work() / "dxf.txt").st_mode & 07777, 0640u);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_mode & 07777, 0644u);
	EXPECT_EQ(box.names(), (std::vector<std::string>{"dxf.txt", "dyf.txt", "obj.txt"}));
}

TEST(Files, NamesOthersRelyOnAreWrittenInPlace)
{
	// Each is written through the name, as it is: the link stays a
	// link, the file keeps its inode, its other names and its owner.
	struct Case {
		const char *what;
		const char *file;
		bool unprivileged;
		std::function<void(const Sandbox &)> make;
		Content seen;       // the result, read through the name
		const char *other; // another name that must see it too
	};
	const fs::perms no_write = fs::perms::all & ~(fs::perms::owner_write |
						      fs::perms::group_write |
						      fs::perms::others_write);
	const Case cases[] = {
	    {"a symbolic link to a file elsewhere", "dxf.txt", true,
	     [](const Sandbox &box) {
		     const fs::path target = box.work() / ".." / "elsewhere.txt";
		     spill(target, "old\n");
		     // The user's own, so that only the link keeps it in place.
		     if (geteuid() == 0) {
			     ASSERT_EQ(chown(target.c_str(), nobody, nobody), 0);
		     }
		     fs::create_symlink("../elsewhere.txt", box.work() / "dxf.txt");
	     },
	     transport_dxf, "../elsewhere.txt"},
	    {"a symbolic link to /dev/null", "dyf.txt", true,
	     [](const Sandbox &box) { fs::create_symlink("/dev/null", box.work() / "dyf.txt"); },
	     "", nullptr},
	    {"a file with a second name", "obj.txt", false,
	     [](const Sandbox &box) {
		     box.put("obj.txt", "old\n");
		     fs::create_hard_link(box.work() / "obj.txt", box.work() / "keep.txt");
	     },
	     transport_obj, "keep.txt"},
	    {"writable files in a read-only directory", "dxf.txt", true,
	     [&](const Sandbox &box) {
		     for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"}) {
			     box.put(f, "old\n");
			     fs::permissions(box.work() / f, fs::perms(0666));
		     }
		     fs::permissions(box.work(), no_write);
	     },
	     transport_dxf, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		fs::permissions(box.work(), fs::perms::all); // for nobody
		c.make(box);
		const fs::path name = box.work() / c.file;
		const struct stat link = stat_of(name, false);
		const struct stat target = stat_of(name);
		Options opt;
		opt.unprivileged = c.unprivileged;
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		EXPECT_EQ(box.get(c.file), c.seen);
		EXPECT_EQ(stat_of(name, false).st_ino, link.st_ino);
		EXPECT_EQ(stat_of(name, false).st_mode, link.st_mode);
		EXPECT_EQ(stat_of(name).st_ino, target.st_ino);
		EXPECT_EQ(stat_of(name).st_rdev, target.st_rdev);
		if (c.other != nullptr) {
			EXPECT_EQ(slurp(box.work() / c.other), c.seen);
		}
	}

	// A file of another user keeps its owner: only root can try this.
	if (geteuid() != 0)
		return;
	Sandbox box;
	box.put("obj.txt", "old\n");
	ASSERT_EQ(chown((box.work() / "obj.txt").c_str(), nobody, nobody), 0);
	const ino_t inode = stat_of(box.work() / "obj.txt").st_ino;
	EXPECT_EQ(box.run(transport).exit_code, 0);
	EXPECT_EQ(box.get("obj.txt"), transport_obj);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_ino, inode);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_uid, nobody);
}

TEST(Failure, ResultNameThatLoopsIsRefusedBeforeTheModelIsRead)
{
	Sandbox box;
	fs::create_symlink("dxf.txt", box.work() / "dxf.txt");
	Outcome o = box.run(transport);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: dxf.txt: Too many levels of symbolic links\n");
	EXPECT_EQ(o.out, "") << "the model was read";
}

TEST(Faults, TemporaryNameAlreadyTakenIsChosenAgain)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// The name that the whole new file is given beside its result
	// exists already: another is tried.
	Sandbox box;
	put_old_files(box);
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e",
		       "inject=linkat:error=EEXIST:when=1"};
	Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_EQ(box.names(), (std::vector<std::string>{"dxf.txt", "dyf.txt", "obj.txt"}));
}

// 20,000 members of each family, so that each family file takes several
// writes; dx first, so that dxf.txt's blocks fill first.
std::string two_families(std::size_t each)
{
	std::vector<Fixed> vars;
	for (std::size_t i = 0; i < each; i++)
		vars.push_back({"dx_" + key(i) + "_" + key(i / 1000), "1"});
	for (std::size_t i = 0; i < each; i++)
		vars.push_back({"dy_" + key(i) + "_" + key(i / 1000), "2"});
	return fixed_model(vars);
}

TEST(Failure, FileSizeLimitFailsTheRunAndKeepsEarlierResults)
{
	const std::string model = two_families(20000);
	const std::size_t dxf_size = 20000 * std::string("000 000 1.000000\n").size();
	struct Case {
		const char *what;
		rlim_t limit;
		bool said; // standard error is a file too, under the same limit
	};
	const Case cases[] = {
	    {"no byte", 0, false},
	    {"100 blocks", 100 * 512, true},
	    // Past the last block's start: its write is cut short, and the
	    // rest must still be written, or the failure said.
	    {"one byte short", dxf_size - 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		put_old_files(box);
		Options opt;
		opt.file_size = c.limit;
		Outcome o = box.run(model, opt);
		EXPECT_EQ(o.signal, 0);
		EXPECT_EQ(o.exit_code, 1);
		if (c.said) {
			EXPECT_EQ(o.err, "dxdy: dxf.txt: File too large\n");
		}
		expect_files(box, "old\n", "old\n", "old\n");
		EXPECT_EQ(box.names(), (std::vector<std::string>{"dxf.txt", "dyf.txt", "obj.txt"}));
	}
}

// One system call of a run, as strace shows it: its name, and which call
// of that name it is (from 1).
struct Call {
	std::string name;
	int nth;
	int fd; // the first argument, when it is a number and not a directory
};

std::vector<Call> calls_in(const std::string &trace)
{
	std::vector<Call> calls;
	std::map<std::string, int> seen;
	std::vector<int> directories; // open descriptors of directories
	for (const std::string &line : lines_of(trace)) {
		const std::size_t paren = line.find('(');
		if (paren == std::string::npos || line.rfind("+++", 0) == 0 ||
		    line.rfind("---", 0) == 0)
			continue;
		const std::string name = line.substr(0, paren);
		const char *arg = line.c_str() + paren + 1;
		int fd = std::isdigit(*arg) ? std::atoi(arg) : -1;
		const auto dir = std::find(directories.begin(), directories.end(), fd);
		if (dir != directories.end()) {
			if (name == "close")
				directories.erase(dir);
			fd = -1;
		}
		const std::size_t result = line.rfind(") = ");
		if (name == "openat" && line.find("O_DIRECTORY") != std::string::npos &&
		    result != std::string::npos)
			directories.push_back(std::atoi(line.c_str() + result + 4));
		calls.push_back({name, ++seen[name], fd});
	}
	return calls;
}

TEST(Faults, RunStoppedWhileWritingLeavesEachNameWholeOldOrNew)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	const std::string model = two_families(20000);
	const std::string old = "old\n";
	Sandbox box;
	ASSERT_EQ(box.run(model).exit_code, 0);
	const std::string dxf = *box.get("dxf.txt"), dyf = *box.get("dyf.txt"),
			  obj = *box.get("obj.txt");
	ASSERT_GT(dxf.size(), std::size_t{4} << 16) << "fewer than four blocks";
	const std::string trace = (box.work() / ".." / "trace").string();
	const std::vector<std::string> traced = {STRACE_PATH, "-qq", "-o", trace};
	const std::vector<std::string> quiet = {STRACE_PATH, "-qq", "-o", "/dev/null"};

	// Which openat makes the first unnamed file: refused, it makes dxdy
	// fall back to named temporaries.
	Options opt;
	opt.wrapper = traced;
	ASSERT_EQ(box.run(model, opt).exit_code, 0);
	int unnamed_open = 0;
	for (const std::string &line : lines_of(slurp(trace))) {
		if (line.rfind("openat(", 0) == 0)
			unnamed_open++;
		if (line.find("O_TMPFILE") != std::string::npos)
			break;
	}

	for (const bool named : {false, true}) {
		int runs = 0, whole = 0;
		SCOPED_TRACE(named ? "named temporaries" : "unnamed files");
		std::vector<std::string> base;
		if (named)
			base = {"-e", "inject=openat:error=EOPNOTSUPP:when=" +
					  std::to_string(unnamed_open)};
		// The calls from the end of the model's text on.
		opt.wrapper = traced;
		opt.wrapper.insert(opt.wrapper.end(), base.begin(), base.end());
		put_old_files(box);
		ASSERT_EQ(box.run(model, opt).exit_code, 0);
		std::vector<Call> calls = calls_in(slurp(trace));
		std::size_t from = 0, first_link = calls.size();
		for (std::size_t i = 0; i < calls.size(); i++) {
			if (calls[i].name == "read")
				from = i + 1;
			if (first_link == calls.size() &&
			    (calls[i].name == "linkat" || (named && calls[i].name == "openat" &&
							   calls[i].nth > unnamed_open)))
				first_link = i;
		}
		calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(from));
		first_link -= std::min(first_link, from);
		ASSERT_GT(calls.size(), 20u);

		struct Fault {
			std::string inject;
			bool killed; // by SIGKILL, which dxdy never sees
			bool named_may_stay;
			bool must_fail; // a result file's write or close failed
			int ends_by = 0; // the signal that must end the run
		};
		std::vector<Fault> faults;
		// The ending signals: each in turn, and all of them once the
		// new files get names, where they are held back.
		const std::pair<int, const char *> ending[] = {
		    {SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
		for (std::size_t i = 0; i < calls.size(); i++) {
			const Call &c = calls[i];
			if (c.name == "exit_group" || (named && c.name == "openat"))
				continue; // one injection a call, and that one is taken
			const std::string when = ":when=" + std::to_string(c.nth);
			faults.push_back({c.name + ":signal=KILL" + when, true, i >= first_link, false});
			for (std::size_t s = 0; s < std::size(ending); s++)
				if (i >= first_link || s == i % std::size(ending))
					faults.push_back({c.name + ":signal=" + ending[s].second + when,
							  false, false, false, ending[s].first});
			// Descriptors from 3 on are result files; 1 is GLPK's
			// log, whose failures GLPK ignores.
			if (c.name == "write")
				faults.push_back({"write:error=ENOSPC" + when, false, false, c.fd > 2});
			if (c.name == "close")
				faults.push_back({"close:error=EIO" + when, false, false, c.fd > 2});
		}
		for (const Fault &f : faults) {
			SCOPED_TRACE(f.inject);
			put_old_files(box);
			opt.wrapper = quiet;
			opt.wrapper.insert(opt.wrapper.end(), base.begin(), base.end());
			opt.wrapper.insert(opt.wrapper.end(), {"-e", "inject=" + f.inject});
			const Outcome o = box.run(model, opt);
			const Content x = box.get("dxf.txt"), y = box.get("dyf.txt"),
				      z = box.get("obj.txt");
			const bool each_whole = (x == old || x == dxf) && (y == old || y == dyf) &&
						(z == old || z == obj);
			EXPECT_TRUE(each_whole) << o.err;
			if (z == obj) {
				EXPECT_TRUE(x == dxf && y == dyf) << "obj.txt new before the others";
			}
			if (f.must_fail) {
				EXPECT_EQ(o.exit_code, 1) << "a failed write or close passed";
			}
			if (f.ends_by != 0) {
				EXPECT_EQ(o.signal, f.ends_by) << "the signal did not end the run";
			}
			if (o.exit_code == 0) {
				EXPECT_TRUE(x == dxf && y == dyf && z == obj);
			} else if (o.signal == 0) {
				EXPECT_EQ(o.exit_code, 1) << o.err;
				EXPECT_TRUE(x == old && y == old && z == old) << o.err;
			}
			std::vector<std::string> names = box.names();
			std::vector<std::string> strays;
			for (const std::string &n : names)
				if (n != "dxf.txt" && n != "dyf.txt" && n != "obj.txt")
					strays.push_back(n);
			if (!(f.killed && f.named_may_stay)) {
				EXPECT_EQ(strays, std::vector<std::string>{});
			}
			for (const std::string &n : strays)
				fs::remove(box.work() / n);
			runs++;
			whole += each_whole && (z != obj || (x == dxf && y == dyf));
		}
		std::cout << "[ sweep    ] " << (named ? "named" : "unnamed") << ": " << whole
			  << " of " << runs << " runs left every name wholly old or wholly new\n";
	}
}

const std::vector<std::string> three_names = {"dxf.txt", "dyf.txt", "obj.txt"};

// Runs what in a child as the user uid, in the group of the same number;
// what says whether it did its part.
void as_user(uid_t uid, const std::function<bool()> &what)
{
	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if (pid == 0) {
		if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
			_exit(126);
		_exit(what() ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// strace's words for a run in which the first O_TMPFILE is refused, as a
// file system without it refuses it, so that the results are written to
// named temporaries; empty when that cannot be done here.
std::vector<std::string> refusing_tmpfile()
{
	if (no_strace())
		return {};
	Sandbox box;
	const Traced t = traced_run(box, transport, "trace=openat");
	if (t.exit_code != 0)
		return {};
	int n = 0;
	for (const std::string &line : lines_of(t.calls)) {
		n++;
		if (line.find("O_TMPFILE") != std::string::npos)
			return {STRACE_PATH, "-qq", "-o", "/dev/null", "-e",
				"inject=openat:error=EOPNOTSUPP:when=" + std::to_string(n)};
	}
	return {};
}

// A model whose three results all read k, so that a set is one run's
// when its three files agree.
std::string set_model(int k)
{
	const std::string v = std::to_string(k);
	return "minimize\nobj: z\nsubject to\nc: z >= " + v + "\nbounds\ndx_001_001 = " + v +
	       "\ndy_001_001 = " + v + "\nend\n";
}

pid_t start(const fs::path &dir, const fs::path &model)
{
	const pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		redirect(0, model.c_str(), O_RDONLY);
		redirect(1, "/dev/null", O_WRONLY);
		redirect(2, "/dev/null", O_WRONLY);
		execl(DXDY_PATH, DXDY_PATH, static_cast<char *>(nullptr));
		_exit(127);
	}
	return pid;
}

TEST(Transaction, RunsTogetherInOneDirectoryLeaveOneRunsWholeSet)
{
	// Runs of different models started at once in one directory: every
	// run succeeds, and the three names always hold one run's set.
	struct Case {
		int runs, rounds;
	};
	for (const Case c : {Case{2, 250}, Case{4, 75}}) {
		Sandbox box;
		std::vector<fs::path> models;
		for (int k = 1; k <= c.runs; k++) {
			models.push_back(box.work() / ".." / ("model" + std::to_string(k) + ".lp"));
			spill(models.back(), set_model(k));
		}
		int mixed = 0, failed = 0;
		for (int round = 0; round < c.rounds; round++) {
			std::vector<pid_t> pids;
			for (const fs::path &m : models)
				pids.push_back(start(box.work(), m));
			for (const pid_t pid : pids) {
				int status = 0;
				failed += waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
					  WEXITSTATUS(status) != 0;
			}
			const Content x = box.get("dxf.txt"), y = box.get("dyf.txt"),
				      z = box.get("obj.txt");
			// "001 001 " before each family line's value
			mixed += !(x && y && z && x->size() > 8 && x->substr(8) == *z &&
				   y->substr(std::min<std::size_t>(8, y->size())) == *z);
		}
		std::cout << "[ together ] " << c.runs << " runs at once: " << mixed << " of "
			  << c.rounds << " rounds ended with a mixed set, " << failed
			  << " runs failed\n";
		EXPECT_EQ(mixed, 0) << c.runs << " runs";
		EXPECT_EQ(failed, 0) << c.runs << " runs";
		EXPECT_EQ(box.names(), three_names);
	}
}

TEST(Transaction, FailureAfterTheSolveLeavesEveryReplacedNameAsItWas)
{
	constexpr uid_t other = 65533; // a second user; no account needed
	const bool root = geteuid() == 0;
	struct Case {
		const char *what;
		bool needs_root; // to mount in a private namespace, or be another
		std::function<void(const Sandbox &)> make;
		std::vector<std::string> wrapper; // a shell that runs "$0"
		bool unprivileged;
		uid_t by; // who changes the directory during the solve, if not us
		std::function<bool(const fs::path &work)> during;
		const char *err;
		std::vector<std::string> kept; // names that must still read "old\n"
		bool read;                     // whether the model is read at all
	};
	const auto old_files = [](const Sandbox &box) { put_old_files(box); };
	const std::vector<std::string> in_namespace = {"/usr/bin/unshare", "-m", "--propagation",
						       "private", "sh", "-c"};
	const Case cases[] = {
	    {"dyf.txt a mount point", true, old_files,
	     {"mount --bind ../bound.txt dyf.txt && exec \"$0\""}, false, 0, nullptr,
	     "dxdy: dyf.txt: Device or resource busy\n", three_names, true},
	    {"obj.txt a link into a directory that does not exist", false,
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     box.put("dyf.txt", "old\n");
		     fs::create_symlink("../no-such-dir/obj.txt", box.work() / "obj.txt");
	     },
	     {}, false, 0, nullptr, "dxdy: obj.txt: No such file or directory\n",
	     {"dxf.txt", "dyf.txt"}, false},
	    {"obj.txt a link into a full file system", true,
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     box.put("dyf.txt", "old\n");
		     fs::create_directory(box.work() / ".." / "full");
		     fs::create_symlink("../full/obj.txt", box.work() / "obj.txt");
	     },
	     {"mount -t tmpfs -o size=64k tmpfs ../full && "
	      "{ cat /dev/zero >../full/fill 2>/dev/null; exec \"$0\"; }"},
	     false, 0, nullptr, "dxdy: obj.txt: No space left on device\n",
	     {"dxf.txt", "dyf.txt"}, true},
	    {"another user's dyf.txt made during the solve, in a sticky directory", true,
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     box.put("obj.txt", "old\n");
		     for (const char *f : {"dxf.txt", "obj.txt"})
			     ASSERT_EQ(chown((box.work() / f).c_str(), nobody, nobody), 0);
		     fs::permissions(box.work(), fs::perms(01777));
	     },
	     {}, true, other,
	     [](const fs::path &work) {
		     const int fd = open((work / "dyf.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		     return fd != -1 && write(fd, "theirs\n", 7) == 7 && close(fd) == 0;
	     },
	     "dxdy: dyf.txt: Operation not permitted\n", {"dxf.txt", "obj.txt"}, true},
	    {"dxf.txt made a directory during the solve", false, old_files, {}, false, 0,
	     [](const fs::path &work) {
		     return unlink((work / "dxf.txt").c_str()) == 0 &&
			    mkdir((work / "dxf.txt").c_str(), 0755) == 0;
	     },
	     "dxdy: dxf.txt: Is a directory\n", {"dyf.txt", "obj.txt"}, true},
	};
	int broken = 0, tried = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.needs_root && !root) {
			std::cout << "[ skipped  ] " << c.what << ": needs root\n";
			continue;
		}
		Sandbox box;
		spill(box.work() / ".." / "bound.txt", "bound\n");
		c.make(box);
		Options opt;
		if (!c.wrapper.empty()) {
			opt.wrapper = in_namespace;
			opt.wrapper.insert(opt.wrapper.end(), c.wrapper.begin(), c.wrapper.end());
		}
		opt.unprivileged = c.unprivileged;
		if (c.during) {
			opt.chunk = 64;
			opt.during = [&](pid_t) {
				if (c.by != 0) {
					as_user(c.by, [&] { return c.during(box.work()); });
				} else {
					ASSERT_TRUE(c.during(box.work()));
				}
			};
		}
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, c.err);
		EXPECT_EQ(o.out.empty(), !c.read) << o.out;
		bool all_kept = o.exit_code == 1;
		for (const std::string &f : c.kept) {
			EXPECT_EQ(box.get(f), "old\n") << f;
			all_kept = all_kept && box.get(f) == "old\n";
		}
		broken += !all_kept;
		tried++;
		EXPECT_EQ(box.names(), three_names);
		EXPECT_EQ(slurp(box.work() / ".." / "bound.txt"), "bound\n");
		if (c.by != 0) {
			EXPECT_EQ(box.get("dyf.txt"), "theirs\n");
		}
	}
	std::cout << "[ failures ] " << broken << " of " << tried
		  << " failures after the solve changed a replaced name\n";
}

TEST(Transaction, LinkMadeDuringTheSolveIsNeverFollowed)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run as two users";
	// User A (nobody) runs dxdy in a shared directory; during the solve,
	// user B makes dxf.txt a link to a file of A's that B may not write.
	constexpr uid_t other = 65533;
	struct Case {
		const char *what;
		fs::perms dir;
		bool earlier;     // A's dxf.txt is there first, and B removes it
		bool second_name; // ... and has a second name: written in place
		int status;
		const char *err;
	};
	const Case cases[] = {
	    {"sticky directory", fs::perms(01777), false, false, 1,
	     "dxdy: dxf.txt: Operation not permitted\n"},
	    {"world-writable directory", fs::perms(0777), true, false, 0, ""},
	    {"world-writable directory, dxf.txt written in place", fs::perms(0777), true, true,
	     1, "dxdy: dxf.txt: a symbolic link was made in its place during the solve; not followed\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		const fs::path mine = box.work() / ".." / "mine.txt";
		const fs::path dxf = box.work() / "dxf.txt";
		spill(mine, "A's own\n");
		ASSERT_EQ(chown(mine.c_str(), nobody, nobody), 0);
		fs::permissions(mine, fs::perms(0644));
		if (c.earlier) {
			box.put("dxf.txt", "old\n");
			ASSERT_EQ(chown(dxf.c_str(), nobody, nobody), 0);
			if (c.second_name)
				fs::create_hard_link(dxf, box.work() / ".." / "keep.txt");
		}
		fs::permissions(box.work(), c.dir);
		Options opt;
		opt.unprivileged = true;
		opt.chunk = 64;
		opt.during = [&](pid_t) {
			as_user(other, [&] {
				return (!c.earlier || unlink(dxf.c_str()) == 0) &&
				       symlink("../mine.txt", dxf.c_str()) == 0;
			});
		};
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(slurp(mine), "A's own\n") << "another's link was followed";
		EXPECT_EQ(o.exit_code, c.status);
		EXPECT_EQ(o.err, c.err);
		if (c.status == 0) {
			EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dxf)));
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
			EXPECT_EQ(box.names(), three_names);
		} else {
			EXPECT_EQ(box.names(), std::vector<std::string>{"dxf.txt"});
		}
		if (c.second_name) {
			EXPECT_EQ(slurp(box.work() / ".." / "keep.txt"), "old\n");
		}
	}
}

TEST(Transaction, FifoResultNameDoesNotHoldOffSigterm)
{
	// Nobody reads dyf.txt, so its open waits: SIGTERM must still end
	// the run, leaving nothing behind and every other name as it was.
	Sandbox box;
	box.put("dxf.txt", "old\n");
	box.put("obj.txt", "old\n");
	ASSERT_EQ(mkfifo((box.work() / "dyf.txt").c_str(), 0644), 0);
	Options opt;
	opt.chunk = transport.size(); // the whole model, then the signal
	bool ended = false;
	opt.during = [&](pid_t pid) {
		usleep(200 * 1000); // solved, and waiting at the FIFO
		kill(pid, SIGTERM);
		for (int i = 0; i < 300 && !ended; i++) {
			siginfo_t info{};
			ended = waitid(P_PID, static_cast<id_t>(pid), &info,
				       WEXITED | WNOHANG | WNOWAIT) == 0 &&
				info.si_pid != 0;
			if (!ended)
				usleep(10 * 1000);
		}
		if (!ended)
			kill(pid, SIGKILL);
	};
	const Outcome o = box.run(transport, opt);
	EXPECT_TRUE(ended) << "SIGTERM did not end the run within 3 s";
	EXPECT_EQ(o.signal, SIGTERM);
	EXPECT_EQ(box.names(), three_names);
	EXPECT_EQ(box.get("dxf.txt"), "old\n");
	EXPECT_EQ(box.get("obj.txt"), "old\n");
}

// Runs dxdy in a fresh directory that prepare has set up, under the umask
// mask, through wrapper; each new result's mode must be what touch gives
// a new file beside it.
void expect_modes_of_touch(mode_t mask, const std::vector<std::string> &wrapper,
			   const std::function<void(const Sandbox &)> &prepare)
{
	Sandbox box;
	prepare(box);
	Options opt;
	opt.wrapper = wrapper;
	const fs::path touched = box.work() / "touched";
	const mode_t before = umask(mask);
	const Outcome o = box.run(transport, opt);
	const int fd = open(touched.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
	umask(before);
	ASSERT_EQ(o.exit_code, 0) << o.err;
	ASSERT_NE(fd, -1);
	close(fd);
	const mode_t want = stat_of(touched).st_mode & 07777;
	for (const std::string &f : three_names)
		EXPECT_EQ(stat_of(box.work() / f).st_mode & 07777, want) << f;
	fs::remove(touched);
	EXPECT_EQ(box.names(), three_names);
}

// The named temporaries' wrapper, which also makes every fchmod fail as on
// a FUSE FAT file system: a new file needs none.
std::vector<std::string> named_no_fchmod(const std::vector<std::string> &refusing)
{
	std::vector<std::string> w = refusing;
	if (!w.empty())
		w.insert(w.end(), {"-e", "inject=fchmod:error=ENOSYS"});
	return w;
}

TEST(Files, NewResultsGetTheModeThatTouchGives)
{
	const std::vector<std::string> named = named_no_fchmod(refusing_tmpfile());
	if (named.empty())
		std::cout << "[ skipped  ] named temporaries: no strace, or a sanitizer build\n";
	for (const mode_t mask : {022, 077, 002}) {
		SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
		expect_modes_of_touch(mask, {}, [](const Sandbox &) {});
		if (!named.empty()) {
			SCOPED_TRACE("named temporaries");
			expect_modes_of_touch(mask, named, [](const Sandbox &) {});
		}
	}
}

TEST(Files, NewResultsFollowTheDirectorysDefaultAcl)
{
	if (!fs::exists("/usr/bin/setfacl"))
		GTEST_SKIP() << "no setfacl (Debian package acl)";
	const auto with_acl = [](const Sandbox &box) {
		const std::string set =
		    "setfacl -d -m u::rw,g::r,o::- " + box.work().string() + " 2>/dev/null";
		if (std::system(set.c_str()) != 0)
			throw std::runtime_error("setfacl failed");
	};
	try {
		Sandbox probe;
		with_acl(probe);
	} catch (const std::runtime_error &) {
		GTEST_SKIP() << "the file system takes no default ACL";
	}
	// The umask would leave the files readable by others; the default
	// ACL does not.
	expect_modes_of_touch(022, {}, with_acl);
	const std::vector<std::string> named = named_no_fchmod(refusing_tmpfile());
	if (!named.empty()) {
		SCOPED_TRACE("named temporaries");
		expect_modes_of_touch(022, named, with_acl);
	}
}

TEST(Files, ReplacedFileKeepsItsModeOnEitherPath)
{
	// A replaced file keeps its mode on the named path too.
	const std::vector<std::string> named = refusing_tmpfile();
	for (const bool use_named : {false, true}) {
		if (use_named && named.empty())
			continue;
		SCOPED_TRACE(use_named ? "named temporaries" : "unnamed files");
		Sandbox box;
		put_old_files(box);
		fs::permissions(box.work() / "dyf.txt", fs::perms(0604));
		const ino_t inode = stat_of(box.work() / "dyf.txt").st_ino;
		Options opt;
		if (use_named)
			opt.wrapper = named;
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
		EXPECT_NE(stat_of(box.work() / "dyf.txt").st_ino, inode);
		EXPECT_EQ(stat_of(box.work() / "dyf.txt").st_mode & 07777, 0604u);
		EXPECT_EQ(box.names(), three_names);
	}
}

TEST(Files, ReplacedFileKeepsItsGroupOrIsWrittenInPlace)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to give files another group";
	constexpr gid_t nogroup = 65534;
	// Root may give the new file any group: the file is replaced.
	{
		Sandbox box;
		put_old_files(box);
		const fs::path dxf = box.work() / "dxf.txt";
		ASSERT_EQ(chown(dxf.c_str(), static_cast<uid_t>(-1), nogroup), 0);
		const ino_t inode = stat_of(dxf).st_ino;
		EXPECT_EQ(box.run(transport).exit_code, 0);
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
		EXPECT_NE(stat_of(dxf).st_ino, inode);
		EXPECT_EQ(stat_of(dxf).st_gid, nogroup);
	}
	// nobody's own file in root's group, which nobody is not in: the new
	// file could not have that group, so the file is written in place,
	// truncated (its earlier text is longer), and nothing else is made.
	Sandbox box;
	fs::permissions(box.work(), fs::perms::all);
	const std::string longer(500, 'o');
	for (const std::string &f : three_names) {
		box.put(f, longer + "\n");
		ASSERT_EQ(chown((box.work() / f).c_str(), nobody, f == "dxf.txt" ? 0 : nobody), 0);
	}
	const fs::path dxf = box.work() / "dxf.txt";
	const ino_t inode = stat_of(dxf).st_ino;
	Options opt;
	opt.unprivileged = true;
	const Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_EQ(stat_of(dxf).st_ino, inode);
	EXPECT_EQ(stat_of(dxf).st_gid, 0u);
	EXPECT_EQ(box.names(), three_names);
}

TEST(Files, NamedTemporariesOnAFuseFileSystem)
{
	// bindfs mounts a directory again through FUSE, which takes no
	// O_TMPFILE: the results are written to named temporaries.
	if (geteuid() != 0 || !fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse"))
		GTEST_SKIP() << "needs root, /dev/fuse and bindfs (Debian packages bindfs, fuse3)";
	Sandbox box;
	const fs::path real = box.work() / ".." / "real";
	fs::create_directory(real);
	const std::string mount = "bindfs " + real.string() + " " + box.work().string();
	if (std::system(mount.c_str()) != 0)
		GTEST_SKIP() << "bindfs could not mount";
	struct Unmount {
		std::string dir;
		~Unmount()
		{
			if (std::system(("umount " + dir).c_str()) != 0)
				ADD_FAILURE() << "could not unmount " << dir;
		}
	} unmount{box.work().string()};

	const mode_t before = umask(027);
	Outcome o = box.run(transport);
	umask(before);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	for (const std::string &f : three_names)
		EXPECT_EQ(stat_of(box.work() / f).st_mode & 07777, 0640u) << f;
	EXPECT_EQ(box.names(), three_names);

	put_old_files(box);
	fs::permissions(box.work() / "obj.txt", fs::perms(0604));
	o = box.run(transport);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_mode & 07777, 0604u);
	EXPECT_EQ(box.names(), three_names);

	// dyf.txt a FIFO that nobody reads, and dxf.txt more than a block:
	// the FIFO's open waits before any new file has a name, so SIGKILL
	// there leaves nothing behind.
	put_old_files(box);
	fs::remove(box.work() / "dyf.txt");
	ASSERT_EQ(mkfifo((box.work() / "dyf.txt").c_str(), 0644), 0);
	const std::string model = two_families(2000);
	Options opt;
	opt.chunk = model.size();
	opt.during = [](pid_t pid) {
		usleep(300 * 1000); // solved, and waiting at the FIFO
		kill(pid, SIGKILL);
	};
	o = box.run(model, opt);
	EXPECT_EQ(o.signal, SIGKILL);
	EXPECT_EQ(box.names(), three_names);
	EXPECT_EQ(box.get("dxf.txt"), "old\n");
}

TEST(Faults, NameThatChangesWhileLookedAtIsLookedAtAgain)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// A name found by lstat, then gone when its permission is asked: it
	// may be back by the next look, and is not reported missing.
	Sandbox box;
	put_old_files(box);
	const Traced t = traced_run(box, transport, "trace=faccessat,faccessat2");
	ASSERT_EQ(t.exit_code, 0);
	std::vector<std::string> asked; // injections at each ask about a result
	std::map<std::string, int> seen;
	for (const std::string &line : lines_of(t.calls)) {
		const std::string name = line.substr(0, line.find('('));
		const int nth = ++seen[name];
		for (const std::string &f : three_names)
			if (line.find('"' + f + '"') != std::string::npos)
				asked.push_back(name + ":error=ENOENT:when=" + std::to_string(nth));
	}
	ASSERT_EQ(asked.size(), 3u) << t.calls;
	Options opt;
	for (const std::string &inject : asked) {
		SCOPED_TRACE(inject);
		put_old_files(box);
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e", "inject=" + inject};
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
	}
}

TEST(Faults, RunKilledWhilePuttingNamesBackNeverLeavesObjNewAlone)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// Once the three names are swapped, a failing close puts them back,
	// obj.txt first: killed at each step of that, obj.txt is new only
	// with the other two.
	Sandbox box;
	put_old_files(box);
	const Traced t = traced_run(box, transport, "trace=close,renameat2");
	ASSERT_EQ(t.exit_code, 0);
	int swaps = 0, close_nth = 0;
	for (const Call &c : calls_in(t.calls)) {
		swaps += c.name == "renameat2";
		if (swaps == 3 && c.name == "close" && c.fd > 2) {
			close_nth = c.nth;
			break;
		}
	}
	ASSERT_GT(close_nth, 0) << t.calls;
	Options opt;
	for (int undo = 1; undo <= 3; undo++) {
		SCOPED_TRACE(::testing::Message() << "killed at the swap back " << undo);
		put_old_files(box);
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null",
			       "-e", "inject=close:error=EIO:when=" + std::to_string(close_nth),
			       "-e", "inject=renameat2:signal=KILL:when=" + std::to_string(3 + undo)};
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.signal, SIGKILL);
		const Content x = box.get("dxf.txt"), y = box.get("dyf.txt"), z = box.get("obj.txt");
		EXPECT_TRUE(x == "old\n" || x == transport_dxf);
		EXPECT_TRUE(y == "old\n" || y == transport_dyf);
		if (z != "old\n") {
			EXPECT_TRUE(z == transport_obj && x == transport_dxf && y == transport_dyf);
		}
		for (const std::string &n : box.names())
			if (n[0] == '.')
				fs::remove(box.work() / n);
	}
}

TEST(Faults, WriteThatWritesNothingIsReportedAsSuch)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	Sandbox box;
	const Traced t = traced_run(box, transport, "trace=write");
	ASSERT_EQ(t.exit_code, 0);
	int nth = 0;
	for (const Call &c : calls_in(t.calls))
		if (c.fd > 2) {
			nth = c.nth;
			break;
		}
	ASSERT_GT(nth, 0);
	put_old_files(box);
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e",
		       "inject=write:retval=0:when=" + std::to_string(nth)};
	const Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: dxf.txt: write wrote nothing\n");
	expect_files(box, "old\n", "old\n", "old\n");
	EXPECT_EQ(box.names(), three_names);
}


} // namespace
