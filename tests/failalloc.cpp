// SPDX-License-Identifier: GPL-3.0-or-later
//
// Preloaded into a dynamically linked dxdy by the fault tests, this makes
// one memory allocation fail as if memory had run out:
//	DXDY_FAIL_ALLOC=N   the Nth call of malloc, calloc or realloc
//	DXDY_COUNT_ALLOC=F  none; the number of calls is written to F at exit
// <cstdlib> is left out, since this file defines what it declares.

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
char *getenv(const char *);
}

namespace {

unsigned long calls;
long fail_at = -1; // not yet read from the environment

bool fails()
{
	if (fail_at < 0) {
		fail_at = 0;
		if (const char *s = getenv("DXDY_FAIL_ALLOC"))
			for (; *s >= '0' && *s <= '9'; s++)
				fail_at = fail_at * 10 + (*s - '0');
	}
	if (++calls != static_cast<unsigned long>(fail_at))
		return false;
	errno = ENOMEM;
	return true;
}

__attribute__((destructor)) void report()
{
	const char *path = getenv("DXDY_COUNT_ALLOC");
	if (path == nullptr)
		return;
	char text[32];
	const int n = std::snprintf(text, sizeof text, "%lu\n", calls);
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd == -1)
		return;
	if (write(fd, text, static_cast<std::size_t>(n)) != n)
		unlink(path);
	close(fd);
}

} // namespace

extern "C" {

void *malloc(std::size_t size)
{
	return fails() ? nullptr : __libc_malloc(size);
}

void *calloc(std::size_t n, std::size_t size)
{
	return fails() ? nullptr : __libc_calloc(n, size);
}

void *realloc(void *p, std::size_t size)
{
	return fails() ? nullptr : __libc_realloc(p, size);
}

} // extern "C"
