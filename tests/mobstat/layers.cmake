# mobstat's layers, from the bottom: a file of a folder may include the
# headers of its own folder and of the folders below it that it builds
# on, by name alone (never by a path, which would reach past the include
# folders its library is given). Run as
#   cmake -DSOURCE_DIR=<mobstat folder> -P layers.cmake
# and fails with every include that reaches a layer it may not see.
cmake_minimum_required(VERSION 3.25)
set(sees_trace trace)
set(sees_links trace links)
set(sees_god trace links god)
set(sees_report trace links report)
set(sees_modes trace links god modes)
set(sees_program trace links god report modes program)
set(layers trace links god report modes program)

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder} AND NOT folder IN_LIST layers)
    message(SEND_ERROR "${folder}/ is a folder of mobstat with no place among its layers")
  endif()
endforeach()

# Which layer each header belongs to.
foreach(layer IN LISTS layers)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${layer} ${SOURCE_DIR}/${layer}/*.h)
  foreach(header IN LISTS headers)
    if(DEFINED owner_${header})
      message(SEND_ERROR "${header} is in both ${owner_${header}}/ and ${layer}/")
    endif()
    set(owner_${header} ${layer})
  endforeach()
endforeach()

set(checked 0)
foreach(layer IN LISTS layers)
  file(GLOB sources ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      math(EXPR checked "${checked} + 1")
      if(name MATCHES "/")
        message(SEND_ERROR "${source}: includes \"${name}\" by a path")
      elseif(DEFINED owner_${name} AND NOT owner_${name} IN_LIST sees_${layer})
        message(SEND_ERROR "${source}: ${layer}/ includes ${name} of ${owner_${name}}/, a layer it does not build on")
      endif()
    endforeach()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(SEND_ERROR "no include found under ${SOURCE_DIR}")
endif()
message(STATUS "${checked} includes of mobstat's layers checked")
