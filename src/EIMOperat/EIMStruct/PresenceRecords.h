#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EIMOperat/EIMStruct/EIMOBJECT.h"

// Records of other users' presence, push status and signatures: one record per contact and a
// result record holding a list of them. The polls report lists; the inbound presence
// processor reports single pushed changes with the same classes.
//
// Copy: EIM_ContactStatus copies its fields and EIM_ContactPresenceResult copies each status.
// EIM_ContactPushStatus, EIM_ContactPushStatusResult, EIM_ContactSignature and
// EIM_ContactSignatureResult have no field copy of their own: a copy is a fresh record.
//
// Ownership across threads: immutable after the hand-over (see EIMOBJECT.h); the records are
// filled on the thread that parses the inbound data.

// One contact's presence (alone: event 56, pushed).
class EIM_ContactStatus : public EIMOBJECT {
public:
#define EIM_ContactStatus_FIELDS(F)                                                            \
    F(std::int32_t, StatusID, 0, ns::Copy) /* 0 offline, 10 online, 20-23 away, 30-31 busy */  \
    F(std::string, JID, {}, ns::Copy) /* bare JID */                                           \
    F(std::string, Resource, {}, ns::Copy) /* empty when none was given */                     \
    F(std::string, DisplayStatus, {}, ns::Copy) /* the contact's own status text */

    NS_FIELDS(EIM_ContactStatus, EIMOBJECT, EIM_ContactStatus_FIELDS)
};

// The presence poll's answer (event 99), in answer order.
class EIM_ContactPresenceResult : public EIMOBJECT {
public:
    using Statuses = std::vector<std::shared_ptr<EIM_ContactStatus>>;

#define EIM_ContactPresenceResult_FIELDS(F) F(Statuses, StatusList, {}, ns::ListCopy)

    NS_FIELDS(EIM_ContactPresenceResult, EIMOBJECT, EIM_ContactPresenceResult_FIELDS)
};

// One contact's push status (alone: event 119, pushed).
class EIM_ContactPushStatus : public EIMOBJECT {
public:
#define EIM_ContactPushStatus_FIELDS(F)                                                        \
    F(std::int32_t, pushStatus, 0, ns::Copy) /* 1: receives pushed messages while offline */   \
    F(std::string, JID, {}, ns::Copy)

    NS_FIELDS(EIM_ContactPushStatus, EIMOBJECT, EIM_ContactPushStatus_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The push-status poll's answer (event 120): the contacts whose push status is on.
class EIM_ContactPushStatusResult : public EIMOBJECT {
public:
    using PushStatuses = std::vector<std::shared_ptr<EIM_ContactPushStatus>>;

#define EIM_ContactPushStatusResult_FIELDS(F) F(PushStatuses, pushStatusList, {}, ns::ListCopy)

    NS_FIELDS(EIM_ContactPushStatusResult, EIMOBJECT, EIM_ContactPushStatusResult_FIELDS)
    EIM_NO_FIELD_COPY()
};

// One contact's signature.
class EIM_ContactSignature : public EIMOBJECT {
public:
#define EIM_ContactSignature_FIELDS(F)                                                         \
    F(std::string, jid, {}, ns::Copy) /* lower case */                                         \
    F(std::string, signature, {}, ns::Copy) /* empty when the contact has none */

    NS_FIELDS(EIM_ContactSignature, EIMOBJECT, EIM_ContactSignature_FIELDS)
    EIM_NO_FIELD_COPY()
};

// The signature poll's answer, or one pushed change in a list of one (event 121).
class EIM_ContactSignatureResult : public EIMOBJECT {
public:
    using Signatures = std::vector<std::shared_ptr<EIM_ContactSignature>>;

#define EIM_ContactSignatureResult_FIELDS(F) F(Signatures, contactSignatureList, {}, ns::ListCopy)

    NS_FIELDS(EIM_ContactSignatureResult, EIMOBJECT, EIM_ContactSignatureResult_FIELDS)
    EIM_NO_FIELD_COPY()
};
