# Checks on the firmware image that `make` built (make test builds it first).
add_executable(ImageFormTest ${CMAKE_CURRENT_LIST_DIR}/ImageFormTest.cpp)
target_compile_definitions(ImageFormTest PRIVATE
  QUORLANE_IMAGE="${QUORLANE_IMAGE_DIR}/Quorlane.efi"
  QUORLANE_MAP="${QUORLANE_IMAGE_DIR}/Quorlane.map"
  QUORLANE_SOURCE_DIR="${ROOT}")
target_link_libraries(ImageFormTest PRIVATE quorlane_host_options GTest::gtest_main)
gtest_discover_tests(ImageFormTest DISCOVERY_TIMEOUT 30 PROPERTIES LABELS image)

# Two checkouts at different paths must give byte-identical images: two
# firmware builds from scratch, so out of the quick loop.
add_test(NAME ImageIsReproducible COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-reproducible.sh ${ROOT})
set_tests_properties(ImageIsReproducible PROPERTIES TIMEOUT 600 LABELS "image;slow")
