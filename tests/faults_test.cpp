// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of runs in which something fails: allocations, system
// calls, limits and signals, each in turn, and what is left after.

#include "support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Faults, FatalGlpkErrorExitsOneWithoutCoreOrFiles)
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

TEST(Faults, DataThatCannotReachTheDiskFailsTheRunAndKeepsEarlierResults)
{
	// The results' data goes to the disk before any name changes: where
	// it cannot, the earlier results must stay, as a power cut after
	// the change would find the new names without their data.
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	Sandbox box;
	const Traced t = traced_run(box, transport, "trace=sync_file_range");
	ASSERT_EQ(t.exit_code, 0);
	const std::vector<std::string> calls = lines_of(t.calls);
	ASSERT_EQ(calls.size(), 6u) << t.calls; // each file started, then each waited for
	const char *names[] = {"dxf.txt", "dyf.txt", "obj.txt"};
	Options opt;
	for (std::size_t n = 1; n <= calls.size(); n++) {
		SCOPED_TRACE(::testing::Message() << "sync_file_range " << n);
		put_old_files(box);
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e", "trace=sync_file_range",
			       "-e", "inject=sync_file_range:error=EIO:when=" + std::to_string(n)};
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, std::string("dxdy: ") + names[(n - 1) % 3] + ": Input/output error\n");
		expect_clean_end(box, o);
	}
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

TEST(Faults, NameFoundTakenIsChosenOrLookedAtAgain)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// The first link is refused as if its name were taken: beside the
	// earlier results, the hidden name that a new file is given (another
	// is tried); in a fresh directory, the result name itself, which was
	// not there a moment ago (it is looked at again).
	for (const bool fresh : {false, true}) {
		SCOPED_TRACE(fresh ? "a result name, in a fresh directory" : "a hidden name");
		Sandbox box;
		if (!fresh)
			put_old_files(box);
		Options opt;
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e",
			       "inject=linkat:error=EEXIST:when=1"};
		Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
		EXPECT_EQ(box.names(), three_names);
	}
}

TEST(Faults, FileAtATemporaryNameIsNeverWrittenThrough)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	if (sanitized || !fs::exists("/usr/bin/setarch"))
		GTEST_SKIP() << "needs setarch (Debian package util-linux) and a build without "
				"sanitizers";
	// With the clock stopped and the address space laid out alike, a
	// run names its temporaries as the run before did. A link planted at
	// such a name is found taken, as any file there must be: never
	// written through, nor renamed over dxf.txt.
	Sandbox box;
	const std::string trace = (box.work() / ".." / "trace").string();
	Options opt;
	opt.program = DXDY_DYNAMIC_PATH;
	opt.env = {std::string("LD_PRELOAD=") + STOPCLOCK_PATH};
	opt.wrapper = {"/usr/bin/setarch", "-R"};
	opt.wrapper = refusing_tmpfile(opt, trace);
	ASSERT_FALSE(opt.wrapper.empty());
	const auto hidden_name = [&] {
		const std::string calls = slurp(trace);
		const std::size_t at = calls.find("\".dxf.txt.");
		return at == std::string::npos
			   ? std::string()
			   : calls.substr(at + 1, calls.find('"', at + 1) - at - 1);
	};
	put_old_files(box);
	ASSERT_EQ(box.run(transport, opt).exit_code, 0);
	const std::string planted = hidden_name();
	ASSERT_NE(planted, "");

	put_old_files(box);
	const fs::path victim = box.work() / ".." / "victim.txt";
	spill(victim, "victim\n");
	fs::create_symlink("../victim.txt", box.work() / planted);
	const Outcome o = box.run(transport, opt);
	ASSERT_EQ(hidden_name(), planted) << "the run chose another name first";
	EXPECT_EQ(o.exit_code, 0) << o.err;
	EXPECT_EQ(slurp(victim), "victim\n");
	EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box.work() / "dxf.txt")));
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.work() / planted)));
}

