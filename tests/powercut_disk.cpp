// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-powercut-disk: a disk that can lose its power, for the power-cut
// check (powercut_check.sh).
//
//	dxdy-powercut-disk MOUNTPOINT MEGABYTES
//
// A FUSE file system, served by one thread in the foreground, with two
// files: "disk", MEGABYTES of zeros held in memory, to be the backing
// file of a loop device; and "cut", to which a write of a path P takes a
// crash copy. The daemon then forks, and the child writes out
//	P.all      every write that has reached the disk so far, and
//	P.flushed  only those that a cache flush (an fsync of the disk file,
//	           which is what the loop driver makes of a flush) has covered,
// each sparse, then P.done. The copy is atomic: one thread serves every
// request, so no write is half in it, and the fork freezes both images.
// A write of a number N to "slow" makes every later write to the disk take
// N milliseconds more: a slow disk, on which writes stay in flight long.
// A write of a path Q to "flushcut" takes a crash copy Q.1, Q.2, ... as
// each later cache flush comes, just before it (Q.N.taken says at once
// that it was taken): the disk as a power cut then leaves it, at whatever
// moment that flush is issued; a write of an empty line stops them.
// It ends on SIGTERM or when unmounted.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t page = 4096;

std::size_t disk_size;
unsigned char *written; // every write so far
unsigned char *flushed; // the writes that a flush has covered
std::vector<bool> dirty; // pages of written not yet in flushed
std::vector<bool> used, used_flushed; // pages that were ever written, in each
unsigned slow_ms = 0;
std::string flush_copies; // the path that copies at flushes are named after
unsigned flush_count = 0;

unsigned char *zeroed(std::size_t n)
{
	void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED) {
		std::perror("dxdy-powercut-disk: mmap");
		std::exit(1);
	}
	return static_cast<unsigned char *>(p);
}

bool is(const char *path, const char *name) { return path[0] == '/' && std::strcmp(path + 1, name) == 0; }

int do_getattr(const char *path, struct stat *st, fuse_file_info *)
{
	std::memset(st, 0, sizeof *st);
	if (std::strcmp(path, "/") == 0) {
		st->st_mode = S_IFDIR | 0700;
		st->st_nlink = 2;
	} else if (is(path, "disk")) {
		st->st_mode = S_IFREG | 0600;
		st->st_nlink = 1;
		st->st_size = static_cast<off_t>(disk_size);
	} else if (is(path, "cut") || is(path, "slow") || is(path, "flushcut")) {
		st->st_mode = S_IFREG | 0200;
		st->st_nlink = 1;
	} else
		return -ENOENT;
	return 0;
}

int do_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *,
	       fuse_readdir_flags)
{
	if (std::strcmp(path, "/") != 0)
		return -ENOENT;
	for (const char *name : {".", "..", "disk", "cut", "slow", "flushcut"})
		fill(buf, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
	return 0;
}

int do_open(const char *path, fuse_file_info *)
{
	return is(path, "disk") || is(path, "cut") || is(path, "slow") || is(path, "flushcut") ? 0
													  : -ENOENT;
}

int do_truncate(const char *path, off_t, fuse_file_info *)
{
	return is(path, "cut") || is(path, "slow") || is(path, "flushcut") ? 0 : -EPERM;
}

int do_read(const char *path, char *buf, std::size_t n, off_t at, fuse_file_info *)
{
	if (!is(path, "disk"))
		return -EACCES;
	const auto from = static_cast<std::size_t>(at);
	if (from >= disk_size)
		return 0;
	n = std::min(n, disk_size - from);
	std::memcpy(buf, written + from, n);
	return static_cast<int>(n);
}

// Writes out image, sparse, to path: only the pages it ever had, so
// that the copy need not read the rest.
bool write_image(const unsigned char *image, const std::vector<bool> &pages, const char *path)
{
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd == -1 || ftruncate(fd, static_cast<off_t>(disk_size)) != 0)
		return false;
	for (std::size_t p = 0; p < pages.size(); p++)
		if (pages[p] && pwrite(fd, image + p * page, page, static_cast<off_t>(p * page)) !=
				    static_cast<ssize_t>(page))
			return false;
	return close(fd) == 0;
}

