# Shared build helpers.

# Strict warnings on project code only.
add_library(wendro_warnings INTERFACE)
target_compile_options(wendro_warnings INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)

# The updater key is the Base64 text of a minisign public-key file (the whole file, comment line included).
execute_process(COMMAND base64 -w0 "${WENDRO_UPDATER_PUBKEY_FILE}" OUTPUT_VARIABLE WENDRO_UPDATER_PUBKEY_TEXT OUTPUT_STRIP_TRAILING_WHITESPACE)

# wendro_library(NAME GLOB_DIR... ): a static library of every .cpp in the given folders (not recursive;
# relative folders are taken from the current source folder). A program's main.cpp is left out.
function(wendro_library name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
  target_link_libraries(${name} PRIVATE wendro_warnings)
endfunction()

# wendro_embed(TARGET FILE SYMBOL): compiles FILE's bytes into TARGET as
#   extern const std::string_view SYMBOL;  (namespace wendro::assets)
# Declare it in a header as: namespace wendro::assets { extern const std::string_view SYMBOL; }
function(wendro_embed target file symbol)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${abs}" "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${file}" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
