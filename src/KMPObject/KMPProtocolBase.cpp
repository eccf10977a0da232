/*
 * Expands the field and class declarations of the protocol bases, gives envelopes their default
 * namespaces, and keeps the element-class table that derived constructors fill and lookups read.
 */
#include "KMPObject/KMPProtocolBase.h"

NS_FIELDS_IMPL(KPBase, KPBase_FIELDS)
NS_OBJECT_IMPL(KPMobile)
NS_FIELDS_IMPL(KMPMgt, KMPMgt_FIELDS)
NS_OBJECT_IMPL(KPM_WorkLog)
NS_FIELDS_IMPL(KPBase_RT, KPBase_RT_FIELDS)
NS_FIELDS_IMPL(KMPParserBase, KMPParserBase_FIELDS)
NS_OBJECT_IMPL(KMPBase)
NS_OBJECT_IMPL(KMPMgtPubBase)
NS_OBJECT_IMPL(KMPMgtPubBase_RT)

KMPMgt::KMPMgt()
{
    setns(std::string("kovalt.mobile.mgt"));
}

KPM_WorkLog::KPM_WorkLog()
{
    // Runs after the KMPMgt constructor, so it replaces the namespace set there.
    setns(std::string("kovalt.mobile.mgt.worklog"));
}

const std::string* KMPParserBase::elementClassForKey(std::string_view key) const
{
    const ns::Value* entry = array_elm_type_.get().find(key);
    // An entry that is not a string counts as missing.
    return entry != nullptr && entry->isString() ? &entry->string() : nullptr;
}

void KMPParserBase::addElementClasses(std::span<const ns::FieldInfo> fields)
{
    // Starting from the current table keeps entries a base class constructor made.
    ns::Dictionary table = array_elm_type_.get();
    for (const ns::FieldInfo& field : fields) {
        if (field.kind != ns::FieldKind::List) continue;
        // For `phone_number` this yields the class of KMPPubPhoneNumber.
        const ns::ClassInfo* element = field.objectClass ? field.objectClass() : nullptr;
        table.set(field.name, element != nullptr ? element->name : kLooseElements);
    }
    array_elm_type_.set(std::move(table));
}
