# The libraries of the Windows build, from Debian's mingw-w64 packages (libgcrypt-mingw-w64-dev,
# libz-mingw-w64-dev), linked statically, and the header-only nlohmann-json of the host.

# nlohmann-json is header-only and the same for every target; only its own folder is made
# visible, since the host's include folder also holds the Linux C library's headers.
find_path(ORIVANE_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${ORIVANE_NLOHMANN_INCLUDE}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           ${CMAKE_BINARY_DIR}/host-headers)

find_library(ORIVANE_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
find_library(ORIVANE_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
find_library(ORIVANE_ZLIB_LIBRARY NAMES libz.a REQUIRED)

add_library(orivane_gcrypt INTERFACE)
target_link_libraries(orivane_gcrypt INTERFACE ${ORIVANE_GCRYPT_LIBRARY}
                                               ${ORIVANE_GPG_ERROR_LIBRARY} ws2_32)

add_library(orivane_platform_deps INTERFACE)
target_link_libraries(orivane_platform_deps INTERFACE ${ORIVANE_ZLIB_LIBRARY} winhttp crypt32
                                                      bcrypt advapi32 shell32 ole32 user32
                                                      windowscodecs)
