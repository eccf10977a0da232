/*
 * Finds entities and attributes by exact name with a linear scan; the pointers returned point into
 * the owning vectors and last no longer than those do.
 */
#include "platform/store/Model.h"

namespace store {

const Attribute* Entity::attribute(std::string_view name) const
{
    for (const Attribute& a : attributes)
        if (a.name == name) return &a;
    return nullptr;
}

Model::Model(std::vector<Entity> entities) : entities_(std::move(entities)) {}

const Entity* Model::entity(std::string_view name) const
{
    for (const Entity& e : entities_)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace store
