#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/store/ManagedObject.h"

// One web-app channel of a company, as last merged from the server's channel list.
//
// The two ids keep the merge's mapping: `channel_id` holds the reply's `moduleid` and
// `module_id` the reply's `channelid`. The names look swapped, but the shortcuts, the unread
// counts, the built-in icon list and the work-log channel "118" all key on `channel_id` as it
// is.
//
// `image_download_flag` is observed (screens reload the icon when it changes): 0 to download,
// 1 downloading, 2 present (or built in), 3 failed.
class MGTChannel : public store::ManagedObject {
public:
#define MGTChannel_FIELDS(F)                                                                   \
    F(std::int32_t, index, 0, ns::Copy) /* 0-based place in the server's list */               \
    F(std::optional<std::string>, company_id, {}, ns::Copy)                                    \
    F(std::optional<std::string>, module_id, {}, ns::Copy)                                     \
    F(std::optional<std::string>, channel_id, {}, ns::Copy)                                    \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::int32_t, auth, 0, ns::Copy) /* 1: the address needs a fresh token */                \
    F(std::optional<std::string>, name_chs, {}, ns::Copy | ns::Observed)                                    \
    F(std::optional<std::string>, name_cht, {}, ns::Copy | ns::Observed)                                    \
    F(std::optional<std::string>, name_en, {}, ns::Copy | ns::Observed)                                     \
    F(std::int32_t, win, 0, ns::Copy) /* 1 embedded, 2 system browser, 3 native */             \
    F(std::optional<std::string>, url, {}, ns::Copy)                                           \
    F(std::optional<std::string>, image_filename, {}, ns::Copy) /* the icon archive */         \
    F(std::optional<std::string>, image_ver, {}, ns::Copy)                                     \
    F(std::optional<std::string>, image_md5, {}, ns::Copy)                                     \
    F(std::optional<std::string>, image_download_url, {}, ns::Copy)                            \
    F(std::int32_t, image_download_flag, 0, ns::Copy | ns::Observed)
    NS_FIELDS(MGTChannel, store::ManagedObject, MGTChannel_FIELDS)

    bool needAuth() const { return auth() != 0; }
    std::int32_t winMode() const { return win(); }
    // The list icon: the file in the channel's icon folder when it loads, else the bundle's
    // icon of the channel, else the default list icon.
    gfx::Image imageOnList() const;
    // The same for the panel's shortcut icon.
    gfx::Image imageOnShortcut() const;
    // The place of this channel on the user's panel; 0 when it is not there.
    std::int32_t forderWithJID(const std::optional<std::string>& jid) const;

    // The folder the icon archive unpacks into (the archive's name less its extension, inside
    // the store's channel-image folder); none when the channel has no archive or its name is
    // not one safe path component.
    std::optional<std::filesystem::path> iconFolder() const;
    // The archive's name when it is one safe path component, else none.
    std::optional<std::string> safeImageFilename() const;
};
