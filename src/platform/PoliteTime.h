#pragma once
#include <chrono>

namespace quorvane {

// How long one second of the politeness rules (the shared request rate, the waits after
// "come back later", the wait for another program's write to a facts database) really
// lasts: a whole second in the product. A test sets a share of it so that the same rules,
// counts and log lines run in milliseconds; the lines still say the seconds the rules chose.
// A program a test starts takes the share from $QUORVANE_POLITE_SECOND.
void SetPoliteSecond(double share);
double PoliteSecond();

// A length in the rules' time as really waited.
std::chrono::steady_clock::duration PoliteLength(std::chrono::duration<double> rulesTime);

}  // namespace quorvane
