/*
 * Turns rich-text node chains and laid-out frames into plain values a test can compare, and swaps
 * process-wide settings for the length of a test. On the node side dump and dumpOne call each
 * other, one walking siblings and the other describing a node and going down into its children. On
 * the frame side flattenInto walks the same way and fills a flat list. The scoped classes change
 * global state in their constructors and set it again in their destructors, so such an object has
 * to live as long as the code relying on it.
 */
#include "tests/app/Views/CSLabel/RichTextTestSupport.h"

#include <fmt/format.h>

#include <fstream>

#include "app/Views/CSLabel/Stylesheet/CSStyleSheet.h"
#include "app/Views/CSLabel/Text/Frame/CSBoxFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSImageFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSLocationFrame.h"
#include "app/Views/CSLabel/Text/Frame/CSTextFrame.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"

namespace richtext_test {

std::string number(double v)
{
    return fmt::format("{:g}", v);
}

namespace {

std::string dumpOne(const CSNode& node)
{
    if (const auto* text = dynamic_cast<const CSTextNode*>(&node)) return "\"" + text->text() + "\"";
    const auto* element = dynamic_cast<const CSElement*>(&node);
    if (!element) return "NODE";
    std::string kind, fields;
    // dynamic_cast also matches derived classes, so a class must be tested before any base of it.
    // Keep the general CSInline and CSBlock tests behind the specific ones when adding a kind.
    if (const auto* link = dynamic_cast<const CSLinkNode*>(element)) {
        kind = "A";
        fields = link->URL();
    } else if (const auto* button = dynamic_cast<const CSButtonNode*>(element)) {
        kind = "BUTTON";
        fields = button->URL();
    } else if (const auto* image = dynamic_cast<const CSImageNode*>(element)) {
        kind = "IMG";
        fields = fmt::format("{},{},{},{},{},{}", image->URL(), number(image->width()), number(image->height()),
                             image->guid(), number(image->progress()), number(image->size()));
    } else if (const auto* audio = dynamic_cast<const CSAudioNode*>(element)) {
        kind = "AUDIO";
        fields = fmt::format("{},{},{},{},{},{}", audio->URL(), audio->guid(), number(audio->width()),
                             number(audio->height()), audio->isRecv() ? "recv" : "sent", number(audio->lenght()));
    } else if (const auto* file = dynamic_cast<const CSFileNode*>(element)) {
        kind = "FILE";
        fields = fmt::format("{},{},{},{},{}", file->fileName(), file->filePath(), file->guid(), file->size(),
                             number(file->progress()));
    } else if (const auto* location = dynamic_cast<const CSLocationNode*>(element)) {
        kind = "POS";
        fields = fmt::format("{},{},{},{},{}", location->URL(), location->formatLocation(), location->type(),
                             number(location->latitude()), number(location->longitude()));
    } else if (dynamic_cast<const CSLineBreakNode*>(element)) {
        kind = "BR";
    } else if (dynamic_cast<const CSBoldNode*>(element)) {
        kind = "B";
    } else if (dynamic_cast<const CSItalicNode*>(element)) {
        kind = "I";
    } else if (dynamic_cast<const CSInline*>(element)) {
        kind = "SPAN";
    } else if (dynamic_cast<const CSBlock*>(element)) {
        kind = "DIV";
    } else {
        kind = "ELEMENT";
    }
    std::string out = kind;
    if (!element->className().empty()) out += "." + element->className();
    if (!fields.empty()) out += "[" + fields + "]";
    // Going through dump covers the first child and its siblings, to any depth. A bold node
    // without a class that holds the text hi gives B{"hi"}.
    if (element->firstChild()) out += "{" + dump(element->firstChild()) + "}";
    return out;
}

}  // namespace

std::string dump(const std::shared_ptr<CSNode>& head)
{
    std::string out;
    for (const CSNode* node = head.get(); node; node = node->nextSibling().get()) {
        // dumpOne returns at least a kind or a pair of quotes, so an empty string here means the
        // first node. A null head gives an empty dump.
        if (!out.empty()) out += ' ';
        out += dumpOne(*node);
    }
    return out;
}

void writePng(const std::filesystem::path& path, int width, int height, gfx::Color color)
{
    // An ofstream does not create missing directories, so they have to exist before it opens the
    // file.
    std::filesystem::create_directories(path.parent_path());
    const auto data = gfx::Image::filled(width, height, color).pngData();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// temp_ is declared before the two paths in the class, so it is constructed first and can be used
// to build them. Reordering the members would break this.
ScopedDataRoot::ScopedDataRoot() : root_(temp_ / "data"), bundle_(temp_ / "bundle")
{
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(bundle_);
    ns::FileManager::defaultManager().setDataRoot(root_);
    ns::Bundle::setMainBundlePath(bundle_);
}

ScopedDataRoot::~ScopedDataRoot()
{
    // The destructor body runs before the members are destroyed, so both settings have let go of
    // the temporary paths before temp_ goes.
    ns::FileManager::defaultManager().setDataRoot({});
    ns::Bundle::setMainBundlePath({});
}

namespace {

void flattenInto(std::vector<FrameInfo>& out, CSFrame* first, int depth)
{
    for (CSFrame* frame = first; frame; frame = frame->nextFrame().get()) {
        FrameInfo info;
        info.bounds = frame->bounds();
        info.depth = depth;
        // A raw pointer that owns nothing: a FrameInfo's frame may be used only while the frame
        // tree is alive.
        info.frame = frame;
        if (auto* text = dynamic_cast<CSTextFrame*>(frame)) {
            info.kind = "text";
            info.text = text->text();
        } else if (dynamic_cast<CSInlineFrame*>(frame)) {
            info.kind = "inline";
        } else if (dynamic_cast<CSBoxFrame*>(frame)) {
            info.kind = "box";
        } else if (dynamic_cast<CSImageFrame*>(frame)) {
            info.kind = "image";
        } else if (dynamic_cast<CSFileFrame*>(frame)) {
            info.kind = "file";
        } else if (dynamic_cast<CSLocationFrame*>(frame)) {
            info.kind = "location";
        } else {
            info.kind = "frame";
        }
        out.push_back(info);
        // This cast does not depend on the kind chosen above, so a box labelled "inline" is
        // entered too. The box is pushed before its children: a box with two texts, followed by an
        // image, gives the depths 0, 1, 1, 0.
        if (auto* box = dynamic_cast<CSBoxFrame*>(frame)) flattenInto(out, box->firstChildFrame().get(), depth + 1);
    }
}

}  // namespace

std::vector<FrameInfo> flatten(const std::shared_ptr<CSFrame>& root)
{
    std::vector<FrameInfo> out;
    flattenInto(out, root.get(), 0);
    return out;
}

std::vector<FrameInfo> framesOfKind(const std::vector<FrameInfo>& frames, std::string_view kind)
{
    std::vector<FrameInfo> out;
    for (const FrameInfo& f : frames) {
        if (f.kind == kind) out.push_back(f);
    }
    return out;
}

// The current sheet is saved in the initialiser, before the body replaces it. Nested instances
// must end in reverse order, or an inner sheet would be put back last.
ScopedStyleSheet::ScopedStyleSheet(std::shared_ptr<CSStyleSheet> sheet) : previous_(CSStyleSheet::globalStyleSheet())
{
    CSStyleSheet::setGlobalStyleSheet(std::move(sheet));
}

ScopedStyleSheet::~ScopedStyleSheet()
{
    CSStyleSheet::setGlobalStyleSheet(previous_);
}

}  // namespace richtext_test
