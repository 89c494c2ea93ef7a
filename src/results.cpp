// SPDX-License-Identifier: GPL-3.0-or-later
//
// Result files: the look before the read, and the writing in its order.

#include "results.h"

#include <dirent.h>
#include <err.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
char dxf_block[block_size], dyf_block[block_size];
char obj_block[max_line_len]; // its one line
} // namespace

Result dxf_txt{"dxf.txt", dxf_block, sizeof dxf_block};
Result dyf_txt{"dyf.txt", dyf_block, sizeof dyf_block};
Result obj_txt{"obj.txt", obj_block, sizeof obj_block};

namespace {

// In the order they are put in place: once obj.txt is new, so are the
// other two.
Result *const all[] = {&dxf_txt, &dyf_txt, &obj_txt};

bool may(const char *path, int how)
{
	return faccessat(AT_FDCWD, path, how, AT_EACCESS) == 0;
}

// Asked once a run: whether we may create files in the working directory
// (else errno's reason), and who we are.
int directory_refused = -1; // errno, 0 when we may, -1 before asking
uid_t user = 0; // asked by check_results

bool may_create()
{
	if (directory_refused == -1)
		directory_refused = may(".", W_OK | X_OK) ? 0 : errno;
	errno = directory_refused;
	return directory_refused == 0;
}

bool ours(const struct stat &st)
{
	return st.st_uid == user;
}

// Whether a new file of ours may be given the group g: root may give any,
// others only their own groups.
bool may_give(gid_t g)
{
	if (user == 0 || g == getegid())
		return true;
	const int n = getgroups(0, nullptr);
	if (n <= 0)
		return false;
	auto *groups = static_cast<gid_t *>(std::malloc(sizeof(gid_t) * static_cast<std::size_t>(n)));
	bool found = false;
	if (groups != nullptr) {
		const int got = getgroups(n, groups);
		for (int i = 0; i < got && !found; i++)
			found = groups[i] == g;
	}
	std::free(groups);
	return found;
}

// The look says the name changed while it was looked at: look again.
constexpr int changed = -1;
// The look refused the name, and has said why.
constexpr int refused = -2;

// Whether the look holds the directory's lock, which it takes once it
// finds a file with more than one name.
bool looking_locked = false;

// The directory that path is in, and path's last name in it.
const char *directory_of(const char *path, char (&dir)[PATH_MAX])
{
	const char *slash = std::strrchr(path, '/');
	if (slash == nullptr) {
		std::snprintf(dir, sizeof dir, ".");
		return path;
	}
	std::snprintf(dir, sizeof dir, "%.*s", slash == path ? 1 : static_cast<int>(slash - path),
		      path);
	return slash + 1;
}

// The working directory's status, asked once.
struct stat here;
bool here_known = false;

// Where a file is to be made: the directory's identity, and the name in it.
bool note_new(Result &r, const char *path)
{
	char dir[PATH_MAX];
	const char *name = directory_of(path, dir);
	struct stat st;
	if (name == path) {
		if (!here_known && stat(".", &here) != 0)
			return false;
		here_known = true;
		st = here;
	} else if (stat(dir, &st) != 0) {
		return false;
	}
	r.dev = st.st_dev;
	r.ino = st.st_ino;
	r.type = S_IFREG;
	r.made_at = name;
	return true;
}

// Whether the symbolic link at path, whose own status is link, may be
// followed. In a directory that others may write, only a link of ours or
// of the directory's owner is, as the kernel's protected_symlinks rule
// has it for sticky world-writable directories, whether that rule is on
// or not: another's link could lead us to write any file we may write.
bool may_follow(const Result &r, const char *path, const struct stat &link)
{
	char dir[PATH_MAX];
	directory_of(path, dir);
	struct stat st;
	if (stat(dir, &st) != 0) {
		warn("%s: %s", r.name, dir);
		return false;
	}
	const bool others_write = st.st_uid != user || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
	if (!others_write || link.st_uid == user || link.st_uid == st.st_uid)
		return true;
	if (std::strcmp(path, r.name) == 0)
		warnx("%s: a symbolic link of another user (uid %u) in a directory that others may "
		      "write; not followed",
		      r.name, static_cast<unsigned>(link.st_uid));
	else
		warnx("%s: %s is a symbolic link of another user (uid %u) in a directory that others "
		      "may write; not followed",
		      r.name, path, static_cast<unsigned>(link.st_uid));
	return false;
}

// Follows the chain of symbolic links from r's name, one link at a time,
// each only where may_follow lets it, into r.target, and st from its end:
// 1 at a file, 0 with ENOENT where there is none, 0 with errno or changed
// or refused.
int follow(Result &r, struct stat &st)
{
	char *const path = r.target;
	char text[PATH_MAX];
	std::snprintf(path, sizeof r.target, "%s", r.name);
	for (int hops = 0; hops < 40; hops++) {
		if (lstat(path, &st) != 0)
			return errno == ENOENT && hops == 0 ? changed : 0;
		if (!S_ISLNK(st.st_mode))
			return 1;
		if (!may_follow(r, path, st))
			return refused;
		const ssize_t n = readlink(path, text, sizeof text - 1);
		if (n == -1)
			return errno == ENOENT || errno == EINVAL ? changed : 0;
		text[n] = '\0';
		// A relative link leads from the directory it is in.
		const char *slash = std::strrchr(path, '/');
		const int dir_len = text[0] == '/' || slash == nullptr
					? 0
					: static_cast<int>(slash - path + 1);
		char next[PATH_MAX];
		if (std::snprintf(next, sizeof next, "%.*s%s", dir_len, path, text) >=
		    static_cast<int>(sizeof next)) {
			errno = ENAMETOOLONG;
			return 0;
		}
		std::memcpy(path, next, sizeof next);
	}
	errno = ELOOP;
	return 0;
}

// Whether the missing end of a link's chain could be made: its directory
// must exist and let us create files.
bool target_may_be_made(Result &r)
{
	char dir[PATH_MAX];
	const bool here_too = directory_of(r.target, dir) == r.target;
	return (here_too ? may_create() : may(dir, W_OK | X_OK)) && note_new(r, r.target);
}

// How many of the names of r's file, st, are hidden names beside r's that
// a run gives the file it replaces: where names cannot be swapped, a run
// keeps that file under a second, hidden name until its set is in place,
// and a run killed in those microseconds leaves it.
nlink_t hidden_names(const Result &r, const struct stat &st)
{
	DIR *dir = opendir(".");
	if (dir == nullptr)
		return 0;
	nlink_t found = 0;
	while (const dirent *e = readdir(dir)) {
		struct stat other;
		if (is_hidden_name(e->d_name, r.name) &&
		    fstatat(dirfd(dir), e->d_name, &other, AT_SYMLINK_NOFOLLOW) == 0 &&
		    other.st_dev == st.st_dev && other.st_ino == st.st_ino)
			found++;
	}
	closedir(dir);
	return found;
}

// How the file that r's name leads to, whose status is st, is to be
// written: replaced, keeping its mode and group, or written in place.
int decide_file(Result &r, const struct stat &st)
{
	r.dev = st.st_dev;
	r.ino = st.st_ino;
	r.type = st.st_mode & S_IFMT;
	if (!(r.replace && S_ISREG(st.st_mode) && ours(st) && may_give(st.st_gid) &&
	      may_create())) {
		r.replace = false;
		return 1;
	}
	if (st.st_nlink > 1) {
		// Looked at again under the lock, while no run is in the
		// middle of putting its set in place.
		if (!looking_locked) {
			if (!lock_directory(false))
				return refused;
			looking_locked = true;
			return changed;
		}
		r.replace = st.st_nlink - hidden_names(r, st) == 1;
		if (!r.replace)
			return 1;
	}
	r.keep_mode = true;
	r.mode = st.st_mode & 07777;
	r.group = st.st_gid;
	return 1;
}

// How r is to be written, from what its name is before the model is
// read. A regular file of ours with one link (its own hidden names
// aside), whose group we may give a new file, in a directory where we may
// create files, or no file at all, is replaced: a new file is made beside
// the name and renamed over it, which never follows a link. What others
// may rely on is written in place through the name: a symbolic link
// (never resolved to replace its target), a device, a FIFO or anything
// else that is not a regular file, a file with more links, another owner
// or a group we are not in, and a file in a directory where we may write
// it but not create one. A file that we may not write is refused, even
// where it could be replaced, and so is a link that may not be followed
// or whose missing target could not be created. 1; 0 with errno, changed
// or refused when r could be written neither way, or changed.
int decide(Result &r)
{
	struct stat st;
	r.replace = true;
	r.via_link = false;
	r.keep_mode = false;
	r.made_at = nullptr;
	if (lstat(r.name, &st) != 0)
		return errno == ENOENT && may_create() && note_new(r, r.name);
	if (S_ISLNK(st.st_mode)) {
		r.replace = false;
		r.via_link = true;
		const int end = follow(r, st);
		if (end != 1)
			return end == 0 && errno == ENOENT ? target_may_be_made(r) : end;
	}
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return 0;
	}
	if (!may(r.name, W_OK))
		return errno == ENOENT ? changed : 0;
	return decide_file(r, st);
}

