/*
 * Gives each new picture transfer the image file type instead of the ordinary default.
 */
#include "EIMObject/CEIMFTTask_Image.h"

NS_FIELDS_IMPL(CEIMFTTask_Image, CEIMFTTask_Image_FIELDS)

CEIMFTTask_Image::CEIMFTTask_Image()
{
    setFileType(kFTFileImage);
}
