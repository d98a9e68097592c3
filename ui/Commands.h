// Command and control numbers of the main window and its menu.
#pragma once

namespace ui {

// Menu 130
inline constexpr int CmdCustomMessages = 32771;
inline constexpr int CmdEidSidMessages = 32782;
inline constexpr int CmdRs232 = 32780;
inline constexpr int CmdUsb = 32781;
inline constexpr int CmdGetInterfaceInfo = 32783;
inline constexpr int CmdAutoDetectProtocol = 32788;
inline constexpr int CmdEnableBadCheckSum = 32774;
inline constexpr int CmdAutomaticRenumeration = 32776;
inline constexpr int CmdDisableChecksum1 = 32790;
inline constexpr int CmdDisableChecksum2 = 32791;
inline constexpr int CmdDisableChecksum3 = 32792;
inline constexpr int CmdSoftwareInformation = 32793;
inline constexpr int CmdHelp = 57670;

// Controls of template 102
inline constexpr int IdGm = 1001;
inline constexpr int IdFord = 1002;
inline constexpr int IdIso = 1003;
inline constexpr int IdCan = 1004;
inline constexpr int IdTestAll = 1005;
inline constexpr int IdRepetitions = 1006;
inline constexpr int IdSetDestination = 1007;
inline constexpr int IdDebugList = 1008;
inline constexpr int IdDestinationEdit = 1009;
inline constexpr int IdTestAllProgress = 1010;
inline constexpr int IdCanResult = 1011;
inline constexpr int IdIsoResult = 1012;
inline constexpr int IdFordResult = 1013;
inline constexpr int IdGmResult = 1014;
inline constexpr int IdDestinationShown = 1016;
inline constexpr int IdManualRenumerate = 1038;
inline constexpr int IdRenumerationGroup = 1039;

} // namespace ui
