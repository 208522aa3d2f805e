# Configures this source tree (agent and updater only) with the cases below and checks
# which configures the development-key guard lets through.
#   cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> -P dev_key_guard_test.cmake
set(_failures "")

function(expect_configure name expect_success expect_text)
  set(dir "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" -G Ninja
            -DQOR_BUILD_CLIENT=OFF -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${dir}")
  if(expect_success AND NOT rc EQUAL 0)
    set(_failures "${_failures}\n${name}: configure failed:\n${err}" PARENT_SCOPE)
  elseif(NOT expect_success AND rc EQUAL 0)
    set(_failures "${_failures}\n${name}: configure succeeded" PARENT_SCOPE)
  elseif(NOT expect_text STREQUAL "" AND NOT err MATCHES "${expect_text}")
    set(_failures "${_failures}\n${name}: no '${expect_text}' in:\n${err}" PARENT_SCOPE)
  endif()
endfunction()

set(_other_key "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")
expect_configure(release-dev-key FALSE "-DQOR_ALLOW_DEV_UPDATE_KEY=ON" -DCMAKE_BUILD_TYPE=Release)
expect_configure(relwithdebinfo-dev-key FALSE "QOR_ALLOW_DEV_UPDATE_KEY" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
expect_configure(release-dev-key-allowed TRUE "must never ship" -DCMAKE_BUILD_TYPE=Release
                 -DQOR_ALLOW_DEV_UPDATE_KEY=ON)
expect_configure(release-own-key TRUE "" -DCMAKE_BUILD_TYPE=Release -DQOR_UPDATE_PUBKEY=${_other_key})
expect_configure(debug-dev-key TRUE "" -DCMAKE_BUILD_TYPE=Debug)

if(NOT _failures STREQUAL "")
  message(FATAL_ERROR "development key guard:${_failures}")
endif()
