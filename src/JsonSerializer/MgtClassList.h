#pragma once

#include <span>

// Every class of the management protocol and of its model objects, registered by its own name
// with ns::ClassRegistry from one list (MgtClassList.cpp), so that the body class table and the
// element-class tables find them whatever the linker kept. Idempotent and thread-safe; the
// JSON reader calls it before its first lookup.
void registerMgtClasses();

// The names of that list, in its order (for sweeps over every class).
std::span<const char* const> mgtClassNames();
