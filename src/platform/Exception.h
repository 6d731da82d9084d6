#pragma once

#include <stdexcept>
#include <string>

// The program's one kind of error: an exception that carries the text shown to
// the user (UTF-8). Nothing inside the program catches it; the application's
// error handler at the edge of each window handler shows it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& textUtf8)
        : std::runtime_error(textUtf8)
    {
    }
};
