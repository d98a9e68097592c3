# Layers as targets, so that the build refuses an include the layering does not allow.
#
# pelkan_layer(<target> FOLDERS <folder>... [SOURCES <file>...] [LINKS <target>...])
#
# Makes <target>, a static library, from one layer of the tree.
#   FOLDERS  the folders the layer owns, relative to the project root ("platform", "platform/posix"). Their
#            *.cpp files (not those of folders below them) are its sources unless SOURCES names them.
#   SOURCES  the sources, when not all of the folders' files belong to the library (a folder that also holds
#            a program's main.cpp); relative to the folder of the calling CMakeLists.txt.
#   LINKS    the layers below that this one may use; linked publicly, so a user of <target> may use them too.
#
# A user of <target> may include "<top>/..." for the top folder of each folder the layer owns, and what the
# layers it links expose; nothing else. The include directory a layer exports is not the project root but a
# folder of the build tree holding one symbolic link per top folder (build/layers/<target>/platform ->
# <root>/platform). A header of a layer that is not linked is therefore not found, and a wrong include fails
# to compile; tests/layering proves it. A layer without sources (on a system where its only sources are in a
# folder of another system) is a header-only INTERFACE library.
function(pelkan_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FOLDERS;SOURCES;LINKS")
    if(NOT LAYER_FOLDERS)
        message(FATAL_ERROR "pelkan_layer(${target}): FOLDERS is required")
    endif()

    set(sources ${LAYER_SOURCES})
    set(exposed)
    foreach(folder IN LISTS LAYER_FOLDERS)
        if(NOT LAYER_SOURCES)
            file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
            list(APPEND sources ${found})
        endif()
        string(REGEX REPLACE "/.*" "" top ${folder})
        list(APPEND exposed ${top})
    endforeach()
    list(REMOVE_DUPLICATES exposed)

    set(includeDir ${PROJECT_BINARY_DIR}/layers/${target})
    file(REMOVE_RECURSE ${includeDir})
    file(MAKE_DIRECTORY ${includeDir})
    foreach(top IN LISTS exposed)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${top} ${includeDir}/${top} SYMBOLIC)
    endforeach()

    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${includeDir})
        target_link_libraries(${target} PUBLIC ${LAYER_LINKS} PRIVATE pelkan_warnings)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${includeDir})
        target_link_libraries(${target} INTERFACE ${LAYER_LINKS})
    endif()
endfunction()
