#include <string>

std::string Counts(const std::string& box) { return box.substr(box.find("\n\n") + 2); }