void crash_copy(const char *to)
{
	const pid_t pid = fork();
	if (pid != 0) {
		if (pid == -1)
			std::perror("dxdy-powercut-disk: fork");
		return;
	}
	char path[4096];
	bool ok = true;
	struct Image {
		const unsigned char *bytes;
		const std::vector<bool> &pages;
		const char *suffix;
	};
	for (const Image &image : {Image{written, used, "all"}, Image{flushed, used_flushed, "flushed"}}) {
		std::snprintf(path, sizeof path, "%s.%s", to, image.suffix);
		if (!write_image(image.bytes, image.pages, path)) {
			std::fprintf(stderr, "dxdy-powercut-disk: %s: %s\n", path, std::strerror(errno));
			ok = false;
		}
	}
	std::snprintf(path, sizeof path, "%s.done", to);
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd != -1 && !ok && write(fd, "failed\n", 7) != 7)
		std::perror("dxdy-powercut-disk: write");
	_exit(fd != -1 && close(fd) == 0 && ok ? 0 : 1);
}

int do_write(const char *path, const char *buf, std::size_t n, off_t at, fuse_file_info *)
{
	if (is(path, "cut")) {
		char to[1024];
		std::size_t len = std::min(n, sizeof to - 1);
		std::memcpy(to, buf, len);
		while (len > 0 && to[len - 1] == '\n')
			len--;
		to[len] = '\0';
		crash_copy(to);
		return static_cast<int>(n);
	}
	if (is(path, "flushcut")) {
		flush_copies.assign(buf, n);
		while (!flush_copies.empty() && flush_copies.back() == '\n')
			flush_copies.pop_back();
		flush_count = 0;
		return static_cast<int>(n);
	}
	if (is(path, "slow")) {
		slow_ms = static_cast<unsigned>(std::strtoul(std::string(buf, n).c_str(), nullptr, 10));
		return static_cast<int>(n);
	}
	if (!is(path, "disk"))
		return -EACCES;
	if (slow_ms > 0)
		usleep(slow_ms * 1000);
	const auto from = static_cast<std::size_t>(at);
	if (from > disk_size || n > disk_size - from)
		return -ENOSPC;
	std::memcpy(written + from, buf, n);
	for (std::size_t p = from / page; p * page < from + n; p++)
		dirty[p] = used[p] = true;
	return static_cast<int>(n);
}

// The loop driver makes a cache flush (and a write that must reach the
// medium) an fsync of its backing file: what was written before it is
// now safe.
int do_fsync(const char *path, int, fuse_file_info *)
{
	if (!is(path, "disk"))
		return 0;
	if (!flush_copies.empty()) {
		// Said at once, for whoever waits for the copies to end.
		const std::string to = flush_copies + "." + std::to_string(++flush_count);
		const int fd = open((to + ".taken").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (fd == -1 || close(fd) != 0)
			std::perror(to.c_str());
		crash_copy(to.c_str());
	}
	for (std::size_t p = 0; p < dirty.size(); p++)
		if (dirty[p]) {
			std::memcpy(flushed + p * page, written + p * page, page);
			dirty[p] = false;
			used_flushed[p] = true;
		}
	return 0;
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc != 3) {
		std::fputs("usage: dxdy-powercut-disk MOUNTPOINT MEGABYTES\n", stderr);
		return 2;
	}
	disk_size = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
	if (disk_size == 0) {
		std::fputs("dxdy-powercut-disk: no size\n", stderr);
		return 2;
	}
	written = zeroed(disk_size);
	flushed = zeroed(disk_size);
	dirty.assign(disk_size / page, false);
	used = used_flushed = dirty;
	signal(SIGCHLD, SIG_IGN); // the copies' children reap themselves

	static fuse_operations ops{};
	ops.getattr = do_getattr;
	ops.readdir = do_readdir;
	ops.open = do_open;
	ops.truncate = do_truncate;
	ops.read = do_read;
	ops.write = do_write;
	ops.fsync = do_fsync;
	char *args[] = {argv[0], const_cast<char *>("-f"), const_cast<char *>("-s"), argv[1], nullptr};
	return fuse_main(4, args, &ops, nullptr);
}
