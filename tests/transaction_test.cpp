// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the set put in place together: runs at once in one
// directory, failures after the solve, links and FIFOs met there.

#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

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
	// run succeeds, and the three names always hold one run's set. On
	// FUSE, as on NFS, a name cannot be swapped: the earlier file keeps
	// a second, hidden name for a moment, which no other run's look may
	// take for a user's hard link.
	// Through a link, dxf.txt's file is written in place at its turn in
	// the set, under the same lock: never garbled, never of another set.
	struct Case {
		bool fuse;
		int runs, rounds;
		bool link = false; // dxf.txt a link to ../out.txt
	};
	for (const Case c : {Case{false, 2, 250}, Case{false, 4, 75}, Case{true, 2, 40},
			     Case{true, 8, 25}, Case{false, 2, 100, true}, Case{false, 8, 25, true}}) {
		Sandbox box;
		const std::optional<FuseMount> fuse =
		    c.fuse ? std::optional<FuseMount>(std::in_place, box, FuseMount::Kind::bindfs)
			   : std::nullopt;
		const char *where = c.fuse ? " on bindfs" : c.link ? " through a link" : "";
		const fs::path out = box.work() / ".." / "out.txt";
		if (c.link) {
			spill(out, "");
			fs::create_symlink("../out.txt", box.work() / "dxf.txt");
		}
		if (fuse && fuse->why_not() != nullptr) {
			skipped_part(std::to_string(c.runs) + " runs at once" + where, fuse->why_not());
			continue;
		}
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
			const Content x = c.link ? slurp(out) : box.get("dxf.txt"),
				      y = box.get("dyf.txt"), z = box.get("obj.txt");
			// "001 001 " before each family line's value
			mixed += !(x && y && z && x->size() > 8 && x->substr(8) == *z &&
				   y->substr(std::min<std::size_t>(8, y->size())) == *z);
		}
		std::cout << "[ together ] " << c.runs << " runs at once" << where << ": " << mixed
			  << " of " << c.rounds << " rounds ended with a mixed set, " << failed
			  << " runs failed\n";
		EXPECT_EQ(mixed, 0) << c.runs << " runs" << where;
		EXPECT_EQ(failed, 0) << c.runs << " runs" << where;
		EXPECT_EQ(box.names(), three_names);
		EXPECT_EQ(fs::is_symlink(fs::symlink_status(box.work() / "dxf.txt")), c.link);
	}
}

