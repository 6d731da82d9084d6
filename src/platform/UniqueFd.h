#pragma once

// Owns one file descriptor (socket or file) and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : owned(fd)
    {
    }
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept
        : owned(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return owned; }
    bool valid() const { return owned >= 0; }

    // Closes the descriptor held, if any, and takes fd in its place.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it; the owner then holds none.
    int release();

private:
    int owned = -1;
};
