#pragma once

// Registers the screens the shell makes by class name (the dock items' lists, the detail
// screens, the settings, lock and server-address screens) with ns::ClassRegistry. Idempotent;
// start-up calls it.
void registerScreenClasses();