// Whether r and s would be one file, where one's lines would take the
// other's place. Two names for a device or a FIFO are left alone: both
// /dev/null is a common way to drop two families.
bool one_file(const Result &r, const Result &s)
{
	if (r.dev != s.dev || r.ino != s.ino || r.type != S_IFREG || s.type != S_IFREG)
		return false;
	if (r.made_at == nullptr || s.made_at == nullptr)
		return r.made_at == s.made_at;
	return std::strcmp(r.made_at, s.made_at) == 0;
}

// Decides how each result is to be written. False, with a message, when
// one cannot be.
bool look_at_all()
{
	for (Result *r : all) {
		int decided = changed;
		for (int looks = 0; decided == changed && looks < 3; looks++)
			decided = decide(*r);
		if (decided == changed)
			warnx("%s: kept changing while it was looked at", r->name);
		else if (decided == 0)
			warn("%s", r->name);
		if (decided != 1)
			return false;
	}
	return true;
}

// Whether two results would be one file; said, when tell.
bool shares_a_file(bool tell)
{
	for (std::size_t i = 0; i < std::size(all); i++)
		for (std::size_t j = 0; j < i; j++)
			if (one_file(*all[i], *all[j])) {
				if (tell)
					warnx("%s: the same file as %s; one's lines would take "
					      "the other's place",
					      all[i]->name, all[j]->name);
				return true;
			}
	return false;
}

