// A second place that forms them on its own.
#include <cstdio>
void Name(char* out, const char* base, int zoom) { std::sprintf(out, "%s_z%d.vexa", base, zoom); }
