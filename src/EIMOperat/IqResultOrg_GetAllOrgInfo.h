#pragma once

#include <memory>
#include <string_view>

#include "EIMOperat/IqResultAnswer.h"
#include "EIMOperat/ParseOrgDeptData.h"

class CEIMLocCompany;
class EIM_Org_GetAllOrgOutInfo;

// Answer handler of the whole-organisation download (event 8).
//
// The answer's `query` ("tavor:dept") / `company` / `data` (compress "zlib") carries the
// organisation document, zlib-compressed and base64-encoded. It is decoded, then inflated piece
// by piece straight into the document reader (ParseOrgDeptData::ReadCompressedDocument); only a
// document whose root element was read to its end is merged into the company of
// the request record (or into a new company when the record holds none), updating in place the
// titles, departments and contacts listed again, adding the new ones, marking the missing ones
// removed, and rebuilding the tree's order and counts (ParseOrgDeptData).
//
// Outcomes of event 8: status 0 with EIM_Org_GetAllOrgOutInfo (the company and what was added);
// status 1 with error 1 (bad base64), 2 (cannot be inflated) or 3 (not a complete, well-formed
// document), status 3 with error 1 (no `company`) or 2 (no `data`), status 1 with error 0 (no
// `query`), an error answer through IqProcess. Any failure leaves the company untouched, its
// version included, so the next version check asks for the download again. Answers in another
// namespace, a `data` not labelled "zlib" and answers to a request that has ended are ignored.
//
// Who owns the company tree when:
// - Until the answer is read, the data store (the engine does not touch the company; the data
//   store should not change it while event 8 is pending, as the merge will replace what it
//   changed).
// - During the merge, the engine's parsing thread (the TCP transport's own queue, or the HTTP
//   transport's poll or sending thread), which holds the company's object lock
//   (ns::synchronized(company)) from the moment it has checked that the request is still
//   pending until the last field is written. The merge runs only while event 8 is pending; a
//   request that has ended is never merged.
// - From the moment the delegate hears event 8, whatever its status, the data store again; the
//   engine keeps no reference. If the request ends (time-out, pause, close) while a merge is
//   running, the delegate may hear that before the merge finishes: the data store therefore takes
//   the company's object lock before it reads or changes the tree after event 8, which waits for
//   a running merge to end and then sees a complete, consistent tree.
//
// Threads: the parsing thread; LoadPayload on the caller's thread.
class IqResultOrg_GetAllOrgInfo : public IqResultAnswer {
public:
    static constexpr int kErrorBadBase64 = 1;
    static constexpr int kErrorCannotInflate = ParseOrgDeptData::kErrorCannotInflate;
    static constexpr int kErrorBadDocument = ParseOrgDeptData::kErrorBadDocument;
    static constexpr int kErrorNoCompany = 1;  // with status 3
    static constexpr int kErrorNoData = 2;     // with status 3

    // What a payload gave: the status and error code of event 8 and, on success, its result.
    struct Outcome {
        int status = 0;
        int errorCode = 0;
        std::shared_ptr<EIM_Org_GetAllOrgOutInfo> result;
        bool abandoned = false;  // the request had ended before the merge: nothing to report
    };

    // Decodes the base64 text of a `data` element, inflates it and merges the document into
    // `company` (null: a new company), writing `header` to the company with the merge. `iqId`:
    // the pending request re-checked under the company's lock before the merge (-1: none).
    // Errors: see the outcomes above (the company untouched). Calling thread.
    static Outcome LoadPayload(const std::shared_ptr<CEIMLocCompany>& company, const OrgCompanyHeader& header,
                               std::string_view base64, bool getUserPresence, int iqId = -1);

protected:
    void OnResult(int iqId, tagXmlNode* iq, CEIMLoginInfo* userData) override;
};