TEST(Transaction, FailureAfterTheSolveLeavesEveryReplacedNameAsItWas)
{
	constexpr uid_t other = 65533; // a second user; no account needed
	// Why the cases that mount in a private namespace, or act as another
	// user, cannot run here; nullptr when they can.
	const char *const mounts = no_mount_namespace();
	const char *const users = geteuid() == 0 ? nullptr : "needs root to be another user";
	struct Case {
		const char *what;
		const char *cannot; // mounts, users or nullptr
		std::function<void(const Sandbox &)> make;
		std::vector<std::string> wrapper; // a shell that runs "$0"
		bool unprivileged;
		uid_t by; // who changes the directory during the solve, if not us
		std::function<bool(const fs::path &work)> during;
		const char *err;
		std::vector<std::string> kept; // names that must still read "old\n"
		bool read;                     // whether the model is read at all
		std::vector<std::string> names = three_names; // in the directory after
	};
	const auto old_files = [](const Sandbox &box) { put_old_files(box); };
	const std::vector<std::string> in_namespace = {"/usr/bin/unshare", "-m", "--propagation",
						       "private", "sh", "-c"};
	const Case cases[] = {
	    {"dyf.txt a mount point", mounts, old_files,
	     {"mount --bind ../bound.txt dyf.txt && exec \"$0\""}, false, 0, nullptr,
	     "dxdy: dyf.txt: Device or resource busy\n", three_names, true},
	    {"obj.txt a link into a directory that does not exist", nullptr,
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     box.put("dyf.txt", "old\n");
		     fs::create_symlink("../no-such-dir/obj.txt", box.work() / "obj.txt");
	     },
	     {}, false, 0, nullptr, "dxdy: obj.txt: No such file or directory\n",
	     {"dxf.txt", "dyf.txt"}, false},
	    {"obj.txt a link into a full file system", mounts,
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
	    {"another user's dyf.txt made during the solve, in a sticky directory", users,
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
	    {"dxf.txt made a directory during the solve", nullptr, old_files, {}, false, 0,
	     [](const fs::path &work) {
		     return unlink((work / "dxf.txt").c_str()) == 0 &&
			    mkdir((work / "dxf.txt").c_str(), 0755) == 0;
	     },
	     "dxdy: dxf.txt: Is a directory\n", {"dyf.txt", "obj.txt"}, true},
	    // A name written in place gets its earlier content back when a
	    // later name fails, whether it was written or not.
	    {"dxf.txt a link to a file, obj.txt made a directory during the solve", nullptr,
	     [](const Sandbox &box) {
		     box.put("dyf.txt", "old\n");
		     spill(box.work() / ".." / "t.txt", "old\n");
		     fs::create_symlink("../t.txt", box.work() / "dxf.txt");
	     },
	     {}, false, 0,
	     [](const fs::path &work) { return mkdir((work / "obj.txt").c_str(), 0755) == 0; },
	     "dxdy: obj.txt: Is a directory\n", {"dyf.txt", "../t.txt"}, true},
	    {"dxf.txt with a second name, dyf.txt a mount point", mounts,
	     [](const Sandbox &box) {
		     put_old_files(box);
		     fs::create_hard_link(box.work() / "dxf.txt", box.work() / ".." / "keep.txt");
	     },
	     {"mount --bind ../bound.txt dyf.txt && exec \"$0\""}, false, 0, nullptr,
	     "dxdy: dyf.txt: Device or resource busy\n",
	     {"dxf.txt", "dyf.txt", "obj.txt", "../keep.txt"}, true},
	    // The file made at the end of dxf.txt's link is removed through
	    // the handle of its directory: never by a path, which by then
	    // leads into another directory.
	    {"dxf.txt a link to a file made by the run, its directory swapped during the solve",
	     nullptr,
	     [](const Sandbox &box) {
		     box.put("dyf.txt", "old\n");
		     fs::create_directory(box.work() / "sub");
		     fs::create_directory(box.work() / ".." / "victim");
		     spill(box.work() / ".." / "victim" / "made.txt", "old\n");
		     fs::create_symlink("sub/made.txt", box.work() / "dxf.txt");
	     },
	     {}, false, 0,
	     [](const fs::path &work) {
		     return rename((work / "sub").c_str(), (work / "sub.old").c_str()) == 0 &&
			    symlink("../victim", (work / "sub").c_str()) == 0 &&
			    mkdir((work / "obj.txt").c_str(), 0755) == 0;
	     },
	     "dxdy: obj.txt: Is a directory\n", {"dyf.txt", "../victim/made.txt"}, true,
	     {"dxf.txt", "dyf.txt", "obj.txt", "sub", "sub.old"}},
	    // The names already placed are taken back, though none was there.
	    {"obj.txt made a directory during the solve, in a fresh directory", nullptr,
	     [](const Sandbox &) {}, {}, false, 0,
	     [](const fs::path &work) { return mkdir((work / "obj.txt").c_str(), 0755) == 0; },
	     "dxdy: obj.txt: Is a directory\n", {}, true, {"obj.txt"}},
	};
	int broken = 0, tried = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.cannot != nullptr) {
			skipped_part(c.what, c.cannot);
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
		EXPECT_EQ(box.names(), c.names);
		EXPECT_EQ(slurp(box.work() / ".." / "bound.txt"), "bound\n");
		if (fs::exists(box.work() / "sub.old")) {
			EXPECT_TRUE(fs::is_empty(box.work() / "sub.old")) << "the made file stayed";
		}
		if (c.by != 0) {
			EXPECT_EQ(box.get("dyf.txt"), "theirs\n");
		}
	}
	std::cout << "[ failures ] " << broken << " of " << tried
		  << " failures after the solve changed a replaced name\n";
}

