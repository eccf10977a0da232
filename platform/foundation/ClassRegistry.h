#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ns {

class Object;
struct ClassInfo;

// Creates objects by class name, where the system picks a class from a string
// (dock items, download steps, body classes). Thread-safe.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    static ClassRegistry& shared();

    // Registers or replaces the factory for `name`.
    void registerClass(std::string name, Factory factory);
    // A new object of the named class, or nullptr for an unknown name.
    std::shared_ptr<Object> create(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Registers a class declared with NS_FIELDS or NS_OBJECT under its own name, with its
    // class description.
    template <class C>
    void registerClass(std::string name)
    {
        registerClass(std::move(name), [] { return C::create(); }, &C::classInfo());
    }

    // Registers a class under its own name with its description and the description's
    // factory. Nothing is instantiated per class, so a long list of registrations stays cheap
    // to compile.
    void registerClass(const ClassInfo& info);

    // The description of the class registered under `name` (a class registered with a plain
    // factory has none), or nullptr. The description lives until exit.
    const ClassInfo* classNamed(std::string_view name) const;

private:
    struct Entry {
        Factory factory;
        const ClassInfo* info = nullptr;
    };
    void registerClass(std::string name, Factory factory, const ClassInfo* info);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> factories_;
};

}  // namespace ns

// Registers a class at start-up from the .cpp that defines it. A library's object file that
// nothing else references may be left out of the link, so code that relies on lookup by name
// also registers its classes explicitly.
#define NS_REGISTER_CLASS(Class)                                                               \
    static const bool kRegistered_##Class = [] {                                               \
        ::ns::ClassRegistry::shared().registerClass<Class>(#Class);                            \
        return true;                                                                           \
    }()
