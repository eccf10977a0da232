/*
 * Marks a title object as a partner company's title at construction.
 */
#include "EIMObject/CEIMunTitle.h"

NS_OBJECT_IMPL(CEIMunTitle)

CEIMunTitle::CEIMunTitle()
{
    setType(kObjTypeUnTitle);
}
