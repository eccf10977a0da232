#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

// The about page of the settings sheet: the product logo, the name line, the version badge, a
// rule, the service telephone and the subtitle, all texts from the string table, laid out from
// the top down from the logo's size (the subtitle sits at the bottom). Pushed on the sheet's
// navigation stack; main thread only.
class ZKAboutViewController : public ui::ViewController {
public:
    ~ZKAboutViewController() override;
    const char* className() const override { return "ZKAboutViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<ui::ImageView>& logoView() const { return logo_; }
    const std::shared_ptr<ui::Label>& nameLabel() const { return name_; }
    const std::shared_ptr<ui::Label>& versionLabel() const { return version_; }
    const std::shared_ptr<ui::View>& lineView() const { return line_; }
    const std::shared_ptr<ui::Label>& serviceLabel() const { return service_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitle_; }

    // Places the pieces for the view's current size.
    void layoutPage();

private:
    std::shared_ptr<ui::ImageView> logo_;
    std::shared_ptr<ui::Label> name_;
    std::shared_ptr<ui::Label> version_;
    std::shared_ptr<ui::View> line_;
    std::shared_ptr<ui::Label> service_;
    std::shared_ptr<ui::Label> subtitle_;
};
