# orivane_embed(target NAME file [NAME file ...]) makes a library that holds each file's bytes
# as `extern const std::string_view orivane::resources::NAME`.
function(orivane_embed target)
  set(header ${CMAKE_BINARY_DIR}/generated/orivane/resources.h)
  set(source ${CMAKE_BINARY_DIR}/generated/${target}.cc)
  set(args ${ARGN})
  set(names)
  set(files)
  while(args)
    list(POP_FRONT args name file)
    list(APPEND names ${name})
    list(APPEND files ${file})
  endwhile()
  # Lists travel to the script with "|" between items: a ";" would reach the shell.
  string(REPLACE ";" "|" names_arg "${names}")
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -DOUT_SOURCE=${source} -DOUT_HEADER=${header}
            "-DNAMES=${names_arg}" "-DFILES=${files_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${names_arg}"
    VERBATIM)
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
