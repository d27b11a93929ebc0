// Start-up and shut-down of the media payload library: the log categories
// of its parts. Counted, so that every user may start it; any thread.
#pragma once

bool VyrMediaPayloadInitialize();
void VyrMediaPayloadUninitialize();