TEST(Faults, FileSizeLimitFailsTheRunAndKeepsEarlierResults)
{
	const std::string model = two_families(20000);
	const std::size_t dxf_size = 20000 * std::string("000 000 1.000000\n").size();
	struct Case {
		const char *what;
		rlim_t limit;
		bool said; // standard error is a file too, under the same limit
		bool second_names = false; // each file has one: written in place
	};
	const Case cases[] = {
	    {"no byte", 0, false},
	    {"100 blocks", 100 * 512, true},
	    // Past the last block's start: its write is cut short, and the
	    // rest must still be written, or the failure said.
	    {"one byte short", dxf_size - 1, true},
	    // Written in place, cut short: its earlier content is put back.
	    {"100 blocks, every name written in place", 100 * 512, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		put_old_files(box);
		for (const std::string &f : three_names)
			if (c.second_names)
				fs::create_hard_link(box.work() / f, box.work() / ".." / f);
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
	int fd; // the first argument, when it is a number and not a directory or a handle
};

std::vector<Call> calls_in(const std::string &trace)
{
	std::vector<Call> calls;
	std::map<std::string, int> seen;
	std::vector<int> directories; // open descriptors of directories and handles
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
		// A handle (O_PATH) is no file's content either: its close
		// cannot lose anything written.
		if (name == "openat" &&
		    (line.find("O_DIRECTORY") != std::string::npos ||
		     line.find("O_PATH") != std::string::npos) &&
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

TEST(Faults, UndoThatFailsKeepsTheEarlierFileUnderItsHiddenName)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// obj.txt cannot be put in place, and then dyf.txt cannot be put
	// back: dyf.txt holds the new file, and the earlier one is kept under
	// the hidden name that the message gives. Where names are swapped,
	// and where they cannot be (NFS, FUSE) and the earlier file keeps a
	// second name.
	struct Case {
		const char *what;
		std::vector<std::string> inject;
	};
	const Case cases[] = {
	    {"swapped", {"-e", "inject=renameat2:error=EIO:when=3..4"}},
	    {"kept by a second name",
	     {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=rename:error=EIO:when=3..4"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		put_old_files(box);
		Options opt;
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null"};
		opt.wrapper.insert(opt.wrapper.end(), c.inject.begin(), c.inject.end());
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.exit_code, 1);
		const std::string kept = "; it is kept as ";
		const std::size_t at = o.err.find(kept);
		ASSERT_NE(at, std::string::npos) << o.err;
		const std::string hidden = o.err.substr(at + kept.size(),
							o.err.size() - at - kept.size() - 1);
		EXPECT_EQ(o.err, "dxdy: obj.txt: Input/output error\n"
				 "dxdy: dyf.txt: the earlier file could not be put back "
				 "(Input/output error)" +
				     kept + hidden + "\n");
		expect_files(box, "old\n", transport_dyf, "old\n");
		EXPECT_EQ(box.get(hidden), "old\n") << hidden;
		EXPECT_EQ(box.names(), (std::vector<std::string>{hidden, "dxf.txt", "dyf.txt",
								  "obj.txt"}));
	}
}

TEST(Faults, SignalIgnoredWhenTheRunBeganStaysIgnored)
{
	// nohup, with the results written to named temporaries (NFS), and
	// SIGHUP at every write: the run finishes as if it had none.
	const std::vector<std::string> named = refusing_tmpfile();
	if (named.empty())
		GTEST_SKIP() << (no_strace() ? no_strace() : "O_TMPFILE could not be refused");
	Sandbox box;
	put_old_files(box);
	Options opt;
	opt.wrapper = {"/usr/bin/nohup"};
	opt.wrapper.insert(opt.wrapper.end(), named.begin(), named.end());
	opt.wrapper.insert(opt.wrapper.end(), {"-e", "inject=write:signal=HUP"});
	const Outcome o = box.run(transport, opt);
	EXPECT_EQ(o.signal, 0);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_EQ(box.names(), three_names);
}

TEST(Faults, EverySignalThatWouldEndTheRunWaitsUntilTheSetIsInPlace)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// Every signal whose default action ends the process, sent while the
	// set is put in place (between two swaps, and before the replaced
	// files are removed): the run ends by it only once every name holds
	// its new file, with nothing hidden left. Sent while a result file is
	// written, it ends the run at once, every name as it was; the named
	// temporaries of a file system without O_TMPFILE are removed first.
	struct Signal {
		int number;
		const char *name;
	};
	const Signal signals[] = {
	    {SIGHUP, "HUP"},         {SIGINT, "INT"},       {SIGQUIT, "QUIT"},
	    {SIGTRAP, "TRAP"},       {SIGUSR1, "USR1"},     {SIGUSR2, "USR2"},
	    {SIGALRM, "ALRM"},       {SIGTERM, "TERM"},     {SIGSTKFLT, "STKFLT"},
	    {SIGXCPU, "XCPU"},       {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"},
	    {SIGIO, "IO"},           {SIGPWR, "PWR"},       {SIGRTMIN, "RTMIN"},
	    {SIGRTMAX, "RTMAX"},
	};
	// The signals that dump core would leave a core file beside the
	// results.
	rlimit core{};
	ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
	const rlimit no_core{0, core.rlim_max};
	ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
	Sandbox box;
	const std::string trace = (box.work() / ".." / "trace").string();
	for (const bool named : {false, true}) {
		SCOPED_TRACE(named ? "named temporaries" : "unnamed files");
		std::vector<std::string> base = {STRACE_PATH, "-qq", "-o", trace};
		if (named)
			base = refusing_tmpfile({}, trace);
		ASSERT_FALSE(base.empty());
		put_old_files(box);
		Options opt;
		opt.wrapper = base;
		ASSERT_EQ(box.run(transport, opt).exit_code, 0);
		int write_nth = 0; // the first write of a result file
		for (const Call &c : calls_in(slurp(trace)))
			if (c.name == "write" && c.fd > 2) {
				write_nth = c.nth;
				break;
			}
		ASSERT_GT(write_nth, 0);
		const std::pair<std::string, bool> points[] = {
		    {"write:when=" + std::to_string(write_nth), false},
		    {"renameat2:when=2", true},
		    {"unlink:when=1", true},
		};
		for (const auto &[point, in_place] : points)
			for (const Signal &sig : signals) {
				const std::string inject = "inject=" + point.substr(0, point.find(':')) +
							   ":signal=" + std::to_string(sig.number) +
							   point.substr(point.find(':'));
				SCOPED_TRACE(std::string("SIG") + sig.name + " at " + inject);
				put_old_files(box);
				opt.wrapper = base;
				opt.wrapper.insert(opt.wrapper.end(), {"-e", inject});
				const Outcome o = box.run(transport, opt);
				EXPECT_EQ(o.signal, sig.number) << o.exit_code << " " << o.err;
				if (in_place)
					expect_files(box, transport_dxf, transport_dyf, transport_obj);
				else
					expect_files(box, "old\n", "old\n", "old\n");
				EXPECT_EQ(box.names(), three_names);
				for (const std::string &n : box.names())
					if (n[0] == '.')
						fs::remove(box.work() / n);
			}
	}
	ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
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