TEST(Transaction, NameChangedByAnotherUserDuringTheSolveIsNeverWrittenThrough)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run as two users";
	// User A (nobody) runs dxdy in a shared directory; during the solve,
	// user B puts something else at dxf.txt: a link to a file of A's that
	// B may not write, or a FIFO that nobody reads. dxdy writes only what
	// its look approved, and never waits for what came instead.
	constexpr uid_t other = 65533;
	const auto to_mine = [](const fs::path &dxf) {
		return symlink("../mine.txt", dxf.c_str()) == 0;
	};
	const auto repoint = [](const fs::path &dxf) {
		return unlink(dxf.c_str()) == 0 && symlink("../mine.txt", dxf.c_str()) == 0;
	};
	const auto fifo = [](const fs::path &dxf) {
		return unlink(dxf.c_str()) == 0 && mkfifo(dxf.c_str(), 0666) == 0 &&
		       chmod(dxf.c_str(), 0666) == 0; // for A to open, whatever the umask
	};
	struct Case {
		const char *what;
		fs::perms dir;
		const char *earlier; // A's dxf.txt: a file, a FIFO ("fifo"), or a link to this
		bool second_name;    // the file has a second name: written in place
		std::function<bool(const fs::path &dxf)> change; // what B does
		int status;
		const char *err;
		std::vector<std::string> names; // left in the directory, where not the three
	};
	const std::vector<std::string> dxf_only = {"dxf.txt"};
	const Case cases[] = {
	    {"sticky directory", fs::perms(01777), nullptr, false, to_mine, 1,
	     "dxdy: dxf.txt: Operation not permitted\n", dxf_only},
	    {"world-writable directory", fs::perms(0777), "", false, repoint, 0, "", three_names},
	    {"world-writable directory, dxf.txt written in place", fs::perms(0777), "", true,
	     repoint, 1,
	     "dxdy: dxf.txt: a symbolic link was made in its place during the solve; not followed\n",
	     dxf_only},
	    // What the look found, through the handle of its directory: the
	    // link, re-pointed since, is never followed again.
	    {"A's link to a file yet to be made, re-pointed", fs::perms(0777), "new.txt", false,
	     repoint, 0, "", {"dxf.txt", "dyf.txt", "new.txt", "obj.txt"}},
	    {"A's link to A's file, re-pointed", fs::perms(0777), "ours.txt", false, repoint, 0, "",
	     {"dxf.txt", "dyf.txt", "obj.txt", "ours.txt"}},
	    // O_EXCL: what B made at the missing end of A's link is never
	    // written, nor followed.
	    {"A's link to a file yet to be made, which B makes a link", fs::perms(0777), "new.txt",
	     false,
	     [](const fs::path &dxf) {
		     return symlink("../mine.txt", (dxf.parent_path() / "new.txt").c_str()) == 0;
	     },
	     1, "dxdy: dxf.txt: new.txt was made by another during the solve; not written\n",
	     {"dxf.txt", "new.txt"}},
	    // A FIFO that the look did not find is never waited for.
	    {"A's FIFO, swapped for B's", fs::perms(0777), "fifo", false, fifo, 1,
	     "dxdy: dxf.txt: another file was put in its place during the solve; not written\n",
	     dxf_only},
	    {"dxf.txt written in place, made a FIFO", fs::perms(0777), "", true, fifo, 1,
	     "dxdy: dxf.txt: another file was put in its place during the solve; not written\n",
	     dxf_only},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		const fs::path mine = box.work() / ".." / "mine.txt";
		const fs::path dxf = box.work() / "dxf.txt";
		spill(mine, "A's own\n");
		ASSERT_EQ(chown(mine.c_str(), nobody, nobody), 0);
		fs::permissions(mine, fs::perms(0644));
		if (c.earlier != nullptr && std::string_view(c.earlier) == "fifo") {
			ASSERT_EQ(mkfifo(dxf.c_str(), 0644), 0);
		} else if (c.earlier != nullptr && c.earlier[0] != '\0') {
			if (std::string_view(c.earlier) == "ours.txt")
				box.put(c.earlier, "old\n");
			fs::create_symlink(c.earlier, dxf);
		} else if (c.earlier != nullptr) {
			box.put("dxf.txt", "old\n");
			if (c.second_name)
				fs::create_hard_link(dxf, box.work() / ".." / "keep.txt");
		}
		for (const std::string &n : box.names())
			ASSERT_EQ(lchown((box.work() / n).c_str(), nobody, nobody), 0);
		fs::permissions(box.work(), c.dir);
		Options opt;
		opt.unprivileged = true;
		opt.chunk = 64;
		// A run that waits at the FIFO is ended, and shows as 137.
		opt.wrapper = {"/usr/bin/timeout", "-s", "KILL", "20"};
		opt.during = [&](pid_t) { as_user(other, [&] { return c.change(dxf); }); };
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(slurp(mine), "A's own\n") << "another's link was followed";
		EXPECT_EQ(o.exit_code, c.status);
		EXPECT_EQ(o.err, c.err);
		EXPECT_EQ(box.names(), c.names);
		if (c.status == 0 && c.earlier != nullptr && c.earlier[0] != '\0') {
			EXPECT_EQ(slurp(box.work() / c.earlier), transport_dxf);
		} else if (c.status == 0) {
			EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dxf)));
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
		}
		if (c.second_name) {
			EXPECT_EQ(slurp(box.work() / ".." / "keep.txt"), "old\n");
		}
	}
}

