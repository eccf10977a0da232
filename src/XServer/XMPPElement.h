#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

using XMPPValueArray = std::vector<ns::Value>;

// An element record: a name, attributes and values. Nothing turns it into text (every stanza
// is written as text by its sender) and nothing in the system uses it.
#define XMPPElement_FIELDS(F)                              \
    F(std::string, name, {}, ns::Copy)                     \
    F(ns::Dictionary, attrDict, {}, ns::Copy)              \
    F(XMPPValueArray, valueArray, {}, ns::Copy)

class XMPPElement : public ns::Object {
    NS_FIELDS(XMPPElement, ns::Object, XMPPElement_FIELDS)
};

class XMPPIQ : public XMPPElement {
    NS_OBJECT(XMPPIQ, XMPPElement)
    // A new, empty iq record.
    static std::shared_ptr<XMPPIQ> iq() { return std::make_shared<XMPPIQ>(); }
};