// Whether the file at r's name, once open as fd, is the one the look
// found. Else says what came in its place.
bool same_as_approved(const Result &r, int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		warn("%s", r.name);
		return false;
	}
	if (st.st_dev == r.dev && st.st_ino == r.ino)
		return true;
	warnx("%s: another file was put in its place during the solve; not written", r.name);
	return false;
}

// A new file at the end of r's link, where the look found none: made
// here, so that nothing already there is written, and only while the
// link still leads to it.
bool make_target(Result &r)
{
	r.fd = open(r.target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (r.fd == -1) {
		if (errno == EEXIST)
			warnx("%s: %s was made by another during the solve; not written", r.name,
			      r.target);
		else
			warn("%s", r.name);
		return false;
	}
	struct stat made, at;
	if (fstat(r.fd, &made) == 0 && stat(r.name, &at) == 0 && made.st_dev == at.st_dev &&
	    made.st_ino == at.st_ino)
		return true;
	warnx("%s: the symbolic link was changed during the solve; not written", r.name);
	unlink(r.target);
	close(std::exchange(r.fd, -1));
	return false;
}

// The file the look found at r's name, truncated, as fopen's "w" would
// leave it; through a link only when the look saw one there. Only a FIFO
// that the look found is waited for: whatever else is opened does not
// wait, and is written only if it is the file the look found.
bool open_in_place(Result &r)
{
	if (r.made_at != nullptr)
		return make_target(r);
	const int no_follow = r.via_link ? 0 : O_NOFOLLOW;
	const int no_wait = r.type == S_IFIFO ? 0 : O_NONBLOCK;
	r.fd = open(r.name, O_WRONLY | O_CLOEXEC | no_follow | no_wait);
	if (r.fd == -1) {
		const int e = errno;
		struct stat st;
		if (e == ELOOP && !r.via_link)
			warnx("%s: a symbolic link was made in its place during the solve; not followed",
			      r.name);
		else if ((r.via_link ? stat(r.name, &st) : lstat(r.name, &st)) == 0 &&
			 (st.st_dev != r.dev || st.st_ino != r.ino))
			warnx("%s: another file was put in its place during the solve; not written",
			      r.name);
		else {
			errno = e;
			warn("%s", r.name);
		}
		return false;
	}
	bool opened = same_as_approved(r, r.fd);
	if (opened &&
	    ((no_wait != 0 && fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) & ~O_NONBLOCK) != 0) ||
	     (r.type == S_IFREG && ftruncate(r.fd, 0) != 0))) {
		warn("%s", r.name);
		opened = false;
	}
	if (!opened)
		close(std::exchange(r.fd, -1));
	return opened;
}

