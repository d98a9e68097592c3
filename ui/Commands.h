// Command and control numbers of the three windows and the main menu, each named here once: the dialogs, the
// templates' users and every face refer to them by these names.
#pragma once

#include "proto/CheckBytes.h"

#include <array>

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

// Items a face adds to "Extra Features" on its own, after the item AddFaceItemsAfter; numbered apart from
// every command of menu 130, and never sent to the dialog.
inline constexpr int AddFaceItemsAfter = CmdSoftwareInformation;
inline constexpr int CmdTraceFrames = 32870;   //!< "Trace Frames": frames shown beside the debugging list
inline constexpr int CmdSerialDevices = 32871; //!< "Serial Devices…": a device found here becomes a COM port

// Controls of template 102. The buttons and labels of the protocol checks are numbered in their table
// (proto::ProtocolCheckTable), which the checks below the dialogs read too; named here from it.
inline constexpr int IdGm = proto::CheckBytes("GM").Button;
inline constexpr int IdFord = proto::CheckBytes("Ford").Button;
inline constexpr int IdIso = proto::CheckBytes("ISO").Button;
inline constexpr int IdCan = proto::CheckBytes("CAN").Button;
inline constexpr int IdTestAll = 1005;
inline constexpr int IdRepetitions = 1006;
// The repetitions Test All takes; it refuses any other count typed into IdRepetitions.
inline constexpr int MinRepetitions = proto::MinRepetitions;
inline constexpr int MaxRepetitions = proto::MaxRepetitions;
inline constexpr int IdSetDestination = 1007;
inline constexpr int IdDebugList = 1008;
inline constexpr int IdDestinationEdit = 1009;
inline constexpr int IdTestAllProgress = 1010;
inline constexpr int IdCanResult = proto::CheckBytes("CAN").Label;
inline constexpr int IdIsoResult = proto::CheckBytes("ISO").Label;
inline constexpr int IdFordResult = proto::CheckBytes("Ford").Label;
inline constexpr int IdGmResult = proto::CheckBytes("GM").Label;
inline constexpr int IdDestinationShown = 1016;
inline constexpr int IdManualRenumerate = 1038;
inline constexpr int IdRenumerationGroup = 1039;

// Controls of template 129.
inline constexpr int IdCustomDelay = 1006;
inline constexpr int IdReceivedList = 1031;
inline constexpr int IdSendMessage1 = 1037;
inline constexpr int IdSendMessage2 = 1048;
inline constexpr int IdSendMessage3 = 1064;
inline constexpr int IdNextResponse = 1067;

// The edits of one row, frame bytes 0 to 14 in order. Row 2 steps over 1037, the first row's button.
inline constexpr std::array<std::array<int, 15>, 3> CustomRowEdits{{
    {1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030},
    {1032, 1033, 1034, 1035, 1036, 1038, 1039, 1040, 1041, 1042, 1043, 1044, 1045, 1046, 1047},
    {1049, 1050, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063},
}};
inline constexpr std::array<int, 3> CustomRowButtons{IdSendMessage1, IdSendMessage2, IdSendMessage3};

// Controls of template 134.
inline constexpr int IdFunctional = 1032;
inline constexpr int IdCustomEidAddress = 1006;
inline constexpr int IdCustomEidMask = 1007;
inline constexpr int IdCustomEidFilter = 1008;
inline constexpr int IdCustomSidAddress = 1009;
inline constexpr int IdCustomSidMask = 1010;
inline constexpr int IdCustomSidFilter = 1011;
inline constexpr int IdEnableEidAddress = 1036;
inline constexpr int IdEnableEidMaskFilter = 1037;
inline constexpr int IdEnableSidAddress = 1038;
inline constexpr int IdEnableSidMaskFilter = 1039;

} // namespace ui
