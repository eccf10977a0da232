#pragma once

#include <memory>
#include <string_view>

struct tagXmlNode;
class WebNetDelegate;
namespace ns {
class Object;
}

// The reply parsers of the older management client: each turns the root element of one kind
// of XML reply into its result record (MGTOBJECT.h) and reports it to the delegate with the
// reply's event number, status 0 and error code 0. Every reply is one table of (source, field,
// reading rule) over the record's declared fields, read through key-value coding; missing
// children and attributes leave the record's defaults, and no reply is rejected.
//
// No state; runs on the thread that parsed the reply. The node belongs to the XML reader; the
// delegate (possibly null: the report goes nowhere) is not owned.
class MGT_CRecvDataParse {
public:
    MGT_CRecvDataParse() = delete;

    using UserData = std::shared_ptr<ns::Object>;

    // The parser chosen by the root element's name and the text of its "action" child, run on
    // `root`. Returns false, reporting nothing, when the pair names no parser ("mobileChannel"
    // takes any action).
    static bool dispatchReply(const tagXmlNode* root, std::string_view action, const UserData& userData,
                              WebNetDelegate* delegate);

#define MGT_DECLARE_PARSER(Name) \
    static void Name##UserDataDataCallback(const tagXmlNode* root, const UserData& userData, WebNetDelegate* delegate);
    MGT_DECLARE_PARSER(WDP_MobileChannel)
    MGT_DECLARE_PARSER(WDP_Worklog_View)
    MGT_DECLARE_PARSER(WDP_Worklog_Add)
    MGT_DECLARE_PARSER(WDP_Worklog_EditSegment)
    MGT_DECLARE_PARSER(WDP_Plan_View)
    MGT_DECLARE_PARSER(WDP_Plan_Create)
    MGT_DECLARE_PARSER(WDP_Plan_Edit)
    MGT_DECLARE_PARSER(WDP_Plan_Edit_State)
    MGT_DECLARE_PARSER(WDP_Plan_Delete)
    MGT_DECLARE_PARSER(WDP_Plan_Delay)
    MGT_DECLARE_PARSER(WDP_Notify_Create)
    MGT_DECLARE_PARSER(WDP_Notify_Delete)
    MGT_DECLARE_PARSER(WDP_Notify_Edit)
    MGT_DECLARE_PARSER(WDP_Notify_View)
    MGT_DECLARE_PARSER(WDP_Notify_Open)
    MGT_DECLARE_PARSER(WDP_Notify_Close)
    MGT_DECLARE_PARSER(WDP_QueryApplicationVersionInfo)
    MGT_DECLARE_PARSER(WDP_Query_DynamicChannelVersion)
    MGT_DECLARE_PARSER(WDP_Query_Single_DynamicChannel_Version)
    MGT_DECLARE_PARSER(WDP_Query_DynamicChannel_Info)
#undef MGT_DECLARE_PARSER
};
