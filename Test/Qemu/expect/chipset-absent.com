
ASSERT_EFI_ERROR (Status = Not Found)
ASSERT [Quorlane] Platform/Dxe/Quorlane/Quorlane.cpp({{assert-line Platform/Dxe/Quorlane/Quorlane.cpp after gBS->LocateProtocol (&mHiiSourceGuid}}): !EFI_ERROR (Status)
