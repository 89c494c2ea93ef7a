// SPDX-License-Identifier: GPL-3.0-or-later
//
// Result files: the look before the read, and the writing in its order.

#include "results.h"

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
uid_t user = static_cast<uid_t>(-1);

bool may_create()
{
	if (directory_refused == -1)
		directory_refused = may(".", W_OK | X_OK) ? 0 : errno;
	errno = directory_refused;
	return directory_refused == 0;
}

bool ours(const struct stat &st)
{
	if (user == static_cast<uid_t>(-1))
		user = geteuid();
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

// Whether the missing target of the link name could be created: the
// directory of the chain's last name must exist and let us create files.
int target_may_be_made(const char *name)
{
	char path[PATH_MAX], text[PATH_MAX];
	std::snprintf(path, sizeof path, "%s", name);
	for (int hops = 0; hops < 40; hops++) {
		const ssize_t n = readlink(path, text, sizeof text - 1);
		if (n == -1)
			return errno == ENOENT || errno == EINVAL ? changed : 0;
		text[n] = '\0';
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
		std::memcpy(path, next, sizeof path);
		struct stat st;
		if (lstat(path, &st) == 0) {
			if (!S_ISLNK(st.st_mode))
				return changed; // it is there after all
			continue;
		}
		if (errno != ENOENT)
			return 0;
		slash = std::strrchr(path, '/');
		if (slash == nullptr)
			return may_create();
		if (slash == path)
			return may("/", W_OK | X_OK);
		path[slash - path] = '\0';
		return may(path, W_OK | X_OK);
	}
	errno = ELOOP;
	return 0;
}

// How r is to be written, from what its name is before the model is
// read. A regular file of ours with one link, whose group we may give a
// new file, in a directory where we may create files, or no file at all,
// is replaced: a new file is made beside the name and renamed over it,
// which never follows a link. What others may rely on is written in place
// through the name: a symbolic link (never resolved to replace its
// target), a device, a FIFO or anything else that is not a regular file,
// a file with more links, another owner or a group we are not in, and a
// file in a directory where we may write it but not create one. A file
// that we may not write is refused, even where it could be replaced, and
// so is a link whose missing target could not be created. 1, 0 with errno
// when r could be written neither way, or changed.
int decide(Result &r)
{
	struct stat st;
	r.replace = true;
	r.via_link = false;
	r.keep_mode = false;
	if (lstat(r.name, &st) != 0)
		return errno == ENOENT && may_create();
	if (S_ISLNK(st.st_mode)) {
		r.replace = false;
		r.via_link = true;
		if (stat(r.name, &st) != 0)
			return errno == ENOENT ? target_may_be_made(r.name) : 0;
	}
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return 0;
	}
	if (!may(r.name, W_OK))
		return errno == ENOENT ? changed : 0;
	if (r.replace && S_ISREG(st.st_mode) && st.st_nlink == 1 && ours(st) &&
	    may_give(st.st_gid) && may_create()) {
		r.keep_mode = true;
		r.mode = st.st_mode & 07777;
		r.group = st.st_gid;
		return 1;
	}
	r.replace = false;
	return 1;
}

// The name itself, truncated, as fopen's "w" opens it; through a link
// only when the look before the read saw one there.
bool open_in_place(Result &r)
{
	const int no_follow = r.via_link ? 0 : O_NOFOLLOW;
	r.fd = open(r.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | no_follow, 0666);
	if (r.fd != -1)
		return true;
	if (errno == ELOOP && !r.via_link)
		warnx("%s: a symbolic link was made in its place during the solve; not followed",
		      r.name);
	else
		warn("%s", r.name);
	return false;
}

// The replaced file's mode and group on the new one.
bool keep_mode(Result &r)
{
	struct stat st;
	const int fd = r.file.fd;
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
	for (Result *r : all) {
		int decided = changed;
		for (int looks = 0; decided == changed && looks < 3; looks++)
			decided = decide(*r);
		if (decided == changed)
			warnx("%s: kept changing while it was looked at", r->name);
		else if (decided != 1)
			warn("%s", r->name);
		if (decided != 1)
			return false;
	}
	return true;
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
