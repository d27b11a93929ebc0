// One frame of the iLBC encoder; called by OstraIlbcfix_Encode on the thread
// of the encoder record's caller.
#pragma once

#include <cstdint>

#include "ostra/codecs/ilbc/ilbc_interface.h"

namespace ostra_ilbc {
// block holds block_length samples; writes bytes_per_frame bytes.
void EncodeFrame(OstraIlbcfix_EncoderState* encoder, const int16_t* block, uint8_t* out);
}  // namespace ostra_ilbc
