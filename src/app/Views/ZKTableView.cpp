#include "app/Views/ZKTableView.h"

void ZKTableView::touchesBegan(const ui::TouchSet& touches, const ui::Event* event)
{
    if (ui::Responder* next = nextResponder()) next->touchesBegan(touches, event);
}

void ZKTableView::touchesMoved(const ui::TouchSet& touches, const ui::Event* event)
{
    if (ui::Responder* next = nextResponder()) next->touchesMoved(touches, event);
}

void ZKTableView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event)
{
    if (ui::Responder* next = nextResponder()) next->touchesEnded(touches, event);
}

void ZKTableView::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event)
{
    if (ui::Responder* next = nextResponder()) next->touchesCancelled(touches, event);
}
