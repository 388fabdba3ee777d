# The WebView2 SDK for the Windows window: restored from NuGet with the dotnet client into the
# build folder at configure time (a later configure reuses it), never committed. Provides the
# target orivane_webview2_sdk (its headers, plus the one-header shim below) and the variables
# ORIVANE_WEBVIEW2_LOADER_DLL (the x64 loader shipped beside orivane.exe) and
# ORIVANE_WEBVIEW2_TARGET_VERSION (the browser version the headers were made for).
set(ORIVANE_WEBVIEW2_VERSION "1.0.2903.40" CACHE STRING "Version of the Microsoft.Web.WebView2 NuGet package")

set(_wv2_root ${CMAKE_BINARY_DIR}/webview2-sdk)
set(_wv2_package ${_wv2_root}/packages/microsoft.web.webview2/${ORIVANE_WEBVIEW2_VERSION})
set(_wv2_include ${_wv2_package}/build/native/include)

if(NOT EXISTS ${_wv2_include}/WebView2.h)
  find_program(ORIVANE_DOTNET dotnet)
  if(NOT ORIVANE_DOTNET)
    message(FATAL_ERROR "The Windows build needs the dotnet client to restore the WebView2 SDK "
                        "(NuGet package Microsoft.Web.WebView2 ${ORIVANE_WEBVIEW2_VERSION}).")
  endif()
  # A restore-only project: any target framework the installed client knows will do, since only
  # the package's native files are used.
  execute_process(COMMAND ${ORIVANE_DOTNET} --version OUTPUT_VARIABLE _wv2_dotnet_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _wv2_result)
  string(REGEX MATCH "^[0-9]+" _wv2_dotnet_major "${_wv2_dotnet_version}")
  if(NOT _wv2_result EQUAL 0 OR NOT _wv2_dotnet_major)
    message(FATAL_ERROR "dotnet --version failed (${_wv2_result}): ${_wv2_dotnet_version}")
  endif()
  file(WRITE ${_wv2_root}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net${_wv2_dotnet_major}.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${ORIVANE_WEBVIEW2_VERSION}\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ORIVANE_WEBVIEW2_VERSION} with dotnet")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${ORIVANE_DOTNET} restore ${_wv2_root}/restore.csproj
            --packages ${_wv2_root}/packages --nologo
    WORKING_DIRECTORY ${_wv2_root}
    OUTPUT_VARIABLE _wv2_output ERROR_VARIABLE _wv2_output RESULT_VARIABLE _wv2_result)
  if(NOT _wv2_result EQUAL 0 OR NOT EXISTS ${_wv2_include}/WebView2.h)
    message(FATAL_ERROR "The WebView2 SDK could not be restored (dotnet restore exit ${_wv2_result}):\n"
                        "${_wv2_output}")
  endif()
endif()

# WebView2.h names "EventToken.h"; mingw-w64 ships it as eventtoken.h, and Linux file names are
# case-sensitive.
set(_wv2_shim ${CMAKE_BINARY_DIR}/webview2-shim)
file(WRITE ${_wv2_shim}/EventToken.h.in "#include <eventtoken.h>\n")
configure_file(${_wv2_shim}/EventToken.h.in ${_wv2_shim}/EventToken.h COPYONLY)

file(STRINGS ${_wv2_include}/WebView2EnvironmentOptions.h _wv2_version_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "\"([0-9.]+)\"" _wv2_match "${_wv2_version_line}")
set(ORIVANE_WEBVIEW2_TARGET_VERSION "${CMAKE_MATCH_1}")
if(NOT ORIVANE_WEBVIEW2_TARGET_VERSION)
  message(FATAL_ERROR "No target browser version in ${_wv2_include}/WebView2EnvironmentOptions.h")
endif()

set(ORIVANE_WEBVIEW2_LOADER_DLL ${_wv2_package}/build/native/x64/WebView2Loader.dll)

add_library(orivane_webview2_sdk INTERFACE)
# SYSTEM: the generated COM headers are not ours to warn about.
target_include_directories(orivane_webview2_sdk SYSTEM INTERFACE ${_wv2_shim} ${_wv2_include})
target_compile_definitions(orivane_webview2_sdk INTERFACE
  ORIVANE_WEBVIEW2_TARGET_VERSION=L"${ORIVANE_WEBVIEW2_TARGET_VERSION}")
