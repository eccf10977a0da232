#include "platform/foundation/ClassRegistry.h"

#include "platform/foundation/Object.h"

namespace ns {

ClassRegistry& ClassRegistry::shared()
{
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::registerClass(std::string name, Factory factory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    factories_[std::move(name)] = std::move(factory);
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name) const
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = factories_.find(std::string(name));
        if (it == factories_.end()) return nullptr;
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

bool ClassRegistry::contains(std::string_view name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_.count(std::string(name)) != 0;
}

}  // namespace ns
