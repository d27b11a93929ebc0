// The codec libraries the engine starts once per process: the H.264 SVC
// plug-ins ("H264-SVC" and "H264") and the H.263 plug-ins ("H263"). Each is
// started at most once and, when it starts, its encoder and decoder tables
// go into the codec plug-in registry, from which every channel's media
// session takes them. They stay started until the process exits.
//
// Any thread; the started flags are process-wide and locked.
#pragma once

namespace corvid {

// False when a library did not start; the ones that did stay started and
// registered, and a later call tries the rest again.
bool VyrVideoCodecLibrariesStart();

}  // namespace corvid
