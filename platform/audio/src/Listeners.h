// Property listeners: clients register them on any object; the server calls them on its own
// notification thread (a serial queue of its own, never the client's message thread), as macOS
// calls them once a client has set kAudioHardwarePropertyRunLoop to NULL.
#pragma once

#include "Server.h"

namespace audioserver
{

// Queues a call of every listener of object whose address matches one of addresses (wildcards
// included). Callable on any thread, with any lock held: no listener is called before it returns.
void notifyListeners(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses);
void notifyListeners(AudioObjectID object, AudioObjectPropertySelector selector,
                     AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);

} // namespace audioserver
