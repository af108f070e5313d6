
ASSERT_EFI_ERROR (Status = Invalid Parameter)
ASSERT [Quorlane] Platform/Dxe/Quorlane/QuorlaneModule.cpp({{assert-line Platform/Dxe/Quorlane/QuorlaneModule.cpp after Status = DebugPrintLevelLibConstructor (}}): !EFI_ERROR (Status)
