# Cross build for Debian's armhf (arm-linux-gnueabihf) on a Debian 12 machine of another
# kind: Debian's cross compiler (crossbuild-essential-armhf), the armhf libraries
# installed beside the machine's own (multiarch, e.g. libjpeg62-turbo-dev:armhf),
# and the programs run under qemu-user, by ctest and by GoogleTest's test
# discovery alike. scripts/test-arm.sh installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Headers live in /usr/include for every architecture and libraries in
# /usr/lib/arm-linux-gnueabihf, so the search stays rooted at / and takes the target's
# library folder; programs (moc, pkg-config) are the machine's own.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs run on the target's own loader and C library from the multiarch
# packages (libc6:armhf, which the target's libraries pull in), found where a
# program of that kind looks for them (/lib/arm-linux-gnueabihf). Not the cross
# root /usr/arm-linux-gnueabihf (qemu's -L): its C library is the cross compiler's
# copy, whose release may differ from the multiarch one that the loader then
# mixes in, and a mixed pair hangs in the first pthread_create.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)

# Qt's own build tools (moc) are the machine's: Qt looks for them below its
# host path, and for the target's Qt below the target's library folder.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
