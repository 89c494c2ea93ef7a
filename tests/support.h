// SPDX-License-Identifier: GPL-3.0-or-later
//
// What the black-box tests share. Each test runs the built dxdy in a fresh
// directory with a small model on standard input, then checks the exit
// status, standard error and the result files byte for byte: here are that
// directory, the models more than one concern runs, and strace's view.

#ifndef DXDY_TESTS_SUPPORT_H
#define DXDY_TESTS_SUPPORT_H

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

// A file's whole content.
std::string slurp(const fs::path &p);
// Writes text as a file's whole content.
void spill(const fs::path &p, const std::string &text);
// Opens path on descriptor fd, in a child about to run a program; the
// child ends with status 126 when it cannot.
void redirect(int fd, const char *path, int flags);

using Content = std::optional<std::string>; // nothing: no such file

#ifdef DXDY_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

inline constexpr uid_t nobody = 65534;

// A scratch directory: the model, the captured streams and the working
// directory "work" in which dxdy writes its files.
class Sandbox {
public:
	Sandbox();
	~Sandbox();
	Sandbox(const Sandbox &) = delete;
	Sandbox &operator=(const Sandbox &) = delete;

	fs::path work() const { return root_ / "work"; }

	void put(const std::string &name, const std::string &text) const
	{
		spill(work() / name, text);
	}

	// Every name in the working directory, sorted.
	std::vector<std::string> names() const;

	// A result file's content, or nothing when it does not exist.
	Content get(const std::string &name) const;

	Outcome run(const std::string &model, const Options &opt = {}) const;

private:
	fs::path root_;
};

// The three result files, as a run should have left them.
void expect_files(const Sandbox &box, const Content &dxf, const Content &dyf,
		  const Content &obj);

std::vector<std::string> lines_of(const std::string &text);

// Every variable fixed by a bound, so its value is the bound itself; the
// variables are named first in the bounds section, in the order given.
struct Fixed {
	std::string name;
	std::string value;
};

// A three-character key: 000, 001, ...
std::string key(std::size_t i);

std::string fixed_model(const std::vector<Fixed> &vars);

// 20,000 members of each family, so that each family file takes several
// writes; dx first, so that dxf.txt's blocks fill first.
std::string two_families(std::size_t each);

// Two plants supply two customers. Costs make the optimum unique: plant 2
// serves C02 (15) and the rest of C01 (5), plant 1 ships 10 to C01, and
// plant 2 keeps 5 units idle. Total cost 10 + 10 + 15 = 35.
extern const std::string transport;
extern const std::string transport_dxf;
extern const std::string transport_dyf;
extern const std::string transport_obj;

// One member name of each family too short to hold its keys.
extern const std::string short_names;
extern const std::string short_names_dxf;
extern const std::string short_names_err;

extern const std::vector<std::string> three_names; // the result names, sorted

// "old\n" under each result name, as an earlier run might have left.
void put_old_files(const Sandbox &box);

// Why system calls cannot be watched or made to fail with strace here, or
// nullptr when they can.
const char *no_strace();

// Why a private mount namespace, to mount in during a run, cannot be made
// here (not root; a chroot or container where unshare cannot make the
// mounts private), or nullptr when it can.
const char *no_mount_namespace();

// Says that part of a test was left out here, and why, while its other
// parts run: one "[ skipped  ] WHAT: WHY" line, which make test lists at
// the end with the tests that skipped as a whole.
void skipped_part(const std::string &what, const std::string &why);

// A run of model in box under strace, and what strace showed of the calls
// that filter names ("trace=write").
struct Traced {
	int exit_code;
	std::string calls;
};

Traced traced_run(const Sandbox &box, const std::string &model, const std::string &filter);

// The words that run dxdy as like runs it, under strace, with the first
// O_TMPFILE refused as a file system without it refuses it, so that the
// results are written to named temporaries; strace writes what it sees to
// trace. Empty when that cannot be done here.
std::vector<std::string> refusing_tmpfile(const Options &like = {},
					  const std::string &trace = "/dev/null");

// A FUSE file system mounted on box's working directory while this lives:
// bindfs of a directory beside it, or fusefat of a FAT image there. Such
// a file system takes no O_TMPFILE and cannot swap two names; FAT gives no
// file a second name either.
class FuseMount {
public:
	enum class Kind { bindfs, fat };
	FuseMount(const Sandbox &box, Kind kind);
	~FuseMount();
	FuseMount(const FuseMount &) = delete;
	FuseMount &operator=(const FuseMount &) = delete;

	// Why it could not be mounted here, or nullptr when it is.
	const char *why_not() const { return why_not_; }

private:
	std::string dir_;
	const char *why_not_ = nullptr;
};

#endif
