/*
 * Paints the loaded view white after the base class has done its own loading.
 */
#include "app/Controllers/ZKProvisionalViewController.h"

#include "platform/ui/View.h"

void ZKProvisionalViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(gfx::Color::white(1));
}
