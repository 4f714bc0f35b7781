# The layer rule of CONTRIBUTING.md, checked over the include lines of the tree:
#   cmake -DSOURCE_DIR=<tree> -P tools/check_layers.cmake
# A file of a layer folder includes headers of its own folder and of the layers below it; never of a layer
# above it, nor of the layer beside it (ftp/ and sftp/ share a step and stay apart), nor of tests/, tools/,
# bench/ or fuzz/, which may include anything themselves. Only quoted includes are read: a header of ours is
# named from the tree's root ("net/lumo_socket.h") or, in its own folder, by its bare name.
# Prints one line per crossing and fails when there is any.
cmake_minimum_required(VERSION 3.25)

# Low to high; folders joined by "|" share a step.
set(layers base net stores "ftp|sftp" session dialogs window app)
set(freeFolders tests tools bench fuzz)

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "check_layers.cmake needs -DSOURCE_DIR=<the source tree>")
endif()

set(step 0)
set(allLayers)
foreach(entry IN LISTS layers)
    string(REPLACE "|" ";" folders "${entry}")
    foreach(folder IN LISTS folders)
        set(stepOf_${folder} ${step})
        list(APPEND allLayers ${folder})
    endforeach()
    math(EXPR step "${step} + 1")
endforeach()
string(REPLACE ";" ", " layerText "${layers}")
string(REPLACE "|" " beside " layerText "${layerText}")

set(crossings 0)
foreach(folder IN LISTS allLayers)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
            set(why)
            if(header MATCHES "(^|/)\\.\\.(/|$)")
                set(why "a relative path hides which folder it reaches: name the header from the tree's root")
            elseif(header MATCHES "^([^/]+)/")
                set(target ${CMAKE_MATCH_1})
                if(target IN_LIST freeFolders)
                    set(why "no layer includes ${target}/: move what is needed into a layer")
                elseif(DEFINED stepOf_${target} AND NOT target STREQUAL folder)
                    if(stepOf_${target} GREATER stepOf_${folder})
                        set(why "${target}/ is above ${folder}/: move what is needed down, or hand it up as "
                                "an event or a callback")
                    elseif(stepOf_${target} EQUAL stepOf_${folder})
                        set(why "${folder}/ and ${target}/ stand side by side: move what both need down")
                    endif()
                endif()
            endif()
            if(why)
                string(CONCAT why ${why})
                message("Layer crossing: ${file} includes \"${header}\": ${why}.")
                math(EXPR crossings "${crossings} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(crossings GREATER 0)
    message(FATAL_ERROR "${crossings} include(s) cross the layers (low to high: ${layerText}; "
                        "see \"Layers\" in CONTRIBUTING.md)")
endif()
