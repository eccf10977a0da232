/*
 * Checks, for a number of management bodies and model classes, which parts of a copy are the very
 * objects of its source and which are new ones, and what values a newly built object starts with.
 * Copies are made through copyOfObject, which hands back the concrete type so that the getters can
 * be compared on both sides. Equal pointers mean a shared part and different pointers a separate
 * one; some blocks also change one side and read the other. Each block builds its own objects, so
 * the blocks do not depend on one another's order.
 */
#include <gtest/gtest.h>

#include "JsonSerializer/JsonSerializer.h"
#include "KMOObject/KMOBase.h"
#include "KMOObject/KMOMgtPub.h"
#include "KMOObject/KMOPubDevice.h"
#include "KMPObject/KMPChannel.h"
#include "KMPObject/KMPMgtPub.h"
#include "KMPObject/KMPPubDevice.h"

namespace {

// Casts the result of copy() back to T, so a copy that came out as another class turns into null
// here instead of being read through the wrong type.
template <class T>
std::shared_ptr<T> copyOfObject(const T& object)
{
    auto copy = std::dynamic_pointer_cast<T>(object.copy());
    // EXPECT rather than ASSERT, because the fatal macros can only be used in functions returning
    // void; the failure is recorded and the pointer is still returned.
    EXPECT_NE(copy, nullptr);
    return copy;
}

}  // namespace

// What a copy shares with its source and what it holds on its own, for each rule.
TEST(MgtCopyRules, CopiesShareNestedObjectsAndCopyLists)
{
    {
        SCOPED_TRACE("the envelope copies its body");
        KMPMgt envelope;
        auto body = std::make_shared<KMPMgtServerTime>();
        body->setserver_time(5);
        envelope.setbody(body);
        const auto copy = copyOfObject(envelope);
        ASSERT_NE(copy->body(), nullptr);
        // Unlike the nested objects in the blocks below, the body must be a new object; the equal
        // JSON then shows that server_time 5 came along.
        EXPECT_NE(copy->body(), body);
        EXPECT_EQ(JSONString(*copy), JSONString(envelope));
    }
    {
        SCOPED_TRACE("a body shares nested objects and copies lists element by element");
        KMPMgtPubvCardInfo info;
        info.settel(std::make_shared<KMPMgtPubvCard_Tel>());
        auto post = std::make_shared<KMPMgtPubvCard_ParttimeTitle>();
        post->settid(std::string("t1"));
        info.setparttime_titles({post});
        info.setemails({ns::Value("a@x")});
        const auto copy = copyOfObject(info);
        // Pointer equality: both infos hold the same tel object.
        EXPECT_EQ(copy->tel(), info.tel());
        ASSERT_EQ(copy->parttime_titles().size(), 1u);
        EXPECT_NE(copy->parttime_titles()[0], post);
        // Renaming the copied post must not reach the source, whose tid stays "t1"; a list that
        // copied only its pointers would fail here.
        copy->parttime_titles()[0]->settid(std::string("changed"));
        EXPECT_EQ(post->tid(), "t1");
        // This compares contents, not identity, so it says nothing about who owns the strings.
        EXPECT_EQ(copy->emails(), info.emails());
        EXPECT_EQ(copy->elementClassForKey("parttime_titles") != nullptr, true);
    }
    {
        SCOPED_TRACE("a device description shares its screen; a contact copies its numbers");
        KMPPubDeviceInfo device;
        device.setscreen(std::make_shared<KMPPubDeviceScreen>());
        EXPECT_EQ(copyOfObject(device)->screen(), device.screen());
        KMPPubMContact contact;
        contact.setphone_number({std::make_shared<KMPPubPhoneNumber>()});
        EXPECT_NE(copyOfObject(contact)->phone_number()[0], contact.phone_number()[0]);
    }
    {
        SCOPED_TRACE("a login info shares user and mgtTime and copies its counters");
        KMOMgtPubLoginInfo login;
        auto user = std::make_shared<KMOMgtPubUser>();
        user->setautoLogin(1);
        login.setuser(user);
        login.setmgtTime(ns::Date(1418000000));
        auto app = std::make_shared<KMOMgtPubAppInfo>();
        app->setappID(118);
        app->setunreadMsgCount(4);
        login.setappinfoList({app});
        const auto copy = copyOfObject(login);
        EXPECT_EQ(copy->user(), user);
        EXPECT_EQ(copy->mgtTime(), login.mgtTime());
        ASSERT_EQ(copy->appinfoList().size(), 1u);
        // The counter record is new but carries its value: unread count 4 is read from the copy,
        // not from app.
        EXPECT_NE(copy->appinfoList()[0], app);
        EXPECT_EQ(copy->appinfoList()[0]->unreadMsgCount(), 4);
        EXPECT_EQ(copyOfObject(*user)->autoLogin(), 1);
    }
    {
        SCOPED_TRACE("a card shares its parts, copies its posts; absent lists stay absent");
        KMOMgtPubvCard card;
        card.settel(std::make_shared<KOMMgtPubvCard_Tel>());
        card.setdept(std::make_shared<KOMMgtPubvCard_Dept>());
        card.setparttimeTitles(KOMParttimeTitles{{std::make_shared<KOMMgtPubvCard_ParttimeTitle>()}});
        const auto copy = copyOfObject(card);
        EXPECT_EQ(copy->tel(), card.tel());
        EXPECT_EQ(copy->dept(), card.dept());
        ASSERT_TRUE(copy->parttimeTitles().has_value());
        EXPECT_NE((*copy->parttimeTitles())[0], (*card.parttimeTitles())[0]);
        // An unset optional list must come back as nullopt, not as an empty list, while fixedTel
        // is a plain list and is simply empty.
        EXPECT_FALSE(copyOfObject(*card.tel())->mobiles().has_value());
        EXPECT_TRUE(copyOfObject(*card.tel())->fixedTel().empty());
    }
    {
        SCOPED_TRACE("a feedback shares its device; a channel copies its pictures");
        KMOFeedback feedback;
        feedback.setdevice(std::make_shared<KMOPubDeviceInfo>());
        const auto copy = copyOfObject(feedback);
        // Written through the copy and read through the source, so the model name arrives only if
        // both hold one device.
        copy->device()->setmodel(std::string("iPad"));
        EXPECT_EQ(feedback.device()->model(), "iPad");

        KMOChannel channel;
        auto picture = std::make_shared<KMOChannelImg>();
        picture->setimgIndex(2);
        channel.setimgList({picture, std::make_shared<KMOChannelImg>()});
        channel.setunReadMsgIDList({ns::Value("m1")});
        const auto channelCopy = copyOfObject(channel);
        ASSERT_EQ(channelCopy->imgList().size(), 2u);
        // The cast reaches the picture's own setters and also shows that the copied element kept
        // its class.
        auto copiedPicture = std::dynamic_pointer_cast<KMOChannelImg>(channelCopy->imgList()[0]);
        ASSERT_NE(copiedPicture, nullptr);
        EXPECT_NE(copiedPicture, picture);
        copiedPicture->setimgIndex(9);
        EXPECT_EQ(picture->imgIndex(), 2);
        EXPECT_EQ(channelCopy->unReadMsgIDList(), channel.unReadMsgIDList());

        KMOAdvertImage advert;
        // The number is 1000 * 2^32 + 123, so a copy squeezed through 32 bits would read 123.
        advert.setendTime(4294967296123);
        EXPECT_EQ(copyOfObject(advert)->endTime(), 4294967296123);
    }
}

