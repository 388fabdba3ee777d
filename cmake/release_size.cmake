# What a release build does for the size of the shipped program: every function and datum in its
# own section, so that the linker drops what nothing reaches, and link-time optimisation of the
# shipped program (`orivane`) across all of its libraries, which inlines and drops across their
# boundaries. The libraries' objects carry both their optimiser form and ordinary machine code,
# so the tests and benchmarks that link the same libraries link as quickly as before.
# Sanitizer and fuzzing builds are left as they are; ORIVANE_LTO=OFF leaves a Release build as it
# was before (a quicker build for measuring something else).
option(ORIVANE_LTO "Release builds: link-time optimisation and unused-section removal" ON)
set(ORIVANE_RELEASE_SIZE OFF)
if(ORIVANE_LTO AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ORIVANE_SANITIZE AND NOT ORIVANE_TSAN
   AND NOT ORIVANE_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ORIVANE_RELEASE_SIZE ON)
  # -O2 rather than -O3: the program waits on its backend, its window and the network, and -O3's
  # unrolled and cloned copies only make it bigger.
  string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  add_compile_options(-ffunction-sections -fdata-sections -flto=auto -ffat-lto-objects)
  # Every other executable links the machine code: without -fno-lto the linker would hand each
  # test program's optimiser form to the optimiser again, half a minute a program. (GCC takes
  # -fno-lto over -flto wherever each stands, so the shipped program is left out of it.)
  add_link_options(-Wl,--gc-sections
                   $<$<NOT:$<BOOL:$<TARGET_PROPERTY:ORIVANE_SHIPPED_PROGRAM>>>:-fno-lto>)
  # Archives of objects with an optimiser form need GCC's ar, which indexes that form too.
  if(CMAKE_CXX_COMPILER_AR AND CMAKE_CXX_COMPILER_RANLIB)
    set(CMAKE_AR "${CMAKE_CXX_COMPILER_AR}")
    set(CMAKE_RANLIB "${CMAKE_CXX_COMPILER_RANLIB}")
  endif()
endif()

# The shipped program links with link-time optimisation; other executables link the machine code.
function(orivane_optimise_shipped_program target)
  if(ORIVANE_RELEASE_SIZE)
    # The code made at link time is cut into sections too, for the linker to drop what it can.
    set_target_properties(${target} PROPERTIES ORIVANE_SHIPPED_PROGRAM ON)
    target_link_options(${target} PRIVATE -flto=auto -O2 -ffunction-sections -fdata-sections)
  endif()
endfunction()
