# The layer check against a table of includes, each in a scratch tree of its own: the crossings must be
# found and named, the allowed includes must pass.
#   cmake -DCHECKER=tools/check_layers.cmake -DWORK_DIR=<scratch> -P tests/rules/layer_crossings_test.cmake
cmake_minimum_required(VERSION 3.25)

# file | include line | "ok" or a piece of the message the crossing must give
set(cases
    "net/socket.cpp|#include \"base/ascii.h\"|ok"
    "net/socket.cpp|#include \"net/socket.h\"|ok"
    "net/socket.cpp|#include \"socket.h\"|ok"
    "net/socket.cpp|#include <net/if.h>|ok"
    "stores/entry.h|#include \"net/address.h\"|ok"
    "ftp/engine.cpp|#include \"stores/entry.h\"|ok"
    "session/queue.cpp|#include \"sftp/engine.h\"|ok"
    "window/main.cpp|#include \"dialogs/form.h\"|ok"
    "app/main.cpp|#include \"window/main.h\"|ok"
    "tests/net/socket_test.cpp|#include \"window/main.h\"|ok"
    "bench/bench.cpp|#include \"tests/support/server.h\"|ok"
    "tools/cli/main.cpp|#include \"ftp/engine.h\"|ok"
    "base/ascii.h|#include \"net/address.h\"|net/ is above base/"
    "net/socket.cpp|#include \"ftp/engine.h\"|ftp/ is above net/"
    "net/tls/channel.cpp|#include \"ftp/engine.h\"|ftp/ is above net/"
    "stores/entry.cpp|#include \"ftp/engine.h\"|ftp/ is above stores/"
    "stores/entry.cpp|  #  include \"session/queue.h\"|session/ is above stores/"
    "ftp/engine.cpp|#include \"sftp/engine.h\"|ftp/ and sftp/ stand side by side"
    "sftp/engine.cpp|#include \"ftp/engine.h\"|sftp/ and ftp/ stand side by side"
    "session/queue.cpp|#include \"window/main.h\"|window/ is above session/"
    "dialogs/form.cpp|#include \"window/main.h\"|window/ is above dialogs/"
    "window/main.cpp|#include \"app/display.h\"|app/ is above window/"
    "net/socket.cpp|#include \"tests/support/server.h\"|no layer includes tests/"
    "window/main.cpp|#include \"tools/cli/url.h\"|no layer includes tools/"
    "net/socket.cpp|#include \"../ftp/engine.h\"|a relative path hides which folder it reaches"
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 file)
    list(GET fields 1 line)
    list(GET fields 2 expected)
    set(tree ${WORK_DIR}/case${index})
    math(EXPR index "${index} + 1")
    file(REMOVE_RECURSE ${tree})
    file(WRITE ${tree}/${file} "${line}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECKER}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0)
            message("FAILED: ${file} with ${line} is allowed, yet the check says:\n${output}")
            math(EXPR failures "${failures} + 1")
        endif()
    else()
        string(FIND "${output}" "Layer crossing: ${file} includes" named)
        string(FIND "${output}" "${expected}" said)
        if(result EQUAL 0 OR named EQUAL -1 OR said EQUAL -1)
            message("FAILED: ${file} with ${line} must fail with \"${expected}\"; the check says:\n${output}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
message("All ${index} cases of the layer check hold")
