// The self-test of tests/check_free_space.sh: a second reader of free space, with its own rule.
#include <filesystem>

unsigned long long Room(const char* folder) { return std::filesystem::space(folder).available; }
