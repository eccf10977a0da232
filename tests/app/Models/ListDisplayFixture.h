#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "DatabaseMan/CMobileDB.h"
#include "DatabaseMan/DBKey.h"
#include "DatabaseMan/DBWork.h"
#include "EIMObject/CEIMList.h"
#include "EIMObject/CEIMLocCompany.h"
#include "EIMObject/CEIMLocContact.h"
#include "EIMObject/CEIMStranger.h"
#include "EIMObject/CEIMunContact.h"
#include "KovaltService/ServicePath.h"
#include "KovaltService/ServiceSeam.h"
#include "KovaltService/serviceimpl/KovaltService.h"
#include "KovaltService/serviceimpl/Module/CoreData/CoreData.h"
#include "KovaltService/serviceimpl/Module/Database/Database.h"
#include "KovaltService/serviceimpl/Module/Login/Login.h"
#include "app/Helpers/AppHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "tests/app/shell/AppShellFixture.h"
#include "tests/support/DBTestSupport.h"

namespace listtest {

// The skins the list answers name, each a plain square of its own colour, written into the test
// bundle so that an answer's picture can be told by identity and by its pixels.
struct TestSkin {
    const char* name;
    std::uint32_t rgb;
    int side;
};
inline constexpr TestSkin kTestSkins[] = {
    {"online", 0x4060a0, 49},         {"corp_online", 0x40a060, 49},    {"msg_sys", 0xa04040, 49},
    {"msg_brt", 0xa040a0, 49},        {"msg_ext_readed", 0x806020, 49}, {"msg_system", 0x208060, 49},
    {"msg_muc_unread", 0x606060, 49}, {"web", 0x1040f0, 14},            {"iphone_online", 0x10f040, 14},
    {"busy", 0xf01010, 14},           {"away", 0xf0f010, 14},           {"corp", 0x10a0a0, 14},
};

inline void writePng(const std::filesystem::path& file, std::uint32_t rgb, int side)
{
    std::filesystem::create_directories(file.parent_path());
    const auto png = gfx::Image::filled(side, side, gfx::Color::fromHex(rgb)).pngData();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

inline void writeTestSkins()
{
    const auto folder = apptest::ShellEnvironment::get().bundle() / "Resource" / "Skins";
    for (const TestSkin& skin : kTestSkins) {
        const auto file = folder / (std::string(skin.name) + ".png");
        if (!std::filesystem::exists(file)) writePng(file, skin.rgb, skin.side);
    }
}

// The name of the test skin an image is, "" for a null image, "(other)" for any other picture.
inline std::string skinName(const gfx::Image& image)
{
    if (image.isNull()) return "";
    for (const TestSkin& skin : kTestSkins) {
        if (image.surface() == skinImage(skin.name).surface()) return skin.name;
    }
    return "(other)";
}

// The colour at the middle of an image as 0xRRGGBB (alpha left out).
inline std::uint32_t middle(const gfx::Image& image)
{
    const gfx::Color c = image.pixel(image.pixelWidth() / 2, image.pixelHeight() / 2);
    const auto byte = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
    return byte(c.red()) << 16 | byte(c.green()) << 8 | byte(c.blue());
}

// A signed-in account over a real encrypted user database: a data store and a database front of
// the test's own (installed as the shared ones while it runs), the account's files under the
// shell's data root in a folder of its own, and the signed-in user online. Other people are
// added to the own company with addColleague.
class SignedInAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        dispatch::setMainThread();
        writeTestSkins();
        static std::atomic<int> accounts{0};
        jid_ = "me" + std::to_string(++accounts) + "x" + std::to_string(::getpid()) + "@c1";
        store_->start();
        store_->setLoginModule(login_);
        store_->loadDataFromDatabaseForiPadWithJID(jid_);
        ASSERT_TRUE(front_->database().isOpen(DBFile::User));
        me_ = store_->curContact();
        ASSERT_TRUE(me_);
        me_->setName("Me");
        setOnline(*me_, true);
    }

