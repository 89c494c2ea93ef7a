// SPDX-License-Identifier: GPL-3.0-or-later
//
// What a replaced file keeps on the new file that takes its name: its
// extended attributes (its access ACL among them), its group and its
// permission bits, as writing it in place would keep them.
//
// It owns copying them from one file to the other; which file is replaced
// is results', and making the new file is transaction's.
#pragma once

#include <sys/types.h>

// Gives the new file open as to the extended attributes of the replaced
// file, whose O_PATH handle is from and whose name in the working
// directory is name, and removes an access ACL that it got from the
// directory's default ACL where that file had none; then the permission
// bits mode and the group group. False, with a message naming name.
bool keep_attributes(const char *name, int from, int to, mode_t mode, gid_t group);
