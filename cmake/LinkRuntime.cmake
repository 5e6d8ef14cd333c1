# cmake -DFRAMEWORK=<dir> -DDEST=<dir> [-DSKIP=<file name>] -P LinkRuntime.cmake
# Links every file of the installed shared framework into a runtime folder, so
# the runtime finds its core library beside libcoreclr.so and the rest through
# APP_PATHS.
file(MAKE_DIRECTORY "${DEST}")
file(GLOB files RELATIVE "${FRAMEWORK}" "${FRAMEWORK}/*")
foreach(f IN LISTS files)
  if(NOT f STREQUAL "${SKIP}" AND NOT IS_DIRECTORY "${FRAMEWORK}/${f}")
    file(CREATE_LINK "${FRAMEWORK}/${f}" "${DEST}/${f}" SYMBOLIC)
  endif()
endforeach()