    void TearDown() override
    {
        lock_.reset();
        front_->database().MU_CloseDB();
    }

    static void setOnline(CEIMContact& contact, bool online)
    {
        contact.setStatus(kContactStatusActive);
        contact.setOnlineStatus(online ? kPresenceOnline : kPresenceOffline);
    }

    // Runs `fn` holding the own company's lock, as every read or change of a list of its
    // directory must once the store holds it; returns what `fn` returns. Keep to the lists
    // themselves: no waiting, pumping or laying out inside.
    template <class Fn>
    decltype(auto) inOwnDirectory(Fn&& fn) const
    {
        return ns::synchronized(*store_->locCorp(), std::forward<Fn>(fn));
    }

    // A person of the own company ("<uid>@c1"), held in the company's list, or of another kind.
    template <class C = CEIMLocContact>
    std::shared_ptr<C> addColleague(const std::string& uid, const std::string& name)
    {
        auto person = std::make_shared<C>();
        person->setObjID(uid);
        person->setJID(uid + "@c1");
        person->setName(name);
        if constexpr (std::is_same_v<C, CEIMLocContact>) {
            const auto company = store_->locCorp();
            person->setCompany(company);
            inOwnDirectory([&] { (void)company->ContactList()->appendaKey(person, uid); });
        }
        return person;
    }

    std::filesystem::path photoFolder() const { return KSUserPhotoDirectory(jid_); }

    // Stores single-chat messages from `peer`: `unread` unread ones and `read` read ones.
    void storeMessages(const std::string& peer, int unread, int read)
    {
        ASSERT_TRUE(front_->database().inTransaction(DBFile::User, [&](DBWork& w) {
            for (int i = 0; i < unread + read; ++i) {
                (void)w.update("insert into MU_SUCMsg(Type, UserJID, UserName, Status, MsgID, Stamp, Face, Msg, MTime) "
                               "values(2, ?, 'Peer', ?, ?, '2026-01-01 00:00:00 +0000', 0, 'hi', "
                               "'2026-01-01 00:00:00 +0000')",
                               {peer, i < unread ? 1 : 2, peer + std::to_string(i)});
            }
        }));
    }

    // How the account's user file is made unreadable for a while.
    enum class Unreadable {
        Released,  // closed, as when the account's data are released
        Locked,    // held by another connection's write lock, as another program can hold it
    };
    // From now on every read of the store on the user file fails, until readableAgain().
    void makeUnreadable(Unreadable how)
    {
        if (how == Unreadable::Released) {
            front_->database().MU_CloseDB();
        } else {
            lock_ = std::make_unique<dbtest::LockedFile>(userDatabasePath());
        }
    }
    void readableAgain()
    {
        lock_.reset();
        if (!front_->database().isOpen(DBFile::User)) {
            ASSERT_TRUE(front_->database().MU_OpenDBwithKey(userDatabasePath(), DBKey::databaseKey()));
        }
    }
    std::filesystem::path userDatabasePath() const { return KSMsgRecordsDirectory(jid_) / (jid_ + ".db"); }

    std::string jid_;
    std::unique_ptr<dbtest::LockedFile> lock_;
    // Made before the test's own store and database front are installed: the facade, made
    // once for the whole program, ties itself to the front it finds when it is made.
    KovaltService& facade_ = KovaltService::sharedKovaltService();
    std::shared_ptr<Database> front_ = std::make_shared<Database>();
    ScopedSeam<Database> frontScope_{front_};
    std::shared_ptr<Login> login_ = std::make_shared<Login>();
    std::shared_ptr<CoreData> store_ = std::make_shared<CoreData>();
    ScopedSeam<CoreData> storeScope_{store_};
    std::shared_ptr<CEIMLocContact> me_;
};

}  // namespace listtest
