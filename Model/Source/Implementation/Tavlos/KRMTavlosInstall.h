// How the shell gives the live parts factory the call model: afterwards a
// user client's calls are KRMTavlos objects made through the factory.
// Main queue, before the first user client asks for a call.
#pragma once

class KRMLiveUserClientPartsFactory;

void KRMTavlosSetUpPartsFactory(KRMLiveUserClientPartsFactory& factory);
