#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/Controllers/ZKProvisionalViewController.h"

class CEIMContact;
class ContactPickerController;

// Hears the picker's outcome.
class ContactPickerControllerDelegate {
public:
    virtual ~ContactPickerControllerDelegate() = default;
    virtual void contactPickerControllerdidFinishPickingContacts(
        ContactPickerController& picker, const std::vector<std::shared_ptr<CEIMContact>>& contacts) = 0;
    virtual void contactPickerControllerDidCancel(ContactPickerController& picker) = 0;
};

// Picks contacts, for a new room (style 10) or a broadcast's recipients. This body is white and
// keeps its style and the contacts picked beforehand.
class ContactPickerController : public ZKProvisionalViewController {
public:
    const char* className() const override { return "ContactPickerController"; }
    void initWithStylecontacts(int style, std::vector<std::shared_ptr<CEIMContact>> contacts)
    {
        style_ = style;
        contacts_ = std::move(contacts);
    }
    int style() const { return style_; }
    const std::vector<std::shared_ptr<CEIMContact>>& contacts() const { return contacts_; }

    std::shared_ptr<ContactPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ContactPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    int style_ = 0;
    std::vector<std::shared_ptr<CEIMContact>> contacts_;
    std::weak_ptr<ContactPickerControllerDelegate> delegate_;
};
