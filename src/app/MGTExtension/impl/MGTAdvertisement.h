#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/graphics/Image.h"
#include "platform/store/ManagedObject.h"

// One advert picture of a display position (1: the launch advert). Its window is local-shifted
// like every date in memory. `download_flag` is observed: 0 to download, 1 downloading,
// 2 present, 3 failed.
class MGTAdvertisement : public store::ManagedObject {
public:
#define MGTAdvertisement_FIELDS(F)                                                             \
    F(std::optional<std::string>, advert_id, {}, ns::Copy)                                     \
    F(std::optional<std::string>, version, {}, ns::Copy)                                       \
    F(std::optional<ns::Date>, begin_time, {}, ns::Copy)                                       \
    F(std::optional<ns::Date>, end_time, {}, ns::Copy)                                         \
    F(std::int32_t, display_time, 0, ns::Copy)                                                 \
    F(std::int32_t, display_position, 0, ns::Copy)                                             \
    F(std::optional<std::string>, md5_value, {}, ns::Copy)                                     \
    F(std::optional<std::string>, download_url, {}, ns::Copy)                                  \
    F(std::optional<std::string>, advert_url, {}, ns::Copy)                                    \
    F(std::int32_t, index, 0, ns::Copy)                                                        \
    F(std::optional<std::string>, imageFileName, {}, ns::Copy) /* a new UUID + ".jpg" */       \
    F(std::int32_t, download_flag, 0, ns::Copy | ns::Observed)
    NS_FIELDS(MGTAdvertisement, store::ManagedObject, MGTAdvertisement_FIELDS)

    // The picture file when its state is 2 and the file loads; else a null image.
    gfx::Image image() const;
};
