# Checks ORIVANE_VERSION and splits it for the Windows version record, which holds four 16-bit
# numbers: ORIVANE_VERSION_MAJOR, _MINOR, _PATCH (the fourth is 0). Pre-release and build parts
# appear in the record's text fields only.
set(number "(0|[1-9][0-9]*)")
set(identifiers "[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*")
if(NOT ORIVANE_VERSION MATCHES "^${number}\\.${number}\\.${number}(-${identifiers})?(\\+${identifiers})?$")
  message(FATAL_ERROR "ORIVANE_VERSION \"${ORIVANE_VERSION}\" is not a semantic version "
                      "(MAJOR.MINOR.PATCH, optionally -PRE-RELEASE and +BUILD)")
endif()
set(ORIVANE_VERSION_MAJOR ${CMAKE_MATCH_1})
set(ORIVANE_VERSION_MINOR ${CMAKE_MATCH_2})
set(ORIVANE_VERSION_PATCH ${CMAKE_MATCH_3})
foreach(part MAJOR MINOR PATCH)
  if(ORIVANE_VERSION_${part} GREATER 65535)
    message(FATAL_ERROR "ORIVANE_VERSION \"${ORIVANE_VERSION}\": each number must be at most 65535, "
                        "the limit of the Windows version record")
  endif()
endforeach()
