/*
 * Expands each record's field list into its out-of-line field definitions.
 */
#include "MgtPubDB/MgtPubRecords.h"

NS_FIELDS_IMPL(MgtPubConfigure, MgtPubConfigure_FIELDS)
NS_FIELDS_IMPL(MgtPubShortcutChannel, MgtPubShortcutChannel_FIELDS)
