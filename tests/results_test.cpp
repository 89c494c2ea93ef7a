// SPDX-License-Identifier: GPL-3.0-or-later
//
// Black-box tests of the result names: what may be written and what is
// refused before the model is read, in place or replaced, and the modes,
// owners and groups the files keep or get.

#include "support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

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

TEST(Files, ResultFileThatCannotBeWrittenFailsTheRun)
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

TEST(Files, ResultFilesThatCannotBeWrittenFailTheRunBeforeTheModelIsRead)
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
	if (geteuid() != 0) {
		skipped_part("another user's file beside a missing name", "needs root");
		return;
	}
	Sandbox mixed;
	mixed.put("dxf.txt", "old\n");
	ASSERT_EQ(chown((mixed.work() / "dxf.txt").c_str(), nobody, nobody), 0);
	fs::permissions(mixed.work(), no_write);
	o = mixed.run(transport, opt);
	EXPECT_EQ(o.exit_code, 1);
	EXPECT_EQ(o.err, "dxdy: dyf.txt: Permission denied\n");
}

TEST(Files, NamesThatLoopOrShareOneFileAreRefusedBeforeTheModelIsRead)
{
	// Two result names for one file would leave one family's lines
	// under both.
	struct Case {
		const char *what;
		std::function<void(const Sandbox &)> make;
		const char *err;
	};
	const char *same = "dxdy: dyf.txt: the same file as dxf.txt; one's lines would take the "
			   "other's place\n";
	const Case cases[] = {
	    {"dxf.txt a link to itself",
	     [](const Sandbox &box) { fs::create_symlink("dxf.txt", box.work() / "dxf.txt"); },
	     "dxdy: dxf.txt: Too many levels of symbolic links\n"},
	    {"dxf.txt a link to dyf.txt",
	     [](const Sandbox &box) {
		     put_old_files(box);
		     fs::remove(box.work() / "dxf.txt");
		     fs::create_symlink("dyf.txt", box.work() / "dxf.txt");
	     },
	     same},
	    {"dxf.txt a link to dyf.txt, which is yet to be made",
	     [](const Sandbox &box) { fs::create_symlink("dyf.txt", box.work() / "dxf.txt"); },
	     same},
	    {"dxf.txt and dyf.txt two names of one file",
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     fs::create_hard_link(box.work() / "dxf.txt", box.work() / "dyf.txt");
	     },
	     same},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		c.make(box);
		const std::vector<std::string> before = box.names();
		const Outcome o = box.run(transport);
		EXPECT_EQ(o.exit_code, 1);
		EXPECT_EQ(o.err, c.err);
		EXPECT_EQ(o.out, "") << "the model was read";
		EXPECT_EQ(box.names(), before);
		for (const std::string &f : before)
			if (fs::is_regular_file(fs::symlink_status(box.work() / f))) {
				EXPECT_EQ(box.get(f), "old\n") << f;
			}
	}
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

TEST(Files, HiddenNameLeftByAKilledRunIsNoUsersSecondName)
{
	// Where names cannot be swapped, a run keeps the file it replaces
	// under a second, hidden name until its set is in place; killed then,
	// it leaves that name. The file is still replaced, not written in
	// place as a user's file with two names would be.
	Sandbox box;
	put_old_files(box);
	const fs::path hidden = box.work() / ".dxf.txt.Ab3xY9";
	fs::create_hard_link(box.work() / "dxf.txt", hidden);
	const ino_t inode = stat_of(hidden).st_ino;
	const Outcome o = box.run(transport);
	EXPECT_EQ(o.exit_code, 0) << o.err;
	expect_files(box, transport_dxf, transport_dyf, transport_obj);
	EXPECT_NE(stat_of(box.work() / "dxf.txt").st_ino, inode);
	EXPECT_EQ(slurp(hidden), "old\n");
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
	    // Its second name is a user's, though it looks like the hidden
	    // name a run gives a file for a moment.
	    {"a file with a second name .dxf.txt.bak", "dxf.txt", false,
	     [](const Sandbox &box) {
		     box.put("dxf.txt", "old\n");
		     fs::create_hard_link(box.work() / "dxf.txt", box.work() / ".dxf.txt.bak");
	     },
	     transport_dxf, ".dxf.txt.bak"},
	    // A stale hidden file left by a killed run is another file: it
	    // does not make the second name a run's own.
	    {"a file with a second name, beside a stale hidden file", "obj.txt", false,
	     [](const Sandbox &box) {
		     box.put("obj.txt", "old\n");
		     box.put(".obj.txt.Ab3xY9", "stale\n");
		     fs::create_hard_link(box.work() / "obj.txt", box.work() / "keep.txt");
	     },
	     transport_obj, "keep.txt"},
	    {"a chain of five links", "dxf.txt", true,
	     [](const Sandbox &box) {
		     box.put("target.txt", "old\n");
		     fs::permissions(box.work() / "target.txt", fs::perms(0666));
		     const char *chain[] = {"dxf.txt", "l1", "l2", "l3", "l4", "target.txt"};
		     for (std::size_t i = 0; i + 1 < std::size(chain); i++)
			     fs::create_symlink(chain[i + 1], box.work() / chain[i]);
	     },
	     transport_dxf, "target.txt"},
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
	if (geteuid() != 0) {
		skipped_part("another user's file", "needs root");
		return;
	}
	Sandbox box;
	box.put("obj.txt", "old\n");
	ASSERT_EQ(chown((box.work() / "obj.txt").c_str(), nobody, nobody), 0);
	const ino_t inode = stat_of(box.work() / "obj.txt").st_ino;
	EXPECT_EQ(box.run(transport).exit_code, 0);
	EXPECT_EQ(box.get("obj.txt"), transport_obj);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_ino, inode);
	EXPECT_EQ(stat_of(box.work() / "obj.txt").st_uid, nobody);
}

