#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIMObject/CEIMObject.h"

class CEIMCompany;
class CEIMDept;
class CEIMGroup;
class CEIMTitle;

// Presence codes shared by the own status, contacts' OnlineStatus and the presence records.
enum CEIMPresence : std::int32_t {
    kPresenceOffline = 0,
    kPresenceOnline = 10,
    kPresenceAway = 20,      // 20 to 23
    kPresenceAwayLast = 23,
    kPresenceBusy = 30,      // 30 and 31
    kPresenceBusyLast = 31,
    kPresenceOnlineAlt = 100,  // also online, as some servers send it
};

// Kind of client a contact is logged in with (CEIMContact::LoginType), from its resource.
enum CEIMLoginType : std::int16_t {
    kLoginTypeNone = 0,     // none or unknown
    kLoginTypeDesktop = 1,  // resource "eim"
    kLoginTypeMobile = 2,   // resource beginning "m" or "p"
    kLoginTypeWeb = 3,      // resource "http"
    kLoginTypeMac = 4,      // resource "osx"
};

// Kind of phone or tablet (CEIMContact::LoginMobileType); the code is the index of its
// resource in kLoginMobileResources, 8 for none or any other.
enum CEIMLoginMobileType : std::int32_t {
    kLoginMobileWM = 0,
    kLoginMobileSymbian = 1,
    kLoginMobileIPhone = 2,
    kLoginMobileAndroid = 3,
    kLoginMobileWP7 = 4,
    kLoginMobileWP8 = 5,
    kLoginMobileIPad = 6,
    kLoginMobileAndroidPad = 7,
    kLoginMobileOther = 8,
};
inline constexpr const char* kLoginMobileResources[] = {"mwm", "mss", "mip", "mga", "mwp7", "mwp8", "pip", "pga"};

// Whether a person is in the organisation (CEIMContact::Status).
enum CEIMContactStatus : std::int16_t {
    kContactStatusActive = 1,
    kContactStatusStopped = 2,  // account stopped or removed
};

// True for the online, away and busy codes.
constexpr bool isPresenceOnline(std::int32_t code)
{
    return code == kPresenceOnline || code == kPresenceOnlineAlt || (code >= kPresenceAway && code <= kPresenceAwayLast) ||
           (code >= kPresenceBusy && code <= kPresenceBusyLast);
}

// A person. Company, Title and Dept are back-references; GroupList and the part-time lists name
// units whose own member lists hold this contact, so they are weak too: a contact never keeps a
// unit alive, and a copy shares them instead of copying units that would copy the contact again.
// The fields the screens draw that a worker writes after the contact is listed (every object's
// Name; Signature, Title and Dept; Account, Mobile and PhotoName, which a contact group's
// refill sets; UdefOnlineStatus, which presence sets) are Guarded: a download, a group refill
// or presence changes them on its own thread while the screens read them on the main thread.
class CEIMContact : public CEIMObject {
public:
#define CEIMContact_FIELDS(F)                                                                                         \
    F(std::string, JID, {}, ns::Copy) /* bare JID */                                                                  \
    F(std::string, Account, {}, ns::Copy | ns::Guarded) /* account name and company code joined by @ */               \
    F(std::string, Mobile, {}, ns::Copy | ns::Guarded)                                                                \
    F(std::int32_t, OnlineStatus, kPresenceOffline, ns::Copy | ns::Observed) /* CEIMPresence */                       \
    F(std::string, UdefOnlineStatus, {}, ns::Copy | ns::Observed | ns::Guarded) /* presence text the contact wrote */ \
    F(std::int16_t, LoginType, kLoginTypeNone, ns::Copy | ns::Observed) /* CEIMLoginType */                           \
    F(std::int32_t, LoginMobileType, kLoginMobileOther, ns::Copy) /* CEIMLoginMobileType */                           \
    F(std::int16_t, Status, kContactStatusActive, ns::Copy | ns::Observed) /* CEIMContactStatus */                    \
    F(std::int16_t, PushStatus, 0, ns::Copy | ns::Observed) /* 1: offline messages are pushed to the phone */         \
    F(std::int32_t, FOrder, 0, ns::Copy) /* position in the organisation's member list, from 1 */                     \
    F(std::int32_t, FUdefOrder, 1, ns::Copy) /* position in a contact group */                                        \
    F(std::optional<std::string>, PhotoName, {}, ns::Copy | ns::Observed | ns::Guarded) /* photo file name; nil and empty differ */ \
    F(std::vector<std::weak_ptr<CEIMDept>>, ParttimeDeptList, {}, ns::Share) /* departments of part-time posts */     \
    F(std::vector<std::weak_ptr<CEIMTitle>>, ParttimeTitleList, {}, ns::Share) /* titles of part-time posts */        \
    F(std::string, Keywords, {}, ns::Copy) /* search keywords */                                                      \
    F(std::string, Signature, {}, ns::Copy | ns::Guarded)                                                                           \
    F(std::vector<std::weak_ptr<CEIMGroup>>, GroupList, {}, ns::Share) /* contact groups the contact is in */         \
    F(std::weak_ptr<CEIMCompany>, Company, {}, ns::Share) /* back-reference */                                        \
    F(std::weak_ptr<CEIMTitle>, Title, {}, ns::Share | ns::Guarded) /* back-reference */                                            \
    F(std::weak_ptr<CEIMDept>, Dept, {}, ns::Share | ns::Guarded) /* back-reference */

    NS_FIELDS(CEIMContact, CEIMObject, CEIMContact_FIELDS)
};
