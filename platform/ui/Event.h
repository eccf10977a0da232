#pragma once

#include <memory>
#include <vector>

namespace ui {

class Touch;
class View;

// The touches of one moment: the ones that changed and every touch on the screen.
class Event {
public:
    Event(double timestamp, std::vector<std::shared_ptr<Touch>> allTouches);

    double timestamp() const { return timestamp_; }
    const std::vector<std::shared_ptr<Touch>>& allTouches() const { return touches_; }
    // The touches whose view is `view`.
    std::vector<std::shared_ptr<Touch>> touchesForView(const View* view) const;

private:
    double timestamp_;
    std::vector<std::shared_ptr<Touch>> touches_;
};

}  // namespace ui
