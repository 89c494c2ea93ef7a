// SPDX-License-Identifier: GPL-3.0-or-later
//
// Result files: the rule for each name, and their lines until their turn.

#include "results.h"

#include "attributes.h"

#include <dirent.h>
#include <err.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// What the look at the three names learns once a run, and the lock it
// may take.
struct Looking {
	int directory_refused = -1; // errno, 0 when we may create files, -1 before asking
	bool locked = false; // it holds the directory's lock, shared
	bool in_place_opened = false; // those written in place, before any new file
} looking;

// Whether we may create files in the working directory (else errno's
// reason), asked once.
bool may_create()
{
	if (looking.directory_refused == -1)
		looking.directory_refused =
		    faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
	errno = looking.directory_refused;
	return looking.directory_refused == 0;
}

bool ours(const struct stat &st)
{
	return st.st_uid == look_user();
}

// Whether a new file of ours may be given the group g: root may give any,
// others only their own groups.
bool may_give(gid_t g)
{
	if (look_user() == 0 || g == getegid())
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
		    same_file(other, st.st_dev, st.st_ino))
			found++;
	}
	closedir(dir);
	return found;
}

// How the file that r's name leads to, whose status is st, is to be
// written: replaced, keeping its mode, group and attributes, or written in
// place.
int decide_file(Result &r, const struct stat &st)
{
	InPlace &p = r.place;
	p.dev = st.st_dev;
	p.ino = st.st_ino;
	p.type = st.st_mode & S_IFMT;
	if (!(r.replace && S_ISREG(st.st_mode) && ours(st) && may_give(st.st_gid) &&
	      may_create())) {
		r.replace = false;
		return 1;
	}
	if (st.st_nlink > 1) {
		// Looked at again under the lock, while no run is in the
		// middle of putting its set in place.
		if (!looking.locked) {
			if (!lock_directory(false))
				return refused;
			looking.locked = true;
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

// Where r's name leads to nothing: a new file, replacing nothing, at the
// name itself; or, at the end of a link, made there in place, if files may
// be created in that directory. What is noted is the directory's identity.
int decide_missing(Result &r)
{
	InPlace &p = r.place;
	r.replace = !p.at.via_link;
	p.make = p.at.via_link;
	struct stat dir;
	const bool may = p.at.dir == AT_FDCWD
			     ? may_create()
			     : faccessat(p.at.dir, ".", W_OK | X_OK, AT_EACCESS) == 0;
	if (!may || !stat_directory(p.at.dir, dir))
		return 0;
	p.dev = dir.st_dev;
	p.ino = dir.st_ino;
	p.type = S_IFREG;
	return 1;
}

// How r is to be written, from what its name is before the model is
// read. A regular file of ours with one link (its own hidden names
// aside), whose group we may give a new file, in a directory where we may
// create files, or no file at all, is replaced: a new file is made beside
// the name and renamed over it, which never follows a link. What others
// may rely on is written in place: a symbolic link (its file, found link
// by link), a device, a FIFO or anything else that is not a regular file,
// a file with more links, another owner or a group we are not in, and a
// file in a directory where we may write it but not create one. A file
// that we may not write is refused, even where it could be replaced, and
// so is a link that may not be followed or whose missing target could
// not be created. 1; 0 with errno, changed or refused.
int decide(Result &r)
{
	InPlace &p = r.place;
	r.replace = true;
	r.keep_mode = false;
	p.make = false;
	const Resolved found = resolve(r.name, r.name, p.at);
	r.exists = found == Resolved::file;
	if (found != Resolved::file)
		return found == Resolved::missing ? decide_missing(r)
		       : found == Resolved::refused ? refused
						    : 0;
	const struct stat &st = p.at.st;
	r.replace = !p.at.via_link;
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return 0;
	}
	if (faccessat(p.at.dir, p.at.last, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
		return errno == ENOENT ? changed : 0;
	return decide_file(r, st);
}

// Whether r and s would be one file, where one's lines would take the
// other's place. Two names for a device or a FIFO are left alone: both
// /dev/null is a common way to drop two families.
bool one_file(const Result &r, const Result &s)
{
	const InPlace &a = r.place, &b = s.place;
	if (a.dev != b.dev || a.ino != b.ino || a.type != S_IFREG || b.type != S_IFREG)
		return false;
	if (!r.exists || !s.exists)
		return r.exists == s.exists && std::strcmp(a.at.last, b.at.last) == 0;
	return true;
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

// What is written in place is opened before any new file is made, so
// that an open that waits (a FIFO's, for its reader) waits before there
// is anything to leave behind. Nothing is truncated or written then.
bool open_in_place_all()
{
	if (looking.in_place_opened)
		return true;
	for (Result *r : all)
		if (!r->replace && !open_in_place(r->place))
			return false;
	looking.in_place_opened = true;
	return true;
}

bool open_beside(Result &r)
{
	if (!open_in_place_all())
		return false;
	if (!create_new_file(r.file)) {
		warn("%s", r.name);
		return false;
	}
	// The replaced file's mode is given now, with its other attributes;
	// a named temporary of a new name gets fopen's only once whole.
	r.file.mode_kept = r.keep_mode;
	return !r.keep_mode ||
	       keep_attributes(r.name, r.place.at.file, r.file.fd, r.mode, r.group);
}

// Keeps the block's lines of r, written in place, in memory until its turn.
bool keep_lines(Result &r)
{
	if (r.lines_size - r.lines_used < r.used) {
		std::size_t size = r.lines_size == 0 ? 4 * block_size : r.lines_size;
		while (size - r.lines_used < r.used)
			size *= 2;
		auto *grown = static_cast<char *>(std::realloc(r.lines, size));
		if (grown == nullptr) {
			warn("%s", r.name);
			return false;
		}
		r.lines = grown;
		r.lines_size = size;
	}
	std::memcpy(r.lines + r.lines_used, r.block, r.used);
	r.lines_used += r.used;
	r.used = 0;
	return true;
}

// Writes out the block to r's new file, making it first for its first
// bytes; or, for a name written in place, keeps it.
bool write_out(Result &r)
{
	if (!r.replace)
		return keep_lines(r);
	if (r.file.fd == -1 && !open_beside(r))
		return false;
	const char *p = r.block;
	std::size_t left = r.used;
	while (left > 0) {
		const ssize_t n = write(r.file.fd, p, left);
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

// r's member of the set, its lines whole.
bool member(Result &r, Member &m)
{
	if (r.replace) {
		m = {&r.file, nullptr};
		return write_out(r);
	}
	m = {nullptr, &r.place};
	if (r.lines == nullptr) {
		r.place.text = r.block;
		r.place.size = r.used;
		return true;
	}
	if (!keep_lines(r))
		return false;
	r.place.text = r.lines;
	r.place.size = r.lines_used;
	return true;
}

bool fail()
{
	discard_results();
	for (Result *r : all)
		close_in_place(r->place);
	return false;
}

} // namespace

bool check_results()
{
	start_look();
	bool fine = look_at_all();
	// Two names that seem one file may be a moment of another run's: the
	// file that it just put out of place gave its number to the one it
	// put in. Looked at again under the lock, while no run is in the
	// middle of putting its set in place.
	if (fine && shares_a_file(false)) {
		if (!looking.locked) {
			fine = lock_directory(false);
			looking.locked = true;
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
	// Those written in place are opened, not yet written, before any
	// new file has a name.
	if (!open_in_place_all())
		return fail();
	Member set[std::size(all)];
	for (std::size_t i = 0; i < std::size(all); i++)
		if (!member(*all[i], set[i]))
			return fail();
	return put_in_place(set) || fail();
}

void discard_results()
{
	discard_new_files();
}
