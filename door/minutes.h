// Changes of the caller's minutes, held at the bounds of the fields that count
// them: a count at its end stays there, it never wraps round to the other end.
#pragma once

#include <cstdint>

// timeLimit += change, held within 0 to 65535; the change that was made.
int ChangeTimeLimit(int change);
// userElapsed += change, held within -32768 to 32767.
void ChangeElapsed(int change);
// A sum of minutes held within low and high.
long long HeldMinutes(long long value, long long low, long long high);
