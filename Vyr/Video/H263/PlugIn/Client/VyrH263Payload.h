// The H.263+ RTP payload (RFC 4629): the builder that cuts one encoded
// picture into payloads, preferring to cut at a picture or GOB start code,
// and the parser that gives back the bitstream bytes of a payload and what
// its start says (picture start, intra picture).
//
// Plain functions and values: no thread owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two-byte payload header.
constexpr size_t VYR_H263_PAYLOAD_HEADER_SIZE = 2;
// A cut is moved back to a start code found this near the end of a payload.
constexpr size_t VYR_H263_START_CODE_SEARCH_WINDOW = 200;

// The picture coding types of the picture header, as the codec core names them.
enum VyrH263PictureType {
  VYR_H263_PICTURE_NONE = 0,  // the payload does not start a picture
  VYR_H263_PICTURE_INTRA = 1,
  VYR_H263_PICTURE_INTER = 2,
  VYR_H263_PICTURE_OTHER = 3,
};

struct VyrH263ParsedPayload {
  bool startCode = false;     // P: a picture, GOB or slice start code began it
  bool pictureStart = false;  // the start code is a picture start code
  VyrH263PictureType pictureType = VYR_H263_PICTURE_NONE;
  std::vector<uint8_t> data;  // bitstream bytes, the start code's zero bytes restored
};

// Whether a start code (16 zero bits then a 1) begins at `data[at]`.
bool VyrH263IsStartCode(const uint8_t* data, size_t size, size_t at);

// The picture coding type of a picture that begins at `data` (its picture
// start code first), read from PTYPE or, with an extended format, PLUSPTYPE.
VyrH263PictureType VyrH263ReadPictureType(const uint8_t* data, size_t size);

// Cuts `size` bytes of one picture into payloads of at most `maxPayload`
// bytes, header included. Empty for no data or a size that leaves no room.
std::vector<std::vector<uint8_t>> VyrH263Rfc4629Build(const uint8_t* data, size_t size, size_t maxPayload);

// False for a payload too short for its header, its VRC byte or its extra
// picture header, or one that carries no bitstream bytes.
bool VyrH263Rfc4629Parse(const uint8_t* payload, size_t size, VyrH263ParsedPayload* out);
