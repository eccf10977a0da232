#pragma once

#include "KMPObject/KMPProtocolBase.h"

// The reply bodies of the management file server ("kovalt.mobile.mgt.fileserver"): the answer
// to an uploaded file and the answer to a query of a file task's state. The body table maps
// them; the file service itself hands its upload replies to its caller as plain decoded JSON,
// so no code reads these classes.

// Base of the file server's bodies.
class KMPMGTFileServerBase : public KMPParserBase {
    NS_OBJECT(KMPMGTFileServerBase, KMPParserBase)
};

class KMPMGTFSUploadFile : public KMPMGTFileServerBase {
public:
#define KMPMGTFSUploadFile_FIELDS(F)                                                           \
    F(MgtText, temp_file_id, {}, ns::Copy) /* the server's temporary file that took the upload */
    NS_FIELDS(KMPMGTFSUploadFile, KMPMGTFileServerBase, KMPMGTFSUploadFile_FIELDS)
};

class KMPMGTFSGetFileTaskInfo : public KMPMGTFileServerBase {
public:
#define KMPMGTFSGetFileTaskInfo_FIELDS(F)                                                      \
    F(MgtText, task_id, {}, ns::Copy)                                                          \
    F(std::int32_t, offset, 0, ns::Copy) /* bytes of the file the task has reached */          \
    F(MgtText, temp_file_id, {}, ns::Copy)
    NS_FIELDS(KMPMGTFSGetFileTaskInfo, KMPMGTFileServerBase, KMPMGTFSGetFileTaskInfo_FIELDS)
};
