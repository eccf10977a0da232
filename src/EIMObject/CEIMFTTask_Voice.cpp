/*
 * Gives each new voice transfer the voice file type instead of the ordinary default.
 */
#include "EIMObject/CEIMFTTask_Voice.h"

NS_FIELDS_IMPL(CEIMFTTask_Voice, CEIMFTTask_Voice_FIELDS)

CEIMFTTask_Voice::CEIMFTTask_Voice()
{
    setFileType(kFTFileVoice);
}
