/*
 * Gives a new title kind 4 once its base parts exist.
 */
#include "EIMObject/CEIMLocTitle.h"

NS_OBJECT_IMPL(CEIMLocTitle)

CEIMLocTitle::CEIMLocTitle()
{
    setType(kObjTypeLocTitle);
}
