# The build description's checks of the DEBUG_PROPERTY_MASK and LEVEL_WORD settings.
add_test(NAME DebugPropertyMaskSetting COMMAND ${ROOT}/Test/Build/check-property-mask.sh)
set_tests_properties(DebugPropertyMaskSetting PROPERTIES TIMEOUT 60 LABELS image)
