// Property listeners. Registrations live in one list under a mutex; a change is matched against
// the list when it happens and the matching calls are queued on the notification queue, which
// makes each call without the mutex held, so a listener may call back into the server (and add
// or remove listeners). Removal waits for a call of the removed listener that is under way, unless the
// listener removes itself from within that call, so nothing is called after removal returns.
#include "Listeners.h"

#include <condition_variable>
#include <memory>
#include <cstring>

namespace audioserver
{
namespace
{

struct Listener
{
    UInt64 serial;
    AudioObjectID object;
    AudioObjectPropertyAddress address;
    AudioObjectPropertyListenerProc proc;
    void* clientData;
};

struct Listeners
{
    std::mutex mutex;
    std::condition_variable callEnded;
    std::vector<Listener> list;
    UInt64 nextSerial = 1;
    UInt64 calling = 0; // serial of the listener being called, 0 when none
    std::thread::id callingThread;
};

Listeners& listeners()
{
    static Listeners* instance = new Listeners; // never destroyed: the queue may outlive statics
    return *instance;
}

dispatch_queue_t notificationQueue()
{
    static dispatch_queue_t queue = dispatch_queue_create("audio server notifications", DISPATCH_QUEUE_SERIAL);
    return queue;
}

bool matches(UInt32 wanted, UInt32 changed, UInt32 wildcard)
{
    return wanted == changed || wanted == wildcard || changed == wildcard;
}

bool matches(const AudioObjectPropertyAddress& wanted, const AudioObjectPropertyAddress& changed)
{
    return matches(wanted.mSelector, changed.mSelector, kAudioObjectPropertySelectorWildcard)
           && matches(wanted.mScope, changed.mScope, kAudioObjectPropertyScopeWildcard)
           && matches(wanted.mElement, changed.mElement, kAudioObjectPropertyElementWildcard);
}

bool sameAddress(const AudioObjectPropertyAddress& a, const AudioObjectPropertyAddress& b)
{
    return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

// One queued call: the listener as it was registered when the change happened, and the changed
// addresses it matches.
struct Call
{
    Listener listener;
    std::vector<AudioObjectPropertyAddress> addresses;
};

struct Notification
{
    AudioObjectID object;
    std::vector<Call> calls;
};

void deliver(void* context)
{
    std::unique_ptr<Notification> note(static_cast<Notification*>(context));
    auto& l = listeners();
    for (const Call& call : note->calls)
    {
        {
            std::lock_guard lock(l.mutex);
            bool stillThere = false;
            for (const Listener& listener : l.list)
                stillThere |= listener.serial == call.listener.serial;
            if (! stillThere)
                continue; // removed since the change
            l.calling = call.listener.serial;
            l.callingThread = std::this_thread::get_id();
        }
        call.listener.proc(note->object, UInt32(call.addresses.size()), call.addresses.data(),
                           call.listener.clientData);
        {
            std::lock_guard lock(l.mutex);
            l.calling = 0;
            l.callingThread = {};
        }
        l.callEnded.notify_all();
    }
}

} // namespace

void notifyListeners(AudioObjectID object, std::vector<AudioObjectPropertyAddress> addresses)
{
    // The listeners registered when the change happens are the ones that hear it.
    auto note = std::make_unique<Notification>();
    note->object = object;
    {
        auto& l = listeners();
        std::lock_guard lock(l.mutex);
        for (const Listener& listener : l.list)
        {
            if (listener.object != object)
                continue;
            Call call { listener, {} };
            for (const auto& address : addresses)
                if (matches(listener.address, address))
                    call.addresses.push_back(address);
            if (! call.addresses.empty())
                note->calls.push_back(std::move(call));
        }
    }
    if (! note->calls.empty())
        dispatch_async_f(notificationQueue(), note.release(), deliver);
}

void notifyListeners(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope)
{
    notifyListeners(object, { { selector, scope, kAudioObjectPropertyElementMain } });
}

} // namespace audioserver

using namespace audioserver;

namespace
{
OSStatus checkListenerArguments(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                AudioObjectPropertyListenerProc proc)
{
    if (address == nullptr || proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Driver* driver = nullptr;
    AudioObjectID driverID = 0;
    if (object != kAudioObjectSystemObject && ! toDriverID(object, driver, driverID))
        return kAudioHardwareBadObjectError;
    return 0;
}
} // namespace

extern "C" OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                   AudioObjectPropertyListenerProc proc, void* clientData)
{
    if (const OSStatus status = checkListenerArguments(object, address, proc); status != 0)
        return status;
    auto& l = listeners();
    std::lock_guard lock(l.mutex);
    for (const Listener& listener : l.list)
        if (listener.object == object && sameAddress(listener.address, *address) && listener.proc == proc
            && listener.clientData == clientData)
            return 0;
    l.list.push_back({ l.nextSerial++, object, *address, proc, clientData });
    return 0;
}

extern "C" OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                      AudioObjectPropertyListenerProc proc, void* clientData)
{
    if (const OSStatus status = checkListenerArguments(object, address, proc); status != 0)
        return status;
    auto& l = listeners();
    std::unique_lock lock(l.mutex);
    UInt64 removed = 0;
    for (auto it = l.list.begin(); it != l.list.end(); ++it)
    {
        if (it->object == object && sameAddress(it->address, *address) && it->proc == proc
            && it->clientData == clientData)
        {
            removed = it->serial;
            l.list.erase(it);
            break;
        }
    }
    if (removed != 0 && l.callingThread != std::this_thread::get_id())
        l.callEnded.wait(lock, [&] { return l.calling != removed; });
    return 0;
}
