// SPDX-License-Identifier: GPL-3.0-or-later
//
// A replaced file's attributes on its new file.

#include "attributes.h"

#include "look.h"

#include <err.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr char access_acl[] = "system.posix_acl_access";

// The file whose attributes are read: through /proc, by a handle that was
// checked to be the replaced file; where /proc is missing, by its name in
// the working directory, never following a link.
struct Source {
	const char *path;
	bool by_name;
	ssize_t list(char *to, std::size_t size) const
	{
		return by_name ? llistxattr(path, to, size) : listxattr(path, to, size);
	}
	ssize_t get(const char *attr, void *to, std::size_t size) const
	{
		return by_name ? lgetxattr(path, attr, to, size) : getxattr(path, attr, to, size);
	}
};

// The names of source's extended attributes, one after the other, each
// ended by a null; its size, 0 when none, -1 with errno.
ssize_t names_of(const Source &source, char *&names)
{
	const ssize_t size = source.list(nullptr, 0);
	if (size <= 0)
		return size;
	names = static_cast<char *>(std::malloc(static_cast<std::size_t>(size)));
	if (names == nullptr)
		return -1;
	return source.list(names, static_cast<std::size_t>(size));
}

bool copy_one(const Source &source, int to, const char *attr)
{
	const ssize_t size = source.get(attr, nullptr, 0);
	if (size < 0)
		return false;
	void *value = std::malloc(static_cast<std::size_t>(size) + 1);
	if (value == nullptr)
		return false;
	const ssize_t got = source.get(attr, value, static_cast<std::size_t>(size));
	const bool copied = got >= 0 && fsetxattr(to, attr, value, static_cast<std::size_t>(got), 0) == 0;
	std::free(value);
	return copied;
}

// Copies every attribute of source onto to; an access ACL that to has and
// source has not is removed. attr says which one failed.
bool copy_all(const Source &source, int to, const char *&attr)
{
	char *names = nullptr;
	const ssize_t size = names_of(source, names);
	bool copied = size >= 0, has_acl = false;
	for (ssize_t at = 0; copied && at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
		attr = names + at;
		has_acl = has_acl || std::strcmp(attr, access_acl) == 0;
		copied = copy_one(source, to, attr);
	}
	if (copied && !has_acl && fgetxattr(to, access_acl, nullptr, 0) >= 0) {
		attr = access_acl;
		copied = fremovexattr(to, access_acl) == 0;
	}
	const int e = errno;
	std::free(names);
	errno = e;
	return copied || (size < 0 && (errno == ENOTSUP || errno == ENOSYS));
}

bool keep_mode(int fd, mode_t mode, gid_t group)
{
	struct stat st;
	return fstat(fd, &st) == 0 && ((st.st_mode & 07777) == mode || fchmod(fd, mode) == 0) &&
	       (st.st_gid == group || fchown(fd, static_cast<uid_t>(-1), group) == 0);
}

} // namespace

bool keep_attributes(const char *name, int from, int to, mode_t mode, gid_t group)
{
	const FdPath proc(from);
	Source source{proc.text, false};
	const char *attr = nullptr;
	bool kept = copy_all(source, to, attr);
	if (!kept && attr == nullptr && errno == ENOENT) {
		// No /proc: by the name, which led to that file a moment ago.
		// Else the file is gone (another run replaced it meanwhile,
		// and FUSE forgets a file without a name), and with it what it
		// had to keep.
		source = {name, true};
		kept = access("/proc/self/fd", F_OK) == 0 || copy_all(source, to, attr);
	}
	if (!kept) {
		if (attr != nullptr)
			warn("%s: its extended attribute %s could not be kept", name, attr);
		else
			warn("%s: its extended attributes could not be read", name);
		return false;
	}
	if (keep_mode(to, mode, group))
		return true;
	warn("%s", name);
	return false;
}
