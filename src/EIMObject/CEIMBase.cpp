/*
 * Supplies the object-system implementation for the model's root class, which has no fields.
 */
#include "EIMObject/CEIMBase.h"

NS_OBJECT_IMPL(CEIMBase)
