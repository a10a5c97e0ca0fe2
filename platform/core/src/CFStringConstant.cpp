// CFSTR literals: one immortal string per distinct text, kept for the life of the process.
#include "CFStringObject.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
struct ConstantStrings
{
    std::mutex mutex;
    std::unordered_map<std::string, const CFStringObject*> byText;
};

// Built on first use and never destroyed: CFSTR runs from other libraries' static initialisers
// and the strings must outlive every static destructor.
ConstantStrings& constantStrings()
{
    static ConstantStrings* table = new ConstantStrings;
    return *table;
}
} // namespace

CFStringRef __CFStringMakeConstantString(const char* cStr)
{
    if (cStr == nullptr)
        CFFatal("CFSTR", "NULL literal");
    ConstantStrings& table = constantStrings();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto [it, inserted] = table.byText.try_emplace(cStr, nullptr);
    if (inserted)
        it->second = new CFStringObject(it->first, true);
    return static_cast<CFStringRef>(CFObjectToRef(it->second));
}
