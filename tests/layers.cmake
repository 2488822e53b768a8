# The one statement of the layers of src/ (README.md's "Source layout" and
# the CMake targets follow it). They depend one way only, downwards: a file
# of a layer includes headers of its own folder and of the layers listed for
# it, in either include form ("slf/format.h" or <slf/format.h>), and only the
# platform layer includes the system's own headers. The format rooms, slf and
# sti, include nothing but their own headers and the standard library's (and
# slf the Unicode library utf8proc): they know no file system. Run as
#   cmake -DSOURCE_DIR=<repository>/src -P tests/layers.cmake
# it prints every include that breaks the rule and fails.
#
#   cli  pack  img     front ends (arcdig, arcpack, arcimg), side by side:
#                      they never include each other
#   common             what every program does alike: error reports, the
#                      hint line, the lost-output check, the option scanner
#   extract            the formats over the platform's files: an archive
#                      opened by path and read, one entry out as a file
#   slf      sti       the formats, over bytes
#   platform           the system
set(layer_names cli pack img extract slf sti common platform)
set(below_front_ends extract slf sti common platform)
set(allowed_platform platform)
set(allowed_common common platform)
set(allowed_slf slf)
set(allowed_sti sti)
set(allowed_extract extract slf platform)
set(allowed_cli cli ${below_front_ends})
set(allowed_pack pack ${below_front_ends})
set(allowed_img img ${below_front_ends})
# The rooms that include only their own headers and, in angle brackets, the
# standard library's (names without a dot) or the libraries named here.
set(pure_layers slf sti)
set(libraries_slf "utf8proc\\.h")
set(libraries_sti "")

# Headers through which a program talks to the system itself.
set(system_headers "unistd\\.h|windows\\.h|fcntl\\.h|sys/[a-z_]+\\.h|dirent\\.h|io\\.h|direct\\.h|wincodec\\.h|png\\.h")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src folder> -P layers.cmake")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(problems "")
file(GLOB layers LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(layer IN LISTS layers)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${layer})
    continue()
  endif()
  if(NOT DEFINED allowed_${layer})
    string(APPEND problems "src/${layer}: a folder no layer rule names; give it one in tests/layers.cmake\n")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      # A quoted include names a layer by its first folder; one in angle
      # brackets does when its first folder is a layer's name.
      set(included_layer "")
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"/]+)/")
        set(included_layer "${CMAKE_MATCH_1}")
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>/]+)/")
        list(FIND layer_names "${CMAKE_MATCH_1}" known)
        if(NOT known EQUAL -1)
          set(included_layer "${CMAKE_MATCH_1}")
        endif()
      endif()
      set(allowed "${allowed_${layer}}")
      if(DEFINED allowed_${source})
        set(allowed "${allowed_${source}}")
      endif()
      list(FIND pure_layers "${layer}" pure)
      if(included_layer)
        list(FIND allowed "${included_layer}" found)
        if(found EQUAL -1)
          string(STRIP "${line}" line)
          string(REPLACE ";" ", " allowed "${allowed}")
          string(APPEND problems "src/${source}: ${line}: ${layer} may include only ${allowed}\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(${system_headers})>" AND NOT layer STREQUAL "platform")
        string(STRIP "${line}" line)
        string(APPEND problems "src/${source}: ${line}: only src/platform talks to the system\n")
      elseif(NOT pure EQUAL -1 AND line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        # A quoted include outside the layers' folders, or a header in angle
        # brackets that is neither the standard library's nor a library the
        # room names: something the format room must not know.
        set(header "${CMAKE_MATCH_1}")
        set(known_library FALSE)
        if(libraries_${layer} AND header MATCHES "^(${libraries_${layer}})$")
          set(known_library TRUE)
        endif()
        if(line MATCHES "\"" OR header MATCHES "[./]" AND NOT known_library)
          string(STRIP "${line}" line)
          string(APPEND problems "src/${source}: ${line}: ${layer} includes only its own headers and the standard library\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Includes that run against the layers:\n${problems}")
endif()
