/*
 * Builds the file names of numbered pictures.
 */
#include "video/PictureNames.h"

#include <string>

std::string PictureNumberText(int number)
{
    std::string digits = std::to_string(number);
    // The test keeps the unsigned subtraction from wrapping when there are five digits or more.
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

std::string PictureName(int number)
{
    return "image_" + PictureNumberText(number) + ".jpg";
}
