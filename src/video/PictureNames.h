#pragma once

#include <string>

// The numbered pictures of a folder: "image_" + the number with at least four
// digits (leading zeros) + ".jpg". 1 gives image_0001.jpg, 10000 image_10000.jpg.
std::string PictureName(int number);

// The number as the picture's name writes it: 12 gives "0012".
std::string PictureNumberText(int number);
