// A real DFT of a power-of-two length in single precision, transformed in
// place. Forward: a[0] = R(0), a[1] = R(n/2), a[2k] = R(k), a[2k+1] = I(k) with
// R(k) = sum a[j] cos(2 pi j k / n) and I(k) = sum a[j] sin(2 pi j k / n).
// Backward takes that layout and returns n/2 times the original samples.
// ip and w are the caller's work areas (ip[0] = 0 before the first call makes
// the tables; w holds at least n/2 floats, ip at least 2 + sqrt(n/2) ints).
#pragma once

#include <cstddef>

void Ostra_rdft(size_t n, int isgn, float* a, size_t* ip, float* w);
