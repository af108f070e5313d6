# The build description's checks of the DEBUG_PROPERTY_MASK and LEVEL_WORD settings.
add_test(NAME DebugPropertyMaskSetting COMMAND ${ROOT}/Test/Build/check-property-mask.sh)
set_tests_properties(DebugPropertyMaskSetting PROPERTIES TIMEOUT 60 LABELS image)

# The Makefile's check of FIRMWARE=<path> (make firmware): one line for a
# folder or a missing path.
add_test(NAME FirmwareSetting COMMAND ${ROOT}/Test/Build/check-firmware-setting.sh)
set_tests_properties(FirmwareSetting PROPERTIES TIMEOUT 60 LABELS image)
