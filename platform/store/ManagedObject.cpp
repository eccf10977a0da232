/*
 * Expands, once, the macro that pairs with NS_OBJECT in the class.
 */
#include "platform/store/ManagedObject.h"

NS_OBJECT_IMPL(store::ManagedObject)
