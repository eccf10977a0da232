/*
 * Keeps the frame chain: linking, hit-testing and releasing it. Both a relink and the destructor
 * go through releaseChain, which empties frames by takeOwnedChains in a loop.
 */
#include "app/Views/CSLabel/Text/Frame/CSFrame.h"

#include "app/Views/CSLabel/CSChainRelease.h"

std::shared_ptr<CSFrame> CSFrame::initWithElement(const std::shared_ptr<CSElement>& element)
{
    return std::shared_ptr<CSFrame>(new CSFrame(element));
}

CSFrame::~CSFrame()
{
    releaseChain(std::move(nextFrame_));
}

void CSFrame::setNextFrame(std::shared_ptr<CSFrame> frame)
{
    if (frame == nextFrame_) return;
    // The new link is in place before the old chain goes. With A, B, C linked, setting C after A
    // frees B while C survives, held by A.
    std::shared_ptr<CSFrame> old = std::move(nextFrame_);
    nextFrame_ = std::move(frame);
    releaseChain(std::move(old));
}

void CSFrame::drawInRect(gfx::Context&, const gfx::Rect&) {}

std::shared_ptr<CSFrame> CSFrame::hitTest(gfx::Point point)
{
    // The first frame in chain order that answers wins.
    for (CSFrame* frame = this; frame; frame = frame->nextFrame_.get()) {
        if (auto hit = frame->hitSelf(point)) return hit;
    }
    return nullptr;
}

std::shared_ptr<CSFrame> CSFrame::hitSelf(gfx::Point)
{
    return nullptr;  // a plain or text frame is never itself hit
}

void CSFrame::takeOwnedChains(std::vector<std::shared_ptr<CSFrame>>& out)
{
    // Moving leaves the link null, so this frame's destructor has no chain left to release.
    if (nextFrame_) out.push_back(std::move(nextFrame_));
}

void CSFrame::releaseChain(std::shared_ptr<CSFrame>&& head)
{
    releaseChainIteratively(std::move(head), [](CSFrame& frame, std::vector<std::shared_ptr<CSFrame>>& pending) {
        frame.takeOwnedChains(pending);
    });
}
