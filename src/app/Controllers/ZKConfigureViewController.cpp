/*
 * Edits two server addresses held in a property list and writes the list back to Documents.
 * loadConfigure reads the Documents copy, fills its gaps from the bundle's list and takes the two
 * texts into dataSource_, from which the cells are filled. A field that ends editing stores its
 * text in both dataSource_ and configure_, but only configure_ reaches the file. So close ends the
 * editing before writeConfigure runs. The flag documentsCopyUnreadable_, set while loading, tells
 * writeConfigure to move the old file aside first.
 */
#include "app/Controllers/ZKConfigureViewController.h"

#include <system_error>

#include "app/GlobalCore/GlobalCore.h"
#include "app/Helpers/AppHelpers.h"
#include "app/Views/ZKTableView.h"
#include "app/ZKAppDelegate.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace {

// Cuts spaces, tabs and line ends from both ends and keeps those inside. For " \thost:80\r\n"
// first is 2 and last is 8, so 7 characters from index 2 remain: "host:80".
std::string configTrimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep; without this return, substr would
    // be given npos as its start and throw.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The whole list in the file when it reads as a dictionary.
std::optional<ns::Value> readList(const std::filesystem::path& path)
{
    ns::Value root;
    // A missing file, one that does not parse and one whose root is, say, an array all give
    // nullopt here; a caller that must tell them apart has to look at the file itself.
    if (ns::PropertyList::readFromFile(path, root) != ns::PropertyList::Status::Ok || !root.isDictionary()) {
        return std::nullopt;
    }
    return root;
}

// The value under `key`, made (null) when missing.
ns::Value& member(ns::Dictionary& dictionary, const std::string& key)
{
    if (ns::Value* value = dictionary.find(key)) return *value;
    dictionary.set(key, ns::Value());
    // Looked up again so that the reference returned is to the entry stored in the dictionary, not
    // to the temporary passed to set.
    return *dictionary.find(key);
}

}  // namespace

ZKConfigureViewController::~ZKConfigureViewController() = default;

namespace {

// Fills what the form needs and `list` lacks (Configure, its Controls, its MGTServiceSite)
// from `bundle`; every other entry of `list` stays as it is.
void configSeedFrom(ns::Value& list, const ns::Value& bundle)
{
    // Stays null when the bundle's list did not read, since the caller then passes a null value;
    // the form still gets an empty Configure to write into.
    const ns::Value* bundleConfigure = bundle.isDictionary() ? bundle.dictionary().find("Configure") : nullptr;
    ns::Value& configure = member(list.mutableDictionary(), "Configure");
    if (!configure.isDictionary()) {
        // A Configure that is missing or of another type is replaced whole by the bundle's, so the
        // loop below then finds whatever the bundle has already in place.
        configure = bundleConfigure && bundleConfigure->isDictionary() ? *bundleConfigure : ns::Value(ns::Dictionary());
    }
    if (!bundleConfigure || !bundleConfigure->isDictionary()) return;
    ns::Dictionary& settings = configure.mutableDictionary();
    for (const char* key : {"Controls", "MGTServiceSite"}) {
        const ns::Value* present = settings.find(key);
        // Usable means of a type the form can read, not filled in: an empty Controls or an empty
        // site string stays as it is. For example, a list with a Controls array and no
        // MGTServiceSite keeps its array and gains only the bundle's site.
        const bool usable = present && (std::string_view(key) == "Controls"
                                             ? present->isDictionary() || present->isArray()
                                             : present->isString());
        if (usable) continue;
        if (const ns::Value* seed = bundleConfigure->dictionary().find(key)) settings.set(key, *seed);
    }
}

}  // namespace

void ZKConfigureViewController::loadConfigure()
{
    const auto copy = PathForDocumentsResource("Kovalt.plist");
    std::error_code ec;
    auto list = readList(copy);
    // Separates a file that is there but does not read from one that is missing. Only the first
    // has content worth keeping, which writeConfigure moves aside before writing.
    documentsCopyUnreadable_ = !list && std::filesystem::exists(copy, ec);
    // A missing copy, or one without the two addresses, is seeded from the bundle's.
    configure_ = list.value_or(ns::Value(ns::Dictionary()));
    // Runs before the texts are taken below, so that seeded addresses show in the form too. It
    // leaves Configure a dictionary, which textFieldDidEndEditing relies on.
    configSeedFrom(configure_, readList(GlobalCore::sharedInstance().kovaltPlistPath()).value_or(ns::Value()));

    // Both texts are cleared first, so an address not found below shows as an empty field.
    dataSource_ = {};
    const ns::Value* configure = configure_.dictionary().find("Configure");
    if (!configure || !configure->isDictionary()) return;
    if (const ns::Value* controls = configure->dictionary().find("Controls")) {
        if (controls->isDictionary() && !controls->dictionary().empty()) {
            dataSource_[0] = controls->dictionary().begin()->value.stringValue();
        } else if (controls->isArray() && !controls->array().empty()) {
            dataSource_[0] = controls->array().front().stringValue();
        }
    }
    if (const ns::Value* site = configure->dictionary().find("MGTServiceSite"); site && site->isString()) {
        dataSource_[1] = site->string();
    }
}

ZKConfigureViewController::ZKConfigureViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

