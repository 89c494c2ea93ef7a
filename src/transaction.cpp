// SPDX-License-Identifier: GPL-3.0-or-later
//
// New files beside their names, and the set put in place together.

#include "transaction.h"

#include "process.h"

#include <err.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/magic.h>
#include <linux/posix_acl_xattr.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>

namespace {

// Every new file made this run, for discard_new_files.
NewFile *made[4];
std::size_t made_count = 0;

// Six characters, shared by the temporaries' names (which differ in
// their results' names) until one of them is found taken. They need not
// be secret, only unlikely to clash with another run's in the same
// directory at the same moment: the clock's nanoseconds and where the
// stack was put, both had without a system call, and a count of tries.
char suffix[7] = "";

void new_suffix()
{
	static constexpr char digits[] =
	    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
	static std::uint64_t tries = 0;
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	const auto here = reinterpret_cast<std::uintptr_t>(&now);
	std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
			  static_cast<std::uint64_t>(now.tv_sec) << 30 ^ here ^ ++tries << 56;
	x *= 0x9e3779b97f4a7c15; // spread every bit over the top ones
	for (char &c : std::span(suffix, 6)) {
		c = digits[(x >> 58) % (sizeof digits - 1)];
		x <<= 6;
	}
}

// A hidden name beside f's: ".dxf.txt.Ab3xY9".
void name_temporary(NewFile &f)
{
	if (suffix[0] == '\0')
		new_suffix();
	std::snprintf(f.temp, sizeof f.temp, ".%s.%s", f.name, suffix);
}

// Gives f a hidden name of its own by make, which fails with EEXIST when
// the name is taken; another is then tried. The ending signals are held
// from just before the name exists until f.temp says it, so that a
// signal's clean-up never misses it, nor removes another's file.
template <typename Make> bool take_hidden_name(NewFile &f, Make make)
{
	for (int tries = 1;; tries++) {
		hold_signals();
		name_temporary(f);
		if (make())
			break;
		const int e = errno;
		f.temp[0] = '\0';
		release_signals();
		if (e != EEXIST || tries == 100) {
			errno = e;
			return false;
		}
		new_suffix();
	}
	release_signals();
	return true;
}

// Writes every file's data out to the disk, all started before any is
// waited for, so that a power cut once a name has changed finds its file
// whole. A name's change is on the disk at the file system's next journal
// commit (ext4 and xfs: within seconds), but new data may wait in memory
// for half a minute: a crash between the two leaves the name, and the
// earlier results with it, an empty file or zeros. ext4 starts this write
// itself for a rename over a file, but not for a swap, nor for the link
// that names an unnamed file. The wait matters: until the write has ended,
// ext4 and xfs have not yet recorded the blocks or the size that the data
// makes. Neither the cache flush nor the commit of fdatasync is needed:
// the journal commit that carries the names flushes the disk's cache
// before it, so the data written before the names is safe by the time they
// are. The disk is also where an error of a delayed allocation (no space,
// no quota) shows, which fails the run while the earlier results still
// stand.
bool data_to_disk(std::span<const Member> set)
{
	for (const unsigned how :
	     {SYNC_FILE_RANGE_WRITE, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
					     SYNC_FILE_RANGE_WAIT_AFTER})
		for (const Member &m : set)
			if (m.file != nullptr && sync_file_range(m.file->fd, 0, 0, how) != 0) {
				warn("%s", m.file->name);
				return false;
			}
	return true;
}

// Whether the working directory takes unnamed files. /proc is needed to
// give one a name when it is whole. The new files share the directory,
// so once it refuses one (NFS and FUSE do), the others are not tried.
enum class Unnamed { untried, allowed, refused } unnamed = Unnamed::untried;

bool link_unnamed(NewFile &f, const char *to)
{
	return linkat(AT_FDCWD, FdPath(f.fd).text, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file gets its hidden name only now, when it is about to
// replace a name that exists.
bool name_unnamed(NewFile &f)
{
	if (!take_hidden_name(f, [&] { return link_unnamed(f, f.temp); }))
		return false;
	f.unnamed = false;
	return true;
}

// f in place of a name that does not exist: linked straight to it when
// unnamed, so that no other name is ever made. False with EEXIST when
// the name has come meanwhile.
bool place_fresh(NewFile &f)
{
	if (f.unnamed) {
		if (!link_unnamed(f, f.name))
			return false;
	} else if (renameat2(AT_FDCWD, f.temp, AT_FDCWD, f.name, RENAME_NOREPLACE) != 0) {
		// A file system that cannot promise not to replace: the
		// name was missing a moment ago, under the lock.
		if (errno != EINVAL || rename(f.temp, f.name) != 0)
			return false;
	}
	f.temp[0] = '\0';
	f.placed = NewFile::Placed::fresh;
	return true;
}

// Whether link's failure says that the file system gives no file a
// second name (FAT), rather than that this link could not be made.
bool no_second_names(int e)
{
	return e == EPERM || e == ENOSYS || e == EOPNOTSUPP;
}

// f swapped with the file it replaces, which keeps f's hidden name until
// the whole set is in place. False with ENOENT when the name has gone
// meanwhile. A file system that cannot swap (EINVAL: NFS, FUSE) keeps the
// replaced file under a second hidden name, and renames f over it; one
// that has no second names either (FAT) renames f over it.
bool place_over(NewFile &f)
{
	if (f.unnamed && !name_unnamed(f))
		return false;
	if (renameat2(AT_FDCWD, f.temp, AT_FDCWD, f.name, RENAME_EXCHANGE) == 0) {
		f.placed = NewFile::Placed::swapped;
		return true;
	}
	if (errno != EINVAL)
		return false;
	char ours[sizeof f.temp];
	std::snprintf(ours, sizeof ours, "%s", f.temp);
	if (!take_hidden_name(f, [&] { return link(f.name, f.temp) == 0; })) {
		const int e = errno;
		std::snprintf(f.temp, sizeof f.temp, "%s", ours);
		if (!no_second_names(e)) {
			errno = e;
			return false;
		}
		if (rename(f.temp, f.name) != 0)
			return false; // with rename's reason, not link's
		f.temp[0] = '\0';
		f.placed = NewFile::Placed::over;
		return true;
	}
	if (rename(ours, f.name) != 0) {
		const int e = errno;
		unlink(f.temp); // a second name of the file still at f.name
		std::snprintf(f.temp, sizeof f.temp, "%s", ours);
		errno = e;
		return false;
	}
	f.placed = NewFile::Placed::linked;
	return true;
}

bool place(NewFile &f)
{
	// The name may come or go between the look and the rename, if
	// someone else is at work in the directory: look again, twice.
	for (int tries = 1;; tries++) {
		struct stat st;
		const bool exists = lstat(f.name, &st) == 0;
		if (!exists && errno != ENOENT)
			return false;
		if (exists && S_ISDIR(st.st_mode)) {
			errno = EISDIR;
			return false;
		}
		if (exists ? place_over(f) : place_fresh(f))
			return true;
		if (errno != (exists ? ENOENT : EEXIST) || tries == 3)
			return false;
	}
}

// Puts back what placing f changed: the replaced file under its name,
// and f under its hidden name, for removing. What could not be undone is
// said: a replaced file that could not be put back is kept under its
// hidden name, which f.temp no longer holds, so that nothing removes it.
void undo(NewFile &f)
{
	const NewFile::Placed placed = std::exchange(f.placed, NewFile::Placed::no);
	switch (placed) {
	case NewFile::Placed::no:
		return;
	case NewFile::Placed::fresh:
		if (unlink(f.name) == 0)
			return;
		warn("%s: this run's file could not be removed", f.name);
		return;
	case NewFile::Placed::swapped:
		if (renameat2(AT_FDCWD, f.temp, AT_FDCWD, f.name, RENAME_EXCHANGE) == 0)
			return;
		break;
	case NewFile::Placed::linked:
		// The new file goes as the earlier one takes its name back.
		if (rename(f.temp, f.name) == 0) {
			f.temp[0] = '\0';
			return;
		}
		break;
	case NewFile::Placed::over:
		warnx("%s: holds this run's file: the earlier one was renamed over, as this "
		      "file system gives no file a second name to keep it by",
		      f.name);
		return;
	}
	const int e = errno;
	warnx("%s: the earlier file could not be put back (%s); it is kept as %s", f.name,
	      std::strerror(e), f.temp);
	f.temp[0] = '\0';
}

void close_fd(NewFile &f)
{
	if (f.fd != -1)
		close(std::exchange(f.fd, -1));
}

// The mode bits that the working directory's default ACL lets a new file
// have: its entries for the owner, the mask (else the owning group) and
// others. 1 with them; 0 where it has none; -1 with errno where it cannot
// be read.
int default_acl_allows(mode_t &bits)
{
	bits = 0777;
	static constexpr const char *name = "system.posix_acl_default";
	const ssize_t size = getxattr(".", name, nullptr, 0);
	if (size <= 0)
		return size == 0 || errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? 0 : -1;
	void *acl = std::malloc(static_cast<std::size_t>(size));
	const ssize_t got = acl == nullptr ? -1 : getxattr(".", name, acl, static_cast<std::size_t>(size));
	const std::size_t header = sizeof(posix_acl_xattr_header);
	const std::span entries(
	    reinterpret_cast<const posix_acl_xattr_entry *>(static_cast<const char *>(acl) + header),
	    got < static_cast<ssize_t>(header)
		? 0
		: (static_cast<std::size_t>(got) - header) / sizeof(posix_acl_xattr_entry));
	mode_t group = 07, mask = 0;
	bool masked = false;
	for (const posix_acl_xattr_entry &entry : entries) {
		const mode_t perm = le16toh(entry.e_perm) & 07;
		switch (le16toh(entry.e_tag)) {
		case ACL_USER_OBJ:
			bits = (bits & 0077) | perm << 6;
			break;
		case ACL_GROUP_OBJ:
			group = perm;
			break;
		case ACL_MASK:
			mask = perm;
			masked = true;
			break;
		case ACL_OTHER:
			bits = (bits & 0770) | perm;
			break;
		}
	}
	bits = (bits & 0707) | (masked ? mask : group) << 3;
	const int e = errno;
	std::free(acl);
	errno = e;
	return got == -1 ? -1 : 1;
}

// The mode that fopen gives a new file here: 0666 less what a default
// ACL denies, and less the umask where the directory has no default ACL,
// or where the kernel takes the umask off before the file system sees
// the mode (FUSE, whose file systems then apply the default ACL
// themselves). Asked once a run.
mode_t fopen_mode = 0;

bool ask_fopen_mode()
{
	if (fopen_mode != 0)
		return true;
	const mode_t mask = umask(0);
	umask(mask);
	mode_t allowed = 0;
	const int acl = default_acl_allows(allowed);
	if (acl == -1)
		return false;
	struct statfs fs {};
	if (acl == 0 || (statfs(".", &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC))
		allowed &= ~mask;
	fopen_mode = 0666 & allowed;
	fopen_mode |= S_IFREG; // asked, even where it gives no bit
	return true;
}

// A named temporary, whole: given the mode that fopen would have given
// it, unless the caller gave it the replaced file's, then closed. A file
// system that keeps no modes (FAT) leaves it as it is.
bool close_named(NewFile &f)
{
	if (!f.mode_kept && fchmod(f.fd, fopen_mode & 07777) != 0 && errno != ENOSYS &&
	    errno != EOPNOTSUPP)
		return false;
	return close(std::exchange(f.fd, -1)) == 0;
}

// The directory's lock, while it is held.
int lock_fd = -1;

// How long a run waits for the lock, all its waits together (the look's,
// for a shared lock, and the set's). Honest runs hold it for their
// renames: microseconds on a local disk, milliseconds over FUSE or NFS,
// and a few runs at once queue for each other's.
constexpr long lock_wait_ms = 5000;
long lock_waited_ms = 0; // by this run's earlier waits

long ms_since(const timespec &start)
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Everything that can fail before the first name changes: the new files
// on the disk, the named ones whole and closed, and the lock ours.
bool ready(std::span<const Member> set)
{
	if (!data_to_disk(set))
		return false;
	for (const Member &m : set)
		if (m.file != nullptr && !m.file->unnamed && !close_named(*m.file)) {
			warn("%s", m.file->name);
			return false;
		}
	return lock_directory(true);
}

// Puts m in place: a new file over its name, or a name written in place,
// with the ending signals let through while a write may wait.
bool place_member(const Member &m)
{
	if (m.file != nullptr) {
		if (place(*m.file))
			return true;
		warn("%s", m.file->name);
		return false;
	}
	const bool waits = may_wait(*m.place);
	if (waits)
		release_signals();
	const bool written = write_in_place(*m.place);
	if (waits)
		hold_signals();
	return written;
}

} // namespace

bool lock_directory(bool exclusive)
{
	unlock_directory();
	const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd == -1)
		return true;
	// Asked without waiting, then again after pauses that grow from
	// 50 us to 20 ms, until the run's time is up.
	timespec start{};
	clock_gettime(CLOCK_MONOTONIC, &start);
	const long had_ms = lock_waited_ms;
	long pause_us = 50;
	while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
		if (errno != EWOULDBLOCK && errno != EINTR) {
			close(fd);
			return true;
		}
		lock_waited_ms = had_ms + ms_since(start);
		if (lock_waited_ms >= lock_wait_ms) {
			close(fd);
			warnx("the working directory is locked by another process (waited %ld s); "
			      "no result written",
			      lock_wait_ms / 1000);
			return false;
		}
		const long left_us = (lock_wait_ms - lock_waited_ms) * 1000;
		const timespec pause{0, std::min(pause_us, left_us) * 1000};
		nanosleep(&pause, nullptr);
		pause_us = std::min(pause_us * 2, 20000L);
	}
	if (pause_us > 50)
		lock_waited_ms = had_ms + ms_since(start);
	lock_fd = fd;
	return true;
}

void unlock_directory()
{
	if (lock_fd != -1)
		close(std::exchange(lock_fd, -1));
}

bool is_hidden_name(const char *path, const char *name)
{
	const std::size_t n = std::strlen(name);
	if (path[0] != '.' || std::strncmp(path + 1, name, n) != 0 || path[n + 1] != '.')
		return false;
	const char *s = path + n + 2;
	std::size_t i = 0;
	for (; s[i] != '\0'; i++)
		if (!std::isalnum(static_cast<unsigned char>(s[i])))
			return false;
	return i == std::size(suffix) - 1;
}

bool create_new_file(NewFile &f)
{
	if (made_count < std::size(made))
		made[made_count++] = &f;
	if (unnamed == Unnamed::untried)
		unnamed = faccessat(AT_FDCWD, "/proc/self/fd", X_OK, AT_EACCESS) == 0
			      ? Unnamed::allowed
			      : Unnamed::refused;
	if (unnamed == Unnamed::allowed) {
		f.fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
		if (f.fd != -1) {
			f.unnamed = true;
			return true;
		}
		unnamed = Unnamed::refused;
	}
	// For no one else while it is written; the mode fopen would give
	// it, once whole.
	if (!ask_fopen_mode())
		return false;
	remove_on_ending_signals(discard_new_files);
	return take_hidden_name(f, [&] {
		f.fd = open(f.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		return f.fd != -1;
	});
}

bool put_in_place(std::span<const Member> set)
{
	if (!ready(set))
		return false;
	hold_signals();
	bool placed = true;
	for (const Member &m : set)
		if (!place_member(m)) {
			placed = false;
			break;
		}
	// An unnamed file is closed only once it has a name.
	for (const Member &m : set)
		if (placed && m.file != nullptr && m.file->fd != -1 &&
		    close(std::exchange(m.file->fd, -1)) != 0) {
			warn("%s", m.file->name);
			placed = false;
		}
	if (!placed)
		for (std::size_t i = set.size(); i-- > 0;) {
			if (set[i].file != nullptr)
				undo(*set[i].file);
			else
				put_back(*set[i].place);
		}
	// The replaced files once every name holds its new file, else the
	// new ones; not a replaced file that could not be put back.
	for (const Member &m : set) {
		if (m.file == nullptr) {
			close_in_place(*m.place);
			continue;
		}
		NewFile *f = m.file;
		close_fd(*f);
		if (f->temp[0] != '\0' && unlink(f->temp) != 0 && placed)
			warn("%s", f->temp);
		f->temp[0] = '\0';
	}
	release_signals();
	unlock_directory();
	return placed;
}

void discard_new_files()
{
	for (std::size_t i = 0; i < made_count; i++) {
		NewFile &f = *made[i];
		if (f.temp[0] != '\0')
			unlink(f.temp);
		f.temp[0] = '\0';
		close_fd(f);
	}
}