TEST(Transaction, DirectoryLockedByAnotherProcessFailsTheRunWithinSeconds)
{
	// Another process holds the directory's lock and keeps it: the run
	// gives up after a few seconds, with the earlier files as they were.
	// The look takes the lock too, where a file has a second name.
	struct Case {
		const char *what;
		bool second_name;
		bool read; // whether the model is read before the wait
	};
	for (const Case c : {Case{"putting the set in place", false, true},
			     Case{"looking at a file with a second name", true, false}}) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		put_old_files(box);
		if (c.second_name)
			fs::create_hard_link(box.work() / "dyf.txt", box.work() / ".." / "keep.txt");
		const int held = open(box.work().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		ASSERT_NE(held, -1);
		ASSERT_EQ(flock(held, LOCK_EX), 0);
		const Outcome o = box.run(transport);
		close(held);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, "dxdy: the working directory is locked by another process "
				 "(waited 5 s); no result written\n");
		EXPECT_EQ(o.out.empty(), !c.read) << o.out;
		expect_files(box, "old\n", "old\n", "old\n");
		EXPECT_EQ(box.names(), three_names);
	}
}

TEST(Transaction, LockIsWaitedForFiveSecondsAtMostInAllForARun)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// The look waits for a shared lock (a file with a second name) that
	// another process holds for 3 s; once the look is done, the test
	// takes the lock and keeps it. The set's wait then has only what is
	// left of the run's 5 s: strace's view of the pauses that dxdy asks
	// for adds up to at most 5 s, however slow the machine (a pause
	// lasts at least what it asks for).
	Sandbox box;
	put_old_files(box);
	fs::create_hard_link(box.work() / "dyf.txt", box.work() / ".." / "keep.txt");
	const fs::path work = box.work();
	const auto locked = [&] {
		const int fd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		return fd != -1 && flock(fd, LOCK_EX) == 0 ? fd : -1;
	};
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t holder = fork();
	ASSERT_NE(holder, -1);
	if (holder == 0) {
		const bool held = locked() != -1;
		_exit(write(ready[1], held ? "y" : "n", 1) == 1 && held && sleep(3) == 0 ? 0 : 1);
	}
	close(ready[1]);
	char held = 0;
	ASSERT_EQ(read(ready[0], &held, 1), 1);
	close(ready[0]);
	ASSERT_EQ(held, 'y');
	const std::string trace = (box.work() / ".." / "trace").string();
	Options opt;
	opt.chunk = 64;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", trace, "-e", "trace=nanosleep,clock_nanosleep"};
	int kept = -1;
	opt.during = [&](pid_t) { kept = locked(); };
	const Outcome o = box.run(transport, opt);
	close(kept);
	int status = 0;
	ASSERT_EQ(waitpid(holder, &status, 0), holder);
	EXPECT_EQ(status, 0);
	EXPECT_NE(kept, -1);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: the working directory is locked by another process "
			 "(waited 5 s); no result written\n");
	// dyf.txt, written in place, is not one of the names replaced.
	EXPECT_EQ(box.get("dxf.txt"), "old\n");
	EXPECT_EQ(box.get("obj.txt"), "old\n");
	long asked_us = 0;
	for (const std::string &line : lines_of(slurp(trace))) {
		const std::size_t sec = line.find("tv_sec="), nsec = line.find("tv_nsec=");
		if (sec != std::string::npos && nsec != std::string::npos)
			asked_us += std::stol(line.substr(sec + 7)) * 1000000 +
				    std::stol(line.substr(nsec + 8)) / 1000;
	}
	std::cout << "[ lock     ] pauses asked for: " << asked_us / 1000 << " ms in all\n";
	EXPECT_GT(asked_us, 1000000) << "the look did not wait";
	EXPECT_LE(asked_us, 5000000);
}

