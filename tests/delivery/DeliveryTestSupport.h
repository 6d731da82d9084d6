#pragma once

#include <functional>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
// Path() ends with "/", like the program's own folder.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string CurrentDirectory(); // with a trailing "/"
// Bytes that a text-mode transfer would alter (CR, LF, CR LF, NUL, high bytes).
std::string BinaryPicture(std::size_t size, unsigned seed);
// How many descriptors this process holds open now.
int OpenDescriptors();
// The text of the Exception that call throws, or "<no error>".
std::string ErrorOf(const std::function<void()>& call);
