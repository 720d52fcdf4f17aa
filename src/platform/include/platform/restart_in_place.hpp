#pragma once
// A restart replaces the program image in the same process (execv), so what the old image held
// would pass to the new one: its open descriptors, and its child processes (the web engine's
// helpers), which end once their connections close but whose exit status only this process can
// collect. Without these they stay open, and stay behind as zombies, for the new image's life.
#include <sys/types.h>

#include <vector>

namespace platform {

// Every descriptor above standard error is closed by the next exec; this image keeps them until
// then, so an exec that fails changes nothing. (Kernels before 5.11 lack the flag; there the
// descriptors pass on as before.)
void close_descriptors_on_exec();

// The processes that the main thread is parent of (all of them while it is the only thread),
// read from /proc.
std::vector<pid_t> child_processes();

// Waits for each of `pids` to end and collects its exit status.
void reap(const std::vector<pid_t>& pids);

// Call first at start, before the program starts any process: children that exist then were
// started by the image this one replaced, and are collected on a thread of their own as they end.
void reap_inherited_children();

}  // namespace platform