// The defaults that are not zero or absent, and lists made empty against those left absent.
TEST(MgtCopyRules, ConstructorDefaults)
{
    EXPECT_EQ(KMPMgt().ns(), "kovalt.mobile.mgt");
    EXPECT_EQ(KMPMgt().type(), std::nullopt);
    EXPECT_EQ(KMPMgt().body(), nullptr);
    EXPECT_EQ(KPM_WorkLog().ns(), "kovalt.mobile.mgt.worklog");
    // The plain request base has no namespace at all, whereas KPM_WorkLog above starts with its
    // own.
    EXPECT_EQ(KPBase_RT().ns(), std::nullopt);
    EXPECT_EQ(KMPMgtPubLogin().token_duration(), 30);
    EXPECT_EQ(KMPAdvertImageInfo().display_time(), 3);
    EXPECT_EQ(KMPPubDeviceInfo().proxy_port(), 80);
    EXPECT_EQ(KMPPubDeviceInfo().screen(), nullptr);
    EXPECT_EQ(KMOPubDeviceInfo().proxyPort(), 80);
    EXPECT_EQ(KMOChannel().auth(), 1);
    EXPECT_EQ(KMOChannel().forder(), 1);
    EXPECT_EQ(KMOChannel().channelMode(), 0);
    EXPECT_EQ(KMOAdvertImage().displayTime(), 3);
    EXPECT_EQ(KMOMgtPubLoginInfo().tokenDuration(), 30);
    EXPECT_TRUE(KMOMgtPubLoginInfo().appinfoList().empty());
    EXPECT_FALSE(KOMMgtPubvCard_Tel().mobiles().has_value());
    EXPECT_FALSE(KOMMgtPubvCard_Dept().dids().has_value());
    EXPECT_FALSE(KOMMgtPubvCard_Dept().names().has_value());
    EXPECT_FALSE(KMOMgtPubvCard().parttimeTitles().has_value());

    // A reply body's element-class table: one entry per list, none for a body without lists.
    const KMPMgtPubvCardInfo info;
    // The two entries are the lists looked up below: emails, whose elements are plain strings, and
    // parttime_titles, whose elements are records.
    EXPECT_EQ(info.array_elm_type().size(), 2u);
    EXPECT_EQ(*info.elementClassForKey("emails"), "NSString");
    EXPECT_EQ(*info.elementClassForKey("parttime_titles"), "KMPMgtPubvCard_ParttimeTitle");
    EXPECT_TRUE(KMPMgtPubLogin().array_elm_type().empty());
}
