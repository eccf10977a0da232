/*
 * Expands the field table of a person's card.
 */
#include "EIMObject/CEIMvCard.h"

NS_FIELDS_IMPL(CEIMvCard, CEIMvCard_FIELDS)
