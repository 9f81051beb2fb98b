// Grindel's files on POSIX systems: output paths that lead through /proc's descriptor links.
#pragma once

#include <string>
#include <string_view>

// Where following `path` meets one of /proc's descriptor links (/proc/<pid>/fd/<n>, also reached as
// /dev/stdout or /dev/fd/<n>). Such a link stands for an open descriptor, not for a name in a folder:
// what it leads to is written in place even when that is a regular file (standard output sent to one),
// never replaced; a file moved there would take the place of /dev/stdout.
struct descriptor_route {
  enum { none, own, other, broken } kind = none;
  int number = -1;  // the descriptor, for one of the program's own
};

// Follows the links of `path` as opening it would, up to the first on /proc (Linux; elsewhere none).
descriptor_route follow_descriptor_links(const std::string& path);

// The descriptor that the entry `name` in the folder `resolved` (a real path, links resolved) stands
// for, when that folder is /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd of the process `pid`; -1
// otherwise.
int own_descriptor_number(std::string_view resolved, std::string_view name, int pid);

// The name through which /proc reaches one of this process's descriptors.
std::string proc_name(int fd);
