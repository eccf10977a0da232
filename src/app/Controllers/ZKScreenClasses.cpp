/*
 * Fills the shared class registry with a factory for each listed screen, so that a screen can be
 * made from its class name. A small template pairs a name with a factory that default-constructs
 * the screen and returns it in a std::shared_ptr. The list runs inside the initializer of a
 * function-local static, so repeated calls register nothing twice.
 */
#include "app/Controllers/ZKScreenClasses.h"

#include <memory>

#include "app/Controllers/AppManagerViewController.h"
#include "app/Controllers/AppPanelViewController.h"
#include "app/Controllers/BrtMsgViewController.h"
#include "app/Controllers/ContactPickerController.h"
#include "app/Controllers/InfoViewController.h"
#include "app/Controllers/LoginViewController.h"
#include "app/Controllers/MucMembersController.h"
#include "app/Controllers/MucMsgViewController.h"
#include "app/Controllers/NewBrtViewController.h"
#include "app/Controllers/OrgViewController.h"
#include "app/Controllers/PrivacyViewController.h"
#include "app/Controllers/SecurityPswd/SecurityPswdViewController.h"
#include "app/Controllers/ZKComposeViewController.h"
#include "app/Controllers/ZKConfigureViewController.h"
#include "app/Controllers/ZKExtViewController.h"
#include "app/Controllers/ZKHomeViewController.h"
#include "app/Controllers/ZKMsgViewController.h"
#include "app/Controllers/ZKMucViewController.h"
#include "app/Controllers/ZKSettingViewController.h"
#include "app/Controllers/ZKSucViewController.h"
#include "app/Controllers/ZKUNCompanyController.h"
#include "app/Controllers/ZKWebViewController.h"
#include "platform/foundation/ClassRegistry.h"

namespace {

// Screen must be default-constructible, since the factory passes no arguments; whatever else a
// screen needs has to be given to it after it is made.
template <class Screen>
void add(ns::ClassRegistry& registry, const char* name)
{
    // The lambda captures nothing, so it can outlive this call. The screen is owned by a
    // std::shared_ptr from the start, which shared_from_this() needs.
    registry.registerClass(name, [] { return std::make_shared<Screen>(); });
}

}  // namespace

void registerScreenClasses()
{
    // The first call runs this initializer, and a concurrent first caller waits for it to end. If
    // it threw, the static would stay uninitialised and the next call would run the list again
    // from the top.
    static const bool registered = [] {
        auto& registry = ns::ClassRegistry::shared();
        // Nothing derives the string from the type: the compiler checks the type, while a mistyped
        // name would still build.
        add<LoginViewController>(registry, "LoginViewController");
        add<ZKHomeViewController>(registry, "ZKHomeViewController");
        add<ZKMsgViewController>(registry, "ZKMsgViewController");
        add<MucMsgViewController>(registry, "MucMsgViewController");
        add<OrgViewController>(registry, "OrgViewController");
        add<ZKUNCompanyController>(registry, "ZKUNCompanyController");
        add<ZKComposeViewController>(registry, "ZKComposeViewController");
        add<ZKSucViewController>(registry, "ZKSucViewController");
        add<ZKMucViewController>(registry, "ZKMucViewController");
        add<ZKExtViewController>(registry, "ZKExtViewController");
        add<BrtMsgViewController>(registry, "BrtMsgViewController");
        add<NewBrtViewController>(registry, "NewBrtViewController");
        add<InfoViewController>(registry, "InfoViewController");
        add<ContactPickerController>(registry, "ContactPickerController");
        add<AppPanelViewController>(registry, "AppPanelViewController");
        add<AppManagerViewController>(registry, "AppManagerViewController");
        add<ZKWebViewController>(registry, "ZKWebViewController");
        add<ZKSettingViewController>(registry, "ZKSettingViewController");
        add<PrivacyViewController>(registry, "PrivacyViewController");
        add<SecurityPswdViewController>(registry, "SecurityPswdViewController");
        add<ZKConfigureViewController>(registry, "ZKConfigureViewController");
        add<MucMembersController>(registry, "MucMembersController");
        return true;
    }();
    (void)registered;
}