void ZKConfigureViewController::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    // The first header starts under the navigation bar, not behind it.
    setEdgesForExtendedLayout(0);
    navigationItem()->setTitle(stringWithKey("STR_Configure_Title"));
    navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        stringWithKey("STR_PUBLIC_FINISH"), ui::BarButtonItemStyle::Plain, this, "close",
        [this](ui::BarButtonItem&) { close(); }));
    auto table = std::make_shared<ZKTableView>(view()->bounds(), ui::TableViewStyle::Grouped);
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    setTableView(table);
    loadConfigure();
}

std::shared_ptr<ui::TableViewCell> ZKConfigureViewController::tableViewcellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    const int section = indexPath.section;
    // Both sections share one reuse identifier, so a dequeued cell may come from the other
    // section. That does no harm, because a new field replaces the accessory each time.
    auto cell = tableView.dequeueReusableCellWithIdentifier("cellIdentifier");
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cellIdentifier");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (section != 0 && section != 1) return cell;
    auto field = std::make_shared<ui::TextField>(gfx::Rect{0, 0, tableView.bounds().size.width - 30, 44});
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setBackgroundColor(gfx::Color::clearColor());
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setKeyboardType(ui::KeyboardType::URL);
    // The tag carries the section to textFieldDidEndEditing, which picks the entry to store from
    // it.
    field->setTag(section);
    // Filled from dataSource_, which textFieldDidEndEditing keeps current, so a row built again
    // shows the last stored text and not the one first loaded.
    field->setText(dataSource_[section]);
    field->setDelegate(std::static_pointer_cast<ZKConfigureViewController>(shared_from_this()));
    cell->setAccessoryView(field);
    // Replaces the field of an earlier build of this row, so textField(section) gives the newest
    // one.
    fields_[section] = field;
    return cell;
}

std::optional<std::string> ZKConfigureViewController::tableViewtitleForHeaderInSection(ui::TableView&, int section)
{
    if (section == 0) return stringWithKey("STR_Controler_Address");
    if (section == 1) return stringWithKey("STR_MgtServiceSite");
    return std::nullopt;
}

void ZKConfigureViewController::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    ui::TableViewController::touchesBegan(touches, event);
    if (isViewLoaded()) view()->endEditing(true);
}

// Stores the trimmed text in memory only; the file changes when writeConfigure runs. Fields are
// told apart by their tag, and any tag other than 0 or 1 is ignored.
void ZKConfigureViewController::textFieldDidEndEditing(ui::TextField& field)
{
    const int row = field.tag();
    if (row != 0 && row != 1) return;
    const std::string text = configTrimmed(field.text());
    dataSource_[row] = text;
    ns::Value& configure = member(configure_.mutableDictionary(), "Configure");
    ns::Dictionary& settings = configure.mutableDictionary();
    if (row == 1) {
        settings.set("MGTServiceSite", ns::Value(text));
        return;
    }
    ns::Value& controls = member(settings, "Controls");
    // Controls may be an array or a dictionary. In a filled array only the first element is
    // replaced, so ["a", "b"] edited to "c" becomes ["c", "b"].
    if (controls.isArray() && !controls.array().empty()) {
        controls.mutableArray().front() = ns::Value(text);
    } else {
        controls.mutableDictionary().set("item1", ns::Value(text));
    }
}

bool ZKConfigureViewController::textFieldShouldReturn(ui::TextField& field)
{
    // Giving up the focus ends the editing, so Return stores the text through
    // textFieldDidEndEditing while the form stays open.
    field.resignFirstResponder();
    return true;
}

bool ZKConfigureViewController::writeConfigure() const
{
    const auto path = PathForDocumentsResource("Kovalt.plist");
    std::error_code ec;
    // The error code is not looked at here: if the folder cannot be made, the write below fails
    // and reports it.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The file is read again because the flag dates from loading and is not reset: once a write
    // has succeeded the copy reads, and a later call must not move that good copy aside.
    if (documentsCopyUnreadable_ && !readList(path)) {
        auto aside = path;
        aside += ".unreadable";
        std::filesystem::rename(path, aside, ec);
        if (ec) {
            ns::logWarning("configuration copy kept: cannot move the unreadable copy aside ({})", ec.message());
            // Stops before writing, since going on would overwrite the only copy of the unreadable
            // file.
            return false;
        }
        ns::logWarning("configuration copy that did not read moved to {}", aside.string());
    }
    const auto status = ns::PropertyList::writeToFile(configure_, path, ns::PropertyList::Format::Xml);
    if (status != ns::PropertyList::Status::Ok) {
        ns::logWarning("configuration copy not written: {}", ns::PropertyList::statusName(status));
        return false;
    }
    return true;
}

void ZKConfigureViewController::close()
{
    // Must come before the write: a field still being edited has its text only in the view until
    // textFieldDidEndEditing puts it into configure_.
    if (isViewLoaded()) view()->endEditing(true);
    const auto self = std::static_pointer_cast<ZKConfigureViewController>(shared_from_this());
    // The completion holds self, so the controller outlives its dismissal until the write is done.
    // A failure is shown through the app delegate because the form is gone by then.
    dismissViewControllerAnimatedcompletion(true, [self] {
        if (self->writeConfigure()) return;
        if (const auto delegate = ZKAppDelegate::sharedInstance()) {
            delegate->showHUDWithString(stringWithKey("STR_Configure_WriteFailed"));
        }
    });
}
