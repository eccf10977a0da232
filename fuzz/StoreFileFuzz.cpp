// The object store's file as found on disk: any bytes written as the store file, then opened,
// read, written and saved. The store must open (moving an unreadable file aside) and work.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/QuietLog.h"
#include "fuzz/ScratchFolder.h"
#include "platform/store/Context.h"
#include "platform/store/Coordinator.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"

namespace {

// The one entity of the model below, with an optional string, an integer and an optional date, so
// that rows read from the file have present, absent and plain values to yield.
class Row : public store::ManagedObject {
public:
#define Row_FIELDS(F)                                                                          \
    F(std::optional<std::string>, name, {}, ns::Copy)                                          \
    F(std::int32_t, place, 0, ns::Copy)                                                        \
    F(std::optional<ns::Date>, when, {}, ns::Copy)
    NS_FIELDS(Row, store::ManagedObject, Row_FIELDS)
};

}  // namespace

NS_FIELDS_IMPL(Row, Row_FIELDS)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::silenceLogOnce();
    // Built at the first input and shared by the later ones; only the file changes between them.
    static const auto model = std::make_shared<const store::Model>(std::vector<store::Entity>{STORE_ENTITY(Row, Row_FIELDS)});
    const auto folder = fuzzsupport::scratchFolder("store_file") / "db";
    std::error_code ec;
    // Removes whatever the last input left in the folder, not just the store file, so that a
    // result depends on this input's bytes alone. A failure here is ignored rather than thrown.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    const auto file = folder / "store.sqlite";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // coordinator opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        auto coordinator = std::make_shared<store::Coordinator>(model, file);
        auto context = std::make_shared<store::Context>(coordinator);
        const auto rows = context->fetch<Row>({}, {{"place"}, {"name", false}});
        for (const auto& r : rows) (void)r->when();
        if (!rows.empty()) rows.front()->setplace(rows.front()->place() + 1);
        context->insert<Row>()->setname("added");
        // Covers both the changed row, if the file gave one, and the inserted one. It must succeed
        // even when the input was no database at all.
        if (context->save() != 0) std::abort();
        if (context->fetch<Row>({{"name", ns::Value("added")}}).empty()) std::abort();
    }
    return 0;
}
