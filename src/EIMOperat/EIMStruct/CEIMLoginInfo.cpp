/*
 * Implements the login record's fields and a one-line text of them that masks secrets by field
 * name.
 */
#include "EIMOperat/EIMStruct/CEIMLoginInfo.h"

#include <array>
#include <string_view>

NS_FIELDS_IMPL(CEIMLoginInfo, CEIMLoginInfo_FIELDS)

namespace {

// Fields whose values must never reach a text: the password, its hash, the lock code.
constexpr std::array<std::string_view, 3> kSecretKeys = {"Pswd", "Pswd_Hash", "securityCode"};

// The match is exact and case-sensitive: renaming a secret field without changing kSecretKeys
// would let its value be printed.
bool isSecret(std::string_view key)
{
    for (std::string_view secret : kSecretKeys)
        if (key == secret) return true;
    return false;
}

}  // namespace

std::string CEIMLoginInfo::description() const
{
    std::string out = className();
    out += " {";
    bool first = true;
    enumerateFields([&](const ns::FieldInfo& field) {
        out += first ? " " : ", ";
        first = false;
        out += field.name;
        out += '=';
        const ns::Value value = field.get(*this);
        // Secrets are tested first, so the branches that print values never receive one; a set
        // Pswd gives "Pswd=(hidden)".
        if (isSecret(field.name))
            out += value.stringValue().empty() ? "(null)" : "(hidden)";
        else if (value.isString() && value.string().empty())
            out += "(null)";
        else
            out += value.description();
    });
    out += " }";
    return out;
}
