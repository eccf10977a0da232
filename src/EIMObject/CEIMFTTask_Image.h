/*
 * Adds a picture id to the transfer record it inherits.
 */
#pragma once

#include <cstdint>
#include <string>

#include "EIMObject/CEIMFTTask.h"

// A picture transfer.
class CEIMFTTask_Image : public CEIMFTTask {
public:
    // Starts FileType as kFTFileImage, for which faceForFileType gives 3.
    CEIMFTTask_Image();

#define CEIMFTTask_Image_FIELDS(F)                             \
    F(std::string, ImgID, {}, ns::Copy) /* the picture's id */

    NS_FIELDS(CEIMFTTask_Image, CEIMFTTask, CEIMFTTask_Image_FIELDS)
};
