# The build description's checks of the DEBUG_PROPERTY_MASK and LEVEL_WORD settings.
add_test(NAME DebugPropertyMaskSetting COMMAND ${ROOT}/Test/Build/check-property-mask.sh)
set_tests_properties(DebugPropertyMaskSetting PROPERTIES TIMEOUT 60 LABELS image)

# make sign keeps the user's SIGN_KEY/SIGN_CERT for later runs: three
# firmware builds in a scratch build folder.
add_test(NAME SignKeyStaysChosen COMMAND ${ROOT}/Test/Build/check-sign-key.sh)
set_tests_properties(SignKeyStaysChosen PROPERTIES TIMEOUT 300 LABELS "image;slow")
