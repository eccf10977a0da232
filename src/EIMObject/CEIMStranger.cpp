/*
 * Gives a stranger its own object type once the CEIMContact constructor has run.
 */
#include "EIMObject/CEIMStranger.h"

NS_OBJECT_IMPL(CEIMStranger)

CEIMStranger::CEIMStranger()
{
    setType(kObjTypeStranger);
}
