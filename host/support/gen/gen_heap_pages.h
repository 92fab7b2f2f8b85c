// Transparent huge pages for the heap of the host's programs.
//
// A large run spends much of its time faulting in fresh heap memory, one 4 KB page at a time (each
// fault is dear in a virtual machine). When the kernel gives huge pages only to memory that asks
// for them, malloc asks only when told so through its environment, which it reads once, at start.
#pragma once

#include <optional>
#include <string>

// The GLIBC_TUNABLES value that turns malloc's huge pages on, given the present value (null when
// unset) and the text of /sys/kernel/mm/transparent_hugepage/enabled; nothing when there is
// nothing to do: the kernel gives huge pages always or never, or the environment already says
// what malloc should do about them (glibc.malloc.hugetlb=0 keeps them off).
std::optional<std::string> gen_heap_huge_pages_tunables(const char *current, const std::string &thp_enabled);

// Starts this program again, with the same arguments, when gen_heap_huge_pages_tunables has a new
// value; returns when it has none or the restart fails (the program then carries on as it is).
// Call it first in main, before any thread starts.
void gen_restart_with_heap_huge_pages(char **argv);
