// In-place float DFT of n real samples (n a power of two). isgn >= 0 packs the
// spectrum as a[0] = R(0), a[1] = R(n/2) and then (R(k), I(k)) pairs, where R
// sums a[j] cos(2 pi j k / n) and I sums a[j] sin(2 pi j k / n); isgn < 0 undoes
// it, so a round trip scales the input by n/2. The caller keeps the table areas:
// ip[0] = 0 asks for them to be built, w needs n/2 floats and ip two entries.
#pragma once

#include <cstddef>

void Ostra_rdft(size_t n, int isgn, float* a, size_t* ip, float* w);
