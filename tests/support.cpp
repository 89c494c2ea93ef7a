// SPDX-License-Identifier: GPL-3.0-or-later
//
// The scratch directory that runs dxdy, and what the tests share.

#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error, so a missing capture reads as no output.
std::string slurp(const fs::path &p)
{
	std::ifstream in(p, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates and rewrites the file; ASSERT_TRUE only returns from spill itself, so a failed write
// marks the test failed while the caller carries on.
void spill(const fs::path &p, const std::string &text)
{
	std::ofstream out(p, std::ios::binary | std::ios::trunc);
	out << text;
	ASSERT_TRUE(out.flush()) << p;
}

// Meant for the forked child: any failure exits with 126 so the parent can tell setup failures
// from the program's own codes. If open happens to return fd itself (fd was closed), dup2 is a
// no-op and closing got would close the target, hence the check.
void redirect(int fd, const char *path, int flags)
{
	int got = open(path, flags, 0644);
	if (got == -1 || dup2(got, fd) == -1)
		_exit(126);
	if (got != fd)
		close(got);
}

namespace {

// Sets up the child's fd 1 or 2; broken_pipe gets the write end of a pipe whose read end the
// parent already closed, so writes find no reader, and full sends writes to /dev/full, where they
// fail for lack of space.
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
	// Polls the write end every 20 microseconds; a failing FIONREAD counts as drained. WNOWAIT
	// leaves an exited child waitable, so the later waitpid still reaps it, and a nonzero si_pid
	// means the child has ended with data unread.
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

} // namespace

// mkdtemp fills in the XXXXXX with a unique suffix and creates the directory, so parallel tests
// never share one.
Sandbox::Sandbox()
{
	std::string tmpl =
	    (fs::temp_directory_path() / "dxdy-test-XXXXXX").string();
	if (mkdtemp(tmpl.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	root_ = tmpl;
	fs::create_directory(work());
}

// Owner permissions are given back to the work directory first, since remove_all cannot delete
// entries of a directory it may not write or search; the error_code keeps the destructor from
// throwing.
Sandbox::~Sandbox()
{
	std::error_code ec;
	fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ec);
	fs::remove_all(root_, ec);
}

// Dot files are listed too, and sorting lets a test compare the result with a fixed list such as
// three_names.
std::vector<std::string> Sandbox::names() const
{
	std::vector<std::string> all;
	for (const fs::directory_entry &e : fs::directory_iterator(work()))
		all.push_back(e.path().filename().string());
	std::sort(all.begin(), all.end());
	return all;
}

// symlink_status makes a dangling symlink count as present; slurp then fails to open it and
// returns an empty string, not nullopt.
Content Sandbox::get(const std::string &name) const
{
	if (!fs::exists(fs::symlink_status(work() / name)))
		return std::nullopt;
	return slurp(work() / name);
}

Outcome Sandbox::run(const std::string &model, const Options &opt) const
{
	const std::string model_path = (root_ / "model.lp").string();
	const std::string out_path = (root_ / "stdout").string();
	const std::string err_path = (root_ / "stderr").string();
	const std::string dir = work().string();
	const std::string root = root_.string();
	spill(model_path, model);

	// The read end is closed at once, so this pipe only serves Stream::broken_pipe.
	int pipe_fds[2] = {-1, -1};
	if (pipe(pipe_fds) != 0)
		throw std::runtime_error("pipe failed");
	close(pipe_fds[0]); // nobody will ever read it

	int feed[2] = {-1, -1};
	// Only a nonzero chunk feeds the model through a pipe; otherwise the child reads model.lp
	// directly.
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
	// owner_all | others_exec replaces root_'s mode with 0701: others may pass through it to the
	// copy but cannot list it.
	if (opt.unprivileged) {
		unprivileged_program = (root_ / "dxdy").string();
		fs::copy_file(opt.program, unprivileged_program,
			      fs::copy_options::overwrite_existing);
		fs::permissions(root_, fs::perms::owner_all | fs::perms::others_exec);
	}
	// argv is wrapper words, then the program, then its arguments; execve does not search PATH, so
	// the first word must be a path. The char pointers point into words and env_text, which must
	// outlive the execve.
	std::vector<std::string> words = opt.wrapper;
	words.push_back(opt.unprivileged ? unprivileged_program : opt.program);
	words.insert(words.end(), opt.args.begin(), opt.args.end());
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	// Entries from opt.env come before the inherited environment in envp.
	std::vector<std::string> env_text = opt.env;
	for (char **e = environ; *e != nullptr; e++)
		env_text.push_back(*e);
	std::vector<char *> envp;
	for (std::string &e : env_text)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	// Everything the child needs is built before fork. In the child, 126 means setup failed and
	// 127 that execve itself failed.
	pid_t pid = fork();
	if (pid == -1)
		throw std::runtime_error("fork failed");
	if (pid == 0) {
		// dxdy runs inside the work directory, so files it creates by relative name land where
		// names() and get() look.
		if (chdir(dir.c_str()) != 0)
			_exit(126);
		switch (opt.in) {
		case Input::model:
			if (opt.chunk == 0) {
				redirect(0, model_path.c_str(), O_RDONLY);
				break;
			}
			// Both feed ends are closed after the dup: if the child kept the write end, dxdy would
			// hold its own input open and never see end of file.
			if (dup2(feed[0], 0) == -1)
				_exit(126);
			close(feed[0]);
			close(feed[1]);
			break;
		case Input::closed:
			close(0);
			break;
		case Input::directory:
			// stdin is open on a directory, so reads from it fail instead of returning data.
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
		// The pipe's write end may itself have landed on 0, 1 or 2 if those were free; closing it
		// then would undo the routing.
		if (pipe_fds[1] > 2)
			close(pipe_fds[1]);
		// A write past this limit raises SIGXFSZ, whose default action ends the process, since
		// handlers are reset below.
		if (opt.file_size) {
			const rlimit fsize{*opt.file_size, *opt.file_size};
			if (setrlimit(RLIMIT_FSIZE, &fsize) != 0)
				_exit(126);
		}
		// Zero means no limit; core dumps are turned off with it, so a crash under the limit
		// writes no core file.
		if (opt.address_space != 0) {
			const rlimit as{opt.address_space, opt.address_space};
			const rlimit core{0, 0};
			if (setrlimit(RLIMIT_AS, &as) != 0 ||
			    setrlimit(RLIMIT_CORE, &core) != 0)
				_exit(126);
		}
		// A test run in the background of a shell would pass on
		// SIGINT ignored, and a runner may hold or ignore others;
		// dxdy keeps what it is given, so it is given the defaults.
		for (int sig = 1; sig < NSIG; sig++)
			if (sig != SIGKILL && sig != SIGSTOP)
				signal(sig, SIG_DFL);
		// The signal mask survives execve as well, so it is cleared too.
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		// setgroups and setgid must come before setuid, since after setuid the process may no
		// longer change its groups; without root the program runs as the current user.
		if (opt.unprivileged && geteuid() == 0 &&
		    (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
		     setuid(nobody) != 0))
			_exit(126);
		execve(argv[0], argv.data(), envp.data());
		_exit(127);
	}
	// The parent drops its write end so that only the child holds the broken pipe.
	close(pipe_fds[1]);
	if (opt.chunk != 0) {
		// This stays ignored in the test process after run returns, and a failed write then
		// returns an error instead of killing the tests.
		signal(SIGPIPE, SIG_IGN); // dxdy may stop reading early
		// One write at a time, each read by dxdy before the
		// next is made: the pipe never holds more than one.
		close(feed[0]);
		// Example: a 10-byte model with chunk 4 writes 4, 4 and 2 bytes; during runs once after
		// the first chunk is read, and the feed is closed right after the last. A model no longer
		// than one chunk closes the feed before during runs; an empty model sends end of file at
		// once and during never runs.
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
	// The whole text is written even if it exceeds what the terminal buffers, since write then
	// blocks until dxdy reads; partial writes are continued.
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

	// exit_code is set only on a normal exit and signal only when a signal killed the child.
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
	// Streams that were not captured leave no file, so they read as empty; removing both keeps the
	// next run on this sandbox from seeing stale output.
	o.out = slurp(out_path);
	o.err = slurp(err_path);
	fs::remove(out_path);
	fs::remove(err_path);
	return o;
}

// A nullopt argument expects the file to be absent.
void expect_files(const Sandbox &box, const Content &dxf, const Content &dyf,
		  const Content &obj)
{
	EXPECT_EQ(box.get("dxf.txt"), dxf);
	EXPECT_EQ(box.get("dyf.txt"), dyf);
	EXPECT_EQ(box.get("obj.txt"), obj);
}

// A trailing newline adds no empty last line; "a\n\nb" gives "a", "", "b".
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Zero-pads i mod 1000 to three digits: key(7) is "007", key(1234) is "234".
std::string key(std::size_t i)
{
	std::string k = std::to_string(i % 1000);
	return std::string(3 - k.size(), '0') + k;
}

// Fixes each variable with a bounds line; z keeps the objective and constraint non-empty whatever
// vars holds.
std::string fixed_model(const std::vector<Fixed> &vars)
{
	std::string m = "minimize\nobj: z\nsubject to\nc: z >= 0\nbounds\n";
	for (const Fixed &v : vars)
		m += v.name + " = " + v.value + "\n";
	return m + "end\n";
}

// For i = 1234 the names are dx_234_001 and dy_234_001, which stay distinct for each below one
// million.
std::string two_families(std::size_t each)
{
	std::vector<Fixed> vars;
	for (std::size_t i = 0; i < each; i++)
		vars.push_back({"dx_" + key(i) + "_" + key(i / 1000), "1"});
	for (std::size_t i = 0; i < each; i++)
		vars.push_back({"dy_" + key(i) + "_" + key(i / 1000), "2"});
	return fixed_model(vars);
}

// Optimal cost is 10*1 + 0*3 + 5*2 + 15*1 = 35, matching transport_obj.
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

const std::vector<std::string> three_names = {"dxf.txt", "dyf.txt", "obj.txt"};

void put_old_files(const Sandbox &box)
{
	for (const char *f : {"dxf.txt", "dyf.txt", "obj.txt"})
		box.put(f, "old\n");
}

namespace {

// Empty when the shell command succeeds, or else the first line that it
// wrote, or its status.
std::string why_not(const std::string &command)
{
	// Stderr is merged so a refusal's message becomes the reason; output is kept only up to its
	// first line.
	FILE *out = popen((command + " 2>&1").c_str(), "r");
	if (out == nullptr)
		return "popen: " + std::string(std::strerror(errno));
	std::string said;
	char buf[256];
	while (std::fgets(buf, sizeof buf, out) != nullptr)
		said += buf;
	const int status = pclose(out);
	if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return {};
	said = said.substr(0, said.find('\n'));
	return said.empty() ? "status " + std::to_string(status) : said;
}

} // namespace

// Returns nullptr when strace can be used, otherwise a reason; sanitized is checked on every call,
// while the probe below runs once per process.
const char *no_strace()
{
	if (sanitized)
		return "the sanitizers' own calls would be failed too";
	if (!fs::exists(STRACE_PATH))
		return "no strace (Debian package strace)";
	// Tracing may be refused (a container without ptrace): strace must
	// run a shell whose chdir it fails.
	static const std::string refused = [] {
		// The shell exits 0 only if its cd fails, that is, if strace could both trace it and
		// inject the error.
		const std::string why = why_not(std::string(STRACE_PATH) +
						" -qq -o /dev/null -e inject=chdir:error=ENOENT "
						"sh -c 'cd / 2>/dev/null && exit 1 || exit 0'");
		return why.empty() ? why : "strace cannot fail system calls here: " + why;
	}();
	return refused.empty() ? nullptr : refused.c_str();
}

// Root is checked on every call; the namespace probe runs once and its result is kept.
const char *no_mount_namespace()
{
	if (geteuid() != 0)
		return "needs root to mount";
	static const std::string refused = [] {
		const std::string why = why_not("unshare -m --propagation private true");
		return why.empty() ? why : "no private mount namespace here: " + why;
	}();
	return refused.empty() ? nullptr : refused.c_str();
}

void skipped_part(const std::string &what, const std::string &why)
{
	std::cout << "[ skipped  ] " << what << ": " << why << "\n";
}

Traced traced_run(const Sandbox &box, const std::string &model, const std::string &filter)
{
	// The trace is written beside the work directory, so it never shows up in names().
	const std::string trace = (box.work() / ".." / "trace").string();
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", trace, "-e", filter};
	const int exit_code = box.run(model, opt).exit_code;
	return {exit_code, slurp(trace)};
}

// A probe run under the same options traces openat; with -qq each trace line is one call, so n
// counts calls. If the third call used O_TMPFILE, the returned wrapper fails just that third
// openat with EOPNOTSUPP. This relies on runs opening files in the same order; an empty result
// means strace is unusable, the probe failed or no O_TMPFILE open was seen.
std::vector<std::string> refusing_tmpfile(const Options &like, const std::string &trace)
{
	if (no_strace())
		return {};
	Sandbox box;
	const std::string probe = (box.work() / ".." / "probe").string();
	Options opt = like;
	opt.wrapper.insert(opt.wrapper.end(),
			   {STRACE_PATH, "-qq", "-o", probe, "-e", "trace=openat"});
	if (box.run(transport, opt).exit_code != 0)
		return {};
	int n = 0;
	for (const std::string &line : lines_of(slurp(probe))) {
		n++;
		if (line.find("O_TMPFILE") != std::string::npos) {
			std::vector<std::string> words = like.wrapper;
			words.insert(words.end(),
				     {STRACE_PATH, "-qq", "-o", trace, "-e",
				      "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(n)});
			return words;
		}
	}
	return {};
}

// Mounts over the work directory so dxdy's files go to the FUSE filesystem; the fat image and
// bindfs's backing directory sit beside it. why_not_ is set when requirements are missing or
// mounting fails.
FuseMount::FuseMount(const Sandbox &box, Kind kind) : dir_(box.work().string())
{
	const bool fat = kind == Kind::fat;
	if (geteuid() != 0 || !fs::exists("/dev/fuse") ||
	    !fs::exists(fat ? "/usr/bin/fusefat" : "/usr/bin/bindfs") ||
	    (fat && !fs::exists("/usr/sbin/mkfs.fat"))) {
		why_not_ = fat ? "needs root, /dev/fuse, mkfs.fat and fusefat (Debian packages "
				 "dosfstools, fusefat)"
			       : "needs root, /dev/fuse and bindfs (Debian packages bindfs, fuse3)";
		return;
	}
	const fs::path beside = box.work() / "..";
	std::string mount;
	if (fat) {
		const std::string image = (beside / "fat.img").string();
		mount = "/usr/sbin/mkfs.fat -C " + image + " 2048 >/dev/null && /usr/bin/fusefat -o rw+ " +
			image + " " + dir_ + " >/dev/null 2>&1";
	} else {
		fs::create_directory(beside / "real");
		mount = "/usr/bin/bindfs " + (beside / "real").string() + " " + dir_;
	}
	if (std::system(mount.c_str()) != 0) {
		why_not_ = fat ? "fusefat could not mount" : "bindfs could not mount";
		dir_.clear();
	}
}

// Unmounts only when mounting succeeded; ADD_FAILURE records a failure without returning, as a
// destructor cannot use ASSERT.
FuseMount::~FuseMount()
{
	if (why_not_ == nullptr && std::system(("/usr/bin/umount " + dir_).c_str()) != 0)
		ADD_FAILURE() << "could not unmount " << dir_;
}
