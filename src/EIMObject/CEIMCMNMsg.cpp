/*
 * Takes a parsed notice header over into another notice, field by field, so that an object of a
 * specific kind can receive it.
 */
#include "EIMObject/CEIMCMNMsg.h"

NS_FIELDS_IMPL(CEIMCMNMsg, CEIMCMNMsg_FIELDS)

void CEIMCMNMsg::CopyData(const CEIMCMNMsg& source)
{
    // Numbers and flags are taken even when 0 or false, so they overwrite what the target's
    // constructor set, MsgType included.
    setRecordID(source.RecordID());
    setMsgType(source.MsgType());
    setStatus(source.Status());
    // The guard keeps the target's present value when the source is empty; an empty source
    // therefore cannot clear a field.
    if (!source.FromUID().empty()) setFromUID(source.FromUID());
    if (!source.FromJID().empty()) setFromJID(source.FromJID());
    if (!source.FromName().empty()) setFromName(source.FromName());
    setFace(source.Face());
    if (source.Stamp()) setStamp(source.Stamp());
    if (!source.Msg().empty()) setMsg(source.Msg());
    if (source.MTime()) setMTime(source.MTime());
    // Unlike the other texts, Mid has no guard, so an empty one replaces the target's.
    setMid(source.Mid());
    setNcType(source.NcType());
    // Both notices then hold the same Tos object, so a later change to it shows in both.
    if (source.Tos()) setTos(source.Tos());
    setEventType(source.EventType());
    setIsGroup(source.IsGroup());
    setGroupType(source.GroupType());
    if (!source.GroupID().empty()) setGroupID(source.GroupID());
    if (!source.Url().empty()) setUrl(source.Url());
}
