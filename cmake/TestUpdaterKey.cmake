# A throwaway updater key pair for test builds, made once per build folder and never part of the
# sources: <build>/test-keys/updater.pub becomes the build's updater key, and the tests sign their
# update packages with <build>/test-keys/updater.key (no password).
if(NOT TAROVA_UPDATER_PUBKEY STREQUAL "")
  message(FATAL_ERROR "TAROVA_TEST_UPDATER_KEY replaces TAROVA_UPDATER_PUBKEY; set only one of them")
endif()
find_program(TAROVA_MINISIGN minisign REQUIRED)
find_program(TAROVA_BASE64 base64 REQUIRED)
set(TAROVA_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/test-keys)
if(NOT EXISTS ${TAROVA_TEST_KEY_DIR}/updater.pub OR NOT EXISTS ${TAROVA_TEST_KEY_DIR}/updater.key)
  file(REMOVE ${TAROVA_TEST_KEY_DIR}/updater.pub ${TAROVA_TEST_KEY_DIR}/updater.key)
  file(MAKE_DIRECTORY ${TAROVA_TEST_KEY_DIR})
  execute_process(
    COMMAND ${TAROVA_MINISIGN} -G -W -p ${TAROVA_TEST_KEY_DIR}/updater.pub -s ${TAROVA_TEST_KEY_DIR}/updater.key
    INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE made ERROR_VARIABLE why)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "minisign could not make the test updater key: ${why}")
  endif()
endif()
execute_process(COMMAND ${TAROVA_BASE64} -w0 ${TAROVA_TEST_KEY_DIR}/updater.pub
  OUTPUT_VARIABLE TAROVA_UPDATER_PUBKEY RESULT_VARIABLE encoded)
if(NOT encoded EQUAL 0 OR TAROVA_UPDATER_PUBKEY STREQUAL "")
  message(FATAL_ERROR "cannot read ${TAROVA_TEST_KEY_DIR}/updater.pub")
endif()