TEST(Files, SymbolicLinkIsFollowedOnlyWhereTheKernelsRuleWould)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to run as two users";
	// In a directory that others may write, another user's link could
	// lead dxdy to any file that it may write: it is followed only when
	// it is the running user's or the directory owner's, as the kernel's
	// protected_symlinks rule has it, whether that rule is on or not.
	// Each link of a chain is judged where it is.
	constexpr uid_t other = 65533;
	const auto lchown_to = [](const fs::path &p, uid_t uid) {
		ASSERT_EQ(lchown(p.c_str(), uid, uid), 0) << p;
	};
	struct Case {
		const char *what;
		bool by_root; // dxdy run by root; else by nobody
		std::function<void(const fs::path &work)> make;
		const char *err;       // empty when the link is followed
		const char *result_at; // where dxf.txt's lines go, if followed
	};
	const Case cases[] = {
	    {"another user's link, in a world-writable directory", false,
	     [&](const fs::path &work) {
		     fs::permissions(work, fs::perms(0777));
		     fs::create_symlink("../mine.txt", work / "dxf.txt");
		     lchown_to(work / "dxf.txt", other);
	     },
	     "dxdy: dxf.txt: a symbolic link of another user (uid 65533) in a directory that "
	     "others may write; not followed\n",
	     nullptr},
	    {"another user's link, in a sticky directory, run by root", true,
	     [&](const fs::path &work) {
		     fs::permissions(work, fs::perms(01777));
		     fs::create_symlink("../mine.txt", work / "dxf.txt");
		     lchown_to(work / "dxf.txt", other);
	     },
	     "dxdy: dxf.txt: a symbolic link of another user (uid 65533) in a directory that "
	     "others may write; not followed\n",
	     nullptr},
	    {"another user's link, second in a chain", false,
	     [&](const fs::path &work) {
		     fs::create_directory(work / "sub");
		     fs::permissions(work / "sub", fs::perms(0777));
		     fs::create_symlink("../../mine.txt", work / "sub" / "link");
		     lchown_to(work / "sub" / "link", other);
		     fs::create_symlink("sub/link", work / "dxf.txt");
		     lchown_to(work / "dxf.txt", nobody);
	     },
	     "dxdy: dxf.txt: sub/link is a symbolic link of another user (uid 65533) in a "
	     "directory that others may write; not followed\n",
	     nullptr},
	    // Links in the directory part of a path are judged too: root's
	    // dxf.txt leads through sub, which a member of the group replaced
	    // by his link to a directory of root's only.
	    {"another user's link in the middle of a path, group-writable, run by root", true,
	     [&](const fs::path &work) {
		     fs::permissions(work, fs::perms(02775));
		     fs::create_directory(work / ".." / "root-only");
		     fs::permissions(work / ".." / "root-only", fs::perms(0700));
		     spill(work / ".." / "root-only" / "dxf.txt", "mine\n");
		     fs::create_symlink("../root-only", work / "sub");
		     lchown_to(work / "sub", other);
		     fs::create_symlink("sub/dxf.txt", work / "dxf.txt");
	     },
	     "dxdy: dxf.txt: sub is a symbolic link of another user (uid 65533) in a directory "
	     "that others may write; not followed\n",
	     nullptr},
	    {"another user's link in the middle of a path, sticky, run by root", true,
	     [&](const fs::path &work) {
		     fs::permissions(work, fs::perms(01777));
		     fs::create_directory(work / ".." / "root-only");
		     fs::permissions(work / ".." / "root-only", fs::perms(0700));
		     fs::create_symlink("../root-only", work / "sub");
		     lchown_to(work / "sub", other);
		     fs::create_symlink("sub/dxf.txt", work / "dxf.txt");
	     },
	     "dxdy: dxf.txt: sub is a symbolic link of another user (uid 65533) in a directory "
	     "that others may write; not followed\n",
	     nullptr},
	    {"the user's own link, in a world-writable directory", false,
	     [&](const fs::path &work) {
		     fs::permissions(work, fs::perms(0777));
		     fs::create_symlink("../mine.txt", work / "dxf.txt");
		     lchown_to(work / "dxf.txt", nobody);
	     },
	     "", "../mine.txt"},
	    // The file at its end is made where the last link leads, from the
	    // directory that link is in.
	    {"a chain into a writable subdirectory of a read-only directory", false,
	     [&](const fs::path &work) {
		     for (const char *f : {"dyf.txt", "obj.txt"}) {
			     spill(work / f, "old\n");
			     fs::permissions(work / f, fs::perms(0666));
		     }
		     fs::create_directory(work / "sub");
		     fs::permissions(work / "sub", fs::perms(0777));
		     fs::create_symlink("target.txt", work / "sub" / "link");
		     fs::create_symlink("sub/link", work / "dxf.txt");
	     },
	     "", "sub/target.txt"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		const fs::path mine = box.work() / ".." / "mine.txt";
		spill(mine, "mine\n");
		if (!c.by_root) {
			ASSERT_EQ(chown(mine.c_str(), nobody, nobody), 0);
		}
		c.make(box.work());
		Options opt;
		opt.unprivileged = !c.by_root;
		const Outcome o = box.run(transport, opt);
		EXPECT_EQ(o.err, c.err);
		if (c.result_at == nullptr) {
			EXPECT_EQ(o.exit_code, 1);
			EXPECT_EQ(o.out, "") << "the model was read";
			EXPECT_EQ(slurp(mine), "mine\n") << "another's link was followed";
			// Nothing made or written in root's directory either.
			const fs::path there = box.work() / ".." / "root-only" / "dxf.txt";
			EXPECT_TRUE(!fs::exists(there) || slurp(there) == "mine\n")
			    << "another's link in the path was followed";
		} else {
			EXPECT_EQ(o.exit_code, 0);
			EXPECT_EQ(slurp(box.work() / c.result_at), transport_dxf);
			EXPECT_EQ(box.get("dyf.txt"), transport_dyf);
		}
	}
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

TEST(Files, NewResultsGetTheModeThatTouchGives)
{
	const std::vector<std::string> named = refusing_tmpfile();
	if (named.empty())
		skipped_part("named temporaries",
			     no_strace() ? no_strace() : "strace saw no O_TMPFILE to refuse");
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
	const auto with_acl = [](const std::string &acl) {
		return [acl](const Sandbox &box) {
			const std::string set =
			    "setfacl -d -m " + acl + " " + box.work().string() + " 2>/dev/null";
			if (std::system(set.c_str()) != 0)
				throw std::runtime_error("setfacl failed");
		};
	};
	try {
		Sandbox probe;
		with_acl("u::rw")(probe);
	} catch (const std::runtime_error &) {
		GTEST_SKIP() << "the file system takes no default ACL";
	}
	// The umask would leave the files readable by others, and the
	// default ACL does not; or the default ACL lets the group write,
	// and the umask, which does not count there, would not.
	struct Case {
		const char *acl;
		mode_t mask;
	};
	const std::vector<std::string> named = refusing_tmpfile();
	for (const Case c : {Case{"u::rw,g::r,o::-", 022}, Case{"u::rw,g::rw,o::r", 077}}) {
		SCOPED_TRACE(c.acl);
		expect_modes_of_touch(c.mask, {}, with_acl(c.acl));
		if (!named.empty()) {
			SCOPED_TRACE("named temporaries");
			expect_modes_of_touch(c.mask, named, with_acl(c.acl));
		}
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
		// The sticky bit, though it means nothing on a file, is kept.
		for (const mode_t mode : {0604u, 01664u}) {
			SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
			Sandbox box;
			put_old_files(box);
			ASSERT_EQ(chmod((box.work() / "dyf.txt").c_str(), mode), 0);
			const ino_t inode = stat_of(box.work() / "dyf.txt").st_ino;
			Options opt;
			if (use_named)
				opt.wrapper = named;
			const Outcome o = box.run(transport, opt);
			EXPECT_EQ(o.exit_code, 0) << o.err;
			expect_files(box, transport_dxf, transport_dyf, transport_obj);
			EXPECT_NE(stat_of(box.work() / "dyf.txt").st_ino, inode);
			EXPECT_EQ(stat_of(box.work() / "dyf.txt").st_mode & 07777, mode);
			EXPECT_EQ(box.names(), three_names);
		}
	}
}

// A file's access ACL, as its extended attribute holds it; "none".
std::string acl_of(const fs::path &p)
{
	char value[1024];
	const ssize_t n = getxattr(p.c_str(), "system.posix_acl_access", value, sizeof value);
	return n < 0 ? "none" : std::string(value, static_cast<std::size_t>(n));
}

TEST(Files, ReplacedFileKeepsItsAclAndGetsNoneItHadNot)
{
	if (!fs::exists("/usr/bin/setfacl"))
		GTEST_SKIP() << "no setfacl (Debian package acl)";
	// The new file that replaces obj.txt has the very ACL that obj.txt
	// had: an entry that shuts another user out is kept, and an entry
	// that the directory's default ACL would give, which obj.txt's owner
	// took away, is not given back.
	struct Case {
		const char *what;
		const char *dir_default; // setfacl -d -m on the directory
		const char *file;        // setfacl on obj.txt
	};
	const Case cases[] = {
	    {"an entry that shuts another user out", nullptr, "-m u:65533:---"},
	    {"none, where the directory's default ACL gives one", "u:65533:r", "-b"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		const std::string work = box.work().string();
		if (c.dir_default != nullptr &&
		    std::system(("setfacl -d -m " + std::string(c.dir_default) + " " + work +
				 " 2>/dev/null")
				    .c_str()) != 0)
			GTEST_SKIP() << "the file system takes no ACL";
		put_old_files(box);
		const fs::path obj = box.work() / "obj.txt";
		ASSERT_EQ(chmod(obj.c_str(), 0640), 0);
		if (std::system(("setfacl " + std::string(c.file) + " " + obj.string() + " 2>/dev/null")
				    .c_str()) != 0)
			GTEST_SKIP() << "the file system takes no ACL";
		const std::string acl = acl_of(obj);
		const struct stat before = stat_of(obj);
		const Outcome o = box.run(transport);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		expect_files(box, transport_dxf, transport_dyf, transport_obj);
		EXPECT_NE(stat_of(obj).st_ino, before.st_ino) << "not replaced";
		EXPECT_EQ(acl_of(obj), acl);
		EXPECT_EQ(stat_of(obj).st_mode, before.st_mode);
	}
}

TEST(Files, FileWithASecondNameInAnOverlayfsLowerLayerIsWrittenInPlace)
{
	if (const char *why = no_mount_namespace())
		GTEST_SKIP() << why;
	// A container image's file with a second name: written in place, it
	// is copied up, and so gets a new inode, as it is opened for writing.
	// That is still the file the look found.
	Sandbox box;
	const fs::path beside = box.work() / "..";
	for (const char *d : {"lower", "upper", "ovl"})
		fs::create_directory(beside / d);
	for (const std::string &f : three_names)
		spill(beside / "lower" / f, "old\n");
	fs::create_hard_link(beside / "lower" / "dxf.txt", beside / "lower" / "keep.txt");
	Options opt;
	opt.wrapper = {"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c",
		       "mount -t overlay overlay -o lowerdir=../lower,upperdir=../upper,workdir=../ovl "
		       ". 2>&1 || exit 99; cd \"$(pwd -P)\" && exec \"$0\""};
	const Outcome o = box.run(transport, opt);
	if (o.exit_code == 99)
		GTEST_SKIP() << "overlayfs does not mount here: " << o.out;
	EXPECT_EQ(o.exit_code, 0) << o.err;
	EXPECT_EQ(o.err, "");
	EXPECT_EQ(slurp(beside / "upper" / "dxf.txt"), transport_dxf);
	EXPECT_EQ(slurp(beside / "upper" / "dyf.txt"), transport_dyf);
	EXPECT_EQ(slurp(beside / "upper" / "obj.txt"), transport_obj);
	EXPECT_EQ(slurp(beside / "lower" / "dxf.txt"), "old\n");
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
	Sandbox box;
	const FuseMount fuse(box, FuseMount::Kind::bindfs);
	if (fuse.why_not() != nullptr)
		GTEST_SKIP() << fuse.why_not();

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

TEST(Files, NamedTemporaryIsForNoOneElseUntilItIsWhole)
{
	if (const char *why = no_strace())
		GTEST_SKIP() << why;
	// On FUSE, where the results are written to hidden temporaries, a
	// user who opens one while it is written may read it later, whatever
	// its mode by then: each is made 0600, and gets its mode only once
	// whole. dxdy pauses after each write of a result, while the test
	// looks at every hidden file, and then fails to write its data out,
	// the step before the modes are given. A run that succeeds gives each
	// result the mode and ACL that a file made by open() beside it has,
	// with and without a default ACL that lets another user read.
	struct Case {
		const char *what;
		const char *acl; // the directory's default ACL, for setfacl -d -m
		mode_t mask;
	};
	const Case cases[] = {
	    {"umask 022", nullptr, 022},
	    {"umask 027, a default ACL", "u::rw,u:nobody:rw,g::r,m::rw,o::r", 027},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Sandbox box;
		const FuseMount fuse(box, FuseMount::Kind::bindfs);
		if (fuse.why_not() != nullptr)
			GTEST_SKIP() << fuse.why_not();
		if (c.acl != nullptr &&
		    std::system(("setfacl -d -m " + std::string(c.acl) + " " + box.work().string() +
				 " 2>/dev/null")
				    .c_str()) != 0) {
			skipped_part(c.what, "setfacl could not set a default ACL on bindfs");
			continue;
		}
		const Traced t = traced_run(box, transport, "trace=write");
		ASSERT_EQ(t.exit_code, 0);
		int nth = 0, first = 0, last = 0;
		for (const std::string &line : lines_of(t.calls))
			if (line.rfind("write(", 0) == 0 && ++nth > 0 && std::atoi(line.c_str() + 6) > 2)
				last = (first == 0 ? first = nth : nth);
		ASSERT_GT(first, 0) << t.calls;
		for (const std::string &f : three_names)
			fs::remove(box.work() / f);
		Options opt;
		opt.wrapper = {STRACE_PATH, "-qq", "-o", "/dev/null", "-e",
			       "inject=write:delay_exit=200000:when=" + std::to_string(first) + ".." +
				   std::to_string(last),
			       "-e", "inject=sync_file_range:error=EIO:when=1"};
		std::atomic<bool> done{false};
		int looks = 0;
		mode_t widest = 0; // every bit for others that a hidden file had
		std::thread watch([&] {
			while (!done) {
				std::error_code ec;
				for (const fs::directory_entry &e : fs::directory_iterator(box.work(), ec)) {
					struct stat st;
					if (e.path().filename().string()[0] == '.' &&
					    lstat(e.path().c_str(), &st) == 0) {
						looks++;
						widest |= st.st_mode & 0077;
					}
				}
				usleep(2000);
			}
		});
		const mode_t before = umask(c.mask);
		Outcome o = box.run(transport, opt);
		done = true;
		watch.join();
		EXPECT_EQ(o.err, "dxdy: dxf.txt: Input/output error\n");
		EXPECT_GT(looks, 0) << "no hidden file was seen";
		EXPECT_EQ(widest, 0u) << "a hidden file let others in: " << std::oct << widest;
		EXPECT_EQ(box.names(), std::vector<std::string>{});
		o = box.run(transport);
		const fs::path touched = box.work() / "touched";
		const int fd = open(touched.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
		umask(before);
		ASSERT_NE(fd, -1);
		close(fd);
		EXPECT_EQ(o.exit_code, 0) << o.err;
		const auto acl = [](const fs::path &p) {
			char text[256];
			const ssize_t n = getxattr(p.c_str(), "system.posix_acl_access", text, sizeof text);
			return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
		};
		for (const std::string &f : three_names) {
			EXPECT_EQ(stat_of(box.work() / f).st_mode & 07777, stat_of(touched).st_mode & 07777)
			    << f;
			EXPECT_EQ(acl(box.work() / f), acl(touched)) << f;
		}
		if (c.acl != nullptr) {
			EXPECT_NE(acl(touched), "") << "no ACL came from the default one";
		}
	}
}

} // namespace
