// The one place a set's project names are formed.
#include <string>
std::string ZoomProjectName(const std::string& base, int zoom) { return base + "_z" + std::to_string(zoom) + ".vexa"; }