// The replaced file's mode and group on the new one.
bool keep_mode(Result &r)
{
	struct stat st;
	const int fd = r.file.fd;
	r.file.mode_kept = true;
	return fstat(fd, &st) == 0 &&
	       ((st.st_mode & 07777) == r.mode || fchmod(fd, r.mode) == 0) &&
	       (st.st_gid == r.group || fchown(fd, static_cast<uid_t>(-1), r.group) == 0);
}

// What is written in place is opened before any new file is made, so
// that an open that waits (a FIFO's, for its reader) waits before there
// is anything to leave behind.
bool in_place_opened = false;

bool open_in_place_all()
{
	if (in_place_opened)
		return true; // and maybe written and closed since
	for (Result *r : all)
		if (!r->replace && r->fd == -1 && !open_in_place(*r))
			return false;
	in_place_opened = true;
	return true;
}

bool open_beside(Result &r)
{
	if (!open_in_place_all())
		return false;
	if (!create_new_file(r.file) || (r.keep_mode && !keep_mode(r))) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

// Writes out the block, opening r first for its first bytes.
bool write_out(Result &r)
{
	if (r.replace ? r.file.fd == -1 && !open_beside(r) : r.fd == -1 && !open_in_place(r))
		return false;
	const int fd = r.replace ? r.file.fd : r.fd;
	const char *p = r.block;
	std::size_t left = r.used;
	while (left > 0) {
		const ssize_t n = write(fd, p, left);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n == 0)
				warnx("%s: write wrote nothing", r.name);
			else
				warn("%s", r.name);
			return false;
		}
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	r.used = 0;
	return true;
}

bool close_in_place(Result &r)
{
	if (close(std::exchange(r.fd, -1)) != 0) {
		warn("%s", r.name);
		return false;
	}
	return true;
}

bool fail()
{
	discard_results();
	for (Result *r : all)
		if (r->fd != -1)
			close(std::exchange(r->fd, -1));
	return false;
}

} // namespace

bool check_results()
{
	user = geteuid();
	bool fine = look_at_all();
	// Two names that seem one file may be a moment of another run's: the
	// file that it just put out of place gave its number to the one it
	// put in. Looked at again under the lock, while no run is in the
	// middle of putting its set in place.
	if (fine && shares_a_file(false)) {
		if (!looking_locked) {
			fine = lock_directory(false);
			looking_locked = true;
		}
		fine = fine && look_at_all();
	}
	unlock_directory();
	return fine && !shares_a_file(true);
}

bool make_room(Result &r)
{
	return write_out(r) || fail();
}

bool put_results_in_place()
{
	// In place first, whole and closed before any new file has a name
	// or any replaced name changes.
	if (!open_in_place_all())
		return fail();
	for (Result *r : all)
		if (!r->replace && !(write_out(*r) && close_in_place(*r)))
			return fail();
	NewFile *set[std::size(all)];
	std::size_t n = 0;
	for (Result *r : all)
		if (r->replace) {
			if (!write_out(*r))
				return fail();
			set[n++] = &r->file;
		}
	return put_in_place({set, n}) || fail();
}

void discard_results()
{
	discard_new_files();
}
