/*
 * Maps class names to a factory and an optional class description, behind one mutex. The public
 * registerClass overloads all end in the private one, where a later registration replaces an
 * earlier one of the same name. create() and classNamed() read the two halves of the entry.
 */
#include "platform/foundation/ClassRegistry.h"

#include "platform/foundation/Object.h"

namespace ns {

// Never destroyed: worker threads may still create objects by name (a login download's steps)
// while the process exits and destroys its static objects.
ClassRegistry& ClassRegistry::shared()
{
    static auto* registry = new ClassRegistry;
    return *registry;
}

void ClassRegistry::registerClass(std::string name, Factory factory)
{
    registerClass(std::move(name), std::move(factory), nullptr);
}

void ClassRegistry::registerClass(const ClassInfo& info)
{
    // A null create function becomes an empty Factory: the class has a description, yet create()
    // returns nullptr for it. The address of info is kept, so info must outlive its entry.
    registerClass(info.name, info.create != nullptr ? Factory(info.create) : Factory(), &info);
}

void ClassRegistry::registerClass(std::string name, Factory factory, const ClassInfo* info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    factories_[std::move(name)] = Entry{std::move(factory), info};
}

const ClassInfo* ClassRegistry::classNamed(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = factories_.find(std::string(name));
    return it == factories_.end() ? nullptr : it->second.info;
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name) const
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = factories_.find(std::string(name));
        if (it == factories_.end()) return nullptr;
        // Copied so that the factory runs unlocked; mutex_ is not recursive, and a factory may
        // itself use the registry.
        factory = it->second.factory;
    }
    return factory ? factory() : nullptr;
}

bool ClassRegistry::contains(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_.count(std::string(name)) != 0;
}

}  // namespace ns
