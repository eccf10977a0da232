#pragma once

#include "platform/ui/View.h"

// The base of views that lay themselves out per interface orientation (the dock's views, the
// status strip): their owners call rotateToOrientation when the orientation changes. Held by
// std::shared_ptr; main thread only.
class ZKView : public ui::View {
public:
    using ui::View::View;
    const char* className() const override { return "ZKView"; }

    // Lays the view out for `orientation` (the toolkit's interface orientation values); the base
    // does nothing.
    virtual void rotateToOrientation(int orientation) { (void)orientation; }
};
