// Shoots the Windows window as an operator sees it at work, for docs/window-windows.png: the real program's
// start-up (COM1 as the system maps it, under Wine the simulator), both panes shown, a Test All of three runs
// and one custom message. Each step is given as the operator gives it, through the window's messages, once
// the one before has finished. Writes the window as it is on screen to a 24-bit BMP
// (scripts/screenshot-windows turns it into the PNG) and prints its size; fails, with a reason on stderr,
// when a step does not finish. Usage: pelkan_window_shot OUT.bmp
#include "ui/Commands.h"
#include "ui/CustomMsgDlg.h"
#include "ui/PelkanTesterDlg.h"
#include "ui/win32/MainWindow.h"
#include "ui/win32/WindowProgram.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using ui::win32::MainWindow;
using ui::win32::WindowId;

// The GM check's request, sent by hand.
const wchar_t* const CustomRow[] = {L"FF", L"02", L"05", L"68", L"6A", L"01", L"01"};
constexpr auto StepTimeout = std::chrono::seconds(60);

struct Shot {
    MainWindow* window = nullptr;
    std::string path;
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
    std::chrono::steady_clock::time_point stepStarted;
    bool settled = false; //!< one more tick after the last step, so its changes are painted
    bool ok = false;
};
Shot shot;

void Fail(const char* why) {
    std::fprintf(stderr, "pelkan_window_shot: %s\n", why);
    PostMessageW(shot.window->Handle(), WM_CLOSE, 0, 0);
}

void Click(WindowId window, int id) {
    HWND dialog = window == WindowId::Main ? shot.window->Handle() : shot.window->Pane(window);
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void Type(WindowId window, int id, const wchar_t* text) {
    HWND dialog = window == WindowId::Main ? shot.window->Handle() : shot.window->Pane(window);
    SetDlgItemTextW(dialog, id, text);
}

bool WriteBmp(HWND hwnd, const std::string& path, int& width, int& height) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height; // bottom-up, as BMP files keep rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const int stride = (width * 3 + 3) & ~3;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    const int rows = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                               reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    header.biSizeImage = static_cast<DWORD>(pixels.size());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(out.flush());
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    MainWindow& window = *shot.window;
    if (window.Closed())
        return;
    if (window.Busy()) {
        if (std::chrono::steady_clock::now() - shot.stepStarted > StepTimeout)
            Fail("a step did not finish");
        return;
    }
    if (shot.next < shot.steps.size()) {
        shot.stepStarted = std::chrono::steady_clock::now();
        shot.steps[shot.next++]();
        return;
    }
    if (!shot.settled) {
        shot.settled = true;
        RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return;
    }
    if (!IsWindowVisible(window.Pane(WindowId::Custom)) || !IsWindowVisible(window.Pane(WindowId::Eid)))
        return Fail("a pane is not shown");
    int width = 0, height = 0;
    if (!WriteBmp(window.Handle(), shot.path, width, height))
        return Fail("the picture cannot be written");
    std::printf("size %dx%d\n", width, height);
    std::fflush(stdout);
    shot.ok = true;
    PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.bmp\n", argv[0]);
        return 2;
    }
    shot.path = argv[1];
    shot.steps = {
        [] { SendMessageW(shot.window->Handle(), WM_COMMAND, ui::CmdCustomMessages, 0); },
        [] { SendMessageW(shot.window->Handle(), WM_COMMAND, ui::CmdEidSidMessages, 0); },
        [] {
            Type(WindowId::Main, ui::IdRepetitions, L"3");
            Click(WindowId::Main, ui::IdTestAll);
        },
        [] {
            for (std::size_t k = 0; k < std::size(CustomRow); ++k)
                Type(WindowId::Custom, ui::CustomRowEdits[0][k], CustomRow[k]);
            Click(WindowId::Custom, ui::IdSendMessage1);
        },
    };
    ui::win32::RunWindowProgram([](MainWindow& window, CPelkanTesterDlg&) {
        shot.window = &window;
        shot.stepStarted = std::chrono::steady_clock::now();
        SetTimer(nullptr, 0, 100, &Tick);
    });
    return shot.ok ? 0 : 1;
}