TEST(Transaction, LookAtASecondNameDoesNotHoldTheLockThroughTheSolve)
{
	// A run whose look took the lock (shared: dyf.txt has a second name)
	// lets it go before the solve: a second run that puts its set in
	// place during the first one's solve does not wait for it, and each
	// leaves its whole set.
	Sandbox box;
	put_old_files(box);
	fs::create_hard_link(box.work() / "dyf.txt", box.work() / ".." / "keep.txt");
	const fs::path model = box.work() / ".." / "seven.lp";
	spill(model, set_model(7));
	Options opt;
	opt.chunk = 64;
	int second = -1;
	opt.during = [&](pid_t) {
		const pid_t pid = start(box.work(), model);
		int status = 0;
		if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
			second = WEXITSTATUS(status);
		const std::string seven = "001 001 7.000000\n";
		EXPECT_EQ(box.get("dxf.txt"), seven);
		EXPECT_EQ(slurp(box.work() / ".." / "keep.txt"), seven); // written in place
		EXPECT_EQ(box.get("obj.txt"), "7.000000\n");
	};
	const Outcome o = box.run(transport, opt);
	EXPECT_EQ(second, 0) << "the second run waited for the first one's look";
	EXPECT_EQ(o.exit_code, 0) << o.err;
	EXPECT_EQ(box.get("dxf.txt"), transport_dxf);
	EXPECT_EQ(slurp(box.work() / ".." / "keep.txt"), transport_dyf);
	EXPECT_EQ(box.get("obj.txt"), transport_obj);
	EXPECT_EQ(box.names(), three_names);
}

TEST(Transaction, RunsOnAFatFileSystemRenameOverTheNames)
{
	// FAT can neither swap two names nor give a file a second one: each
	// new file is renamed over its name, run after run.
	Sandbox box;
	const FuseMount fat(box, FuseMount::Kind::fat);
	if (fat.why_not() != nullptr)
		GTEST_SKIP() << fat.why_not();
	for (const int k : {0, 7, 0}) {
		SCOPED_TRACE(k == 0 ? "transport" : "the model of sevens");
		const Outcome o = box.run(k == 0 ? transport : set_model(k));
		EXPECT_EQ(o.exit_code, 0) << o.err;
		if (k == 0)
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
		else
			expect_files(box, "001 001 7.000000\n", "001 001 7.000000\n", "7.000000\n");
		EXPECT_EQ(box.names(), three_names);
	}

	// No way back there: a run whose obj.txt cannot be renamed says
	// which names hold its new files.
	if (no_strace() != nullptr)
		return;
	Options opt;
	opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e", "inject=rename:error=EIO:when=3"};
	const Outcome o = box.run(set_model(7), opt);
	EXPECT_EQ(o.exit_code, 1);
	const std::string renamed_over = ": holds this run's file: the earlier one was renamed "
					 "over, as this file system gives no file a second name to "
					 "keep it by\n";
	EXPECT_EQ(o.err, "dxdy: obj.txt: Input/output error\ndxdy: dyf.txt" + renamed_over +
			     "dxdy: dxf.txt" + renamed_over);
	expect_files(box, "001 001 7.000000\n", "001 001 7.000000\n", transport_obj);
	EXPECT_EQ(box.names(), three_names);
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

} // namespace
