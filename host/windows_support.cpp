/*
 * Connects the program to a console, holds a COM apartment open and matches the title bar to the
 * user's theme on Windows. Other systems get empty bodies, so callers need no platform checks of
 * their own.
 */
#include "windows_support.h"

#ifdef _WIN32
#include <dwmapi.h>
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#endif

namespace quirn::host {

#ifdef _WIN32
namespace {

void openDebugConsole() {
    if (!AllocConsole()) return;
    FILE* stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

void attachConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) openDebugConsole();
}

ComApartment::ComApartment() {
    // S_FALSE, COM already initialised on this thread, also counts as success and needs its own
    // CoUninitialize(). A failure, such as a thread already in another apartment model, must not
    // be balanced by one.
    initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    if (initialised_) CoUninitialize();
}

void applyTitleBarTheme(WId window) {
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    constexpr DWORD kUseImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    // The attribute is read as a four-byte BOOL, hence the BOOL variable and its size.
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window), kUseImmersiveDarkMode, &dark, sizeof(dark));
}
#else
void attachConsole() {}
ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;
void applyTitleBarTheme(WId) {}
#endif

} // namespace quirn::host
