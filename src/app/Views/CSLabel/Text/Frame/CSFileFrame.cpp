/*
 * Draws a file bubble in two layers: icon and text go into the graphics context, while the
 * progress bar is a view laid over the label. Drawing runs from drawInRect to drawContent, which
 * paints at fixed places and then has drawProgressBar update the bar. The bar is made lazily
 * during a draw, since it needs the label's host view. The status text is looked up again at each
 * draw through the message cell around the label, so it follows the task's current status.
 */
#include "app/Views/CSLabel/Text/Frame/CSFileFrame.h"

#include "EIMObject/CEIMFTTask.h"
#include "EIMObject/CEIMSUCMsg.h"
#include "app/Views/CSLabel/CSRichTextHooks.h"
#include "app/Views/CSLabel/CSRichTextHosts.h"
#include "app/Views/CSLabel/Text/CSTextDelegate.h"
#include "app/Views/CSLabel/Text/Node/CSFileNode.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/Text.h"
#include "platform/ui/categories/UIImageAdditions.h"

namespace {

// The places of the bubble's parts (icon 28 wide at 2, then 8 points apart).
constexpr gfx::Rect kIconRect{2, 4, 28, 28};
constexpr gfx::Rect kNameRect{38, 0, 165, 16};
constexpr gfx::Rect kExtensionRect{38, 18, 42, 16};
// The extension column ends at 38 + 42 = 80, so the size starts 4 points after it.
constexpr gfx::Rect kSizeRect{84, 18, 50, 16};
constexpr gfx::Rect kStatusRect{142, 18, 60, 22};
constexpr gfx::Rect kProgressRect{0, 38, 198, 3};

const gfx::Color kExtensionColor = gfx::Color::rgb(88 / 255.0, 108 / 255.0, 150 / 255.0, 1);

void drawLine(gfx::Context& context, std::string_view text, const gfx::Rect& rect, double pointSize)
{
    gfx::Text::drawInRect(context, text, rect, gfx::Font::systemFont(pointSize), gfx::LineBreakMode::TailTruncation);
}

// Relies on the name ending in a dot and the extension: "report.pdf" has 10 characters, less 3 and
// 1 leaves the 6 of "report". Without an extension there is no dot to drop, so the name is
// returned whole.
std::string nameWithoutExtension(const CSFileNode& node)
{
    const std::string extension = node.pathExtension();
    const std::string& name = node.fileName();
    if (extension.empty()) return name;
    return name.substr(0, name.size() - extension.size() - 1);
}

gfx::Image skin(std::string_view name)
{
    return gfx::Image::named("Resource/Skins/" + std::string(name));
}

}  // namespace

std::shared_ptr<CSFileFrame> CSFileFrame::initWithElementnode(const std::shared_ptr<CSElement>& element,
                                                              std::shared_ptr<CSFileNode> node)
{
    return std::shared_ptr<CSFileFrame>(new CSFileFrame(element, std::move(node)));
}

CSFileFrame::CSFileFrame(const std::shared_ptr<CSElement>& element, std::shared_ptr<CSFileNode> node)
    : CSMediaFrame(element), fileNode_(std::move(node))
{
}

// The host view has the bar as a subview, so letting go of the frame's pointer alone would not
// take it off the label.
CSFileFrame::~CSFileFrame()
{
    if (progressBar_) progressBar_->removeFromSuperview();
}

std::string_view CSFileFrame::statusKeyForTaskStatus(int status)
{
    switch (status) {
    case kFTStatusFailed: return "STR_PUBLIC_DownloadError";
    case kFTStatusPaused: return "STR_PUBLIC_Paused";
    case kFTStatusWaiting: return "STR_PUBLIC_ClickToDownload";
    default: return {};
    }
}

std::string_view CSFileFrame::statusKey() const
{
    // A missing label, cell, message or task each ends in an empty key, which statusText turns
    // into no text.
    const CSMessageCellHost* cell = enclosingMessageCell(label() ? label()->textHostView() : nullptr);
    if (!cell) return {};
    const auto message = cell->userInfo();
    const auto task = message ? message->FTTask() : nullptr;
    return task ? statusKeyForTaskStatus(task->Status()) : std::string_view();
}

std::string CSFileFrame::statusText() const
{
    const std::string_view key = statusKey();
    return key.empty() ? std::string() : richTextString(key);
}

void CSFileFrame::drawInRect(gfx::Context& context, const gfx::Rect& rect)
{
    drawContent(context, rect);
}

void CSFileFrame::drawContent(gfx::Context& context, const gfx::Rect& rect)
{
    if (!fileNode_) return;
    context.save();
    // Limits the icon and text to the frame; the matching restore comes before the progress bar,
    // which is a view and not subject to this clip.
    context.clipToRect(rect);
    if (const gfx::Image icon = fileNode_->thumbnail(); !icon.isNull()) {
        UIImageAdditions::drawInRect(context, icon, kIconRect, ui::ContentMode::ScaleAspectFit);
    }
    context.setFillColor(gfx::Color::blackColor());
    drawLine(context, nameWithoutExtension(*fileNode_), kNameRect, 14);
    // Stays set for the extension, the size and the status, so a line added below is drawn in this
    // colour too.
    context.setFillColor(kExtensionColor);
    drawLine(context, fileNode_->pathExtension(), kExtensionRect, 12);
    drawLine(context, fileNode_->size(), kSizeRect, 12);
    if (const std::string status = statusText(); !status.empty()) drawLine(context, status, kStatusRect, 11);
    context.restore();
    drawProgressBar(rect);
}

const std::shared_ptr<CSProgressOverlayView>& CSFileFrame::progressBar()
{
    if (progressBar_) return progressBar_;
    ui::View* host = label() ? label()->textHostView() : nullptr;
    if (!host) return progressBar_;
    progressBar_ = richTextProgressBar();
    // Nothing is kept on failure, so the next draw asks for a bar again.
    if (!progressBar_) return progressBar_;
    const gfx::EdgeInsets inset = label()->textContentInset();
    // The bar lives in the host view's coordinates, so the text inset is added: with insets of 10
    // left and 5 top it lands at (10, 43).
    progressBar_->setFrame(kProgressRect.offsetBy(inset.left, inset.top));
    progressBar_->setProgressBarBackground(skin("progressBarBackground"));
    progressBar_->setLighterProgress(skin("lighterProgressBar"));
    // Placed while the label draws: the renderer draws the subviews it finds after drawRect.
    host->addSubview(progressBar_);
    progressBar_->setHidden(true);
    return progressBar_;
}

// Needs a node, which drawContent has checked before calling.
void CSFileFrame::drawProgressBar(const gfx::Rect&)
{
    const auto& bar = progressBar();
    if (!bar) return;
    bar->setGuid(fileNode_->guid());
    const double progress = fileNode_->progress();
    // Both ends are excluded: 0.5 shows the bar, while 0 and 1 hide it.
    if (progress > 0 && progress < 1) {
        bar->setProgressValue(progress);
        bar->setHidden(false);
    } else {
        bar->setHidden(true);
    }
}
