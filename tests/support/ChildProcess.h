#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// A program started for a test (its standard output thrown away), to be waited for or killed.
// args[0] is the program's path. -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& args);

// Waits up to ms for the process; its exit code (128 + the signal when one ended it), or -1
// while it still runs.
int WaitFor(pid_t pid, int ms);
