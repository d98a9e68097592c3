// The HID interfaces as the system's device set-up and HID libraries give them.
#include "platform/windows/WindowsHidTransport.h"

#include <windows.h>

#include <setupapi.h>
// mingw-w64's HID headers declare C functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <vector>

namespace platform::windows {
namespace {

using base::windows::UniqueHandle;

// Whether any report of one kind carries an ID: then every report of the device does.
bool NumbersReports(PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type, const HIDP_CAPS& caps) {
    // Any type other than HidP_Input is counted as output, so asking about feature reports would
    // need a branch of its own.
    USHORT buttons = type == HidP_Input ? caps.NumberInputButtonCaps : caps.NumberOutputButtonCaps;
    USHORT values = type == HidP_Input ? caps.NumberInputValueCaps : caps.NumberOutputValueCaps;
    std::vector<HIDP_BUTTON_CAPS> buttonCaps(buttons);
    std::vector<HIDP_VALUE_CAPS> valueCaps(values);
    // The count goes in as the room in the array and comes back as the number of entries filled,
    // which is what bounds the loop. A device without buttons skips the query.
    if (buttons > 0 && ::HidP_GetButtonCaps(type, buttonCaps.data(), &buttons, data) == HIDP_STATUS_SUCCESS)
        for (USHORT i = 0; i < buttons; ++i)
            if (buttonCaps[i].ReportID != 0)
                return true;
    if (values > 0 && ::HidP_GetValueCaps(type, valueCaps.data(), &values, data) == HIDP_STATUS_SUCCESS)
        for (USHORT i = 0; i < values; ++i)
            if (valueCaps[i].ReportID != 0)
                return true;
    return false;
}

// Keeps no state between calls: a path from InterfacePaths() goes to Open(), and the caller holds
// the handle that Attributes() and Lengths() then query.
class SetupApiHidSystem final : public HidSystem {
  public:
    std::vector<std::wstring> InterfacePaths() override {
        std::vector<std::wstring> paths;
        GUID hidGuid{};
        ::HidD_GetHidGuid(&hidGuid);
        // The set has to be destroyed at the end, so once it is valid the loop skips a bad entry
        // with continue and does not return.
        HDEVINFO set =
            ::SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return paths;
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        for (DWORD index = 0; ::SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &item); ++index) {
            // Called without a buffer only to learn the size needed; if that fails too, size stays
            // 0 and the interface is skipped.
            DWORD size = 0;
            ::SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
                continue;
            // The record is a header followed by the path; DWORD-aligned storage for it.
            std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
            // The division rounds up so that the whole record fits: 94 bytes give 97 / 4 = 24
            // DWORDs, or 96 bytes.
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
            // The size of the fixed structure, not of the buffer; the call fails with any other
            // value.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (::SetupDiGetDeviceInterfaceDetailW(set, &item, detail, size, nullptr, nullptr))
                paths.emplace_back(detail->DevicePath);
        }
        ::SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    // With no access rights the handle serves queries only and can be had while another program
    // uses the device. For transfers it is exclusive, and its reads and writes need an OVERLAPPED.
    // A failed open comes back as a handle that is not valid.
    UniqueHandle Open(const std::wstring& path, bool forTransfers) override {
        const DWORD access = forTransfers ? GENERIC_READ | GENERIC_WRITE : 0;
        const DWORD share = forTransfers ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        const DWORD flags = forTransfers ? FILE_FLAG_OVERLAPPED : 0;
        return UniqueHandle(
            ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
    }

    std::optional<HidAttributes> Attributes(HANDLE device) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!::HidD_GetAttributes(device, &attributes))
            return std::nullopt;
        return HidAttributes{attributes.VendorID, attributes.ProductID};
    }

    // The lengths count the report ID byte, so 64 bytes of payload show as 65.
    std::optional<proto::ReportLengths> Lengths(HANDLE device) override {
        PHIDP_PREPARSED_DATA data = nullptr;
        if (!::HidD_GetPreparsedData(device, &data))
            return std::nullopt;
        HIDP_CAPS caps{};
        std::optional<proto::ReportLengths> lengths;
        if (::HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
            // Filled in rather than returned at once, because the preparsed data must be freed on
            // both outcomes, and only after NumbersReports() has used it.
            lengths = proto::ReportLengths{};
            lengths->InputReportByteLength = caps.InputReportByteLength;
            lengths->OutputReportByteLength = caps.OutputReportByteLength;
            lengths->FeatureReportByteLength = caps.FeatureReportByteLength;
            lengths->UsesReportIds =
                NumbersReports(data, HidP_Input, caps) || NumbersReports(data, HidP_Output, caps);
        }
        ::HidD_FreePreparsedData(data);
        return lengths;
    }
};

} // namespace

HidSystem& DefaultHidSystem() {
    // Built on the first call and shared by all callers, who do not own it.
    static SetupApiHidSystem system;
    return system;
}

} // namespace platform::windows
