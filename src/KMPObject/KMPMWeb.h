#pragma once

#include "KMPObject/KMPPubDevice.h"

// The bodies of the web-page bridge (MgtService/MGTEventService): what a management web page
// shown inside the client asks of the native side, and the native side's replies. In the
// bridge the page is the client: the `_RT` classes and KMPMWebInvalideToken come from the
// page and are read; the other classes are written as replies. `moduleid` is the page's
// module, `reqid` the page's request; a reply carries the values of its request. Fields in
// declared order, which is their order in the JSON text.

// ---- From the page -----------------------------------------------------------------------------

// A page's notice that its token is invalid; `type` is the page's code of the failure.
class KMPMWebInvalideToken : public ns::Object {
public:
#define KMPMWebInvalideToken_FIELDS(F) F(std::int32_t, type, 10, ns::Copy)
    NS_FIELDS(KMPMWebInvalideToken, ns::Object, KMPMWebInvalideToken_FIELDS)
};

class KMPMWebSetNativeTitle_RT : public ns::Object {
public:
#define KMPMWebSetNativeTitle_RT_FIELDS(F)                                                     \
    F(std::int32_t, moduleid, 0, ns::Copy)                                                     \
    F(MgtText, title, {}, ns::Copy)
    NS_FIELDS(KMPMWebSetNativeTitle_RT, ns::Object, KMPMWebSetNativeTitle_RT_FIELDS)
};

class KMPMWebGoToNativeMain_RT : public ns::Object {
public:
#define KMPMWebGoToNativeMain_RT_FIELDS(F)                                                     \
    F(std::int32_t, moduleid, 0, ns::Copy)                                                     \
    F(MgtText, login_account, {}, ns::Copy)                                                    \
    F(MgtText, jid, {}, ns::Copy)
    NS_FIELDS(KMPMWebGoToNativeMain_RT, ns::Object, KMPMWebGoToNativeMain_RT_FIELDS)
};

// A location request and its reply start with the same three fields; the kind of location
// asked for reads 1 unless the page says otherwise.
#define KMPMWebLocationRequest_FIELDS(F)                                                       \
    F(std::int32_t, moduleid, 0, ns::Copy)                                                     \
    F(std::int32_t, reqid, 0, ns::Copy)                                                        \
    F(std::int32_t, request_location_type, 1, ns::Copy)

class KMPMWebMyLocation_RT : public ns::Object {
public:
#define KMPMWebMyLocation_RT_FIELDS(F)                                                         \
    KMPMWebLocationRequest_FIELDS(F)                                                           \
    F(std::int32_t, timeout, 0, ns::Copy)
    NS_FIELDS(KMPMWebMyLocation_RT, ns::Object, KMPMWebMyLocation_RT_FIELDS)
};

// The module and request of a page's request, the whole body of several messages.
#define KMPMWebRequestIds_FIELDS(F)                                                            \
    F(std::int32_t, moduleid, 0, ns::Copy)                                                     \
    F(std::int32_t, reqid, 0, ns::Copy)

class KMPMWebCancelMyLocation_RT : public ns::Object {
    NS_FIELDS(KMPMWebCancelMyLocation_RT, ns::Object, KMPMWebRequestIds_FIELDS)
};

#define KMPMWebModule_FIELDS(F) F(std::int32_t, moduleid, 0, ns::Copy)

class KMPMWebLocationStatus_RT : public ns::Object {
    NS_FIELDS(KMPMWebLocationStatus_RT, ns::Object, KMPMWebModule_FIELDS)
};

class KMPMWebSIMInfo_RT : public ns::Object {
    NS_FIELDS(KMPMWebSIMInfo_RT, ns::Object, KMPMWebRequestIds_FIELDS)
};

// A page of contacts: its number and size.
#define KMPMWebContactPage_FIELDS(F)                                                           \
    KMPMWebRequestIds_FIELDS(F)                                                                \
    F(std::int32_t, page_number, 0, ns::Copy)                                                  \
    F(std::int32_t, count_perpage, 0, ns::Copy)

class KMPMWebContactList_RT : public ns::Object {
    NS_FIELDS(KMPMWebContactList_RT, ns::Object, KMPMWebContactPage_FIELDS)
};

// A page's notice of a successful registration. `login_pswd_encrypt` is the user's password
// in the page's encrypted form: a secret, never logged or kept.
class KMPMWebRegisterSuccess_RT : public ns::Object {
public:
#define KMPMWebRegisterSuccess_RT_FIELDS(F)                                                    \
    F(MgtText, login_account, {}, ns::Copy)                                                    \
    F(MgtText, login_pswd_encrypt, {}, ns::Copy)                                               \
    F(MgtText, mobile, {}, ns::Copy)                                                           \
    F(MgtText, jid, {}, ns::Copy)                                                              \
    F(MgtText, company_name, {}, ns::Copy)
    NS_FIELDS(KMPMWebRegisterSuccess_RT, ns::Object, KMPMWebRegisterSuccess_RT_FIELDS)
};

// ---- Replies of the native side ----------------------------------------------------------------

class KMPMWebValideToken : public ns::Object {
public:
#define KMPMWebValideToken_FIELDS(F) F(MgtText, token, {}, ns::Copy)
    NS_FIELDS(KMPMWebValideToken, ns::Object, KMPMWebValideToken_FIELDS)
};

// The location fix and its address; a copy shares both.
class KMPMWebMyLocation : public ns::Object {
public:
#define KMPMWebMyLocation_FIELDS(F)                                                            \
    KMPMWebLocationRequest_FIELDS(F)                                                           \
    F(std::shared_ptr<KMPPubLocation_Info>, info, {}, ns::Share)                               \
    F(std::shared_ptr<KMPPubLocation_Address>, address, {}, ns::Share)
    NS_FIELDS(KMPMWebMyLocation, ns::Object, KMPMWebMyLocation_FIELDS)
};

class KMPMWebLocationStatus : public ns::Object {
    NS_FIELDS(KMPMWebLocationStatus, ns::Object, KMPMWebModule_FIELDS)
};

class KMPMWebSIMInfo : public KMPBase {
#define KMPMWebSIMInfo_FIELDS(F)                                                               \
    KMPMWebRequestIds_FIELDS(F)                                                                \
    F(MgtList<KMPPubMSIMInfo>, sim, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMWebSIMInfo, KMPBase, KMPMWebSIMInfo_FIELDS)
};

class KMPMWebContactList : public KMPBase {
#define KMPMWebContactList_FIELDS(F)                                                           \
    KMPMWebContactPage_FIELDS(F)                                                               \
    F(std::int32_t, total, 0, ns::Copy)                                                        \
    F(MgtList<KMPPubMContact>, contact_list, {}, ns::ListCopy)
    KMP_PARSER_FIELDS(KMPMWebContactList, KMPBase, KMPMWebContactList_FIELDS)
};
