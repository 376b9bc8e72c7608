# Adds every immediate child folder of the current source folder that has a
# CMakeLists.txt, in name order, so that a new component needs no edit here.
function(corvane_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

set(CORVANE_RUN_ISOLATED "${PROJECT_SOURCE_DIR}/tests/run-isolated" CACHE INTERNAL "")

# Registers a command with ctest so that it runs in a fresh temporary HOME, XDG
# and system-settings folder, on the offscreen platform, with a fixed time zone.
#   corvane_add_test(NAME n COMMAND cmd args... [RESOURCE_LOCK lock...] [TIMEOUT s] [ENVIRONMENT k=v...])
function(corvane_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  add_test(NAME ${T_NAME} COMMAND "${CORVANE_RUN_ISOLATED}" ${T_COMMAND}
           WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin;LC_ALL=C.UTF-8;${T_ENVIRONMENT}")
  if(T_RESOURCE_LOCK)
    # RESOURCE_LOCK serialises within one ctest run; run-isolated also takes a
    # machine-wide lock of the same name, for fixed paths such as the local
    # server's socket that other build folders' test runs would share.
    string(REPLACE ";" "," locks "${T_RESOURCE_LOCK}")
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin;LC_ALL=C.UTF-8;CORVANE_TEST_LOCKS=${locks};${T_ENVIRONMENT}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Builds a QtTest executable from SOURCES, links LIBS (plus Qt5::Test) and registers it.
#   corvane_add_qtest(NAME n SOURCES a.cpp... [LIBS l...] [RESOURCE_LOCK x] [TIMEOUT s] [ENVIRONMENT k=v...])
function(corvane_add_qtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/tests/common")
  set(extra)
  if(T_RESOURCE_LOCK)
    list(APPEND extra RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_TIMEOUT)
    list(APPEND extra TIMEOUT ${T_TIMEOUT})
  endif()
  if(T_ENVIRONMENT)
    list(APPEND extra ENVIRONMENT ${T_ENVIRONMENT})
  endif()
  if(T_LABELS)
    list(APPEND extra LABELS ${T_LABELS})
  endif()
  corvane_add_test(NAME ${T_NAME} COMMAND $<TARGET_FILE:${T_NAME}> ${extra})
endfunction()
