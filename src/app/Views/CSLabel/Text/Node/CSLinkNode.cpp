/*
 * Gives a link's address as its plain text, then lets the siblings' text follow.
 */
#include "app/Views/CSLabel/Text/Node/CSLinkNode.h"

bool CSLinkNode::appendOuterText(std::string& out) const
{
    out += URL_;
    return true;
}
