#pragma once

#include <string>

#include "EIMOperat/IqResultAnswer.h"

// Answer handler of a partner contact's vCard request (event 109). A result whose `query` has a
// namespace completes it with a CEIMvCard: JID from `id`, the partner organisation's name,
// department and title from `org`, and the fields every vCard carries (see
// IqResultGetvCard::FillCommonFields). An error, a result without `query` or whose `query` has
// no namespace, and a card whose `id` names another JID than the one asked for, complete it
// failed with the server's code or -1; an answer without `id` gets the JID asked for. Other
// types (or none) are ignored. Parsing thread; one instance per request.
class IqResultUn_GetvCard : public IqResultAnswer {
public:
    explicit IqResultUn_GetvCard(std::string requestedJid);

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;

private:
    std::string requestedJid_;
};
