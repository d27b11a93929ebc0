// The real DFT built once more without its vector paths, under another
// name, so that a test can hold the vector transform to the scalar one.
#define OSTRA_RDFT_PORTABLE 1
#define Ostra_rdft Ostra_rdft_portable
#include "ostra/common_audio/utility/fft4g.cc"  // NOLINT(bugprone-suspicious-include)
